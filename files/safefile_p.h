#pragma once

// What the POSIX and Windows bodies of safefile.h share.

#include "runthreads.h"
#include "safefile.h"

#include <memory>

namespace safefile {

// What to say about a failed write. A write cut short often comes back with no error at all;
// the free space then tells whether the disk is full. Asked before the new file is removed.
// existed: a file stood at path, and was left as it was; otherwise nothing was written there.
QString writeFailure(const QString& path, qint64 written, qint64 total, const QString& error,
                     bool existed = true);

// The test's pause before a new file takes its place (SystemCalls::beforeReplace), if one is
// set.
void pauseBeforeReplace(const QString& path);

FileProblem folderRefuses(const QString& why);
FileProblem changedMeanwhile();
FileProblem heldOpen();

// One file's new content written beside it, not yet durable nor in place: the first half of
// ReplaceReadFile, for a group whose content one flush of the file system makes durable
// (FlushGroup). However it ends before it is placed, its new file goes with it.
class StagedFile
{
public:
    StagedFile();
    ~StagedFile();
    StagedFile(StagedFile&&) noexcept;
    StagedFile& operator=(StagedFile&&) noexcept;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// Whether the file that was read (held open) lies on a file system that flushFileSystem makes
// durable as a whole: a local one the system flushes in one call. Elsewhere (a network or FUSE
// mount, whose flush of the whole may reach no disk) a file is rewritten on its own.
bool canStage(const ReadFile& file);

// Writes data as the new content of the file that was read (held open, KeepOpen::Yes) into a new
// file beside it, with ReplaceReadFile's care, but makes nothing durable and puts nothing in
// place. A problem leaves the file as it was, and let go; throws as ReplaceReadFile does.
FileProblem stageReplacement(ReadFile& file, QByteArrayView data, StagedFile& staged);

// A handle on the folder of a staged file, and on a folder named by its path (or why it cannot
// be opened; the caller closes it), and the device of a handle, for flushing each file system
// once.
int stagedFolder(const StagedFile& staged);
FileResult<int> openFolder(const QString& folder);
quint64 deviceOf(int handle);

// How many songs a group may hold, of wanted, under the handles the system allows the process
// (handlelimits.h), raised first where it may be; once a run. 1: one song at a time.
int songsAGroupMayHold(int wanted);

// Makes everything written to the file system that holds the handle durable; NotDurable, with
// the system's error, where the medium could not.
FileProblem flushFileSystem(int handle);
FileProblem notFlushed(int error);

// Forgets the folders looked into for leftovers, and those removed there that no one took
// (RunMemory).
void forgetLeftovers();

// Puts the staged file, its content made durable, in the place of the file that was read, with
// ReplaceReadFile's checks; the replaced file's last handle is closed on closing, or at once
// without. For Changed, file gets the file back, knowing its folder, for a read again.
FileProblem placeStaged(StagedFile& staged, ReadFile& file, ClosingThreads* closing);

} // namespace safefile
