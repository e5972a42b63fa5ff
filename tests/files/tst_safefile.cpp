// Replacing the user's files: the file replaced is the file that was read, unchanged since, with
// all it carries; whatever else happens, the file stays as it was and nothing is left beside it.
// The world is changed at the worst moment through the pause before a new file takes its place.
// Cases that mount file systems or set file flags need root (as CI runs); elsewhere they are
// skipped.

#include "filefaults.h"
#include "fixtures.h"
#include "safefile.h"
#include "systemcalls.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const QByteArray Old = "the song as it was read";
const QByteArray New = "the song with its picture";
const QByteArray Saved = "a new take saved by another program";

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QStringList entriesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                      QDir::NoDotAndDotDot,
                                  QDir::Name);
}

ReadFile readHeld(const QString& path, QByteArray& bytes)
{
    bytes = QByteArray(4096, '\0');
    ReadFile file = ReadRegularFile(path, bytes.data(), bytes.size(), FileAccess::ReadWrite,
                                    LookForMore::No, KeepOpen::Yes);
    bytes.truncate(file.read);
    return file;
}

// Sets or clears file flags (chattr); false where the file system or the user cannot.
bool setFlags(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

QByteArray attribute(const QString& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t n =
        ::getxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(),
                      size_t(value.size()), 0) == 0;
}

