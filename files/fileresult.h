#pragma once

// One shape for what a call of the write layer gives back: a value, or the FileProblem that kept
// it from one (qBittorrent's utils/io.h gives back the same; std::expected where the compiler
// has it). FileProblem alone is the shape of a call that gives back nothing else.

#include "safefile.h"

#include <utility>
#include <variant>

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
