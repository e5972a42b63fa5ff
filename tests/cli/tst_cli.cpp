// The command-line twin as a user runs it: its output, its messages and its exit status.

#include "fixtures.h"
#include "photofixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A song with a time signature at its start and no picture.
const QByteArray Song = QByteArray::fromHex(
    "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");

struct Run {
    int status;
    QString out;
    QString err;
};

Run cli(const QStringList& args, const QProcessEnvironment& env = {})
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(QStringLiteral(MSB_CLI), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("the command-line program did not finish");
    return {p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode(),
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

#ifdef MSB_SYSCALL_SHIM
// The environment that loads the system call shim, doing what says.
QProcessEnvironment shimmed(const QString& what)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", QStringLiteral(MSB_SYSCALL_SHIM));
    env.insert("MSB_SHIM", what);
    // In a build with AddressSanitizer its library must otherwise come first.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    return env;
}
#endif
} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void command_data();
    void command();
    void editAndInspect();
    void templateAndImportAskOnTheTerminal();
    void editRefusesBeforeTouchingAnySong_data();
    void editRefusesBeforeTouchingAnySong();
    void nonFilesAreRefusedWithoutWaiting();
    void batchRefusalsSayWhy_data();
    void batchRefusalsSayWhy();
    void foldersAreTakenWhole();
    void dryRunsAndReRunsWriteNothing();
    void manySongsEachGetTheirOwnPicture();
    void backupsMirrorTheSongs();
    void progressShowsOnlyOnATerminal();
    void progressKeepsToTheTerminalsWidth();
    void questionsTakeTheAnswersOfTheTerminal_data();
    void questionsTakeTheAnswersOfTheTerminal();
    void templateLooksForSongsBelowTheFolder();
    void aKilledImportLeavesEverySongOldOrNew();
    void aFlushThatFailsReplacesNoSong();
    void aFullDiskNamesTheSongsNotTried();
    void theWorstMomentsLeaveNothingBehind();
    void namesCannotForgeLines();
    void namesThatAreNoTextAreNamed();
    void picturesOfAnotherSizeAreNamed();
    void songsWithoutAPictureOfTheirNameGetTheDefault();
    void atStartGivesSongsWithoutATimeSignatureTheirPicture();
    void checkSaysWhetherEachSongWillShowItsPicture();
    void aStickRootGivesKeyboardPathsFromThere();
    void resolutionIsReadTheSameWayEverywhere_data();
    void resolutionIsReadTheSameWayEverywhere();
    void fitUsage_data();
    void fitUsage();
    void fromPhotosToSongsWithThePicture();

private:
    QTemporaryDir dir;
};

void TestCli::command_data()
{
    const QString good = writeFile(dir.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString cut = writeFile(dir.filePath("Pics/Cut.bmp"), bmpBytes(800, 480, 300));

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
        << QStringList{"command", dir.filePath("nope.bmp")} << 1 << "^$"
        << dir.filePath("nope.bmp");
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
                                                            dir.filePath("Pics"),
                                                            "--midi",
                                                            dir.filePath("Nothing")}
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
        return QStringList{"--pictures", dir.filePath(name + "/pics"), "--midi",
                           dir.filePath(name + "/songs")};
    };
    for (const char* name : {"quiet", "left", "mixed"})
        writeFile(dir.filePath(QString::fromLatin1(name) + "/pics/A.bmp"), bmpBytes(800, 480));
    writeFile(dir.filePath("quiet/songs/A.mid"), Song);
    writeFile(dir.filePath("left/songs/A.mid"), songWithTempoOnly());
    writeFile(dir.filePath("mixed/songs/A.mid"), songWithTempoOnly());
    writeFile(dir.filePath("mixed/pics/B.bmp"), bmpBytes(800, 480));
    writeFile(dir.filePath("mixed/songs/B.mid"), "not a song");
    QTest::newRow("-q prints the closing line only")
        << QStringList{"import", "-q", "--yes"} + folders("quiet") << 0
        << "^1 written, 0 already held their picture, 0 skipped\\.\n$" << QString();
    QTest::newRow("a song left for want of a time signature: 3")
        << QStringList{"import", "--yes", "--quiet"} + folders("left") << 3
        << "^0 written, 0 already held their picture, 1 skipped\\.\n$"
        << "A.mid: no time signature: no picture event added";
    QTest::newRow("a song refused outweighs one left: 1")
        << QStringList{"import", "--yes"} + folders("mixed") << 1
        << "0 written, 0 already held their picture, 2 skipped\\."
        << "B.mid: ";
    QTest::newRow("a switch given twice is taken once")
        << QStringList{"import", "-q", "-q", "-n"} + folders("quiet") << 0
        << "^0 would be written, 1 already hold their picture, 0 would be skipped\\.\\n$"
        << QString();
    QTest::newRow("a dry run says what it would do")
        << QStringList{"import", "-n", "-q"} + folders("left") << 3 << "would be skipped"
        << "A.mid: no time signature: no picture event would be added";
    QTest::newRow("help --help") << QStringList{"help", "--help"} << 0
                                 << "^Usage: midiselvarinebmp-cli COMMAND" << QString();
    QTest::newRow("help -v") << QStringList{"help", "-v"} << 0 << "^midiselvarinebmp-cli \\S+\\n$"
                             << QString();
    QTest::newRow("-q of check, which says only problems anyway")
        << QStringList{"check", "-q", dir.filePath("left/songs")} << 1
        << "(?s)^[^\n]*A\\.mid[^\n]*\n0 song\\(s\\) will show their picture, 1 will not\\.\n$"
        << QString();
}

void TestCli::command()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, message);
    const Run run = cli(args);
    QTEST(run.status, "status");
    QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

