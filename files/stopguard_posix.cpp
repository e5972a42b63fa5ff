// Stopping safely: a named new file is removed when the run is stopped (Ctrl+C, a hang-up, a
// kill that can be caught), and a file is never half put in place. Git's tempfile.c does the
// same for its lock files.

#include "posix_p.h"
#include "stops.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <climits>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefile {

// The named new files while they are not yet in place (a group of songs has many at once), for a
// run stopped by Ctrl+C, a hang-up or a kill: they are removed before the program ends. While a
// new file is being named or put in place, a stop waits until that step is over, whichever
// thread it reaches. A kill that cannot be caught leaves them to the next run
// (removeLeftovers).
struct PendingName {
    volatile sig_atomic_t used = 0;
    int folder = -1;
    dev_t device = 0; // the new file's: a name that holds another file meanwhile stays
    ino_t inode = 0;
    char name[NAME_MAX + 1];
};
namespace {
constexpr int PendingSlots = handles::PendingNames;
PendingName pendingNames[PendingSlots];
// The threads in a step now (a group's files are put in place on a thread of their own), and
// the stop that came, if one did. A stop and a step that begins meanwhile each see the other:
// either the stop waits for the step, or the step does not begin.
std::atomic<int> inStep{0};
std::atomic<int> stopSignal{0};
// While a run stops between two songs (StopsBetweenSongs): whether it does, and the stop it was
// asked for, if one was.
std::atomic<bool> betweenSongs{false};
std::atomic<int> askedSignal{0};
// What a stop that ends the program at once says as it ends it (SayWhenStoppedAtOnce).
char stopWords[512];
std::atomic<int> stopWordsLength{0};
static_assert(std::atomic<int>::is_always_lock_free, "a stop reads and writes them");
static_assert(std::atomic<bool>::is_always_lock_free, "a stop reads it");


// Removes the named new files and ends the program as the signal would have. Where this thread
// holds the signal back, it ends the program once it lets it through.
void endForStop(int signal)
{
    for (PendingName& pending : pendingNames) {
        struct stat st;
        if (pending.used &&
            ::fstatat(pending.folder, pending.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == pending.device && st.st_ino == pending.inode)
            ::unlinkat(pending.folder, pending.name, 0);
    }
    if (const int length = stopWordsLength; length > 0)
        while (::write(STDERR_FILENO, stopWords, size_t(length)) < 0 && errno == EINTR) {
        }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void stopNow(int signal)
{
    // A closed pipe only ever asks, as every write to it says so again; so does the first stop of
    // a run that stops between two songs.
    if (signal == SIGPIPE) {
        int none = 0;
        askedSignal.compare_exchange_strong(none, signal);
        return;
    }
    if (betweenSongs) {
        int asked = askedSignal;
        if ((asked == 0 || asked == SIGPIPE) &&
            askedSignal.compare_exchange_strong(asked, signal))
            return;
    }
    stopSignal = signal;
    if (inStep == 0)
        endForStop(signal);
    // Else the last step to end acts on it.
}

const int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Listens for the signals that end a run, unless the program has its own use for them. A lease
// that another program breaks is said with SIGIO, which would end the program: it is ignored,
// the lease is looked at instead.
void listenForStops()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const int stop : StopSignals) {
            struct sigaction before;
            if (::sigaction(stop, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
                ::signal(stop, stopNow);
        }
        struct sigaction before;
        if (::sigaction(SIGIO, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
            ::signal(SIGIO, SIG_IGN);
    });
}


} // namespace

int recordPendingName(int folder, const struct stat& file, const QByteArray& name)
{
    if (size_t(name.size()) >= sizeof(PendingName::name))
        return -1;
    static std::mutex taking;
    const std::lock_guard<std::mutex> lock(taking);
    for (int i = 0; i < PendingSlots; ++i) {
        PendingName& pending = pendingNames[i];
        if (pending.used)
            continue;
        pending.folder = folder;
        pending.device = file.st_dev;
        pending.inode = file.st_ino;
        std::memcpy(pending.name, name.constData(), size_t(name.size()) + 1);
        pending.used = 1;
        return i;
    }
    return -1;
}

void forgetPendingName(int slot)
{
    if (slot >= 0)
        pendingNames[slot].used = 0;
}

StepThatMayNotBeCut::StepThatMayNotBeCut()
{
    if (depth++ > 0)
        return;
    listenForStops();
    sigset_t stops;
    sigemptyset(&stops);
    for (const int stop : StopSignals)
        sigaddset(&stops, stop);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    ++inStep;
    if (stopSignal != 0) {
        // A stop came: no new step begins. The program ends here, or when the steps of the
        // other threads are over.
        end();
        for (;;)
            ::pause();
    }
}

StepThatMayNotBeCut::~StepThatMayNotBeCut()
{
    if (--depth > 0)
        return;
    end();
}

void StepThatMayNotBeCut::end()
{
    if (--inStep == 0)
        if (const int stop = stopSignal)
            endForStop(stop);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

thread_local int StepThatMayNotBeCut::depth = 0;

} // namespace safefile

StopsBetweenSongs::StopsBetweenSongs()
{
    safefile::listenForStops();
    if (safefile::askedSignal != SIGPIPE)
        safefile::askedSignal = 0;
    // A second stop ends the run at once and without a word: a count said then could be wrong
    // about the songs under way.
    SayWhenStoppedAtOnce({});
    safefile::betweenSongs = true;
}

StopsBetweenSongs::~StopsBetweenSongs()
{
    safefile::betweenSongs = false;
}

void SayWhenStoppedAtOnce(const QByteArray& words)
{
    if (!words.isEmpty())
        safefile::listenForStops();
    safefile::stopWordsLength = 0;
    const int length = int(std::min<qsizetype>(words.size(), sizeof safefile::stopWords));
    std::memcpy(safefile::stopWords, words.constData(), size_t(length));
    safefile::stopWordsLength = length;
}

void AskToStopOnClosedPipe()
{
    // Unless the program was told to ignore it: then the writes fail, and nothing is asked.
    struct sigaction before;
    if (::sigaction(SIGPIPE, nullptr, &before) != 0 || before.sa_handler != SIG_DFL)
        return;
    struct sigaction asks = {};
    asks.sa_handler = safefile::stopNow;
    sigemptyset(&asks.sa_mask);
    asks.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &asks, nullptr);
}

int StopAsked()
{
    return safefile::askedSignal;
}

void EndAsStoppedBy(int signal)
{
    // What was printed stands: a line per song written, which a signal would throw away unsaid
    // where the output is a file or a pipe. (Into a closed pipe this fails, and says nothing.)
    std::fflush(nullptr);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    safefile::endForStop(signal);
    // Where the signal cannot end the program (it is ignored), the status a shell would give.
    ::_exit(128 + signal);
}
