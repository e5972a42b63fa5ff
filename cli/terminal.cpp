#include "terminal.h"

#include "textrules.h"
#include "shown.h"

#include <QCoreApplication>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Whether a progress line stands on the terminal now.
bool progressShown = false;
bool quietRun = false;

void clearProgress()
{
    if (progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progressShown = false;
    }
}

QString duration(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

// The columns c takes on the terminal: two for the wide characters of East Asian scripts, none
// for a combining mark; one when the system cannot tell.
int columnsOf(char32_t c)
{
    if (c < 0x80)
        return 1;
#ifndef Q_OS_WIN
    if (const int w = ::wcwidth(wchar_t(c)); w >= 0)
        return w;
#endif
    // Where the locale cannot tell (the C locale knows no such letters), the wide scripts and
    // the combining marks by their blocks.
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F))
        return 0;
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                      (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

int columnsOf(const QString& text)
{
    int columns = 0;
    for (const uint c : text.toUcs4())
        columns += columnsOf(c);
    return columns;
}

// The end of text that fits into room columns, behind an ellipsis when text was cut.
QString tailIn(const QString& text, int room)
{
    if (columnsOf(text) <= room)
        return text;
    const QList<uint> chars = text.toUcs4();
    int used = 1; // the ellipsis
    qsizetype from = chars.size();
    while (from > 0 && used + columnsOf(chars.at(from - 1)) <= room)
        used += columnsOf(chars.at(--from));
    return QChar(0x2026) +
           QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()) + from,
                             chars.size() - from);
}

// The start of text that fits into room columns.
QString headIn(const QString& text, int room)
{
    const QList<uint> chars = text.toUcs4();
    int used = 0;
    qsizetype to = 0;
    while (to < chars.size() && used + columnsOf(chars.at(to)) <= room)
        used += columnsOf(chars.at(to++));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), to);
}

} // namespace

void out(const QString& text)
{
    clearProgress();
    std::fputs(GuardedLines(text).toUtf8().constData(), stdout);
}

void err(const QString& text)
{
    clearProgress();
    std::fputs(GuardedLines(text).toUtf8().constData(), stderr);
}

void say(const QString& text)
{
    if (!quietRun)
        out(text);
}

void setQuiet(bool quiet)
{
    quietRun = quiet;
}

namespace {
QString verbName;

QString programAndVerb()
{
    const QString program = QCoreApplication::applicationName();
    return verbName.isEmpty() ? program : program + u' ' + verbName;
}
} // namespace

void setVerbName(const QString& verb)
{
    verbName = verb;
}

void complain(const QString& text)
{
    err(programAndVerb() + QStringLiteral(": ") + text + u'\n');
}

void warning(const QString& text)
{
    err(programAndVerb() + QStringLiteral(" warning: ") + text + u'\n');
}

QString stopLine(const QString& whatItDid)
{
    return programAndVerb() + QStringLiteral(": stopped: ") + whatItDid + u'\n';
}

int lineColumns()
{
    int width = 0;
#ifndef Q_OS_WIN
    winsize size{};
    if (::ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0)
        width = size.ws_col;
#endif
    if (width <= 0)
        width = qEnvironmentVariableIntValue("COLUMNS");
    return width > 0 ? width - 1 : 79;
}

namespace {

// Whether the terminal on standard error can take a line drawn anew in place: not one that says
// it is dumb (TERM=dumb, or no TERM at all, as in an editor's shell or a serial console).
bool redrawsInPlace()
{
    if (!isatty(fileno(stderr)))
        return false;
#ifdef Q_OS_WIN
    return true;
#endif
    const QByteArray term = qgetenv("TERM");
    return !term.isEmpty() && term != "dumb";
}

} // namespace

Progress::Progress(int total, const QString& things)
    : total(total), things(things), onTerminal(!quietRun && redrawsInPlace())
{
    clock.start();
}

Progress::~Progress()
{
    clearProgress();
}

