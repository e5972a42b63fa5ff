// Safe file handling with plain POSIX calls (and Linux's where they exist): a song is written in
// about a dozen system calls, and a batch rewrites thousands.

#include "filesystems_p.h"
#include "handlelimits.h"
#include "safefile_p.h"
#include "systemcalls.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

using namespace safefile;

namespace {

// ---------------------------------------------------------------------------------------------
// Handles and what the system says about files

// A handle closed when it goes.
struct Handle {
    int fd = -1;
    Handle() = default;
    explicit Handle(int fd) : fd(fd) {}
    Handle(Handle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("of an unknown kind");
}

FileProblem notRegular(mode_t mode)
{
    return {FileProblemKind::NotRegular,
            QStringLiteral("it is not a regular file (it is %1)").arg(kindOf(mode))};
}

FileProblem openFailure(int error)
{
    if (error == ENOENT)
        return {FileProblemKind::Missing, QStringLiteral("the file does not exist")};
    // An open that would wait: another program holds a lease on it, as this one does while it
    // puts a file in place.
    if (error == EWOULDBLOCK)
        return heldOpen();
    return {FileProblemKind::CannotOpen,
            QStringLiteral("it cannot be opened (%1)").arg(qt_error_string(error))};
}

const FileProblem LinkToNothing = {FileProblemKind::NotRegular,
                                   QStringLiteral("it is a link that leads to no file")};
const FileProblem LinkNotFollowed = {FileProblemKind::NotRegular,
                                     QStringLiteral("it is a link, and what a link points to is "
                                                    "not replaced")};

qint64 modifiedMsOf(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

FileStamp stampOf(const struct stat& st)
{
    return {st.st_size, modifiedMsOf(st), quint64(st.st_ino),
            qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The same file, as it was: same inode, size, modification and change time.
bool unchangedSince(const struct stat& now, const struct stat& then)
{
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           sameTime(now.st_mtim, then.st_mtim) && sameTime(now.st_ctim, then.st_ctim);
}

// Whether the inode at name in the folder is the given one (not followed).
bool standsAt(int folder, const QByteArray& name, const struct stat& file)
{
    struct stat st;
    return file.st_ino != 0 &&
           ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// A call that a signal may cut short, made again until it is not.
template <typename Call> auto again(Call call)
{
    decltype(call()) r;
    do
        r = call();
    while (r < 0 && errno == EINTR);
    return r;
}

// Opens with open, and where the process holds as many handles as it may, once more after the
// closing threads closed those they hold.
template <typename Open> int openMakingRoom(Open open)
{
    int fd = again(open);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        closeAllHandles();
        fd = again(open);
    }
    return fd;
}

FileProblem fewHandles(int error)
{
    return {FileProblemKind::FewHandles,
            QStringLiteral("the system allows this program too few file handles to write it (%1)")
                .arg(qt_error_string(error))};
}

// Opens path only when it is a regular file once links are resolved: stat first, so that a
// device is never opened; non-blocking, so that a FIFO put in its place since cannot hold the
// open up (reads of a regular file do not care); and the handle checked again, so that a file
// swapped for something else between a listing and the open is refused too.
Handle openRegular(const QByteArray& native, int flags, struct stat& st, FileProblem& why)
{
    if (::stat(native.constData(), &st) != 0) {
        why = openFailure(errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        why = notRegular(st.st_mode);
        return {};
    }
    Handle file(openMakingRoom(
        [&] { return ::open(native.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (file.fd < 0) {
        why = openFailure(errno);
        return {};
    }
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = notRegular(st.st_mode);
        return {};
    }
    return file;
}

// ---------------------------------------------------------------------------------------------
// A file's place: the folder it really lies in, open, and its name there

struct Place {
    Handle folder;
    QByteArray name; // no slash, never "." or ".."
    bool exists = false;
    struct stat st {
    };                       // what stands at the name, not followed, when it exists
    mutable FileId folderId; // the folder's, once looked at (folderIdOf)
};

// The folder part and the name of a path: "." for a bare name.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray& path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), trimmed};
    return {slash == 0 ? QByteArrayLiteral("/") : trimmed.left(slash), trimmed.mid(slash + 1)};
}

// Resolves path once: its folder is opened (links to folders on the way are followed then, and
// never again), and a link at the name itself is followed to the file it leads to, whose folder
// is opened instead. Everything after works relative to that handle, so that no later change of
// a link or a folder on the way can lead a write elsewhere.
FileProblem resolvePlace(const QByteArray& path, Place& place, LinkAtName link = LinkAtName::Follow)
{
    QByteArray where = path;
    for (int look = 0; look < 2; ++look) {
        const std::pair<QByteArray, QByteArray> parts = splitPath(where);
        const QByteArray& folder = parts.first;
        const QByteArray& name = parts.second;
        if (name.isEmpty() || name == "." || name == "..") {
            struct stat st;
            if (::stat(where.constData(), &st) == 0 && !S_ISREG(st.st_mode))
                return notRegular(st.st_mode);
            return openFailure(ENOENT);
        }
        place.folder = Handle(openMakingRoom(
            [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (place.folder.fd < 0)
            return openFailure(errno == ENOTDIR ? ENOENT : errno);
        place.name = name;
        if (::fstatat(place.folder.fd, name.constData(), &place.st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return openFailure(errno);
            place.exists = false;
            return {};
        }
        place.exists = true;
        if (!S_ISLNK(place.st.st_mode))
            return {};
        if (link == LinkAtName::Refuse)
            return LinkNotFollowed;
        if (look == 1) // a link again, where the real path was looked at a moment ago
            return changedMeanwhile();
        // realpath, not QFileInfo: for links in a loop, Qt gives back the path itself.
        char* real = ::realpath(where.constData(), nullptr);
        if (!real)
            return LinkToNothing;
        where = QByteArray(real);
        ::free(real);
    }
    return LinkToNothing;
}

FileId folderIdOf(const Place& place)
{
    struct stat st;
    if (!place.folderId.known() && ::fstat(place.folder.fd, &st) == 0)
        place.folderId = {quint64(st.st_dev), quint64(st.st_ino)};
    return place.folderId;
}

// ---------------------------------------------------------------------------------------------
// Stopping safely: a named new file is removed when the run is stopped, and a file is never
// half put in place

// The named new files while they are not yet in place (a group of songs has many at once), for a
// run stopped by Ctrl+C, a hang-up or a kill: they are removed before the program ends. While a
// new file is being named or put in place, a stop waits until that step is over, whichever
// thread it reaches. A kill that cannot be caught leaves them to the next run
// (removeLeftovers).
struct PendingName {
    volatile sig_atomic_t used = 0;
    int folder = -1;
    dev_t device = 0; // the new file's: a name that holds another file meanwhile stays
    ino_t inode = 0;
    char name[NAME_MAX + 1];
};
constexpr int PendingSlots = handles::PendingNames;
PendingName pendingNames[PendingSlots];
// The threads in a step now (a group's files are put in place on a thread of their own), and
// the stop that came, if one did. A stop and a step that begins meanwhile each see the other:
// either the stop waits for the step, or the step does not begin.
std::atomic<int> inStep{0};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a stop reads and writes them");

// Removes the named new files and ends the program as the signal would have. Where this thread
// holds the signal back, it ends the program once it lets it through.
void endForStop(int signal)
{
    for (PendingName& pending : pendingNames) {
        struct stat st;
        if (pending.used &&
            ::fstatat(pending.folder, pending.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == pending.device && st.st_ino == pending.inode)
            ::unlinkat(pending.folder, pending.name, 0);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void stopNow(int signal)
{
    stopSignal = signal;
    if (inStep == 0)
        endForStop(signal);
    // Else the last step to end acts on it.
}

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Listens for the signals that end a run, unless the program has its own use for them. A lease
// that another program breaks is said with SIGIO, which would end the program: it is ignored,
// the lease is looked at instead.
void listenForStops()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int stop : StopSignals) {
            struct sigaction before;
            if (::sigaction(stop, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
                ::signal(stop, stopNow);
        }
        struct sigaction before;
        if (::sigaction(SIGIO, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
    });
}

// One step that a stop may not cut in two: the stop signals are held back in this thread and
// deferred in the others, then acted on once the step is over; after a stop, none begins.
class StepThatMayNotBeCut
{
public:
    // Steps nest (a file put in place inside the step that puts it there): the outermost one
    // holds the stops back and acts on them.
    StepThatMayNotBeCut()
    {
        if (depth++ > 0)
            return;
        listenForStops();
        sigset_t stops;
        sigemptyset(&stops);
        for (const int stop : StopSignals)
            sigaddset(&stops, stop);
        ::pthread_sigmask(SIG_BLOCK, &stops, &before);
        ++inStep;
        if (stopSignal != 0) {
            // A stop came: no new step begins. The program ends here, or when the steps of the
            // other threads are over.
            end();
            for (;;)
                ::pause();
        }
    }
    ~StepThatMayNotBeCut()
    {
        if (--depth > 0)
            return;
        end();
    }
    StepThatMayNotBeCut(const StepThatMayNotBeCut&) = delete;
    StepThatMayNotBeCut& operator=(const StepThatMayNotBeCut&) = delete;

private:
    void end()
    {
        if (--inStep == 0)
            if (const int stop = stopSignal)
                endForStop(stop);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    static thread_local int depth;
    sigset_t before;
};
thread_local int StepThatMayNotBeCut::depth = 0;

// ---------------------------------------------------------------------------------------------
// The new file

// Cleared for tests (UseUnnamedNewFiles).
std::atomic<bool> unnamedNewFiles{true};

// What marks a new file of this program by its name: "Song.mid.msbnew-x7Qk2b". A run killed
// while such a file had its name leaves it behind; the next run in its folder removes it.
constexpr char NewFileMark[] = ".msbnew-";
constexpr int NewFileLetters = 6;
// And the song read, moved aside for a moment where the file system has no exchange, or left
// where another program's change put it: "Song.mid.msbold-x7Qk2b". Never removed by a run; the
// next run puts it back where its name is free.
constexpr char OriginalMark[] = ".msbold-";
static_assert(sizeof OriginalMark == sizeof NewFileMark, "the marks are cut alike");

// A name beside target that no file had a moment ago: "Song.mid.msbnew-x7Qk2b"; a long name is
// cut so that the whole stays within what a file system takes.
QByteArray freshNameBeside(const QByteArray& target, const char* mark = NewFileMark)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int tail = int(sizeof NewFileMark - 1) + NewFileLetters;
    QByteArray name = target.left(NAME_MAX - tail) + mark + QByteArray(NewFileLetters, 'X');
    for (qsizetype i = name.size() - NewFileLetters; i < name.size(); ++i)
        name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// Whether name is one that freshNameBeside gives with the mark.
bool isNewFileName(const char* name, const char* mark = NewFileMark)
{
    const size_t length = std::strlen(name);
    constexpr size_t tail = sizeof NewFileMark - 1 + NewFileLetters;
    if (length <= tail || std::memcmp(name + length - tail, mark, sizeof NewFileMark - 1) != 0)
        return false;
    return std::all_of(name + length - NewFileLetters, name + length,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The new content's file until it is in place; whatever way the write ends before that, the
// file goes with this object. While it has a name, it holds a lock on it, which tells a
// following run's removeLeftovers that this one is alive.
struct NewFile {
    int folder = -1;
    dev_t device = 0; // the folder's file system
    Handle file;
    QByteArray name; // empty while the file has none
    struct stat st {
    };
    int slot = -1; // its place in pendingNames, or -1

    NewFile() = default;
    NewFile(NewFile&& other) noexcept
        : folder(other.folder), device(other.device), file(std::move(other.file)), name(std::move(other.name)),
          st(other.st), slot(std::exchange(other.slot, -1))
    {
        other.name.clear();
    }
    // Takes other's file; the one it held goes.
    NewFile& operator=(NewFile&& other) noexcept
    {
        if (this != &other) {
            const NewFile gone(std::move(*this));
            folder = other.folder;
            device = other.device;
            file = std::move(other.file);
            name = std::exchange(other.name, {});
            st = other.st;
            slot = std::exchange(other.slot, -1);
        }
        return *this;
    }

    // Records the name for a stop; called inside a step that may not be cut.
    void named(const QByteArray& fresh)
    {
        name = fresh;
        ::flock(file.fd, LOCK_EX | LOCK_NB);
        if (st.st_ino == 0)
            ::fstat(file.fd, &st);
        if (size_t(fresh.size()) >= sizeof(PendingName::name))
            return;
        static std::mutex taking;
        const std::lock_guard<std::mutex> lock(taking);
        for (int i = 0; i < PendingSlots; ++i) {
            PendingName& pending = pendingNames[i];
            if (pending.used)
                continue;
            pending.folder = folder;
            pending.device = st.st_dev;
            pending.inode = st.st_ino;
            std::memcpy(pending.name, fresh.constData(), size_t(fresh.size()) + 1);
            pending.used = 1;
            slot = i;
            return;
        }
    }
    void forget()
    {
        if (slot >= 0)
            pendingNames[std::exchange(slot, -1)].used = 0;
    }
    void inPlace()
    {
        const StepThatMayNotBeCut step;
        forget();
        name.clear();
    }
    // The new file goes, only from a name that still holds it: what another program put at the
    // name meanwhile stays.
    ~NewFile()
    {
        if (name.isEmpty())
            return;
        const StepThatMayNotBeCut step;
        removeIfAt(folder, name, st);
        forget();
    }
    // Removes name from the folder only while it holds the expected file, looked at right
    // before: 0, or ENOENT when another file stands there (it stays), or the error of the removal.
    static int removeIfAt(int folder, const QByteArray& name, const struct stat& expected)
    {
        if (!standsAt(folder, name, expected))
            return ENOENT;
        return sys().unlinkat(folder, name.constData(), 0) == 0 ? 0 : errno;
    }
};
FileId folderIdOf(const Place& place);

// The leftovers of earlier runs removed so far, for the run to say; and the folders looked at.
std::mutex leftoversLock;
QStringList removedLeftovers;
std::vector<std::pair<dev_t, ino_t>> foldersLookedAt;

// The folder's path, for a message: as the system knows the handle, or else as the caller
// named a file in it.
QString folderPathOf(int folder, const QString& fileInFolder)
{
#ifdef Q_OS_LINUX
    char path[PATH_MAX];
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t n = ::readlink(handle.constData(), path, sizeof path - 1);
    if (n > 0)
        return QFile::decodeName(QByteArray(path, n));
#else
    Q_UNUSED(folder);
#endif
    return QFileInfo(fileInFolder).absolutePath();
}

// Removes, once a run, the new files that a run killed before it could remove them left in the
// folder (named as freshNameBeside names them). One that a live run holds locked stays.
void removeLeftovers(const Place& place, const QString& fileInFolder)
{
    const int folder = place.folder.fd;
    const FileId folderId = folderIdOf(place);
    if (!folderId.known())
        return;
    {
        const std::lock_guard<std::mutex> lock(leftoversLock);
        const std::pair<dev_t, ino_t> id{dev_t(folderId.device), ino_t(folderId.inode)};
        if (std::find(foldersLookedAt.begin(), foldersLookedAt.end(), id) != foldersLookedAt.end())
            return;
        foldersLookedAt.push_back(id);
    }
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    QStringList removed;
    while (const dirent* entry = ::readdir(entries)) {
        if (!isNewFileName(entry->d_name))
            continue;
        const Handle left(::openat(folder, entry->d_name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (left.fd < 0 || ::fstat(left.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(left.fd, LOCK_EX | LOCK_NB) != 0 || !standsAt(folder, entry->d_name, st))
            continue;
        if (sys().unlinkat(folder, entry->d_name, 0) == 0)
            removed << QFile::decodeName(entry->d_name);
    }
    ::closedir(entries);
    if (removed.isEmpty())
        return;
    const QString where = folderPathOf(folder, fileInFolder);
    const std::lock_guard<std::mutex> lock(leftoversLock);
    for (const QString& name : removed)
        removedLeftovers << QDir(where).filePath(name);
}

// Opens a new file in the place's folder. Where the file system allows, the file has no name
// until it is whole, so that a run killed halfway leaves nothing behind; elsewhere (FAT on a USB
// stick) it gets a fresh name beside the target, recorded for a stop before it exists. A named
// one is made readable by its owner alone until it is given the old file's mode (ownMode); an
// unnamed one, which no other program can open, gets unnamedMode at once (the old file's
// permissions, so that they need no change of their own where the umask leaves them). A file
// that is new gets the mode any new file gets, and a name (older kernels give an unnamed file
// no umask on some file systems). Returns 0 or the error number.
int openNewFile(const Place& place, bool ownMode, bool mayBeUnnamed, NewFile& file,
                mode_t unnamedMode = 0600)
{
    file.folder = place.folder.fd;
    file.device = dev_t(folderIdOf(place).device);
#ifdef O_TMPFILE
    if (ownMode && mayBeUnnamed && unnamedNewFiles.load() &&
        offered(file.device, Feature::UnnamedFiles) != Offer::No) {
        file.file = Handle(openMakingRoom([&] {
            return sys().openat(place.folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, unnamedMode);
        }));
        if (file.file.fd >= 0)
            return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        learned(file.device, Feature::UnnamedFiles, false);
    }
#else
    Q_UNUSED(mayBeUnnamed);
    Q_UNUSED(unnamedMode);
#endif
    const mode_t mode = ownMode ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = freshNameBeside(place.name);
        const StepThatMayNotBeCut step; // the name is recorded as the file comes to be
        file.file = Handle(openMakingRoom([&] {
            return sys().openat(place.folder.fd, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        }));
        if (file.file.fd >= 0) {
            file.named(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Gives an unnamed file a fresh name beside the target; false where the system gives it none.
bool nameNewFile(NewFile& file, const QByteArray& target)
{
#ifdef O_TMPFILE
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(file.file.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = freshNameBeside(target);
        const StepThatMayNotBeCut step;
        // By its handle where the system lets the process that made the file name it so (Linux
        // 6.10 and later, or a process allowed to read any file): no path through /proc to look
        // up. Otherwise through /proc.
        int linked = -1;
        const bool byHandle = offered(file.device, Feature::NameByHandle) != Offer::No;
        if (byHandle) {
            linked = sys().linkat(file.file.fd, "", file.folder, name.constData(), AT_EMPTY_PATH);
            if (linked != 0 && (errno == EPERM || errno == ENOENT || errno == EINVAL))
                learned(file.device, Feature::NameByHandle, false);
        }
        if (linked != 0 && offered(file.device, Feature::NameByHandle) == Offer::No)
            linked = sys().linkat(AT_FDCWD, handle.constData(), file.folder, name.constData(),
                              AT_SYMLINK_FOLLOW);
        if (linked == 0) {
            file.named(name);
            return true;
        }
        if (errno != EEXIST) {
            // No name by handle on this file system: its next files are named from the start.
            if (errno != ENAMETOOLONG)
                learned(file.device, Feature::UnnamedFiles, false);
            return false;
        }
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(target);
#endif
    return false;
}

[[noreturn]] void failWrite(const QString& path, qint64 written, qint64 total, int error,
                            bool existed = true)
{
    // A full disk is said in words with the room left, not as the system's error text.
    const QString cause =
        error == ENOSPC || error == EDQUOT || error == 0 ? QString() : qt_error_string(error);
    throw std::runtime_error(writeFailure(path, written, total, cause, existed).toStdString());
}

void writeAll(const QString& path, int fd, QByteArrayView data, bool existed = true)
{
    // A write may come back short (a full disk, a signal): the next one then goes on from
    // there, or says why it cannot.
    constexpr qint64 Block = 64 * 1024;
    const qint64 total = data.size();
    for (qint64 at = 0; at < total;) {
        const ssize_t n = ::write(fd, data.data() + at, size_t(qMin(Block, total - at)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failWrite(path, at, total, n < 0 ? errno : 0, existed);
        at += n;
    }
}

// Makes the new file's bytes durable. A file system that cannot sync (some network and FUSE
// mounts) says so; that is no failed write.
void syncData(const QString& path, int fd, qint64 total, bool existed = true)
{
    if (sys().fdatasync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        failWrite(path, total, total, errno, existed);
}

// ---------------------------------------------------------------------------------------------
// What a file carries besides its bytes

// Gives the new file (open at fd) the old one's owner, group and mode, changing only what
// differs: a file system that stores no owners (FAT on a USB stick) gives every file the same,
// so nothing is changed there. Returns why they could not be kept, or the empty text.
QString keepOwnerAndMode(int fd, const struct stat& old, struct stat& now)
{
    if (::fstat(fd, &now) != 0)
        return qt_error_string(errno);
    const uid_t uid = now.st_uid == old.st_uid ? uid_t(-1) : old.st_uid;
    const gid_t gid = now.st_gid == old.st_gid ? gid_t(-1) : old.st_gid;
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (uid != uid_t(-1) || gid != gid_t(-1)) {
        if (::fchown(fd, uid, gid) != 0) {
            const int error = errno;
            return QStringLiteral("it belongs to user %1 and group %2, and the rewritten file "
                                  "could not be given them (%3)")
                .arg(old.st_uid)
                .arg(old.st_gid)
                .arg(qt_error_string(error));
        }
        if (::fstat(fd, &now) != 0)
            return qt_error_string(errno);
    }
    const mode_t wanted = old.st_mode & 07777;
    if ((now.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0) {
        const int error = errno;
        return QStringLiteral("its permissions (%1) could not be given to the rewritten file (%2)")
            .arg(wanted, 4, 8, QLatin1Char('0'))
            .arg(qt_error_string(error));
    }
    return QString();
}

#ifdef Q_OS_LINUX
// The names of the extended attributes the file at fd has; empty where the file system keeps
// none. error gets the reason a list could not be read.
std::vector<QByteArray> attributeNames(int fd, int& error)
{
    error = 0;
    std::vector<QByteArray> names;
    QByteArray list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno != ENOTSUP && errno != EOPNOTSUPP)
                error = errno;
            return names;
        }
        if (size == 0)
            return names;
        list.resize(size);
        const ssize_t got = ::flistxattr(fd, list.data(), size_t(list.size()));
        if (got >= 0) {
            list.resize(got);
            break;
        }
        if (errno != ERANGE) { // it grew between the two calls: once more
            error = errno;
            return names;
        }
    }
    for (const QByteArray& name : list.split('\0')) {
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

bool attributeValue(int fd, const QByteArray& name, QByteArray& value)
{
    for (;;) {
        const ssize_t size = ::fgetxattr(fd, name.constData(), nullptr, 0);
        if (size < 0)
            return false;
        value.resize(size);
        const ssize_t got = ::fgetxattr(fd, name.constData(), value.data(), size_t(size));
        if (got >= 0) {
            value.resize(got);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}
#endif

// Gives the new file exactly the old one's extended attributes: its access list, the tags file
// managers keep, and the rest; an attribute the new file got from its folder (an inherited
// access list) and the old one lacks is taken away. Returns why one could not be kept, or the
// empty text. strict false (backups): kept where the medium keeps them, and no word otherwise.
QString keepAttributes(int oldFd, int newFd, bool strict)
{
#ifdef Q_OS_LINUX
    int error = 0;
    const std::vector<QByteArray> names = attributeNames(oldFd, error);
    if (error != 0 && strict)
        return QStringLiteral("its extended attributes could not be read (%1)")
            .arg(qt_error_string(error));
    std::vector<QByteArray> given = attributeNames(newFd, error);
    for (const QByteArray& name : given) {
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        if (::fremovexattr(newFd, name.constData()) != 0 && strict) {
            const int why = errno;
            return QStringLiteral("the rewritten file got the extended attribute %1 from its "
                                  "folder, and it could not be taken away (%2)")
                .arg(QString::fromUtf8(name), qt_error_string(why));
        }
    }
    QByteArray value, theirs;
    for (const QByteArray& name : names) {
        if (!attributeValue(oldFd, name, value)) {
            if (errno == ENODATA || !strict)
                continue; // gone since it was listed
            return QStringLiteral("its extended attribute %1 could not be read (%2)")
                .arg(QString::fromUtf8(name), qt_error_string(errno));
        }
        if (::fsetxattr(newFd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
            continue;
        const int why = errno;
        // One the system gives every new file (a security label) may already be the same.
        if (attributeValue(newFd, name, theirs) && theirs == value)
            continue;
        if (strict)
            return QStringLiteral("its extended attribute %1 could not be given to the "
                                  "rewritten file (%2)")
                .arg(QString::fromUtf8(name), qt_error_string(why));
    }
#else
    Q_UNUSED(oldFd);
    Q_UNUSED(newFd);
    Q_UNUSED(strict);
#endif
    return QString();
}

// The file's or folder's flags that refuse a rewrite: immutable, or appending only.
bool isProtected(int fd)
{
#if defined(Q_OS_LINUX) && defined(FS_IOC_GETFLAGS)
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
    Q_UNUSED(fd);
    return false;
#endif
}

// ---------------------------------------------------------------------------------------------
// Putting the new file in place

// What a rename reports when the file system cannot do what was asked of it.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

int renameIn(int folder, const QByteArray& from, const QByteArray& to, unsigned flags)
{
    return sys().renameat2(folder, from.constData(), folder, to.constData(), flags);
}


// The file that is to be replaced: held open, as it was read or looked at.
struct OldFile {
    int fd = -1;
    struct stat st {
    };
};

// A write lease on the file to be replaced, where the system grants one: no other program may
// have it open while it is held (its next save would go to the file taken out), and an open
// meanwhile breaks it, which tells of the open; the opener waits until the lease is given up.
class Lease
{
public:
    explicit Lease(int fd) : fd(fd)
    {
#ifdef F_SETLEASE
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0)
            held = true;
        else
            refused = errno == EAGAIN;
#endif
    }
    ~Lease()
    {
#ifdef F_SETLEASE
        if (held)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
#endif
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    bool refused = false; // another program holds the file open
    // Another program opened it since the lease was taken.
    bool broken() const
    {
#ifdef F_GETLEASE
        return held && ::fcntl(fd, F_GETLEASE) != F_WRLCK;
#else
        return false;
#endif
    }

private:
    int fd;
    bool held = false;
};

// Whether the file held open at old is as it was read; renamed: it was moved since (which sets
// its change time).
bool stillAsRead(const OldFile& old, bool renamed)
{
    struct stat now;
    if (::fstat(old.fd, &now) != 0)
        return false;
    if (renamed)
        now.st_ctim = old.st.st_ctim;
    return unchangedSince(now, old.st);
}

// Renames from to to in the folder only while nothing stands at to: 0, or EEXIST when something
// does (it stays), or the error of the rename. moving is what stands at from, for a file system
// with no such rename: a second name, then the first goes; with neither (FAT), to is looked at
// right before a plain rename.
int renameToFreeName(int folder, const QByteArray& from, const QByteArray& to,
                     const struct stat& moving, dev_t device)
{
    if (offered(device, Feature::NoReplace) != Offer::No) {
        if (renameIn(folder, from, to, RENAME_NOREPLACE) == 0)
            return 0;
        const int error = errno;
        if (!unsupported(error))
            return error;
        learned(device, Feature::NoReplace, false);
    }
    if (offered(device, Feature::HardLinks) != Offer::No) {
        if (sys().linkat(folder, from.constData(), folder, to.constData(), 0) == 0) {
            const int removed = NewFile::removeIfAt(folder, from, moving);
            return removed == ENOENT ? 0 : removed;
        }
        const int error = errno;
        if (!unsupported(error) && error != EPERM)
            return error;
        learned(device, Feature::HardLinks, false);
    }
    struct stat st;
    if (::fstatat(folder, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return renameIn(folder, from, to, 0) == 0 ? 0 : errno;
}

// Gives the named new file the place's name while nothing stands there: a file made there
// meanwhile, or a link, is not replaced.
FileProblem takeFreeName(const QString& path, const Place& place, NewFile& file)
{
    const int folder = place.folder.fd;
    const int error = renameToFreeName(folder, file.name, place.name, file.st, file.device);
    if (error == EEXIST)
        return changedMeanwhile();
    // An error said after the rename was done still leaves the new file in place.
    if (error != 0 && !standsAt(folder, place.name, file.st))
        throw std::runtime_error(QStringLiteral("Writing \"%1\" failed: %2 (nothing was written)")
                                     .arg(path, qt_error_string(error))
                                     .toStdString());
    file.inPlace();
    return {};
}

// The song's original content, which another program's change left at a name of this program
// beside it: moved to a name no run removes, and named, so that nothing is lost unseen.
FileProblem originalLeftAt(const QString& path, const Place& place, const QByteArray& at,
                           const OldFile& old, dev_t device)
{
    QByteArray kept = at;
    if (!isNewFileName(at.constData(), OriginalMark)) {
        const QByteArray fresh = freshNameBeside(place.name, OriginalMark);
        if (standsAt(place.folder.fd, at, old.st) &&
            renameToFreeName(place.folder.fd, at, fresh, old.st, device) == 0)
            kept = fresh;
    }
    return {FileProblemKind::Displaced,
            QStringLiteral("it changed while it was being written, and its content as it was read "
                           "now stands at \"%1\"; nothing was removed")
                .arg(QDir(folderPathOf(place.folder.fd, path)).filePath(QFile::decodeName(kept)))};
}

// Where the file system has no exchange (FUSE, network): the song read is moved aside to a name
// of its own and looked at there (the file read, unchanged, opened by no other program), then the
// new file takes the song's name only while nothing took it meanwhile: a save that did stays.
// A reader may find the name missing for that moment. Whatever fails, the song is put back.
FileProblem placeWithoutExchange(const QString& path, const Place& place, NewFile& file,
                                 const OldFile& old, const Lease& lease)
{
    const int folder = place.folder.fd;
    if (!standsAt(folder, place.name, old.st) || !stillAsRead(old, false))
        return changedMeanwhile();
    if (lease.broken())
        return heldOpen();
    const QByteArray aside = freshNameBeside(place.name, OriginalMark);
    if (const int error = renameToFreeName(folder, place.name, aside, old.st, file.device)) {
        if (error == ENOENT || error == EEXIST)
            return changedMeanwhile();
        failWrite(path, file.st.st_size, file.st.st_size, error);
    }
    // What was moved aside goes back to a free name; where something took the name, it stays
    // aside, and is named.
    auto putBack = [&](const FileProblem& why) {
        struct stat st;
        if (::fstatat(folder, aside.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return why; // taken from there by another program
        if (renameToFreeName(folder, aside, place.name, st, file.device) == 0)
            return why;
        return originalLeftAt(path, place, aside, old, file.device);
    };
    if (!standsAt(folder, aside, old.st) || !stillAsRead(old, true) || lease.broken())
        return putBack(lease.broken() ? heldOpen() : changedMeanwhile());
    if (const int error = renameToFreeName(folder, file.name, place.name, file.st, file.device)) {
        if (error == EEXIST) // another program's file took the name meanwhile: it stays
            return putBack(changedMeanwhile());
        // An error said after the rename was done still leaves the new file in place.
        if (!standsAt(folder, place.name, file.st)) {
            const FileProblem back = putBack({});
            if (!back.ok())
                throw std::runtime_error(QStringLiteral("Writing \"%1\" failed: %2 (%3)")
                                             .arg(path, qt_error_string(error), back.why)
                                             .toStdString());
            failWrite(path, file.st.st_size, file.st.st_size, error);
        }
    }
    file.inPlace();
    // The song read goes from the name it was moved to, while that holds it.
    if (const int error = NewFile::removeIfAt(folder, aside, old.st); error != 0 && error != ENOENT)
        throw std::runtime_error(QStringLiteral("\"%1\" was rewritten, but its old content "
                                                "could not be removed from \"%2\" (%3)")
                                     .arg(path, QFile::decodeName(aside), qt_error_string(error))
                                     .toStdString());
    return {};
}

// An exchange that brought out what is not the file read, unchanged: undone only while the
// song's name still holds the new file (what another program put there meanwhile stays), and
// the new file goes only from a name that holds it (~NewFile). Where the song's original is
// then at neither name, nothing is removed, and the result says where it is.
FileProblem undoExchange(const QString& path, const Place& place, NewFile& file,
                         const OldFile& old, const FileProblem& why)
{
    const int folder = place.folder.fd;
    if (standsAt(folder, place.name, file.st) &&
        renameIn(folder, file.name, place.name, RENAME_EXCHANGE) != 0 &&
        standsAt(folder, place.name, file.st)) {
        // What took the song's place meanwhile stands at the new file's name: it stays there,
        // and is named.
        const int error = errno;
        file.inPlace();
        throw std::runtime_error(
            QStringLiteral("Writing \"%1\" failed: it changed while it was being written, "
                           "and what took its place meanwhile could not be put back from "
                           "\"%2\" (%3)")
                .arg(path, QFile::decodeName(file.name), qt_error_string(error))
                .toStdString());
    }
    if (!standsAt(folder, place.name, old.st) && standsAt(folder, file.name, old.st)) {
        const QByteArray at = file.name;
        file.inPlace(); // it holds the original now: never removed
        return originalLeftAt(path, place, at, old, file.device);
    }
    return why;
}

// Puts the named new file in the place of old, the file that was read: the two are exchanged
// in one step, then what came out is looked at; when it is not the file that was read,
// unchanged, with no other program opening it meanwhile, the exchange is undone. Where the
// file system has no exchange, placeWithoutExchange.
FileProblem exchangeWithOld(const QString& path, const Place& place, NewFile& file,
                            const OldFile& old)
{
    const Lease lease(old.fd);
    if (lease.refused)
        return heldOpen();
    if (!stillAsRead(old, false))
        return changedMeanwhile();
    const int folder = place.folder.fd;
    const Offer exchange = offered(file.device, Feature::Exchange);
    if (exchange == Offer::No)
        return placeWithoutExchange(path, place, file, old, lease);
    if (renameIn(folder, file.name, place.name, RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (unsupported(error)) {
            learned(file.device, Feature::Exchange, false);
            return placeWithoutExchange(path, place, file, old, lease);
        }
        if (error == ENOENT) // the song was taken away meanwhile
            return changedMeanwhile();
        // An error said after the exchange was done still leaves the two exchanged.
        if (!standsAt(folder, place.name, file.st))
            failWrite(path, file.st.st_size, file.st.st_size, error);
    }
    if (exchange == Offer::Unknown)
        learned(file.device, Feature::Exchange, true);
    // The new file stands at the name, and what stood there at the new file's name.
    if (!standsAt(folder, file.name, old.st) || !stillAsRead(old, true) || lease.broken())
        return undoExchange(path, place, file, old,
                            lease.broken() ? heldOpen() : changedMeanwhile());
    // Done: what stands at the new file's name now is the old file, and goes while it does.
    const int error = NewFile::removeIfAt(folder, file.name, old.st);
    const QString left = QFile::decodeName(file.name);
    file.inPlace();
    if (error != 0 && error != ENOENT)
        throw std::runtime_error(QStringLiteral("\"%1\" was rewritten, but its old content "
                                                "could not be removed from \"%2\" (%3)")
                                     .arg(path, left, qt_error_string(error))
                                     .toStdString());
    return {};
}

// Puts the named new file in the place of old (held open), or where nothing stood, under
// place.name, as one step that a stop cannot cut.
FileProblem putInPlace(const QString& path, const Place& place, NewFile& file, const OldFile* old)
{
    const StepThatMayNotBeCut step;
    return old ? exchangeWithOld(path, place, file, *old) : takeFreeName(path, place, file);
}

// Writes data into a new file beside the place's name and puts it there, in place of old (held
// open) or where nothing stood.
// What keeps a file from being replaced at the place before anything is written: its other
// names, its protection, or a folder that would keep the new file for ever.
FileProblem refusesReplace(const Place& place, const OldFile* old)
{
    if (old && old->st.st_nlink > 1) {
        return {FileProblemKind::HardLinks,
                QStringLiteral("it has %1 hard links; rewriting it would split them")
                    .arg(old->st.st_nlink)};
    }
    if (old && isProtected(old->fd))
        return {FileProblemKind::Protected,
                QStringLiteral("it is marked immutable or append-only")};
    // A folder that allows appending only takes the new file but would keep it for ever.
    if (isProtected(place.folder.fd))
        return folderRefuses(QStringLiteral("it allows no file to be removed or renamed"));
    return {};
}

// Writes data into a new file beside the place's name, with the old file's owner, group, mode
// and attributes; not yet durable, and unnamed where it may be. Throws as writeAll does.
FileProblem writeNewFile(const QString& path, const Place& place, const OldFile* old,
                         QByteArrayView data, bool mayBeUnnamed, NewFile& file)
{
    const mode_t unnamedMode = old ? old->st.st_mode & 0777 : 0600;
    if (const int error = openNewFile(place, old != nullptr, mayBeUnnamed, file, unnamedMode);
        error != 0)
        return error == EMFILE || error == ENFILE ? fewHandles(error)
                                                  : folderRefuses(qt_error_string(error));
    writeAll(path, file.file.fd, data, old != nullptr);
    if (old) {
        QString why = keepOwnerAndMode(file.file.fd, old->st, file.st);
        if (why.isEmpty())
            why = keepAttributes(old->fd, file.file.fd, true);
        if (!why.isEmpty())
            return {FileProblemKind::NotKept, why};
    }
    return {};
}

// Puts the named new file, its content durable, in the place of old (or where nothing stood).
// It stays open, and locked, until it is in place.
FileProblem placeNewFile(const QString& path, const Place& place, const OldFile* old, NewFile& file)
{
    // Its device and inode, as keepOwnerAndMode saw them, or seen now.
    if (file.st.st_ino == 0 && ::fstat(file.file.fd, &file.st) != 0)
        failWrite(path, file.st.st_size, file.st.st_size, errno);
    pauseBeforeReplace(path);
    return putInPlace(path, place, file, old);
}

// Writes data into a new file beside the place's name and puts it there, in place of old (held
// open) or where nothing stood, its content made durable first.
FileProblem replaceAt(const QString& path, const Place& place, const OldFile* old,
                      QByteArrayView data)
{
    if (const FileProblem why = refusesReplace(place, old); !why.ok())
        return why;
    removeLeftovers(place, path);
    for (bool mayBeUnnamed = true;; mayBeUnnamed = false) {
        NewFile file;
        if (const FileProblem why = writeNewFile(path, place, old, data, mayBeUnnamed, file);
            !why.ok())
            return why;
        syncData(path, file.file.fd, data.size(), old != nullptr);
        if (file.name.isEmpty() && !nameNewFile(file, place.name))
            continue; // once more, as a named file
        return placeNewFile(path, place, old, file);
    }
}

// Makes what was renamed into the folder survive a power cut, as the file's own sync does for
// its bytes.
void syncFolder(int folder)
{
    sys().fsync(folder);
}

} // namespace

// -------------------------------------------------------------------------------------------------

struct ReadFile::Open {
    Place place;
    Handle file;
    struct stat st {
    };
};

ReadFile::ReadFile() = default;
ReadFile::~ReadFile() = default;
ReadFile::ReadFile(ReadFile&&) noexcept = default;
ReadFile& ReadFile::operator=(ReadFile&&) noexcept = default;

namespace {

// The place of a file to be kept open: its name resolved once (or, read before, looked up again
// in the same folder, never through a link), and where it was found, the same as then.
FileProblem placeOfKept(const QByteArray& native, const ReadFile* before, const FoundAs* found,
                        Place& place)
{
    if (before && before->held()) {
        const Place& was = before->open->place;
        place.folder = Handle(::fcntl(was.folder.fd, F_DUPFD_CLOEXEC, 0));
        place.name = was.name;
        place.exists =
            ::fstatat(place.folder.fd, was.name.constData(), &place.st, AT_SYMLINK_NOFOLLOW) == 0;
        if (place.exists && S_ISLNK(place.st.st_mode))
            return {FileProblemKind::NotRegular,
                    QStringLiteral("a link took its name while it was being written; what the "
                                   "link leads to is left alone")};
        return {};
    }
    const bool notALink = found && !found->link;
    if (FileProblem why =
            resolvePlace(native, place, notALink ? LinkAtName::Refuse : LinkAtName::Follow);
        !why.ok())
        return why;
    if (notALink && found->folder.known() && !(folderIdOf(place) == found->folder))
        return {FileProblemKind::Changed,
                QStringLiteral("the folder it was found in is not the one its path leads to now "
                               "(a link was put on its way); it is left alone")};
    return {};
}

// Opens the regular file at the place, never through a link; st gets what it is.
Handle openAtPlace(const Place& place, int flags, struct stat& st, FileProblem& why)
{
    if (!place.exists) {
        why = openFailure(ENOENT);
        return {};
    }
    if (!S_ISREG(place.st.st_mode)) {
        why = notRegular(place.st.st_mode);
        return {};
    }
    Handle file(openMakingRoom([&] {
        return ::openat(place.folder.fd, place.name.constData(),
                        flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (file.fd < 0) {
        why = errno == ELOOP ? changedMeanwhile() : openFailure(errno);
        return {};
    }
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = notRegular(st.st_mode);
        return {};
    }
    return file;
}

} // namespace

ReadFile ReadRegularFile(const QString& path, char* into, qint64 max, FileAccess access,
                         LookForMore lookForMore, KeepOpen keep, const ReadFile* before,
                         const FoundAs* found)
{
    ReadFile result;
    result.path = path;
    const int flags = access == FileAccess::ReadWrite ? O_RDWR : O_RDONLY;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    Handle file;
    auto open = std::make_unique<ReadFile::Open>();
    if (keep == KeepOpen::No) {
        file = openRegular(native, flags, st, result.problem);
    } else if (result.problem = placeOfKept(native, before, found, open->place);
               result.problem.ok()) {
        // The file read is the one a replace may take the place of.
        file = openAtPlace(open->place, flags, st, result.problem);
    }
    if (file.fd < 0)
        return result;
    result.size = st.st_size;
    result.modifiedMs = modifiedMsOf(st);
    result.stamp = stampOf(st);
    // Up to the size the file had when it was opened: reading on to the end would take one
    // more call for nothing, since a file that changes after this read is not replaced.
    while (result.read < max && result.read < result.size) {
        const ssize_t n = ::read(file.fd, into + result.read, size_t(max - result.read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result.problem = {FileProblemKind::ReadFailed, qt_error_string(errno)};
        if (n <= 0)
            break;
        result.read += n;
    }
    char probe;
    result.more =
        lookForMore == LookForMore::Yes && result.read == max && ::read(file.fd, &probe, 1) == 1;
    if (keep != KeepOpen::No && result.problem.ok()) {
        open->file = std::move(file);
        open->st = st;
        result.open = std::move(open);
    } else if (::close(file.release()) != 0 && result.problem.ok()) {
        result.problem = {FileProblemKind::ReadFailed, qt_error_string(errno)};
    }
    return result;
}

FileProblem OpenRegularFile(const QString& path, QFile& file)
{
    struct stat st;
    FileProblem why;
    Handle opened = openRegular(QFile::encodeName(path), O_RDONLY, st, why);
    if (opened.fd < 0)
        return why;
    // A regular file reads the same either way; the readers expect a blocking one.
    ::fcntl(opened.fd, F_SETFL, ::fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return {FileProblemKind::CannotOpen,
                QStringLiteral("it cannot be opened (%1)").arg(file.errorString())};
    }
    opened.release();
    return {};
}

FileId FileIdOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool SameFile(const QString& a, const QString& b)
{
    struct stat one, other;
    return ::stat(QFile::encodeName(a).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

bool FolderLiesWithin(const QString& folder, const QString& within)
{
    struct stat outer;
    if (::stat(QFile::encodeName(within).constData(), &outer) != 0)
        return false;
    // From the nearest folder that exists up to the top, each compared by device and inode:
    // a second mount of a folder shows the same ones.
    QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat st;
    while (::stat(QFile::encodeName(at).constData(), &st) != 0 && at != QDir::rootPath())
        at = QFileInfo(at).absolutePath();
    for (int depth = 0; depth < 4096; ++depth) {
        if (st.st_dev == outer.st_dev && st.st_ino == outer.st_ino)
            return true;
        at += QStringLiteral("/..");
        struct stat up;
        if (::stat(QFile::encodeName(at).constData(), &up) != 0 ||
            (up.st_dev == st.st_dev && up.st_ino == st.st_ino))
            return false; // the top
        st = up;
    }
    return false;
}

FileStamp StampOf(const QString& path, bool* isLink)
{
    // Plain stat: QFileInfo's times are local times, and making them costs a look at the
    // system's time zone file each time.
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    int looked = isLink ? ::lstat(name.constData(), &st) : ::stat(name.constData(), &st);
    if (isLink) {
        *isLink = looked == 0 && S_ISLNK(st.st_mode);
        if (*isLink)
            looked = ::stat(name.constData(), &st);
    }
    if (looked != 0 || !S_ISREG(st.st_mode))
        return {};
    return stampOf(st);
}

QString NotRegularReason(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    return notRegular(st.st_mode).why;
}

FileProblem ReplaceReadFile(ReadFile& file, QByteArrayView data)
{
    std::unique_ptr<ReadFile::Open> open = std::move(file.open);
    if (!open)
        return ReplaceFileSafely(file.path, data);
    const OldFile old{open->file.fd, open->st};
    const FileProblem done = replaceAt(file.path, open->place, &old, data);
    if (done.kind == FileProblemKind::Changed) {
        open->file = Handle(); // the folder is kept for a read again
        file.open = std::move(open);
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
// Staged rewrites, for a group that one flush makes durable

struct safefile::StagedFile::Impl {
    QString path;
    std::unique_ptr<ReadFile::Open> open;
    NewFile file;
    qint64 size = 0;
};

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;

bool safefile::canStage(const ReadFile& file)
{
#ifdef Q_OS_LINUX
    if (!file.held())
        return false;
    struct statfs fs;
    const dev_t device = dev_t(folderIdOf(file.open->place).device);
    if (const Offer known = offered(device, Feature::FlushAsWhole); known != Offer::Unknown)
        return known == Offer::Yes;
    if (::fstatfs(file.open->place.folder.fd, &fs) != 0)
        return false;
    // Local file systems that syncfs makes durable as a whole; FUSE and network mounts may pass
    // it to nobody, so their files keep a flush of their own.
    static const long local[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // XFS
        0x9123683E, // Btrfs
        0xF2F52010, // F2FS
        0x4D44,     // FAT (vfat, msdos): the sticks keyboards read
        0x2011BAB0, // exFAT
        0x7366746E, // NTFS (ntfs3)
        0x794C7630, // overlay, which flushes the file system beneath
        0x01021994, // tmpfs, where nothing outlives a power cut anyway
    };
    const bool flushed =
        std::find(std::begin(local), std::end(local), long(fs.f_type)) != std::end(local);
    learned(device, Feature::FlushAsWhole, flushed);
    return flushed;
#else
    Q_UNUSED(file);
    return false;
#endif
}

FileProblem safefile::stageReplacement(ReadFile& read, QByteArrayView data, StagedFile& staged)
{
    const ReadFile::Open* open = read.open.get();
    if (!open)
        return changedMeanwhile();
    const OldFile old{open->file.fd, open->st};
    if (const FileProblem why = refusesReplace(open->place, &old); !why.ok())
        return why;
    removeLeftovers(open->place, read.path);
    auto impl = std::make_unique<StagedFile::Impl>();
    if (const FileProblem why = writeNewFile(read.path, open->place, &old, data, true, impl->file);
        !why.ok())
        return why;
    impl->path = read.path;
    impl->size = data.size();
    impl->open = std::move(read.open);
    staged.impl = std::move(impl);
    return {};
}

int safefile::stagedFolder(const StagedFile& staged)
{
    return staged.impl ? staged.impl->open->place.folder.fd : -1;
}

int safefile::openFolder(const QString& folder)
{
    return again([&] {
        return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
}

quint64 safefile::deviceOf(int handle)
{
    struct stat st;
    return ::fstat(handle, &st) == 0 ? quint64(st.st_dev) : 0;
}

int safefile::flushFileSystem(int handle)
{
#ifdef Q_OS_LINUX
    return sys().syncfs(handle) == 0 ? 0 : errno;
#else
    Q_UNUSED(handle);
    return ENOSYS;
#endif
}

namespace {

// Closes handles on threads of their own. The last close of a file that was replaced frees its
// blocks, which takes the file system a tenth of a millisecond and more for a song (where it
// tells the disk which blocks are free, it waits for the disk): the songs of a group need not
// wait for it, and several closes wait for the disk at once.
class Closer
{
public:
    static Closer& instance()
    {
        static Closer closer;
        return closer;
    }
    void later(int handle)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            // Never more than the groups under way allow (handles::closingRoom): beyond that,
            // the caller closes.
            if (queue.size() < room) {
                queue.push_back(handle);
                wake.notify_one();
                return;
            }
        }
        ::close(handle);
    }
    void setRoom(size_t handles)
    {
        const std::lock_guard<std::mutex> hold(lock);
        room = handles;
    }
    // Returns once every handle given is closed.
    void drain()
    {
        std::unique_lock<std::mutex> hold(lock);
        drained.wait(hold, [this] { return queue.empty() && closing == 0; });
    }
    ~Closer()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            wake.notify_all();
        }
        for (std::thread& worker : workers)
            worker.join();
    }

private:
    Closer()
    {
        for (int i = 0; i < Threads; ++i)
            workers.emplace_back([this] { work(); });
    }
    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return; // stopping, and nothing left
            const int handle = queue.front();
            queue.pop_front();
            ++closing;
            hold.unlock();
            ::close(handle);
            hold.lock();
            --closing;
            if (queue.empty() && closing == 0)
                drained.notify_all();
        }
    }
    // Enough that the disk is told of several songs' free blocks at once.
    static constexpr int Threads = 8;
    std::mutex lock;
    std::condition_variable wake, drained;
    std::deque<int> queue;
    size_t room = handles::closingRoom(handles::MostSongs);
    bool stopping = false;
    int closing = 0; // handles the threads are closing
    std::vector<std::thread> workers;
};

// Gives the unnamed new file a name; where the system gives it none, its content goes into a
// named file, made durable on its own.
void nameStaged(StagedFile::Impl& s)
{
    if (!s.file.name.isEmpty() || nameNewFile(s.file, s.open->place.name))
        return;
    QByteArray content(qsizetype(s.size), Qt::Uninitialized);
    if (::pread(s.file.file.fd, content.data(), size_t(s.size), 0) != ssize_t(s.size))
        failWrite(s.path, 0, s.size, errno);
    const OldFile old{s.open->file.fd, s.open->st};
    NewFile named;
    if (const FileProblem why = writeNewFile(s.path, s.open->place, &old, content, false, named);
        !why.ok())
        throw std::runtime_error(QStringLiteral("Writing \"%1\" failed: %2 (nothing was written)")
                                     .arg(s.path, why.why)
                                     .toStdString());
    syncData(s.path, named.file.fd, s.size);
    s.file = std::move(named);
}

} // namespace

FileProblem safefile::placeStaged(StagedFile& staged, ReadFile& file)
{
    // Named and put in place in one step that a stop cannot cut.
    const StepThatMayNotBeCut step;
    StagedFile::Impl& s = *staged.impl;
    nameStaged(s);
    const OldFile old{s.open->file.fd, s.open->st};
    const FileProblem done = placeNewFile(s.path, s.open->place, &old, s.file);
    if (done.kind == FileProblemKind::Changed) {
        s.open->file = Handle(); // the folder is kept for a read again
        file.path = s.path;
        file.open = std::move(s.open);
    } else if (done.ok()) {
        // The replaced file's last handle; the new file's is closed here, as the file is now the
        // song, and a handle left open on it would look like another program's.
        Closer::instance().later(s.open->file.release());
    }
    staged.impl.reset();
    return done;
}

int safefile::songsAGroupMayHold(int wanted)
{
    // Where the system's first limit (often 1,024) is lower than its last, as many as full
    // groups need.
    struct rlimit limit;
    if (sys().getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(handles::ForFullGroups)) {
        struct rlimit raised = limit;
        raised.rlim_cur = qMin<rlim_t>(limit.rlim_max, handles::ForFullGroups);
        if (raised.rlim_cur > limit.rlim_cur && sys().setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const int allowed = limit.rlim_cur == RLIM_INFINITY
                            ? handles::ForFullGroups
                            : int(qMin<rlim_t>(limit.rlim_cur, handles::ForFullGroups));
    const int songs = handles::songsAGroupMayHold(allowed, wanted);
    Closer::instance().setRoom(size_t(handles::closingRoom(songs)));
    return songs;
}

void safefile::closeAllHandles()
{
    Closer::instance().drain();
}

FileProblem ReplaceFileSafely(const QString& path, QByteArrayView data, LinkAtName link)
{
    Place place;
    if (FileProblem why = resolvePlace(QFile::encodeName(path), place, link); !why.ok())
        return why;
    if (!place.exists)
        return replaceAt(path, place, nullptr, data);
    if (!S_ISREG(place.st.st_mode))
        return notRegular(place.st.st_mode);
    // Held open from here: what is replaced is what stands at the name now.
    Handle held(again([&] {
        return ::openat(place.folder.fd, place.name.constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    OldFile old{held.fd, {}};
    if (held.fd < 0 || ::fstat(held.fd, &old.st) != 0 || !S_ISREG(old.st.st_mode))
        return changedMeanwhile();
    return replaceAt(path, place, &old, data);
}

FileProblem WriteNewFile(const QString& path, QByteArrayView data)
{
    Place place;
    if (FileProblem why = resolvePlace(QFile::encodeName(path), place, LinkAtName::Refuse);
        !why.ok())
        return why;
    if (place.exists)
        return {FileProblemKind::Changed,
                QStringLiteral("a file of that name was made meanwhile; it is left as it is")};
    return replaceAt(path, place, nullptr, data);
}

FoundAs FoundAsOf(const QString& path)
{
    struct stat st;
    const bool link = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    return {link, FileIdOf(QFileInfo(path).absolutePath())};
}

void RemoveLeftoversBeside(const QString& file)
{
    Place place;
    if (resolvePlace(QFile::encodeName(file), place).ok())
        removeLeftovers(place, file);
}

QStringList TakeRemovedLeftovers()
{
    const std::lock_guard<std::mutex> lock(leftoversLock);
    foldersLookedAt.clear(); // the next run looks again
    return std::exchange(removedLeftovers, {});
}

void UseUnnamedNewFiles(bool use)
{
    unnamedNewFiles = use;
}

FileProblem CheckReplaceable(const QString& path)
{
    Place place;
    if (FileProblem why = resolvePlace(QFile::encodeName(path), place); !why.ok())
        return why;
    if (place.exists) {
        if (!S_ISREG(place.st.st_mode))
            return notRegular(place.st.st_mode);
        if (place.st.st_nlink > 1)
            return {FileProblemKind::HardLinks,
                    QStringLiteral("it has %1 hard links; rewriting it would split them")
                        .arg(place.st.st_nlink)};
        const Handle held(::openat(place.folder.fd, place.name.constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (held.fd >= 0 && isProtected(held.fd))
            return {FileProblemKind::Protected,
                    QStringLiteral("it is marked immutable or append-only")};
    }
    // The new file is made beside the one it replaces, the target of a link.
    if (::faccessat(place.folder.fd, ".", W_OK, 0) != 0)
        return folderRefuses(qt_error_string(errno));
    if (isProtected(place.folder.fd))
        return folderRefuses(QStringLiteral("it allows no file to be removed or renamed"));
    if (place.exists && ::geteuid() != 0 && place.st.st_uid != ::geteuid()) {
        return {FileProblemKind::NotKept,
                QStringLiteral("it belongs to user %1, and a rewritten file could not be given to "
                               "them")
                    .arg(place.st.st_uid)};
    }
    return {};
}

namespace {

FileProblem backupRefused(const QString& why)
{
    return {FileProblemKind::FolderRefuses, why};
}

// The place of a backup copy: the folder it goes in, opened one folder at a time below the held
// backup folder and made where missing, following no link on the way (one met is named, and
// nothing is written through it); target is the copy's path, root the backup folder's.
FileProblem backupPlace(const QString& root, const QString& target, Place& place)
{
    if (!QDir().mkpath(root))
        return backupRefused(QStringLiteral("the backup folder \"%1\" cannot be made").arg(root));
    place.folder = Handle(again([&] {
        return ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }));
    if (place.folder.fd < 0)
        return backupRefused(QStringLiteral("the backup folder \"%1\" cannot be opened (%2)")
                                 .arg(root, qt_error_string(errno)));
    const QString below = QDir(QDir::cleanPath(root)).relativeFilePath(target);
    QStringList steps = below.split(u'/', Qt::SkipEmptyParts);
    place.name = QFile::encodeName(steps.takeLast());
    QString at = QDir::cleanPath(root);
    for (const QString& step : steps) {
        const QByteArray name = QFile::encodeName(step);
        at += u'/' + step;
        if (::mkdirat(place.folder.fd, name.constData(), 0777) != 0 && errno != EEXIST)
            return backupRefused(QStringLiteral("the backup folder \"%1\" cannot be made (%2)")
                                     .arg(at, qt_error_string(errno)));
        Handle next(again([&] {
            return ::openat(place.folder.fd, name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }));
        if (next.fd < 0) {
            const int error = errno;
            struct stat st;
            if (::fstatat(place.folder.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                return backupRefused(QStringLiteral("the backup folder holds a link at \"%1\"; "
                                                    "no copy is written through it")
                                         .arg(at));
            return backupRefused(QStringLiteral("the backup folder \"%1\" cannot be made (%2)")
                                     .arg(at, qt_error_string(error)));
        }
        place.folder = std::move(next);
    }
    place.exists = ::fstatat(place.folder.fd, place.name.constData(), &place.st,
                             AT_SYMLINK_NOFOLLOW) == 0;
    return {};
}

// Whether what stands at the copy's place is an earlier copy of this song's original: a regular
// file, not the song itself, that isEarlier takes (by default: the bytes read, byte for byte).
// Anything else stays as it is, and the song with it.
FileProblem earlierCopy(const Place& place, const QString& target, const struct stat& songSt,
                        QByteArrayView bytes, const EarlierCopy& isEarlier)
{
    if (S_ISLNK(place.st.st_mode))
        return backupRefused(
            QStringLiteral("its backup \"%1\" is a link; no copy is written through it")
                .arg(target));
    if (!S_ISREG(place.st.st_mode))
        return backupRefused(
            QStringLiteral("its backup \"%1\" is taken by something that is no file").arg(target));
    if (place.st.st_dev == songSt.st_dev && place.st.st_ino == songSt.st_ino)
        return backupRefused(
            QStringLiteral("its backup \"%1\" would be the song itself").arg(target));
    const Handle copy(again([&] {
        return ::openat(place.folder.fd, place.name.constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    struct stat st;
    QByteArray held;
    bool read = copy.fd >= 0 && ::fstat(copy.fd, &st) == 0 && S_ISREG(st.st_mode) &&
                st.st_size <= qint64(16) * 1024 * 1024;
    if (read) {
        held.resize(qsizetype(st.st_size));
        qint64 got = 0;
        while (got < held.size()) {
            const ssize_t n = ::pread(copy.fd, held.data() + got, size_t(held.size() - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        read = got == held.size();
    }
    const bool earlier = read && (isEarlier ? isEarlier(held) : QByteArrayView(held) == bytes);
    if (earlier)
        return {};
    return backupRefused(QStringLiteral("its backup \"%1\" holds another file than a copy of this "
                                        "song; it is left as it is")
                             .arg(target));
}

FileProblem writeBackup(const ReadFile& song, const struct stat& songSt, QByteArrayView bytes,
                        const QString& target, const Place& place, bool mayBeUnnamed, bool durable,
                        bool& made);

} // namespace

FileProblem BackUpReadFile(const ReadFile& song, QByteArrayView bytes, const QString& backupRoot,
                           bool* made, Durability durability, const EarlierCopy& isEarlier)
{
    if (made)
        *made = false;
    const QString target = BackupPathFor(song.path, backupRoot);
    struct stat songSt;
    if (song.held())
        songSt = song.open->st;
    else if (::stat(QFile::encodeName(song.path).constData(), &songSt) != 0)
        return openFailure(errno);
    Place place;
    if (FileProblem why = backupPlace(backupRoot, target, place); !why.ok())
        return why;
    if (place.exists)
        return earlierCopy(place, target, songSt, bytes, isEarlier);
    removeLeftovers(place, target);
    for (bool mayBeUnnamed = true;; mayBeUnnamed = false) {
        bool madeHere = false;
        const FileProblem done = writeBackup(song, songSt, bytes, target, place, mayBeUnnamed,
                                             durability == Durability::Now, madeHere);
        if (done.kind == FileProblemKind::Changed)
            continue; // the unnamed file could not be named: once more, named from the start
        if (!madeHere && done.ok()) {
            // Made meanwhile by another run: taken only as a copy of this song's original.
            place.exists = ::fstatat(place.folder.fd, place.name.constData(), &place.st,
                                     AT_SYMLINK_NOFOLLOW) == 0;
            if (place.exists)
                return earlierCopy(place, target, songSt, bytes, isEarlier);
        }
        if (made)
            *made = madeHere;
        return done;
    }
}

namespace {

// Writes the backup copy at the place; made says whether this call made it (a copy made
// meanwhile by another run stays). Changed: an unnamed file could not be named.
FileProblem writeBackup(const ReadFile& song, const struct stat& songSt, QByteArrayView bytes,
                        const QString& target, const Place& place, bool mayBeUnnamed, bool durable,
                        bool& made)
{
    auto refused = [&](const QString& why) {
        return FileProblem{FileProblemKind::FolderRefuses, why};
    };

    // The bytes that were read, not the file read again: the copy is the song that is replaced.
    // It keeps the song's owner, group, mode, date and attributes, so that putting it back with
    // "cp -a" gives back the song as it was; where the medium will not, they are the copier's.
    NewFile file;
    if (const int error = openNewFile(place, true, mayBeUnnamed, file); error != 0)
        return refused(QStringLiteral("its backup \"%1\" cannot be written (%2)")
                           .arg(target, qt_error_string(error)));
    try {
        writeAll(target, file.file.fd, bytes);
        (void)!::fchown(file.file.fd, songSt.st_uid, songSt.st_gid);
        ::fchmod(file.file.fd, songSt.st_mode & 07777);
        if (song.held())
            keepAttributes(song.open->file.fd, file.file.fd, false);
        const struct timespec times[2] = {songSt.st_atim, songSt.st_mtim};
        ::futimens(file.file.fd, times);
        if (durable)
            syncData(target, file.file.fd, bytes.size());
    } catch (const std::exception& e) {
        return refused(
            QStringLiteral("its backup cannot be written: %1").arg(QString::fromUtf8(e.what())));
    }
    if (file.name.isEmpty() && !nameNewFile(file, place.name))
        return {FileProblemKind::Changed, QString()};
    ::fstat(file.file.fd, &file.st);
    // Given its name only while none is there: a copy made meanwhile holds the older original.
    try {
        if (const FileProblem why = putInPlace(target, place, file, nullptr); !why.ok())
            return {};
    } catch (const std::exception& e) {
        return refused(QString::fromUtf8(e.what()));
    }
    file.file = Handle();
    if (durable)
        syncFolder(place.folder.fd);
    made = true;
    return {};
}

} // namespace

void RemoveBackup(const QString& path, const QString& backupRoot)
{
    QFile::remove(BackupPathFor(path, backupRoot));
}
