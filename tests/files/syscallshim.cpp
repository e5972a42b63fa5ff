// Loaded with LD_PRELOAD into the command-line program by the tests, to make the system do what
// it rarely does at the worst moment. MSB_SHIM says what:
//   stop-after-create   a stop (SIGTERM) arrives right after a new "*.mid.XXXXXX" file is made,
//                       before the program can note its name;
//   rename-error-after  a rename is done, and then reports an I/O error;
//   no-exchange         the file system has no exchange of two names (as FAT and FUSE);
//   no-tmpfile          the file system has no unnamed files (as FAT): new files get names;
//   syncfs-fails        every flush of a whole file system reports an I/O error.
// MSB_SHIM_KILL=CALL:N, beside it, kills the program (SIGKILL) right after its N-th call of one
// kind, made by whichever thread: create (a new "*.mid.*" file), rename, syncfs or unlink; a list
// of such moments ("create:150,rename:1") kills at each. MSB_SHIM_SIGNAL=2, beside that, sends
// that signal instead.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool shim(const char* what)
{
    const char* set = std::getenv("MSB_SHIM");
    return set && std::strcmp(set, what) == 0;
}

void killAfter(const char* call, std::atomic<int>& made)
{
    const char* set = std::getenv("MSB_SHIM_KILL");
    const std::size_t length = std::strlen(call);
    if (!set)
        return;
    const int count = made.fetch_add(1) + 1;
    // Each moment of the list, "create:150,rename:1", that is this call.
    for (const char* moment = set; moment && *moment;) {
        if (std::strncmp(moment, call, length) == 0 && moment[length] == ':' &&
            std::atoi(moment + length + 1) == count) {
            const char* stop = std::getenv("MSB_SHIM_SIGNAL");
            ::kill(::getpid(), stop ? std::atoi(stop) : SIGKILL);
        }
        moment = std::strchr(moment, ',');
        if (moment)
            ++moment;
    }
}

std::atomic<int> creates, renames, flushes, unlinks;

int openAt(int folder, const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE && shim("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = int(::syscall(SYS_openat, folder, path, flags, mode));
    if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL) && std::strstr(path, ".mid.")) {
        if (shim("stop-after-create"))
            ::raise(SIGTERM);
        killAfter("create", creates);
    }
    return fd;
}

mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAt(folder, path, flags, mode);
}

extern "C" int openat64(int folder, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return openAt(folder, path, flags, mode);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags)
{
    if ((flags & RENAME_EXCHANGE) && shim("no-exchange")) {
        errno = EINVAL;
        return -1;
    }
    const int done = int(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
    if (done == 0)
        killAfter("rename", renames);
    if (done == 0 && shim("rename-error-after")) {
        errno = EIO;
        return -1;
    }
    return done;
}

extern "C" int syncfs(int fd)
{
    if (shim("syncfs-fails")) {
        errno = EIO;
        return -1;
    }
    const int done = int(::syscall(SYS_syncfs, fd));
    killAfter("syncfs", flushes);
    return done;
}

extern "C" int unlinkat(int folder, const char* path, int flags)
{
    const int done = int(::syscall(SYS_unlinkat, folder, path, flags));
    if (done == 0)
        killAfter("unlink", unlinks);
    return done;
}