void TestCli::editAndInspect()
{
    const QByteArray header = QByteArray::fromHex("4D546864 00000006 0000 0001 01E0 4D54726B");
    const QByteArray good = header + QByteArray::fromHex("0000000C 00FF5804 04021808 00FF2F00");
    const QByteArray noSignature = header + QByteArray::fromHex("00000004 00FF2F00");
    const QString a = writeFile(dir.filePath("songs/a.mid"), good);
    const QString b = writeFile(dir.filePath("songs/b.mid"), noSignature);
    const QString c = writeFile(dir.filePath("songs/c.mid"), QByteArray("not a song"));
    const QString command = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";

    const Run edit = cli({"edit", a, b, c, "--command", command});
    QCOMPARE(edit.status, 1);
    QVERIFY2(edit.out.contains(a + ": written, picture event added"), qPrintable(edit.out));
    QVERIFY2(edit.err.contains(b + ": no time signature: no picture event added"),
             qPrintable(edit.err));
    QVERIFY2(edit.err.contains(c + ": it is not a MIDI file"), qPrintable(edit.err));
    QVERIFY2(edit.out.contains("1 written, 0 already held their picture, 2 skipped."),
             qPrintable(edit.out));

    // A song without a time signature loses its old picture: written, and said to have got no
    // picture, but counted once.
    const QString d = writeFile(
        dir.filePath("songs/d.mid"),
        header + QByteArray::fromHex("00000013 00FF7F0B 437B2100 00493A5C 782E62 00FF2F00"));
    // Left without a picture for a reason in the song: a status of its own.
    const Run lost = cli({"edit", d, "--command", command});
    QCOMPARE(lost.status, 3);
    QVERIFY2(lost.out.contains(d + ": written, 1 old picture event(s) removed"),
             qPrintable(lost.out));
    QVERIFY2(lost.err.contains(d + ": no time signature: no picture event added"),
             qPrintable(lost.err));
    QVERIFY2(lost.out.contains("1 written, 0 already held their picture, 0 skipped."),
             qPrintable(lost.out));

    const Run inspect = cli({"inspect", a, b});
    QCOMPARE(inspect.status, 0);
    QCOMPARE(inspect.out,
             a + ": format 0, 1 tracks\n  picture event: track 1, tick 0, centred, K:\\x.bmp\n" +
                 b + ": format 0, 1 tracks\n");

    // Control characters of a picture path are shown, not sent to the terminal.
    const QString odd = writeFile(
        dir.filePath("songs/odd.mid"),
        header + QByteArray::fromHex("00000013 00FF7F0B 437B2100 00493A1B 5B326A 00FF2F00"));
    QCOMPARE(cli({"inspect", odd}).out,
             odd + ": format 0, 1 tracks\n  picture event: track 1, tick 0, centred, I:\\x1B[2j\n");
    // So are those of a file's name, and bytes that are no UTF-8 show as themselves.
    const QString named =
        writeFile(dir.filePath("songs/odd\x1b[31m.mid"),
                  header + QByteArray::fromHex("00000010 00FF7F08 437B2100 00493AFF 00FF2F00"));
    QCOMPARE(cli({"inspect", named}).out,
             QString(named).replace("\x1b", "\\x1B") +
                 ": format 0, 1 tracks\n  picture event: track 1, tick 0, centred, I:\\xFF\n");

    // Twice with the old one deleted: still one; kept: the same picture is held already, and
    // another one comes beside it.
    QCOMPARE(cli({"edit", a, "--command", command}).status, 0);
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 1);
    const Run keptSame = cli({"edit", a, "--command", command, "--keep-old"});
    QCOMPARE(keptSame.status, 0);
    QVERIFY2(keptSame.out.contains(a + ": already holds this picture"), qPrintable(keptSame.out));
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 1);
    const QString other = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 79 2E 62 6D 70";
    QCOMPARE(cli({"edit", a, "--command", other, "--keep-old"}).status, 0);
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 2);
    const Run removeOnly = cli({"edit", a, "--no-insert"});
    QCOMPARE(removeOnly.status, 0);
    QVERIFY2(removeOnly.out.contains("2 old picture event(s) removed"), qPrintable(removeOnly.out));
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 0);
}

void TestCli::templateAndImportAskOnTheTerminal()
{
    const QString pictures = dir.filePath("batch/pics"), songs = dir.filePath("batch/songs");
    writeFile(pictures + "/Intro.bmp", bmpBytes(800, 480));
    writeFile(pictures + "/sub/Small.bmp", bmpBytes(640, 480));
    QVERIFY(QDir().mkpath(songs));
    const QString intro = QDir::toNativeSeparators(songs + "/Intro.mid");
    const QString small = QDir::toNativeSeparators(songs + "/Small.mid");

    const Run made = cli({"template", "--pictures", pictures, "--midi", songs});
    QCOMPARE(made.status, 0);
    QCOMPARE(made.out, intro + "\n" + small +
                           "\n2 MIDI file(s) created; 0 picture(s) have their song already.\n");
    const QByteArray empty = readFile(intro);

    // Again: every picture has its song, and a song is never replaced.
    writeFile(intro, "mine");
    const Run again = cli({"template", "--pictures", pictures, "--midi", songs});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.contains(QDir::toNativeSeparators(pictures + "/Intro.bmp") +
                                ": has its song " + intro),
             qPrintable(again.out));
    QCOMPARE(readFile(intro), QByteArray("mine"));
    writeFile(intro, empty);

    // The import asks the window's question on standard error, so that it shows when the
    // output goes to a file; without --yes the answer is No.
    const Run no = cli({"import", "--pictures", pictures, "--midi", songs});
    QCOMPARE(no.status, 1);
    QVERIFY2(no.err.contains("1 MIDI & 1 BMP pairs were found. Import now [y/N] no"),
             qPrintable(no.err));
    QVERIFY2(!no.out.contains("Import now"), qPrintable(no.out));
    QCOMPARE(readFile(intro), empty);

    const Run yes =
        cli({"import", "--pictures", pictures, "--midi", songs, "--drive", "k", "--yes"});
    QCOMPARE(yes.status, 0);
    // Small.bmp, of another size, is counted in the closing line.
    QVERIFY2(yes.out.contains("1 written, 0 already held their picture, 0 skipped; 1 picture(s) "
                              "of another size."),
             qPrintable(yes.out));
    QVERIFY(readFile(intro).contains("K:\\"));
    QVERIFY(readFile(small) == empty); // its picture is not 800 x 480

    // A refused run says why and exits 1.
    writeFile(pictures + "/Extra.bmp", bmpBytes(800, 480));
    const Run refused = cli({"import", "--pictures", pictures, "--midi", songs, "--yes"});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("1: MIDI 2: BMP   More BMP images than corresponding MIDI files "
                                  "were found. Abort!"),
             qPrintable(refused.err));
    // It says how to go on, and the command it gives does so.
    QVERIFY2(refused.err.contains("To go on, make an empty song for each of them with\n  "
                                  "midiselvarinebmp-cli template --pictures " +
                                  pictures + " --midi " + songs + "\n"),
             qPrintable(refused.err));
    QCOMPARE(cli({"template", "--pictures", pictures, "--midi", songs}).status, 0);
    QCOMPARE(cli({"import", "--pictures", pictures, "--midi", songs, "--yes"}).status, 0);
}

