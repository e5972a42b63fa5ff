// What every command of the twin shares: usage, help, versions, exit statuses, the progress
// line and questions on a terminal, and how names, files that are no songs and sizes are taken.

#include "clisupport.h"
#include "photofixtures.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestCliGeneral : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void command_data();
    void command();
    void nonFilesAreRefusedWithoutWaiting();
    void progressShowsOnlyOnATerminal();
    void progressKeepsToTheTerminalsWidth();
    void questionsTakeTheAnswersOfTheTerminal_data();
    void questionsTakeTheAnswersOfTheTerminal();
    void aQuestionIsAskedOnTheTerminalWhenStandardErrorGoesToAFile();
    void namesCannotForgeLines();
    void namesThatAreNoTextAreNamed();
    void resolutionIsReadTheSameWayEverywhere_data();
    void resolutionIsReadTheSameWayEverywhere();

private:
    TestFolder dir;
    QTemporaryDir rows; // the files that the rows of a table share
};

void TestCliGeneral::command_data()
{
    const QString good = writeFile(rows.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString cut = writeFile(rows.filePath("Pics/Cut.bmp"), bmpBytes(800, 480, 300));

    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");     // a regular expression the output must match
    QTest::addColumn<QString>("message"); // a text the error output must hold

    QTest::newRow("the default drive is I")
        << QStringList{"command", good} << 0
        << "^ResolutionText: 800 x 480\nKeyboardPath: I:\\\\.*\\\\Pics\\\\Intro\\.bmp\n"
           "XGWorksCommand: 43 7B 21 00 00 49 3A 5C .*\nMixMasterCommand: FF 7F .. 43 7B 21 00 "
           "00 49 3A 5C .*\n$"
        << QString();
    QTest::newRow("--drive names another letter")
        << QStringList{"command", good, "--drive", "k"} << 0 << "KeyboardPath: K:\\\\" << QString();
    QTest::newRow("a damaged picture is refused, naming the file")
        << QStringList{"command", cut} << 1 << "^$" << cut;
    QTest::newRow("a missing picture is refused, naming the file")
        << QStringList{"command", rows.filePath("nope.bmp")} << 1 << "^$"
        << rows.filePath("nope.bmp");
    QTest::newRow("--drive takes one letter")
        << QStringList{"command", good, "--drive", "USB1"} << 2 << "^$"
        << "one letter";
    QTest::newRow("no picture")
        << QStringList{"command"} << 2 << "^$"
        << "midiselvarinebmp-cli command: Name one picture.\nTry 'midiselvarinebmp-cli command "
           "--help' for more information.\n";
    QTest::newRow("an unknown command")
        << QStringList{"paint"} << 2 << "^$"
        << "midiselvarinebmp-cli: unknown command \"paint\".\nTry 'midiselvarinebmp-cli --help'";
    QTest::newRow("an option is not called a command")
        << QStringList{"-x"} << 2 << "^$"
        << "unknown option \"-x\"; a command comes first.";
    QTest::newRow("an unknown option of a command")
        << QStringList{"import", "--colour"} << 2 << "^$"
        << "midiselvarinebmp-cli import: ";
    for (const char* version : {"--version", "-v", "-V"})
        QTest::addRow("%s", version)
            << QStringList{version} << 0 << "^midiselvarinebmp-cli \\S+\n$" << QString();
    QTest::newRow("a command's --version")
        << QStringList{"import", "--version"} << 0 << "^midiselvarinebmp-cli \\S+\n$" << QString();
    QTest::newRow("help of a command")
        << QStringList{"help", "import"} << 0
        << "(?s)^Usage: midiselvarinebmp-cli import .*-n, --dry-run" << QString();
    QTest::newRow("help of no command") << QStringList{"help", "paint"} << 2 << "^$"
                                        << "unknown command \"paint\"";
    QTest::newRow("short options -y and -n") << QStringList{"import",
                                                            "-y",
                                                            "-n",
                                                            "--pictures",
                                                            rows.filePath("Pics"),
                                                            "--midi",
                                                            rows.filePath("Nothing")}
                                             << 1 << "^$"
                                             << "does not exist";

    // Help for people and for help2man, which makes the manual page of --help-all.
    QTest::newRow("--help tells the exit statuses")
        << QStringList{"--help"} << 0 << "(?s)\nExit status:\n  0  .*\n  3  The run went well"
        << QString();
    QTest::newRow("--help-all tells every command with its options")
        << QStringList{"--help-all"} << 0
        << "(?s)^Usage: midiselvarinebmp-cli COMMAND .*\n  or:  midiselvarinebmp-cli check "
           "\\[options\\] FOLDER\\.\\.\\.\n.*\ncheck \\[options\\] FOLDER\\.\\.\\.:\n  Reads .*"
           "--pictures <DIR> .*\nExit status:\n"
        << QString();
    for (const QStringList& args : {QStringList{"--help-all"}, QStringList{"help", "fit"}})
        QTest::addRow("%s: no line is wider than 79", qPrintable(args.join(' ')))
            << args << 0 << "^(?![\\s\\S]*[^\n]{80})" << QString();
    QTest::newRow("no line of a help starts with an option")
        << QStringList{"--help-all"} << 0 << "^(?![\\s\\S]*\\n--)" << QString();
    QTest::newRow("--help-all is no option of a command")
        << QStringList{"import", "--help-all"} << 2 << "^$"
        << "midiselvarinebmp-cli import: ";
    QTest::newRow("hidden options are not shown")
        << QStringList{"template", "--help"} << 0 << "^(?![\\s\\S]*--(yes|backup))" << QString();

    // The exit statuses of a run, and -q.
    const auto folders = [this](const QString& name) {
        return QStringList{"--pictures", rows.filePath(name + "/pics"), "--midi",
                           rows.filePath(name + "/songs")};
    };
    for (const char* name : {"quiet", "left", "mixed"})
        writeFile(rows.filePath(QString::fromLatin1(name) + "/pics/A.bmp"), bmpBytes(800, 480));
    writeFile(rows.filePath("quiet/songs/A.mid"), Song);
    writeFile(rows.filePath("left/songs/A.mid"), songWithTempoOnly());
    writeFile(rows.filePath("mixed/songs/A.mid"), songWithTempoOnly());
    writeFile(rows.filePath("mixed/pics/B.bmp"), bmpBytes(800, 480));
    writeFile(rows.filePath("mixed/songs/B.mid"), "not a song");
    QTest::newRow("-q prints the closing line only")
        << QStringList{"import", "-q", "--yes"} + folders("quiet") << 0
        << "^1 written, 0 already held their picture\\.\n$" << QString();
    QTest::newRow("a song left for want of a time signature: 3")
        << QStringList{"import", "--yes", "--quiet"} + folders("left") << 3
        << "^0 written, 0 already held their picture, 1 got no picture event\\.\n$"
        << "A.mid: no time signature at its start: no picture event added";
    QTest::newRow("a song refused outweighs one left: 1")
        << QStringList{"import", "--yes"} + folders("mixed") << 1
        << "0 written, 0 already held their picture, 1 got no picture event, 1 refused\\."
        << "B.mid: ";
    QTest::newRow("a switch given twice is taken once")
        << QStringList{"import", "-q", "-q", "-n"} + folders("quiet") << 0
        << "^0 would be written, 1 already holds its picture\\.\\n$"
        << QString();
    QTest::newRow("a dry run says what it would do")
        << QStringList{"import", "-n", "-q"} + folders("left") << 3 << "1 got no picture event"
        << "A.mid: no time signature at its start: no picture event would be added";
    QTest::newRow("help --help") << QStringList{"help", "--help"} << 0
                                 << "^Usage: midiselvarinebmp-cli COMMAND" << QString();
    QTest::newRow("help -v") << QStringList{"help", "-v"} << 0 << "^midiselvarinebmp-cli \\S+\\n$"
                             << QString();
    QTest::newRow("-q of check, which says only problems anyway")
        << QStringList{"check", "-q", rows.filePath("left/songs")} << 1
        << "(?s)^[^\n]*A\\.mid[^\n]*\n0 songs will show their picture, 1 will not\\.\n$"
        << QString();
}

void TestCliGeneral::command()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, message);
    const Run run = cli(args);
    QTEST(run.status, "status");
    QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

