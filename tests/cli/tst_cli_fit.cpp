// The twin's fit command: photos made into pictures of the display's size.

#include "clisupport.h"
#include "photofixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestCliFit : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void fromPhotosToSongsWithThePicture();

private:
    TestFolder dir;
};

void TestCliFit::fromPhotosToSongsWithThePicture()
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

    // Again, the pictures exist (asked as TestCliAgree::aSecondRunAsksBeforeItReplaces does):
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
    QVERIFY2(import.out.contains("2 written, 0 already held their picture."),
             qPrintable(import.out));
    QVERIFY(readFile(song).contains("\\Pics\\Intro.bmp"));
    QVERIFY(readFile(songs + "/Outro.mid").contains("\\Pics\\Outro.bmp"));
}

QTEST_GUILESS_MAIN(TestCliFit)
#include "tst_cli_fit.moc"
