#pragma once

#include "observer.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>

// The twin's terminal: results on standard output, refusals and reasons on standard error.
// Control characters (but line breaks and tabs) are shown as \xNN, so that a file's name cannot
// play tricks on the terminal.
void out(const QString& text);
void err(const QString& text);
// What a run says of each file it did well: on standard output, unless --quiet asked for only
// the problems and the closing line.
void say(const QString& text);
void setQuiet(bool quiet);
// The verb under way, named in every error and warning: "midiselvarinebmp-cli import: ...".
void setVerbName(const QString& verb);
// What went wrong, or why nothing was done, on standard error behind the program's and the verb's
// name, as GNU tools say it; a text of several lines gets the name on its first.
void complain(const QString& text);
// The same for what the run says without refusing anything: "midiselvarinebmp-cli import
// warning: ...".
void warning(const QString& text);

// The last line of a run that was stopped, saying what it did: "midiselvarinebmp-cli import:
// stopped: 800 written, 2200 as they were.", with its line break.
QString stopLine(const QString& whatItDid);

// Asks a question on the terminal, as the window would in a box: on standard error, so that it
// shows when the output goes to a file. --yes (yes) answers Yes; with no terminal to answer on
// (standard input and standard error must both be one), the answer is No. An answer is read as the
// user's language reads it ("y", "yes", and "j" in German, through rpmatch where the system has
// it); an empty answer or the end of input is No, and any other answer asks again.
bool askOnTerminal(const QString& question, bool yes);
// A run's question: its report first, on standard error, whenever the question is said (not
// with --yes under -q), then the question.
bool askOnTerminal(const Question& question, bool yes);

// The columns one line of the terminal on standard error has: its width less one, so that a
// line never wraps; 79 when it cannot be told.
int lineColumns();

// One line on standard error that follows a long run: songs done of the total, the current
// song, and the time left once it can be told, cut to the terminal's width. Shown only when
// standard error is a terminal and the run is not --quiet, so logs and pipes stay clean; out()
// and err() clear it before they print.
class Progress
{
public:
    // things: what is counted, "songs" or "pictures".
    explicit Progress(int total, const QString& things = QStringLiteral("songs"));
    ~Progress();
    // The song now under way; done songs are finished before it.
    void step(int done, const QString& current);

private:
    const int total;
    const QString things;
    const bool onTerminal;
    QElapsedTimer clock;
};

// What a run says, as the terminal says it: its progress as the progress line, its messages
// and warnings on standard error in the program's voice, its questions asked there (--yes
// answers them). Observer is the run's kind of observer (RunObserver, or the import's view).
template <class Observer = RunObserver>
class TerminalObserver : public Observer
{
public:
    // things: what the progress line counts.
    explicit TerminalObserver(bool yes, const QString& things = QStringLiteral("songs"))
        : yes(yes), things(things)
    {}
    void progress(int done, int total, const QString& current) override
    {
        if (!line)
            line = std::make_unique<Progress>(total, things);
        line->step(done, current);
    }
    // The progress line goes; the next run's progress starts a new one.
    void endProgress() { line.reset(); }
    void message(const QString& text) override { complain(text); }
    void warn(const QString& text) override { warning(text); }
    bool ask(const Question& question) override { return askOnTerminal(question, yes); }

    const bool yes;

private:
    const QString things;
    std::unique_ptr<Progress> line;
};
