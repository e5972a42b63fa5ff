#pragma once

// The threads a run keeps beside its own, as objects the run owns: they start when it first
// gives them work and are joined when it lets them go, so that nothing of a run's threads
// outlives the run. Which run owns which, and what each does for a song, is drawn in
// batch/pipeline.h.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads that do the jobs given to them, each job on the first thread free, in the order given.
// They start with the first job.
class JobThreads
{
public:
    explicit JobThreads(int threads) : threads(threads) {}
    ~JobThreads(); // the jobs given are done first
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // Gives job to the threads; false, and the job is not taken, where room jobs wait already
    // or the system gives no thread.
    bool give(std::function<void()> job, std::size_t room = SIZE_MAX);
    // Returns once every job given so far is done.
    void drain();

private:
    void work();

    const int threads;
    std::mutex lock;
    std::condition_variable wake, drained;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    int working = 0; // jobs being done
    std::vector<std::thread> workers;
};

// One thread that does the jobs given to it, one after the other, in the order given. Where the
// system gives no thread, each job is done at once on the caller's.
class HelperThread
{
public:
    // Does job on the thread; its result, or what it threw, comes out of the future.
    template <typename Job> auto run(Job job) -> std::future<decltype(job())>
    {
        using Result = decltype(job());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> result = task->get_future();
        if (!thread.give([task] { (*task)(); }))
            (*task)();
        return result;
    }

private:
    JobThreads thread{1};
};

// Closes the handles given to it on threads of their own. The last close of a file that was
// replaced frees its blocks, which takes the file system a tenth of a millisecond and more for a
// song (where it tells the disk which blocks are free, it waits for the disk): the songs of a
// group need not wait for it, and several closes wait for the disk at once. At most room
// handles wait (handles::closingRoom); beyond that, the caller closes.
class ClosingThreads
{
public:
    explicit ClosingThreads(int room);
    ~ClosingThreads(); // every handle given is closed first
    ClosingThreads(const ClosingThreads&) = delete;
    ClosingThreads& operator=(const ClosingThreads&) = delete;

    void later(int handle);
    void setRoom(int handles);
    // Returns once every handle given so far is closed.
    void drain();
    // drain() for every ClosingThreads alive: where the process holds as many handles as it
    // may, an open tries again once those waiting are closed.
    static void drainAll();

private:
    // Enough that the disk is told of several songs' free blocks at once.
    static constexpr int Threads = 8;
    std::atomic<std::size_t> room;
    JobThreads threads{Threads};
};