void TestCli::editRefusesBeforeTouchingAnySong_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("because");
    const QString x = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";
    QTest::newRow("not hex") << "a.mid" << QStringList{"--command", "FF 7F 0D 43 7B 2G"}
                             << "not a valid hex";
    QTest::newRow("the length byte does not match")
        << "a.mid" << QStringList{"--command", "FF 7F 0E 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70"}
        << "--command";
    QTest::newRow("not a meta event")
        << "a.mid" << QStringList{"--command", "90 3C 64"} << "--command";
    QTest::newRow("two events") << "a.mid" << QStringList{"--command", "FF 7F 01 43 FF 7F 01 43"}
                                << "--command";
    QTest::newRow("empty") << "a.mid" << QStringList{"--command", ""} << "--command";
    QTest::newRow("another sequencer-specific event")
        << "a.mid" << QStringList{"--command", "FF 7F 03 11 22 33"} << "--command";
    QTest::newRow("an empty sequencer-specific event")
        << "a.mid" << QStringList{"--command", "FF 7F 00"} << "--command";
    QTest::newRow("a picture event with no path")
        << "a.mid" << QStringList{"--command", "FF 7F 05 43 7B 21 00 00"} << "--command";
    QTest::newRow("a bad command with --no-insert")
        << "a.mid" << QStringList{"--command", "FF 7F 03 11 22 33", "--no-insert"} << "--command";
    // The edit writes back under a name ending in .mid: any other name would be another song.
    QTest::newRow("a .kar song") << "song.kar" << QStringList{"--command", x} << "not named *.mid";
    QTest::newRow("a name with no extension")
        << "noext" << QStringList{"--command", x} << "not named *.mid";
    QTest::newRow(".midi") << "song.midi" << QStringList{"--no-insert"} << "not named *.mid";
}

void TestCli::editRefusesBeforeTouchingAnySong()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(QString, because);
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    QTemporaryDir songs;
    const QString path = writeFile(songs.filePath(name), song);
    const QString other = writeFile(songs.filePath("other.mid"), song);
    const Run run = cli(QStringList{"edit", other, path} + options);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(because), qPrintable(run.err));
    QCOMPARE(readFile(path), song);
    QCOMPARE(readFile(other), song);
    QCOMPARE(QDir(songs.path()).entryList(QDir::Files).size(), 2);
}

void TestCli::nonFilesAreRefusedWithoutWaiting()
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
    QVERIFY2(import.out.contains("1 pictures and 0 MIDI files found"), qPrintable(import.out));
#endif
}

void TestCli::batchRefusalsSayWhy_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("because"); // on standard error

    const QString pics = dir.filePath("refusals/pics"), songs = dir.filePath("refusals/songs");
    const QString missing = dir.filePath("refusals/missing");
    QTest::newRow("import: a picture folder that does not exist")
        << QStringList{"import", "--pictures", missing, "--midi", songs} << 1
        << QString("The folder \"%1\" does not exist").arg(missing);
    QTest::newRow("template: a picture folder that does not exist")
        << QStringList{"template", "--pictures", missing, "--midi", songs} << 1
        << QString("The folder \"%1\" does not exist").arg(missing);
    QTest::newRow("import: a resolution no picture has")
        << QStringList{"import", "--pictures", pics, "--midi", songs, "--resolution", "1024 x 768"}
        << 1
        << QString("No picture of 1024 x 768 below \"%1\" (2 picture(s) of other sizes)").arg(pics);
    QTest::newRow("import: no song") << QStringList{"import", "--pictures", pics, "--midi", pics}
                                     << 1 << QString("No MIDI file below \"%1\"").arg(pics);
    // The window's message names no picture; the terminal's does.
    const QString more = dir.filePath("refusals/more");
    QTest::newRow("import: a picture name twice")
        << QStringList{"import", "--pictures", pics, "--pictures", more, "--midi", songs, "--yes"}
        << 1
        << QString("exists several times in different directories and cannot be uniquely "
                   "assigned. Abort!\n1 picture name(s) stand more than once:\nINTRO.BMP: %1, %2")
               .arg(pics + "/Intro.bmp", more + "/Intro.bmp");
    QTest::newRow("import: the same folder twice is one folder")
        << QStringList{"import", "--pictures", pics,           "--pictures", pics + "/",
                       "--midi", songs,        "--resolution", "640 x 480"}
        << 1
        << "0: MIDI 1: BMP   More BMP images than corresponding MIDI files were found. Abort!\n1 "
           "picture(s) have no song of their name:\n" +
               pics + "/sub/Small.bmp";
    QTest::newRow("fit: a second folder to write to")
        << QStringList{"fit", pics + "/Intro.bmp", "--to", songs, "--to", pics} << 2
        << "--to may be given only once";
    QTest::newRow("import: an empty folder name")
        << QStringList{"import", "--pictures", pics, "--midi", ""} << 2
        << "--midi needs a folder name";
}

void TestCli::batchRefusalsSayWhy()
{
    QFETCH(QStringList, args);
    writeFile(dir.filePath("refusals/pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(dir.filePath("refusals/pics/sub/Small.bmp"), bmpBytes(640, 480));
    writeFile(dir.filePath("refusals/more/Intro.bmp"), bmpBytes(800, 480));
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    const QString intro = writeFile(dir.filePath("refusals/songs/Intro.mid"), song);

    const Run run = cli(args);
    QTEST(run.status, "status");
    QFETCH(QString, because);
    QVERIFY2(run.err.contains(because), qPrintable(run.err));
    QCOMPARE(readFile(intro), song);
}

void TestCli::foldersAreTakenWhole()
{
    // A folder named "Songs;2024" is one folder; its part "2024" is not a folder of its own.
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("more pics/Outro.bmp"), bmpBytes(800, 480));
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    const QString intro = writeFile(d.filePath("Songs;2024/Intro.mid"), song);
    const QString outro = writeFile(d.filePath("Songs;2024/Outro.mid"), song);
    const QString decoy = writeFile(d.filePath("2024/Intro.mid"), song);

    QProcess p;
    p.setWorkingDirectory(d.path());
    p.start(QStringLiteral(MSB_CLI), {"import", "--pictures", "pics", "--pictures", "more pics",
                                      "--midi", "Songs;2024", "--yes"});
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QVERIFY(readFile(intro).contains("Intro.bmp"));
    QVERIFY(readFile(outro).contains("Outro.bmp"));
    QCOMPARE(readFile(decoy), song);
}

namespace {

// Every file below a folder with its bytes, inode and modification time: what a run that writes
// nothing leaves as it was.
QStringList snapshot(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        ::stat(QFile::encodeName(path).constData(), &st);
        files << QStringLiteral("%1 %2 %3 %4")
                     .arg(path)
                     .arg(st.st_ino)
                     .arg(QFileInfo(path).lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(readFile(path).toHex()));
    }
    files.sort();
    return files;
}

} // namespace

