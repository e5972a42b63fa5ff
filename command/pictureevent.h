#pragma once

#include <QByteArrayView>

// The picture event's fixed bytes: a sequencer-specific meta event FF 7F, a length byte, then
// 43 7B 21 00 00 and the picture's path.
inline constexpr unsigned char PictureEventData[] = {0x43, 0x7B, 0x21, 0x00, 0x00};

// Whether bytes are exactly one picture event: FF 7F, a length byte of at most 7F that counts
// the rest, the five fixed data bytes and at least one byte of path.
bool IsOnePictureEvent(QByteArrayView bytes);
