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

JobThreads::~JobThreads()
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

bool JobThreads::give(std::function<void()> job, std::size_t room)
{
    const std::lock_guard<std::mutex> hold(lock);
    if (workers.empty()) {
        try {
            for (int i = 0; i < threads; ++i)
                workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Those that started serve.
        }
    }
    if (workers.empty() || jobs.size() >= room)
        return false;
    jobs.push_back(std::move(job));
    wake.notify_one();
    return true;
}

void JobThreads::drain()
{
    std::unique_lock<std::mutex> hold(lock);
    drained.wait(hold, [this] { return jobs.empty() && working == 0; });
}

void JobThreads::work()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty())
            return; // stopping, and nothing left
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        ++working;
        hold.unlock();
        job(); // a packaged task or a close: neither throws
        job = nullptr;
        hold.lock();
        --working;
        if (jobs.empty() && working == 0)
            drained.notify_all();
    }
}

ClosingThreads::ClosingThreads(int room) : room(std::size_t(std::max(room, 0)))
{
    const std::lock_guard<std::mutex> hold(aliveLock);
    alive.push_back(this);
}

ClosingThreads::~ClosingThreads()
{
    const std::lock_guard<std::mutex> hold(aliveLock);
    alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

void ClosingThreads::later(int handle)
{
    // Read on whichever thread renames a song, set on the run's: a relaxed atomic is enough,
    // since the room only bounds how many handles wait.
    const std::size_t waiting = room.load(std::memory_order_relaxed);
    if (waiting == 0 || !threads.give([handle] { closeNow(handle); }, waiting))
        closeNow(handle);
}

void ClosingThreads::setRoom(int handles)
{
    room.store(std::size_t(std::max(handles, 0)), std::memory_order_relaxed);
}

void ClosingThreads::drain()
{
    threads.drain();
}

void ClosingThreads::drainAll()
{
    const std::lock_guard<std::mutex> hold(aliveLock);
    for (ClosingThreads* threads : alive)
        threads->drain();
}
