#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

// Opening and replacing the user's files so that nothing waits for ever, nothing is read that
// is no file, and nothing is left half-done.

enum class OpenProblem {
    None,
    Missing,    // no such file
    NotRegular, // a FIFO, socket, device or folder, also behind a link
    Failed,     // any other reason the system gives (permissions, a read-only medium, ...)
};

struct OpenResult {
    OpenProblem problem = OpenProblem::None;
    QString why; // in words, beginning with "it" or "the file": "it is not a regular file (a FIFO)"
    bool opened() const { return problem == OpenProblem::None; }
};

struct FileRead {
    OpenResult open;
    qint64 size = 0;       // the file's size when it was opened
    qint64 modifiedMs = 0; // and its modification time, in ms since 1970
    qint64 read = 0;       // bytes read into the caller's memory
    bool more = false;     // the file holds more than was asked for
    QString readError;     // a read that failed after the open, or empty
};

// Reads up to max bytes of the file at path into into, only when path is a regular file once
// links are resolved. A FIFO would make the open wait for a writer for ever, and a device may do
// worse, so neither is opened; the opened handle is checked again, so a file swapped for one
// between a listing and the open is refused too. forWriting opens it for reading and writing
// (so that a write-protected file counts as one that cannot be opened), though nothing is
// written. A missing file is never created.
// more is looked for (one read more) only when asked.
enum class LookForMore { No, Yes };
FileRead ReadRegularFile(const QString& path, char* into, qint64 max, bool forWriting = false,
                         LookForMore lookForMore = LookForMore::No);

// Opens the file at path for reading into file, with the same care as ReadRegularFile, for
// readers that take a device rather than bytes (a photo may be hundreds of megabytes).
OpenResult OpenRegularFile(const QString& path, QFile& file);

// Whether two paths name one file, links followed: on a medium that ignores letter case, or
// through a second mount, two names that differ can. False when either cannot be looked at.
bool SameFile(const QString& a, const QString& b);

// A file's size and modification time (ms since 1970), or size -1 when it cannot be looked at:
// enough to tell whether it changed since it was read.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    bool operator==(const FileStamp&) const = default;
};
// Given isLink, it also says whether the path itself names a link (the stamp is then the
// target's), at the cost of one look for a file that is none.
FileStamp StampOf(const QString& path, bool* isLink = nullptr);

// "it is not a regular file (a FIFO)" and the like for what path is, or the empty text when it
// is a regular file or does not exist. Links are followed.
QString NotRegularReason(const QString& path);

enum class ReplaceProblem {
    None,
    FolderRefuses, // no new file can be made beside the old one
    NotRegular,    // what stands at the path is no regular file
    HardLinks,     // a rename would split the file from its other names
    OwnerNotKept,  // the new file cannot get the old one's owner, group or mode
};

struct ReplaceResult {
    ReplaceProblem problem = ReplaceProblem::None;
    QString why; // in words, for a file that was left as it was
    bool replaced() const { return problem == ReplaceProblem::None; }
};

// Writes data as the whole new content of path, safely: a new file is written beside the old
// one and renamed over it only when every byte was written and synced, so a failure at any
// point leaves the old file as it was. A file that exists keeps its owner, group and mode (as
// root, the new file is given them before the rename); where they cannot be kept, or where the
// file has more than one hard link, it is left as it was and the result says why. A link is
// followed: the file it points to is replaced. Throws std::runtime_error, naming the file and
// saying what went wrong with its byte counts, when writing fails after the new file was made.
ReplaceResult ReplaceFileSafely(const QString& path, QByteArrayView data);

// Tests only: with false, new files are always made under a name of their own, as on file
// systems that have no unnamed files (FAT).
void UseUnnamedNewFiles(bool use);

// What ReplaceFileSafely would refuse, found without writing anything: what stands at the path
// is no regular file, it has several hard links, the folder takes no new file, or (when not
// running as root) the file belongs to another user.
ReplaceResult CheckReplaceable(const QString& path);

// Where a backup of path is kept below backupRoot: its absolute path mirrored there,
// "/home/me/Songs/a.mid" as "ROOT/home/me/Songs/a.mid", and on Windows "C:\Songs\a.mid" as
// "ROOT\C\Songs\a.mid", so that putting everything back is one copy.
QString BackupPathFor(const QString& path, const QString& backupRoot);

// Copies the file at path to BackupPathFor(path, backupRoot), byte for byte and durably (the
// copy is on the disk before this returns). A copy that exists already is kept as it is: it
// holds an older original. Returns why the copy failed, or the empty text.
QString BackUpFile(const QString& path, const QString& backupRoot);
