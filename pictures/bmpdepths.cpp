/*
 * Builds a whole uncompressed BMP in memory, at a chosen pixel depth, from an image. The source is
 * first brought to 32-bit RGB, then the headers and any palette are written, then the pixels row
 * by row. At 1, 4 and 8 bits each colour becomes the index of its nearest palette entry; at other
 * depths the palette is empty and the colour itself goes to the pixel writer. That writer ORs the
 * smaller indexes into place, so the buffer must start zeroed.
 */
#include "bmpdepths.h"

#include <QHash>
#include <QtEndian>

#include <limits>

namespace {

constexpr int FileHeaderBytes = 14;
constexpr int InfoHeaderBytes = 40;

// The order matters, as pixels store positions. In indexes 1 to 6, bit 0 stands for red, bit 1 for
// green and bit 2 for blue, at half strength; 9 to 15 repeat this at full strength.
QList<QRgb> sixteenColours()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// The 216 cube colours come first, at index 36r + 6g + b, so pure red (r = 5) is 180. The 40 greys
// fill it up to the 256 entries an 8-bit index can reach.
QList<QRgb> cubeAndGreys()
{
    QList<QRgb> palette;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b)
                palette << qRgb(r * 51, g * 51, b * 51);
        }
    }
    for (int i = 1; i <= 40; ++i) // greys between the cube's own
        palette << qRgb(i * 255 / 41, i * 255 / 41, i * 255 / 41);
    return palette;
}

int nearest(const QList<QRgb>& palette, QRgb colour)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(colour), dg = qGreen(palette[i]) - qGreen(colour),
                  db = qBlue(palette[i]) - qBlue(colour);
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less, so on a tie the lower index wins.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Puts the value of one pixel into its row at x: a palette index of 1, 4 or 8 bits, or the
// colour itself.
void putPixel(uchar* row, int x, int bits, quint32 value)
{
    switch (bits) {
    case 1:
        // The leftmost pixel takes the highest bit: x = 10 goes to byte 1, shifted by 5.
        row[x / 8] |= uchar(value << (7 - x % 8));
        break;
    case 4:
        row[x / 2] |= uchar(value << (x % 2 == 0 ? 4 : 0));
        break;
    case 8:
        row[x] = uchar(value);
        break;
    case 16: // 0RRRRRGGGGGBBBBB
        // The low three bits of each channel are dropped, not rounded: pure red gives 31 << 10 =
        // 0x7C00.
        qToLittleEndian<quint16>(
            quint16((qRed(value) >> 3) << 10 | (qGreen(value) >> 3) << 5 | (qBlue(value) >> 3)),
            row + 2 * x);
        break;
    case 24:
        row[3 * x] = uchar(qBlue(value));
        row[3 * x + 1] = uchar(qGreen(value));
        row[3 * x + 2] = uchar(qRed(value));
        break;
    default: // 32: blue, green, red and a byte readers that look at it take as opaque
        row[4 * x] = uchar(qBlue(value));
        row[4 * x + 1] = uchar(qGreen(value));
        row[4 * x + 2] = uchar(qRed(value));
        row[4 * x + 3] = 0xFF;
        break;
    }
}

} // namespace

QList<QRgb> BmpPalette(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1:
        return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    case 4:
        return sixteenColours();
    case 8:
        return cubeAndGreys();
    default:
        return {};
    }
}

QByteArray BmpBytesAtDepth(const QImage& source, int bits, BmpRows rows)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width(), height = image.height();
    const QList<QRgb> palette = BmpPalette(bits);
    // Rows are padded to four bytes: 3 pixels of 24 bits need 9 bytes and take 12.
    const qint64 rowBytes = (qint64(width) * bits + 31) / 32 * 4;
    const qint64 dataOffset = FileHeaderBytes + InfoHeaderBytes + 4 * palette.size();
    // The zeros also serve as row padding, the reserved header fields and each palette entry's
    // fourth byte.
    QByteArray bmp(dataOffset + rowBytes * height, '\0');
    uchar* out = reinterpret_cast<uchar*>(bmp.data());

    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size()), out + 2);
    qToLittleEndian<quint32>(quint32(dataOffset), out + 10);
    qToLittleEndian<quint32>(InfoHeaderBytes, out + 14);
    qToLittleEndian<qint32>(width, out + 18);
    // A negative height: the first row stored is the top one.
    qToLittleEndian<qint32>(rows == BmpRows::TopDown ? -height : height, out + 22);
    qToLittleEndian<quint16>(1, out + 26);
    qToLittleEndian<quint16>(quint16(bits), out + 28);
    qToLittleEndian<quint32>(0, out + 30); // no compression
    qToLittleEndian<quint32>(quint32(rowBytes * height), out + 34);
    qToLittleEndian<qint32>(2835, out + 38); // 72 dots an inch, in dots a metre
    qToLittleEndian<qint32>(2835, out + 42);
    qToLittleEndian<quint32>(quint32(palette.size()), out + 46);
    for (int i = 0; i < palette.size(); ++i) {
        uchar* entry = out + FileHeaderBytes + InfoHeaderBytes + 4 * i;
        entry[0] = uchar(qBlue(palette[i]));
        entry[1] = uchar(qGreen(palette[i]));
        entry[2] = uchar(qRed(palette[i]));
    }

    QHash<QRgb, int> indexOf; // a drawing has few colours: each is looked up once
    for (int y = 0; y < height; ++y) {
        // Bottom-up, with a height of 3, image row 0 is stored as row 2.
        const int stored = rows == BmpRows::TopDown ? y : height - 1 - y;
        uchar* row = out + dataOffset + stored * rowBytes;
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // A fixed top byte makes the lookup key depend on red, green and blue alone.
            const QRgb colour = line[x] | 0xFF000000u;
            quint32 value = colour;
            if (!palette.isEmpty()) {
                auto found = indexOf.constFind(colour);
                if (found == indexOf.cend())
                    found = indexOf.insert(colour, nearest(palette, colour));
                value = quint32(*found);
            }
            putPixel(row, x, bits, value);
        }
    }
    return bmp;
}