// An access list as the kernel stores it: version 2, then (tag, permissions, id) entries.
QByteArray accessList(std::initializer_list<std::tuple<quint16, quint16, quint32>> entries)
{
    QByteArray list;
    auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            list.append(char((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return list;
}
enum : quint16 { UserObj = 1, User = 2, GroupObj = 4, Mask = 0x10, Other = 0x20 };
constexpr quint32 Undefined = 0xFFFFFFFF;

// Another program at work in the song's folder while the layer makes its system calls: the
// calls of a test's table (SystemCallsForTest) call it at the worst moments.
namespace other {
QByteArray folder;  // the song's folder
QString song;       // the song's path
QByteArray swapped; // the name the swapper exchanges the song with: a link to a file outside
int swapsBefore = 0, swapsAfter = 0; // around the layer's next exchange of the song
bool noExchange = false, noNoReplace = false;
bool saveAsPlaced = false; // an editor saves the song as the new file takes its name
bool failPlacing = false;  // the rename that puts the new file in place fails, doing nothing

void swap()
{
    const QByteArray song = folder + "/Song.mid", link = folder + "/" + swapped;
    QVERIFY(safefile::SystemCalls::real().renameat2(AT_FDCWD, song.constData(), AT_FDCWD,
                                                    link.constData(), RENAME_EXCHANGE) == 0);
}

void save()
{
    const QString take = writeFile(QString::fromUtf8(folder) + "/.Song.mid.swp", Saved);
    QVERIFY(::rename(QFile::encodeName(take).constData(), QFile::encodeName(song).constData()) ==
            0);
}

// Whether the call puts the new file at the song's name; false when it is to fail, after the
// editor's save when one is to come.
bool placingFails(const char* from, const char* to)
{
    if (!std::strstr(from, ".msbnew-") || std::strcmp(to, "Song.mid") != 0)
        return false;
    if (failPlacing) {
        errno = EIO;
        return true;
    }
    if (std::exchange(saveAsPlaced, false))
        save();
    return false;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    if (((flags & RENAME_EXCHANGE) && noExchange) || ((flags & RENAME_NOREPLACE) && noNoReplace)) {
        errno = EINVAL;
        return -1;
    }
    const auto real = safefile::SystemCalls::real().renameat2;
    if ((flags & RENAME_EXCHANGE) && std::strcmp(to, "Song.mid") == 0 &&
        (swapsBefore > 0 || swapsAfter > 0)) {
        for (; swapsBefore > 0; --swapsBefore)
            swap();
        const int done = real(fromFolder, from, toFolder, to, flags);
        for (; swapsAfter > 0; --swapsAfter)
            swap();
        return done;
    }
    if (placingFails(from, to))
        return -1;
    return real(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if (placingFails(from, to))
        return -1;
    return safefile::SystemCalls::real().linkat(fromFolder, from, toFolder, to, flags);
}
} // namespace other

// The steps that make a change durable, as the layer makes them through its table of calls:
// "content" for a regular file's sync, "in place" for the call that gives the file its name
// (target), "folder" for the sync of the folder that holds it.
namespace durable {
QByteArray target;
dev_t device = 0;
ino_t folder = 0;
QStringList steps;

bool isTheFolder(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == device &&
           st.st_ino == folder;
}

int fdatasync(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        steps << "content";
    return safefile::SystemCalls::real().fdatasync(fd);
}

int fsync(int fd)
{
    steps << (isTheFolder(fd) ? "folder" : "fsync");
    return safefile::SystemCalls::real().fsync(fd);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    const int done = safefile::SystemCalls::real().renameat2(fromFolder, from, toFolder, to, flags);
    if (done == 0 && target == to && isTheFolder(toFolder))
        steps << "in place";
    return done;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    const int done = safefile::SystemCalls::real().linkat(fromFolder, from, toFolder, to, flags);
    if (done == 0 && target == to && isTheFolder(toFolder))
        steps << "in place";
    return done;
}

// Records the steps for a file to be given the name of path.
void watch(safefile::SystemCallsForTest& calls, const QString& path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(info.absolutePath()).constData(), &st) == 0);
    device = st.st_dev;
    folder = st.st_ino;
    target = QFile::encodeName(info.fileName());
    steps.clear();
    calls->fdatasync = fdatasync;
    calls->fsync = fsync;
    calls->renameat2 = renameat2;
    calls->linkat = linkat;
}
} // namespace durable

// The regular files of a folder (links not followed) that hold the bytes.
QStringList filesHolding(const QString& folder, const QByteArray& bytes)
{
    QStringList holding;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = QDir(folder).filePath(name);
        if (!QFileInfo(path).isSymLink() && readFile(path) == bytes)
            holding << path;
    }
    return holding;
}

// Sets the pause before a replace for one test, in a table of calls of its own.
struct Pause {
    explicit Pause(std::function<void(const QString&)> what)
    {
        calls->beforeReplace = std::move(what);
    }
    safefile::SystemCallsForTest calls;
};

} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void replacesOnlyTheFileThatWasRead_data();
    void replacesOnlyTheFileThatWasRead();
    void readAgainStaysInTheFolderItWasFoundIn();
    void fileHeldOpenByAnotherProgramStays();
    void fileAnotherProgramIsReplacingIsNotOpened();
    void extendedAttributesAndAccessListsAreKept();
    void protectedFilesAndFoldersAreRefused_data();
    void protectedFilesAndFoldersAreRefused();
    void fileNotReadTakesOnlyAFreeName();
    void anUndoActsOnlyOnWhatItPutThere_data();
    void anUndoActsOnlyOnWhatItPutThere();
    void withoutAnExchangeASaveMeanwhileIsKept_data();
    void withoutAnExchangeASaveMeanwhileIsKept();
    void everyWriteOnItsOwnIsDurableContentNameFolder_data();
    void everyWriteOnItsOwnIsDurableContentNameFolder();
    void backupIsTheFileThatWasRead();
    void aRelativeBackupFolderIsTakenFromTheWorkingFolder();
    void backupsFollowNoLinkAndTakeOnlyACopyOfTheSong_data();
    void backupsFollowNoLinkAndTakeOnlyACopyOfTheSong();
    void foldersAreComparedByDeviceAndInode();
};

void TestSafeFile::cleanup()
{
    safefile::sys() = safefile::SystemCalls::real();
}

void TestSafeFile::replacesOnlyTheFileThatWasRead_data()
{
    QTest::addColumn<QString>("change"); // what happens between the read and the replace
    QTest::addColumn<bool>("named");     // new files named from the start, as on FAT
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("after"); // the song's bytes afterwards

    for (const bool named : {false, true}) {
        const char* how = named ? " (named new file)" : "";
        QTest::addRow("nothing%s", how) << "nothing" << named << int(FileProblemKind::None) << New;
        QTest::addRow("a link to a file outside takes its name%s", how)
            << "link" << named << int(FileProblemKind::Changed) << QByteArray();
        QTest::addRow("a save in place%s", how)
            << "save in place" << named << int(FileProblemKind::Changed) << Saved;
        QTest::addRow("a save by rename%s", how)
            << "save by rename" << named << int(FileProblemKind::Changed) << Saved;
        QTest::addRow("removed%s", how)
            << "removed" << named << int(FileProblemKind::Changed) << QByteArray();
        QTest::addRow("opened by another program%s", how)
            << "opened" << named << int(FileProblemKind::HeldOpen) << Old;
    }
}

