/*
 * Checks how a picture's path and size become the event that a song carries, and the hex texts a
 * user can paste. A path is first brought into Windows form, its first character then gives way to
 * the drive's letter, and the bytes are wrapped with a length and a display byte. The tests follow
 * these stages: texts from given paths, the length limit, paths below a volume or stick root, real
 * files and links, and at last the way back from a pasted text to its parts.
 */
#include "fixtures.h"
#include "keyboardpath.h"
#include "picturecommand.h"
#include "pictureevent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class TestImageCommand : public QObject
{
    Q_OBJECT

private slots:
    void commandTexts_data();
    void commandTexts();
    void keyboardPathLimit_data();
    void keyboardPathLimit();
    void volumeRootMapping_data();
    void volumeRootMapping();
    void buildsFromARealPicture();
    void aStickRootGivesPathsFromThere();
    void theDisplayByte_data();
    void theDisplayByte();
};

void TestImageCommand::commandTexts_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("drive");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<QString>("keyboardPath");
    QTest::addColumn<QString>("eventLength");
    QTest::addColumn<QString>("xgWorks");
    QTest::addColumn<QString>("mixMaster");

    // The keyboard path is the drive's letter followed by the Windows path without its first
    // character. It has 17 bytes; with the five from 43 to the display byte that makes 22, the 16
    // in hex given as length.
    QTest::newRow("the worked example: Intro.bmp on USB1")
        << QSize(800, 480) << "D:\\Pics\\Intro.bmp"
        << "I:    USB1"
        << "800 x 480"
        << "I:\\Pics\\Intro.bmp"
        << "16"
        << "43 7B 21 00 00 49 3A 5C 50 69 63 73 5C 49 6E 74 72 6F 2E 62 6D 70"
        << "FF 7F 16 43 7B 21 00 00 49 3A 5C 50 69 63 73 5C 49 6E 74 72 6F 2E 62 6D 70";
    // Eight path bytes and five before them make 13, one hex digit, so a zero has to fill the
    // pair.
    QTest::newRow("a short path gets a length with a leading zero")
        << QSize(640, 480) << "C:\\x.bmp"
        << "K:  USB3"
        << "640 x 480"
        << "K:\\x.bmp"
        << "0D"
        << "43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70"
        << "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";
    // The path has 11 characters but 12 bytes, and the length counts bytes: 12 + 5 = 17, hex 11.
    QTest::newRow("u umlaut is two bytes of UTF-8")
        << QSize(800, 480) << QString::fromUtf8("D:\\Grün.bmp") << "E:  Harddisk"
        << "800 x 480" << QString::fromUtf8("E:\\Grün.bmp") << "11"
        << "43 7B 21 00 00 45 3A 5C 47 72 C3 BC 6E 2E 62 6D 70"
        << "FF 7F 11 43 7B 21 00 00 45 3A 5C 47 72 C3 BC 6E 2E 62 6D 70";
    QTest::newRow("sizes are plain decimal, width first")
        << QSize(1024, 768) << "C:\\x.bmp"
        << "C:  User Flash"
        << "1024 x 768"
        << "C:\\x.bmp"
        << "0D"
        << "43 7B 21 00 00 43 3A 5C 78 2E 62 6D 70"
        << "FF 7F 0D 43 7B 21 00 00 43 3A 5C 78 2E 62 6D 70";
    // The drive letter takes the place of one character whatever that is, so here J replaces a
    // backslash and no colon follows it. The 11 bytes of J\nas\p.bmp give the length 16, hex 10.
    QTest::newRow("a network path loses only its first backslash")
        << QSize(800, 480) << "\\\\nas\\p.bmp"
        << "J:   USB2"
        << "800 x 480"
        << "J\\nas\\p.bmp"
        << "10"
        << "43 7B 21 00 00 4A 5C 6E 61 73 5C 70 2E 62 6D 70"
        << "FF 7F 10 43 7B 21 00 00 4A 5C 6E 61 73 5C 70 2E 62 6D 70";
}

void TestImageCommand::commandTexts()
{
    QFETCH(QSize, size);
    QFETCH(QString, windowsPath);
    QFETCH(QString, drive);

    // The last argument is the name a refusal mentions; these rows are not refused, so the Windows
    // path serves for it as well.
    const PictureCommand c = MakePictureCommand(size, windowsPath, drive, windowsPath);
    QTEST(c.ResolutionText, "resolution");
    QTEST(c.KeyboardPath, "keyboardPath");
    QTEST(c.EventLength, "eventLength");
    QTEST(c.XGWorksCommand, "xgWorks");
    QTEST(c.MixMasterCommand, "mixMaster");

    // The shape every caller relies on: hex pairs, one blank between, none at either end, and
    // 3 x (n + 8) - 1 characters for a path of n bytes.
    const qsizetype n = c.KeyboardPath.toUtf8().size();
    // Eight bytes stand before the path: FF, 7F, the length and the five from 43 on. Each byte
    // takes three characters, less the blank after the last one: 17 path bytes give 3 x 25 - 1 =
    // 74.
    QCOMPARE(c.MixMasterCommand.size(), 3 * (n + 8) - 1);
    static const QRegularExpression pairs(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2})*$"));
    QVERIFY(pairs.match(c.MixMasterCommand).hasMatch());
    QVERIFY(pairs.match(c.XGWorksCommand).hasMatch());
    // Unlike the two commands, the path's own hex keeps the blank after its last pair, hence 3n
    // with nothing taken off.
    QCOMPARE(c.PathHex.size(), 3 * n);
    QVERIFY(c.PathHex.endsWith(u' '));
}