void TestCli::dryRunsAndReRunsWriteNothing()
{
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("pics/Outro.bmp"), bmpBytes(800, 480));
    const QString intro = writeFile(d.filePath("songs/Intro.mid"), Song);
    const QString outro = writeFile(d.filePath("songs/Outro.mid"), Song);
    const QStringList import{"import", "--pictures", d.filePath("pics"), "--midi",
                             d.filePath("songs")};

    // A dry run says what the import would do, asks nothing, and changes no byte anywhere.
    QStringList before = snapshot(d.path());
    const Run dry = cli(import + QStringList{"--dry-run"});
    QCOMPARE(dry.status, 0);
    QVERIFY2(
        dry.out.contains(QRegularExpression(QRegularExpression::escape(intro) +
                                            ": would be written, picture I:.*Intro.bmp added")),
        qPrintable(dry.out));
    QVERIFY2(dry.out.contains("2 would be written, 0 already hold their picture, 0 would be "
                              "skipped."),
             qPrintable(dry.out));
    QVERIFY(!dry.out.contains("Import now"));
    QCOMPARE(snapshot(d.path()), before);

    // Its status is the real run's: a damaged song would be skipped.
    writeFile(outro, Song.left(Song.size() - 2));
    before = snapshot(d.path());
    const Run damaged = cli(import + QStringList{"--dry-run"});
    QCOMPARE(damaged.status, 1);
    QVERIFY2(damaged.err.contains(outro + ": it is damaged"), qPrintable(damaged.err));
    QCOMPARE(snapshot(d.path()), before);
    writeFile(outro, Song);

    // A re-run over songs that hold their picture rewrites none of them and exits 0.
    QCOMPARE(cli(import + QStringList{"--yes"}).status, 0);
    before = snapshot(d.path());
    QTest::qWait(20); // a rewrite would show in the modification time
    const Run again = cli(import + QStringList{"--yes"});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.contains(intro + ": already holds this picture"), qPrintable(again.out));
    QVERIFY2(again.out.contains("0 written, 2 already held their picture, 0 skipped."),
             qPrintable(again.out));
    QCOMPARE(snapshot(d.path()), before);
    // The edit verb with the very event the song holds writes nothing either.
    const QByteArray held = readFile(intro);
    const qsizetype at = held.indexOf(QByteArray::fromHex("FF7F"));
    QVERIFY(at > 0);
    const Run edit =
        cli({"edit", intro, "--command",
             QString::fromLatin1(held.mid(at, 3 + quint8(held.at(at + 2))).toHex(' '))});
    QCOMPARE(edit.status, 0);
    QVERIFY2(edit.out.contains(intro + ": already holds this picture"), qPrintable(edit.out));
    QCOMPARE(snapshot(d.path()), before);
}

void TestCli::backupsMirrorTheSongs()
{
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    const QString intro = writeFile(d.filePath("songs/Intro.mid"), Song);
    const QString backups = d.filePath("backups");
    const QStringList import{
        "import",   "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes",
        "--backup", backups};
    const QString copy = backups + QFileInfo(intro).absoluteFilePath();

    QCOMPARE(cli(import).status, 0);
    QCOMPARE(readFile(copy), Song);
    const QByteArray first = readFile(intro);
    QVERIFY(first != Song);

    // Changed again: the copy of the older original stays.
    QCOMPARE(cli(import + QStringList{"--drive", "K"}).status, 0);
    QVERIFY(readFile(intro) != first);
    QCOMPARE(readFile(copy), Song);

    // Backups inside a searched folder would be listed by the next run.
    const Run inside = cli({"import", "--pictures", d.filePath("pics"), "--midi",
                            d.filePath("songs"), "--backup", d.filePath("songs/old")});
    QCOMPARE(inside.status, 2);
    QVERIFY2(inside.err.contains("lies inside"), qPrintable(inside.err));
    const Run besideItsSong = cli({"edit", intro, "--command",
                                   "FF 7F 0D 43 7B 21 00 00 49 3A 5C "
                                   "78 2E 62 6D 70",
                                   "--backup", d.filePath("songs/old")});
    QCOMPARE(besideItsSong.status, 2);
    QVERIFY2(besideItsSong.err.contains("lies inside"), qPrintable(besideItsSong.err));
    // Also through a link to a folder that does not exist yet, and the root, where each copy
    // would be its own song.
    QVERIFY(QFile::link(d.filePath("songs"), d.filePath("into-songs")));
    for (const QString& backup : {d.filePath("into-songs/later/on"), QStringLiteral("/")}) {
        const Run refused = cli({"import", "--pictures", d.filePath("pics"), "--midi",
                                 d.filePath("songs"), "--yes", "--backup", backup});
        QCOMPARE(refused.status, 2);
        QVERIFY(!QFileInfo::exists(d.filePath("songs/later")));
    }
    // And through a second mount of the song folder.
    const QString view = d.filePath("view");
    QDir().mkpath(view);
    if (getuid() == 0 && QProcess::execute("mount", {"--bind", d.filePath("songs"), view}) == 0) {
        const Run mounted = cli({"import", "--pictures", d.filePath("pics"), "--midi",
                                 d.filePath("songs"), "--yes", "--backup", view + "/old"});
        QProcess::execute("umount", {view});
        QCOMPARE(mounted.status, 2);
        QVERIFY2(mounted.err.contains("lies inside"), qPrintable(mounted.err));
    }

    // A copy that cannot be made leaves the song as it was, and says so.
    const QString blocked = writeFile(d.filePath("blocked"), "a file, not a folder");
    const QByteArray now = readFile(intro);
    const Run failed = cli({"edit", intro, "--no-insert", "--backup", blocked});
    QCOMPARE(failed.status, 1);
    QVERIFY2(failed.err.contains(intro + ": it was left as it was"), qPrintable(failed.err));
    QCOMPARE(readFile(intro), now);

    // template replaces no song, so older scripts' --yes and --backup change nothing.
    const Run made = cli({"template", "--pictures", d.filePath("pics"), "--midi",
                          d.filePath("songs"), "--yes", "--backup", d.filePath("t")});
    QCOMPARE(made.status, 0);
    QCOMPARE(readFile(intro), now);
    QVERIFY(!QFileInfo::exists(d.filePath("t")));
}

void TestCli::manySongsEachGetTheirOwnPicture()
{
    // More songs than are read ahead at a time, some damaged: each song gets its own picture,
    // and each refusal names its own song.
    QTemporaryDir d;
    const int count = 75;
    QStringList songs;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(d.filePath("pics/" + name + ".bmp"), bmpBytes(800, 480));
        const bool damaged = i % 31 == 7;
        songs << writeFile(d.filePath(QStringLiteral("songs/%1/%2.mid").arg(i % 2).arg(name)),
                           damaged ? Song.left(Song.size() - 2) : Song);
    }
    const QStringList import{"import", "--pictures",        d.filePath("pics"),
                             "--midi", d.filePath("songs"), "--yes"};
    const Run run = cli(import);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("72 written, 0 already held their picture, 3 skipped."),
             qPrintable(run.out));
    for (int i = 0; i < count; ++i) {
        const QByteArray own =
            QStringLiteral("\\Song %1.bmp").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        if (i % 31 == 7) {
            QVERIFY2(run.err.contains(songs[i] + ": it is damaged"), qPrintable(songs[i]));
            QCOMPARE(readFile(songs[i]), Song.left(Song.size() - 2));
        } else {
            QVERIFY2(readFile(songs[i]).contains(own), qPrintable(songs[i]));
        }
    }
    const Run again = cli(import);
    QVERIFY2(again.out.contains("0 written, 72 already held their picture, 3 skipped."),
             qPrintable(again.out));

    // A re-run reads songs ahead in blocks that grow while nothing changes: songs that lost
    // their picture in between, in the first block and in a later one, get their own again.
    for (const int i : {5, 40, 74})
        writeFile(songs[i], Song);
    const Run third = cli(import);
    QVERIFY2(third.out.contains("3 written, 69 already held their picture, 3 skipped."),
             qPrintable(third.out));
    for (const int i : {5, 40, 74}) {
        const QByteArray own =
            QStringLiteral("\\Song %1.bmp").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        QVERIFY2(readFile(songs[i]).contains(own), qPrintable(songs[i]));
    }
}

