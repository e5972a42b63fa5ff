// The empty song made for a picture, and "Create MIDI" at the core.

#include "fixtures.h"
#include "programinfo.h"
#include "answeringobserver.h"
#include "templates.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Checks the bytes of TemplateMidi() against a table of MIDI events, then runs CreateTemplateSongs
// in temporary folders and compares the lists in its TemplateRun with the files on disk. In those
// lists a refusal concerns the whole run, an error ends it part way, and skipped names single
// songs with the reason. The observer answers the one question before replacing; a callback in its
// place changes the folder between the moment the run looks and the moment it writes. A few steps
// need root, to give files away or to mount a small disk, and are left out without it.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}
} // namespace

class TestTemplates : public QObject
{
    Q_OBJECT

private slots:
    void templateRowByRow();
    void songNames_data();
    void songNames();
    void missingFolderWritesNothing();
    void emptyFolderFieldIsRefused();
    void existingSongsReplacedOnlyAfterYes_data();
    void existingSongsReplacedOnlyAfterYes();
    void linkedSongsAreNotReplaced();
    void samePictureNameTwiceWritesTwice_data();
    void samePictureNameTwiceWritesTwice();
    void songsNotMadeAfterAFailureAreNamed();
    void aLinkPutInASongsPlaceIsNotFollowed_data();
    void aLinkPutInASongsPlaceIsNotFollowed();
    void aSongMadeMeanwhileIsNotReplaced();
    void noSongIsMadeThatWouldNeverGetItsPicture();
};

void TestTemplates::templateRowByRow()
{
    const QByteArray address(ProjectWebAddress);
    // The line before the address has 37 bytes, so 90 more make 127, the most that the single
    // length byte of the credit event can hold.
    QVERIFY(address.size() <= 90);
    const QByteArray credit = QByteArray("Created by the Selvarine.exe program\n") + address;
    const int T = int(credit.size());
    QCOMPARE(T, 37 + address.size());

    // The rows of the template, each delta-time and event as written down for the file format.
    const QByteArrayList rows = {
        hex("00 FF7F09 437B00 58463032 0000"),             // 1 XF version
        hex("00 FF0301 2E"),                               // 2 track name "."
        hex("00 FF7F15 43730A0005") + QByteArray(16, 'O'), // 3
        hex("00 FF7F06 43730A000401"),                     // 4
        hex("00 FF5405 6000000000"),                       // 5 SMPTE offset
        hex("00 FF5804 04021808"),                         // 6 time signature
        hex("00 FF5103 07A120"),                           // 7 tempo
        hex("00 FF7F09 437B00 58463032 0000"),             // 8 XF version again
        hex("00 FF5902 0000"),                             // 9 key signature
        hex("00 FF0114") + "XFhd:::-:-:1:no:::::",         // 10
        hex("00 FF010C") + "XFln:L1:.:::",                 // 11
        hex("00 FF01") + QByteArray(1, char(T)) + credit,  // 12 credit text
        hex("00 F005 7E7F0901F7"),                         // 13 GM System On
        hex("8360 F008 43104C00007E00F7"),                 // 14 XG System On
        hex("00 F008 43104C080F0001F7"),
        hex("00 F008 43104C080E0001F7"),
        hex("00 F008 43104C080D0001F7"),
        hex("00 F008 43104C080C0001F7"),
        hex("00 F008 43104C080B0001F7"),
        hex("00 F008 43104C080A0001F7"),
        hex("00 F008 43104C08090000F7"),
        hex("00 F008 43104C08080001F7"),
        hex("00 F008 43104C08070001F7"),
        hex("00 F008 43104C08060001F7"),
        hex("00 F008 43104C08050001F7"),
        hex("00 F008 43104C08040002F7"),
        hex("00 F008 43104C08030002F7"),
        hex("00 F008 43104C08020004F7"),
        hex("00 F008 43104C08010004F7"),
        hex("00 F008 43104C08000008F7"),   // 15 to 30
        hex("00 F009 43104C0201001800F7"), // 31 reverb type
        hex("00 F008 43104C02010239F7"),   // 32
        hex("00 F008 43104C0201035AF7"),   // 33
        hex("00 F008 43104C02010C40F7"),   // 34
        hex("00 F008 43104C02010D40F7"),   // 35
        hex("00 F009 43104C0201205700F7"), // 36 chorus type
        hex("00 F008 43104C02012C40F7"),   // 37
        hex("00 F008 43104C02012D40F7"),   // 38
        hex("00 F008 43104C02012E00F7"),   // 39
        hex("00 FF2F00"),                  // 40 end of track
    };
    // fromHex skips the blanks, which just set delta-time, event and data apart. Row 14 has the
    // one delta-time that is not zero: 83 60 is 3 x 128 + 96 = 480 ticks, a quarter note at the
    // header's 01E0 ticks. The count guards the row numbers used in the failure message.
    QCOMPARE(rows.size(), 40);

    const QByteArray song = TemplateMidi();
    // 463 is 22 bytes of headers and 441 of events; the credit text, T bytes long, comes on top.
    QCOMPARE(song.size(), 463 + T);
    // A header chunk of 6 data bytes with format 0, one track and 480 ticks to the quarter note,
    // then the name of the track chunk.
    QCOMPARE(song.left(18), hex("4D546864 00000006 0000 0001 01E0 4D54726B"));
    // The track length is big-endian. Each byte goes through quint8 first, because a signed char
    // of 80 or above would spread its sign over the higher bytes.
    const quint32 length = quint32(quint8(song[18])) << 24 | quint32(quint8(song[19])) << 16 |
                           quint32(quint8(song[20])) << 8 | quint8(song[21]);
    QCOMPARE(length, quint32(441 + T));
    // The length leaves out the 14 bytes of the header chunk and the 8 of the track's own name and
    // length.
    QCOMPARE(qsizetype(length), song.size() - 22);

    qsizetype at = 22;
    for (int row = 0; row < rows.size(); ++row) {
        // The first row that differs ends the test, and the message gives its number in the table,
        // counted from 1, and its offset in the file.
        QVERIFY2(song.mid(at, rows[row].size()) == rows[row],
                 qPrintable(QStringLiteral("row %1 at offset %2").arg(row + 1).arg(at)));
        at += rows[row].size();
    }
    // Nothing may follow the end-of-track event.
    QCOMPARE(at, song.size());
}

