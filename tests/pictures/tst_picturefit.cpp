// Fitting one photo to the display: the BMP it gives, where each part of the photo lands, and
// the photos that cannot be fitted.

#include "bmpfile.h"
#include "fixtures.h"
#include "photofixtures.h"
#include "picturefit.h"
#include "resolution.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace {

const QSize KeyboardDisplay(800, 480);

// Whether two colours are alike within what JPEG and smooth scaling change.
bool near(QColor seen, QColor wanted, int tolerance = 40)
{
    return qAbs(seen.red() - wanted.red()) <= tolerance &&
           qAbs(seen.green() - wanted.green()) <= tolerance &&
           qAbs(seen.blue() - wanted.blue()) <= tolerance;
}

QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// An image of one colour with a band of another across its left edge, made a scan line at a
// time (a large one is tens of millions of pixels).
QImage withLeftBand(QSize size, QRgb colour, int band, QRgb bandColour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line, line + band, bandColour);
    }
    return image;
}

} // namespace

class TestPictureFit : public QObject
{
    Q_OBJECT

private slots:
    void resolutionTexts_data();
    void resolutionTexts();
    void resolutionOptionTexts_data();
    void resolutionOptionTexts();
    void fittedPhotos_data();
    void fittedPhotos();
    void downscalingIsSmooth_data();
    void downscalingIsSmooth();
    void largePhotos_data();
    void largePhotos();
    void unreadableSources_data();
    void unreadableSources();

private:
    QTemporaryDir dir;
};

void TestPictureFit::resolutionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::newRow("the window's first") << "800 x 480" << QSize(800, 480);
    QTest::newRow("the window's second") << "640 x 480" << QSize(640, 480);
    QTest::newRow("any other of the form") << "1024 x 600" << QSize(1024, 600);
    QTest::newRow("no blanks") << "800x480" << QSize();
    QTest::newRow("a capital X") << "800 X 480" << QSize();
    QTest::newRow("a zero side") << "0 x 480" << QSize();
    QTest::newRow("a leading zero") << "0800 x 480" << QSize();
    QTest::newRow("a sign") << "-800 x 480" << QSize();
    QTest::newRow("larger than any display") << "9000 x 480" << QSize();
    QTest::newRow("blanks around") << " 800 x 480" << QSize();
}

void TestPictureFit::resolutionTexts()
{
    QFETCH(QString, text);
    QTEST(ParseResolutionText(text), "size");
}

void TestPictureFit::resolutionOptionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::newRow("as the window writes it") << "800 x 480" << QSize(800, 480);
    QTest::newRow("without blanks") << "800x480" << QSize(800, 480);
    QTest::newRow("a capital X") << "640X480" << QSize(640, 480);
    QTest::newRow("blanks around") << " 800 x 480 " << QSize(800, 480);
    QTest::newRow("another sign between") << "800*480" << QSize();
    QTest::newRow("one side") << "800x" << QSize();
    QTest::newRow("a side of 0") << "0x480" << QSize();
    QTest::newRow("larger than any display") << "9000x480" << QSize();
    QTest::newRow("no size") << "big" << QSize();
}

void TestPictureFit::resolutionOptionTexts()
{
    QFETCH(QString, text);
    QTEST(ParseResolutionOption(text), "size");
}

