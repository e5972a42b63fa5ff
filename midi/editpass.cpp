#include "editpass.h"

#include "keyboardpath.h"
#include "midiwalk.h"
#include "shown.h"

#include <algorithm>
#include <optional>
#include <vector>

// The pass works on the events the walk keeps for it (see keptForEdit), in file order. An
// event's place in the buffer is its place in the file plus how far the edits before it moved
// it; each step keeps that account, and every track's growth, in TrackEdits.

QString FormatText(const MidiBuffer& buffer)
{
    return QString::number(buffer.bytes[9]);
}

namespace {

// The events an edit may touch: picture events, the event right behind each (it takes over a
// removed event's delta-time), and the time signatures and tempos at the song's start.
bool keptForEdit(const MidiEvent& event, bool behindPicture)
{
    return event.picture || behindPicture ||
           (event.atTrackStart && (event.isTimeSignature() || event.isTempo()));
}

struct TrackEdits {
    std::vector<quint32> tag;  // where each track's "MTrk" stands in the buffer now
    std::vector<qint64> grown; // how much each track grew (or shrank)
};

// A time signature or tempo at tick 0 of its track, with the place behind it in the buffer.
struct StartEvent {
    std::size_t track = 0;
    quint32 behind = 0;
    bool timeSignature = false;
};

struct InsertionPoint {
    std::size_t track = 0;
    quint32 at = 0;
};

EditResult refusedBy(MidiOutcomeKind kind, const QString& reason, EditResult result)
{
    result.kind = kind;
    result.reason = reason;
    return result;
}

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

// Takes one picture event out of the buffer; it stands at start.
void RemoveImageEvent(MidiBuffer& buffer, const MidiEvent& e, quint32 start, qint64& shift,
                      qint64& grown)
{
    const quint32 size = e.end - e.start;
    buffer.remove(start, size);
    shift -= size;
    grown -= size;
}

// Removes the picture events (when asked to) and lists the start events with their places
// behind them after the removals. A removed event hands its delta-time on to the next event, so
// every other event keeps its time. Returns the reason when a delta-time grows too long to store.
std::optional<QString> removePictureEvents(MidiBuffer& buffer,
                                           const std::vector<TrackChunk>& tracks, bool deleteOld,
                                           TrackEdits& edits, EditResult& result,
                                           std::vector<StartEvent>& startEvents)
{
    qint64 shift = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        edits.tag[t] = quint32(tracks[t].tag + shift);
        quint64 carried = 0; // delta-time handed on by removed events
        for (const MidiEvent& e : tracks[t].keptEvents) {
            const quint32 start = quint32(e.start + shift);
            if (deleteOld && e.picture) {
                RemoveImageEvent(buffer, e, start, shift, edits.grown[t]);
                carried += e.delta;
                ++result.removed;
                continue;
            }
            if (carried != 0) {
                const quint64 total = carried + e.delta;
                if (total > MaxVariableLength) {
                    return QStringLiteral("without its picture events, the event at offset %1 "
                                          "would need a delta-time too long to store")
                        .arg(e.start);
                }
                // The removed event freed more bytes than a longer delta-time can take.
                const qint64 change = rewriteDelta(buffer, start, e.body - e.start, quint32(total));
                shift += change;
                edits.grown[t] += change;
                carried = 0;
            }
            if (e.atTrackStart && (e.isTimeSignature() || e.isTempo()))
                startEvents.push_back({t, quint32(e.end + shift), e.isTimeSignature()});
        }
    }
    return std::nullopt;
}

// Behind the tempo when there is one, else behind the time signature, and nowhere without a
// time signature, unless atStart (the start of the first track) is given: then behind the tempo
// when there is one, else there. Events are taken in file order up to the first place where both
// kinds have been seen; until then a later event of a kind already seen replaces the earlier one.
std::optional<InsertionPoint> findInsertionPoint(const std::vector<StartEvent>& startEvents,
                                                 std::optional<InsertionPoint> atStart)
{
    std::optional<InsertionPoint> timeSignature, tempo;
    for (const StartEvent& e : startEvents) {
        if (timeSignature && tempo)
            break;
        (e.timeSignature ? timeSignature : tempo) = InsertionPoint{e.track, e.behind};
    }
    if (!timeSignature)
        return atStart ? (tempo ? tempo : atStart) : std::nullopt;
    return tempo ? tempo : timeSignature;
}

