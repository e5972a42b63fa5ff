// The command-line twin as a user runs it: its output, its messages and its exit status.

#include "fixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Run {
    int status;
    QString out;
    QString err;
};

Run cli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MSB_CLI), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("the command-line program did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void command_data();
    void command();
    void editAndInspect();
    void templateAndImportAskOnTheTerminal();
    void editRefusesABadCommandBeforeTouchingAnySong_data();
    void editRefusesABadCommandBeforeTouchingAnySong();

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
    QTest::newRow("no picture") << QStringList{"command"} << 2 << "^$"
                                << "Usage";
    QTest::newRow("an unknown command") << QStringList{"paint"} << 2 << "^$"
                                        << "Usage";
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

    const Run inspect = cli({"inspect", a, b});
    QCOMPARE(inspect.status, 0);
    QCOMPARE(inspect.out,
             a + ": format 0, 1 tracks\n  picture event: track 1, tick 0, K:\\x.bmp\n" + b +
                 ": format 0, 1 tracks\n");

    // Twice with the old one deleted: still one; kept: two.
    QCOMPARE(cli({"edit", a, "--command", command}).status, 0);
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 1);
    QCOMPARE(cli({"edit", a, "--command", command, "--keep-old"}).status, 0);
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
    QCOMPARE(made.out, intro + "\n" + small + "\n2 MIDI file(s) created.\n");
    const QByteArray empty = readFile(intro);

    // Asked again with no terminal to answer on: No, and the songs stay.
    writeFile(intro, "mine");
    const Run again = cli({"template", "--pictures", pictures, "--midi", songs});
    QVERIFY2(again.out.contains("2 of the 2 MIDI files to create exist already in the MIDI folder "
                                "and would be replaced by empty songs. Replace them? [y/N] no"),
             qPrintable(again.out));
    QCOMPARE(readFile(intro), QByteArray("mine"));
    writeFile(intro, empty);

    // The import asks the window's question; without --yes the answer is No.
    const Run no = cli({"import", "--pictures", pictures, "--midi", songs});
    QCOMPARE(no.status, 1);
    QVERIFY2(no.out.contains("1 MIDI & 1 BMP pairs were found. Import now [y/N] no"),
             qPrintable(no.out));
    QCOMPARE(readFile(intro), empty);

    const Run yes =
        cli({"import", "--pictures", pictures, "--midi", songs, "--drive", "k", "--yes"});
    QCOMPARE(yes.status, 0);
    QVERIFY2(yes.out.contains("1 MIDI file(s) written."), qPrintable(yes.out));
    QVERIFY(readFile(intro).contains("K:\\"));
    QVERIFY(readFile(small) == empty); // its picture is not 800 x 480

    // A refused run says why and exits 1.
    writeFile(pictures + "/Extra.bmp", bmpBytes(800, 480));
    const Run refused = cli({"import", "--pictures", pictures, "--midi", songs, "--yes"});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.out.contains("1: MIDI 2: BMP   More BMP images than corresponding MIDI files "
                                  "were found. Abort!"),
             qPrintable(refused.out));
}

void TestCli::editRefusesABadCommandBeforeTouchingAnySong_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("not hex") << "FF 7F 0D 43 7B 2G";
    QTest::newRow("the length byte does not match")
        << "FF 7F 0E 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";
    QTest::newRow("not a meta event") << "90 3C 64";
    QTest::newRow("two events") << "FF 7F 01 43 FF 7F 01 43";
    QTest::newRow("empty") << "";
}

void TestCli::editRefusesABadCommandBeforeTouchingAnySong()
{
    QFETCH(QString, command);
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    const QString path = writeFile(dir.filePath("untouched.mid"), song);
    const Run run = cli({"edit", path, "--command", command});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("--command") || run.err.contains("not a valid hex"),
             qPrintable(run.err));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), song);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
