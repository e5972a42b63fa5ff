#pragma once

#include "fileresult.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

// Opening and replacing the user's files so that nothing waits for ever, nothing is read that
// is no file, nothing is left half-done, and the file replaced is the file that was read, with
// all it carries.
//
// The map of the layer (a room is one source file of it; POSIX rooms, and safefile_windows.cpp
// is the Windows body of this header). Its callers for songs are midi/midifile.h and SongGroup
// (midi/songgroup.h); batch/pipeline.h draws the import's order of them.
//   safefile.h            this header: the calls a caller makes
//   groupflush.h/.cpp     many songs, one flush: a group's flushes and renames
//   stops.h               a run that stops between two songs, and says what it did
//   fileresult.h          a value or the FileProblem that kept it from one
//   filenames.h/.cpp      taking names apart and putting them together, on every system
//   safefile_p.h, posix_p.h  what the rooms share (staging and placing for a group)
//   safefile_common.cpp   what both bodies share: the words of a failed write and of common
//                         problems, where a backup goes, the moment tests take before a replace
//   systemcalls.h/_posix  the table of system calls the layer makes, which tests can replace
//   filesystems_p.h/_posix  what each file system offers (exchange, no-replace rename, hard
//                         links, unnamed files, naming by handle, leases, one flush), found once
//   handlelimits.h        the handles a run may hold, and the sizes derived from them
//   handlelimits_posix.cpp  the same, raised where the system allows more; where it allows too
//                         few, a group holds one song (FewHandles)
//   folders_posix.cpp     a path resolved once into a held folder and a name; looks at files
//   stopguard_posix.cpp   the stop guard: a stop waits for a step (naming or placing one new
//                         file, StepThatMayNotBeCut), then removes the named new files
//   newfile_posix.cpp     the new file beside the old one: unnamed, or named
//                         "Song.mid.msbnew-x7Qk2b" and recorded for the stop guard to remove
//   attributes_posix.cpp  owner, group, mode, extended attributes and flags, given to the new file
//   placing_posix.cpp     putting in place: exchange and check, or move aside and take a free name
//   durability_posix.cpp  one recipe: the new content durable, the rename, the folder durable;
//                         which files a group may take, and its flush of a whole file system
//   runthreads.h/.cpp     the threads a run owns: a helper, and those that close replaced songs
//   runmemory.h/.cpp      what the layer learns in a run (file systems, leftovers), forgotten
//                         when the run ends
//   backups_posix.cpp     a copy of the song as read, through held handles of the backup folder
//   leftovers_posix.cpp   the new files killed runs left, removed by the next run in their folder
//   safefile_posix.cpp    the song: read, then replaced on its own or staged for a group
//
// One song, in the order a caller makes the calls: ReadRegularFile (KeepOpen::Yes) resolves its
// name once and holds the file and its folder; BackUpReadFile copies it, when asked; then
// ReplaceReadFile writes the new content into a new file beside it, gives it all the song
// carries and makes it durable; before it takes the name, a write lease is taken and the held
// file must still be as read; the two are exchanged and what came out is checked again, and the
// exchange is undone otherwise (Changed, HeldOpen, Displaced); then the folder is made durable.
// A group: FlushGroup::add for each song in place of ReplaceReadFile, which checks the file's
// links, its protection and its folder and writes the new file on the caller's thread; then
// place(), which flushes and renames each one with ReplaceReadFile's checks on the thread that
// calls it, and settle() (groupflush.h); a group's backups are made ByFlush and joined with
// flushAlso. Changed hands the file back for a read again (ReadRegularFile's before). A run
// ends with TakeRemovedLeftovers.
//
// What goes wrong with a file travels as one FileProblem (fileresult.h): its kind, for callers
// that act on it, and the words that say why, for the user; a call that gives back a value as
// well gives back a FileResult, the value or the problem. What leaves the file as it was is a
// FileProblem; a write that fails after the new file was made throws std::runtime_error (the old
// file stays as it was there too), since it ends a run.