void TestCliGeneral::nonFilesAreRefusedWithoutWaiting()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs are made differently on Windows");
#else
    // Reading a FIFO waits for a writer for ever; none of these may.
    QTemporaryDir d;
    const QString fifo = d.filePath("songs/fifo.mid");
    QVERIFY(QDir().mkpath(d.filePath("songs")));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, d.filePath("songs/Intro.mid")));
    const QString fifoPicture = d.filePath("fifo.bmp");
    QCOMPARE(mkfifo(QFile::encodeName(fifoPicture).constData(), 0600), 0);
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));

    for (const QStringList& args :
         {QStringList{"inspect", fifo}, QStringList{"edit", fifo, "--no-insert"},
          QStringList{"command", fifoPicture}}) {
        const Run run = cli(args);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("is not a regular file"), qPrintable(run.err));
    }
    // The search lists no link to a FIFO, so no song pairs with the picture.
    const Run import =
        cli({"import", "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes"});
    QCOMPARE(import.status, 1);
    QVERIFY2(import.out.contains("1 picture and 0 MIDI files found"), qPrintable(import.out));
#endif
}

void TestCliGeneral::progressShowsOnlyOnATerminal()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal here");
#else
    QTemporaryDir d;
    QStringList songs;
    for (int i = 0; i < 3; ++i)
        songs << writeFile(d.filePath(QStringLiteral("s%1.mid").arg(i)), Song);
    const QStringList args = QStringList{"edit"} + songs + QStringList{"--no-insert"};
    // Without a terminal: no progress, so logs stay clean.
    const Run plain = cli(args);
    QCOMPARE(plain.err, QString());
    // On a terminal (script(1) gives the program one): the line follows the songs.
    const QString shown = onTerminal(args);
    QVERIFY2(shown.contains("2 of 3 songs  " + songs[2]), qPrintable(shown));
    QVERIFY2(shown.contains("0 written, 3 already held their picture.") ||
                 shown.contains("0 written, 0 already held their picture."),
             qPrintable(shown));
    // A terminal that cannot draw a line anew in place gets none: no carriage returns, no
    // escape sequences, only the program's lines.
    for (const QString& term : {QStringLiteral("dumb"), QString()}) {
        const QString dumb = onTerminal(args, {}, 80, term);
        QVERIFY2(!dumb.contains("of 3 songs") && !dumb.contains("\x1B["), qPrintable(dumb));
        QVERIFY2(dumb.contains("0 written"), qPrintable(dumb));
    }

    // fit counts pictures.
    const QString photo =
        writeFile(d.filePath("Photo.png"), encoded(QImage(40, 30, QImage::Format_RGB32), "PNG"));
    const QString fitting = onTerminal({"fit", photo, photo + ".png", "--to", d.filePath("out")});
    QVERIFY2(fitting.contains("0 of 2 pictures  " + photo), qPrintable(fitting));
