// Putting the new file in place of the file that was read: only while the name still leads to
// that file, unchanged, opened by no other program, and never over what another program put
// there meanwhile; every undo and every removal acts only on a name that holds the file it
// expects, looked at through the held folder right before.

#include "posix_p.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace safefile {

// What a rename reports when the file system cannot do what was asked of it.
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

int renameIn(int folder, const QByteArray& from, const QByteArray& to, unsigned flags)
{
    return sys().renameat2(folder, from.constData(), folder, to.constData(), flags);
}



// A write lease on the file to be replaced, where the system grants one: no other program may
// have it open while it is held (its next save would go to the file taken out), and an open
// meanwhile breaks it, which tells of the open; the opener waits until the lease is given up.
class Lease
{
public:
    Lease(int fd, dev_t device) : fd(fd)
    {
#ifdef F_SETLEASE
        if (offered(device, Feature::Leases) == Offer::No)
            return;
        if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
            held = true;
            return;
        }
        const int error = errno;
        refused = error == EAGAIN;
        // A file system that grants none (NFS, most FUSE mounts) is not asked again.
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
            learned(device, Feature::Leases, false);
#else
        Q_UNUSED(device);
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
            return NewFile::removeIfAt(folder, from, moving).error;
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
    if (const FileProblem left = NewFile::removeIfAt(folder, aside, old.st); !left.ok())
        throw std::runtime_error(
            QStringLiteral("\"%1\" was rewritten, but its old content "
                           "could not be removed from \"%2\" (%3)")
                .arg(path, QFile::decodeName(aside), qt_error_string(left.error))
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
    const Lease lease(old.fd, file.device);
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
    const FileProblem left = NewFile::removeIfAt(folder, file.name, old.st);
    const QString at = QFile::decodeName(file.name);
    file.inPlace();
    if (!left.ok())
        throw std::runtime_error(QStringLiteral("\"%1\" was rewritten, but its old content "
                                                "could not be removed from \"%2\" (%3)")
                                     .arg(path, at, qt_error_string(left.error))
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


} // namespace safefile