void TestPictureFit::fittedPhotos_data()
{
    // Each row: a photo, how it is fitted, and the colours wanted at three points of the BMP.
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<bool>("pad");
    QTest::addColumn<QList<QPoint>>("points");
    QTest::addColumn<QList<QColor>>("colours");
    const QColor red(Qt::red), blue(Qt::blue), green(Qt::green), white(Qt::white), black(Qt::black);
    const QPoint left(5, 240), right(794, 240);

    // 2:1 landscape, a green band over its first 100 of 1600 columns. Cover keeps the middle
    // 1333 columns, so the band is cut off; pad shows all of it (halved), black above and below.
    const QImage wide = withLeftBand(QSize(1600, 800), qRgb(255, 0, 0), 100, qRgb(0, 255, 0));
    const QByteArray wideJpeg = encoded(wide, "JPEG", 95);
    QTest::newRow("JPEG landscape, cover")
        << wideJpeg << false << QList<QPoint>{left, right, {400, 2}}
        << QList<QColor>{red, red, red};
    QTest::newRow("JPEG landscape, pad")
        << wideJpeg << true << QList<QPoint>{left, right, {400, 20}}
        << QList<QColor>{green, red, black};

    // Stored 1200 x 800 with red above blue, and an EXIF tag that says "turn it a quarter
    // clockwise": upright it is a portrait, blue on the left, red on the right. Padded, it is
    // 320 pixels wide in the middle.
    const QByteArray portrait = withExifOrientation(
        encoded(halves(QSize(1200, 800), Qt::Vertical, red, blue), "JPEG", 95), 6);
    QTest::newRow("portrait photo, cover")
        << portrait << false << QList<QPoint>{left, right, {200, 2}}
        << QList<QColor>{blue, red, blue};
    QTest::newRow("portrait photo, pad")
        << portrait << true << QList<QPoint>{left, {300, 240}, {500, 240}}
        << QList<QColor>{black, blue, red};

    // Transparent on the left, opaque white on the right: the transparent half is black.
    const QByteArray clear =
        encoded(halves(QSize(400, 240), Qt::Horizontal, QColor(0, 255, 0, 0), white), "PNG");
    QTest::newRow("PNG with transparency") << clear << false << QList<QPoint>{left, right, {200, 2}}
                                           << QList<QColor>{black, white, black};

    // A PNG of one bit a pixel with a palette of red and yellow, more than twice the display's
    // size: decoded whole, its colours come out right.
    QImage twoColours(QSize(2000, 1200), QImage::Format_Mono);
    twoColours.setColorTable({qRgb(255, 0, 0), qRgb(255, 255, 0)});
    for (int y = 0; y < twoColours.height(); ++y) {
        for (int x = 0; x < twoColours.width(); ++x)
            twoColours.setPixel(x, y, x < 1000 ? 0 : 1);
    }
    QTest::newRow("PNG of one bit a pixel")
        << encoded(twoColours, "PNG") << false << QList<QPoint>{left, right, {200, 2}}
        << QList<QColor>{red, QColor(Qt::yellow), red};

    // 160 x 120, green: made larger; padded, the 4:3 picture leaves black at the sides.
    const QByteArray small = encoded(withLeftBand(QSize(160, 120), qRgb(0, 255, 0), 0, 0), "PNG");
    QTest::newRow("smaller than the display, cover")
        << small << false << QList<QPoint>{left, right, {400, 2}}
        << QList<QColor>{green, green, green};
    QTest::newRow("smaller than the display, pad")
        << small << true << QList<QPoint>{left, {400, 240}, right}
        << QList<QColor>{black, green, black};
}

void TestPictureFit::fittedPhotos()
{
    QFETCH(QByteArray, photo);
    QFETCH(bool, pad);
    QFETCH(QList<QPoint>, points);
    QFETCH(QList<QColor>, colours);
    const QString path = writeFile(dir.filePath(QTest::currentDataTag()), photo);
    const QByteArray bmp = FitPicture(path, KeyboardDisplay, pad ? FitMode::Pad : FitMode::Cover);

    // The BMP every keyboard reads: 24 bits, uncompressed, a 40-byte header, bottom-up rows.
    const auto* h = reinterpret_cast<const uchar*>(bmp.constData());
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    QCOMPARE(qFromLittleEndian<quint32>(h + 2), quint32(bmp.size()));
    QCOMPARE(qFromLittleEndian<quint32>(h + 10), 54u);
    QCOMPARE(qFromLittleEndian<quint32>(h + 14), 40u);
    QCOMPARE(qFromLittleEndian<qint32>(h + 18), 800);
    QCOMPARE(qFromLittleEndian<qint32>(h + 22), 480); // positive: bottom-up
    QCOMPARE(qFromLittleEndian<quint16>(h + 28), quint16(24));
    QCOMPARE(qFromLittleEndian<quint32>(h + 30), 0u);
    QCOMPARE(bmp.size(), 54 + 800 * 3 * 480);
    const QString written = writeFile(dir.filePath(QTest::currentDataTag() + QString(".bmp")), bmp);
    QCOMPARE(ReadPictureSize(written), KeyboardDisplay);

    for (int i = 0; i < points.size(); ++i) {
        const QColor seen = bmpPixel(bmp, points[i].x(), points[i].y());
        QVERIFY2(near(seen, colours[i]),
                 qPrintable(QStringLiteral("at (%1, %2): %3, not %4")
                                .arg(points[i].x())
                                .arg(points[i].y())
                                .arg(describe(seen), describe(colours[i]))));
    }
}

void TestPictureFit::downscalingIsSmooth_data()
{
    QTest::addColumn<QColor>("even");
    QTest::addColumn<QColor>("odd");
    QTest::newRow("black and white") << QColor(Qt::black) << QColor(Qt::white);
    // The colour under a transparent pixel does not show: averaged with its opacity, half of
    // white on black is grey, where averaging the colours alone gives a green tint.
    QTest::newRow("transparent green and white") << QColor(0, 255, 0, 0) << QColor(Qt::white);
}

