// The twin's check command: whether each song on a stick will show its picture.

#include "clisupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Imports pictures into two songs, then runs check on the resulting tree with one condition
// changed at a time: an extra folder, another drive, another size, a missing picture, and finally
// faulty arguments. The import has to come first, since the later runs judge the paths it wrote
// into the songs. The runs that must leave the tree alone come before the one deletion, so a
// single snapshot covers them.
class TestCliCheck : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void checkSaysWhetherEachSongWillShowItsPicture();

private:
    TestFolder dir;
};

void TestCliCheck::checkSaysWhetherEachSongWillShowItsPicture()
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

    // C.mid was outside the import, so it is the one song that fails beside A and B. Spare.bmp
    // lies in a folder no song's path leads to, so it is the one picture without a song.
    const Run spare =
        cli({"check", d.filePath("songs"), d.filePath("other"), "--pictures", d.filePath("spare")});
    QCOMPARE(spare.status, 1);
    QVERIFY2(spare.out.contains(bare + ": it holds no picture event\n"), qPrintable(spare.out));
    QVERIFY2(spare.out.contains("1 picture(s) no song names:\n" + d.filePath("spare/Spare.bmp")),
             qPrintable(spare.out));
    QVERIFY2(spare.out.endsWith("2 song(s) will show their picture, 1 will not; 1 picture(s) no "
                                "song names.\n"),
             qPrintable(spare.out));

    // The letter is given in lower case and reported as E:.
    const Run otherDrive = cli({"check", d.filePath("songs"), "--drive", "e"});
    QCOMPARE(otherDrive.status, 1);
    QVERIFY2(otherDrive.out.contains(QRegularExpression("B.mid: its picture I:.*B.bmp is on "
                                                        "drive I:, not E:\n")),
             qPrintable(otherDrive.out));
    // Without --pictures the closing line has no count of pictures that no song names.
    QVERIFY(otherDrive.out.endsWith("0 song(s) will show their picture, 2 will not.\n"));

    const Run otherSize = cli({"check", d.filePath("songs"), "--resolution", "640 x 480"});
    QCOMPARE(otherSize.status, 1);
    QVERIFY(otherSize.out.contains("is 800 x 480, not 640 x 480"));
    QCOMPARE(snapshot(d.path()), songs);

    // Has to follow the snapshot comparison above, because it changes the tree.
    QVERIFY(QFile::remove(b));
    const Run gone = cli({"check", d.filePath("songs")});
    QCOMPARE(gone.status, 1);
    // The path is escaped since it may hold characters with a meaning in a pattern, and the
    // multiline option lets ^ match at any line's start.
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
    // The arguments are well formed here, so a missing folder gives status 1 and not 2.
    QCOMPARE(cli({"check", d.filePath("nowhere")}).status, 1);
    const Run none = cli({"check", d.filePath("pics")});
    QCOMPARE(none.status, 1);
    QVERIFY2(none.err.startsWith("No MIDI song below"), qPrintable(none.err));
}

QTEST_GUILESS_MAIN(TestCliCheck)
#include "tst_cli_check.moc"