#endif
}

void TestCliGeneral::progressKeepsToTheTerminalsWidth()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal here");
#else
    // Long names on terminals narrower than the line was once fixed at: each state of the line
    // fits, so the terminal never wraps it into new lines.
    QTemporaryDir d;
    QStringList songs{"edit", "--no-insert"};
    for (int i = 0; i < 4; ++i)
        songs << writeFile(d.filePath(QStringLiteral("a rather long folder name/and a long song "
                                                     "name, number %1.mid")
                                          .arg(i)),
                           Song);
    for (const int columns : {1, 20, 50, 120}) {
        const QString shown = onTerminal(songs, {}, columns);
        QVERIFY2(shown.contains("of 4 songs") || columns < 12, qPrintable(shown));
        // The line is drawn again after \r and cleared with ESC [K.
        for (QString state : shown.split(QRegularExpression("[\r\n]"))) {
            state.remove("\x1B[K");
            if (!state.contains(QRegularExpression("^\\d+ of")))
                continue; // a line of the output, not of the progress
            QVERIFY2(state.size() < columns,
                     qPrintable(QStringLiteral("%1 columns: \"%2\"").arg(columns).arg(state)));
        }
        // The end of the name, where it can be told apart, stays in sight.
        if (columns >= 50)
            QVERIFY2(shown.contains("number 3.mid"), qPrintable(shown));
    }
