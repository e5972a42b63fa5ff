#pragma once

#include <QByteArray>
#include <QImage>

// BMP files of every depth a keyboard may be asked to read, for the test kit: 1, 4 and 8 bits a
// pixel with a palette, 16 bits (5 bits each of red, green and blue), 24 and 32 bits; rows
// bottom-up as most BMPs store them, or top-down (a negative height). Uncompressed, with a
// 40-byte info header. Colours a palette lacks take its nearest one.

enum class BmpRows { BottomUp, TopDown };

// The depths written, in bits a pixel.
inline constexpr int BmpDepths[] = {1, 4, 8, 16, 24, 32};

// The BMP file of image at bitsPerPixel (one of BmpDepths).
QByteArray BmpBytesAtDepth(const QImage& image, int bitsPerPixel, BmpRows rows = BmpRows::BottomUp);

// The palette a depth of 1, 4 or 8 bits is written with: black and white; the sixteen colours of
// the first PC displays; a cube of 6 x 6 x 6 colours and 40 greys. Empty for the other depths.
QList<QRgb> BmpPalette(int bitsPerPixel);