void TestImageCommand::keyboardPathLimit_data()
{
    QTest::addColumn<int>("pathBytes");
    QTest::addColumn<bool>("accepted");
    // 122 + 5 = 127, the largest length that fits one byte of a MIDI variable-length number.
    QTest::newRow("122 bytes fill the length byte to 7F") << 122 << true;
    // 123 + 5 = 128 would need a second length byte, which would move everything behind it.
    QTest::newRow("123 bytes would need a length of 80") << 123 << false;
    QTest::newRow("far too long") << 300 << false;
}

void TestImageCommand::keyboardPathLimit()
{
    QFETCH(int, pathBytes);
    QFETCH(bool, accepted);
    const QString path = QStringLiteral("C:\\") + QString(pathBytes - 7, u'a') + ".bmp";
    QCOMPARE(path.toUtf8().size(), pathBytes);
    const PictureCommand c = MakePictureCommand(QSize(800, 480), path, "I:    USB1", "/pics/x.bmp");
    // A path that is too long is reported in the result's refusal text, not by an exception, so a
    // caller has to look there before it uses the event.
    QCOMPARE(c.refusal.isEmpty(), accepted);
    if (accepted) {
        QCOMPARE(c.EventLength, QStringLiteral("7F"));
    } else {
        const QString& message = c.refusal;
        // A refused command carries no event and no text, so nothing cut short can end up in a
        // song.
        QVERIFY(c.Event.isEmpty() && c.MixMasterCommand.isEmpty());
        QVERIFY2(message.contains("/pics/x.bmp"), qPrintable(message));
        // The message gives both the length found and the limit, so that a user can tell how much
        // to shorten.
        QVERIFY2(message.contains(QString::number(pathBytes)) && message.contains("122"),
                 qPrintable(message));
    }
}

void TestImageCommand::volumeRootMapping_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("windowsForm");
    // X: only holds the place of a drive; the keyboard's letter replaces the X later.
    QTest::newRow("a stick mounted below /media") << "/media/me/STICK/Pics/a.bmp"
                                                  << "/media/me/STICK"
                                                  << "X:\\Pics\\a.bmp";
    QTest::newRow("a root with a trailing slash") << "/Volumes/STICK/a.bmp"
                                                  << "/Volumes/STICK/"
                                                  << "X:\\a.bmp";
    QTest::newRow("the system volume") << "/home/me/Bilder/a.bmp"
                                       << "/"
                                       << "X:\\home\\me\\Bilder\\a.bmp";
    // The root must end at a slash in the path. STICKY is another folder than STICK, so the path
    // is kept whole, as if no root had matched.
    QTest::newRow("a folder that merely begins like the root is not below it")
        << "/media/STICKY/a.bmp"
        << "/media/STICK"
        << "X:\\media\\STICKY\\a.bmp";
}

void TestImageCommand::volumeRootMapping()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    QTEST(WindowsFormBelowVolumeRoot(path, root), "windowsForm");
}

