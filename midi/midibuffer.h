#pragma once

#include <QtGlobal>

#include <vector>

// One MIDI file in memory while it is edited. One instance serves the whole run and grows to
// what its largest song needs; every byte from count to the end of its room holds FF, so nothing
// ever reads stale bytes of an earlier file.
struct MidiBuffer {
    // The largest song this program edits: real songs run to a few hundred kilobytes.
    static constexpr quint32 MaxSize = 16 * 1024 * 1024;

    quint8* bytes = nullptr; // room() bytes
    quint32 count = 0;

    // FF everywhere and no valid bytes, with room for most songs.
    MidiBuffer();
    MidiBuffer(const MidiBuffer&) = delete;
    MidiBuffer& operator=(const MidiBuffer&) = delete;

    quint32 room() const { return quint32(storage.size()); }
    // Room for at least n bytes, the new room filled with FF; false when n is over MaxSize.
    bool makeRoom(quint64 n);
    // No valid bytes; only the ones that were valid need their FF back, the rest hold it.
    void clear();
    // Opens a gap of n bytes at p (bytes behind p move up) or closes one (bytes behind p + n move
    // down), keeping every byte from count on at FF. The caller makes the room first.
    void insertGap(quint32 p, quint32 n);
    void remove(quint32 p, quint32 n);
    // Whether newCount bytes fit, making the room when they can.
    bool fits(quint64 newCount) { return makeRoom(newCount); }

private:
    std::vector<quint8> storage;
};