void TestTemplates::songNames_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("song");
    QTest::newRow("the extension is replaced") << "/pics/Intro.bmp"
                                               << "Intro.mid";
    QTest::newRow("a name without a dot") << "/pics/Cover"
                                          << "Cover.mid";
    QTest::newRow("only the last extension goes") << "/pics/Song.Final.bmp"
                                                  << "Song.Final.mid";
}

void TestTemplates::songNames()
{
    QFETCH(QString, picture);
    // Fetched rather than left to QTEST, because the expected name is needed to build the path.
    QFETCH(QString, song);
    QTemporaryDir dir;
    // The answer is No, yet the song must be made: nothing exists in the folder, so there is
    // nothing to ask.
    AnsweringObserver answering(false);
    // The picture does not have to exist; its path serves for the name.
    const TemplateRun run =
        CreateTemplateSongs({picture}, dir.path(), answering);
    const QString target = QDir::toNativeSeparators(dir.path() + "/" + song);
    QCOMPARE(run.written, QStringList{target});
    QCOMPARE(readFile(target), TemplateMidi());
#ifndef Q_OS_WIN
    // A new song may be read as any new file of the user's may: the umask decides, not 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
    // With a umask of 022 this is 0644. The 0777 drops the file type bits that st_mode also holds.
    QCOMPARE(st.st_mode & 0777, 0666 & ~mask);
#endif
}

void TestTemplates::missingFolderWritesNothing()
{
    QTemporaryDir dir;
    AnsweringObserver answering(true);
    const TemplateRun run =
        CreateTemplateSongs({"/pics/a.bmp", "/pics/b.bmp"}, dir.filePath("not-there"),
                            answering);
    QVERIFY(run.written.isEmpty());
    // A missing folder is neither a refusal nor an error of the run: each song is listed in
    // skipped with the reason.
    QVERIFY(run.error.isEmpty() && run.refusal.isEmpty());
    QCOMPARE(run.skipped.size(), 2);
    QVERIFY2(run.skipped[0].endsWith("a.mid: the MIDI folder does not exist"),
             qPrintable(run.skipped[0]));
    // The folder is not made for the user, even though the observer would say Yes to anything.
    QVERIFY(!QFileInfo::exists(dir.filePath("not-there")));
}

void TestTemplates::emptyFolderFieldIsRefused()
{
    AnsweringObserver answering(true);
    // Two blanks count as an empty field. Here the whole run is refused, unlike with a folder that
    // is named but missing.
    const TemplateRun run =
        CreateTemplateSongs({"/pics/a.bmp"}, "  ", answering);
    QVERIFY(run.written.isEmpty());
    QVERIFY(run.refusal.contains("MIDI folder"));
}