void TestImageCommand::aStickRootGivesPathsFromThere()
{
    // Pictures made ready on the computer's disk for a stick: below the stick root their paths
    // start there; elsewhere, and through a link that leads out of it, at the top of their
    // volume. The system's root is no stick of its own.
    QTemporaryDir dir;
    // One picture lies below the stick root, one beside it, and the link made next has its place
    // on the stick but its picture outside.
    const QString inside = writeFile(dir.filePath("STICK/Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString outside = writeFile(dir.filePath("Other/Outro.bmp"), bmpBytes(800, 480));
    QVERIFY(QFile::link(outside, dir.filePath("STICK/Pics/Linked.bmp")));
    PictureFolders folders(dir.filePath("STICK"));
    QCOMPARE(folders.windowsFormOf(inside), "X:\\Pics\\Intro.bmp");
    // The top is compared in canonical form, since the temporary folder may itself be reached
    // through a link.
    QCOMPARE(folders.topOf(inside), QFileInfo(dir.filePath("STICK")).canonicalFilePath());
    // Outside the stick root the result is the one obtained without any stick root.
    QCOMPARE(folders.windowsFormOf(outside), WindowsFormOfPicturePath(outside));
    QCOMPARE(folders.windowsFormOf(dir.filePath("STICK/Pics/Linked.bmp")),
             WindowsFormOfPicturePath(outside));
    // The folders are handed on to the builder, so the path starts at the stick: X:\Pics\Intro.bmp
    // becomes K:\Pics\Intro.bmp.
    QCOMPARE(BuildImageCommand(inside, "K:  USB3", &folders).KeyboardPath, "K:\\Pics\\Intro.bmp");

    QVERIFY(!IsStickOfItsOwn(QDir::rootPath()));
    // An empty path, as when no root is given, must not count as a stick either.
    QVERIFY(!IsStickOfItsOwn(QString()));
}

void TestImageCommand::buildsFromARealPicture()
{
    QTemporaryDir dir;
    const QString picture = writeFile(dir.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    const PictureCommand c = BuildImageCommand(picture, "K:  USB3");
    QCOMPARE(c.ResolutionText, QStringLiteral("800 x 480"));
    // What stands between the drive and Pics depends on where the temporary folder lies on its
    // volume, so only the two ends are compared.
    QVERIFY2(c.KeyboardPath.startsWith("K:\\") && c.KeyboardPath.endsWith("\\Pics\\Intro.bmp"),
             qPrintable(c.KeyboardPath));
    QVERIFY(!c.KeyboardPath.contains(u'/'));

#ifndef Q_OS_WIN
    // A link is followed to the picture it points at.
    QVERIFY(QFile::link(picture, dir.filePath("link.bmp")));
    // The link has another name and lies outside Pics, so the two paths can agree only if the link
    // was resolved before the path was made.
    const PictureCommand viaLink = BuildImageCommand(dir.filePath("link.bmp"), "K:  USB3");
    QCOMPARE(viaLink.KeyboardPath, c.KeyboardPath);
#endif
}

void TestImageCommand::theDisplayByte_data()
{
    QTest::addColumn<QString>("command"); // as a user pastes it
    QTest::addColumn<bool>("onePictureEvent");
    QTest::addColumn<QString>("shown");

    QTest::newRow("00 centres the picture")
        << "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70" << true << "centred";
    QTest::newRow("01 tiles it") << "FF 7F 0D 43 7B 21 00 01 4B 3A 5C 78 2E 62 6D 70" << true
                                 << "tiled";
    // Such an event is still recognised in a song and its path can be read, but it is not accepted
    // as a command.
    QTest::newRow("02 is no display a keyboard knows: no command, and named by its number")
        << "FF 7F 0D 43 7B 21 00 02 4B 3A 5C 78 2E 62 6D 70" << false << "display type 02";
}

// Takes the pasted text apart, then builds the event again from its parts and compares the two, so
// that reading and writing must agree on the layout.
void TestImageCommand::theDisplayByte()
{
    QFETCH(QString, command);
    QFETCH(bool, onePictureEvent);
    QFETCH(QString, shown);

    const QByteArray event = ParseCommandText(command).bytes;
    QCOMPARE(IsOnePictureEvent(event), onePictureEvent);
    // Steps over FF, 7F and the single length byte, as the functions below take the type apart
    // from its data. The pointer reaches into event, which therefore has to stay alive and
    // unchanged.
    const auto* data = reinterpret_cast<const quint8*>(event.constData()) + 3;
    const quint32 length = quint32(event.size() - 3);
    QVERIFY(IsPictureEvent(0x7F, data, length)); // found in a song whatever its display byte
    QCOMPARE(PictureDisplayText(PictureDisplayByteOf(data, length)), shown);
    QCOMPARE(PicturePathOf(data, length), QByteArray("K:\\x.bmp"));
    // Display byte 02 has no PictureDisplay value to build from, so the way back is tried only
    // with the accepted ones.
    if (!onePictureEvent)
        return;
    // Built from its parts, and turned into the other display, it is the event pasted.
    const PictureDisplay display = PictureDisplay(PictureDisplayByteOf(data, length));
    QCOMPARE(PictureEventBytes("K:\\x.bmp", display).toHex(), event.toHex());
    const PictureDisplay other =
        display == PictureDisplay::Tiled ? PictureDisplay::Centred : PictureDisplay::Tiled;
    // Turning the display of a finished event must give the same bytes as building it that way
    // from the start: the path and the length stay.
    QCOMPARE(WithPictureDisplay(event, other).toHex(),
             PictureEventBytes("K:\\x.bmp", other).toHex());
    // The command texts of a picture say it too.
    const PictureCommand c =
        MakePictureCommand(QSize(800, 480), "C:\\x.bmp", "K:", "x.bmp", display);
    // The drive here is just K: without a label, and C:\x.bmp becomes K:\x.bmp, the path in the
    // pasted text.
    QCOMPARE(c.MixMasterCommand, command);
}

QTEST_GUILESS_MAIN(TestImageCommand)
#include "tst_imagecommand.moc"