// A file's size and modification time (ms since 1970), or size -1 when it cannot be looked at;
// where the system tells them, its inode and change time too (a save within the same
// millisecond, or another file put in its place): enough to tell whether it changed since it was
// read.
struct FileStamp {
    qint64 size = -1;
    qint64 modifiedMs = 0;
    quint64 inode = 0;
    qint64 changedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// A regular file as it was read. Read with KeepOpen::Yes, it holds the file open, with the
// folder it really lies in, until it is replaced or let go: ReplaceReadFile then replaces this
// very file, and nothing that took its name since.
class ReadFile
{
public:
    ReadFile();
    ~ReadFile();
    ReadFile(ReadFile&&) noexcept;
    ReadFile& operator=(ReadFile&&) noexcept;

    QString path;          // as the caller named it
    FileProblem problem;   // why it was not opened, or not read to the end
    qint64 size = 0;       // the file's size when it was opened
    qint64 modifiedMs = 0; // and its modification time, in ms since 1970
    FileStamp stamp;       // all of the above that tells a change, when it was opened
    qint64 read = 0;       // bytes read into the caller's memory
    bool more = false;     // the file holds more than was asked for

    // The file was opened (a read may still have failed after that).
    bool opened() const { return problem.ok() || problem.kind == FileProblemKind::ReadFailed; }
    bool held() const { return bool(open); }

