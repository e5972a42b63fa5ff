#pragma once

// What the tests of the command-line twin share: running it as a user runs it, a song, a folder
// made anew for each test, and the stand-in sticks of the tests that stop or fail a run.

#include "fixtures.h"

#include <QByteArray>
#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// A song with a time signature at its start and no picture.
inline const QByteArray Song = QByteArray::fromHex(
    "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");

struct Run {
    int status;
    QString out;
    QString err;
};

// Runs the twin with the given arguments (and environment) and nothing on its standard input.
Run cli(const QStringList& args, const QProcessEnvironment& env = {});

// A test's own folder: a class renews it in init(), so that no test meets another's files. A
// table whose rows share files (made by its _data function, which runs before init()) keeps them
// in a folder of the class instead.
class TestFolder
{
public:
    void renew()
    {
        m_dir.reset();
        m_dir.emplace();
    }
    QString path() const { return m_dir->path(); }
    QString filePath(const QString& name) const { return m_dir->filePath(name); }

private:
    std::optional<QTemporaryDir> m_dir;
};

// Every file below a folder with its bytes, inode and modification time: what a run that writes
// nothing leaves as it was.
QStringList snapshot(const QString& folder);

#ifndef Q_OS_WIN
// What the program shows on a terminal (script(1) gives it one) of the given width, with what
// is typed given as input.
// term is the terminal's kind, as TERM names it.
QString onTerminal(const QStringList& args, const QByteArray& typed = {}, int columns = 80,
                   const QString& term = QStringLiteral("xterm"));
#endif

#ifdef MSB_SYSCALL_SHIM
// The environment that loads the system call shim, doing what says.
QProcessEnvironment shimmed(const QString& what);

// How a run ended that a signal may have ended: its status, or the signal that ended it.
struct Ended {
    int status = -1;
    int signal = 0;
    QString out;
    QString err;
};
// Runs the twin as cli() does; with closedOutput, its standard output is a pipe whose reader has
// gone, as in "import -y | head -1" once head has its line.
Ended cliUntilEnded(const QStringList& args, const QProcessEnvironment& env,
                    bool closedOutput = false);

// Songs whose picture events a run changes, each a picture of its own name; the folder holds
// them with their pictures, as a stick does. The pictures are of a small display, 16 x 12, so
// that many of them are written in no time.
void makeStick(const QString& stick, int n);
QHash<QString, QByteArray> songsIn(const QString& stick);
// The import of a stick's songs with its pictures, as a keyboard with that display sees them.
QStringList importOn(const QString& stick, const QString& drive);
#endif
