// Whether the keyboard will show each song's picture: songs on a stand-in stick whose picture
// events name pictures that are there, missing, of another size, on another drive, or named in
// ways the keyboard may not read; and a check that changes nothing.

#include "fixtures.h"
#include "pictureevent.h"
#include "stickcheck.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Puts songs and pictures into a temporary folder that plays drive I:, runs CheckStick on it and
// compares the report it returns. The helpers nest: picture events are built as raw bytes, strung
// together, and wrapped by song() into a MIDI file. The table test lays out the same stick for
// each row and varies just the events of its one song. The other tests look at pictures that no
// song names and at whether the check leaves the stick as it was.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A format-0 song with the given events behind its time signature at tick 0.
QByteArray song(const QByteArray& events = {})
{
    return songWithEvents(events);
}

// A picture event at delta ticks from the event before it.
QByteArray pictureAt(const QByteArray& path, int delta = 0)
{
    // The delta-time is a single byte here, so delta must lie between 0 and 127; a larger value
    // would set the top bit, which tells a MIDI reader that another byte follows.
    return QByteArray(1, char(delta)) + PictureEventBytes(path);
}

// The same, written by another program for a path longer than one length byte counts: its
// length as a variable-length number of two bytes.
QByteArray longPictureAt(const QByteArray& path)
{
    // Five bytes, 43 7B 21 00 00, stand before the path and count towards the event's length.
    const int length = 5 + int(path.size());
    // Delta-time 0, then FF 7F, the MIDI file format's sequencer-specific meta event.
    QByteArray event = hex("00FF7F");
    // The high seven bits go first, with the top bit set to say that another byte follows. The
    // 132-byte path in the table gives 137, written as 81 09: 1 x 128 + 9.
    event.append(char(0x80 | (length >> 7)));
    event.append(char(length & 0x7F));
    return event + hex("437B210000") + path;
}

} // namespace

class TestStickCheck : public QObject
{
    Q_OBJECT

private slots:
    void eachSongShowsItsPictureOrSaysWhyNot_data();
    void eachSongShowsItsPictureOrSaysWhyNot();
    void picturesNoSongNamesAreNamed();
    void theCheckChangesNothing();
};