// Why the command cannot go in, or nothing when it can.
std::optional<QString> whyNotInserted(const CommandBytes& command)
{
    if (command.odd) {
        return QStringLiteral("the picture command has an odd number of hex digits: no picture "
                              "event added");
    }
    if (command.bytes.isEmpty())
        return QStringLiteral("the picture command is empty: no picture event added");
    return std::nullopt;
}

// Puts the command's event at the point with delta-time 0; the event that followed keeps its
// own. Returns false when it would not fit the buffer.
bool InsertImageCommand(MidiBuffer& buffer, InsertionPoint point, const QByteArray& command,
                        TrackEdits& edits)
{
    const quint32 n = quint32(command.size()) + 1;
    if (!buffer.fits(quint64(buffer.count) + n))
        return false;
    buffer.insertGap(point.at, n);
    buffer.bytes[point.at] = 0;
    std::copy(command.cbegin(), command.cend(), buffer.bytes + point.at + 1);
    edits.grown[point.track] += n;
    // The tracks behind it move; by index, since a track that ends right at the insertion point
    // is followed by the next chunk's tag at that very place.
    for (std::size_t t = point.track + 1; t < edits.tag.size(); ++t)
        edits.tag[t] += n;
    return true;
}

// Every track's length: as the file gave it (or as the walk mended it), with what the edits
// added or took. Bytes behind an end-of-track stay inside their track.
void setTrackLengths(MidiBuffer& buffer, const std::vector<TrackChunk>& tracks,
                     const TrackEdits& edits)
{
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const TrackChunk& track = tracks[t];
        const qint64 before = track.lengthMended ? qint64(track.walkEnd) - track.dataStart()
                                                 : qint64(track.storedLength);
        WriteBigEndian32(buffer.bytes + edits.tag[t] + 4, quint32(before + edits.grown[t]));
    }
}

// Checked here too, not only where a command is typed: anything else would be put into the
// song as if it were one. An odd or empty command inserts nothing and is said otherwise.
bool isPictureCommand(const CommandBytes& command)
{
    return command.odd || command.bytes.isEmpty() || IsOnePictureEvent(command.bytes);
}

const QString NotOnePictureEvent = QStringLiteral(
    "the picture command is not one picture event (FF 7F, a length byte that counts the rest, "
    "43 7B 21 00 00 and a path); the song was left as it was");

QString tooLargeWith(quint64 count)
{
    return QStringLiteral("it is too large: with the picture event it would hold %1 bytes, and "
                          "this program edits MIDI files of at most %2 bytes")
        .arg(count)
        .arg(MidiBuffer::MaxSize);
}

// Whether exactly this picture event stands at the song's start already: kept old events (the
// delete option off) then need no second copy of it on every re-run.
bool holdsEventAtStart(const MidiBuffer& buffer, const std::vector<TrackChunk>& tracks,
                       const QByteArray& event)
{
    for (const TrackChunk& track : tracks) {
        for (const MidiEvent& e : track.keptEvents) {
            if (e.picture && e.atTrackStart &&
                QByteArrayView(buffer.bytes + e.body, qsizetype(e.end - e.body)) == event)
                return true;
        }
    }
    return false;
}

// Why the keyboard could not read the path a picture event would get, or nothing when it can:
// the one rule of keyboard paths, said of the path the change would make.
std::optional<QString> whyPathRefused(const QByteArray& path, const QByteArray& changed)
{
    const KeyboardPathVerdict verdict = JudgeKeyboardPath(changed);
    if (!verdict.refused())
        return std::nullopt;
    return QStringLiteral("its picture path %1 would change, and %2; the song was left as it was")
        .arg(ShownBytes(path), verdict.why);
}

