#pragma once

#include "runthreads.h"
#include "safefile.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

// Files rewritten as a group, with one flush of the file system for all of them in place of one
// sync for each: the new content of every file is written beside it, then one flush makes all
// of it durable (backup copies made for the group too), then each new file takes its file's
// place, with ReplaceReadFile's checks (the file replaced is the file that was read), then one
// more flush makes the renames durable before any file of the group counts as replaced (in a
// run of groups, the next group's first flush serves as that one: place, then settle at the
// end). After a power cut or a pulled stick at any moment, each file is its old self or its new
// self.
//
// A flush that fails before the renames replaces no file of the group (their new files go, and
// each is told so); one that fails after them tells each file it may not be durable. A file on a
// file system that cannot be flushed as a whole (a network or FUSE mount; every file on Windows
// and macOS) is not taken: its caller replaces it on its own, as before.
class FlushGroup
{
public:
    struct Outcome {
        QString path;
        FileProblem problem;      // why it was not replaced; none: it was replaced
        QString notDurable;       // replaced, but the flush after the renames failed: why, in words
        ReadFile again;           // for Changed: the file, knowing its folder, for a read again
        std::exception_ptr error; // a write that failed after its new file was made
    };

    // The replaced files' last handles are closed on closing, or at once without.
    explicit FlushGroup(ClosingThreads* closing = nullptr);
    ~FlushGroup(); // what was not committed goes: no file is replaced
    FlushGroup(const FlushGroup&) = delete;
    FlushGroup& operator=(const FlushGroup&) = delete;

    // Whether the file that was read (held open, KeepOpen::Yes) can join a group.
    static bool takes(const ReadFile& file);
    // How many files a group may hold, of wanted, when two groups are under way at once: a
    // file holds three handles until its group is done, and the system allows a process only
    // so many (handlelimits.h). The closing threads keep room for handles::closingRoom of it.
    static int filesAllowed(int wanted);

    // Writes data as the new content of file (held open) beside it; nothing is durable or
    // replaced yet. A problem leaves the file as it was and out of the group; throws
    // std::runtime_error, naming the file, when writing fails after its new file was made.
    FileProblem add(ReadFile& file, QByteArrayView data);
    // The file system of folder is flushed with the group's content: a backup copy made there
    // for the group, without a sync of its own (Durability::ByFlush).
    void flushAlso(const QString& folder);

    int size() const;
    qint64 bytes() const;

    // A group's files put in place, their renames not yet flushed: the next group's place()
    // flushes them with its own content, or settle() does.
    struct Placed {
        std::vector<Outcome> outcomes; // in the order added
        std::vector<int> fileSystems;  // a handle on each file system concerned, owned
        Placed() = default;
        ~Placed();
        Placed(Placed&& other) noexcept;
        Placed& operator=(Placed&& other) noexcept;
        bool waiting() const { return !fileSystems.empty(); }
    };

    // Flush, renames, flush: the outcome of each file added, in the order added; the group is
    // empty again. A rename that throws ends the commit: the files after it are not replaced
    // (their outcome says so) and that file's outcome holds the error.
    std::vector<Outcome> commit();
    // commit in two halves, so that one flush serves two groups in turn: flushes the group's
    // content (and backups) together with the renames of before, the group placed before it (its
    // outcomes get notDurable if that flush fails), then puts each new file in place.
    Placed place(Placed* before = nullptr);
    // The flush after the renames, for a group no other follows.
    static void settle(Placed& placed);
    // Removes every new file: no file of the group is replaced.
    void abandon();
    // Returns once the handles of every file replaced so far are closed (the last close of a
    // replaced file frees its room on the medium, on threads of their own): at the end of a run.
    void waitForClosing();

private:
    struct Member;
    ClosingThreads* closing;
    std::vector<Member> members;
    std::vector<int> alsoFlushed; // folder handles, closed on commit
    qint64 total = 0;
    void closeAlsoFlushed();
};
