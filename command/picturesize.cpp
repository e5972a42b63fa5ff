#include "picturesize.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

[[noreturn]] void refuse(const QString& path, const QString& why)
{
    throw std::runtime_error(
        QStringLiteral("The picture \"%1\" cannot be used: %2").arg(path, why).toStdString());
}

quint32 le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}
quint16 le16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

// The number of bytes a BMP needs, as its header describes it, or a reason why it is damaged.
// Qt happily reports the size of (and even loads) a BMP that was cut short after its header,
// which would let a half-copied picture through unnoticed.
std::optional<QString> bmpDamage(const QByteArray& head, qint64 fileSize)
{
    constexpr int fileHeader = 14;
    if (head.size() < fileHeader + 4)
        return QStringLiteral("the file is damaged: it ends inside its header");
    const quint64 dataOffset = le32(head, 10);
    const quint32 infoSize = le32(head, 14);
    if (head.size() < fileHeader + qMin<quint32>(infoSize, 40))
        return QStringLiteral("the file is damaged: it ends inside its header");

    quint64 width = 0, height = 0, bitsPerPixel = 0, compression = 0, imageSize = 0;
    if (infoSize == 12) { // the old OS/2 header
        width = le16(head, 18);
        height = le16(head, 20);
        bitsPerPixel = le16(head, 24);
    } else if (infoSize >= 40) {
        width = std::llabs(static_cast<qint32>(le32(head, 18)));
        // A negative height means the rows are stored top-down; the data is as large.
        height = std::llabs(static_cast<qint32>(le32(head, 22)));
        bitsPerPixel = le16(head, 28);
        compression = le32(head, 30);
        imageSize = le32(head, 34);
    } else {
        return QStringLiteral("the file is damaged: its header has an unknown size");
    }

    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    quint64 needed;
    if (uncompressed) {
        const quint64 rowSize = (bitsPerPixel * width + 31) / 32 * 4;
        needed = dataOffset + rowSize * height;
    } else {
        needed = dataOffset + imageSize;
    }
    if (needed > static_cast<quint64>(fileSize)) {
        return QStringLiteral("the file is damaged: its header describes %1 bytes, but the file "
                              "holds only %2 (was it copied only in part?)")
            .arg(needed)
            .arg(fileSize);
    }
    return std::nullopt;
}

} // namespace

QSize ReadPictureSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        refuse(path, file.exists()
                         ? QStringLiteral("it cannot be opened (%1)").arg(file.errorString())
                         : QStringLiteral("the file does not exist"));
    }
    const QByteArray head = file.peek(64);
    if (head.startsWith("BM")) {
        if (const auto damage = bmpDamage(head, file.size()))
            refuse(path, *damage);
    }

    // A BMP needs no guessing of its format among all the image plugins.
    QImageReader reader(&file, head.startsWith("BM") ? QByteArray("bmp") : QByteArray());
    QSize size = reader.size();
    // Some headers (a BMP with top-down rows, for one) give their size only to a full read.
    if (!size.isValid() && reader.canRead())
        size = reader.read().size();
    if (!size.isValid() || size.isEmpty()) {
        const QString detail =
            reader.canRead()
                ? QStringLiteral("its size cannot be read")
                : QStringLiteral("it is not a picture file that this program can read");
        refuse(path, detail);
    }
    return size;
}
