// Songs on disk: reading into the buffer, the write name, and a write-back that leaves the song
// whole whatever fails. The failure cases mount small file systems, which needs root (as CI
// runs); elsewhere they are skipped.

#include "filefaults.h"
#include "fixtures.h"
#include "midifile.h"
#include "midifixtures.h"
#include "midiwalk.h"
#include "systemcalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A small file system mounted for one test, unmounted when the test ends.
class Mount
{
public:
    explicit Mount(const QString& where, const QString& options)
        : where(where),
          ok(getuid() == 0 && run("mount", {"-t", "tmpfs", "-o", options, "tmpfs", where}))
    {}
    ~Mount()
    {
        if (ok)
            run("umount", {"-l", where});
    }
    bool remountReadOnly() { return run("mount", {"-o", "remount,ro", where}); }
    const QString where;
    const bool ok;
};

} // namespace

class TestMidiFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readsIntoTheBuffer_data();
    void readsIntoTheBuffer();
    void secondReadLeavesNoTraceOfTheFirst();
    void writeNames_data();
    void writeNames();
    void everySpellingOfMidIsWrittenBackToItself();
    void editsASongInPlaceKeepingItsPermissions_data();
    void editsASongInPlaceKeepingItsPermissions();
    void caseOfTheExtensionDoesNotMakeASecondSong();
    void refusedSongsStayAsTheyWere_data();
    void refusedSongsStayAsTheyWere();
    void missingSongIsNotCreated();
    void fullDiskLeavesTheSongWhole_data();
    void fullDiskLeavesTheSongWhole();
    void readOnlyMountCannotBeOpened();
    void folderWithoutRoomForANewFileIsReported();
    void ownerGroupAndModeAreKept();
    void songThatHoldsItsPictureIsNotWritten();
    void linksAreFollowedOrRefused_data();
    void linksAreFollowedOrRefused();
    void backupPaths_data();
    void backupPaths();
    void backupComesBeforeTheChange();
    void songsThatCannotBeRewrittenAsTheyAreStay();
    void aLinkPutInASongsPlaceSinceItWasFoundIsNotFollowed();
    void largeSongsGetTheirPicture();
    void songSavedWhileItIsWrittenGetsItsPicture_data();
    void songSavedWhileItIsWrittenGetsItsPicture();

private:
    QTemporaryDir dir;
    MidiBuffer songs; // the one the songs are edited in, one after the other, as a run's
    QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files); }
};

void TestMidiFile::init()
{
    QVERIFY(dir.isValid());
}

namespace {
// The two ways a rewritten song's new file is made: unnamed until it is whole, or under a name
// of its own beside the song, as on a FAT stick.
void addNewFileKinds()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed new file") << true;
    QTest::newRow("named new file, as on FAT") << false;
}
} // namespace

void TestMidiFile::readsIntoTheBuffer_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<bool>("tooLarge");
    QTest::newRow("ten bytes") << 10 << 10u << false;
    QTest::newRow("empty") << 0 << 0u << false;
    QTest::newRow("more than the first room") << 300000 << 300000u << false;
    QTest::newRow("the largest song") << int(MidiBuffer::MaxSize) << MidiBuffer::MaxSize << false;
    QTest::newRow("one byte over") << int(MidiBuffer::MaxSize) + 1 << MidiBuffer::MaxSize << true;
}

void TestMidiFile::readsIntoTheBuffer()
{
    QFETCH(int, size);
    const QString path = dir.filePath("read.mid");
    writeFile(path, QByteArray(size, '\x42'));
    auto buffer = bufferWith(QByteArray(500, '\x11'));
    const ReadOutcome read = ReadMidiFile(path, *buffer);
    QVERIFY(read.opened());
    QTEST(read.tooLarge, "tooLarge");
    // A song too large to edit is not read whole just to be refused: only its first bytes.
    QFETCH(quint32, count);
    if (read.tooLarge)
        QVERIFY(buffer->count > 0 && buffer->count <= count);
    else
        QCOMPARE(buffer->count, count);
    for (quint32 i = buffer->count; i < buffer->room(); ++i)
        QVERIFY(buffer->bytes[i] == 0xFF);
}

