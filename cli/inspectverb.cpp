// The inspect verb: what a song holds, read only.

#include "counted.h"
#include "midifile.h"
#include "shown.h"
#include "midiwalk.h"
#include "pictureevent.h"
#include "terminal.h"
#include "verb.h"
#include "shown.h"

#include <exception>

namespace {

// Prints one song's format and picture events; returns false when it cannot be read.
bool inspectSong(const QString& file, MidiBuffer& buffer)
{
    // Looking changes nothing, so a song on a read-only medium can be looked at.
    const ReadOutcome read = ReadMidiFile(file, buffer, SongAccess::ReadOnly);
    // Reading and mapping both leave their reason in refusal. A file that could not be read is not
    // mapped, so the read's reason is the one shown, and one check below serves both steps.
    QString refusal = ReadRefusal(read);
    MapResult map;
    if (refusal.isEmpty()) {
        map = MapMidiFile(buffer.bytes, buffer.count);
        refusal = map.reason;
    }
    if (!refusal.isEmpty()) {
        err(QStringLiteral("%1: %2\n").arg(ShownName(file), refusal));
        return false;
    }
    // Printed with out, not say, so --quiet does not silence the result.
    out(QStringLiteral("%1: format %2, %3\n")
            .arg(ShownName(file), FormatText(buffer),
                 Counted(map.layout.tracks.size(), QStringLiteral("track"),
                         QStringLiteral("tracks"))));
    // A song without picture events gets its first line only and still counts as read.
    for (const TimedEvent& t : ListEvents(buffer.bytes, map.layout)) {
        if (t.event.picture) {
            // dataStart is an offset into the buffer, so the pointer is good only while the buffer
            // holds this song.
            const quint8* data = buffer.bytes + t.event.dataStart;
            // Track index 0 is shown as track 1. The two texts go in with one arg call, so a path
            // that itself contains "%4" is printed as it stands.
            out(QStringLiteral("  picture event: track %1, tick %2, %3, %4\n")
                    .arg(t.track + 1)
                    .arg(t.tick)
                    .arg(PictureDisplayText(PictureDisplayByteOf(data, t.event.dataLength)),
                         ShownBytes(PicturePathOf(data, t.event.dataLength))));
        }
    }
    return true;
}

int runInspect(const VerbArguments& a)
{
    if (a.files.isEmpty())
        return a.usageError(QStringLiteral("Name at least one MIDI file."));
    MidiBuffer buffer; // one for the songs in turn
    return ForEachFile(a.files,
                       [&buffer](const QString& file) { return inspectSong(file, buffer); });
}

} // namespace

Verb InspectVerb()
{
    // The empty list before runInspect is where the template verb names pictures and midi. Inspect
    // names none, and runInspect itself checks that a song was given.
    return {QStringLiteral("inspect"),
            QStringLiteral("the picture events songs hold"),
            QStringLiteral("Prints each song's MIDI format and the picture events it holds: the "
                           "track, the time in ticks, whether the picture is centred or tiled, "
                           "and the picture's path. Songs are only read."),
            QStringLiteral("MIDI..."),
            QStringLiteral("The songs to look at."),
            {QuietOption()},
            {},
            runInspect};
}
