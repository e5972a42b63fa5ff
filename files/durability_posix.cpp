// Durability: one recipe for a single song, a group and a backup alike. The new content is made
// durable (its own sync, or one flush of the whole file system for a group), then the rename
// puts it in place, then the folder is made durable (its own sync, or the flush after a group's
// renames). After a power cut at any moment, the file is its old self or its new self.

#include "posix_p.h"

#include <algorithm>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif

namespace safefile {

// Makes the new file's bytes durable. A file system that cannot sync (some network and FUSE
// mounts) says so; that is no failed write.
void syncData(const QString& path, int fd, qint64 total, bool existed)
{
    if (sys().fdatasync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        failWrite(path, total, total, errno, existed);
}

// Makes what was renamed into the folder survive a power cut, as the file's own sync does for
// its bytes.
void syncFolder(int folder)
{
    sys().fsync(folder);
}

FileProblem placeDurably(const QString& path, const Place& place, const OldFile* old,
                         NewFile& file, qint64 size)
{
    syncData(path, file.file.fd, size, old != nullptr);
    const FileProblem placed = placeNewFile(path, place, old, file);
    if (placed.ok())
        syncFolder(place.folder.fd);
    return placed;
}

FileProblem flushFileSystem(int handle)
{
#ifdef Q_OS_LINUX
    if (sys().syncfs(handle) == 0)
        return {};
    const int error = errno;
#else
    Q_UNUSED(handle);
    const int error = ENOSYS;
#endif
    return notFlushed(error);
}

bool canStage(const ReadFile& file)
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

} // namespace safefile
