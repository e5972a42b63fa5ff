/*
 * Runs the command-line program as a child process and gathers what tests compare: exit status,
 * output, terminal display, and the files before and after. A plain run goes through QProcess; a
 * terminal run goes through script(1), which merges both output streams into one text. The stick
 * helpers work as a set: makeStick() lays out pictures and songs, importOn() builds arguments for
 * that layout, and songsIn() reads the songs back. A run that outlasts its 30 seconds aborts the
 * whole test program through qFatal(), except in cliUntilEnded(), which waits without limit.
 */
#include "clisupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

#include <QTemporaryFile>

#include <vector>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

Run cli(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    // An empty environment means the child inherits the test's own.
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(QStringLiteral(MSB_CLI), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("the command-line program did not finish");
    // After a crash exitCode() means nothing, so -1 stands for it, a value no normal exit gives.
    return {p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QStringList snapshot(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        ::stat(QFile::encodeName(path).constData(), &st);
        // The inode gives away a file replaced by a new one even when its bytes and time are the
        // same.
        files << QStringLiteral("%1 %2 %3 %4")
                     .arg(path)
                     .arg(st.st_ino)
                     .arg(QFileInfo(path).lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(readFile(path).toHex()));
    }
    // QDirIterator promises no order, so two snapshots compare equal only once sorted.
    files.sort();
    return files;
}

#ifndef Q_OS_WIN
QString onTerminal(const QStringList& args, const QByteArray& typed, int columns,
                   const QString& term)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERM"), term);
    p.setProcessEnvironment(env);
    QStringList quoted;
    // script hands the command to a shell: the quotes keep a path with blanks one argument.
    for (const QString& arg : args)
        quoted << u'\'' + arg + u'\'';
    p.start("script", {"-qec",
                       QStringLiteral("stty cols %1; %2 %3")
                           .arg(columns)
                           .arg(QStringLiteral(MSB_CLI), quoted.join(u' ')),
                       "/dev/null"});
    p.write(typed);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("the command-line program did not finish on its terminal");
    return QString::fromUtf8(p.readAll());
}
#endif

#ifdef MSB_SYSCALL_SHIM
QProcessEnvironment shimmed(const QString& what)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QStringLiteral(MSB_SYSCALL_SHIM));
    env.insert("MSB_SHIM", what);
    // In a build with AddressSanitizer its library must otherwise come first.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    return env;
}

void makeStick(const QString& stick, int n)
{
    for (int i = 0; i < n; ++i) {
        // Padded to three digits, so 7 gives "Song 007"; picture and song share the name that
        // pairs them.
        const QString name = QStringLiteral("Song %1").arg(i, 3, 10, QChar('0'));
        writeFile(stick + "/Pics/" + name + ".bmp", bmpBytes(16, 12));
        writeFile(stick + "/Songs/" + name + ".mid", songWithEvents());
    }
}

QHash<QString, QByteArray> songsIn(const QString& stick)
{
    QHash<QString, QByteArray> songs;
    for (const QString& name : QDir(stick + "/Songs").entryList(QDir::Files))
        songs.insert(name, readFile(stick + "/Songs/" + name));
    return songs;
}

// Unlike cli(), it passes env as it is: an empty one leaves the child with no variables.
Ended cliUntilEnded(const QStringList& args, const QProcessEnvironment& env, bool closedOutput)
{
    // QProcess tells a crash, not the signal: the run is started and waited for by hand.
    QTemporaryFile out, err;
    if (!out.open() || !err.open())
        qFatal("no room for the output of the command-line program");
    std::vector<QByteArray> argBytes{QByteArrayLiteral(MSB_CLI)}, envBytes;
    for (const QString& arg : args)
        argBytes.push_back(arg.toUtf8());
    for (const QString& var : env.toStringList())
        envBytes.push_back(var.toUtf8());
    // These pointers reach into argBytes and envBytes, which must stay unchanged until the fork.
    // All allocation is done before it, as the child should make only system calls until execve().
    std::vector<char*> argv, envp;
    for (QByteArray& arg : argBytes)
        argv.push_back(arg.data());
    for (QByteArray& var : envBytes)
        envp.push_back(var.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        qFatal("no pipe");
    // The reader is closed before the fork, so neither process holds it and the child's first
    // write to the pipe meets SIGPIPE, or EPIPE if that signal is ignored.
    if (closedOutput)
        ::close(pipe[0]);
    const pid_t child = ::fork();
    if (child == 0) {
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(closedOutput ? pipe[1] : out.handle(), 1);
        ::dup2(err.handle(), 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    if (!closedOutput)
        ::close(pipe[0]);
    int how = 0;
    // A signal caught by the test may interrupt the wait, which then starts again.
    while (::waitpid(child, &how, 0) < 0 && errno == EINTR) {
    }
    Ended ended;
    if (WIFEXITED(how))
        ended.status = WEXITSTATUS(how);
    else if (WIFSIGNALED(how))
        ended.signal = WTERMSIG(how);
    // The child wrote through the same open file, which moved the shared offset to the end;
    // reading must start again from the top.
    out.seek(0);
    err.seek(0);
    ended.out = QString::fromUtf8(out.readAll());
    ended.err = QString::fromUtf8(err.readAll());
    return ended;
}

QStringList importOn(const QString& stick, const QString& drive)
{
    // The resolution must match the 16 x 12 pictures of makeStick(), or the import would leave
    // them out.
    return {"import",       "--pictures", stick + "/Pics", "--midi", stick + "/Songs",
            "--stick-root", stick,        "--drive",       drive,    "--resolution",
            "16 x 12",      "--yes"};
}
#endif
