/*
 * Keeps a song's bytes in storage that never shrinks, shifting them in place as edits open and
 * close gaps.
 */
#include "midibuffer.h"

#include <cstring>

MidiBuffer::MidiBuffer()
{
    makeRoom(128 * 1024);
}

bool MidiBuffer::makeRoom(quint64 n)
{
    if (n > MaxSize)
        return false;
    if (n > storage.size()) {
        // Grown by half again at least, so that songs growing one by one cost few moves.
        const std::size_t grown = qMin<std::size_t>(MaxSize, storage.size() + storage.size() / 2);
        // This may move the storage, so pointers taken earlier go stale and bytes is set again.
        storage.resize(qMax<std::size_t>(std::size_t(n), grown), 0xFF);
        bytes = storage.data();
    }
    return true;
}

void MidiBuffer::clear()
{
    std::memset(bytes, 0xFF, count);
    count = 0;
}

void MidiBuffer::insertGap(quint32 p, quint32 n)
{
    Q_ASSERT(p <= count && quint64(count) + n <= room());
    // The gap keeps its old bytes until the caller overwrites them.
    std::memmove(bytes + p + n, bytes + p, count - p);
    count += n;
}

void MidiBuffer::remove(quint32 p, quint32 n)
{
    Q_ASSERT(p + n <= count);
    std::memmove(bytes + p, bytes + p + n, count - p - n);
    // With count 10, p 2 and n 3, bytes 5 to 9 move to 2 to 6, and 7 to 9 become FF.
    std::memset(bytes + count - n, 0xFF, n);
    count -= n;
}
