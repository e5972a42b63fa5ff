#pragma once

// What the rooms of the POSIX write layer share: the handles and places they work through, the
// new file, the file it replaces, and each room's calls for the others. Internal to files/.

#include "fileresult.h"
#include "filesystems_p.h"
#include "handlelimits.h"
#include "runthreads.h"
#include "safefile_p.h"
#include "systemcalls.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace safefile {

// ---- folders_posix.cpp: handles, places, and what the system says about files

// A handle closed when it goes.
struct Handle {
    int fd = -1;
    Handle() = default;
    explicit Handle(int fd) : fd(fd) {}
    Handle(Handle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// A call that a signal may cut short, made again until it is not.
template <typename Call> auto again(Call call)
{
    decltype(call()) r;
    do
        r = call();
    while (r < 0 && errno == EINTR);
    return r;
}

// Opens with open, and where the process holds as many handles as it may, once more after the
// closing threads closed those they hold.
template <typename Open> int openMakingRoom(Open open)
{
    int fd = again(open);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        ClosingThreads::drainAll();
        fd = again(open);
    }
    return fd;
}

FileProblem notRegular(mode_t mode);
FileProblem openFailure(int error);
qint64 modifiedMsOf(const struct stat& st);
FileStamp stampOf(const struct stat& st);
// The same file, as it was: same inode, size, modification and change time.
bool unchangedSince(const struct stat& now, const struct stat& then);
// Whether the inode at name in the folder is the given one (not followed).
bool standsAt(int folder, const QByteArray& name, const struct stat& file);
// Opens path only when it is a regular file once links are resolved.
Handle openRegular(const QByteArray& native, int flags, struct stat& st, FileProblem& why);

// A file's place: the folder it really lies in, open, and its name there.
struct Place {
    Handle folder;
    QByteArray name; // no slash, never "." or ".."
    bool exists = false;
    struct stat st {
    };                       // what stands at the name, not followed, when it exists
    mutable FileId folderId; // the folder's, once looked at (folderIdOf)
};
// Resolves path once into a held folder and a name in it.
FileProblem resolvePlace(const QByteArray& path, Place& place,
                         LinkAtName link = LinkAtName::Follow);
FileId folderIdOf(const Place& place);

// ---- stopguard_posix.cpp: the stop guard and its signals

// Records a named new file for a stop, which removes it while it holds the file; its slot, or -1.
int recordPendingName(int folder, const struct stat& file, const QByteArray& name);
void forgetPendingName(int slot);

// One step that a stop may not cut in two: the stop signals are held back in this thread and
// deferred in the others, then acted on once the step is over; after a stop, none begins. Steps
// nest: the outermost one holds the stops back and acts on them.
class StepThatMayNotBeCut
{
public:
    StepThatMayNotBeCut();
    ~StepThatMayNotBeCut();
    StepThatMayNotBeCut(const StepThatMayNotBeCut&) = delete;
    StepThatMayNotBeCut& operator=(const StepThatMayNotBeCut&) = delete;

private:
    void end();
    static thread_local int depth;
    sigset_t before;
};

// ---- newfile_posix.cpp: the new file

// What marks a new file of this program by its name: "Song.mid.msbnew-x7Qk2b". A run killed
// while such a file had its name leaves it behind; the next run in its folder removes it.
inline constexpr char NewFileMark[] = ".msbnew-";
inline constexpr int NewFileLetters = 6;
// And the song read, moved aside for a moment where the file system has no exchange, or left
// where another program's change put it: "Song.mid.msbold-x7Qk2b". Never removed by a run.
inline constexpr char OriginalMark[] = ".msbold-";
static_assert(sizeof OriginalMark == sizeof NewFileMark, "the marks are cut alike");

// A name beside target that no file had a moment ago, with the mark.
QByteArray freshNameBeside(const QByteArray& target, const char* mark = NewFileMark);
// Whether name is one that freshNameBeside gives with the mark.
bool isNewFileName(const char* name, const char* mark = NewFileMark);

// The new content's file until it is in place; whatever way the write ends before that, the
// file goes with this object, from a name that still holds it. While it has a name, it holds a
// lock on it, which tells a following run's removeLeftovers that this one is alive.
struct NewFile {
    int folder = -1;
    dev_t device = 0; // the folder's file system
    Handle file;
    QByteArray name; // empty while the file has none
    struct stat st {
    };
    int slot = -1; // its record for a stop, or -1

    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept; // takes other's file; the one it held goes
    ~NewFile();

