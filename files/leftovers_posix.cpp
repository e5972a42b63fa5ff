// Leftovers: the new files that runs killed before they could remove them left beside the songs
// (named "Song.mid.msbnew-x7Qk2b"), removed by the next run that looks into their folder; one a
// live run holds locked stays.

#include "posix_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace safefile {

namespace {
// The leftovers of earlier runs removed so far, for the run to say; and the folders looked at.
// Both are forgotten when the run says them (TakeRemovedLeftovers) or ends (RunMemory).
std::mutex leftoversLock;
QStringList removedLeftovers;
std::vector<std::pair<dev_t, ino_t>> foldersLookedAt;
} // namespace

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

void forgetLeftovers()
{
    const std::lock_guard<std::mutex> lock(leftoversLock);
    foldersLookedAt.clear();
    removedLeftovers.clear();
}

} // namespace safefile

using namespace safefile;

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