void TestSafeFile::replacesOnlyTheFileThatWasRead()
{
    QFETCH(QString, change);
    QFETCH(bool, named);
    QFETCH(int, kind);
    QFETCH(QByteArray, after);
    QTemporaryDir here;
    const QString songs = here.filePath("songs");
    const QString song = writeFile(songs + "/Song.mid", Old);
    const QString outside = writeFile(here.filePath("outside/passwd"), "not a song");
    const NamedNewFilesOnly namedOnly(named);

    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    QVERIFY2(file.problem.ok() && file.held(), qPrintable(file.problem.why));
    QCOMPARE(bytes, Old);

    int holder = -1;
    const Pause pause([&](const QString& path) {
        QCOMPARE(path, song);
        const QByteArray name = QFile::encodeName(song);
        if (change == "link") {
            QVERIFY(QFile::remove(song));
            QVERIFY(QFile::link(outside, song));
        } else if (change == "save in place") {
            QFile f(song);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(Saved);
        } else if (change == "save by rename") {
            writeFile(songs + "/.Song.mid.saving", Saved);
            QVERIFY(::rename(QFile::encodeName(songs + "/.Song.mid.saving").constData(),
                             name.constData()) == 0);
        } else if (change == "removed") {
            QVERIFY(QFile::remove(song));
        } else if (change == "opened") {
            holder = ::open(name.constData(), O_RDONLY);
        }
    });
    const FileProblem done = ReplaceReadFile(file, New);
    if (holder >= 0)
        ::close(holder);
    QCOMPARE(int(done.kind), kind);
    if (kind == int(FileProblemKind::Changed))
        QCOMPARE(done.why, QStringLiteral("it changed while it was being written"));
    if (kind == int(FileProblemKind::HeldOpen))
        QVERIFY2(done.why.contains("another program holds it open"), qPrintable(done.why));

    // Nothing outside the folder was touched, and nothing was left in it.
    QCOMPARE(readFile(outside), QByteArray("not a song"));
    if (change == "link")
        QVERIFY(QFileInfo(song).isSymLink());
    else if (!after.isEmpty())
        QCOMPARE(readFile(song), after);
    QCOMPARE(entriesIn(songs), change == "removed" ? QStringList() : QStringList{"Song.mid"});
}

void TestSafeFile::readAgainStaysInTheFolderItWasFoundIn()
{
    // A song that changed is read again through the folder it was found in: a new take there is
    // read, and a link that took its name is refused, never followed.
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("songs/Song.mid"), Old);
    const QString outside = writeFile(here.filePath("outside/Other.mid"), "another song");
    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    {
        const Pause pause([&](const QString&) {
            QVERIFY(::rename(QFile::encodeName(writeFile(song + ".take", Saved)).constData(),
                             QFile::encodeName(song).constData()) == 0);
        });
        QCOMPARE(ReplaceReadFile(file, New).kind, FileProblemKind::Changed);
    }
    QVERIFY(file.held());
    QByteArray again(4096, '\0');
    ReadFile second = ReadRegularFile(song, again.data(), again.size(), FileAccess::ReadWrite,
                                      LookForMore::No, KeepOpen::Yes, &file);
    QVERIFY2(second.problem.ok(), qPrintable(second.problem.why));
    QCOMPARE(again.left(second.read), Saved);
    QVERIFY(ReplaceReadFile(second, New).ok());
    QCOMPARE(readFile(song), New);

    // The same, with a link put in its place.
    ReadFile third = readHeld(song, bytes);
    {
        const Pause pause([&](const QString&) {
            QVERIFY(QFile::remove(song));
            QVERIFY(QFile::link(outside, song));
        });
        QCOMPARE(ReplaceReadFile(third, Old).kind, FileProblemKind::Changed);
    }
    const ReadFile fourth = ReadRegularFile(song, again.data(), again.size(),
                                            FileAccess::ReadWrite, LookForMore::No,
                                            KeepOpen::Yes, &third);
    QCOMPARE(fourth.problem.kind, FileProblemKind::NotRegular);
    QVERIFY2(fourth.problem.why.contains("a link took its name"), qPrintable(fourth.problem.why));
    QCOMPARE(readFile(outside), QByteArray("another song"));
}

