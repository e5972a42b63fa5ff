#include "pictureevent.h"

#include <algorithm>

bool IsOnePictureEvent(QByteArrayView bytes)
{
    constexpr qsizetype fixed = sizeof(PictureEventData);
    if (bytes.size() < 3 + fixed + 1)
        return false;
    const auto byte = [&bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    return byte(0) == 0xFF && byte(1) == 0x7F && byte(2) <= 0x7F && bytes.size() == byte(2) + 3 &&
           std::equal(PictureEventData, PictureEventData + fixed,
                      reinterpret_cast<const unsigned char*>(bytes.data()) + 3);
}
