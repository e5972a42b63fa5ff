#include "picturefit.h"

#include "bmpfile.h"
#include "safefile.h"
#include "shown.h"

#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QtEndian>
#include <QtMath>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void refuse(const QString& path, const QString& why)
{
    throw std::runtime_error(NotFittedText(path, why).toStdString());
}

// Enough for a photo of about 250 megapixels in a format that cannot be decoded at a reduced
// size (PNG); Qt's own limit of 256 MB stops at about 64.
constexpr int AllocationLimitMB = 1024;

QString whyUnreadable(const QImageReader& reader)
{
    const QString detail = reader.errorString();
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("it is no picture of a kind this machine can read (%1)").arg(detail);
    case QImageReader::InvalidDataError:
        return QStringLiteral("it is damaged or cut short (%1)").arg(detail);
    default:
        return QStringLiteral("it cannot be read as a picture (%1)").arg(detail);
    }
}

// Listens to the image readers while a picture is decoded. Data that ends too soon is only a
// warning to them, and they decode the rest grey or black; the warning tells. What they say is
// kept from the user, who hears it once, in words that name the picture.
class DecoderWarnings
{
public:
    DecoderWarnings() : previous(qInstallMessageHandler(&DecoderWarnings::handle))
    {
        cutShort = false;
        forward = previous;
    }
    ~DecoderWarnings() { qInstallMessageHandler(previous); }
    DecoderWarnings(const DecoderWarnings&) = delete;
    DecoderWarnings& operator=(const DecoderWarnings&) = delete;
    bool sawCutShort() const { return cutShort; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QStringLiteral("premature end"), Qt::CaseInsensitive))
            cutShort = true;
        const bool fromReader =
            QByteArrayView(context.category ? context.category : "").startsWith("qt.gui.imageio") ||
            text.startsWith(QStringLiteral("libpng"));
        if (!fromReader && forward)
            forward(type, context, text);
    }

    const QtMessageHandler previous;
    static inline bool cutShort = false;
    static inline QtMessageHandler forward = nullptr;
};

// Pictures are decoded whole unless they are JPEGs, which decode at a fraction of their size
// (and other readers' reduced decoding gets some pictures wrong, such as PNGs of one bit a
// pixel). Beyond this many pixels a picture is refused rather than decoded.
constexpr qint64 MaxDecodedPixels = qint64(AllocationLimitMB) * 1024 * 1024 / 4;

} // namespace

QImage ReadPhoto(const QString& path, QSize size, FitMode mode)
{
    QFile file;
    if (const FileProblem opened = OpenRegularFile(path, file); !opened.ok())
        refuse(path, opened.why);
    const DecoderWarnings warnings;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(AllocationLimitMB);
    const QByteArray format = reader.format();
    if (format == "bmp") {
        // Our own header reader knows a BMP that was copied only in part, or claims a size its
        // bytes do not have; Qt's reader would make it black.
        try {
            ReadPictureSize(path);
        } catch (const PictureRefused& e) {
            refuse(path, e.why);
        }
    }
    const QSize stored = reader.size();
    const bool reduced = format == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
    if (stored.isValid() && !stored.isEmpty() && reduced) {
        QSize upright = stored;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            upright.transpose();
        const double across = double(size.width()) / upright.width();
        const double down = double(size.height()) / upright.height();
        const double factor =
            2 * (mode == FitMode::Cover ? qMax(across, down) : qMin(across, down));
        if (factor < 1) {
            reader.setScaledSize(QSize(qMax(1, qCeil(stored.width() * factor)),
                                       qMax(1, qCeil(stored.height() * factor))));
        }
    } else if (stored.isValid() && qint64(stored.width()) * stored.height() > MaxDecodedPixels) {
        refuse(path, QStringLiteral("it is too large: %1 x %2 pixels, where this program decodes "
                                    "pictures of up to %3 megapixels")
                         .arg(stored.width())
                         .arg(stored.height())
                         .arg(MaxDecodedPixels / 1000000));
    }
    const QImage image = reader.read();
    if (image.isNull())
        refuse(path, whyUnreadable(reader));
    if (warnings.sawCutShort())
        refuse(path, QStringLiteral("it is damaged or cut short (its data ends too soon)"));
    return image;
}

QImage FitImage(const QImage& image, QSize size, FitMode mode)
{
    // Premultiplied: scaling averages colour with its opacity, and the colour values alone are
    // then the picture laid on black.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage source = image.convertToFormat(format);
    const int w = source.width(), h = source.height();
    const int W = size.width(), H = size.height();

    if (mode == FitMode::Cover) {
        // The middle part of the source with the display's shape, scaled to the display.
        QRect part(0, 0, w, h);
        if (qint64(w) * H > qint64(h) * W) {
            const int width = qBound(1, qRound(double(h) * W / H), w);
            part = QRect((w - width) / 2, 0, width, h);
        } else {
            const int height = qBound(1, qRound(double(w) * H / W), h);
            part = QRect(0, (h - height) / 2, w, height);
        }
        return source.copy(part).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    const double scale = qMin(double(W) / w, double(H) / h);
    const QSize inside(qBound(1, qRound(w * scale), W), qBound(1, qRound(h * scale), H));
    const QImage scaled = source.scaled(inside, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(format);
    QImage canvas(size, format);
    canvas.fill(format == QImage::Format_RGB32 ? 0xFF000000u : 0u);
    const int left = (W - inside.width()) / 2, top = (H - inside.height()) / 2;
    for (int y = 0; y < inside.height(); ++y) {
        std::memcpy(canvas.scanLine(top + y) + std::size_t(left) * 4, scaled.constScanLine(y),
                    std::size_t(inside.width()) * 4);
    }
    return canvas;
}

QByteArray BmpBytesOf(const QImage& image)
{
    const QImage pixels = image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return BmpBytes(pixels.width(), pixels.height(), [&](int y) {
        return reinterpret_cast<const quint32*>(pixels.constScanLine(y));
    });
}

QByteArray FitPicture(const QString& path, QSize size, FitMode mode)
{
    return BmpBytesOf(FitImage(ReadPhoto(path, size, mode), size, mode));
}

QString NotFittedText(const QString& path, const QString& why)
{
    return QStringLiteral("The picture \"%1\" cannot be fitted: %2").arg(ShownName(path), why);
}
