/*
 * Makes encoded photos of known colours and reads single pixels back out of a finished BMP. halves
 * gives an image, encoded turns it into file bytes, and withExifOrientation adds a tag to a JPEG
 * without encoding it again. An image that cannot be encoded aborts the process.
 */
#include "photofixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtEndian>
#include <QtTest>

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        qFatal("cannot encode a %s: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// The segment length 0022 is 34: 2 for itself, 6 for the name, 8 of TIFF header and 18 of
// directory.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    // APP1 "Exif": a big-endian TIFF header and one directory entry, 0112 (orientation), SHORT.
    QByteArray exif = QByteArray::fromHex("FFE10022") + QByteArray("Exif\0\0", 6) +
                      QByteArray::fromHex("4D4D002A00000008 0001 0112 0003 00000001") +
                      QByteArray::fromHex("00") + char(orientation) +
                      QByteArray::fromHex("0000 00000000");
    QByteArray out = jpeg;
    out.insert(2, exif); // behind the start-of-image marker
    return out;
}

QImage halves(QSize size, Qt::Orientation split, QColor a, QColor b)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // With an odd size the middle line goes to b: width 5 gives a two columns.
            const bool first =
                split == Qt::Horizontal ? x < size.width() / 2 : y < size.height() / 2;
            image.setPixelColor(x, y, first ? a : b);
        }
    }
    return image;
}

QColor bmpPixel(const QByteArray& bmp, int x, int y)
{
    const auto* bytes = reinterpret_cast<const uchar*>(bmp.constData());
    const int width = qFromLittleEndian<qint32>(bytes + 18);
    const int height = qFromLittleEndian<qint32>(bytes + 22);
    const int rowBytes = (width * 3 + 3) & ~3;
    // x and y must lie inside the picture, as nothing checks them. In a 5 by 2 picture (0, 0)
    // starts at 54 + 16 = 70.
    const uchar* p = bytes + 54 + qsizetype(height - 1 - y) * rowBytes + x * 3;
    return QColor(p[2], p[1], p[0]);
}
