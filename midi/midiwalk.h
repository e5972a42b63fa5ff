#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// Walking a Standard MIDI File event by event over the caller's bytes, without copying them.
// The edit pass tests for the events it edits only where an event starts, so bytes inside a
// text, a system exclusive message or a picture path never pass for an event.

// Delta-times and lengths are variable-length numbers: seven bits a byte, high bit set on every
// byte but the last. The format allows four bytes at most (values up to 0x0FFFFFFF); a longer
// run means the walk has lost its place, so it is treated as damage rather than read on.
constexpr quint32 MaxVariableLength = 0x0FFFFFFF;
int VariableLengthSize(quint32 value);
// Writes value at out (VariableLengthSize(value) bytes).
void WriteVariableLength(quint8* out, quint32 value);

// Chunk lengths and the header's numbers are big-endian.
quint32 ReadBigEndian32(const quint8* p);
void WriteBigEndian32(quint8* p, quint32 value);

enum class EventKind { Channel, Meta, SystemExclusive };

struct MidiEvent {
    quint32 start = 0; // first byte of the delta-time
    quint32 body = 0;  // first byte behind the delta-time
    quint32 end = 0;   // one past the event's last byte
    quint32 delta = 0;
    EventKind kind = EventKind::Channel;
    quint8 metaType = 0;   // meta events
    quint32 dataStart = 0; // meta and system exclusive events: their data
    quint32 dataLength = 0;
    bool picture = false;      // a picture event (IsPictureEvent)
    bool atTrackStart = false; // at tick 0 of its track (set by the walk of a whole track)

    bool isMeta(quint8 type) const { return kind == EventKind::Meta && metaType == type; }
    bool isEndOfTrack() const { return isMeta(0x2F); }
    bool isTimeSignature() const { return isMeta(0x58); }
    bool isTempo() const { return isMeta(0x51); }
};

struct WalkFault {
    quint32 offset = 0;
    QString what;
};

// Where a file's tracks lie, as found by walking it.
struct TrackChunk {
    quint32 tag = 0;          // offset of "MTrk"
    quint32 storedLength = 0; // the length the file gives
    quint32 walkEnd = 0;      // one past the last event (the end-of-track, if any)
    // The walk ran past the stored length to an end-of-track followed by the file's end or a
    // chunk: the stored length was wrong and gets the walked one.
    bool lengthMended = false;
    // The events the caller asked the walk to keep, in file order.
    std::vector<MidiEvent> keptEvents;

    quint32 dataStart() const { return tag + 8; }
};

struct MidiLayout {
    std::vector<TrackChunk> tracks;
};

enum class MidiRefusal { None, NotMidi, Damaged };

struct MapResult {
    MidiRefusal refusal = MidiRefusal::None;
    QString reason; // in words, for a refused file
    MidiLayout layout;
};

// Decides which events a walk keeps in its track's keptEvents: the event, and whether the event
// before it in its track was a picture event. Every meta and system exclusive event is offered,
// but a channel message only right behind a picture event: a large song holds tens of thousands
// of notes, and offering each would slow the walk for nothing.
using KeepEvent = bool (*)(const MidiEvent& event, bool behindPicture);

// Walks the whole file and says where its tracks lie. A channel message without a status byte
// of its own continues the last channel status; meta and system exclusive events leave that
// status as it is, as players read it. A file it cannot walk is refused, with the reason.
MapResult MapMidiFile(const quint8* bytes, quint32 count, KeepEvent keep = nullptr);

// Every event of every walked track with its absolute time in ticks, in file order.
struct TimedEvent {
    std::size_t track = 0;
    quint64 tick = 0;
    MidiEvent event;
};
std::vector<TimedEvent> ListEvents(const quint8* bytes, const MidiLayout& layout);
