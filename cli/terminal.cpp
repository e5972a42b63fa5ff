#include "terminal.h"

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

void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

void err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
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
