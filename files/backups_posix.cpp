// Backups: a copy of the song as read, made before it is replaced, relative to held handles of
// the backup folder's own folders, following no link below it.

#include "posix_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefile {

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
    // Both whole paths: QDir takes a path below a folder named relative to the working folder
    // for one of its own, and the copy would go one folder too deep.
    const QString below = QDir(QFileInfo(root).absoluteFilePath())
                              .relativeFilePath(QFileInfo(target).absoluteFilePath());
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
    FileResult<NewFile> opened = openNewFile(place, true, mayBeUnnamed);
    if (!opened)
        return refused(QStringLiteral("its backup \"%1\" cannot be written (%2)")
                           .arg(target, qt_error_string(opened.problem().error)));
    NewFile& file = opened.value();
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
    if (file.name.isEmpty() && !nameNewFile(file, place.name).ok())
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

} // namespace safefile

using namespace safefile;

FileResult<BackupCopy> BackUpReadFile(const ReadFile& song, QByteArrayView bytes,
                                      const QString& backupRoot, Durability durability,
                                      const EarlierCopy& isEarlier)
{
    const QString target = BackupPathFor(song.path, backupRoot);
    struct stat songSt;
    if (song.held())
        songSt = song.open->st;
    else if (::stat(QFile::encodeName(song.path).constData(), &songSt) != 0)
        return openFailure(errno);
    Place place;
    if (FileProblem why = backupPlace(backupRoot, target, place); !why.ok())
        return why;
    // What stands at the copy's place stays, and is taken only as a copy of this song's original.
    auto earlier = [&]() -> FileResult<BackupCopy> {
        if (FileProblem why = earlierCopy(place, target, songSt, bytes, isEarlier); !why.ok())
            return why;
        return BackupCopy::EarlierKept;
    };
    if (place.exists)
        return earlier();
    removeLeftovers(place, target);
    for (bool mayBeUnnamed = true;; mayBeUnnamed = false) {
        bool madeHere = false;
        const FileProblem done = writeBackup(song, songSt, bytes, target, place, mayBeUnnamed,
                                             durability == Durability::Now, madeHere);
        if (done.kind == FileProblemKind::Changed)
            continue; // the unnamed file could not be named: once more, named from the start
        if (!done.ok())
            return done;
        if (madeHere)
            return BackupCopy::Made;
        // Made meanwhile by another run.
        place.exists =
            ::fstatat(place.folder.fd, place.name.constData(), &place.st, AT_SYMLINK_NOFOLLOW) == 0;
        if (place.exists)
            return earlier();
        return BackupCopy::EarlierKept;
    }
}

void RemoveBackup(const QString& path, const QString& backupRoot)
{
    QFile::remove(BackupPathFor(path, backupRoot));
}
