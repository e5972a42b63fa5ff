// The new file: made beside the file it will replace, unnamed where the file system allows (a
// run killed halfway then leaves nothing), or under a marked name recorded for a stop; written
// whole, or the write says why with its byte counts.

#include "posix_p.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace safefile {


// A name beside target that no file had a moment ago: "Song.mid.msbnew-x7Qk2b"; a long name is
// cut so that the whole stays within what a file system takes.
QByteArray freshNameBeside(const QByteArray& target, const char* mark)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int tail = int(sizeof NewFileMark - 1) + NewFileLetters;
    QByteArray name = target.left(NAME_MAX - tail) + mark + QByteArray(NewFileLetters, 'X');
    for (qsizetype i = name.size() - NewFileLetters; i < name.size(); ++i)
        name[i] = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

// Whether name is one that freshNameBeside gives with the mark.
bool isNewFileName(const char* name, const char* mark)
{
    const size_t length = std::strlen(name);
    constexpr size_t tail = sizeof NewFileMark - 1 + NewFileLetters;
    if (length <= tail || std::memcmp(name + length - tail, mark, sizeof NewFileMark - 1) != 0)
        return false;
    return std::all_of(name + length - NewFileLetters, name + length,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}


void NewFile::named(const QByteArray& fresh)
{
    name = fresh;
    ::flock(file.fd, LOCK_EX | LOCK_NB);
    if (st.st_ino == 0)
        ::fstat(file.fd, &st);
    slot = recordPendingName(folder, st, fresh);
}

void NewFile::inPlace()
{
    const StepThatMayNotBeCut step;
    forgetPendingName(std::exchange(slot, -1));
    name.clear();
}

NewFile::~NewFile()
{
    if (name.isEmpty())
        return;
    const StepThatMayNotBeCut step;
    removeIfAt(folder, name, st);
    forgetPendingName(slot);
}

FileProblem NewFile::removeIfAt(int folder, const QByteArray& name, const struct stat& expected)
{
    if (!standsAt(folder, name, expected) || sys().unlinkat(folder, name.constData(), 0) == 0 ||
        errno == ENOENT)
        return {};
    const int error = errno;
    return {FileProblemKind::FolderRefuses,
            QStringLiteral("it could not be removed from \"%1\" (%2)")
                .arg(QFile::decodeName(name), qt_error_string(error)),
            error};
}

NewFile::NewFile(NewFile&& other) noexcept
    : folder(other.folder), device(other.device), file(std::move(other.file)),
      name(std::exchange(other.name, {})), st(other.st), slot(std::exchange(other.slot, -1))
{}

NewFile& NewFile::operator=(NewFile&& other) noexcept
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

FileProblem fewHandles(int error)
{
    return {FileProblemKind::FewHandles,
            QStringLiteral("the system allows this program too few file handles to write it (%1)")
                .arg(qt_error_string(error))};
}


// Opens a new file in the place's folder. Where the file system allows, the file has no name
// until it is whole, so that a run killed halfway leaves nothing behind; elsewhere (FAT on a USB
// stick) it gets a fresh name beside the target, recorded for a stop before it exists. A named
// one is made readable by its owner alone until it is given the old file's mode (ownMode); an
// unnamed one, which no other program can open, gets unnamedMode at once (the old file's
// permissions, so that they need no change of their own where the umask leaves them). A file
// that is new gets the mode any new file gets, and a name (older kernels give an unnamed file
// no umask on some file systems).
FileResult<NewFile> openNewFile(const Place& place, bool ownMode, bool mayBeUnnamed,
                                mode_t unnamedMode)
{
    auto refused = [](int error) {
        FileProblem why = error == EMFILE || error == ENFILE
                              ? fewHandles(error)
                              : folderRefuses(qt_error_string(error));
        why.error = error;
        return why;
    };
    NewFile file;
    file.folder = place.folder.fd;
    file.device = dev_t(folderIdOf(place).device);
#ifdef O_TMPFILE
    if (ownMode && mayBeUnnamed && offered(file.device, Feature::UnnamedFiles) != Offer::No) {
        file.file = Handle(openMakingRoom([&] {
            return sys().openat(place.folder.fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, unnamedMode);
        }));
        if (file.file.fd >= 0)
            return file;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return refused(errno);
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
            return file;
        }
        if (errno != EEXIST)
            return refused(errno);
    }
    return refused(EEXIST);
}

// Gives an unnamed file a fresh name beside the target; a problem where the system gives it
// none.
FileProblem nameNewFile(NewFile& file, const QByteArray& target)
{
    auto noName = [](int error) {
        FileProblem why = folderRefuses(qt_error_string(error));
        why.error = error;
        return why;
    };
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
            return {};
        }
        if (errno != EEXIST) {
            const int error = errno;
            // No name by handle on this file system: its next files are named from the start.
            if (error != ENAMETOOLONG)
                learned(file.device, Feature::UnnamedFiles, false);
            return noName(error);
        }
    }
    return noName(EEXIST);
#else
    Q_UNUSED(file);
    Q_UNUSED(target);
    return noName(ENOSYS);
#endif
}

[[noreturn]] void failWrite(const QString& path, qint64 written, qint64 total, int error, bool existed)
{
    // A full disk is said in words with the room left, not as the system's error text.
    const QString cause =
        error == ENOSPC || error == EDQUOT || error == 0 ? QString() : qt_error_string(error);
    throw std::runtime_error(writeFailure(path, written, total, cause, existed).toStdString());
}

void writeAll(const QString& path, int fd, QByteArrayView data, bool existed)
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


// Writes data into a new file beside the place's name, with the old file's owner, group, mode
// and attributes; not yet durable, and unnamed where it may be. Throws as writeAll does.
FileResult<NewFile> writeNewFile(const QString& path, const Place& place, const OldFile* old,
                                 QByteArrayView data, bool mayBeUnnamed)
{
    const mode_t unnamedMode = old ? old->st.st_mode & 0777 : 0600;
    FileResult<NewFile> opened = openNewFile(place, old != nullptr, mayBeUnnamed, unnamedMode);
    if (!opened)
        return opened;
    NewFile& file = opened.value();
    writeAll(path, file.file.fd, data, old != nullptr);
    if (!old)
        return opened;
    const FileResult<struct stat> kept = keepOwnerAndMode(file.file.fd, old->st);
    if (!kept)
        return kept.problem();
    file.st = kept.value();
    if (const FileProblem why = keepAttributes(old->fd, file.file.fd, true); !why.ok())
        return why;
    return opened;
}


} // namespace safefile
