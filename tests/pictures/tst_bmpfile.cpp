/*
 * Tests ReadPictureSize against BMP bytes built in memory and written to temporary files. A table
 * drives the first test: a row holds the bytes, the size wanted and a piece of the refusal text,
 * and an invalid size stands for "must throw". The other tests need real files: one a picture too
 * big to build in memory, the other paths that are no regular files. A refusal is expected as
 * std::runtime_error, whose message has to name the path it was given.
 */
#include "fixtures.h"
#include "bmpfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

class TestBmpFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with readsOrRefuses by the _data suffix and runs that test once for each
    // row; renaming one without the other breaks the pair.
    void readsOrRefuses_data();
    void readsOrRefuses();
    void hugeTopDownPictureIsNotDecoded();
    void onlyRegularFilesAreRead();
};

void TestBmpFile::readsOrRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");      // invalid: refused
    QTest::addColumn<QString>("because"); // part of the refusal

    const QByteArray whole = bmpBytes(800, 480);
    QTest::newRow("a whole BMP") << whole << QSize(800, 480) << QString();
    // Three pixels take 9 bytes, and BMP rows are filled up to a multiple of 4, so a row is 12
    // bytes long.
    QTest::newRow("an odd width pads its rows") << bmpBytes(3, 2) << QSize(3, 2) << QString();

    QByteArray topDown = bmpBytes(4, 4);
    qToLittleEndian<qint32>(-4, topDown.data() + 22);
    QTest::newRow("top-down rows (negative height)") << topDown << QSize(4, 4) << QString();

    QTest::newRow("a BMP cut after its header") << bmpBytes(800, 480, 54) << QSize() << "damaged";
    QTest::newRow("a BMP one byte short")
        << bmpBytes(800, 480, whole.size() - 1) << QSize() << "damaged";
    // The BM signature is there but the bytes end before the height at offset 22, so this counts
    // as damaged and not as another format.
    QTest::newRow("a 20-byte stub") << bmpBytes(800, 480, 20) << QSize() << "damaged";
    QTest::newRow("text named .bmp")
        << QByteArray("hello, this is not a picture\n") << QSize() << "not a BMP picture";
    QTest::newRow("an empty file") << QByteArray() << QSize() << "not a BMP picture";

    // A BMP by its content, whatever its name: other pictures renamed .bmp are refused.
    QImage red(800, 480, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const char* format : {"PNG", "JPEG", "GIF"}) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        // Qt has no GIF writer, so save returns false for it and the row is left out instead of
        // being added with useless bytes.
        if (red.save(&buffer, format))
            QTest::addRow("a %s renamed .bmp", format) << encoded << QSize() << "not a BMP picture";
    }
    QByteArray unknownHeader = whole;
    qToLittleEndian<quint32>(64, unknownHeader.data() + 14);
    QTest::newRow("BM with an info header of unknown size")
        << unknownHeader << QSize() << "not a BMP picture";

    QByteArray os2(26, '\0'); // the 12-byte header of OS/2: 16-bit sizes
    os2[0] = 'B';
    os2[1] = 'M';
    qToLittleEndian<quint32>(26, os2.data() + 10);
    qToLittleEndian<quint32>(12, os2.data() + 14);
    qToLittleEndian<quint16>(640, os2.data() + 18);
    qToLittleEndian<quint16>(480, os2.data() + 20);
    qToLittleEndian<quint16>(1, os2.data() + 22);
    qToLittleEndian<quint16>(1, os2.data() + 24);
    // At one bit a pixel a row of 640 is 80 bytes, already a multiple of 4. The pixels start at
    // 26, right behind the 14 + 12 header bytes, as the offset field says.
    os2.append(QByteArray(80 * 480, '\0'));
    QTest::newRow("the 12-byte OS/2 header") << os2 << QSize(640, 480) << QString();

    QByteArray v5 = whole; // a 124-byte header: the pixel data moves behind it
    qToLittleEndian<quint32>(124, v5.data() + 14);
    qToLittleEndian<quint32>(14 + 124, v5.data() + 10);
    // 84 more header bytes go in at 54, which moves the pixels to 138 = 14 + 124. The fields
    // changed above lie before 54 and stay where they are.
    v5.insert(54, QByteArray(124 - 40, '\0'));
    QTest::newRow("the 124-byte header") << v5 << QSize(800, 480) << QString();
}

void TestBmpFile::readsOrRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(QString, because);

    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("picture.bmp"), bytes);
    try {
        // A file that should be refused but is read fails here, since the size returned differs
        // from the invalid one in its row.
        QCOMPARE(ReadPictureSize(path), size);
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        // A throw is right just for rows without a valid size; a good picture that is refused
        // fails here and shows the reason.
        QVERIFY2(!size.isValid(), e.what());
        QVERIFY2(message.contains(path) && message.contains(because), e.what());
    }
}

void TestBmpFile::hugeTopDownPictureIsNotDecoded()
{
    // 16000 x 16000 at 24 bits is 768 MB of pixels: far past what a decoder allows itself. The
    // size comes from the header alone, as it does for the same picture stored bottom-up. The
    // pixels are a hole in a sparse file.
    QTemporaryDir dir;
    for (const int height : {-16000, 16000}) {
        QByteArray header = bmpBytes(1, 1).left(54);
        qToLittleEndian<qint32>(16000, header.data() + 18);
        qToLittleEndian<qint32>(height, header.data() + 22);
        const QString path = writeFile(dir.filePath("huge.bmp"), header);
        // 16000 pixels of 3 bytes make rows of 48000 bytes with no padding, so the length matches
        // what the header claims and the file does not count as cut short.
        QVERIFY(QFile::resize(path, 54 + qint64(48000) * 16000));
        QCOMPARE(ReadPictureSize(path), QSize(16000, 16000));
    }
}

void TestBmpFile::onlyRegularFilesAreRead()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs are made differently on Windows");
#else
    // A FIFO would make a plain open wait for a writer for ever.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.bmp");
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath("link.bmp");
    // The link leads to the FIFO, so a check that looks at the link alone and not at its target
    // would not do.
    QVERIFY(QFile::link(fifo, link));
    const QString folder = dir.filePath("folder.bmp");
    QVERIFY(QDir().mkdir(folder));
    for (const QString& path : {fifo, link, folder}) {
        try {
            ReadPictureSize(path);
            QFAIL(qPrintable(path + " was read"));
        } catch (const std::runtime_error& e) {
            // The message is matched with the path as passed in: for the link, its own name and
            // not that of the FIFO.
            QVERIFY2(QString::fromUtf8(e.what()).contains(path + "\" cannot be used: it is not "
                                                                 "a regular file"),
                     e.what());
        }
    }
#endif
}

QTEST_GUILESS_MAIN(TestBmpFile)
#include "tst_bmpfile.moc"