#endif
}

void TestCliGeneral::questionsTakeTheAnswersOfTheTerminal_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("askedAgain");
    QTest::newRow("y") << QByteArray("y\n") << true << false;
    QTest::newRow("Yes") << QByteArray("Yes\n") << true << false;
    QTest::newRow("n") << QByteArray("n\n") << false << false;
    QTest::newRow("no answer is No") << QByteArray("\n") << false << false;
    QTest::newRow("the end of input is No") << QByteArray() << false << false;
    QTest::newRow("an answer that is neither asks again")
        << QByteArray("maybe\ny\n") << true << true;
}

void TestCliGeneral::questionsTakeTheAnswersOfTheTerminal()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal here");
#else
    QFETCH(QByteArray, typed);
    QFETCH(bool, yes);
    QFETCH(bool, askedAgain);
    // fit asks before it replaces a picture; its output goes to a file, its question to the
    // terminal.
    QTemporaryDir d;
    const QString photo = writeFile(d.filePath("Photo.bmp"), bmpBytes(16, 12));
    const QString picture = writeFile(d.filePath("out/Photo.bmp"), "kept");
    const QString log = d.filePath("log.txt");
    const QString shown = onTerminal(
        {"fit", photo, "--to", d.filePath("out"), "--resolution", "8x6", "--quiet"}, typed);
    Q_UNUSED(log);
    QVERIFY2(shown.contains("exist already in " + d.filePath("out") +
                            " and would be replaced. Replace them? [y/N] "),
             qPrintable(shown));
    QCOMPARE(shown.contains("Please answer y or n."), askedAgain);
    QCOMPARE(readFile(picture) != "kept", yes);
    // The closing line says the same.
    QVERIFY2(shown.contains(yes ? "1 written, 0 left" : "0 written, 1 left"), qPrintable(shown));
#endif
}

