#include "listing.h"

#include "shown.h"

#include <QFile>

#include <memory>

#ifdef Q_OS_WIN
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#else
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef Q_OS_WIN

namespace {

FolderEntry::Kind kindOf(const struct stat& st)
{
    return S_ISREG(st.st_mode)   ? FolderEntry::Kind::File
           : S_ISDIR(st.st_mode) ? FolderEntry::Kind::Folder
                                 : FolderEntry::Kind::Other;
}

} // namespace

FolderListing ListFolder(const QString& folder, const std::function<bool(const QString&)>& wanted,
                         LookFor look, LinkAtName link)
{
    FolderListing listing;
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == LinkAtName::Refuse ? O_NOFOLLOW : 0);
    const int handle = ::open(QFile::encodeName(folder).constData(), flags);
    if (handle < 0)
        return listing;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(handle), &::closedir);
    if (!dir) {
        ::close(handle);
        return listing;
    }
    listing.readable = true;
    const int at = dirfd(dir.get());
    // Whether the number the listing gives each file is the file's own, as on the file systems
    // of disks and sticks; some (FUSE, some overlays) give other numbers there.
    struct stat st;
    if (::fstat(at, &st) == 0)
        listing.folder = {quint64(st.st_dev), quint64(st.st_ino)};
    const quint64 folderDevice = listing.folder.device;
    enum class Tells {
        NotYetKnown,
        Yes,
        No
    } listingTells =
        look == LookFor::Identity && listing.folder.known() ? Tells::NotYetKnown : Tells::No;
    while (const dirent* found = ::readdir(dir.get())) {
        const char* raw = found->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0')))
            continue;
        FolderEntry entry;
        entry.hidden = raw[0] == '.';
        entry.decodable = QUtf8StringView(raw, qsizetype(std::strlen(raw))).isValidUtf8();
        entry.name = entry.decodable ? QFile::decodeName(raw) : ShownBytes(QByteArray(raw));
        unsigned char type = found->d_type;
        if (type == DT_UNKNOWN) { // some file systems do not say: ask
            if (::fstatat(at, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue;   // gone since it was listed
                st.st_mode = 0; // cannot be looked at: named as no regular file, if wanted
            }
            type = S_ISLNK(st.st_mode)   ? DT_LNK
                   : S_ISDIR(st.st_mode) ? DT_DIR
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_FIFO; // or another kind: all are Other here
        }
        if (type == DT_DIR) { // one whose name is no text too, to be named
            entry.kind = FolderEntry::Kind::Folder;
#ifdef Q_OS_DARWIN
            // Hidden by its flag too, as the Finder hides it.
            if (::fstatat(at, raw, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_flags & UF_HIDDEN))
                entry.hidden = true;
#endif
            listing.entries.push_back(std::move(entry));
            continue;
        }
        if (!wanted(entry.name))
            continue;
        if (!entry.decodable) { // it cannot be opened by its name: nothing more to learn
            listing.entries.push_back(std::move(entry));
            continue;
        }
        entry.link = type == DT_LNK;
        if (type == DT_REG) {
            entry.kind = FolderEntry::Kind::File;
            // Its id, when asked for: as the listing tells it where it tells the files' own.
            if (listingTells == Tells::Yes && found->d_ino != 0) {
                entry.id = {folderDevice, quint64(found->d_ino)};
                entry.idTold = true;
            } else if (look != LookFor::Kind && ::fstatat(at, raw, &st, 0) == 0) {
                entry.id = {quint64(st.st_dev), quint64(st.st_ino)};
                // The first file looked at shows whether the listing's numbers are the files': a
                // sample, for file systems that tell their own numbers or none. Two names that
                // tell one number are looked at again (idTold), so a wrong number never makes
                // two songs one.
                if (listingTells == Tells::NotYetKnown)
                    listingTells = entry.id == FileId{folderDevice, quint64(found->d_ino)}
                                       ? Tells::Yes
                                       : Tells::No;
            }
        } else if (type == DT_LNK) {
            // What it leads to; one that leads nowhere is Other.
            if (::fstatat(at, raw, &st, 0) == 0) {
                entry.kind = kindOf(st);
                entry.id = {quint64(st.st_dev), quint64(st.st_ino)};
            }
            if (entry.kind == FolderEntry::Kind::Folder)
                continue; // a link to a folder is neither a file nor a folder to enter
        }
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

#else

FolderListing ListFolder(const QString& folder, const std::function<bool(const QString&)>& wanted,
                         LookFor, LinkAtName)
{
    FolderListing listing;
    if (!QFileInfo(folder).isReadable())
        return listing;
    listing.readable = true;
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (QDirIterator it(folder, all); it.hasNext();) {
        it.next();
        const QFileInfo info = it.fileInfo();
        FolderEntry entry;
        entry.name = info.fileName();
        entry.hidden = info.isHidden();
        entry.link = info.isSymLink();
        entry.kind = info.isFile()  ? FolderEntry::Kind::File
                     : info.isDir() ? FolderEntry::Kind::Folder
                                    : FolderEntry::Kind::Other;
        if (entry.kind == FolderEntry::Kind::Folder && entry.link)
            continue; // a link to a folder is neither a file nor a folder to enter
        if (entry.kind != FolderEntry::Kind::Folder && !wanted(entry.name))
            continue;
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

#endif

#ifdef Q_OS_LINUX

namespace {

// A mount point as the table of mounts writes it: a blank, a tab, a line break and a backslash
// as three octal digits behind a backslash.
QByteArray unescapedMountPoint(const QByteArray& field)
{
    QByteArray point;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                point += char(code);
                i += 3;
                continue;
            }
        }
        point += field.at(i);
    }
    return point;
}

} // namespace

bool MountsWithin(const QStringList& folders)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return true; // not told: look at each file
    QList<QByteArray> within;
    for (const QString& folder : folders) {
        char* real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
        if (!real)
            continue; // nothing to list there
        QByteArray path(real);
        std::free(real);
        if (!path.endsWith('/'))
            path += '/';
        within << path;
    }
    // One line a mount: its id, its parent's, the device, the root, the mount point, ...
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray point = unescapedMountPoint(fields.at(4));
        for (const QByteArray& folder : within) {
            if (point.startsWith(folder) && point.size() > folder.size())
                return true;
        }
    }
    return false;
}

#else

bool MountsWithin(const QStringList&)
{
    return false;
}

#endif