void TestMidiFile::secondReadLeavesNoTraceOfTheFirst()
{
    writeFile(dir.filePath("long.mid"), QByteArray(3000, '\x42'));
    writeFile(dir.filePath("short.mid"), QByteArray(10, '\x43'));
    auto buffer = bufferWith({});
    ReadMidiFile(dir.filePath("long.mid"), *buffer);
    ReadMidiFile(dir.filePath("short.mid"), *buffer);
    QCOMPARE(contents(*buffer), QByteArray(10, '\x43'));
    QVERIFY(buffer->bytes[10] == 0xFF && buffer->bytes[2999] == 0xFF);

    const ReadOutcome missing = ReadMidiFile(dir.filePath("missing.mid"), *buffer);
    QVERIFY(!missing.opened());
    QCOMPARE(buffer->count, 0u);
    QVERIFY(buffer->bytes[0] == 0xFF);
}

void TestMidiFile::writeNames_data()
{
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("written");
    QTest::newRow("Song.mid stays") << "/m/Song.mid"
                                    << "/m/Song.mid";
    QTest::newRow("Song.MID is written back to itself") << "/m/Song.MID"
                                                        << "/m/Song.MID";
    QTest::newRow("only the last extension goes") << "/m/My.Song.mid"
                                                  << "/m/My.Song.mid";
    QTest::newRow("another extension becomes .mid") << "/m/Song.kar"
                                                    << "/m/Song.mid";
    QTest::newRow("a name without one gets .mid; the folder's dot stays") << "/m/a.b/Song"
                                                                          << "/m/a.b/Song.mid";
}

void TestMidiFile::writeNames()
{
    QFETCH(QString, read);
    QTEST(WriteNameFor(read), "written");
}

void TestMidiFile::everySpellingOfMidIsWrittenBackToItself()
{
    for (int mask = 0; mask < 8; ++mask) {
        QString extension = ".mid";
        for (int i = 0; i < 3; ++i) {
            if (mask & (1 << i))
                extension[i + 1] = extension[i + 1].toUpper();
        }
        QCOMPARE(WriteNameFor("/m/Song" + extension), "/m/Song" + extension);
    }
}

void TestMidiFile::editsASongInPlaceKeepingItsPermissions_data()
{
    addNewFileKinds();
}

void TestMidiFile::editsASongInPlaceKeepingItsPermissions()
{
    QFETCH(bool, unnamed);
    const NamedNewFilesOnly namedOnly(!unnamed);
    const QString base = dir.filePath(unnamed ? "unnamed" : "named");
    const QString folder = base + "/in-place";
    QDir().mkpath(folder);
    const QString path = folder + "/Song.mid";
    const QByteArray in = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    const QByteArray out = smf(0, {hex("00FF5804 04021808 00") + hex(XEvent) + hex("00FF2F00")});
    writeFile(path, in);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QFile::Permissions before = QFile::permissions(path);

    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QVERIFY2(!r.refused(), qPrintable(r.reason));
    QVERIFY(r.inserted);
    QCOMPARE(readFile(path), out);
    QCOMPARE(QFile::permissions(path), before);
    QCOMPARE(filesIn(folder), QStringList{"Song.mid"}); // nothing left beside it

    // A song reached through a link: the file it points to is rewritten, the link stays.
    const QString links = base + "/links";
    QDir().mkpath(links);
    writeFile(path, in);
    QVERIFY(QFile::link("../in-place/Song.mid", links + "/Song.mid"));
    const EditResult linked = EditMidiFile(links + "/Song.mid", pictureEdit(XCommand), {}, songs);
    QVERIFY2(!linked.refused(), qPrintable(linked.reason));
    QVERIFY(QFileInfo(links + "/Song.mid").isSymLink());
    QCOMPARE(readFile(path), out);
    QCOMPARE(filesIn(folder), QStringList{"Song.mid"});
    QCOMPARE(filesIn(links), QStringList{"Song.mid"});
}

void TestMidiFile::caseOfTheExtensionDoesNotMakeASecondSong()
{
    const QString folder = dir.filePath("case");
    QDir().mkpath(folder);
    const QString path = folder + "/Loud.MID";
    writeFile(path, smf(0, {hex("00FF5804 04021808 00FF2F00")}));
    EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QCOMPARE(filesIn(folder), QStringList{"Loud.MID"});
    QVERIFY(readFile(path).contains(hex(XEvent)));
}

