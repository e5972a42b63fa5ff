#include "terminal.h"

#include "textrules.h"

#include <QList>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// Whether a progress line stands on the terminal now.
bool progressShown = false;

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

bool isControl(char32_t c)
{
    return (c < 0x20 && c != u'\n' && c != u'\t') || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

QString escaped(uint value)
{
    return QStringLiteral("\\x") + QString::number(value, 16).toUpper().rightJustified(2, u'0');
}

QByteArray shown(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text)
        safe += isControl(c.unicode()) ? escaped(c.unicode()) : QString(c);
    return safe.toUtf8();
}

// The length of the UTF-8 sequence that starts with lead, or 0 when lead starts none.
int sequenceLength(quint8 lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

void out(const QString& text)
{
    clearProgress();
    std::fputs(shown(text).constData(), stdout);
}

void err(const QString& text)
{
    clearProgress();
    std::fputs(shown(text).constData(), stderr);
}

QString printableBytes(const QByteArray& bytes)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        const quint8 b = quint8(bytes.at(i));
        if (b < 0x80) {
            text += isControl(b) || b == u'\n' || b == u'\t' ? escaped(b) : QString(QChar(b));
            ++i;
            continue;
        }
        const int n = sequenceLength(b);
        const QString decoded =
            n > 0 && i + n <= bytes.size() ? QString::fromUtf8(bytes.mid(i, n)) : QString();
        // One character, or a pair of surrogates for one: anything else was no valid sequence.
        const bool valid = !decoded.isEmpty() && !decoded.contains(QChar::ReplacementCharacter) &&
                           decoded.toUcs4().size() == 1;
        if (valid && !isControl(decoded.toUcs4().first())) {
            text += decoded;
            i += n;
        } else {
            text += escaped(b);
            ++i;
        }
    }
    return text;
}

Progress::Progress(int total, const QString& things)
    : total(total), things(things), onTerminal(isatty(fileno(stderr)))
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
    // One line of the terminal's usual width: a long path loses its beginning, not its name.
    constexpr qsizetype Width = 79;
    const qsizetype room = qMax<qsizetype>(8, Width - head.size() - tail.size());
    QString song = PrintableText(current);
    if (song.size() > room)
        song = QChar(0x2026) + song.right(room - 1);
    const QString line = head + song + tail;
    clearProgress();
    std::fflush(stdout); // what was printed stands above the line
    std::fputs(shown(line).constData(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

bool askOnTerminal(const QString& question, bool yes)
{
    out(question + QStringLiteral(" [y/N] "));
    if (yes) {
        out(QStringLiteral("yes (--yes)\n"));
        return true;
    }
    if (!isatty(fileno(stdin))) {
        out(QStringLiteral("no (no terminal to answer on; --yes answers Yes)\n"));
        return false;
    }
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

QString indentedNames(const QStringList& names)
{
    QString shown;
    for (const QString& name : names)
        shown += QStringLiteral("  %1\n").arg(PrintableText(name));
    return shown;
}
