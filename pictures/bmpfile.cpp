#include "bmpfile.h"

#include "safefile.h"
#include "shown.h"

#include <QFile>
#include <QtEndian>

#include <cstdlib>
#include <stdexcept>

PictureRefused::PictureRefused(const QString& path, const QString& why)
    : std::runtime_error(
          QStringLiteral("The picture \"%1\" cannot be used: %2").arg(ShownName(path), why).toStdString()),
      why(why)
{}

namespace {

[[noreturn]] void refuse(const QString& path, const QString& why)
{
    throw PictureRefused(path, why);
}

quint32 le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

constexpr int FileHeaderSize = 14;

bool knownInfoHeader(quint32 size)
{
    for (const quint32 known : {12u, 40u, 52u, 56u, 108u, 124u}) {
        if (size == known)
            return true;
    }
    return false;
}

struct BmpHeader {
    quint64 width = 0, height = 0; // height as its absolute value
    quint64 dataOffset = 0, bitsPerPixel = 0, compression = 0, imageSize = 0;
};

// The header's fields, or throws when head is not the start of a BMP this program knows.
BmpHeader readHeader(const QString& path, const QByteArray& head)
{
    const QString notBmp = QStringLiteral("it is not a BMP picture");
    if (!head.startsWith("BM") || head.size() < FileHeaderSize + 4)
        refuse(path, notBmp);
    const quint32 infoSize = le32(head, 14);
    if (!knownInfoHeader(infoSize))
        refuse(path, notBmp);
    if (head.size() < FileHeaderSize + int(infoSize == 12 ? 12 : 40))
        refuse(path, QStringLiteral("the file is damaged: it ends inside its header"));

    BmpHeader h;
    h.dataOffset = le32(head, 10);
    if (infoSize == 12) { // the old OS/2 header: unsigned 16-bit sizes
        h.width = le16(head, 18);
        h.height = le16(head, 20);
        h.bitsPerPixel = le16(head, 24);
    } else {
        h.width = std::llabs(static_cast<qint32>(le32(head, 18)));
        h.height = std::llabs(static_cast<qint32>(le32(head, 22)));
        h.bitsPerPixel = le16(head, 28);
        h.compression = le32(head, 30);
        h.imageSize = le32(head, 34);
    }
    if (h.width == 0 || h.height == 0) {
        refuse(path, QStringLiteral("the file is damaged: its header gives a size of %1 x %2")
                         .arg(h.width)
                         .arg(h.height));
    }
    return h;
}

// The number of bytes the pixel data needs, as the header describes it. Qt reports the size of
// (and even loads) a BMP that was cut short after its header, which would let a half-copied
// picture through unnoticed.
quint64 bytesNeeded(const BmpHeader& h)
{
    const bool uncompressed = h.compression == 0 || h.compression == 3 || h.compression == 6;
    if (!uncompressed)
        return h.dataOffset + h.imageSize;
    const quint64 rowSize = (h.bitsPerPixel * h.width + 31) / 32 * 4;
    return h.dataOffset + rowSize * h.height;
}

} // namespace

QSize ReadPictureSize(const QString& path)
{
    return ReadPictureFile(path).size;
}

PictureFile ReadPictureFile(const QString& path)
{
    char bytes[FileHeaderSize + 40];
    const ReadFile read = ReadRegularFile(path, bytes, sizeof bytes);
    if (!read.opened())
        refuse(path, read.problem.why);
    if (!read.problem.ok())
        refuse(path, QStringLiteral("it cannot be read (%1)").arg(read.problem.why));
    const QByteArray head(bytes, read.read);

    const BmpHeader h = readHeader(path, head);
    const quint64 needed = bytesNeeded(h);
    const quint64 size = quint64(read.size);
    if (needed > size) {
        refuse(path, QStringLiteral("the file is damaged: its header describes %1 bytes, but the "
                                    "file holds only %2 (was it copied only in part?)")
                         .arg(needed)
                         .arg(size));
    }
    // Sizes no display has; they also keep the "W x H" text and QSize within int.
    if (h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF)
        refuse(path, QStringLiteral("the file is damaged: its header gives an impossible size"));
    return {QSize(int(h.width), int(h.height)), read.size, read.modifiedMs, read.stamp};
}

QByteArray BmpBytes(int width, int height, const std::function<const quint32*(int y)>& rowArgb)
{
    const qint64 rowBytes = (qint64(width) * 3 + 3) & ~qint64(3);
    const qint64 pixelBytes = rowBytes * height;
    constexpr int HeaderBytes = FileHeaderSize + 40;
    QByteArray bmp(HeaderBytes + pixelBytes, '\0');
    uchar* out = reinterpret_cast<uchar*>(bmp.data());

    // File header: "BM", the file's size, two reserved words, where the pixels begin.
    out[0] = 'B';
    out[1] = 'M';
    qToLittleEndian<quint32>(quint32(bmp.size()), out + 2);
    qToLittleEndian<quint32>(HeaderBytes, out + 10);
    // Info header (BITMAPINFOHEADER): a positive height means bottom-up rows.
    qToLittleEndian<quint32>(40, out + 14);
    qToLittleEndian<qint32>(width, out + 18);
    qToLittleEndian<qint32>(height, out + 22);
    qToLittleEndian<quint16>(1, out + 26);  // planes
    qToLittleEndian<quint16>(24, out + 28); // bits a pixel
    qToLittleEndian<quint32>(0, out + 30);  // no compression
    qToLittleEndian<quint32>(quint32(pixelBytes), out + 34);
    qToLittleEndian<qint32>(2835, out + 38); // 72 dots an inch, in dots a metre
    qToLittleEndian<qint32>(2835, out + 42);

    // Rows from the bottom up, blue, green, red; each row padded to four bytes with zeros.
    uchar* row = out + HeaderBytes;
    for (int y = height - 1; y >= 0; --y, row += rowBytes) {
        const quint32* line = rowArgb(y);
        uchar* p = row;
        for (int x = 0; x < width; ++x) {
            *p++ = uchar(line[x]);
            *p++ = uchar(line[x] >> 8);
            *p++ = uchar(line[x] >> 16);
        }
    }
    return bmp;
}