void TestCliGeneral::aQuestionIsAskedOnTheTerminalWhenStandardErrorGoesToAFile()
{
#ifdef Q_OS_WIN
    QSKIP("no pseudo-terminal here");
#else
    // import ... 2>err.txt at a terminal: the question is seen and answered there, and the file
    // keeps what was asked and answered.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString song = writeFile(d.filePath("songs/A.mid"), Song);
    const QString log = d.filePath("err.txt");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TERM", "xterm");
    p.setProcessEnvironment(env);
    p.start("script", {"-qec",
                       QStringLiteral("%1 import --pictures '%2' --midi '%3' 2>'%4'")
                           .arg(QStringLiteral(MSB_CLI), d.filePath("pics"), d.filePath("songs"),
                                log),
                       "/dev/null"});
    p.write("y\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    const QString shown = QString::fromUtf8(p.readAll());
    QVERIFY2(shown.contains("1 MIDI & 1 BMP pairs were found. Import now [y/N] "),
             qPrintable(shown));
    QVERIFY2(readFile(song) != Song, qPrintable(shown));
    QVERIFY2(QString::fromUtf8(readFile(log)).contains("Import now [y/N] yes"),
             readFile(log).constData());
#endif
}

void TestCliGeneral::namesCannotForgeLines()
{
    // A song named with line breaks and a closing line of its own: every name is shown with its
    // control characters as \xNN, so the report has one closing line, the program's.
    QTemporaryDir d;
    writeFile(d.filePath("pics/x.bmp"), bmpBytes(800, 480));
    const QString forged = d.filePath("songs/a\n9 written, 0 already held their picture."
                                      "\nb.mid");
    writeFile(forged, "not a song");
    const Run edit = cli({"edit", forged, "--no-insert"});
    QCOMPARE(edit.status, 1);
    QVERIFY2(edit.err.contains("a\\x0A9 written"), qPrintable(edit.err));
    QCOMPARE(edit.out.count("already held their picture"), 1);
    QVERIFY2(edit.out.endsWith("0 written, 0 already held their picture, 1 refused.\n"),
             qPrintable(edit.out));
}

void TestCliGeneral::namesThatAreNoTextAreNamed()
{
#ifdef Q_OS_WIN
    QSKIP("names are text on Windows");
#else
    // A song and a picture named in Latin-1 bytes, as an old archive names them: a listing names
    // them, and a name given on the command line is refused as what it is, not as missing.
    QTemporaryDir d;
    const QByteArray latin1 = QFile::encodeName(d.path()) + "/Caf\xE9";
    for (const char* ext : {".mid", ".bmp"}) {
        const QByteArray path = latin1 + ext;
        FILE* file = fopen(path.constData(), "wb");
        QVERIFY(file);
        const QByteArray bytes = qstrcmp(ext, ".mid") == 0 ? Song : bmpBytes(800, 480);
        fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
        fclose(file);
    }
    const QString good = writeFile(d.filePath("Good.mid"), Song);
    const QString shown = d.path() + "/Caf\\xE9";
    auto run = [](const QString& script, const QStringList& args) {
        QProcess p;
        p.start("sh", QStringList{"-c", "exec \"$0\" " + script, QStringLiteral(MSB_CLI)} + args);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000))
            qFatal("the command-line program did not finish");
        return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                   QString::fromUtf8(p.readAllStandardError())};
    };
    // Two such names that Qt would make the same text of are each named by their own bytes.
    const Run inspect =
        run("inspect \"$1\" \"$2\"$(printf '\\351.mid') \"$2\"$(printf '\\350.mid')",
            {good, d.path() + "/Caf"});
    QCOMPARE(inspect.status, 1);
    QCOMPARE(inspect.err, shown + ".mid: its name is not valid UTF-8 text; rename it\n" + d.path() +
                              "/Caf\\xE8.mid: its name is not valid UTF-8 text; rename it\n");
    QVERIFY(inspect.out.isEmpty());

    // A folder given as --option=value is named the same, and nothing is made under another name.
    const Run backup = run("edit \"$1\" --no-insert --backup=\"$2\"$(printf '\\351')",
                           {good, d.filePath("copies")});
    QCOMPARE(backup.status, 1);
    QCOMPARE(backup.err,
             d.filePath("copies") + "\\xE9: its name is not valid UTF-8 text; rename it\n");
    QCOMPARE(QDir(d.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

    const Run import = run("import --pictures \"$1\" --midi \"$1\" --yes", {d.path()});
    QCOMPARE(import.status, 1);
    QVERIFY2(import.err.contains(shown + ".mid: its name is not valid UTF-8 text; rename it"),
             qPrintable(import.err));
    QVERIFY2(import.err.contains(shown + ".bmp: its name is not valid UTF-8 text; rename it"),
             qPrintable(import.err));
#endif
}

void TestCliGeneral::resolutionIsReadTheSameWayEverywhere_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<int>("status");
    for (const char* verb : {"import", "fit", "check"}) {
        QTest::addRow("%s 800x480", verb) << verb << "800x480" << 0;
        QTest::addRow("%s 800 x 480", verb) << verb << "800 x 480" << 0;
        QTest::addRow("%s big", verb) << verb << "big" << 2;
        QTest::addRow("%s 0x480", verb) << verb << "0x480" << 2;
    }
}

void TestCliGeneral::resolutionIsReadTheSameWayEverywhere()
{
    // "800x480" is the size of the pictures in every verb, as "800 x 480" is; what is no size
    // is wrong usage, never a run that finds no picture of it.
    QFETCH(QString, verb);
    QFETCH(QString, resolution);
    QFETCH(int, status);
    QTemporaryDir d;
    const QString picture = writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("songs/A.mid"), Song);
    if (verb == "check")
        cli({"import", "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes"});
    QStringList args{verb, "--resolution", resolution};
    if (verb == "import")
        args << "--pictures" << d.filePath("pics") << "--midi" << d.filePath("songs") << "--yes";
    else if (verb == "fit")
        args << picture << "--to" << d.filePath("fitted");
    else
        args << d.filePath("songs") << "--drive"
             << "I";
    const Run run = cli(args);
    QVERIFY2(run.status == status, qPrintable(run.out + run.err));
    if (status == 2)
        QVERIFY2(run.err.contains("--resolution takes the display's size"), qPrintable(run.err));
    else if (verb == "import")
        QVERIFY2(run.out.contains("1 written"), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestCliGeneral)
#include "tst_cli_general.moc"
