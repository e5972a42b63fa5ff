#include "editpass.h"

#include "midiwalk.h"
#include "textrules.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

CommandBytes ParseCommandText(const QString& commandText)
{
    const QString digits = asciiTrimmed(commandText).remove(u' ');
    CommandBytes command;
    if (digits.size() % 2 != 0) {
        command.odd = true;
        return command;
    }
    command.bytes.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const QString pair = digits.mid(i, 2);
        const uint value = pair.toUInt(&ok, 16);
        if (!ok || pair.at(0) == u'+' || pair.at(0) == u'-') {
            throw std::runtime_error(QStringLiteral("\"%1\" is not a valid hex number in the "
                                                    "picture command \"%2\"")
                                         .arg(pair, commandText)
                                         .toStdString());
        }
        command.bytes.append(char(value));
    }
    return command;
}

QString FormatText(const MidiBuffer& buffer)
{
    return QString::number(buffer.bytes[9]);
}

namespace {

struct InsertionPoint {
    quint32 at = 0; // 0: not found (a found point lies behind an event, never at 0)
    std::size_t track = 0;
};

// Replaces the delta-time of oldSize bytes at start by value, moving what follows.
// Returns the change in size.
qint64 rewriteDelta(MidiBuffer& buffer, quint32 start, quint32 oldSize, quint32 value)
{
    const quint32 newSize = quint32(VariableLengthSize(value));
    if (newSize > oldSize)
        buffer.insertGap(start, newSize - oldSize);
    else if (newSize < oldSize)
        buffer.remove(start, oldSize - newSize);
    WriteVariableLength(buffer.bytes + start, value);
    return qint64(newSize) - qint64(oldSize);
}

void writeBigEndian32(quint8* p, quint32 v)
{
    p[0] = quint8(v >> 24);
    p[1] = quint8(v >> 16);
    p[2] = quint8(v >> 8);
    p[3] = quint8(v);
}

} // namespace

EditResult EditBuffer(MidiBuffer& buffer, const CommandBytes& command, EditOptions options)
{
    EditResult result;
    result.formatText = FormatText(buffer);

    const MapResult map = MapMidiFile(buffer.bytes, buffer.count, true);
    if (map.refusal != MidiRefusal::None) {
        result.kind = map.refusal == MidiRefusal::NotMidi ? MidiOutcomeKind::NotMidi
                                                          : MidiOutcomeKind::Damaged;
        result.reason = map.reason;
        return result;
    }
    const std::vector<TrackChunk>& tracks = map.layout.tracks;

    // Scan 1 removes picture events and scan 2 looks for the time signature and tempo, in one
    // pass over the events the walk kept for editing, in file order. An event's place in the buffer
    // is its place in the file plus shift, how far the edits so far moved it. A removed event hands
    // its delta-time on to the next event, so every other event keeps its time; scan 2 judges each
    // event by the delta-time it had in the file.
    qint64 shift = 0;
    std::vector<quint32> tag(tracks.size());
    std::vector<qint64> grown(tracks.size(), 0);
    InsertionPoint timeSignature, tempo;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        tag[t] = quint32(tracks[t].tag + shift);
        quint64 carried = 0; // delta-time handed on by removed events
        bool carrying = false;
        for (const MidiEvent& e : tracks[t].editEvents) {
            const quint32 start = quint32(e.start + shift);
            if (options.deleteOld && e.image) {
                const quint32 size = e.end - e.start;
                buffer.remove(start, size);
                shift -= size;
                grown[t] -= size;
                carried += e.delta;
                carrying = true;
                ++result.removed;
                continue;
            }
            if (carrying && carried != 0) {
                const quint64 total = carried + e.delta;
                if (total > MaxVariableLength) {
                    result.kind = MidiOutcomeKind::Damaged;
                    result.reason = QStringLiteral("without its picture events, the event at "
                                                   "offset %1 would need a delta-time too long "
                                                   "to store")
                                        .arg(e.start);
                    return result;
                }
                // The removed event freed more bytes than a longer delta-time can take.
                const qint64 change = rewriteDelta(buffer, start, e.body - e.start, quint32(total));
                shift += change;
                grown[t] += change;
            }
            carried = 0;
            carrying = false;

            const bool searching = timeSignature.at == 0 || tempo.at == 0;
            // Only the song's start counts: a tempo change later in the song is no place for
            // the picture, even when its own delta-time is 0.
            if (searching && e.atTrackStart) {
                if (e.isTimeSignature())
                    timeSignature = {quint32(e.end + shift), t};
                if (e.isTempo())
                    tempo = {quint32(e.end + shift), t};
            }
        }
    }

    // The insertion: behind the tempo when there is one, else behind the time signature, and
    // not at all without a time signature. The new event gets delta-time 0; the event that
    // followed keeps its own.
    if (options.insert) {
        const InsertionPoint point = tempo.at != 0 ? tempo : timeSignature;
        if (timeSignature.at == 0) {
            result.notInserted = QStringLiteral("no time signature: no picture event added");
        } else if (command.odd) {
            result.notInserted = QStringLiteral("the picture command has an odd number of hex "
                                                "digits: no picture event added");
        } else if (command.bytes.isEmpty()) {
            result.notInserted = QStringLiteral("the picture command is empty: no picture "
                                                "event added");
        } else {
            const quint32 n = quint32(command.bytes.size());
            if (!buffer.fits(quint64(buffer.count) + n + 1)) {
                result.kind = MidiOutcomeKind::TooLarge;
                result.reason = QStringLiteral("it is too large: with the picture event it would "
                                               "hold %1 bytes, and this program edits MIDI files "
                                               "of at most %2 bytes")
                                    .arg(quint64(buffer.count) + n + 1)
                                    .arg(MidiBuffer::Capacity);
                return result;
            }
            buffer.insertGap(point.at, n + 1);
            buffer.bytes[point.at] = 0;
            std::copy(command.bytes.cbegin(), command.bytes.cend(), buffer.bytes + point.at + 1);
            grown[point.track] += n + 1;
            // The tracks behind it move; by index, since a track that ends right at the
            // insertion point is followed by the next chunk's tag at that very place.
            for (std::size_t t = point.track + 1; t < tag.size(); ++t)
                tag[t] += n + 1;
            result.inserted = true;
        }
    }

    // Scan 3: every track's length, as the file gave it (or as the walk mended it) with what the
    // edits added or took. Bytes behind an end-of-track stay inside their track.
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const TrackChunk& track = tracks[t];
        const qint64 before = track.lengthMended ? qint64(track.walkEnd) - track.dataStart()
                                                 : qint64(track.storedLength);
        writeBigEndian32(buffer.bytes + tag[t] + 4, quint32(before + grown[t]));
    }
    return result;
}