void TestTemplates::existingSongsReplacedOnlyAfterYes_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("yes");
    QTest::newRow("No keeps the song and still lists it") << "Intro.mid" << false;
    QTest::newRow("Yes replaces it") << "Intro.mid" << true;
    // Names count letter case aside, as the import pairs them: no second song beside it.
    QTest::newRow("No keeps INTRO.MID for Intro.bmp") << "INTRO.MID" << false;
    // The song keeps the spelling found on disk. Written as Intro.mid, it would stand beside
    // INTRO.MID wherever letter case counts.
    QTest::newRow("Yes replaces INTRO.MID, under its own name") << "INTRO.MID" << true;
    // A song in a subfolder is the picture's song too: no empty duplicate beside it.
    QTest::newRow("No keeps Latin/Intro.mid") << "Latin/Intro.mid" << false;
    // The new song goes to the subfolder where the old one lay, not to the top of the MIDI folder.
    QTest::newRow("Yes replaces Latin/Intro.mid where it is") << "Latin/Intro.mid" << true;
}

void TestTemplates::existingSongsReplacedOnlyAfterYes()
{
    QFETCH(QString, existing);
    QFETCH(bool, yes);
    QTemporaryDir dir;
    const QString mine = writeFile(dir.filePath(existing), "my own song");
    // Its owner and mode stay when it is replaced (only root can give a file away).
    const bool root = getuid() == 0;
    // Without root the owner cannot be changed, so the checks on owner and mode at the end are
    // left out too.
    if (root) {
        QCOMPARE(::chown(QFile::encodeName(mine).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0604), 0);
    }
    AnsweringObserver asked(yes);
    // Intro has a song and New has none, hence "1 of the 2" in the question below.
    const TemplateRun run = CreateTemplateSongs({"/p/Intro.bmp", "/p/New.bmp"}, dir.path(), asked);
    QCOMPARE(asked.asked.size(), 1);
    QCOMPARE(asked.asked.first().prompt,
             QStringLiteral("1 of the 2 MIDI files to create exist already in the MIDI "
                            "folder and would be replaced by empty songs. Replace them?"));
    QVERIFY(asked.asked.first().report.isEmpty());
    QVERIFY(!asked.asked.first().yesIsDefault);
    QCOMPARE(asked.asked.first().files, QStringList{QDir::toNativeSeparators(mine)});
    const QString fresh = QDir::toNativeSeparators(dir.filePath("New.mid"));
    // Both songs are listed whatever the answer, in the order of the pictures; the answer shows in
    // written alone.
    QCOMPARE(run.listed, (QStringList{QDir::toNativeSeparators(mine), fresh}));
    QStringList files;
    // Subfolders are searched so that an Intro.mid made at the top beside Latin/Intro.mid would be
    // found.
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(dir.path()).relativeFilePath(it.next());
    // QDirIterator gives files in no fixed order. Sorted, New.mid comes last for each of the three
    // existing names.
    files.sort();
    QCOMPARE(files, (QStringList{existing, "New.mid"}));
    if (yes) {
        QCOMPARE(run.written, (QStringList{QDir::toNativeSeparators(mine), fresh}));
        QCOMPARE(readFile(mine), TemplateMidi());
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(mine).constData(), &after), 0);
        // The mask 07777 also takes in the set-user-ID, set-group-ID and sticky bits, so none of
        // these may have been added.
        if (root)
            QVERIFY(after.st_uid == 65534 && after.st_gid == 65534 &&
                    (after.st_mode & 07777) == 0604);
    } else {
        // No holds back the existing song; the new one is made all the same.
        QCOMPARE(run.written, QStringList{fresh});
        QCOMPARE(readFile(mine), QByteArray("my own song"));
    }
}