void TestMidiFile::refusedSongsStayAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::newRow("empty stays empty") << QByteArray() << int(MidiOutcomeKind::NotMidi);
    QTest::newRow("not a MIDI file") << QByteArray("hello") << int(MidiOutcomeKind::NotMidi);
    const QByteArray good = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    QTest::newRow("cut short") << good.left(good.size() - 3) << int(MidiOutcomeKind::Damaged);
    const int largest = int(MidiBuffer::MaxSize);
    QTest::newRow("larger than the largest song") << songOfSize(largest + 100)
                                                  << int(MidiOutcomeKind::TooLarge);
    QTest::newRow("the picture event would not fit")
        << songOfSize(largest - 10) << int(MidiOutcomeKind::TooLarge);
    QTest::newRow("exactly the largest song, with a picture event to add")
        << songOfSize(largest) << int(MidiOutcomeKind::TooLarge);
}

void TestMidiFile::refusedSongsStayAsTheyWere()
{
    QFETCH(QByteArray, bytes);
    const QString path = dir.filePath("refused.mid");
    writeFile(path, bytes);
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QTEST(int(r.kind), "kind");
    QVERIFY(!r.reason.isEmpty());
    QCOMPARE(readFile(path), bytes);
    QFile::remove(path);
}

void TestMidiFile::missingSongIsNotCreated()
{
    const QString path = dir.filePath("nothing-here.mid");
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QCOMPARE(r.kind, MidiOutcomeKind::NotOpened);
    QCOMPARE(r.formatText, QStringLiteral("255"));
    QVERIFY(!QFile::exists(path));
}

void TestMidiFile::fullDiskLeavesTheSongWhole_data()
{
    addNewFileKinds();
}

void TestMidiFile::fullDiskLeavesTheSongWhole()
{
    QFETCH(bool, unnamed);
    const NamedNewFilesOnly namedOnly(!unnamed);
    const QString where = dir.filePath(unnamed ? "small" : "small-named");
    QDir().mkpath(where);
    Mount disk(where, "size=128k");
    if (!disk.ok)
        QSKIP("mounting a small file system needs root");
    const QString path = where + "/Song.mid";
    const QByteArray song = songOfSize(40000);
    writeFile(path, song);
    // Fill the disk, then leave less room than a second copy of the song needs.
    {
        QFile filler(where + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QVERIFY(filler.resize(qMax<qint64>(0, filler.size() - 16384)));
    }

    try {
        EditMidiFile(path, pictureEdit(XCommand), {}, songs);
        QFAIL("the write on a full disk did not fail");
    } catch (const std::runtime_error& e) {
        // Never "Unknown error": the message says what happened, with the byte counts.
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(path), e.what());
        QVERIFY2(QRegularExpression(" after \\d+ of \\d+ bytes: ").match(message).hasMatch(),
                 e.what());
        QVERIFY2(message.contains("No space left on device") || message.contains("disk is full"),
                 e.what());
        QVERIFY2(!message.contains("Unknown error"), e.what());
    }
    QCOMPARE(readFile(path), song);
    QCOMPARE(filesIn(where), (QStringList{"filler", "Song.mid"})); // no half-written file left
}

void TestMidiFile::readOnlyMountCannotBeOpened()
{
    const QString where = dir.filePath("locked");
    QDir().mkpath(where);
    Mount disk(where, "size=256k");
    if (!disk.ok)
        QSKIP("mounting a small file system needs root");
    const QString path = where + "/Song.mid";
    const QByteArray song = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    writeFile(path, song);
    QVERIFY(disk.remountReadOnly());

    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QCOMPARE(r.kind, MidiOutcomeKind::NotOpened);
    QVERIFY2(r.reason.contains("cannot be opened"), qPrintable(r.reason));
    QCOMPARE(readFile(path), song);

    // Looking at a song changes nothing, so a read-only medium is no obstacle.
    auto buffer = bufferWith({});
    const ReadOutcome look = ReadMidiFile(path, *buffer, SongAccess::ReadOnly);
    QVERIFY2(look.opened(), qPrintable(look.problem.why));
    QCOMPARE(contents(*buffer), song);
}

void TestMidiFile::ownerGroupAndModeAreKept()
{
    if (getuid() != 0)
        QSKIP("giving a file to another user needs root");
    const QString path = dir.filePath("theirs.mid");
    writeFile(path, smf(0, {hex("00FF5804 04021808 00FF2F00")}));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);

    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QVERIFY2(!r.refused(), qPrintable(r.reason));
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_gid, gid_t(65534));
    QCOMPARE(after.st_mode & 07777, mode_t(0600));
    QVERIFY(readFile(path).contains(hex(XEvent)));
}