void TestStickCheck::eachSongShowsItsPictureOrSaysWhyNot_data()
{
    QTest::addColumn<QByteArray>("events");
    QTest::addColumn<QString>("why"); // a part of the reason, or empty when the picture shows

    QTest::newRow("shows") << pictureAt("I:\\Pics\\Intro.bmp") << QString();
    // The host's file system may tell letter case apart, so the check has to match the names
    // itself, folders included.
    QTest::newRow("letter case aside, as on FAT") << pictureAt("i:\\PICS\\intro.BMP") << QString();
    // The second event comes 96 ticks after the first and so is not at the start; at delta 0 it
    // would fall under "two at its start".
    QTest::newRow("a later picture shows too")
        << pictureAt("I:\\Pics\\Intro.bmp") + pictureAt("I:\\Pics\\Intro.bmp", 96) << QString();
    QTest::newRow("no picture event") << QByteArray() << "it holds no picture event";
    QTest::newRow("missing") << pictureAt("I:\\Pics\\Gone.bmp")
                             << "its picture I:\\Pics\\Gone.bmp is not there";
    QTest::newRow("a folder missing") << pictureAt("I:\\Other\\Intro.bmp") << "is not there";
    QTest::newRow("a file taken for a folder")
        << pictureAt("I:\\Pics\\Intro.bmp\\Intro.bmp") << "is not there";
    // Joined to the volume root as it stands, the path would step out of the stick through the two
    // dots.
    QTest::newRow("no climbing above the top")
        << pictureAt("I:\\..\\Pics\\Intro.bmp") << "is not there";
    QTest::newRow("another drive") << pictureAt("E:\\Pics\\Intro.bmp")
                                   << "its picture E:\\Pics\\Intro.bmp is on drive E:, not I:";
    QTest::newRow("no drive") << pictureAt("Pics\\Intro.bmp") << "is no path on a drive";
    QTest::newRow("another size") << pictureAt("I:\\Pics\\Small.bmp")
                                  << "its picture I:\\Pics\\Small.bmp is 640 x 480, not 800 x 480";
    QTest::newRow("no BMP") << pictureAt("I:\\Pics\\Fake.bmp")
                            << "its picture I:\\Pics\\Fake.bmp cannot be shown: it is not a BMP";
    QTest::newRow("a folder where the picture should be")
        << pictureAt("I:\\Pics") << "cannot be shown: it is not a regular file";
    // C3 A9 is é in UTF-8. The file Café.bmp is on the stick in the right size, so the letters in
    // the path are the sole reason.
    QTest::newRow("letters outside ASCII")
        << pictureAt("I:\\Pics\\Caf\xC3\xA9.bmp")
        << "its picture path I:\\Pics\\Caf\xC3\xA9.bmp holds letters outside ASCII";
    // The report writes the tab as \x09, so the line stays readable. No such file exists, yet the
    // path is what is complained about.
    QTest::newRow("a control character")
        << pictureAt("I:\\Pics\\Tab\tName.bmp")
        << "its picture path I:\\Pics\\Tab\\x09Name.bmp holds a control character";
    // Both reasons come in one line, and the second is about Small.bmp: of two events at the
    // start, the last is the one whose picture is checked.
    QTest::newRow("two at its start")
        << pictureAt("I:\\Pics\\Intro.bmp") + pictureAt("I:\\Pics\\Small.bmp")
        << "it holds 2 picture events at its start, and the keyboard shows one; its picture "
           "I:\\Pics\\Small.bmp is 640 x 480";
    // This value is a marker: the test writes the single byte to the file as it is, without
    // wrapping it into a song.
    QTest::newRow("no song") << hex("FF") << "it cannot be read: it is not a MIDI file";
    // Eight bytes of folder, 120 letters and four of extension make 132. The limit of 122 and the
    // five bytes before the path add up to 127, the most that one length byte can count.
    QTest::newRow("longer than a keyboard reads")
        << longPictureAt("I:\\Pics\\" + QByteArray(120, 'a') + ".bmp")
        << "is 132 bytes long, and a picture event holds at most 122";
    // The link leads to a good picture on the same stick, so being a link is reason enough.
    QTest::newRow("through a link")
        << pictureAt("I:\\Pics\\Linked.bmp") << "is reached through a link";
    QTest::newRow("through a folder link")
        << pictureAt("I:\\Elsewhere\\Intro.bmp") << "is reached through a link";
    // Intro.bmp is the exact spelling of neither file in Twice and matches both letter case aside,
    // so there is no telling which is meant.
    QTest::newRow("two names alike but for letter case")
        << pictureAt("I:\\Twice\\Intro.bmp") << "holds two names that differ only in letter case";
}