void TestCli::progressShowsOnlyOnATerminal()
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
    QProcess p;
    p.start("script", {"-qec", QString(MSB_CLI) + " " + args.join(' '), "/dev/null"});
    QVERIFY(p.waitForFinished(30000));
    const QString shown = QString::fromUtf8(p.readAll());
    QVERIFY2(shown.contains("2 of 3 songs  " + songs[2]), qPrintable(shown));
    QVERIFY2(shown.contains("0 written, 3 already held their picture, 0 skipped.") ||
                 shown.contains("0 written, 0 already held their picture, 0 skipped."),
             qPrintable(shown));

    // fit counts pictures.
    const QString photo =
        writeFile(d.filePath("Photo.png"), encoded(QImage(40, 30, QImage::Format_RGB32), "PNG"));
    QProcess f;
    f.start("script",
            {"-qec",
             QString(MSB_CLI) + " fit " + photo + " " + photo + ".png --to " + d.filePath("out"),
             "/dev/null"});
    QVERIFY(f.waitForFinished(30000));
    const QString fitting = QString::fromUtf8(f.readAll());
    QVERIFY2(fitting.contains("0 of 2 pictures  " + photo), qPrintable(fitting));
#endif
}

#ifndef Q_OS_WIN
namespace {
// What the program shows on a terminal (script(1) gives it one) of the given width, with what
// is typed given as input.
QString onTerminal(const QStringList& args, const QByteArray& typed = {}, int columns = 80)
{
    QProcess p;
    QStringList quoted;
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
} // namespace
#endif

void TestCli::progressKeepsToTheTerminalsWidth()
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

void TestCli::questionsTakeTheAnswersOfTheTerminal_data()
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

void TestCli::questionsTakeTheAnswersOfTheTerminal()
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

void TestCli::templateLooksForSongsBelowTheFolder()
{
    // Songs in a subfolder have their pictures already, as the import pairs them: template
    // makes songs only for the pictures that have none, and the import then runs.
    QTemporaryDir d;
    const QString pics = d.filePath("Pics"), songs = d.filePath("Songs");
    for (const char* name : {"Bossa", "Rumba", "Waltz"})
        writeFile(pics + QStringLiteral("/%1.bmp").arg(name), bmpBytes(800, 480));
    writeFile(pics + "/more/waltz.BMP", bmpBytes(800, 480)); // one song for both
    const QString bossa = writeFile(songs + "/Latin/BOSSA.MID", Song);
    const QString rumba = writeFile(d.filePath("More songs") + "/Deep/Rumba.mid", Song);
    const QStringList both{"--midi", songs, "--midi", d.filePath("More songs")};
    const Run made = cli(QStringList{"template", "--pictures", pics} + both);
    QCOMPARE(made.status, 0);
    QVERIFY2(made.out.contains(pics + "/Bossa.bmp: has its song " + bossa), qPrintable(made.out));
    QVERIFY2(made.out.contains(pics + "/Rumba.bmp: has its song " + rumba), qPrintable(made.out));
    QVERIFY2(made.out.endsWith("1 MIDI file(s) created; 2 picture(s) have their song already.\n"),
             qPrintable(made.out));
    QCOMPARE(QDir(songs).entryList(QDir::Files), QStringList{"Waltz.mid"});
    QCOMPARE(readFile(bossa), Song);
    QFile::remove(pics + "/more/waltz.BMP");
    const Run import = cli(QStringList{"import", "--pictures", pics, "--yes"} + both);
    QCOMPARE(import.status, 0);
    QVERIFY2(import.out.contains("3 written"), qPrintable(import.out));

    // A song named after these pictures would not pair with them: none is made, and each is
    // named. A name that holds a line break is shown as \x0A, never as a line of its own.
    const QString odd = d.filePath("Odd");
    for (const char* name : {"B .bmp", "live.mid.bmp", "two\nlines.bmp"})
        writeFile(odd + "/" + QLatin1String(name), bmpBytes(800, 480));
    QVERIFY(QDir().mkpath(d.filePath("Odd songs")));
    const Run refused = cli({"template", "--pictures", odd, "--midi", d.filePath("Odd songs")});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("2 picture(s) get no song: a song named after each would not "
                                  "pair with it on import"),
             qPrintable(refused.err));
    QVERIFY2(refused.out.contains("two\\x0Alines.mid\n"), qPrintable(refused.out));
    QCOMPARE(QDir(d.filePath("Odd songs")).entryList(QDir::Files), QStringList{"two\nlines.mid"});
}

#ifdef MSB_SYSCALL_SHIM
namespace {
// Songs whose picture events a run changes, each a picture of its own name; the folder holds
// them with their pictures, as a stick does.
void makeStick(const QString& stick, int n)
{
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 3, 10, QChar('0'));
        writeFile(stick + "/Pics/" + name + ".bmp", bmpBytes(800, 480));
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

QStringList importOn(const QString& stick, const QString& drive)
{
    return {"import",       "--pictures", stick + "/Pics", "--midi", stick + "/Songs",
            "--stick-root", stick,        "--drive",       drive,    "--yes"};
}
} // namespace
#endif