void TestSafeFile::fileHeldOpenByAnotherProgramStays()
{
    // A player that has the song open: the song is left, and named; once it is closed, the
    // song is replaced.
    QTemporaryDir here;
    {
        // Whether this file system tells at all (it grants leases).
        const QString probe = writeFile(here.filePath("probe"), "x");
        const int fd = ::open(QFile::encodeName(probe).constData(), O_RDONLY);
        const bool leases = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        ::close(fd);
        QFile::remove(probe);
        if (!leases)
            QSKIP("this file system cannot tell whether another program holds a file open");
    }
    const QString song = writeFile(here.filePath("Song.mid"), Old);
    QProcess player;
    player.setStandardInputFile(song);
    player.start("sleep", {"30"});
    QVERIFY(player.waitForStarted());
    QTRY_VERIFY(QFileInfo(QString("/proc/%1/fd/0").arg(player.processId())).exists());

    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    const FileProblem held = ReplaceReadFile(file, New);
    player.kill();
    player.waitForFinished();
    QCOMPARE(held.kind, FileProblemKind::HeldOpen);
    QCOMPARE(readFile(song), Old);
    QCOMPARE(entriesIn(here.path()), QStringList{"Song.mid"});

    ReadFile again = readHeld(song, bytes);
    QVERIFY(ReplaceReadFile(again, New).ok());
    QCOMPARE(readFile(song), New);
}

void TestSafeFile::fileAnotherProgramIsReplacingIsNotOpened()
{
    // Another program holds a lease on the song, as a second import does while it puts the song's
    // new file in place: opening it would wait for that program. The song is not read, and the
    // reason says that another program holds it.
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("Song.mid"), Old);
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const QByteArray name = QFile::encodeName(song);
    const pid_t other = ::fork();
    QVERIFY(other >= 0);
    if (other == 0) {
        ::signal(SIGIO, SIG_IGN); // it is told of the open, and lets it wait
        const int fd = ::open(name.constData(), O_RDONLY);
        const char leased = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &leased, 1);
        ::pause();
        ::_exit(0);
    }
    char leased = 'n';
    (void)!::read(ready[0], &leased, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    QByteArray bytes;
    const ReadFile file = leased == 'y' ? readHeld(song, bytes) : ReadFile();
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    if (leased != 'y')
        QSKIP("this file system grants no leases");
    QCOMPARE(file.problem.kind, FileProblemKind::HeldOpen);
    QVERIFY2(file.problem.why.contains("another program holds it open"),
             qPrintable(file.problem.why));
    QCOMPARE(readFile(song), Old);
}

