#include "runthreads.h"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

void closeNow(int handle)
{
#ifdef _WIN32
    ::_close(handle);
#else
    ::close(handle);
#endif
}

// The ClosingThreads alive, for drainAll: pointers only, each taken out as its object goes.
std::mutex aliveLock;
std::vector<ClosingThreads*> alive;

} // namespace

HelperThread::~HelperThread()
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void HelperThread::post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!thread.joinable()) {
            try {
                thread = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had: the job is done here.
            }
        }
        if (thread.joinable()) {
            jobs.push_back(std::move(job));
            wake.notify_one();
            return;
        }
    }
    job();
}

void HelperThread::work()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty())
            return; // stopping, and nothing left
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        hold.unlock();
        job(); // a packaged task: what it throws goes to its future
        hold.lock();
    }
}

ClosingThreads::ClosingThreads(int room) : room(std::size_t(std::max(room, 0)))
{
    const std::lock_guard<std::mutex> hold(aliveLock);
    alive.push_back(this);
}

ClosingThreads::~ClosingThreads()
{
    {
        const std::lock_guard<std::mutex> hold(aliveLock);
        alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void ClosingThreads::later(int handle)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (workers.empty() && room > 0) {
            try {
                for (int i = 0; i < Threads; ++i)
                    workers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                // Those that started serve; with none, the caller closes.
            }
        }
        if (!workers.empty() && queue.size() < room) {
            queue.push_back(handle);
            wake.notify_one();
            return;
        }
    }
    closeNow(handle);
}

void ClosingThreads::setRoom(int handles)
{
    const std::lock_guard<std::mutex> hold(lock);
    room = std::size_t(std::max(handles, 0));
}

void ClosingThreads::drain()
{
    std::unique_lock<std::mutex> hold(lock);
    drained.wait(hold, [this] { return queue.empty() && closing == 0; });
}

void ClosingThreads::drainAll()
{
    const std::lock_guard<std::mutex> hold(aliveLock);
    for (ClosingThreads* threads : alive)
        threads->drain();
}

void ClosingThreads::work()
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
        closeNow(handle);
        hold.lock();
        --closing;
        if (queue.empty() && closing == 0)
            drained.notify_all();
    }
}
