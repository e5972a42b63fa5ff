// Safe file handling on Windows, through Qt: QSaveFile writes the new file beside the old one
// and renames it over the old one; the file's stamp is looked at right before. A file another
// program holds open without sharing deletion refuses the rename. The new file gets the access
// list its folder hands new files, not the old file's own: not yet kept here.

#include "handlelimits.h"
#include "safefile_p.h"
#include "stops.h"
#include "systemcalls.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

using namespace safefile;

namespace {

FileProblem regularOrWhyNot(const QFileInfo& info)
{
    if (!info.exists())
        return {FileProblemKind::Missing, QStringLiteral("the file does not exist")};
    if (!info.isFile())
        return {FileProblemKind::NotRegular, QStringLiteral("it is not a regular file")};
    return {};
}

FileStamp stampOf(const QFileInfo& info)
{
    return info.isFile() ? FileStamp{info.size(), info.lastModified().toMSecsSinceEpoch()}
                         : FileStamp{};
}

// Drops the new file and throws: the old one stays as it was.
[[noreturn]] void abandon(QSaveFile& file, const QString& path, qint64 written, qint64 total)
{
    const QString message = writeFailure(path, written, total, file.errorString());
    file.cancelWriting();
    throw std::runtime_error(message.toStdString());
}

// Writes data in place of the file at path, which must still have the stamp it had (or still
// not exist, for an invalid stamp).
FileProblem replaceChecked(const QString& path, const FileStamp& expected, QByteArrayView data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return folderRefuses(file.errorString());
    // In blocks, each count checked: on a full disk one large write can come back short with no
    // error, and committing then would put a cut file in place of the whole one. The error text
    // is taken before cancelWriting(), which resets it.
    constexpr qint64 Block = 64 * 1024;
    const qint64 total = data.size();
    for (qint64 at = 0; at < total; at += Block) {
        const qint64 size = qMin(Block, total - at);
        const qint64 written = file.write(data.data() + at, size);
        if (written != size)
            abandon(file, path, at + qMax<qint64>(written, 0), total);
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        abandon(file, path, total, total);
    pauseBeforeReplace(path);
    // Looked at right before the commit: a file saved or put there meanwhile is not replaced.
    if (stampOf(QFileInfo(path)) != expected) {
        file.cancelWriting();
        return changedMeanwhile();
    }
    if (!file.commit()) {
        // A sharing violation: another program holds the file open.
        if (file.error() == QFileDevice::RenameError && QFileInfo(path).isFile() &&
            stampOf(QFileInfo(path)) == expected)
            return heldOpen();
        throw std::runtime_error(
            writeFailure(path, total, total, file.errorString()).toStdString());
    }
    return {};
}

} // namespace

struct ReadFile::Open {
    FileStamp stamp;
};

ReadFile::ReadFile() = default;
ReadFile::~ReadFile() = default;
ReadFile::ReadFile(ReadFile&&) noexcept = default;
ReadFile& ReadFile::operator=(ReadFile&&) noexcept = default;

ReadFile ReadRegularFile(const QString& path, char* into, qint64 max, FileAccess access,
                         LookForMore lookForMore, KeepOpen keep, const ReadFile*,
                         const FoundAs* found)
{
    ReadFile result;
    result.path = path;
    const QFileInfo info(path);
    if (result.problem = regularOrWhyNot(info); !result.problem.ok())
        return result;
    QFile file(path);
    if (!file.open((access == FileAccess::ReadWrite ? QIODevice::ReadWrite : QIODevice::ReadOnly) |
                   QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        result.problem = {FileProblemKind::CannotOpen,
                          QStringLiteral("it cannot be opened (%1)").arg(file.errorString())};
        return result;
    }
    result.size = file.size();
    result.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    result.stamp = {result.size, result.modifiedMs};
    result.read = file.read(into, max);
    char probe;
    result.more =
        lookForMore == LookForMore::Yes && result.read == max && file.read(&probe, 1) == 1;
    if (result.read < 0) {
        result.problem = {FileProblemKind::ReadFailed, file.errorString()};
        result.read = 0;
    }
    if (keep == KeepOpen::Yes && found && !found->link && info.isSymLink()) {
        result.problem = {FileProblemKind::NotRegular,
                          QStringLiteral("it is a link, and what a link points to is not "
                                         "replaced")};
        return result;
    }
    if (keep != KeepOpen::No && result.problem.ok()) {
        result.open = std::make_unique<ReadFile::Open>();
        result.open->stamp = {result.size, result.modifiedMs};
    }
    return result;
}

FileProblem OpenRegularFile(const QString& path, QFile& file)
{
    if (const FileProblem why = regularOrWhyNot(QFileInfo(path)); !why.ok())
        return why;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::ExistingOnly)) {
        return {FileProblemKind::CannotOpen,
                QStringLiteral("it cannot be opened (%1)").arg(file.errorString())};
    }
    return {};
}