void TestSafeFile::extendedAttributesAndAccessListsAreKept()
{
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("songs/Song.mid"), Old);
    if (!setAttribute(song, "user.comment", "Intro, live take"))
        QSKIP("this file system keeps no extended attributes");
    // The named user may read and write; the group may only read. The mask is what a careless
    // copy turns into the group's permissions.
    QVERIFY(::chmod(QFile::encodeName(song).constData(), 0640) == 0);
    const QByteArray acl = accessList({{UserObj, 6, Undefined},
                                       {User, 6, 65534},
                                       {GroupObj, 4, Undefined},
                                       {Mask, 6, Undefined},
                                       {Other, 0, Undefined}});
    const bool withAcl = setAttribute(song, "system.posix_acl_access", acl);
    const QByteArray aclBefore = attribute(song, "system.posix_acl_access");
    const QFile::Permissions modeBefore = QFile::permissions(song);

    for (const bool named : {false, true}) {
        const NamedNewFilesOnly namedOnly(named);
        QByteArray bytes;
        ReadFile file = readHeld(song, bytes);
        QVERIFY(ReplaceReadFile(file, New + char('0' + named)).ok());
        QCOMPARE(attribute(song, "user.comment"), QByteArray("Intro, live take"));
        QCOMPARE(QFile::permissions(song), modeBefore);
        if (withAcl)
            QCOMPARE(attribute(song, "system.posix_acl_access").toHex(), aclBefore.toHex());
    }

    // A folder that hands every new file an access list: a song that had none gets none.
    if (!withAcl)
        QSKIP("this file system keeps no access lists");
    const QString plain = writeFile(here.filePath("shared/Plain.mid"), Old);
    QVERIFY(setAttribute(here.filePath("shared"), "system.posix_acl_default",
                         accessList({{UserObj, 7, Undefined},
                                     {User, 7, 65534},
                                     {GroupObj, 5, Undefined},
                                     {Mask, 7, Undefined},
                                     {Other, 5, Undefined}})));
    QByteArray bytes;
    ReadFile file = readHeld(plain, bytes);
    QVERIFY(ReplaceReadFile(file, New).ok());
    QCOMPARE(attribute(plain, "system.posix_acl_access"), QByteArray());
}

void TestSafeFile::protectedFilesAndFoldersAreRefused_data()
{
    QTest::addColumn<bool>("onFolder");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("kind");
    QTest::newRow("a folder that allows appending only")
        << true << int(FS_APPEND_FL) << int(FileProblemKind::FolderRefuses);
    QTest::newRow("an immutable song") << false << int(FS_IMMUTABLE_FL)
                                       << int(FileProblemKind::Protected);
    QTest::newRow("a song that allows appending only")
        << false << int(FS_APPEND_FL) << int(FileProblemKind::Protected);
}

void TestSafeFile::protectedFilesAndFoldersAreRefused()
{
    QFETCH(bool, onFolder);
    QFETCH(int, flags);
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("songs/S0.mid"), Old);
    const QString flagged = onFolder ? here.filePath("songs") : song;
    if (getuid() != 0 || !setFlags(flagged, flags))
        QSKIP("setting file flags needs root and a file system that keeps them");
    for (const bool named : {false, true}) {
        const NamedNewFilesOnly namedOnly(named);
        QByteArray bytes;
        ReadFile file = readHeld(song, bytes);
        const FileProblem done = ReplaceReadFile(file, New);
        QTEST(int(done.kind), "kind");
        QCOMPARE(CheckReplaceable(song).kind, done.kind);
        QCOMPARE(entriesIn(here.filePath("songs")), QStringList{"S0.mid"});
    }
    QVERIFY(setFlags(flagged, 0));
    QCOMPARE(readFile(song), Old);
}

void TestSafeFile::fileNotReadTakesOnlyAFreeName()
{
    // A new file takes its name only while nothing stands there; one that stands there when it
    // is looked at is the one that may be replaced, not what takes its place meanwhile.
    QTemporaryDir here;
    const QString fresh = here.filePath("New.mid");
    {
        const Pause pause([&](const QString&) { writeFile(fresh, Saved); });
        QCOMPARE(ReplaceFileSafely(fresh, New).kind, FileProblemKind::Changed);
    }
    QCOMPARE(readFile(fresh), Saved);
    QVERIFY(ReplaceFileSafely(fresh, New).ok());
    QCOMPARE(readFile(fresh), New);
    {
        const QString outside = writeFile(here.filePath("outside/x"), "x");
        const Pause pause([&](const QString&) {
            QVERIFY(QFile::remove(fresh));
            QVERIFY(QFile::link(outside, fresh));
        });
        QCOMPARE(ReplaceFileSafely(fresh, Old).kind, FileProblemKind::Changed);
        QCOMPARE(readFile(outside), QByteArray("x"));
    }
    QCOMPARE(entriesIn(here.path()), (QStringList{"New.mid", "outside"}));
}