void TestStickCheck::eachSongShowsItsPictureOrSaysWhyNot()
{
    QFETCH(QByteArray, events);
    QFETCH(QString, why);
    QTemporaryDir stick;
    writeFile(stick.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(stick.filePath("Pics/Small.bmp"), bmpBytes(640, 480));
    writeFile(stick.filePath("Pics/Fake.bmp"), "not a picture");
    writeFile(stick.filePath("Pics/Café.bmp"), bmpBytes(800, 480));
    writeFile(stick.filePath("Twice/intro.bmp"), bmpBytes(800, 480));
    writeFile(stick.filePath("Twice/INTRO.BMP"), bmpBytes(640, 480));
    QVERIFY(QFile::link(stick.filePath("Pics/Intro.bmp"), stick.filePath("Pics/Linked.bmp")));
    QVERIFY(QFile::link(stick.filePath("Pics"), stick.filePath("Elsewhere")));
    const QString songPath =
        writeFile(stick.filePath("Songs/Intro.mid"), events == hex("FF") ? events : song(events));

    // The settings name no drive letter, and the table expects I:. The volume root is the folder
    // where paths on that drive are looked up.
    StickCheckSettings settings{QSize(800, 480)};
    settings.volumeRoot = stick.path();
    const StickCheckReport report = CheckStick({stick.filePath("Songs")}, settings);

    // A file that cannot be read as a song still counts as one, so the "no song" row expects 1
    // here as well.
    QCOMPARE(report.songs, 1);
    QVERIFY(report.unreachable.isEmpty());
    if (why.isEmpty()) {
        QCOMPARE(report.notShowing, QStringList());
        QCOMPARE(report.showing(), 1);
    } else {
        QCOMPARE(report.notShowing.size(), 1);
        // Each line starts with the song's own path; the reason is looked for anywhere behind it,
        // since a line may hold more than one.
        QVERIFY2(report.notShowing.first().startsWith(songPath + ": "),
                 qPrintable(report.notShowing.first()));
        QVERIFY2(report.notShowing.first().contains(why), qPrintable(report.notShowing.first()));
        QCOMPARE(report.showing(), 0);
    }
}

void TestStickCheck::picturesNoSongNamesAreNamed()
{
    QTemporaryDir stick;
    writeFile(stick.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(stick.filePath("Pics/Outro.bmp"), bmpBytes(800, 480));
    writeFile(stick.filePath("Pics/Deep/Solo.bmp"), bmpBytes(800, 480));
    // A.mid spells the path in capitals and B.mid as on disk. Both name Intro.bmp, which must not
    // end up among the unnamed pictures because of its letter case.
    writeFile(stick.filePath("Songs/A.mid"), song(pictureAt("I:\\PICS\\INTRO.BMP")));
    writeFile(stick.filePath("Songs/B.mid"), song(pictureAt("I:\\Pics\\Intro.bmp")));
    writeFile(stick.filePath("Songs/Jazz/C.mid"), song(pictureAt("I:\\Pics\\Deep\\Solo.bmp")));

    StickCheckSettings settings{QSize(800, 480)};
    settings.volumeRoot = stick.path();
    // These folders are searched for pictures that no song names, subfolders too: Deep/Solo.bmp
    // counts as named through C.mid, which leaves Outro.bmp.
    settings.pictureFolders = {stick.filePath("Pics")};
    const StickCheckReport report = CheckStick({stick.filePath("Songs")}, settings);
    QCOMPARE(report.songs, 3);
    QCOMPARE(report.notShowing, QStringList());
    QCOMPARE(report.unnamedPictures, QStringList{stick.filePath("Pics/Outro.bmp")});

    // A folder given inside another one given: its songs count once.
    const StickCheckReport nested =
        CheckStick({stick.filePath("Songs"), stick.filePath("Songs/Jazz")}, settings);
    // C.mid is reached through both folders; counted twice it would make 4.
    QCOMPARE(nested.songs, 3);
}

void TestStickCheck::theCheckChangesNothing()
{
    // A song and a picture that may not be written to: read only, both are looked at, and
    // neither they nor the folders change.
    QTemporaryDir stick;
    writeFile(stick.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString songPath =
        writeFile(stick.filePath("Songs/Intro.mid"), song(pictureAt("I:\\Pics\\Intro.bmp")));
    const QByteArray before = readFile(songPath);
    QFile::setPermissions(songPath, QFile::ReadOwner);
    // Without write permission no file can be made, renamed or deleted in the folder. The execute
    // bit stays, as the song could not be reached without it.
    QFile::setPermissions(stick.filePath("Songs"), QFile::ReadOwner | QFile::ExeOwner);
    const QDateTime modified = QFileInfo(songPath).lastModified();

    StickCheckSettings settings{QSize(800, 480)};
    settings.volumeRoot = stick.path();
    const StickCheckReport report = CheckStick({stick.filePath("Songs")}, settings);
    // Write permission comes back before the checks: a failing check returns at once, and the
    // temporary folder could then not be emptied by an ordinary user.
    QFile::setPermissions(stick.filePath("Songs"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(report.notShowing, QStringList());
    QCOMPARE(readFile(songPath), before);
    // Writing the same bytes again would pass the comparison above but move this time.
    QCOMPARE(QFileInfo(songPath).lastModified(), modified);
    // Hidden entries are listed too, so a temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(stick.filePath("Songs"))
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Intro.mid"});
}

QTEST_GUILESS_MAIN(TestStickCheck)
#include "tst_stickcheck.moc"
