#include "midiwalk.h"

#include "pictureevent.h"
#include "textrules.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Reads a variable-length number at pos; on success pos moves behind it.
bool readVariableLength(const quint8* bytes, quint32 limit, quint32& pos, quint32& value,
                        WalkFault& fault, const char* what)
{
    const quint32 start = pos;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= limit) {
            fault = {start, QStringLiteral("the file ends inside %1").arg(QLatin1String(what))};
            return false;
        }
        const quint8 b = bytes[pos++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    fault = {start, QStringLiteral("%1 is longer than four bytes").arg(QLatin1String(what))};
    return false;
}

// Channel messages Cn (program) and Dn (channel pressure) carry one data byte, the others two.
constexpr int dataBytesOf(quint8 status)
{
    const quint8 kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// The status kinds (the high four bits, 8 to E) whose messages carry two data bytes, one bit a
// kind: what dataBytesOf says, for the walk's short way to test in one shift.
constexpr quint32 kindsWithTwoDataBytes()
{
    quint32 kinds = 0;
    for (int kind = 0x8; kind <= 0xE; ++kind) {
        if (dataBytesOf(quint8(kind << 4)) == 2)
            kinds |= 1u << kind;
    }
    return kinds;
}
constexpr quint32 TwoDataBytes = kindsWithTwoDataBytes();

constexpr bool hasTwoDataBytes(quint8 status)
{
    return (TwoDataBytes >> (status >> 4)) & 1;
}

bool isChunkTag(const quint8* p)
{
    for (int i = 0; i < 4; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E)
            return false;
    }
    return true;
}

} // namespace

int VariableLengthSize(quint32 value)
{
    int size = 1;
    while (value >>= 7)
        ++size;
    return size;
}

void WriteVariableLength(quint8* out, quint32 value)
{
    const int size = VariableLengthSize(value);
    for (int i = size - 1; i >= 0; --i) {
        out[i] = quint8(value & 0x7F) | (i == size - 1 ? 0 : 0x80);
        value >>= 7;
    }
}