    // Records the name for a stop; called inside a step that may not be cut.
    void named(const QByteArray& fresh);
    // It took its place: it is the file now, and never removed.
    void inPlace();
    // Removes name from the folder only while it holds the expected file, looked at right
    // before: nothing is wrong when it was removed, or when the name no longer holds that file
    // (what stands there stays); otherwise the problem carries the error of the removal.
    static FileProblem removeIfAt(int folder, const QByteArray& name, const struct stat& expected);
};

// The file that is to be replaced: held open, as it was read or looked at.
struct OldFile {
    int fd = -1;
    struct stat st {
    };
};

FileProblem fewHandles(int error);
// Opens a new file in the place's folder; the problem (too few handles, or a folder that
// refuses) carries the system's error number.
FileResult<NewFile> openNewFile(const Place& place, bool ownMode, bool mayBeUnnamed,
                                mode_t unnamedMode = 0600);
// Gives an unnamed file a fresh name beside target; a problem where the system gives it none.
FileProblem nameNewFile(NewFile& file, const QByteArray& target);
[[noreturn]] void failWrite(const QString& path, qint64 written, qint64 total, int error,
                            bool existed = true);
void writeAll(const QString& path, int fd, QByteArrayView data, bool existed = true);
// Writes data into a new file beside the place's name, with the old file's owner, group, mode
// and attributes; not yet durable, and unnamed where it may be. Throws as writeAll does.
FileResult<NewFile> writeNewFile(const QString& path, const Place& place, const OldFile* old,
                                 QByteArrayView data, bool mayBeUnnamed);

// ---- attributes_posix.cpp: what a file carries besides its bytes

FileResult<struct stat> keepOwnerAndMode(int fd, const struct stat& old);
FileProblem keepAttributes(int oldFd, int newFd, bool strict);
bool isProtected(int fd);

// ---- placing_posix.cpp: putting in place

// What keeps a file from being replaced at the place before anything is written.
FileProblem refusesReplace(const Place& place, const OldFile* old);
// Puts the named new file, its content durable, in the place of old (or where nothing stood).
FileProblem placeNewFile(const QString& path, const Place& place, const OldFile* old,
                         NewFile& file);
// Puts the named new file where nothing stood, as one step that a stop cannot cut.
FileProblem putInPlace(const QString& path, const Place& place, NewFile& file, const OldFile* old);

// ---- durability_posix.cpp: one recipe, new content, rename, folder

// A new file written on its own goes through the recipe here (a backup's, in backups_posix.cpp,
// keeps the same order); a group's go through it together, one flush of the file system serving
// each step (groupflush.h).
void syncData(const QString& path, int fd, qint64 total, bool existed = true);
void syncFolder(int folder);
// The named new file's content made durable, then put in place of old (or where nothing stood),
// then its folder made durable.
FileProblem placeDurably(const QString& path, const Place& place, const OldFile* old,
                         NewFile& file, qint64 size);

// ---- leftovers_posix.cpp: leftovers of killed runs

// The folder's path, for a message: as the system knows the handle, or else as the caller
// named a file in it.
QString folderPathOf(int folder, const QString& fileInFolder);
// Removes, once a run, the new files that killed runs left in the place's folder.
void removeLeftovers(const Place& place, const QString& fileInFolder);

} // namespace safefile

// What the system keeps of a file held open: its place and its handle, as it was read.
struct ReadFile::Open {
    safefile::Place place;
    safefile::Handle file;
    struct stat st {
    };
};