void TestPictureFit::downscalingIsSmooth()
{
    // Alternate columns of two colours: halved smoothly, each pixel is their mean, where a
    // jagged scaling keeps one of the two.
    QFETCH(QColor, even);
    QFETCH(QColor, odd);
    QImage stripes(1600, 960, QImage::Format_ARGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x)
            line[x] = (x % 2 ? odd : even).rgba();
    }
    const QString path =
        writeFile(dir.filePath(QTest::currentDataTag() + QString(".png")), encoded(stripes, "PNG"));
    const QByteArray bmp = FitPicture(path, KeyboardDisplay, FitMode::Cover);
    for (const QPoint p : {QPoint(10, 10), QPoint(401, 240), QPoint(790, 470)}) {
        const QColor c = bmpPixel(bmp, p.x(), p.y());
        QVERIFY2(near(c, QColor(128, 128, 128), 30), qPrintable(describe(c)));
    }
}

void TestPictureFit::largePhotos_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    // A camera's JPEG of 50 megapixels is decoded at a fraction of its size; a BMP of 70
    // megapixels, which cannot be, needs more memory than Qt allows a reader unless asked.
    QTest::newRow("JPEG of 50 megapixels") << QSize(8660, 5774) << QByteArray("JPEG");
    QTest::newRow("BMP of 70 megapixels") << QSize(10240, 6840) << QByteArray("BMP");
}

void TestPictureFit::largePhotos()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    // 3:2, narrower than the display, with a blue band over the left tenth: cover cuts rows off
    // the top and bottom, so the band stays at the left edge; pad leaves black at the sides.
    QByteArray photo;
    {
        const QImage image =
            withLeftBand(size, qRgb(255, 0, 0), size.width() / 10, qRgb(0, 0, 255));
        photo = encoded(image, format.constData(), 50);
    }
    const QString path = writeFile(dir.filePath("large." + format.toLower()), photo);
    photo.clear();
    const QByteArray cover = FitPicture(path, KeyboardDisplay, FitMode::Cover);
    QCOMPARE(cover.size(), 54 + 800 * 3 * 480);
    const QByteArray padded = FitPicture(path, KeyboardDisplay, FitMode::Pad);
    const struct {
        const QByteArray& bmp;
        QPoint at;
        QColor wanted;
    } checks[] = {{cover, {5, 240}, Qt::blue},
                  {cover, {400, 240}, Qt::red},
                  {padded, {5, 240}, Qt::black},
                  {padded, {50, 240}, Qt::blue},
                  {padded, {400, 240}, Qt::red}};
    for (const auto& check : checks) {
        const QColor seen = bmpPixel(check.bmp, check.at.x(), check.at.y());
        QVERIFY2(near(seen, check.wanted), qPrintable(describe(seen)));
    }
}

void TestPictureFit::unreadableSources_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("why");
    const QByteArray jpeg =
        encoded(halves(QSize(600, 400), Qt::Vertical, Qt::red, Qt::blue), "JPEG");
    const QByteArray png = encoded(halves(QSize(600, 400), Qt::Vertical, Qt::red, Qt::blue), "PNG");
    QTest::newRow("a JPEG cut short") << jpeg.left(jpeg.size() / 2) << "it is damaged or cut short";
    QTest::newRow("a PNG cut short") << png.left(png.size() / 2) << "it is damaged or cut short";
    QTest::newRow("text named .jpg")
        << QByteArray("Dear band, ...\n") << "it is no picture of a kind this machine can read";
    QTest::newRow("an empty file") << QByteArray() << "it is no picture of a kind";
    // A BMP copied only in part, or whose header claims a size its bytes do not have: our own
    // header reader tells, where Qt's reader would make it black.
    QTest::newRow("a BMP cut short") << bmpBytes(800, 480, 5000) << "the file is damaged";
    QByteArray claims = bmpBytes(8, 8);
    qToLittleEndian<qint32>(16000, claims.data() + 18);
    qToLittleEndian<qint32>(16000, claims.data() + 22);
    QTest::newRow("a BMP that claims 16000 x 16000") << claims << "the file is damaged";
    QImage huge(QSize(20000, 20000), QImage::Format_Mono);
    huge.fill(0);
    QTest::newRow("too large to decode") << encoded(huge, "PNG") << "it is too large";
}

void TestPictureFit::unreadableSources()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, why);
    const QString path = writeFile(dir.filePath(QTest::currentDataTag() + QString(".jpg")), bytes);
    try {
        FitPicture(path, KeyboardDisplay, FitMode::Cover);
        QFAIL("a broken photo was fitted");
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.startsWith("The picture \"" + path + "\" cannot be fitted: "), e.what());
        QVERIFY2(message.contains(why), e.what());
    }
}

QTEST_GUILESS_MAIN(TestPictureFit)
#include "tst_picturefit.moc"