FileId FileIdOf(const QString&)
{
    return {}; // not told here: folders are then not compared
}

bool SameFile(const QString& a, const QString& b)
{
    const QString first = QFileInfo(a).canonicalFilePath(),
                  second = QFileInfo(b).canonicalFilePath();
    return !first.isEmpty() && first.compare(second, Qt::CaseInsensitive) == 0;
}

bool FolderLiesWithin(const QString& folder, const QString& within)
{
    QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!QFileInfo::exists(at) && !QDir(at).isRoot())
        at = QFileInfo(at).absolutePath();
    const QString inner = QFileInfo(at).canonicalFilePath() + u'/';
    const QString outer = QFileInfo(within).canonicalFilePath() + u'/';
    return outer.size() > 1 && inner.startsWith(outer, Qt::CaseInsensitive);
}

FileStamp StampOf(const QString& path, bool* isLink)
{
    const QFileInfo info(path);
    if (isLink)
        *isLink = info.isSymLink();
    return stampOf(info);
}

QString NotRegularReason(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile() ? QStringLiteral("it is not a regular file") : QString();
}

FileProblem ReplaceReadFile(ReadFile& file, QByteArrayView data)
{
    const std::unique_ptr<ReadFile::Open> open = std::move(file.open);
    if (!open)
        return ReplaceFileSafely(file.path, data);
    return replaceChecked(file.path, open->stamp, data);
}

FileProblem ReplaceFileSafely(const QString& path, QByteArrayView data, LinkAtName link)
{
    const QFileInfo info(path);
    if (link == LinkAtName::Refuse && info.isSymLink())
        return {FileProblemKind::NotRegular,
                QStringLiteral("it is a link, and what a link points to is not replaced")};
    if (info.exists() && !info.isFile())
        return {FileProblemKind::NotRegular, QStringLiteral("it is not a regular file")};
    return replaceChecked(path, stampOf(info), data);
}

FileProblem WriteNewFile(const QString& path, QByteArrayView data)
{
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return {FileProblemKind::Changed,
                QStringLiteral("a file of that name was made meanwhile; it is left as it is")};
    return replaceChecked(path, FileStamp{}, data);
}

FoundAs FoundAsOf(const QString& path)
{
    return {QFileInfo(path).isSymLink(), {}};
}


QStringList TakeRemovedLeftovers()
{
    return {};
}

void RemoveLeftoversBeside(const QString&) {}

void safefile::forgetLeftovers() {}

// Windows has no flush of a whole file system that a user may call: every file is made durable
// on its own (FlushFileBuffers), and nothing is staged.
struct safefile::StagedFile::Impl {
};
StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;

bool safefile::canStage(const ReadFile&)
{
    return false;
}

FileProblem safefile::stageReplacement(ReadFile&, QByteArrayView, StagedFile&)
{
    return folderRefuses(QStringLiteral("this system has no flush of a whole file system"));
}

int safefile::stagedFolder(const StagedFile&)
{
    return -1;
}