quint32 ReadBigEndian32(const quint8* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void WriteBigEndian32(quint8* p, quint32 value)
{
    p[0] = quint8(value >> 24);
    p[1] = quint8(value >> 16);
    p[2] = quint8(value >> 8);
    p[3] = quint8(value);
}

namespace {

enum class Trouble {
    EndBeforeEvent,
    DataWithoutStatus,
    EndInChannelMessage,
    StatusInData,
    ForbiddenStatus,
    EndInMeta,
    BadMetaType,
    EventPastEnd
};

// The words for what the walk found, by Trouble; %1 is the byte found there, or the size of
// an event. Kept apart from the walk so that it stays lean.
Q_NEVER_INLINE Q_DECL_COLD_FUNCTION void fail(WalkFault& fault, quint32 offset, Trouble trouble,
                                              quint32 value = 0)
{
    static const char* const words[] = {
        "the file ends where an event should begin",
        "found the data byte %1 with no status before it",
        "the file ends inside a channel message",
        "found the status byte %1 where a data byte belongs",
        "found the status byte %1, which no track may hold",
        "the file ends inside a meta event",
        "found a meta event of type %1, which no file holds",
        "an event of %1 bytes runs past the end of the file",
    };
    QString what = QString::fromLatin1(words[int(trouble)]);
    if (what.contains(QStringLiteral("%1")))
        what = what.arg(trouble == Trouble::EventPastEnd ? QString::number(value)
                                                         : hexPair(quint8(value)));
    fault = {offset, what};
}

} // namespace

namespace {

// Where a channel message whose data bytes begin at `at` ends, or 0 when the file ends first or
// a data byte is a status byte.
Q_ALWAYS_INLINE quint32 channelMessageEnd(const quint8* bytes, quint32 limit, quint32 at,
                                          quint8 status)
{
    const quint32 end = at + quint32(dataBytesOf(status));
    if (end > limit || (bytes[at] & 0x80) || (end == at + 2 && (bytes[at + 1] & 0x80)))
        return 0;
    return end;
}

// Says why channelMessageEnd gave 0.
Q_NEVER_INLINE Q_DECL_COLD_FUNCTION void failChannelMessage(WalkFault& fault, const quint8* bytes,
                                                            quint32 limit, quint32 body, quint32 at,
                                                            quint8 status)
{
    const quint32 end = at + quint32(dataBytesOf(status));
    for (quint32 p = at; p < end && p < limit; ++p) {
        if (bytes[p] & 0x80) {
            fail(fault, p, Trouble::StatusInData, bytes[p]);
            return;
        }
    }
    fail(fault, body, Trouble::EndInChannelMessage);
}

// The walk's inner step, inlined into the loops that walk whole tracks: a large song has tens of
// thousands of events, and this is where an import spends its time.
Q_ALWAYS_INLINE bool readEventInto(const quint8* bytes, quint32 limit, quint32 pos,
                                   quint8& runningStatus, WalkFault& fault, MidiEvent& e)
{
    e.start = pos;
    // Most delta-times are one byte; the common case goes straight through.
    if (pos < limit && !(bytes[pos] & 0x80)) {
        e.delta = bytes[pos++];
    } else if (!readVariableLength(bytes, limit, pos, e.delta, fault, "a delta-time")) {
        return false;
    }
    e.body = pos;
    if (pos >= limit) {
        fail(fault, pos, Trouble::EndBeforeEvent);
        return false;
    }
    const quint8 status = bytes[pos];

    if (status < 0xF0) {
        // A channel message, with its own status byte or the running one.
        e.kind = EventKind::Channel;
        e.picture = false;
        e.dataLength = 0;
        if (status & 0x80) {
            runningStatus = status;
            ++pos;
        } else if (runningStatus == 0) {
            fail(fault, pos, Trouble::DataWithoutStatus, status);
            return false;
        }
        const quint32 end = channelMessageEnd(bytes, limit, pos, runningStatus);
        if (end == 0) {
            failChannelMessage(fault, bytes, limit, e.body, pos, runningStatus);
            return false;
        }
        e.end = end;
        return true;
    }

    if (status != 0xFF && status != 0xF0 && status != 0xF7) {
        fail(fault, pos, Trouble::ForbiddenStatus, status);
        return false;
    }
    ++pos;
    e.metaType = 0;
    if (status == 0xFF) {
        e.kind = EventKind::Meta;
        if (pos >= limit) {
            fail(fault, e.body, Trouble::EndInMeta);
            return false;
        }
        e.metaType = bytes[pos++];
        if (e.metaType & 0x80) {
            fail(fault, e.body, Trouble::BadMetaType, e.metaType);
            return false;
        }
    } else {
        e.kind = EventKind::SystemExclusive;
    }
    if (!readVariableLength(bytes, limit, pos, e.dataLength, fault, "an event's length"))
        return false;
    e.dataStart = pos;
    if (quint64(pos) + e.dataLength > limit) {
        fail(fault, e.body, Trouble::EventPastEnd, e.dataLength);
        return false;
    }
    e.end = pos + e.dataLength;
    e.picture =
        e.kind == EventKind::Meta && IsPictureEvent(e.metaType, bytes + e.dataStart, e.dataLength);
    return true;
}

} // namespace

namespace {

// A track may end at pos when the file ends there or another chunk follows.
bool trackMayEndAt(const quint8* bytes, quint32 count, quint32 pos)
{
    return pos == count || (count - pos >= 8 && isChunkTag(bytes + pos));
}

// The short way through a track: channel messages behind a one-byte delta-time, in a loop of its
// own whose state stays in registers, with the checks readEventInto makes (a status of 80 to EF,
// data bytes below 80, nothing past the end). pos, running and atStart move past what it took;
// returns whether it took anything.
Q_ALWAYS_INLINE bool skipChannelMessages(const quint8* bytes, quint32 count, quint64 storedEnd,
                                         quint32& pos, quint8& running, bool& atStart)
{
    quint32 p = pos;
    quint8 status = running;
    bool start = atStart;
    while (p != storedEnd && count - p >= 2) {
        // The most common event of all: a one-byte delta-time, the status byte of a message with
        // two data bytes (8n, 9n, An, Bn, En), and the two data bytes. One load checks it, and
        // the step does not wait for the load; two such events in a row take one load of eight
        // bytes, when the track goes on past both.
        if (storedEnd >= quint64(p) + 8 && count - p >= 8) {
            quint64 w;
            std::memcpy(&w, bytes + p, 8);
            w = qFromLittleEndian(w);
            const quint8 s1 = quint8(w >> 8), s2 = quint8(w >> 40);
            // Both kinds looked up at once, without a branch between them.
            if ((w & 0x8080808080808080u) == 0x0000800000008000u &&
                ((TwoDataBytes >> (s1 >> 4)) & (TwoDataBytes >> (s2 >> 4)) & 1)) {
                start &= (w & 0x000000FF000000FFu) == 0;
                status = s2;
                p += 8;
                continue;
            }
        }
        if (count - p >= 4) {
            quint32 w;
            std::memcpy(&w, bytes + p, 4);
            w = qFromLittleEndian(w);
            const quint8 s = quint8(w >> 8);
            if ((w & 0x80800080u) == 0 && hasTwoDataBytes(s)) {
                start &= (w & 0xFF) == 0;
                status = s;
                p += 4;
                continue;
            }
            // The same message under running status: three bytes below 80.
            if ((w & 0x00808080u) == 0 && hasTwoDataBytes(status)) {
                start &= (w & 0xFF) == 0;
                p += 3;
                continue;
            }
        }
        const quint8 delta = bytes[p];
        quint8 s = bytes[p + 1];
        quint32 at = p + 2;
        if (!(s & 0x80)) {
            s = status;
            at = p + 1;
        }
        if (delta & 0x80 || s < 0x80 || s >= 0xF0)
            break;
        const quint32 end = at + quint32(dataBytesOf(s));
        if (end > count || (bytes[at] & 0x80) || (end - at == 2 && (bytes[at + 1] & 0x80)))
            break;
        start &= delta == 0;
        status = s;
        p = end;
    }
    const bool moved = p != pos;
    pos = p;
    running = status;
    atStart = start;
    return moved;
}

// Walks one track from its first event. Returns false with the fault when it is damaged.
bool walkTrack(const quint8* bytes, quint32 count, TrackChunk& track, WalkFault& fault,
               KeepEvent keep)
{
    const quint64 storedEnd = quint64(track.dataStart()) + track.storedLength;
    if (storedEnd > count) {
        fault = {track.tag, QStringLiteral("a track of %1 bytes runs past the end of the file")
                                .arg(track.storedLength)};
        return false;
    }
    quint32 pos = track.dataStart();
    quint8 running = 0;
    bool behindPicture = false;
    bool atStart = true; // every delta-time so far was 0: still at tick 0 of the track
    MidiEvent event;
    for (;;) {
        if (pos == storedEnd) {
            // A track that ends at its stored length without an end-of-track ends there, when
            // the file ends or another chunk follows; otherwise its length was too short.
            if (trackMayEndAt(bytes, count, pos)) {
                track.walkEnd = pos;
                return true;
            }
        }
        // Most events are channel messages behind a one-byte delta-time; they take the short
        // way. Whatever it does not take goes the long way below.
        if (!behindPicture && skipChannelMessages(bytes, count, storedEnd, pos, running, atStart))
            continue; // back to the checks at the loop's top
        if (!readEventInto(bytes, count, pos, running, fault, event)) {
            if (pos >= storedEnd)
                fault.what += QStringLiteral(" (the track has no end-of-track within its stored "
                                             "length of %1 bytes)")
                                  .arg(track.storedLength);
            return false;
        }
        pos = event.end;
        atStart = atStart && event.delta == 0;
        event.atTrackStart = atStart;
        if (keep && keep(event, behindPicture))
            track.keptEvents.push_back(event);
        behindPicture = event.picture;
        if (event.isEndOfTrack())
            break;
    }
    track.walkEnd = pos;
    if (pos <= storedEnd)
        return true; // anything between the end-of-track and the stored end stays in the track
    if (trackMayEndAt(bytes, count, pos)) {
        track.lengthMended = true;
        return true;
    }
    fault = {pos, QStringLiteral("found bytes that are no chunk behind a track whose "
                                 "end-of-track lies past its stored length")};
    return false;
}

} // namespace

MapResult MapMidiFile(const quint8* bytes, quint32 count, KeepEvent keep)
{
    MapResult result;
    if (count < 14 || bytes[0] != 'M' || bytes[1] != 'T' || bytes[2] != 'h' || bytes[3] != 'd') {
        result.refusal = MidiRefusal::NotMidi;
        result.reason = count == 0 ? QStringLiteral("it is empty, not a MIDI file")
                                   : QStringLiteral("it is not a MIDI file (it does not begin "
                                                    "with a MIDI header)");
        return result;
    }
    auto damaged = [&result](const WalkFault& fault) {
        result.refusal = MidiRefusal::Damaged;
        result.reason =
            QStringLiteral("it is damaged at offset %1: %2").arg(fault.offset).arg(fault.what);
        result.layout.tracks.clear();
        return result;
    };

    const quint32 headerLength = ReadBigEndian32(bytes + 4);
    if (headerLength < 6 || quint64(8) + headerLength > count)
        return damaged({4, QStringLiteral("the header gives a length of %1").arg(headerLength)});
    const quint32 declaredTracks = (quint32(bytes[10]) << 8) | bytes[11];

    quint32 pos = 8 + headerLength;
    quint32 tracksSeen = 0;
    while (count - pos >= 8) {
        const bool within = tracksSeen < declaredTracks;
        if (!isChunkTag(bytes + pos)) {
            if (within)
                return damaged(
                    {pos,
                     QStringLiteral("found bytes that are no chunk where a track should begin")});
            break; // bytes behind the last track are kept as they are
        }
        const quint32 length = ReadBigEndian32(bytes + pos + 4);
        const bool isTrack = std::equal(bytes + pos, bytes + pos + 4, "MTrk");
        if (!isTrack) {
            if (quint64(pos) + 8 + length > count) {
                if (within)
                    return damaged(
                        {pos, QStringLiteral("a chunk of %1 bytes runs past the end of the file")
                                  .arg(length)});
                break;
            }
            pos += 8 + length;
            continue;
        }
        if (!within && quint64(pos) + 8 + length > count)
            break;
        TrackChunk track;
        track.tag = pos;
        track.storedLength = length;
        WalkFault fault;
        if (!walkTrack(bytes, count, track, fault, keep)) {
            if (within)
                return damaged(fault);
            break; // a broken chunk behind the declared tracks is kept as it is, not edited
        }
        result.layout.tracks.push_back(track);
        ++tracksSeen;
        pos = qMax<quint64>(quint64(track.dataStart()) + length, track.walkEnd);
    }
    // A file cut short ends before all its tracks were found, perhaps inside a chunk's header.
    if (tracksSeen < declaredTracks) {
        const QString where = pos == count ? QStringLiteral("the file ends")
                                           : QStringLiteral("the file ends inside a chunk's "
                                                            "header");
        return damaged({pos, QStringLiteral("%1 after %2 of the %3 tracks its header declares "
                                            "(was it copied only in part?)")
                                 .arg(where)
                                 .arg(tracksSeen)
                                 .arg(declaredTracks)});
    }
    return result;
}

std::vector<TimedEvent> ListEvents(const quint8* bytes, const MidiLayout& layout)
{
    std::vector<TimedEvent> events;
    for (std::size_t t = 0; t < layout.tracks.size(); ++t) {
        const TrackChunk& track = layout.tracks[t];
        quint64 tick = 0;
        quint8 running = 0;
        WalkFault fault;
        MidiEvent e;
        for (quint32 pos = track.dataStart(); pos < track.walkEnd; pos = e.end) {
            if (!readEventInto(bytes, track.walkEnd, pos, running, fault, e))
                break;
            tick += e.delta;
            events.push_back({t, tick, e});
        }
    }
    return events;
}
