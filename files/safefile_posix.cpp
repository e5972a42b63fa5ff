// The song: read through a folder held open, and replaced through it, on its own or staged for a
// group (groupflush.h). The map of the layer is at the top of safefile.h.

#include "posix_p.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace safefile {

// Writes data into a new file beside the place's name and puts it there, in place of old (held
// open) or where nothing stood, its content made durable first.
FileProblem replaceAt(const QString& path, const Place& place, const OldFile* old,
                      QByteArrayView data)
{
    if (const FileProblem why = refusesReplace(place, old); !why.ok())
        return why;
    removeLeftovers(place, path);
    for (bool mayBeUnnamed = true;; mayBeUnnamed = false) {
        FileResult<NewFile> written = writeNewFile(path, place, old, data, mayBeUnnamed);
        if (!written)
            return written.problem();
        NewFile& file = written.value();
        if (file.name.isEmpty() && !nameNewFile(file, place.name).ok())
            continue; // once more, as a named file
        return placeDurably(path, place, old, file, data.size());
    }
}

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

struct StagedFile::Impl {
    QString path;
    std::unique_ptr<ReadFile::Open> open;
    NewFile file;
    qint64 size = 0;
};

// Gives the unnamed new file a name; where the system gives it none, its content goes into a
// named file, made durable on its own.
void nameStaged(StagedFile::Impl& s)
{
    if (!s.file.name.isEmpty() || nameNewFile(s.file, s.open->place.name).ok())
        return;
    QByteArray content(qsizetype(s.size), Qt::Uninitialized);
    if (::pread(s.file.file.fd, content.data(), size_t(s.size), 0) != ssize_t(s.size))
        failWrite(s.path, 0, s.size, errno);
    const OldFile old{s.open->file.fd, s.open->st};
    FileResult<NewFile> named = writeNewFile(s.path, s.open->place, &old, content, false);
    if (!named)
        throw std::runtime_error(QStringLiteral("Writing \"%1\" failed: %2 (nothing was written)")
                                     .arg(s.path, named.problem().why)
                                     .toStdString());
    syncData(s.path, named->file.fd, s.size);
    s.file = std::move(named.value());
}

} // namespace safefile

using namespace safefile;

ReadFile::ReadFile() = default;
ReadFile::~ReadFile() = default;
ReadFile::ReadFile(ReadFile&&) noexcept = default;
ReadFile& ReadFile::operator=(ReadFile&&) noexcept = default;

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

StagedFile::StagedFile() = default;
StagedFile::~StagedFile() = default;
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;

FileProblem safefile::stageReplacement(ReadFile& read, QByteArrayView data, StagedFile& staged)
{
    const ReadFile::Open* open = read.open.get();
    if (!open)
        return changedMeanwhile();
    const OldFile old{open->file.fd, open->st};
    if (const FileProblem why = refusesReplace(open->place, &old); !why.ok())
        return why;
    removeLeftovers(open->place, read.path);
    FileResult<NewFile> written = writeNewFile(read.path, open->place, &old, data, true);
    if (!written)
        return written.problem();
    auto impl = std::make_unique<StagedFile::Impl>();
    impl->file = std::move(written.value());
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

FileProblem safefile::placeStaged(StagedFile& staged, ReadFile& file, ClosingThreads* closing)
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
        const int replaced = s.open->file.release();
        if (closing)
            closing->later(replaced);
        else
            ::close(replaced);
    }
    staged.impl.reset();
    return done;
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
