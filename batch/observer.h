#pragma once

#include <QString>
#include <QStringList>

// A question a run asks before it does what cannot be undone: what the run found, the question
// itself, and the answer that Enter gives. A view shows the report above the question (a long
// one as a list that scrolls) and the question beside its buttons.
struct Question {
    QString report;           // what the user should know before answering, or empty
    QString prompt;           // the question, answered Yes or No
    bool yesIsDefault = true; // the answer that Enter gives
    QStringList files = {};   // the files it is about, for a view that names them its own way

    // The report, a blank line and the question, as one text; the question alone when there is
    // no report.
    QString text() const;
};

// What a run says while it works: how far it is, what the user must read, what it says without
// refusing anything, and what it asks. The import, "Create MIDI" (template), fit and check take
// one; the window shows it in its controls and boxes, the twin on the terminal.
class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // done of total, and the file now under way. Views that show no progress need not listen.
    virtual void progress(int done, int total, const QString& current)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
        Q_UNUSED(current);
    }
    virtual void message(const QString& text) = 0;
    // What the run says without refusing anything; a message unless the view says it otherwise.
    virtual void warn(const QString& text) { message(text); }
    // True for Yes.
    virtual bool ask(const Question& question) = 0;
};

// Hears nothing, and gives every question the answer it was made with: for runs whose caller
// needs none of what they say.
class SilentObserver final : public RunObserver
{
public:
    explicit SilentObserver(bool answer = false) : answer(answer) {}
    void message(const QString&) override {}
    bool ask(const Question&) override { return answer; }

private:
    const bool answer;
};
