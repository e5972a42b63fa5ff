#include "midibuffer.h"

#include <cstring>

MidiBuffer::MidiBuffer()
{
    std::memset(bytes, 0xFF, sizeof bytes);
}

void MidiBuffer::clear()
{
    std::memset(bytes, 0xFF, count);
    count = 0;
}

void MidiBuffer::insertGap(quint32 p, quint32 n)
{
    Q_ASSERT(p <= count && fits(quint64(count) + n));
    std::memmove(bytes + p + n, bytes + p, count - p);
    count += n;
}

void MidiBuffer::remove(quint32 p, quint32 n)
{
    Q_ASSERT(p + n <= count);
    std::memmove(bytes + p, bytes + p + n, count - p - n);
    std::memset(bytes + count - n, 0xFF, n);
    count -= n;
}

MidiBuffer& TheMidiBuffer()
{
    static MidiBuffer buffer;
    return buffer;
}