void TestSafeFile::anUndoActsOnlyOnWhatItPutThere_data()
{
    // Another program swaps the song with a link to a file outside its folder, in one step
    // each time, while the song's new file is exchanged with it.
    QTest::addColumn<int>("before"); // swaps right before the exchange
    QTest::addColumn<int>("after");  // and between it and its undo
    QTest::newRow("the exchange brings out the link, the undo meets a second swap") << 1 << 1;
    QTest::newRow("the exchange brings out the link") << 1 << 0;
}

void TestSafeFile::anUndoActsOnlyOnWhatItPutThere()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QTemporaryDir here;
    const QString songs = here.filePath("songs");
    const QString song = writeFile(songs + "/Song.mid", Old);
    const QString outside = writeFile(here.filePath("outside/passwd"), "not a song");
    QVERIFY(QFile::link(outside, songs + "/.swap"));
    safefile::SystemCallsForTest calls;
    calls->renameat2 = other::renameat2;
    other::folder = QFile::encodeName(songs);
    other::swapped = ".swap";
    other::swapsBefore = before;
    other::swapsAfter = after;

    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    const FileProblem done = ReplaceReadFile(file, New);
    QCOMPARE(other::swapsBefore + other::swapsAfter, 0);
    QVERIFY(!done.ok());
    // The song's content as read is kept: at its name, or at the name the words give.
    const QStringList original = filesHolding(songs, Old);
    QCOMPARE(original.size(), 1);
    if (original.first() != song) {
        QVERIFY2(done.why.contains(QFileInfo(original.first()).fileName()) ||
                     original.first() == songs + "/.swap",
                 qPrintable(done.why));
    }
    QCOMPARE(readFile(outside), QByteArray("not a song"));
}

void TestSafeFile::withoutAnExchangeASaveMeanwhileIsKept_data()
{
    QTest::addColumn<bool>("noReplace"); // the file system renames to a free name only
    QTest::addColumn<QString>("change");
    for (const bool noReplace : {true, false}) {
        const char* how = noReplace ? "" : " (a second name, then the first goes)";
        QTest::addRow("nothing%s", how) << noReplace << "nothing";
        QTest::addRow("an editor saves as the new file takes the name%s", how)
            << noReplace << "save";
        QTest::addRow("the rename fails%s", how) << noReplace << "fail";
    }
}

void TestSafeFile::withoutAnExchangeASaveMeanwhileIsKept()
{
    // As on a FUSE or network mount: no exchange of two names. The song read is moved aside,
    // and the new file takes the name only while it is free.
    QFETCH(bool, noReplace);
    QFETCH(QString, change);
    QTemporaryDir here;
    const QString songs = here.filePath("songs");
    const QString song = writeFile(songs + "/Song.mid", Old);
    safefile::SystemCallsForTest calls;
    calls->renameat2 = other::renameat2;
    calls->linkat = other::linkat;
    other::folder = QFile::encodeName(songs);
    other::song = song;
    other::noExchange = true;
    other::noNoReplace = !noReplace;
    other::saveAsPlaced = change == "save";
    other::failPlacing = change == "fail";
    const auto clear = qScopeGuard([] {
        other::noExchange = other::noNoReplace = other::saveAsPlaced = other::failPlacing = false;
    });

    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    FileProblem done;
    QString thrown;
    try {
        done = ReplaceReadFile(file, New);
    } catch (const std::exception& e) {
        thrown = QString::fromUtf8(e.what());
    }
    if (change == "nothing") {
        QVERIFY2(done.ok() && thrown.isEmpty(), qPrintable(done.why + thrown));
        QCOMPARE(readFile(song), New);
        QCOMPARE(entriesIn(songs), QStringList{"Song.mid"});
    } else if (change == "fail") {
        QVERIFY2(thrown.contains("Song.mid") && thrown.contains("left as it was"),
                 qPrintable(thrown));
        QCOMPARE(readFile(song), Old);
        QCOMPARE(entriesIn(songs), QStringList{"Song.mid"});
    } else {
        // The editor's take stays; the song as read is named where it stands.
        QCOMPARE(readFile(song), Saved);
        QVERIFY(!done.ok());
        const QStringList original = filesHolding(songs, Old);
        QCOMPARE(original.size(), 1);
        QVERIFY2(done.why.contains(QFileInfo(original.first()).fileName()), qPrintable(done.why));
        QCOMPARE(filesHolding(songs, New), QStringList());
    }
}

