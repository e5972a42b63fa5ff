#pragma once

#include <QtGlobal>

// One MIDI file in memory while it is edited. One instance serves the whole run; every byte from
// count on holds FF, so nothing ever reads stale bytes of an earlier file.
struct MidiBuffer {
    static constexpr quint32 Capacity = 100001;

    quint8 bytes[Capacity];
    quint32 count = 0;

    // FF everywhere and no valid bytes.
    MidiBuffer();
    // No valid bytes; only the ones that were valid need their FF back, the rest hold it.
    void clear();
    // Opens a gap of n bytes at p (bytes behind p move up) or closes one (bytes behind p + n move
    // down), keeping every byte from count on at FF. The caller checks the capacity.
    void insertGap(quint32 p, quint32 n);
    void remove(quint32 p, quint32 n);
    bool fits(quint64 newCount) const { return newCount <= Capacity; }
};

// The program's one buffer.
MidiBuffer& TheMidiBuffer();