void TestCli::aKilledImportLeavesEverySongOldOrNew()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("needs the system call shim (Linux)");
#else
    // A run killed (SIGKILL) at any moment leaves each song its old self or its new self, byte
    // for byte. The stand-in stick has no unnamed files, as FAT has none, so a killed run can
    // leave named new files behind: the next run removes them, and says so. The new selves come
    // from a run on a twin stick that is not killed (paths start at each stick's top).
    QTemporaryDir d;
    const QString stick = d.filePath("stick"), twin = d.filePath("twin");
    constexpr int Songs = 300;
    makeStick(stick, Songs);
    makeStick(twin, Songs);
    const QProcessEnvironment named = shimmed("no-tmpfile");
    QRandomGenerator random(20261216);
    int killedMidway = 0;
    for (int moment = 0; moment < 20; ++moment) {
        const QString drive = QString(QChar(u'C' + moment % 20));
        const QHash<QString, QByteArray> before = songsIn(stick);
        QElapsedTimer whole;
        whole.start();
        QCOMPARE(cli(importOn(twin, drive), named).status, 0);
        // The moment falls anywhere in a run as long as the twin's.
        const qint64 lasted = whole.nsecsElapsed() / 1000;
        const QHash<QString, QByteArray> after = songsIn(twin);

        QProcess run;
        run.setProcessEnvironment(named);
        run.start(QStringLiteral(MSB_CLI), importOn(stick, drive));
        QVERIFY(run.waitForStarted());
        QThread::usleep(random.bounded(lasted / 5, lasted + 1));
        run.kill();
        run.waitForFinished(30000);
        int old = 0, changed = 0;
        const QHash<QString, QByteArray> now = songsIn(stick);
        for (auto song = before.cbegin(); song != before.cend(); ++song) {
            const QByteArray bytes = now.value(song.key());
            if (bytes == song.value())
                ++old;
            else if (bytes == after.value(song.key()))
                ++changed;
            else
                QFAIL(qPrintable(song.key() + " is neither its old self nor its new self"));
        }
        killedMidway += old > 0 && changed > 0;
        // Besides the songs, only named new files of this program may stand there.
        for (const QString& name : QDir(stick + "/Songs").entryList(QDir::Files))
            QVERIFY2(
                name.endsWith(".mid") ||
                    QRegularExpression("\\.mid\\.msbnew-[A-Za-z0-9]{6}$").match(name).hasMatch(),
                qPrintable(name));
    }
    QVERIFY2(killedMidway >= 3, "the kills came too early or too late to test anything");
    // The next run finishes the job and removes what the killed ones left.
    const QStringList leftovers = QDir(stick + "/Songs").entryList({"*.msbnew-*"}, QDir::Files);
    qInfo("%d of the 20 kills fell amid the songs; %lld new files were left", killedMidway,
          static_cast<long long>(leftovers.size()));
    const Run next = cli(importOn(stick, "Z"), named);
    QCOMPARE(next.status, 0);
    if (!leftovers.isEmpty())
        QVERIFY2(next.err.contains(QStringLiteral("%1 unfinished file(s) that a stopped run had "
                                                  "left beside the songs were removed")
                                       .arg(leftovers.size())),
                 qPrintable(next.err));
    QCOMPARE(QDir(stick + "/Songs").entryList(QDir::Files).size(), Songs);
#endif
}

void TestCli::aFlushThatFailsReplacesNoSong()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("needs the system call shim (Linux)");
#else
    // The medium cannot store what was written: no song is replaced, and each is named.
    QTemporaryDir d;
    const QString stick = d.filePath("stick");
    makeStick(stick, 3);
    const QHash<QString, QByteArray> before = songsIn(stick);
    const Run failed = cli(importOn(stick, "K"), shimmed("syncfs-fails"));
    QCOMPARE(failed.status, 1);
    for (const QString& name : before.keys())
        QVERIFY2(failed.err.contains(QDir::toNativeSeparators(stick + "/Songs/" + name) +
                                     ": it was left as it was: the medium could not store its "
                                     "new content"),
                 qPrintable(failed.err));
    QVERIFY2(failed.out.contains("0 written, 0 already held their picture, 3 skipped."),
             qPrintable(failed.out));
    QCOMPARE(songsIn(stick), before);
#endif
}

void TestCli::theWorstMomentsLeaveNothingBehind()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("the system call shim is built on Linux only");
#else
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    const QString songs = d.filePath("songs");
    QDir().mkpath(songs);

    // A stop that comes right after a new song's file is made, before its name could be noted:
    // the file goes with the program.
    const Run stopped = cli({"template", "--pictures", d.filePath("pics"), "--midi", songs},
                            shimmed("stop-after-create"));
    QCOMPARE(stopped.status, -1);
    QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    // A rename that reports an error after it was done: the song is its new self, and said to
    // be written, not "left as it was".
    for (const QStringList& args :
         {QStringList{"template", "--pictures", d.filePath("pics"), "--midi", songs},
          QStringList{"import", "--pictures", d.filePath("pics"), "--midi", songs, "--yes"}}) {
        const Run renamed = cli(args, shimmed("rename-error-after"));
        QVERIFY2(renamed.status == 0, qPrintable(renamed.err));
        QVERIFY2(!renamed.err.contains("left as it was"), qPrintable(renamed.err));
        QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Intro.mid"});
    }
    QVERIFY(readFile(songs + "/Intro.mid").contains("Intro.bmp"));

    // Where the file system cannot exchange two names, the name is looked at right before a
    // plain rename: the song is written, and nothing is left beside it.
    const Run plain =
        cli({"import", "--pictures", d.filePath("pics"), "--midi", songs, "--yes", "--drive", "K"},
            shimmed("no-exchange"));
    QVERIFY2(plain.status == 0 && plain.out.contains("1 written"), qPrintable(plain.err));
    QVERIFY(readFile(songs + "/Intro.mid").contains("K:"));
    QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Intro.mid"});
#endif
}

void TestCli::atStartGivesSongsWithoutATimeSignatureTheirPicture()
{
    // A song with a tempo and no time signature: left without a picture and named by default;
    // with --at-start, in edit and import alike, it gets its picture behind the tempo.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QByteArray tempoOnly = songWithTempoOnly();
    const QString song = writeFile(d.filePath("songs/A.mid"), tempoOnly);
    const QStringList import{"import", "--pictures",        d.filePath("pics"),
                             "--midi", d.filePath("songs"), "--yes"};
    // Done, with a song left as it was for a reason in the song: status 3, for ever after too.
    const Run plain = cli(import);
    QCOMPARE(plain.status, 3);
    QVERIFY2(plain.err.contains(song + ": no time signature"), qPrintable(plain.err));
    QCOMPARE(readFile(song), tempoOnly);
    QCOMPARE(cli(import).status, 3);
    const Run atStart = cli(import + QStringList{"--at-start"});
    QVERIFY2(atStart.status == 0, qPrintable(atStart.err));
    const QByteArray now = readFile(song);
    QCOMPARE(now.indexOf(QByteArray::fromHex("FF7F")), 22 + 7 + 1);
    const QString other = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 79 2E 62 6D 70";
    QCOMPARE(cli({"edit", song, "--command", other}).status, 3);
    QCOMPARE(cli({"edit", song, "--command", other, "--at-start"}).status, 0);
    QVERIFY(readFile(song).contains("K:\\y.bmp"));
}

void TestCli::songsWithoutAPictureOfTheirNameGetTheDefault()
{
    // Two songs, one picture of a song's name: the other song gets the default picture; the
    // count check counts only the named pair. A default of another size is refused.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString fallback = writeFile(d.filePath("other/Default.bmp"), bmpBytes(800, 480));
    const QString small = writeFile(d.filePath("other/Small.bmp"), bmpBytes(640, 480));
    const QString a = writeFile(d.filePath("songs/A.mid"), Song);
    const QString b = writeFile(d.filePath("songs/B.mid"), Song);
    const QStringList import{"import",           "--pictures",        d.filePath("pics"),
                             "--midi",           d.filePath("songs"), "--yes",
                             "--default-picture"};
    const Run refused = cli(import + QStringList{small});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("is 640 x 480, not 800 x 480"), qPrintable(refused.err));
    QCOMPARE(readFile(b), Song);

    const Run run = cli(import + QStringList{fallback});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(readFile(a).contains("A.bmp"));
    QVERIFY(readFile(b).contains("Default.bmp"));
    QVERIFY2(run.out.endsWith("2 written, 0 already held their picture, 0 skipped; 1 got the "
                              "default picture.\n"),
             qPrintable(run.out));
}