void TestMidiFile::songsThatCannotBeRewrittenAsTheyAreStay()
{
    // A song with a second name: a rename would leave the other name with the old song.
    const QByteArray song = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    const QString path = dir.filePath("linked.mid"), other = dir.filePath("other-name.mid");
    writeFile(path, song);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    const EditResult linked = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QCOMPARE(linked.kind, MidiOutcomeKind::NotRewritten);
    QVERIFY2(linked.reason.contains("has 2 hard links; rewriting it would split them"),
             qPrintable(linked.reason));
    QCOMPARE(readFile(path), song);
    QCOMPARE(readFile(other), song);

    // A user who may write another user's song may not give the rewritten file to its owner:
    // the song stays as it was, and says why.
    if (getuid() != 0)
        QSKIP("changing users needs root");
    QTemporaryDir shared;
    const QString theirs = shared.filePath("theirs.mid");
    writeFile(theirs, song);
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(theirs).constData(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const FileProblem r = ReplaceFileSafely(theirs, QByteArray("new"));
        _exit(r.kind == FileProblemKind::NotKept && r.why.contains("user 0") ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readFile(theirs), song);
    QCOMPARE(QDir(shared.path()).entryList(QDir::Files), QStringList{"theirs.mid"});
}

void TestMidiFile::folderWithoutRoomForANewFileIsReported()
{
    // A writable song in a folder that takes no new file: the folder is a read-only mount and
    // the song a writable file bound onto it.
    const QString where = dir.filePath("folder");
    const QString elsewhere = dir.filePath("Song-source.mid");
    QDir().mkpath(where);
    const QByteArray song = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    writeFile(elsewhere, song);
    Mount folder(where, "size=256k");
    if (!folder.ok)
        QSKIP("mounting a small file system needs root");
    const QString path = where + "/Song.mid";
    writeFile(path, QByteArray());
    QVERIFY(folder.remountReadOnly());
    QVERIFY(run("mount", {"--bind", elsewhere, path}));

    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    run("umount", {path});
    QCOMPARE(r.kind, MidiOutcomeKind::FolderRefusesRewrite);
    QVERIFY2(r.reason.contains("safe rewrite"), qPrintable(r.reason));
    QCOMPARE(readFile(elsewhere), song);
}

void TestMidiFile::songThatHoldsItsPictureIsNotWritten()
{
    // Its edited bytes equal its bytes on disk: no new file, no rename, the same modification
    // time; and since nothing is written, its hard links and owner are no reason to refuse it.
    const QByteArray holds = smf(0, {hex("00FF5804 04021808 00") + hex(XEvent) + hex("00FF2F00")});
    const QString path = writeFile(dir.filePath("holds.mid"), holds);
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(dir.filePath("holds-too.mid")).constData()),
             0);
    if (getuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    const QDateTime longAgo(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite) &&
                f.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QVERIFY2(!r.refused(), qPrintable(r.reason));
    QVERIFY(r.unchanged && r.inserted && r.removed == 1);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(QFileInfo(path).lastModified().toUTC(), longAgo);
    QCOMPARE(readFile(path), holds);

    // Another picture changes it, and then the hard links count.
    const EditResult other = EditMidiFile(
        path, pictureEdit("FF 7F 0D 43 7B 21 00 00 49 3A 5C 79 2E 62 6D 70", true, true), {},
        songs);
    QCOMPARE(other.kind, MidiOutcomeKind::NotRewritten);
    QCOMPARE(readFile(path), holds);
}

void TestMidiFile::linksAreFollowedOrRefused_data()
{
    // What song.mid is in a folder of its own, and where its song really is.
    QTest::addColumn<QStringList>("links"); // pairs: link name, what it points to
    QTest::addColumn<bool>("written");
    QTest::newRow("a link to a song") << QStringList{"song.mid", "../real/song.mid"} << true;
    QTest::newRow("a link to a link to a song")
        << QStringList{"song.mid", "middle.mid", "middle.mid", "../real/song.mid"} << true;
    QTest::newRow("a link to nothing") << QStringList{"song.mid", "../real/none.mid"} << false;
    QTest::newRow("two links to each other")
        << QStringList{"song.mid", "other.mid", "other.mid", "song.mid"} << false;
}

