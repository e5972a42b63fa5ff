// Runs the edit pass on arbitrary bytes. Besides crashes and sanitizer reports it checks what
// users rely on: a file the pass accepts walks cleanly afterwards, and holds the same events at
// the same times, but for the picture events it removed and the one it added.
//
// The first input byte chooses the options (bit 0: delete, bit 1: insert); the rest is the file.

#include "editpass.h"
#include "midiwalk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Seen {
    std::size_t track;
    quint64 tick;
    QByteArray body; // the event's bytes behind its delta-time
    bool operator==(const Seen&) const = default;
};

void require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "edit pass fault: %s\n", what);
        std::abort();
    }
}

// Events other than picture events, and how many picture events there are.
std::vector<Seen> eventsOf(const MidiBuffer& buffer, int& pictures)
{
    const MapResult map = MapMidiFile(buffer.bytes, buffer.count);
    require(map.refusal == MidiRefusal::None, "an accepted file does not walk cleanly");
    std::vector<Seen> seen;
    pictures = 0;
    for (const TimedEvent& t : ListEvents(buffer.bytes, map.layout)) {
        if (t.event.picture) {
            ++pictures;
            continue;
        }
        seen.push_back({t.track, t.tick,
                        QByteArray(reinterpret_cast<const char*>(buffer.bytes + t.event.body),
                                   t.event.end - t.event.body)});
    }
    return seen;
}

MidiBuffer buffer; // FF everywhere from the start
MidiBuffer original;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool deleteOld = (data[0] & 1) != 0, insert = (data[0] & 2) != 0;
    ++data;
    --size;
    // The buffer's first room: the edit grows it only for a picture event at its very end.
    const std::size_t room = 128 * 1024;
    if (size > room)
        size = room;

    // Only the bytes the last run may have touched need the fill again.
    std::memset(buffer.bytes, 0xFF,
                std::max<std::size_t>(buffer.count, size) + 64 < buffer.room()
                    ? std::max<std::size_t>(buffer.count, size) + 64
                    : buffer.room());
    std::memcpy(buffer.bytes, data, size);
    buffer.count = quint32(size);

    // The picture event of I:\Pics\Intro.bmp.
    static const CommandBytes command = ParseCommandText(QStringLiteral(
        "FF 7F 16 43 7B 21 00 00 49 3A 5C 50 69 63 73 5C 49 6E 74 72 6F 2E 62 6D 70"));
    const EditResult result = EditBuffer(buffer, {command, deleteOld, insert});

    static const std::vector<quint8> fill(MidiBuffer::MaxSize, 0xFF);
    require(std::memcmp(buffer.bytes + buffer.count, fill.data(),
                        buffer.room() - buffer.count) == 0,
            "a byte behind the valid data is not fill");
    if (result.refused())
        return 0;

    original.makeRoom(size);
    std::memset(original.bytes, 0xFF, original.room());
    std::memcpy(original.bytes, data, size);
    original.count = quint32(size);
    int before = 0, after = 0;
    const std::vector<Seen> was = eventsOf(original, before);
    const std::vector<Seen> is = eventsOf(buffer, after);
    require(was == is, "events other than picture events changed");
    const int kept = deleteOld ? 0 : before;
    require(after == kept + (result.inserted ? 1 : 0), "wrong number of picture events");
    require(deleteOld ? result.removed == before : result.removed == 0,
            "wrong number of removed picture events");
    return 0;
}