void TestSafeFile::everyWriteOnItsOwnIsDurableContentNameFolder_data()
{
    // One song edited, a template song or a fitted picture written over a file or as a new one,
    // and a backup copy: after a power cut at any moment, the file is its old self or its new
    // self, and a write that returned is stored, its name too.
    QTest::addColumn<QString>("write");
    QTest::newRow("a song that was read is replaced (edit, import one by one)") << "read";
    QTest::newRow("a file is replaced as it stands (template, fit)") << "stands";
    QTest::newRow("a new file takes a free name (template, fit)") << "new";
    QTest::newRow("a backup copy of the song as read") << "backup";
}

void TestSafeFile::everyWriteOnItsOwnIsDurableContentNameFolder()
{
    QFETCH(QString, write);
    QTemporaryDir here;
    const QString song = here.filePath("songs/Song.mid");
    if (write != "new")
        writeFile(song, Old);
    const QString backups = here.filePath("backups");
    QByteArray bytes;
    ReadFile file = write == "read" || write == "backup" ? readHeld(song, bytes) : ReadFile();
    const QString target = write == "backup" ? BackupPathFor(song, backups) : song;
    safefile::SystemCallsForTest calls;
    durable::watch(calls, target);

    FileProblem done;
    if (write == "read")
        done = ReplaceReadFile(file, New);
    else if (write == "stands")
        done = ReplaceFileSafely(song, New);
    else if (write == "new")
        done = WriteNewFile(song, New);
    else
        done = BackUpReadFile(file, bytes, backups).problem();
    QVERIFY2(done.ok(), qPrintable(done.why));
    QCOMPARE(readFile(target), write == "backup" ? Old : New);
    QCOMPARE(durable::steps, (QStringList{"content", "in place", "folder"}));
}

void TestSafeFile::backupIsTheFileThatWasRead()
{
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("songs/Song.mid"), Old);
    QVERIFY(::chmod(QFile::encodeName(song).constData(), 0640) == 0);
    const bool attributes = setAttribute(song, "user.comment", "kept");
    const QString backups = here.filePath("backups");
    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    // The song changes on disk after it was read: the copy is what was read.
    writeFile(song, Saved);
    FileResult<BackupCopy> done = BackUpReadFile(file, bytes, backups);
    QVERIFY(done.ok());
    QCOMPARE(done.value(), BackupCopy::Made);
    const QString copy = BackupPathFor(song, backups);
    QCOMPARE(readFile(copy), Old);
    QCOMPARE(QFile::permissions(copy), QFile::permissions(song));
    QCOMPARE(QFileInfo(copy).lastModified(), QDateTime::fromMSecsSinceEpoch(file.modifiedMs));
    if (attributes)
        QCOMPARE(attribute(copy, "user.comment"), QByteArray("kept"));
    QCOMPARE(entriesIn(QFileInfo(copy).absolutePath()), QStringList{"Song.mid"});

    // A copy that is there holds an older original, and stays; one this run made of a take that
    // was not replaced can go.
    done = BackUpReadFile(file, bytes, backups);
    QVERIFY(done.ok());
    QCOMPARE(done.value(), BackupCopy::EarlierKept);
    QCOMPARE(readFile(copy), Old);
    RemoveBackup(song, backups);
    QVERIFY(!QFileInfo::exists(copy));
}

void TestSafeFile::aRelativeBackupFolderIsTakenFromTheWorkingFolder()
{
    // "--backup bk" from the songs' own folder: the copy goes to bk/<the song's whole path>,
    // where putting it back with "cp -a bk/. /" finds it, and nowhere else.
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("songs/Song.mid"), Old);
    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    const FileResult<BackupCopy> done = BackUpReadFile(file, bytes, QStringLiteral("bk"));
    QVERIFY2(done.ok(), qPrintable(done.problem().why));
    const QString copy = here.filePath("bk/" + QFileInfo(song).absoluteFilePath().mid(1));
    QCOMPARE(readFile(copy), Old);
    QCOMPARE(BackupPathFor(song, QStringLiteral("bk")), QStringLiteral("bk") + song);
    QCOMPARE(entriesIn(here.filePath("bk")), QStringList{song.section(u'/', 1, 1)});
}