void TestTemplates::linkedSongsAreNotReplaced()
{
    // A second name for a song, or a link that leads out of the MIDI folder: replacing either
    // would change a file the user did not name.
    QTemporaryDir dir;
    const QString mine = writeFile(dir.filePath("songs/Intro.mid"), "my own song");
    // A hard link gives the one file two names. A new file put in place of Intro.mid would leave
    // "second name.mid" with the old content.
    QCOMPARE(::link(QFile::encodeName(mine).constData(),
                    QFile::encodeName(dir.filePath("songs/second name.mid")).constData()),
             0);
    const QString notes = writeFile(dir.filePath("docs/setlist.txt"), "my set list");
    // A relative link is resolved from the folder it lies in, so from songs this leads up and into
    // docs.
    QVERIFY(QFile::link("../docs/setlist.txt", dir.filePath("songs/Setlist.mid")));
    // The target does not exist, and an existence test that follows links would call the name
    // free. Writing to it could then make a file outside the MIDI folder.
    QVERIFY(QFile::link("../elsewhere/none.mid", dir.filePath("songs/Dangling.mid")));

    AnsweringObserver answering(true);
    const TemplateRun run =
        CreateTemplateSongs({"/p/Intro.bmp", "/p/Setlist.bmp", "/p/Dangling.bmp"},
                            dir.filePath("songs"), answering);
    const QString songs = QDir::toNativeSeparators(dir.filePath("songs") + "/");
    QCOMPARE(answering.asked.size(), 1);
    // The question names Intro.mid alone: the two links are left out before it is put, while the
    // hard-linked song is turned down in spite of the Yes.
    QCOMPARE(answering.asked.first().files, QStringList{songs + "Intro.mid"});
    QVERIFY(run.written.isEmpty());
    QCOMPARE(run.skipped,
             (QStringList{songs + "Intro.mid: it has 2 hard links; rewriting it would split them",
                          songs + "Setlist.mid: it is a link; a song it points to is not replaced",
                          songs + "Dangling.mid: it is a link; a song it points to is not "
                                  "replaced"}));
    QVERIFY(TemplateClosingMessage(run).startsWith("3 MIDI files could not be created:\n"));
    QCOMPARE(readFile(mine), QByteArray("my own song"));
    QCOMPARE(readFile(notes), QByteArray("my set list"));
    QVERIFY(!QFileInfo::exists(dir.filePath("elsewhere")));
}

void TestTemplates::samePictureNameTwiceWritesTwice_data()
{
    QTest::addColumn<QStringList>("pictures");
    // Two pictures from different folders lead to one target, and the second song simply replaces
    // the first.
    QTest::newRow("the same name in two folders") << QStringList{"/a/Intro.bmp", "/b/Intro.bmp"};
    // One song on a stick that ignores letter case, so one song here too.
    QTest::newRow("names that differ in letter case")
        << QStringList{"/a/Intro.bmp", "/b/INTRO.bmp"};
}

