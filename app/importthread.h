#pragma once

#include "batchimport.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// An import run on a thread of its own, so that the window's event loop goes on while the songs
// are worked through, and nothing re-enters it. Every call the run makes on its view is carried
// to the window's thread and made there on the view shown:
//   the fields, the bar and the count: kept as the latest values, which the window's thread
//     takes twenty times a second; the run never waits for them, and the window is not woken
//     for each of them;
//   the lists: in the order the run showed them, without waiting;
//   messages, warnings and questions: in order, after the latest values; the run waits until the
//     message is read or the question answered, as it would on one thread.
// Between two songs the run asks whether to go on; it stops once askToStop was called.
//
// The window's thread                      the worker thread
//   start(run, ended) ------------------->   run(carrier)
//   every 50 ms       <-- latest values ---    setField, setProgress, songsDone
//                     <-- lists -----------    showLists
//   shown.ask(...)    <-- question --------    ask: waits
//                     --- answer --------->
//   askToStop()       --- stop ----------->    processPendingMessages: false
//   ended(report)     <-- report ----------    returns
class ImportThread
{
public:
    // shown: the view on the window's thread that the run's calls reach; it outlives this.
    explicit ImportThread(BatchView& shown);
    // A run still under way is asked to stop before its next song, a question it waits for is
    // answered No, and it is waited for: the songs under way are finished, never cut. What it
    // would still show is dropped.
    ~ImportThread();

    using Run = std::function<BatchReport(BatchView& view)>;
    // Starts run on the worker thread; ended gets its report on the window's thread once it
    // has ended and all it showed has been shown. An error the run raises ends it, its words in
    // the report's error. Only one run at a time.
    void start(Run run, std::function<void(const BatchReport&)> ended);
    bool running() const { return thread.joinable(); }
    // Asks the run to stop before its next song.
    void askToStop() { stop = true; }
    // Hands the latest values the run told to the shown view now, as it does twenty times a
    // second: for a question about the run that must not be a moment behind it.
    void showLatest() { deliverLatest(); }

    ImportThread(const ImportThread&) = delete;
    ImportThread& operator=(const ImportThread&) = delete;

private:
    class Carrier;
    struct Latest;
    // What both threads share: held by every call carried, so that a call under way on the
    // window's thread never outlives what it reports to.
    struct Shared {
        std::mutex lock;
        std::condition_variable answered;
        bool cancelled = false;         // this is going: nothing more is carried, no question waits
        std::unique_ptr<Latest> latest; // the values not yet handed over
    };

    // Makes call on the window's thread, after the latest values; unless the carrying was
    // cancelled. Called with the shared lock held.
    void post(std::function<void()> call);
    // Hands the latest values to the shown view (the window's thread).
    void deliverLatest();

    BatchView& shown;
    // Lives on the window's thread; what is carried there is posted to it, and what is still
    // posted when it goes is dropped.
    QObject inbox;
    QTimer pull; // takes the latest values while a run is under way
    std::atomic<bool> stop = false;
    const std::shared_ptr<Shared> shared;
    std::thread thread;
};