void TestCli::picturesOfAnotherSizeAreNamed()
{
    // Dropping a picture of another size is what the user asked for (status 0), but it and the
    // song it leaves without a picture are named, and the closing line counts it.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString b = writeFile(d.filePath("pics/B.bmp"), bmpBytes(640, 480));
    writeFile(d.filePath("songs/A.mid"), Song);
    const QString bSong = writeFile(d.filePath("songs/B.mid"), Song);
    const Run run =
        cli({"import", "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.contains("1 picture(s) are not of 800 x 480 and were left out:\n" + b +
                              " (640 x 480): " + bSong + " gets no picture"),
             qPrintable(run.err));
    QVERIFY2(run.out.endsWith("1 written, 0 already held their picture, 0 skipped; 1 picture(s) "
                              "of another size.\n"),
             qPrintable(run.out));
    QCOMPARE(readFile(bSong), Song);
}

void TestCli::namesCannotForgeLines()
{
    // A song named with line breaks and a closing line of its own: every name is shown with its
    // control characters as \xNN, so the report has one closing line, the program's.
    QTemporaryDir d;
    writeFile(d.filePath("pics/x.bmp"), bmpBytes(800, 480));
    const QString forged = d.filePath("songs/a\n9 written, 0 already held their picture, 0 "
                                      "skipped.\nb.mid");
    writeFile(forged, "not a song");
    const Run edit = cli({"edit", forged, "--no-insert"});
    QCOMPARE(edit.status, 1);
    QVERIFY2(edit.err.contains("a\\x0A9 written"), qPrintable(edit.err));
    QCOMPARE(edit.out.count("skipped."), 1);
    QVERIFY2(edit.out.endsWith("0 written, 0 already held their picture, 1 skipped.\n"),
             qPrintable(edit.out));
}

void TestCli::namesThatAreNoTextAreNamed()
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

void TestCli::aFullDiskNamesTheSongsNotTried()
{
    // A failed write ends the run, as in the window; the terminal says which songs wait.
    QTemporaryDir d;
    const QString disk = d.filePath("disk");
    QVERIFY(QDir().mkpath(disk));
    if (getuid() != 0 ||
        QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}) != 0)
        QSKIP("mounting a small file system needs root");
    struct Unmount {
        QString where;
        ~Unmount() { QProcess::execute("umount", {"-l", where}); }
    } unmount{disk};
    // Three songs of 80,000 bytes leave less room than one more copy needs.
    const int text = 80000 - 22 - 8 - 6 - 4; // header, time signature, text event head, end
    QByteArray track = QByteArray::fromHex("00FF5804 04021808 00FF01") +
                       QByteArray::fromHex("84 F0 58") + QByteArray(text, 'a') +
                       QByteArray::fromHex("00FF2F00");
    QCOMPARE(0x04 * 128 * 128 + 0x70 * 128 + 0x58, text);
    QByteArray big = Song.left(18);
    for (int shift : {24, 16, 8, 0})
        big.append(char(track.size() >> shift));
    big += track;
    QStringList songs;
    for (const char* name : {"A", "B", "C"}) {
        writeFile(d.filePath(QString("pics/%1.bmp").arg(name)), bmpBytes(800, 480));
        songs << writeFile(disk + QString("/%1.mid").arg(name), big);
    }
    const Run run = cli({"import", "--pictures", d.filePath("pics"), "--midi", disk, "--yes"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("the disk is full"), qPrintable(run.err));
    QVERIFY2(run.err.contains("song(s) were not tried, and are as they were"), qPrintable(run.err));
}

void TestCli::checkSaysWhetherEachSongWillShowItsPicture()
{
    // Songs given their pictures by an import show them all (status 0); a picture taken away,
    // another drive or another size names the songs concerned (status 1); a check that cannot
    // start is wrong usage (status 2). Nothing is written.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString b = writeFile(d.filePath("pics/B.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("spare/Spare.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("songs/A.mid"), Song);
    const QString bSong = writeFile(d.filePath("songs/Latin/B.mid"), Song);
    const QString bare = writeFile(d.filePath("other/C.mid"), Song);
    QCOMPARE(
        cli({"import", "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes"})
            .status,
        0);
    const QStringList songs = snapshot(d.path());

    const Run all = cli({"check", d.filePath("songs"), "--pictures", d.filePath("pics")});
    QVERIFY2(all.status == 0, qPrintable(all.out + all.err));
    QCOMPARE(all.out, "2 song(s) will show their picture, 0 will not; 0 picture(s) no song "
                      "names.\n");

    const Run spare =
        cli({"check", d.filePath("songs"), d.filePath("other"), "--pictures", d.filePath("spare")});
    QCOMPARE(spare.status, 1);
    QVERIFY2(spare.out.contains(bare + ": it holds no picture event\n"), qPrintable(spare.out));
    QVERIFY2(spare.out.contains("1 picture(s) no song names:\n" + d.filePath("spare/Spare.bmp")),
             qPrintable(spare.out));
    QVERIFY2(spare.out.endsWith("2 song(s) will show their picture, 1 will not; 1 picture(s) no "
                                "song names.\n"),
             qPrintable(spare.out));

    const Run otherDrive = cli({"check", d.filePath("songs"), "--drive", "e"});
    QCOMPARE(otherDrive.status, 1);
    QVERIFY2(otherDrive.out.contains(QRegularExpression("B.mid: its picture I:.*B.bmp is on "
                                                        "drive I:, not E:\n")),
             qPrintable(otherDrive.out));
    QVERIFY(otherDrive.out.endsWith("0 song(s) will show their picture, 2 will not.\n"));

    const Run otherSize = cli({"check", d.filePath("songs"), "--resolution", "640 x 480"});
    QCOMPARE(otherSize.status, 1);
    QVERIFY(otherSize.out.contains("is 800 x 480, not 640 x 480"));
    QCOMPARE(snapshot(d.path()), songs);

    QVERIFY(QFile::remove(b));
    const Run gone = cli({"check", d.filePath("songs")});
    QCOMPARE(gone.status, 1);
    QVERIFY2(gone.out.contains(QRegularExpression("^" + QRegularExpression::escape(bSong) +
                                                      ": its picture I:.*B.bmp is not there",
                                                  QRegularExpression::MultilineOption)),
             qPrintable(gone.out));

    for (const QStringList& wrong :
         {QStringList{"check"}, QStringList{"check", d.path(), "--resolution", "big"},
          QStringList{"check", d.path(), "--drive", "EE"}}) {
        const Run run = cli(wrong);
        QCOMPARE(run.status, 2);
        QVERIFY(run.out.isEmpty());
    }
    QCOMPARE(cli({"check", d.filePath("nowhere")}).status, 1);
    const Run none = cli({"check", d.filePath("pics")});
    QCOMPARE(none.status, 1);
    QVERIFY2(none.err.startsWith("No MIDI song below"), qPrintable(none.err));
}

