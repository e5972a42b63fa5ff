/*
 * Writes small files to disk and asks ReadPictureSize for their size, which it either returns or
 * refuses with a std::runtime_error. One table drives both outcomes: a valid size is what must
 * come back, an invalid one means that the call must throw and name the file and the reason.
 */
#include "fixtures.h"
#include "picturesize.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class TestPictureSize : public QObject
{
    Q_OBJECT

private slots:
    void readsOrRefuses_data();
    void readsOrRefuses();
};

void TestPictureSize::readsOrRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");      // invalid: refused
    QTest::addColumn<QString>("because"); // part of the refusal

    const QByteArray whole = bmpBytes(800, 480);
    QTest::newRow("a whole BMP") << whole << QSize(800, 480) << QString();
    QTest::newRow("an odd width pads its rows") << bmpBytes(3, 2) << QSize(3, 2) << QString();

    QByteArray topDown = bmpBytes(4, 4);
    // A BMP header holds its height at byte 22 as a signed number; the sign gives the row order,
    // so the size must still come out as 4 x 4.
    qToLittleEndian<qint32>(-4, topDown.data() + 22);
    QTest::newRow("top-down rows (negative height)") << topDown << QSize(4, 4) << QString();

    // The third argument cuts the file to that many bytes; 54 is the 14-byte file header plus the
    // 40-byte picture header.
    QTest::newRow("a BMP cut after its header") << bmpBytes(800, 480, 54) << QSize() << "damaged";
    QTest::newRow("a BMP one byte short")
        << bmpBytes(800, 480, whole.size() - 1) << QSize() << "damaged";
    QTest::newRow("a 20-byte stub") << bmpBytes(800, 480, 20) << QSize() << "damaged";
    QTest::newRow("text named .bmp")
        << QByteArray("hello, this is not a picture\n") << QSize() << "not a picture";
    QTest::newRow("an empty file") << QByteArray() << QSize() << "not a picture";
}

void TestPictureSize::readsOrRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QString, because);

    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("picture.bmp"), bytes);
    try {
        // For a row to be refused, a call that returns fails here, as its size differs from the
        // invalid one.
        QCOMPARE(ReadPictureSize(path), size);
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(!size.isValid(), e.what());
        QVERIFY2(message.contains(path) && message.contains(because), e.what());
    }
}

QTEST_GUILESS_MAIN(TestPictureSize)
#include "tst_picturesize.moc"
