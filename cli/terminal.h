#pragma once

#include <QString>

// The twin's terminal: results on standard output, refusals and reasons on standard error.
void out(const QString& text);
void err(const QString& text);

// Asks a question on the terminal, as the window would in a box: --yes (yes) answers Yes, and
// with no terminal to answer on, the answer is No.
bool askOnTerminal(const QString& question, bool yes);