// Gives each picture event the path the change makes of its own, in place: its delta-time, its
// display byte and every other byte stay; its length follows the new path. Returns the reason
// when a new path cannot be used, or the song would grow too large.
std::optional<std::pair<MidiOutcomeKind, QString>>
relinkPictureEvents(MidiBuffer& buffer, const std::vector<TrackChunk>& tracks,
                    const PathChange& change, TrackEdits& edits, EditResult& result)
{
    qint64 shift = 0;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        edits.tag[t] = quint32(tracks[t].tag + shift);
        for (const MidiEvent& e : tracks[t].keptEvents) {
            if (!e.picture)
                continue;
            ++result.pictureEvents;
            const quint8* data = buffer.bytes + e.dataStart + shift;
            const QByteArray path = PicturePathOf(data, e.dataLength);
            const std::optional<QByteArray> changed = ChangedPath(path, change);
            if (!changed || *changed == path)
                continue;
            if (const KeyboardPathVerdict verdict = JudgeKeyboardPath(*changed);
                verdict.doubtful() && result.pathDoubt.isEmpty())
                result.pathDoubt = verdict.why;
            if (const auto why = whyPathRefused(path, *changed))
                return std::pair{MidiOutcomeKind::PictureRefused, *why};
            // FF 7F, the new length, the data bytes before the path as they were, the new path.
            QByteArray event("\xFF\x7F", 2);
            event.append(char(PictureEventHeadBytes + changed->size()));
            event.append(reinterpret_cast<const char*>(data), PictureEventHeadBytes);
            event += *changed;
            const quint32 at = quint32(e.body + shift), before = e.end - e.body;
            const qint64 growth = qint64(event.size()) - before;
            if (growth > 0) {
                if (!buffer.fits(quint64(buffer.count) + quint64(growth)))
                    return std::pair{MidiOutcomeKind::TooLarge,
                                     tooLargeWith(quint64(buffer.count) + quint64(growth))};
                buffer.insertGap(at, quint32(growth));
            } else if (growth < 0) {
                buffer.remove(at, quint32(-growth));
            }
            std::copy(event.cbegin(), event.cend(), buffer.bytes + at);
            shift += growth;
            edits.grown[t] += growth;
            ++result.relinked;
        }
    }
    return std::nullopt;
}

} // namespace

EditResult EditBuffer(MidiBuffer& buffer, const PictureEdit& edit)
{
    const CommandBytes& command = edit.event;
    EditResult result;
    result.formatText = FormatText(buffer);
    const MapResult map = MapMidiFile(buffer.bytes, buffer.count, keptForEdit);
    if (map.refusal != MidiRefusal::None) {
        const bool notMidi = map.refusal == MidiRefusal::NotMidi;
        return refusedBy(notMidi ? MidiOutcomeKind::NotMidi : MidiOutcomeKind::Damaged, map.reason,
                         result);
    }
    const std::vector<TrackChunk>& tracks = map.layout.tracks;
    TrackEdits edits{std::vector<quint32>(tracks.size()), std::vector<qint64>(tracks.size())};
    if (edit.relink) {
        if (const auto refused = relinkPictureEvents(buffer, tracks, *edit.relink, edits, result))
            return refusedBy(refused->first, refused->second, result);
        setTrackLengths(buffer, tracks, edits);
        return result;
    }
    if (edit.insert && !isPictureCommand(command))
        return refusedBy(MidiOutcomeKind::BadCommand, NotOnePictureEvent, result);

    result.heldAlready = edit.insert && !edit.deleteOld && !command.odd &&
                         holdsEventAtStart(buffer, tracks, command.bytes);
    std::vector<StartEvent> startEvents;
    if (const auto fault =
            removePictureEvents(buffer, tracks, edit.deleteOld, edits, result, startEvents))
        return refusedBy(MidiOutcomeKind::Damaged, *fault, result);

    if (edit.insert && !result.heldAlready) {
        // Asked for, the start of the first track: where its first event now stands.
        std::optional<InsertionPoint> atStart;
        if (edit.atStart && !tracks.empty())
            atStart = InsertionPoint{0, edits.tag[0] + 8};
        const std::optional<InsertionPoint> point = findInsertionPoint(startEvents, atStart);
        if (!point) {
            result.notInserted = QStringLiteral("no time signature at its start: no picture event added");
            result.noTimeSignature = true;
        } else if (const auto why = whyNotInserted(command))
            result.notInserted = *why;
        else if (!InsertImageCommand(buffer, *point, command.bytes, edits))
            return refusedBy(MidiOutcomeKind::TooLarge,
                             tooLargeWith(quint64(buffer.count) + command.bytes.size() + 1),
                             result);
        else
            result.inserted = true;
    }
    setTrackLengths(buffer, tracks, edits);
    return result;
}