void TestMidiFile::linksAreFollowedOrRefused()
{
    // Song.kar is written back as song.mid, which is a link. The dry run says what the write
    // does; a song reached through links is replaced where it is, the links stay links; a link
    // that leads to no song is refused, and nothing is made.
    QFETCH(QStringList, links);
    QFETCH(bool, written);
    QTemporaryDir here;
    const QByteArray song = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    const QString real = writeFile(here.filePath("real/song.mid"), song);
    const QString path = writeFile(here.filePath("links/song.kar"), song);
    for (int i = 0; i < links.size(); i += 2)
        QVERIFY(QFile::link(links[i + 1], here.filePath("links/" + links[i])));

    const EditResult dry = EditMidiFile(path, pictureEdit(XCommand), {true, {}}, songs);
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QCOMPARE(dry.refused(), !written);
    QCOMPARE(r.refused(), !written);
    if (written) {
        QVERIFY(readFile(real).contains(hex(XEvent)));
    } else {
        QVERIFY2(r.reason.contains("a link that leads to no file"), qPrintable(r.reason));
        QCOMPARE(dry.reason, r.reason);
        QCOMPARE(readFile(real), song);
    }
    for (int i = 0; i < links.size(); i += 2)
        QVERIFY(QFileInfo(here.filePath("links/" + links[i])).isSymLink());
    QCOMPARE(filesIn(here.filePath("real")), QStringList{"song.mid"});
    const QDir::Filters all = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(here.filePath("links")).entryList(all).size(), qsizetype(links.size() / 2 + 1));
}

void TestMidiFile::backupPaths_data()
{
    QTest::addColumn<QString>("song");
    QTest::addColumn<QString>("backup");
    QTest::newRow("an absolute path is mirrored below the folder") << "/home/me/Songs/a.mid"
                                                                   << "/b/home/me/Songs/a.mid";
    QTest::newRow("dots are resolved first") << "/home/me/Songs/../Old/./a.mid"
                                             << "/b/home/me/Old/a.mid";
    QTest::newRow("a relative path is taken from the working folder")
        << "Songs/a.mid"
        << "/b" + QDir::currentPath() + "/Songs/a.mid";
}

void TestMidiFile::backupPaths()
{
    QFETCH(QString, song);
    QTEST(BackupPathFor(song, "/b"), "backup");
}

void TestMidiFile::backupComesBeforeTheChange()
{
    const QByteArray first = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    const QString path = writeFile(dir.filePath("songs/backed.mid"), first);
    const QString backups = dir.filePath("backups");
    const QString copy = BackupPathFor(path, backups);
    QVERIFY(copy.startsWith(backups + "/") && copy.endsWith("/songs/backed.mid"));

    // A song that is changed is copied first, byte for byte.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const QDateTime dated = QFileInfo(path).lastModified();
    QVERIFY(!EditMidiFile(path, pictureEdit(XCommand), {false, backups}, songs).refused());
    QCOMPARE(readFile(copy), first);
    // It keeps the song's mode and date, so that putting it back gives the song as it was.
    QCOMPARE(QFile::permissions(copy), QFile::permissions(path));
    QCOMPARE(QFileInfo(copy).lastModified(), dated);
    const QByteArray second = readFile(path);
    QVERIFY(second != first);

    // An unchanged song is not copied; a changed one keeps the copy of the older original.
    QVERIFY(QFile::remove(copy));
    QVERIFY(EditMidiFile(path, pictureEdit(XCommand), {false, backups}, songs).unchanged);
    QVERIFY(!QFileInfo::exists(copy));
    writeFile(copy, first);
    const QString other = "FF 7F 0D 43 7B 21 00 00 49 3A 5C 79 2E 62 6D 70";
    QVERIFY(
        !EditMidiFile(path, pictureEdit(other, false, true), {false, backups}, songs).refused());
    QCOMPARE(readFile(copy), first);

    // A song that cannot be rewritten gets no copy: here it has a second name.
    const QString linked = dir.filePath("songs/second.mid");
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(linked).constData()), 0);
    QVERIFY(QFile::remove(copy));
    QCOMPARE(EditMidiFile(path, pictureEdit(XCommand), {false, backups}, songs).kind,
             MidiOutcomeKind::NotRewritten);
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(QFile::remove(linked));

    // A copy that cannot be made leaves the song as it was: here a file stands where the backup
    // folder should be.
    const QByteArray third = readFile(path);
    const QString blocked = writeFile(dir.filePath("not-a-folder"), "x");
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {false, blocked}, songs);
    QCOMPARE(r.kind, MidiOutcomeKind::NotBackedUp);
    QVERIFY2(r.reason.startsWith("it was left as it was: the backup folder"), qPrintable(r.reason));
    QCOMPARE(readFile(path), third);
}

