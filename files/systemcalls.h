#pragma once

// The system calls of the write layer that change what stands in a folder or make it durable,
// in one table, as SQLite keeps its aSyscall[]: a test puts a call of its own in the place of
// one (a call that fails, or one that changes the world at the worst moment, then makes the real
// call), and the layer cannot tell. Only the layer's own calls go through it; tests that need a
// real process of the program keep the LD_PRELOAD shim (tests/files/syscallshim.cpp).

#include <QString>

#include <functional>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/types.h>
#endif

namespace safefile {

struct SystemCalls {
#ifndef _WIN32
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
    // Flags 0: a plain rename; RENAME_NOREPLACE and RENAME_EXCHANGE where the system has them
    // (EINVAL where it has not).
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags);
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*unlinkat)(int folder, const char* name, int flags);
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
    int (*getrlimit)(int resource, struct rlimit* limit);
    int (*setrlimit)(int resource, const struct rlimit* limit);
#endif
    // No call of the system's, but the moment between two: with a file's path, once its new
    // content is written and made durable, right before it takes the file's place. A test
    // changes the world there; the real table does nothing.
    std::function<void(const QString& path)> beforeReplace;

    // The calls as the system makes them.
    static const SystemCalls& real();
};

// The table the layer calls through. Tests change it while no run is under way, and put back
// SystemCalls::real() after (SystemCallsForTest does both).
SystemCalls& sys();

// What the layer found out about each file system it met (filesystems_p.h), forgotten, as at
// the end of a run (RunMemory): a test that takes a call away (an exchange, unnamed files) or
// gives it back makes the layer find out again.
void forgetFileSystems();

// A table for one test: the real calls, changed as the test wishes, in place until it goes.
struct SystemCallsForTest {
    SystemCallsForTest() { forgetFileSystems(); }
    ~SystemCallsForTest()
    {
        sys() = SystemCalls::real();
        forgetFileSystems();
    }
    SystemCalls* operator->() { return &sys(); }
    SystemCallsForTest(const SystemCallsForTest&) = delete;
    SystemCallsForTest& operator=(const SystemCallsForTest&) = delete;
};

} // namespace safefile