    struct Open; // what the system keeps of a file held open
    std::unique_ptr<Open> open;
};

enum class LookForMore { No, Yes };
enum class FileAccess { ReadOnly, ReadWrite };
enum class KeepOpen { No, Yes };

// A file's or folder's identity: its device and inode, where the system tells them.
struct FileId {
    quint64 device = 0, inode = 0;
    bool known() const { return device != 0 || inode != 0; }
    bool operator==(const FileId&) const = default;
};
// The identity of what path leads to, links followed; unknown when it cannot be looked at.
FileId FileIdOf(const QString& path);

// How a run found a file when it listed or looked at it. A name that was a link then is
// followed; a link that stands at any other name now was put there since, and is refused, never
// followed; and the folder it lay in, when known, must be the folder it lies in now (no link put
// on its way).
struct FoundAs {
    bool link = true;
    FileId folder;
};
// How the file at path is found now, for a later read that must find it so.
FoundAs FoundAsOf(const QString& path);

// Whether a link that stands at a file's own name is followed to the file it leads to.
enum class LinkAtName { Follow, Refuse };

// Reads up to max bytes of the file at path into into, only when path is a regular file once
// links are resolved. A FIFO would make the open wait for a writer for ever, and a device may do
// worse, so neither is opened; the opened handle is checked again, so a file swapped for one
// between a listing and the open is refused too. ReadWrite opens it for reading and writing (so
// that a write-protected file counts as one that cannot be opened), though nothing is written.
// A missing file is never created. more is looked for (one read more) only when asked. With
// KeepOpen::Yes the song's name is resolved once, here, and the file kept open for
// ReplaceReadFile; given found, the name must lead where it did then. Given before, a file that was
// read so and then changed (ReplaceReadFile said Changed), its name is looked up again in the same
// folder, and never followed as a link: what took the name meanwhile is read, and a link that took
// it is refused.
ReadFile ReadRegularFile(const QString& path, char* into, qint64 max,
                         FileAccess access = FileAccess::ReadOnly,
                         LookForMore lookForMore = LookForMore::No, KeepOpen keep = KeepOpen::No,
                         const ReadFile* before = nullptr, const FoundAs* found = nullptr);

// Opens the file at path for reading into file, with the same care as ReadRegularFile, for
// readers that take a device rather than bytes (a photo may be hundreds of megabytes).
FileProblem OpenRegularFile(const QString& path, QFile& file);

// Whether two paths name one file, links followed: on a medium that ignores letter case, or
// through a second mount, two names that differ can. False when either cannot be looked at.
bool SameFile(const QString& a, const QString& b);

// Whether folder is within, or is, the folder within, compared by device and inode on the way
// up, so that neither a link nor a second mount of the same folder hides it. A folder that does
// not exist yet is taken from the nearest one above it that does.
bool FolderLiesWithin(const QString& folder, const QString& within);

// Given isLink, it also says whether the path itself names a link (the stamp is then the
// target's), at the cost of one look for a file that is none.
FileStamp StampOf(const QString& path, bool* isLink = nullptr);

// "it is not a regular file (it is a FIFO)" and the like for what path is, or the empty text
// when it is a regular file or does not exist. Links are followed.
QString NotRegularReason(const QString& path);

// Writes data as the whole new content of the file that was read (held open, KeepOpen::Yes),
// safely: a new file is written in the folder the file really lies in, given the file's owner,
// group, mode and extended attributes (its access list among them), synced, and put in the
// file's place only while the name still leads to the file that was read, unchanged since, and
// no other program holds it open (where the system can tell). Otherwise, or where the file has
// several hard links or what it carries cannot be kept, the file stays as it was, nothing is
// left behind, and the result says why (Changed for a file that changed meanwhile: it may be
// read again). Throws std::runtime_error, naming the file and saying what went wrong with its
// byte counts, when writing fails after the new file was made. The file is let go, but for
// Changed: then it still knows its folder, for a read again (ReadRegularFile's before).
FileProblem ReplaceReadFile(ReadFile& file, QByteArrayView data);

// The same for a file that was not read: what stands at path now (a link is followed: the file
// it points to is replaced; or, with LinkAtName::Refuse, refused) is the file that may be
// replaced, and nothing that takes its place meanwhile; where nothing stands, the new file takes
// the name only while it is still free.
FileProblem ReplaceFileSafely(const QString& path, QByteArrayView data,
                              LinkAtName link = LinkAtName::Follow);

// Writes data as a new file at path (as ReplaceFileSafely does) only while nothing stands at its
// name: a file or a link made there since the run looked is left as it is (Changed).
FileProblem WriteNewFile(const QString& path, QByteArrayView data);

// What ReplaceFileSafely would refuse, found without writing anything: what stands at the path
// is no regular file, it has several hard links or is protected, the folder takes no new file,
// or (when not running as root) the file belongs to another user.
FileProblem CheckReplaceable(const QString& path);

// Where a backup of path is kept below backupRoot: its absolute path mirrored there,
// "/home/me/Songs/a.mid" as "ROOT/home/me/Songs/a.mid", and on Windows "C:\Songs\a.mid" as
// "ROOT\C\Songs\a.mid", so that putting everything back is one copy.
QString BackupPathFor(const QString& path, const QString& backupRoot);

// When what is written is made durable: before the call returns, or by a flush of the whole
// file system that the caller makes (FlushGroup) before it counts on it.
enum class Durability { Now, ByFlush };

// Whether a file found where a copy of a song would go is an earlier copy of that song's
// original (made by an earlier run, before the song was changed), given its bytes.
using EarlierCopy = std::function<bool(QByteArrayView copy)>;

// Copies the file that was read (its bytes as read, held open) to BackupPathFor(file.path,
// backupRoot), durably (the copy is on the disk before this returns, unless ByFlush), with the
// file's owner, group, mode, date and extended attributes where the backup's medium keeps them.
// The copy is made relative to a held handle of the backup folder, following no link below it:
// a link met there is named, and nothing is copied. A file that stands at the copy's place is
// kept as it is; it counts as an earlier copy (no copy is made, and the song may be written) only
// when isEarlier takes it, by default when it holds bytes byte for byte; otherwise the song is
// left, and the problem names the file. The result says whether this call made the copy.
enum class BackupCopy {
    Made,        // by this call: a song not written after all takes it away (RemoveBackup)
    EarlierKept, // an earlier copy of this song's original stands there, and stays
};
FileResult<BackupCopy> BackUpReadFile(const ReadFile& file, QByteArrayView bytes,
                                      const QString& backupRoot,
                                      Durability durability = Durability::Now,
                                      const EarlierCopy& isEarlier = {});

// Removes a backup copy this run made of a file that then changed before it was replaced: the
// copy is made again from what is read next.
void RemoveBackup(const QString& path, const QString& backupRoot);

// The new files that runs killed before they could remove them had left beside the files this
// run wrote (named "Song.mid.msbnew-x7Qk2b"), removed since the last call: each is found the
// first time the run writes into its folder. Their paths, for the run to say; a run ends with
// this call, and the next one looks into each folder again.
QStringList TakeRemovedLeftovers();
// Looks into the folder of file for such leftovers now (once a run, as a write there does), for
// a run that may write nothing there: one whose songs hold their pictures already.
void RemoveLeftoversBeside(const QString& file);
