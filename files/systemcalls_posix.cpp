/*
 * Fills the table with the system's own calls and hands out the one changeable copy the layer
 * calls through; a call the platform lacks fails with errno set.
 */
#include "systemcalls.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace safefile {
namespace {

int realOpenat(int folder, const char* name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags, mode);
}

int realRenameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
    // A plain rename needs no renameat2, so it works where that call is unsupported.
    if (flags == 0)
        return ::renameat(fromFolder, from, toFolder, to);
#ifdef __linux__
    return ::renameat2(fromFolder, from, toFolder, to, flags);
#else
    errno = EINVAL;
    return -1;
#endif
}

int realSyncfs(int fd)
{
#ifdef __linux__
    return ::syncfs(fd);
#else
    (void)fd;
    errno = ENOSYS;
    return -1;
#endif
}

int realFdatasync(int fd)
{
#ifdef __APPLE__
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}

} // namespace

const SystemCalls& SystemCalls::real()
{
    // Entries follow the struct's field order; the last, beforeReplace, stays empty, and calling
    // an empty std::function throws.
    static const SystemCalls calls{realOpenat,    realRenameat2, ::linkat,   ::unlinkat,
                                   realFdatasync, ::fsync,       realSyncfs, ::getrlimit,
                                   ::setrlimit,   {}};
    return calls;
}

SystemCalls& sys()
{
    // A copy, so changes made through sys() leave real() intact to restore from.
    static SystemCalls calls = SystemCalls::real();
    return calls;
}

} // namespace safefile
