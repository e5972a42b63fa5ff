// The twin's template command: empty songs for the pictures that have none.

#include "clisupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestCliTemplate : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void templateAndImportAskOnTheTerminal();
    void templateLooksForSongsBelowTheFolder();
    void theDryRunSaysWhatTheRunDoes();

private:
    TestFolder dir;
};

void TestCliTemplate::templateAndImportAskOnTheTerminal()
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
                           "\n2 MIDI files created; 0 pictures have their song already.\n");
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
    QVERIFY2(yes.out.contains("1 written, 0 already held their picture, 1 has no picture of its name; "
                              "1 picture of another size."),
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

void TestCliTemplate::templateLooksForSongsBelowTheFolder()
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
    // The dry run counts what the run then makes: one song for Waltz.bmp and waltz.BMP.
    const Run would = cli(QStringList{"template", "-n", "--pictures", pics} + both);
    QCOMPARE(would.status, 0);
    QVERIFY2(would.out.endsWith("1 MIDI file would be created; 2 pictures have their song "
                                "already.\n"),
             qPrintable(would.out));
    QCOMPARE(would.out.count("would be created"), 2); // its line, and the closing line
    const Run made = cli(QStringList{"template", "--pictures", pics} + both);
    QCOMPARE(made.status, 0);
    QVERIFY2(made.out.contains(pics + "/Bossa.bmp: has its song " + bossa), qPrintable(made.out));
    QVERIFY2(made.out.contains(pics + "/Rumba.bmp: has its song " + rumba), qPrintable(made.out));
    QVERIFY2(made.out.endsWith("1 MIDI file created; 2 pictures have their song already.\n"),
             qPrintable(made.out));
    QCOMPARE(QDir(songs).entryList(QDir::Files), QStringList{"Waltz.mid"});
    QCOMPARE(readFile(bossa), Song);
    QFile::remove(pics + "/more/waltz.BMP");
    const Run import = cli(QStringList{"import", "--pictures", pics, "--yes"} + both);
    QCOMPARE(import.status, 0);
    QVERIFY2(import.out.contains("3 written"), qPrintable(import.out));

    // A song named after these pictures would not pair with them, or the import would refuse the
    // picture: none is made, and each is named. A name that holds a line break is shown as \x0A,
    // never as a line of its own.
    const QString odd = d.filePath("Odd");
    for (const char* name : {"B .bmp", "live.mid.bmp", "two\nlines.bmp"})
        writeFile(odd + "/" + QLatin1String(name), bmpBytes(800, 480));
    QVERIFY(QDir().mkpath(d.filePath("Odd songs")));
    const Run refused = cli({"template", "--pictures", odd, "--midi", d.filePath("Odd songs")});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("3 pictures get no song:\n") &&
                 refused.err.contains(": a song named after it would not pair with it on import") &&
                 refused.err.contains("two\\x0Alines.bmp: its name holds what no name on a stick "
                                      "can hold"),
             qPrintable(refused.err));
    QCOMPARE(QDir(d.filePath("Odd songs")).entryList(QDir::Files), QStringList());
}

void TestCliTemplate::theDryRunSaysWhatTheRunDoes()
{
    // Names in the MIDI folder that are no song of their own stand in the run's way, or are
    // refused by it: the dry run says so too, in the same words, and promises only what is made.
    const QString pics = dir.filePath("Pics"), songs = dir.filePath("Songs");
    for (const char* name : {"A", "B", "C", "D", "E"})
        writeFile(pics + QStringLiteral("/%1.bmp").arg(name), bmpBytes(800, 480));
    const QString a = writeFile(songs + "/A.mid", Song);
    QVERIFY(QFile::link("A.mid", songs + "/C.mid"));       // a second name of A.mid
    QCOMPARE(mkfifo(QFile::encodeName(songs + "/D.mid").constData(), 0600), 0);
    QVERIFY(QFile::link("nowhere.mid", songs + "/E.mid")); // leads nowhere
    const QStringList args{"template", "--pictures", pics, "--midi", songs};
    const Run would = cli(args + QStringList{"-n"});
    const Run made = cli(args);
    for (const Run& run : {would, made}) {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("These songs stand in the way and stay as they are:\n  " + songs +
                                  "/D.mid\n"),
                 qPrintable(run.err));
        for (const char* refused : {"/C.mid", "/E.mid"}) {
            QVERIFY2(run.err.contains(songs + refused +
                                      ": it is a link; a song it points to is not replaced"),
                     qPrintable(run.err));
        }
    }
    QVERIFY2(would.err.contains("2 MIDI files would not be created"), qPrintable(would.err));
    QVERIFY2(would.out.contains(songs + "/B.mid: would be created\n"), qPrintable(would.out));
    QVERIFY2(would.out.endsWith("1 MIDI file would be created; 1 picture has its song already.\n"),
             qPrintable(would.out));
    QVERIFY2(made.out.endsWith("1 MIDI file created; 1 picture has its song already.\n"),
             qPrintable(made.out));
    QVERIFY(QFileInfo::exists(songs + "/B.mid"));
    QCOMPARE(readFile(a), Song);
}

QTEST_GUILESS_MAIN(TestCliTemplate)
#include "tst_cli_template.moc"
