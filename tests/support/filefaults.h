#pragma once

// Faults of the file system put in the write layer's table of system calls (systemcalls.h) for
// one test, as the LD_PRELOAD shim puts them into a real process.

#include "systemcalls.h"

#include <cerrno>
#include <fcntl.h>

// New files named from the start, as on file systems without unnamed files (FAT), for as long
// as it lives; given false, it changes nothing.
struct NamedNewFilesOnly {
    explicit NamedNewFilesOnly(bool on = true)
    {
        if (on)
            calls->openat = refuseUnnamed;
    }
    safefile::SystemCallsForTest calls;

private:
    static int refuseUnnamed(int folder, const char* name, int flags, mode_t mode)
    {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return safefile::SystemCalls::real().openat(folder, name, flags, mode);
    }
};
