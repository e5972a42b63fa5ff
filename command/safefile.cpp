#include "safefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStorageInfo>

#ifdef Q_OS_WIN
#include <QSaveFile>
#endif

#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

#ifndef Q_OS_WIN
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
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

QString notRegular(mode_t mode)
{
    return QStringLiteral("it is not a regular file (it is %1)").arg(kindOf(mode));
}

OpenResult openFailure(int error)
{
    if (error == ENOENT)
        return {OpenProblem::Missing, QStringLiteral("the file does not exist")};
    return {OpenProblem::Failed,
            QStringLiteral("it cannot be opened (%1)").arg(qt_error_string(error))};
}

qint64 modifiedMsOf(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Opens path only when it is a regular file once links are resolved: stat first, so that a
// device is never opened; non-blocking, so that a FIFO put in its place since cannot hold the
// open up (reads of a regular file do not care); and the handle checked again, so that a file
// swapped for something else between a listing and the open is refused too. Returns the handle,
// with st filled, or -1 with why.
int openRegular(const QByteArray& native, int flags, struct stat& st, OpenResult& why)
{
    if (::stat(native.constData(), &st) != 0) {
        why = openFailure(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        why = {OpenProblem::NotRegular, notRegular(st.st_mode)};
        return -1;
    }
    const int fd = ::open(native.constData(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = openFailure(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = {OpenProblem::NotRegular, notRegular(st.st_mode)};
        return -1;
    }
    return fd;
}
#else
// The same look at what stands at path, as far as Windows tells it.
OpenResult regularOrWhyNot(const QFileInfo& info)
{
    if (!info.exists())
        return {OpenProblem::Missing, QStringLiteral("the file does not exist")};
    if (!info.isFile())
        return {OpenProblem::NotRegular, QStringLiteral("it is not a regular file")};
    return {};
}
#endif

// What to say about a failed write. A write cut short often comes back with no error at all;
// the free space then tells whether the disk is full. Asked before the new file is removed.
QString writeFailure(const QString& path, qint64 written, qint64 total, const QString& error)
{
    QString cause = error;
    if (error.isEmpty() || error == QStringLiteral("Unknown error")) {
        const QStorageInfo disk(QFileInfo(path).absolutePath());
        cause = disk.isValid() && disk.bytesAvailable() < total - written
                    ? QStringLiteral("the disk is full (%1 bytes free)").arg(disk.bytesAvailable())
                    : QStringLiteral("the write was cut short");
    }
    return QStringLiteral("Writing \"%1\" failed after %2 of %3 bytes: %4 (the file was left as "
                          "it was)")
        .arg(path)
        .arg(written)
        .arg(total)
        .arg(cause);
}

#ifdef Q_OS_WIN
// Drops the new file and throws: the old one stays as it was.
[[noreturn]] void abandon(QSaveFile& file, const QString& path, qint64 written, qint64 total)
{
    const QString message = writeFailure(path, written, total, file.errorString());
    file.cancelWriting();
    throw std::runtime_error(message.toStdString());
}
#endif

} // namespace

FileRead ReadRegularFile(const QString& path, char* into, qint64 max, bool forWriting,
                         LookForMore lookForMore)
{
    FileRead result;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (result.open = regularOrWhyNot(info); !result.open.opened())
        return result;
    QFile file(path);
    if (!file.open((forWriting ? QIODevice::ReadWrite : QIODevice::ReadOnly) |
                   QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        result.open = {OpenProblem::Failed,
                       QStringLiteral("it cannot be opened (%1)").arg(file.errorString())};
        return result;
    }
    result.size = file.size();
    result.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    result.read = file.read(into, max);
    char probe;
    result.more =
        lookForMore == LookForMore::Yes && result.read == max && file.read(&probe, 1) == 1;
    if (result.read < 0)
        result.readError = file.errorString();
    return result;
#else
    struct stat st;
    const int fd =
        openRegular(QFile::encodeName(path), forWriting ? O_RDWR : O_RDONLY, st, result.open);
    if (fd < 0)
        return result;
    result.size = st.st_size;
    result.modifiedMs = modifiedMsOf(st);
    // Up to the size the file had when it was opened: reading on to the end would take one
    // more call for nothing, since a file that changes after this read is replaced anyway.
    while (result.read < max && result.read < result.size) {
        const ssize_t n = ::read(fd, into + result.read, size_t(max - result.read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result.readError = qt_error_string(errno);
        if (n <= 0)
            break;
        result.read += n;
    }
    char probe;
    result.more =
        lookForMore == LookForMore::Yes && result.read == max && ::read(fd, &probe, 1) == 1;
    if (::close(fd) != 0 && result.readError.isEmpty())
        result.readError = qt_error_string(errno);
    return result;
#endif
}

OpenResult OpenRegularFile(const QString& path, QFile& file)
{
#ifdef Q_OS_WIN
    if (const OpenResult why = regularOrWhyNot(QFileInfo(path)); !why.opened())
        return why;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) {
        return {OpenProblem::Failed,
                QStringLiteral("it cannot be opened (%1)").arg(file.errorString())};
    }
    return {};
#else
    struct stat st;
    OpenResult why;
    const int fd = openRegular(QFile::encodeName(path), O_RDONLY, st, why);
    if (fd < 0)
        return why;
    // A regular file reads the same either way; the readers expect a blocking one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {OpenProblem::Failed,
                QStringLiteral("it cannot be opened (%1)").arg(file.errorString())};
    }
    return {};
#endif
}

bool SameFile(const QString& a, const QString& b)
{
#ifdef Q_OS_WIN
    const QString first = QFileInfo(a).canonicalFilePath(),
                  second = QFileInfo(b).canonicalFilePath();
    return !first.isEmpty() && first.compare(second, Qt::CaseInsensitive) == 0;
#else
    struct stat one, other;
    return ::stat(QFile::encodeName(a).constData(), &one) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
#endif
}

FileStamp StampOf(const QString& path, bool* isLink)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (isLink)
        *isLink = info.isSymLink();
    return info.isFile() ? FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()}
                         : FileStamp{};
#else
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
    return {st.st_size, modifiedMsOf(st)};
#endif
}

QString NotRegularReason(const QString& path)
{
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.exists() && !info.isFile() ? QStringLiteral("it is not a regular file") : QString();
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    return notRegular(st.st_mode);
#endif
}

namespace {

#ifndef Q_OS_WIN
// Gives the new file (open at fd) the old one's owner, group and mode, changing only what
// differs: a file system that stores no owners (FAT on a USB stick) gives every file the same,
// so nothing is changed there. Returns why they could not be kept, or the empty text.
QString keepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat now;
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
#endif

} // namespace

namespace {

// What is wrong with replacing what stands at path, seen from its metadata alone. A link is
// followed: old is what it points to.
#ifndef Q_OS_WIN
ReplaceResult checkExisting(const QString& path, struct stat& old, bool& existed)
{
    existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return {ReplaceProblem::NotRegular, notRegular(old.st_mode)};
    if (existed && old.st_nlink > 1) {
        return {ReplaceProblem::HardLinks,
                QStringLiteral("it has %1 hard links; rewriting it would split them")
                    .arg(old.st_nlink)};
    }
    return {};
}

// The file that a write to path replaces, and what is wrong with replacing it. A link stays a
// link: the file it points to is replaced, and is the one looked at. A link that leads to no
// file (or to itself) is left alone: what it would make is not clear.
ReplaceResult checkTarget(const QString& path, QString& resolved, struct stat& old, bool& existed)
{
    resolved = path;
    const QByteArray name = QFile::encodeName(path);
    struct stat own;
    if (::lstat(name.constData(), &own) == 0 && S_ISLNK(own.st_mode)) {
        // realpath, not QFileInfo: for links in a loop, Qt gives back the path itself.
        char* real = ::realpath(name.constData(), nullptr);
        if (!real) {
            return {ReplaceProblem::NotRegular,
                    QStringLiteral("it is a link that leads to no file")};
        }
        resolved = QFile::decodeName(real);
        ::free(real);
    }
    return checkExisting(resolved, old, existed);
}
#else
ReplaceResult checkExisting(const QString& path)
{
    if (const QString why = NotRegularReason(path); !why.isEmpty())
        return {ReplaceProblem::NotRegular, why};
    return {};
}
#endif

} // namespace

namespace {

#ifndef Q_OS_WIN
// Cleared for tests, and when the system gives unnamed files no name (no /proc).
std::atomic<bool> unnamedNewFiles{true};

// A name beside target that no file had a moment ago: "Song.mid.x7Qk2b".
QByteArray freshNameBeside(const QByteArray& target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target + ".XXXXXX";
    for (qsizetype i = name.size() - 6; i < name.size(); ++i)
        name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// The name of the new file while it has one and is not yet in place, for a run stopped by
// Ctrl+C, a hang-up or a kill: the file is removed before the program ends. Written only by
// the thread that writes files; read by the signal handler.
char pendingName[PATH_MAX];
volatile sig_atomic_t pending = 0;

void removePendingFile(int signal)
{
    if (pending)
        ::unlink(pendingName);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Listens for the signals that end a run, unless the program has its own use for them.
void listenForStops()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction before;
            if (::sigaction(stop, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
                ::signal(stop, removePendingFile);
        }
    });
}

// The new content's file until it is renamed over the old one; whatever way the write ends
// before that, the file goes with this object.
struct NewFile {
    int fd = -1;
    QByteArray name; // empty while the file has none
    void setName(const QByteArray& fresh)
    {
        name = fresh;
        if (size_t(fresh.size()) < sizeof pendingName) {
            listenForStops();
            pending = 0;
            std::memcpy(pendingName, fresh.constData(), size_t(fresh.size()) + 1);
            pending = 1;
        }
    }
    void inPlace()
    {
        pending = 0;
        name.clear();
    }
    ~NewFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            ::unlink(name.constData());
        pending = 0;
    }
};

// Opens a new file in folder for a file that exists. Where the file system allows, the file has
// no name until it is whole, so that a run killed halfway leaves nothing behind; elsewhere (FAT
// on a USB stick) it gets a fresh name beside target. It is made readable by its owner alone
// until it is given the old file's mode. A file that is new gets a fresh name with the mode any
// new file gets (older kernels give an unnamed file no umask on some file systems). Returns 0 or
// the error number.
int openNewFile(const QByteArray& folder, const QByteArray& target, bool replacing,
                bool mayBeUnnamed, NewFile& file)
{
#ifdef O_TMPFILE
    if (replacing && mayBeUnnamed && unnamedNewFiles.load()) {
        file.fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (file.fd >= 0)
            return 0;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
    }
#else
    Q_UNUSED(folder);
    Q_UNUSED(mayBeUnnamed);
#endif
    const mode_t mode = replacing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = freshNameBeside(target);
        file.fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (file.fd >= 0) {
            file.setName(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Gives an unnamed file a fresh name beside target; false where the system gives it none.
bool nameNewFile(NewFile& file, const QByteArray& target)
{
#ifdef O_TMPFILE
    const QByteArray handle = "/proc/self/fd/" + QByteArray::number(file.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = freshNameBeside(target);
        int linked =
            ::linkat(AT_FDCWD, handle.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
        // Without /proc, only a process allowed to read any file may name it by its handle.
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(file.fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH);
        if (linked == 0) {
            file.setName(name);
            return true;
        }
        if (errno != EEXIST) {
            unnamedNewFiles = false; // the next files are named from the start
            return false;
        }
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(target);
#endif
    return false;
}

// The folder part of a path: "." for a bare name, "/" for a file at the top.
QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

[[noreturn]] void failWrite(const QString& path, qint64 written, qint64 total, int error)
{
    // A full disk is said in words with the room left, not as the system's error text.
    const QString cause =
        error == ENOSPC || error == EDQUOT || error == 0 ? QString() : qt_error_string(error);
    throw std::runtime_error(writeFailure(path, written, total, cause).toStdString());
}

// Plain system calls: a song is written in about a dozen of them, where a rewrite through
// QSaveFile took twice as many, and a batch rewrites thousands.
ReplaceResult replaceFile(const QString& path, QByteArrayView data)
{
    QString resolved;
    struct stat old;
    bool existed = false;
    if (const ReplaceResult refused = checkTarget(path, resolved, old, existed);
        !refused.replaced())
        return refused;
    const QByteArray target = QFile::encodeName(resolved);
    const QByteArray folder = folderOf(target);

    constexpr qint64 Block = 64 * 1024;
    const qint64 total = data.size();
    for (bool mayBeUnnamed = true;; mayBeUnnamed = false) {
        NewFile file;
        if (const int error = openNewFile(folder, target, existed, mayBeUnnamed, file);
            error != 0) {
            return {ReplaceProblem::FolderRefuses,
                    QStringLiteral("the folder does not allow a safe rewrite (%1)")
                        .arg(qt_error_string(error))};
        }
        // A write may come back short (a full disk, a signal): the next one then goes on from
        // there, or says why it cannot.
        for (qint64 at = 0; at < total;) {
            const ssize_t n = ::write(file.fd, data.data() + at, size_t(qMin(Block, total - at)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                failWrite(path, at, total, n < 0 ? errno : 0);
            at += n;
        }
        if (existed) {
            const QString why = keepOwnerAndMode(file.fd, old);
            if (!why.isEmpty())
                return {ReplaceProblem::OwnerNotKept, why};
        }
        // A file system that cannot sync (some network and FUSE mounts) says so; that is no
        // failed write.
        if (::fdatasync(file.fd) != 0 && errno != EINVAL && errno != ENOTSUP &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            failWrite(path, total, total, errno);
        if (file.name.isEmpty() && !nameNewFile(file, target))
            continue; // once more, as a named file
        const int fd = std::exchange(file.fd, -1);
        if (::close(fd) != 0)
            failWrite(path, total, total, errno);
        if (::rename(file.name.constData(), target.constData()) != 0)
            failWrite(path, total, total, errno);
        file.inPlace();
        return {};
    }
}
#endif

} // namespace

void UseUnnamedNewFiles(bool use)
{
#ifndef Q_OS_WIN
    unnamedNewFiles = use;
#else
    Q_UNUSED(use);
#endif
}

ReplaceResult ReplaceFileSafely(const QString& path, QByteArrayView data)
{
#ifndef Q_OS_WIN
    return replaceFile(path, data);
#else
    if (const ReplaceResult refused = checkExisting(path); !refused.replaced())
        return refused;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {ReplaceProblem::FolderRefuses,
                QStringLiteral("the folder does not allow a safe rewrite (%1)")
                    .arg(file.errorString())};
    }
    // In blocks, each count checked: on a full disk one large write can come back short with no
    // error, and committing then would put a cut file in place of the whole one. The error text
    // is taken before cancelWriting(), which resets it.
    constexpr qint64 Block = 64 * 1024;
    const qint64 total = data.size();
    qint64 at = 0;
    for (; at < total; at += Block) {
        const qint64 size = qMin(Block, total - at);
        const qint64 written = file.write(data.data() + at, size);
        if (written != size)
            abandon(file, path, at + qMax<qint64>(written, 0), total);
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        abandon(file, path, total, total);
    if (!file.commit())
        throw std::runtime_error(
            writeFailure(path, total, total, file.errorString()).toStdString());
    return {};
#endif
}

ReplaceResult CheckReplaceable(const QString& path)
{
#ifndef Q_OS_WIN
    QString resolved;
    struct stat old;
    bool existed = false;
    if (const ReplaceResult refused = checkTarget(path, resolved, old, existed);
        !refused.replaced())
        return refused;
    // The new file is made beside the one it replaces, the target of a link.
    const QString folder = QFileInfo(resolved).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        return {ReplaceProblem::FolderRefuses,
                QStringLiteral("the folder does not allow a safe rewrite (%1)")
                    .arg(qt_error_string(errno))};
    }
    if (existed && ::geteuid() != 0 && old.st_uid != ::geteuid()) {
        return {ReplaceProblem::OwnerNotKept,
                QStringLiteral("it belongs to user %1, and a rewritten file could not be given to "
                               "them")
                    .arg(old.st_uid)};
    }
    return {};
#else
    const QString folder = QFileInfo(path).absolutePath();
    if (const ReplaceResult refused = checkExisting(path); !refused.replaced())
        return refused;
    if (!QFileInfo(folder).isWritable())
        return {ReplaceProblem::FolderRefuses,
                QStringLiteral("the folder does not allow a safe rewrite")};
    return {};
#endif
}

QString BackupPathFor(const QString& path, const QString& backupRoot)
{
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A drive "C:" becomes the folder "C"; a network path's "//server" the folder "server".
    if (absolute.size() >= 2 && absolute.at(1) == u':')
        absolute.remove(1, 1);
    while (absolute.startsWith(u'/'))
        absolute.remove(0, 1);
    return QDir::cleanPath(backupRoot + u'/' + absolute);
}

namespace {

// Makes what was renamed into folder survive a power cut, as the file's own sync does for its
// bytes.
void syncFolder(const QString& folder)
{
#ifndef Q_OS_WIN
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

} // namespace

QString BackUpFile(const QString& path, const QString& backupRoot)
{
    const QString target = BackupPathFor(path, backupRoot);
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(path).canonicalFilePath())
        return QStringLiteral("its backup \"%1\" would be the song itself").arg(target);
    if (QFileInfo(target).isFile())
        return QString(); // an earlier run's copy holds the older original
    if (QFileInfo::exists(target))
        return QStringLiteral("its backup \"%1\" is taken by something that is no file")
            .arg(target);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("the backup folder \"%1\" cannot be made").arg(folder);
    // Sized from the file, then checked that nothing more came: the copy is the whole file.
    const qint64 size = QFileInfo(path).size();
    QByteArray bytes(size, Qt::Uninitialized);
    const FileRead read = ReadRegularFile(path, bytes.data(), size, false, LookForMore::Yes);
    if (!read.open.opened())
        return read.open.why;
    if (!read.readError.isEmpty() || read.read != size || read.more)
        return QStringLiteral("it cannot be read for its backup (%1)")
            .arg(read.readError.isEmpty() ? QStringLiteral("it changed while it was read")
                                          : read.readError);
    // Written beside, synced, then given its name only if none is there: a copy that another
    // run made meanwhile holds the older original and stays.
    const QString fresh =
        target + QStringLiteral(".new-%1").arg(QCoreApplication::applicationPid());
    try {
        const ReplaceResult copied = ReplaceFileSafely(fresh, bytes);
        if (!copied.replaced())
            return QStringLiteral("its backup \"%1\" cannot be written: %2")
                .arg(target, copied.why);
    } catch (const std::exception& e) {
        return QStringLiteral("its backup cannot be written: %1").arg(QString::fromUtf8(e.what()));
    }
#ifndef Q_OS_WIN
    // The copy keeps the song's owner, group, mode and date, so that putting it back with
    // "cp -a" gives back the song as it was. Where the system will not, it stays the copier's.
    struct stat song;
    const QByteArray freshName = QFile::encodeName(fresh);
    if (::stat(QFile::encodeName(path).constData(), &song) == 0) {
        (void)!::chown(freshName.constData(), song.st_uid, song.st_gid);
        ::chmod(freshName.constData(), song.st_mode & 07777);
        const struct timespec times[2] = {song.st_atim, song.st_mtim};
        ::utimensat(AT_FDCWD, freshName.constData(), times, 0);
    }
    const int linked =
        ::link(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData());
    const int error = errno;
    QFile::remove(fresh);
    if (linked != 0 && error != EEXIST)
        return QStringLiteral("its backup \"%1\" cannot be written (%2)")
            .arg(target, qt_error_string(error));
#else
    if (!QFile::rename(fresh, target)) // never replaces a copy that is there
        QFile::remove(fresh);
#endif
    syncFolder(folder);
    return QString();
}
