#include "importthread.h"

#include <QMetaObject>

#include <array>
#include <exception>
#include <optional>
#include <utility>

// The values a run told the view last, not yet handed to it.
struct ImportThread::Latest {
    std::array<std::optional<QString>, std::size_t(BatchField::Format) + 1> fields;
    struct Bar {
        int minimum, maximum, position;
    };
    std::optional<Bar> progress;
    struct Songs {
        int done, total;
    };
    std::optional<Songs> songs;
    bool songsLast = false; // the count was told after the bar, which it sets too
};

// The view the run calls, on the worker thread.
class ImportThread::Carrier final : public BatchView
{
public:
    explicit Carrier(ImportThread& to) : to(to) {}

    void setField(BatchField field, const QString& text) override
    {
        keepLatest([&](Latest& latest) { latest.fields[std::size_t(field)] = text; });
    }
    void setProgress(int minimum, int maximum, int position) override
    {
        keepLatest([&](Latest& latest) {
            latest.progress = Latest::Bar{minimum, maximum, position};
            latest.songsLast = false;
        });
    }
    void songsDone(int done, int total) override
    {
        keepLatest([&](Latest& latest) {
            latest.songs = Latest::Songs{done, total};
            latest.songsLast = true;
        });
    }
    void showLists(const BatchLists& lists) override
    {
        const std::lock_guard held(to.shared->lock);
        to.post([&shown = to.shown, lists] { shown.showLists(lists); });
    }
    void message(const QString& text) override
    {
        waitFor(false, [text](BatchView& shown) {
            shown.message(text);
            return true;
        });
    }
    void warn(const QString& text) override
    {
        waitFor(false, [text](BatchView& shown) {
            shown.warn(text);
            return true;
        });
    }
    bool ask(const Question& question) override
    {
        return waitFor(false, [question](BatchView& shown) { return shown.ask(question); });
    }
    bool processPendingMessages() override { return !to.stop; }

private:
    template <typename Change>
    void keepLatest(Change change)
    {
        Shared& shared = *to.shared;
        const std::lock_guard held(shared.lock);
        if (shared.cancelled)
            return;
        change(*shared.latest);
    }

    // Makes call on the window's thread and waits for its answer; ifGone when the window goes
    // first.
    bool waitFor(bool ifGone, std::function<bool(BatchView&)> call)
    {
        auto answer = std::make_shared<std::optional<bool>>();
        Shared& shared = *to.shared;
        std::unique_lock held(shared.lock);
        if (shared.cancelled)
            return ifGone;
        // The window may go while the question is open: once it is answered, the call touches
        // only what it holds.
        to.post([&shown = to.shown, shared = to.shared, answer, call = std::move(call)] {
            const bool given = call(shown);
            {
                const std::lock_guard held(shared->lock);
                *answer = given;
            }
            shared->answered.notify_all();
        });
        shared.answered.wait(held, [&] { return answer->has_value() || shared.cancelled; });
        return answer->value_or(ifGone);
    }

    ImportThread& to;
};

ImportThread::ImportThread(BatchView& shown) : shown(shown), shared(std::make_shared<Shared>())
{
    shared->latest = std::make_unique<Latest>();
    pull.setInterval(50);
    QObject::connect(&pull, &QTimer::timeout, &inbox, [this] { deliverLatest(); });
}

ImportThread::~ImportThread()
{
    stop = true;
    {
        const std::lock_guard held(shared->lock);
        shared->cancelled = true;
    }
    shared->answered.notify_all();
    if (thread.joinable())
        thread.join();
    // What is still posted goes with the inbox, unmade.
}

void ImportThread::post(std::function<void()> call)
{
    if (shared->cancelled)
        return;
    // Every call carried hands over the latest values first: the fields stand as they were
    // when the run showed its lists, said something or asked.
    QMetaObject::invokeMethod(
        &inbox,
        [this, call = std::move(call)] {
            deliverLatest();
            call();
        },
        Qt::QueuedConnection);
}

void ImportThread::deliverLatest()
{
    Latest values;
    {
        const std::lock_guard held(shared->lock);
        std::swap(values, *shared->latest);
    }
    for (std::size_t i = 0; i < values.fields.size(); ++i) {
        if (values.fields[i])
            shown.setField(BatchField(i), *values.fields[i]);
    }
    auto bar = [&] {
        if (values.progress)
            shown.setProgress(values.progress->minimum, values.progress->maximum,
                              values.progress->position);
    };
    auto songs = [&] {
        if (values.songs)
            shown.songsDone(values.songs->done, values.songs->total);
    };
    if (values.songsLast) {
        bar();
        songs();
    } else {
        songs();
        bar();
    }
}

void ImportThread::start(Run run, std::function<void(const BatchReport&)> ended)
{
    Q_ASSERT(!running());
    stop = false;
    thread = std::thread([this, run = std::move(run), ended = std::move(ended)] {
        BatchReport report;
        {
            Carrier carrier(*this);
            try {
                report = run(carrier);
            } catch (const std::exception& e) {
                report.error = QString::fromUtf8(e.what());
            } catch (...) {
                report.error = QStringLiteral("An unexpected error ended the action");
            }
        }
        const std::lock_guard held(shared->lock);
        post([this, report = std::move(report), ended] {
            // The worker's last step was this post; it ends at once.
            thread.join();
            pull.stop();
            ended(report);
        });
    });
    // Once the thread stands (creating it may fail): what it tells is taken from now on.
    pull.start();
}
