// What a file carries besides its bytes, given to its new file before it takes its place: its
// owner, group and mode, and its extended attributes (its access list among them); and the flags
// that refuse a rewrite.

#include "posix_p.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace safefile {

namespace {

FileProblem notKept(const QString& why)
{
    return {FileProblemKind::NotKept, why};
}

} // namespace

// Gives the new file (open at fd) the old one's owner, group and mode, changing only what
// differs: a file system that stores no owners (FAT on a USB stick) gives every file the same,
// so nothing is changed there. Gives what the new file is then, or why they could not be kept.
FileResult<struct stat> keepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat now;
    if (::fstat(fd, &now) != 0)
        return notKept(qt_error_string(errno));
    const uid_t uid = now.st_uid == old.st_uid ? uid_t(-1) : old.st_uid;
    const gid_t gid = now.st_gid == old.st_gid ? gid_t(-1) : old.st_gid;
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (uid != uid_t(-1) || gid != gid_t(-1)) {
        if (::fchown(fd, uid, gid) != 0) {
            const int error = errno;
            return notKept(QStringLiteral("it belongs to user %1 and group %2, and the rewritten "
                                          "file could not be given them (%3)")
                               .arg(old.st_uid)
                               .arg(old.st_gid)
                               .arg(qt_error_string(error)));
        }
        if (::fstat(fd, &now) != 0)
            return notKept(qt_error_string(errno));
    }
    const mode_t wanted = old.st_mode & 07777;
    if ((now.st_mode & 07777) != wanted && ::fchmod(fd, wanted) != 0) {
        const int error = errno;
        return notKept(
            QStringLiteral("its permissions (%1) could not be given to the rewritten file (%2)")
                .arg(wanted, 4, 8, QLatin1Char('0'))
                .arg(qt_error_string(error)));
    }
    return now;
}

#ifdef Q_OS_LINUX
// The names of the extended attributes the file at fd has; none where the file system keeps
// none; or why the list could not be read.
FileResult<std::vector<QByteArray>> attributeNames(int fd)
{
    auto unread = [](int error) {
        return notKept(QStringLiteral("its extended attributes could not be read (%1)")
                           .arg(qt_error_string(error)));
    };
    std::vector<QByteArray> names;
    QByteArray list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno != ENOTSUP && errno != EOPNOTSUPP)
                return unread(errno);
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
        if (errno != ERANGE) // it grew between the two calls: once more
            return unread(errno);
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
// access list) and the old one lacks is taken away. Gives why one could not be kept. strict
// false (backups): kept where the medium keeps them, and no word otherwise.
FileProblem keepAttributes(int oldFd, int newFd, bool strict)
{
#ifdef Q_OS_LINUX
    const FileResult<std::vector<QByteArray>> listed = attributeNames(oldFd);
    if (!listed && strict)
        return listed.problem();
    const std::vector<QByteArray> names = listed ? listed.value() : std::vector<QByteArray>();
    const FileResult<std::vector<QByteArray>> given = attributeNames(newFd);
    for (const QByteArray& name : given ? given.value() : std::vector<QByteArray>()) {
        if (std::find(names.begin(), names.end(), name) != names.end())
            continue;
        if (::fremovexattr(newFd, name.constData()) != 0 && strict) {
            const int why = errno;
            return notKept(QStringLiteral("the rewritten file got the extended attribute %1 from "
                                          "its folder, and it could not be taken away (%2)")
                               .arg(QString::fromUtf8(name), qt_error_string(why)));
        }
    }
    QByteArray value, theirs;
    for (const QByteArray& name : names) {
        if (!attributeValue(oldFd, name, value)) {
            if (errno == ENODATA || !strict)
                continue; // gone since it was listed
            return notKept(QStringLiteral("its extended attribute %1 could not be read (%2)")
                               .arg(QString::fromUtf8(name), qt_error_string(errno)));
        }
        if (::fsetxattr(newFd, name.constData(), value.constData(), size_t(value.size()), 0) == 0)
            continue;
        const int why = errno;
        // One the system gives every new file (a security label) may already be the same.
        if (attributeValue(newFd, name, theirs) && theirs == value)
            continue;
        if (strict)
            return notKept(QStringLiteral("its extended attribute %1 could not be given to the "
                                          "rewritten file (%2)")
                               .arg(QString::fromUtf8(name), qt_error_string(why)));
    }
#else
    Q_UNUSED(oldFd);
    Q_UNUSED(newFd);
    Q_UNUSED(strict);
#endif
    return {};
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

} // namespace safefile