void TestTemplates::samePictureNameTwiceWritesTwice()
{
    QFETCH(QStringList, pictures);
    QTemporaryDir dir;
    AnsweringObserver answering(true);
    const TemplateRun run = CreateTemplateSongs(
        pictures, dir.path(), answering);
    QVERIFY(answering.asked.isEmpty()); // nothing existed before the run
    const QString target = QDir::toNativeSeparators(dir.filePath("Intro.mid"));
    // The target is written once for each picture and so appears twice. For /b/INTRO.bmp too it is
    // Intro.mid, the name the first picture gave it.
    QCOMPARE(run.written, (QStringList{target, target}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Intro.mid"});
}

void TestTemplates::songsNotMadeAfterAFailureAreNamed()
{
    // The disk is full: the first song cannot be written, which ends the run; the songs after
    // it are each named as not made.
    QTemporaryDir dir;
    const QString disk = dir.filePath("disk");
    QDir().mkpath(disk);
    // The user is checked first, so without root no mount is tried; where mounting fails for root,
    // the test is skipped as well.
    if (getuid() != 0 ||
        QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk}) != 0)
        QSKIP("mounting a small file system needs root");
    // The destructor runs on each way out, a failed check included. As unmount is declared after
    // dir, it is destroyed first, so the disk is gone before the temporary folder is deleted.
    struct Unmount {
        QString where;
        ~Unmount() { QProcess::execute("umount", {"-l", where}); }
    } unmount{disk};
    QFile filler(disk + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // At most 16 such blocks fit into 64k. The flush matters, since write() alone may only fill
    // QFile's buffer and report success on a full disk.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    AnsweringObserver answering(true);
    const TemplateRun run = CreateTemplateSongs({"/pics/A.bmp", "/pics/B.bmp", "/pics/C.bmp"}, disk,
                                                answering);
    // The song that failed is named in error, and the ones after it in skipped, so A.mid is not
    // among the two counted below.
    QVERIFY2(run.error.contains("A.mid"), qPrintable(run.error));
    QVERIFY(run.written.isEmpty());
    QCOMPARE(run.skipped.size(), 2);
    QVERIFY2(
        run.skipped[0].endsWith("B.mid: not made, since the run ended at \"" + disk + "/A.mid\""),
        qPrintable(run.skipped[0]));
    QVERIFY(run.skipped[1].contains("C.mid: not made"));
    QVERIFY(TemplateClosingMessage(run).contains("C.mid"));
    // No empty or half-written A.mid may stay behind.
    QCOMPARE(QDir(disk).entryList(QDir::Files), QStringList{"filler"});
}

void TestTemplates::aLinkPutInASongsPlaceIsNotFollowed_data()
{
    QTest::addColumn<bool>("existed"); // the song was there when the run looked
    QTest::addColumn<bool>("withBackup");
    QTest::newRow("in place of a song") << true << false;
    QTest::newRow("in place of a song, with a backup") << true << true;
    QTest::newRow("where no song was") << false << false;
}

void TestTemplates::aSongMadeMeanwhileIsNotReplaced()
{
    // Planned as new, a song that another program makes while the question waits stays.
    QTemporaryDir dir;
    const QString songs = dir.filePath("songs");
    // Other.mid is there to bring up the question; without an existing song the callback would not
    // run.
    writeFile(songs + "/Other.mid", "a song");
    const QString target = songs + "/Intro.mid";
    AnsweringObserver meanwhile([&](const Question&) {
        writeFile(target, "made meanwhile");
        // This Yes answers for Other.mid, which the question was about, and gives no leave to
        // replace a song that turned up afterwards.
        return true;
    });
    const TemplateRun run = CreateTemplateSongs({"/pics/Intro.bmp", "/pics/Other.bmp"}, songs,
                                                meanwhile);
    QCOMPARE(readFile(target), QByteArray("made meanwhile"));
    QCOMPARE(run.skipped.size(), 1);
    QVERIFY2(run.skipped[0].contains("made meanwhile"), qPrintable(run.skipped[0]));
}

void TestTemplates::aLinkPutInASongsPlaceIsNotFollowed()
{
    // While the question waits, another user puts a link where a song will be written: what it
    // leads to stays as it is, and the song is named.
    QFETCH(bool, existed);
    QFETCH(bool, withBackup);
    QTemporaryDir dir;
    const QString songs = dir.filePath("songs");
    // It exists from the start, so the question is asked in the row without an Intro.mid as well.
    const QString other = writeFile(songs + "/Other.mid", "a song");
    const QString target = songs + "/Intro.mid";
    if (existed)
        writeFile(target, "the song");
    const QString precious = writeFile(dir.filePath("outside/precious"), "precious");
    // In the row where no song was, remove() finds nothing and fails without effect; the link is
    // then made in each row.
    AnsweringObserver meanwhile([&](const Question&) {
        QFile::remove(target);
        QFile::link(precious, target);
        return true;
    });
    // With a backup folder, the old song would be copied before it is replaced, one more step at
    // which the link could be followed.
    const TemplateRun run = CreateTemplateSongs(
        {"/pics/Intro.bmp", "/pics/Other.bmp"}, songs,
        meanwhile,
        withBackup ? dir.filePath("backups") : QString());
    QCOMPARE(readFile(precious), QByteArray("precious"));
    // A link in a song's place costs that song, not the run: Other.mid is still replaced.
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.written, QStringList{other});
    QCOMPARE(run.skipped.size(), 1);
    QVERIFY2(run.skipped[0].startsWith(target + ": ") && run.skipped[0].contains("a link"),
             qPrintable(run.skipped[0]));
}

void TestTemplates::noSongIsMadeThatWouldNeverGetItsPicture()
{
    // The window and the twin make songs for the same pictures: none whose song would not pair
    // with it, or whose picture the import would refuse.
    QTemporaryDir dir;
    AnsweringObserver answering(false);
    // Live.mid.bmp would get the song Live.mid.mid. The pairing drops each .mid from a song's
    // name, so that song looks for LIVE.BMP while the picture is LIVE.MID.BMP. Good.bmp comes last
    // and shows that the run goes on.
    const TemplateRun run = CreateTemplateSongs(
        {"/p/ Intro.bmp", "/p/Live.mid.bmp", "/p/Tab\tX.bmp", "/p/What?.bmp", "/p/Good.bmp"},
        dir.path(), answering);
    QCOMPARE(run.written, QStringList{dir.filePath("Good.mid")});
    QCOMPARE(run.skipped.size(), 4);
    // The line starts with the picture's path instead of a song's, since no song name comes into
    // question.
    QVERIFY2(run.skipped[0].startsWith("/p/ Intro.bmp: a song named after it would not pair"),
             qPrintable(run.skipped.join('\n')));
    // The tab is written as \x09, so the message stays on one readable line.
    QVERIFY2(run.skipped[2].startsWith("/p/Tab\\x09X.bmp: its name holds what no name on a stick"),
             qPrintable(run.skipped.join('\n')));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Good.mid"});
}

QTEST_GUILESS_MAIN(TestTemplates)
#include "tst_templates.moc"