FileResult<int> safefile::openFolder(const QString&)
{
    return FileProblem{FileProblemKind::CannotOpen,
                       QStringLiteral("this system gives no handle of a folder to flush")};
}

quint64 safefile::deviceOf(int)
{
    return 0;
}


int safefile::songsAGroupMayHold(int wanted)
{
    return handles::songsAGroupMayHold(handles::ForFullGroups, wanted);
}

FileProblem safefile::flushFileSystem(int)
{
    return notFlushed(ENOSYS);
}

FileProblem safefile::placeStaged(StagedFile&, ReadFile&, ClosingThreads*)
{
    return folderRefuses(QStringLiteral("this system has no flush of a whole file system"));
}

FileProblem CheckReplaceable(const QString& path)
{
    if (const QString why = NotRegularReason(path); !why.isEmpty())
        return {FileProblemKind::NotRegular, why};
    if (!QFileInfo(QFileInfo(path).absolutePath()).isWritable())
        return folderRefuses(QStringLiteral("it is write-protected"));
    return {};
}

FileResult<BackupCopy> BackUpReadFile(const ReadFile& song, QByteArrayView bytes,
                                      const QString& backupRoot, Durability,
                                      const EarlierCopy& isEarlier)
{
    const QString target = BackupPathFor(song.path, backupRoot);
    auto refused = [](const QString& why) {
        return FileProblem{FileProblemKind::FolderRefuses, why};
    };
    if (SameFile(target, song.path))
        return refused(QStringLiteral("its backup \"%1\" would be the song itself").arg(target));
    if (QFileInfo(target).isFile()) {
        QFile copy(target);
        const QByteArray held = copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
        if (copy.error() == QFileDevice::NoError &&
            (isEarlier ? isEarlier(held) : QByteArrayView(held) == bytes))
            return BackupCopy::EarlierKept; // an earlier run's copy holds the older original
        return refused(QStringLiteral("its backup \"%1\" holds another file than a copy of this "
                                      "song; it is left as it is")
                           .arg(target));
    }
    if (QFileInfo::exists(target))
        return refused(
            QStringLiteral("its backup \"%1\" is taken by something that is no file").arg(target));
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        return refused(QStringLiteral("the backup folder \"%1\" cannot be made").arg(folder));
    try {
        if (const FileProblem why = replaceChecked(target, FileStamp{}, bytes); !why.ok()) {
            if (why.kind == FileProblemKind::Changed)
                return BackupCopy::EarlierKept; // made meanwhile by another run
            return why;
        }
    } catch (const std::exception& e) {
        return refused(
            QStringLiteral("its backup cannot be written: %1").arg(QString::fromUtf8(e.what())));
    }
    QFile copy(target);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(QDateTime::fromMSecsSinceEpoch(song.modifiedMs),
                         QFileDevice::FileModificationTime);
    return BackupCopy::Made;
}

void RemoveBackup(const QString& path, const QString& backupRoot)
{
    QFile::remove(BackupPathFor(path, backupRoot));
}

// The console ends the program on Ctrl+C; a run is not asked to stop between two songs here.
StopsBetweenSongs::StopsBetweenSongs() = default;
StopsBetweenSongs::~StopsBetweenSongs() = default;

void AskToStopOnClosedPipe() {}

void SayWhenStoppedAtOnce(const QByteArray&) {}

int StopAsked()
{
    return 0;
}

void EndAsStoppedBy(int signal)
{
    std::fflush(nullptr); // what was printed stands
    std::_Exit(128 + signal);
}

// The table of calls holds only the test's moment before a replace here: the Windows body makes
// its calls through Qt.
const safefile::SystemCalls& safefile::SystemCalls::real()
{
    static const SystemCalls calls{};
    return calls;
}

safefile::SystemCalls& safefile::sys()
{
    static SystemCalls calls = SystemCalls::real();
    return calls;
}

void safefile::forgetFileSystems() {}
