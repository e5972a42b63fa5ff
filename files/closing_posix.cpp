// Closing the replaced songs' last handles on threads of their own, and the handles a run may
// hold (handlelimits.h).

#include "posix_p.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace safefile {

namespace {
// Closes handles on threads of their own. The last close of a file that was replaced frees its
// blocks, which takes the file system a tenth of a millisecond and more for a song (where it
// tells the disk which blocks are free, it waits for the disk): the songs of a group need not
// wait for it, and several closes wait for the disk at once.
class Closer
{
public:
    static Closer& instance()
    {
        static Closer closer;
        return closer;
    }
    void later(int handle)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            // Never more than the groups under way allow (handles::closingRoom): beyond that,
            // the caller closes.
            if (queue.size() < room) {
                queue.push_back(handle);
                wake.notify_one();
                return;
            }
        }
        ::close(handle);
    }
    void setRoom(size_t handles)
    {
        const std::lock_guard<std::mutex> hold(lock);
        room = handles;
    }
    // Returns once every handle given is closed.
    void drain()
    {
        std::unique_lock<std::mutex> hold(lock);
        drained.wait(hold, [this] { return queue.empty() && closing == 0; });
    }
    ~Closer()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            wake.notify_all();
        }
        for (std::thread& worker : workers)
            worker.join();
    }

private:
    Closer()
    {
        for (int i = 0; i < Threads; ++i)
            workers.emplace_back([this] { work(); });
    }
    void work()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stopping || !queue.empty(); });
            if (queue.empty())
                return; // stopping, and nothing left
            const int handle = queue.front();
            queue.pop_front();
            ++closing;
            hold.unlock();
            ::close(handle);
            hold.lock();
            --closing;
            if (queue.empty() && closing == 0)
                drained.notify_all();
        }
    }
    // Enough that the disk is told of several songs' free blocks at once.
    static constexpr int Threads = 8;
    std::mutex lock;
    std::condition_variable wake, drained;
    std::deque<int> queue;
    size_t room = handles::closingRoom(handles::MostSongs);
    bool stopping = false;
    int closing = 0; // handles the threads are closing
    std::vector<std::thread> workers;
};

} // namespace

void closeLater(int handle)
{
    Closer::instance().later(handle);
}

int songsAGroupMayHold(int wanted)
{
    // Where the system's first limit (often 1,024) is lower than its last, as many as full
    // groups need.
    struct rlimit limit;
    if (sys().getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < rlim_t(handles::ForFullGroups)) {
        struct rlimit raised = limit;
        raised.rlim_cur = qMin<rlim_t>(limit.rlim_max, handles::ForFullGroups);
        if (raised.rlim_cur > limit.rlim_cur && sys().setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const int allowed = limit.rlim_cur == RLIM_INFINITY
                            ? handles::ForFullGroups
                            : int(qMin<rlim_t>(limit.rlim_cur, handles::ForFullGroups));
    const int songs = handles::songsAGroupMayHold(allowed, wanted);
    Closer::instance().setRoom(size_t(handles::closingRoom(songs)));
    return songs;
}

void closeAllHandles()
{
    Closer::instance().drain();
}


} // namespace safefile