void TestCli::aStickRootGivesKeyboardPathsFromThere()
{
    // Pictures made ready on the computer's disk: named as the top of the stick, their folder
    // gives keyboard paths from there, and nothing is said; without it, a picture on the
    // system's own disk gets a warning that its path starts at the disk's top.
    QTemporaryDir d;
    const QString picture = writeFile(d.filePath("STICK/Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString song = writeFile(d.filePath("STICK/Songs/Intro.mid"), Song);
    const Run command = cli({"command", picture, "--stick-root", d.filePath("STICK")});
    QCOMPARE(command.status, 0);
    QVERIFY2(command.out.contains("KeyboardPath: I:\\Pics\\Intro.bmp\n"), qPrintable(command.out));
    QVERIFY(command.err.isEmpty());
    const Run import =
        cli({"import", "--pictures", d.filePath("STICK/Pics"), "--midi", d.filePath("STICK/Songs"),
             "--yes", "--stick-root", d.filePath("STICK")});
    QVERIFY2(import.status == 0, qPrintable(import.err));
    QVERIFY(readFile(song).contains("I:\\Pics\\Intro.bmp"));
    QVERIFY(!import.err.contains("Warning"));
    QCOMPARE(cli({"import", "--pictures", d.filePath("STICK/Pics"), "--midi",
                  d.filePath("STICK/Songs"), "--stick-root", d.filePath("nowhere")})
                 .status,
             2);
    if (QStorageInfo(d.path()).rootPath() == QDir::rootPath()) {
        const Run onDisk = cli({"command", picture});
        QCOMPARE(onDisk.status, 0);
        QVERIFY2(onDisk.err.startsWith("Warning: The picture \"" + picture +
                                       "\" is not on a stick of its own"),
                 qPrintable(onDisk.err));
    }
}

void TestCli::resolutionIsReadTheSameWayEverywhere_data()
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

void TestCli::resolutionIsReadTheSameWayEverywhere()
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

void TestCli::fitUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("why");
    QTest::newRow("no folder to write to") << QStringList{"fit", "a.jpg"} << "--to";
    QTest::newRow("no picture") << QStringList{"fit", "--to", "out"} << "at least one picture";
    QTest::newRow("no size") << QStringList{"fit", "a.jpg",        "--to",
                                            "out", "--resolution", "800*480"}
                             << "not \"800*480\"";
    QTest::newRow("a size no display has")
        << QStringList{"fit", "a.jpg", "--to", "out", "--resolution", "99999 x 480"}
        << "--resolution takes";
}

void TestCli::fitUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, why);
    const Run run = cli(args);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(why), qPrintable(run.err));
    QVERIFY2(run.err.startsWith("midiselvarinebmp-cli fit: "), qPrintable(run.err));
    QVERIFY2(run.err.endsWith("\nTry 'midiselvarinebmp-cli fit --help' for more information.\n"),
             qPrintable(run.err));
}

void TestCli::fromPhotosToSongsWithThePicture()
{
    // The musician's road: photos, fit, template for the photos without a song, import.
    QTemporaryDir d;
    const QString intro =
        writeFile(d.filePath("photos/Intro.jpg"),
                  encoded(halves(QSize(1200, 900), Qt::Horizontal, Qt::red, Qt::blue), "JPEG"));
    const QString outro = writeFile(
        d.filePath("photos/Outro.png"),
        encoded(halves(QSize(300, 500), Qt::Vertical, QColor(0, 0, 0, 0), Qt::white), "PNG"));
    const QString broken = writeFile(d.filePath("photos/Broken.jpg"), "not a photo");
    const QString pics = d.filePath("stick/Pics"), songs = d.filePath("stick/Songs");
    const QString song = writeFile(songs + "/Intro.mid", Song);

    const Run fit = cli({"fit", intro, outro, broken, "--to", pics});
    QCOMPARE(fit.status, 1); // one photo refused
    QVERIFY2(fit.out.contains(pics + "/Intro.bmp\n" + pics + "/Outro.bmp\n"), qPrintable(fit.out));
    QVERIFY2(fit.out.contains("2 written, 0 left as they were, 1 refused."), qPrintable(fit.out));
    QVERIFY2(fit.err.contains(broken + "\" cannot be fitted: it is no picture"),
             qPrintable(fit.err));
    QCOMPARE(QDir(pics).entryList(QDir::Files), (QStringList{"Intro.bmp", "Outro.bmp"}));
    for (const char* name : {"Intro.bmp", "Outro.bmp"}) {
        const Run command = cli({"command", pics + "/" + QLatin1String(name)});
        QCOMPARE(command.status, 0);
        QVERIFY2(command.out.startsWith("ResolutionText: 800 x 480\n"), qPrintable(command.out));
    }

    // Again: the pictures exist; without a terminal the answer is No, and nothing changes.
    const QByteArray first = readFile(pics + "/Intro.bmp");
    const Run again = cli({"fit", intro, outro, "--to", pics, "--pad"});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.err.contains("2 of the 2 pictures to write exist already in " + pics +
                                " and would be replaced. Replace them?"),
             qPrintable(again.err));
    QVERIFY2(again.out.contains("0 written, 2 left as they were, 0 refused."),
             qPrintable(again.out));
    QCOMPARE(readFile(pics + "/Intro.bmp"), first);
    // --yes replaces them; padded, the 4:3 photo leaves black at the sides.
    QCOMPARE(cli({"fit", intro, outro, "--to", pics, "--pad", "--yes"}).status, 0);
    QCOMPARE(bmpPixel(readFile(pics + "/Intro.bmp"), 5, 240), QColor(Qt::black));

    // Two photos of one name: nothing is written.
    const QString twin = writeFile(d.filePath("more/intro.png"), readFile(outro));
    const Run shared = cli({"fit", intro, twin, "--to", d.filePath("other")});
    QCOMPARE(shared.status, 1);
    QVERIFY2(shared.err.contains("nothing was written"), qPrintable(shared.err));
    QVERIFY(!QFileInfo::exists(d.filePath("other")));

    // Outro has no song yet: template makes one, and the import gives both songs their
    // pictures.
    QCOMPARE(cli({"template", "--pictures", pics, "--midi", songs}).status, 0);
    const Run import = cli({"import", "--pictures", pics, "--midi", songs, "--yes"});
    QCOMPARE(import.status, 0);
    QVERIFY2(import.out.contains("2 written, 0 already held their picture, 0 skipped."),
             qPrintable(import.out));
    QVERIFY(readFile(song).contains("\\Pics\\Intro.bmp"));
    QVERIFY(readFile(songs + "/Outro.mid").contains("\\Pics\\Outro.bmp"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
