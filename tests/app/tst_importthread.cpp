// The thread the window runs an import on: what the run shows reaches the view on the window's
// thread in the order it was shown, questions wait for their answer, and the thread can be
// stopped or dropped at any moment without a call reaching a view that is gone.

#include "importthread.h"

#include <QSet>
#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Records, on the thread it lives on, what reached it, one line each.
class RecordingView final : public BatchView
{
public:
    QStringList seen;
    bool answer = true;
    QSet<QThread*> calledOn; // every thread a call reached it on

    void setField(BatchField field, const QString& text) override
    {
        note(QStringLiteral("field %1 %2").arg(int(field)).arg(text));
    }
    void setProgress(int minimum, int maximum, int position) override
    {
        note(QStringLiteral("bar %1 %2 %3").arg(minimum).arg(maximum).arg(position));
    }
    void songsDone(int done, int total) override
    {
        note(QStringLiteral("songs %1 of %2").arg(done).arg(total));
    }
    void showLists(const BatchLists& lists) override
    {
        note(QStringLiteral("lists ") + lists.midis.join(u','));
    }
    void message(const QString& text) override { note(QStringLiteral("message ") + text); }
    void warn(const QString& text) override { note(QStringLiteral("warning ") + text); }
    bool ask(const Question& question) override
    {
        note(QStringLiteral("asked ") + question.prompt);
        return answer;
    }
    bool processPendingMessages() override { return true; }

private:
    void note(const QString& line)
    {
        calledOn.insert(QThread::currentThread());
        seen << line;
    }
};

} // namespace

class TestImportThread : public QObject
{
    Q_OBJECT

private slots:
    void whatTheRunShowsArrivesInOrderOnTheWindowsThread();
    void anErrorTheRunRaisesEndsItWithItsWords();
    void aStopIsSeenBetweenTwoSongs();
    void droppedWhileTheRunWaitsForAnAnswer();
};

void TestImportThread::whatTheRunShowsArrivesInOrderOnTheWindowsThread()
{
    // Many values of a field in a row arrive as the last of them, before what the run says
    // next; a question is answered before the run goes on; the report comes last.
    RecordingView shown;
    shown.answer = false;
    ImportThread thread(shown);
    std::atomic<QThread*> ranOn = nullptr;
    bool answer = true;
    std::optional<BatchReport> ended;
    thread.start(
        [&](BatchView& view) {
            ranOn = QThread::currentThread();
            for (int i = 0; i < 1000; ++i)
                view.setField(BatchField::CurrentSong, QString::number(i));
            view.setProgress(0, 10, 3);
            view.songsDone(1, 2); // told after the bar, and it sets the bar too
            view.showLists({{}, {QStringLiteral("a.mid")}, {}, {}, {}});
            view.warn(QStringLiteral("careful"));
            answer = view.ask({QString(), QStringLiteral("Import now"), true});
            view.setField(BatchField::CurrentSong, QStringLiteral("last"));
            BatchReport report;
            report.error = QStringLiteral("the end");
            return report;
        },
        [&](const BatchReport& report) { ended = report; });
    QVERIFY(thread.running());
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    QVERIFY(!thread.running());
    QCOMPARE(ended->error, "the end");
    QVERIFY(!answer);
    QVERIFY(ranOn != QThread::currentThread());
    QCOMPARE(shown.calledOn, QSet<QThread*>{QThread::currentThread()});
    // Values told before the lists are all there before them; the field may have shown a few
    // of its earlier values on the way, in their order, but always its last before the lists.
    const qsizetype lists = shown.seen.indexOf("lists a.mid");
    QVERIFY2(lists > 0, qPrintable(shown.seen.join('\n')));
    const QStringList before = shown.seen.mid(0, lists);
    QVERIFY(before.contains("field 3 999"));
    QVERIFY(before.contains("bar 0 10 3") && before.contains("songs 1 of 2"));
    QVERIFY(before.indexOf("bar 0 10 3") < before.indexOf("songs 1 of 2"));
    QCOMPARE(shown.seen.mid(lists),
             (QStringList{"lists a.mid", "warning careful", "asked Import now", "field 3 last"}));
}

void TestImportThread::anErrorTheRunRaisesEndsItWithItsWords()
{
    RecordingView shown;
    ImportThread thread(shown);
    std::optional<BatchReport> ended;
    thread.start([](BatchView&) -> BatchReport { throw std::runtime_error("the disk is gone"); },
                 [&](const BatchReport& report) { ended = report; });
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    QCOMPARE(ended->error, "the disk is gone");
}

void TestImportThread::aStopIsSeenBetweenTwoSongs()
{
    // The run goes on until the stop is asked, and sees it at its next turn; a second run on
    // the same thread starts with no stop.
    RecordingView shown;
    ImportThread thread(shown);
    std::atomic<bool> begun = false;
    std::optional<BatchReport> ended;
    thread.start(
        [&](BatchView& view) {
            begun = true;
            while (view.processPendingMessages())
                std::this_thread::yield();
            return BatchReport{};
        },
        [&](const BatchReport& report) { ended = report; });
    QTRY_VERIFY(begun);
    thread.askToStop();
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);

    bool goesOn = false;
    ended.reset();
    thread.start(
        [&](BatchView& view) {
            goesOn = view.processPendingMessages();
            return BatchReport{};
        },
        [&](const BatchReport& report) { ended = report; });
    QTRY_VERIFY_WITH_TIMEOUT(ended.has_value(), 30000);
    QVERIFY(goesOn);
}

void TestImportThread::droppedWhileTheRunWaitsForAnAnswer()
{
    // The program ends while the run waits for an answer the window never gave (its event loop
    // did not run again): the question counts as No, the run is told to stop, it is waited for,
    // and nothing it asked or showed reaches the view after it.
    RecordingView shown;
    std::atomic<bool> asking = false;
    bool answer = true, goOn = true, ended = false;
    {
        ImportThread thread(shown);
        thread.start(
            [&](BatchView& view) {
                asking = true;
                answer = view.ask({QString(), QStringLiteral("Import now"), true});
                goOn = view.processPendingMessages();
                view.message(QStringLiteral("after"));
                return BatchReport{};
            },
            [&](const BatchReport&) { ended = true; });
        while (!asking)
            std::this_thread::yield();
    }
    QVERIFY(!answer);
    QVERIFY(!goOn);
    QCoreApplication::processEvents();
    QVERIFY(!ended);
    QVERIFY2(shown.seen.isEmpty(), qPrintable(shown.seen.join('\n')));
}

QTEST_GUILESS_MAIN(TestImportThread)
#include "tst_importthread.moc"