void TestMidiFile::largeSongsGetTheirPicture()
{
    // Real songs run past a hundred kilobytes; the buffer grows to what the song needs.
    const QByteArray song = songOfSize(1000000);
    const QString path = writeFile(dir.filePath("large.mid"), song);
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {}, songs);
    QVERIFY2(!r.refused() && r.inserted, qPrintable(r.reason));
    const QByteArray now = readFile(path);
    QCOMPARE(now.size(), song.size() + 17);
    QVERIFY(now.contains(hex(XEvent)));
}

void TestMidiFile::aLinkPutInASongsPlaceSinceItWasFoundIsNotFollowed()
{
    // The songs of a run are looked at before the first one is edited; a link put in one's
    // place since is refused, what it leads to left alone. One found as a link is followed.
    const QByteArray song = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    const QString path = writeFile(dir.filePath("found/Song.mid"), song);
    const QString outside = writeFile(dir.filePath("elsewhere/Other.mid"), song);
    SongWrite write;
    write.found = FoundAsOf(path);
    QVERIFY(QFile::remove(path) && QFile::link(outside, path));
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), write, songs);
    QCOMPARE(r.kind, MidiOutcomeKind::NotRegular);
    QVERIFY2(r.reason.contains("a link"), qPrintable(r.reason));
    QCOMPARE(readFile(outside), song);

    write.found = FoundAsOf(path);
    QVERIFY(!EditMidiFile(path, pictureEdit(XCommand), write, songs).refused());
    QVERIFY(readFile(outside).contains(hex(XEvent)));
}

void TestMidiFile::songSavedWhileItIsWrittenGetsItsPicture_data()
{
    QTest::addColumn<int>("saves");     // how often another program saves a new take meanwhile
    QTest::addColumn<bool>("withCopy"); // with a backup folder
    QTest::newRow("saved once") << 1 << false;
    QTest::newRow("saved once, with a backup") << 1 << true;
    QTest::newRow("saved at every write") << 9 << false;
    QTest::newRow("saved at every write, with a backup") << 9 << true;
}

void TestMidiFile::songSavedWhileItIsWrittenGetsItsPicture()
{
    // Another program saves a new take between the read and the replace: the new take is read
    // and edited once more, so that it gets its picture; one that changes again stays as the
    // other program left it, and is named. A backup is the take that was replaced.
    QFETCH(int, saves);
    QFETCH(bool, withCopy);
    auto take = [](int n) {
        return smf(0, {hex("00FF5804 04021808 00903C") + QByteArray(1, char(n)) +
                       hex("60803C00 00FF2F00")});
    };
    const QString path = writeFile(dir.filePath("takes/Song.mid"), take(1));
    const QTemporaryDir copies;
    const QString backups = withCopy ? copies.path() : QString();
    int saved = 0;
    std::optional<safefile::SystemCallsForTest> calls(std::in_place);
    (*calls)->beforeReplace = [&](const QString&) {
        if (saved < saves)
            writeFile(path, take(2 + saved++));
    };
    const EditResult r = EditMidiFile(path, pictureEdit(XCommand), {false, backups}, songs);
    calls.reset();
    const QByteArray now = readFile(path);
    const QString copy = BackupPathFor(path, backups);
    if (saves == 1) {
        QVERIFY2(!r.refused(), qPrintable(r.reason));
        QVERIFY(now.contains(hex(XEvent)));
        QCOMPARE(now.left(14), take(2).left(14));
        QVERIFY(now.contains(hex("00903C02")));
        if (withCopy)
            QCOMPARE(readFile(copy), take(2));
    } else {
        QCOMPARE(r.kind, MidiOutcomeKind::NotRewritten);
        QCOMPARE(r.reason, QStringLiteral("it changed while it was being written"));
        QCOMPARE(now, take(1 + saved));
        QCOMPARE(saved, 2);
        QVERIFY(!QFileInfo::exists(copy) || !withCopy);
    }
    QCOMPARE(filesIn(dir.filePath("takes")), QStringList{"Song.mid"});
}

QTEST_GUILESS_MAIN(TestMidiFile)
#include "tst_midifile.moc"
