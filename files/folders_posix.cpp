// Folder handles and what the system says about files: a path resolved once into a held folder
// and a name in it, and the looks at a file that tell what it is and whether it changed.

#include "posix_p.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace safefile {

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
FileProblem resolvePlace(const QByteArray& path, Place& place, LinkAtName link)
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

FileResult<int> openFolder(const QString& folder)
{
    const int handle = again([&] {
        return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (handle < 0)
        return openFailure(errno);
    return handle;
}

quint64 deviceOf(int handle)
{
    struct stat st;
    return ::fstat(handle, &st) == 0 ? quint64(st.st_dev) : 0;
}

} // namespace safefile

using namespace safefile;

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


FoundAs FoundAsOf(const QString& path)
{
    struct stat st;
    const bool link = ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    return {link, FileIdOf(QFileInfo(path).absolutePath())};
}

