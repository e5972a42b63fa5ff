#pragma once

// One shape for what a call of the write layer gives back: a value, or the FileProblem that kept
// it from one (qBittorrent's utils/io.h gives back the same; std::expected where the compiler
// has it). FileProblem alone is the shape of a call that gives back nothing else.

#include <QString>

#include <utility>
#include <variant>

enum class FileProblemKind {
    None,
    Missing,       // no such file
    NotRegular,    // a FIFO, socket, device or folder, also behind a link; a link to nothing
    CannotOpen,    // any other reason the system gives (permissions, a read-only medium, ...)
    ReadFailed,    // a read that failed after the open
    FolderRefuses, // no new file can be made beside the old one, or none may take its place
    HardLinks,     // a rename would split the file from its other names
    NotKept,       // its owner, group, mode or extended attributes cannot be given to a new file
    Protected,     // the file is marked immutable or append-only
    Changed,       // it changed since it was read, or another file took its name meanwhile
    HeldOpen,      // another program holds it open
    NotDurable,    // the medium could not make the new content durable; the file was left as it was
    NotTried,      // the run ended before it came to this file, which was left as it was
    FewHandles,    // the system allows the process too few handles to write it now
    Displaced,     // another program's change met this one's undo: the file's content as it was
                   // read stands at another name beside it, which the words give
};

struct FileProblem {
    FileProblemKind kind = FileProblemKind::None;
    QString why;   // in words, beginning with "it" or "the": "it is not a regular file (a FIFO)"
    int error = 0; // the system's error number, where one call's failure is the reason
    bool ok() const { return kind == FileProblemKind::None; }
};

template <typename T> class FileResult
{
public:
    FileResult(T value) : held(std::move(value)) {}
    FileResult(FileProblem problem) : held(std::move(problem)) {}

    bool ok() const { return held.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(held); }
    const T& value() const { return std::get<0>(held); }
    T* operator->() { return &value(); }
    const FileProblem& problem() const
    {
        static const FileProblem none;
        return ok() ? none : std::get<1>(held);
    }

private:
    std::variant<T, FileProblem> held;
};