void Progress::step(int done, const QString& current)
{
    if (!onTerminal)
        return;
    const QString head = QStringLiteral("%1 of %2 %3  ").arg(done).arg(total).arg(things);
    QString tail;
    // Told once a few songs and a second have gone by, so that the guess means something.
    const qint64 elapsed = clock.elapsed();
    if (done >= 3 && elapsed >= 1000) {
        const qint64 left = elapsed * (total - done) / done / 1000;
        tail = QStringLiteral("  about %1 left").arg(duration(left));
    }
    // One line of the terminal, taken anew each time as a window can be resized: a long path
    // loses its beginning, not its name; on a narrow terminal the time left goes first, then
    // the song, then the end of the count.
    const int width = lineColumns();
    if (width < 12)
        return; // no room for a line that says anything
    if (columnsOf(head) + columnsOf(tail) + 8 > width)
        tail.clear();
    const int room = width - columnsOf(head) - columnsOf(tail);
    const QString song = room >= 8 ? tailIn(ShownName(current), room) : QString();
    const QString line = headIn(head + song + tail, width);
    clearProgress();
    std::fflush(stdout); // what was printed stands above the line
    std::fputs(GuardedLines(line).toUtf8().constData(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

namespace {

// 1 for an answer that says yes, 0 for no, -1 for neither, in the user's language.
int meaningOf(const std::string& answer)
{
#if defined(__GLIBC__) || defined(__APPLE__) || defined(__FreeBSD__)
    return ::rpmatch(answer.c_str());
#else
    if (answer.empty())
        return -1;
    return answer[0] == 'y' || answer[0] == 'Y' ? 1 : answer[0] == 'n' || answer[0] == 'N' ? 0 : -1;
#endif
}

} // namespace

bool askOnTerminal(const QString& question, bool yes)
{
    // What was printed stands above the question.
    std::fflush(stdout);
    if (yes) {
        // Answered already: with -q the question is not said at all.
        if (!quietRun)
            err(question + QStringLiteral(" [y/N] yes (--yes)\n"));
        return true;
    }
    // Asked only where the user sees the question and can answer it: on standard error, or,
    // when that goes to a file, on the terminal the program runs on, as ssh and gpg ask.
    FILE* asked = stderr;
    FILE* own = nullptr;
#ifndef Q_OS_WIN
    if (isatty(fileno(stdin)) && !isatty(fileno(stderr))) {
        own = std::fopen("/dev/tty", "r+e");
        asked = own;
    }
#endif
    if (!asked || !isatty(fileno(stdin)) || !isatty(fileno(asked))) {
        err(question + QStringLiteral(" [y/N] no (no terminal to answer on; --yes answers Yes)\n"));
        if (own)
            std::fclose(own);
        return false;
    }
    const auto put = [asked](const QString& text) {
        if (asked == stderr) {
            err(text);
        } else {
            std::fputs(GuardedLines(text).toUtf8().constData(), asked);
        }
        std::fflush(asked);
    };
    put(question + QStringLiteral(" [y/N] "));
    bool yesSaid = false;
    for (;;) {
        std::string answer;
        bool read = false;
        if (own) {
            char line[256];
            read = std::fgets(line, sizeof line, own) != nullptr;
            answer = read ? std::string(line) : std::string();
            while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
                answer.pop_back();
        } else {
            read = bool(std::getline(std::cin, answer));
        }
        if (!read) {
            put(QStringLiteral("\n"));
            break;
        }
        if (answer.empty())
            break;
        const int meaning = meaningOf(answer);
        if (meaning >= 0) {
            yesSaid = meaning == 1;
            break;
        }
        put(QStringLiteral("Please answer y or n. [y/N] "));
    }
    if (own) {
        std::fclose(own);
        // The log on standard error keeps what was asked and answered.
        err(question + (yesSaid ? QStringLiteral(" [y/N] yes\n") : QStringLiteral(" [y/N] no\n")));
    }
    return yesSaid;
}

bool askOnTerminal(const Question& question, bool yes)
{
    if (!question.report.isEmpty() && !(yes && quietRun))
        err(question.report + u'\n');
    return askOnTerminal(question.prompt, yes);
}