void TestSafeFile::backupsFollowNoLinkAndTakeOnlyACopyOfTheSong_data()
{
    QTest::addColumn<QString>("link");  // where a link to a folder outside stands: "way", "name"
    QTest::addColumn<QByteArray>("there"); // what stands at the copy's place (behind the link)
    QTest::addColumn<bool>("taken");       // it counts as an earlier copy
    QTest::newRow("a link on the way to a folder outside") << "way" << QByteArray() << false;
    QTest::newRow("a link on the way, and another file behind it")
        << "way" << QByteArray("an unrelated file") << false;
    QTest::newRow("a link at the copy's name") << "name" << QByteArray() << false;
    QTest::newRow("another file at the copy's place") << "" << QByteArray("unrelated") << false;
    QTest::newRow("an earlier copy of this song") << "" << Old << true;
}

void TestSafeFile::backupsFollowNoLinkAndTakeOnlyACopyOfTheSong()
{
    QFETCH(QString, link);
    QFETCH(QByteArray, there);
    QFETCH(bool, taken);
    QTemporaryDir here;
    const QString song = writeFile(here.filePath("songs/Song.mid"), Old);
    const QString backups = here.filePath("backups");
    const QString outside = here.filePath("outside");
    QDir().mkpath(outside);
    const QString copy = BackupPathFor(song, backups);
    // The first folder below the backup folder ("tmp"), and where the copy would go behind it.
    const QString first = backups + u'/' + copy.mid(backups.size() + 1).section(u'/', 0, 0);
    QString behind = copy;
    if (link == "way") {
        QDir().mkpath(backups);
        QVERIFY(QFile::link(outside, first));
        behind = outside + copy.mid(first.size());
    } else if (link == "name") {
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QVERIFY(QFile::link(writeFile(outside + "/x.mid", "outside"), copy));
        behind = outside + "/x.mid";
    }
    if (!there.isEmpty())
        writeFile(behind, there);
    const QByteArray before = readFile(behind);

    QByteArray bytes;
    ReadFile file = readHeld(song, bytes);
    const FileResult<BackupCopy> copied = BackUpReadFile(file, bytes, backups);
    const FileProblem& done = copied.problem();
    QVERIFY(!copied.ok() || copied.value() != BackupCopy::Made);
    if (taken) {
        QVERIFY2(done.ok(), qPrintable(done.why));
    } else {
        QCOMPARE(done.kind, FileProblemKind::FolderRefuses);
        QVERIFY2(done.why.contains(link == "way" ? first : copy), qPrintable(done.why));
    }
    // Nothing was written outside, nor over what stood at the copy's place.
    QCOMPARE(readFile(behind), before);
    QCOMPARE(filesHolding(QFileInfo(behind).absolutePath(), Old).size(), int(taken));
    QCOMPARE(readFile(song), Old);
}

void TestSafeFile::foldersAreComparedByDeviceAndInode()
{
    QTemporaryDir here;
    const QString songs = here.filePath("songs");
    QDir().mkpath(songs + "/Latin");
    QDir().mkpath(here.filePath("elsewhere"));
    QVERIFY(QFile::link(songs, here.filePath("link-to-songs")));
    QVERIFY(FolderLiesWithin(songs + "/Latin", songs));
    QVERIFY(FolderLiesWithin(songs, songs));
    QVERIFY(FolderLiesWithin(songs + "/not-yet/backup", songs));
    QVERIFY(FolderLiesWithin(here.filePath("link-to-songs/backup"), songs));
    QVERIFY(!FolderLiesWithin(here.filePath("elsewhere"), songs));
    QVERIFY(!FolderLiesWithin(here.path(), songs));

    // A second mount of the song folder shows the same folder under another path.
    const QString view = here.filePath("view");
    QDir().mkpath(view);
    if (getuid() != 0 || !run("mount", {"--bind", songs, view}))
        QSKIP("a bind mount needs root");
    const bool inside = FolderLiesWithin(view + "/backup", songs);
    run("umount", {view});
    QVERIFY(inside);
}

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
