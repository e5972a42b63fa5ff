// Fitting many photos at once: names, the question before replacing, and what is refused.

#include "answeringobserver.h"
#include "bmpfile.h"
#include "fitpictures.h"
#include "fixtures.h"
#include "photofixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Builds photos in a temporary folder, runs FitPictures on them and compares three things: the
// lists in the FitRun it returns, what the observer recorded, and the files left on disk. A run
// can be turned down as a whole, which fills refusal, or it can put single photos in refused and
// go on with the rest. The observer answers the question before replacing, either with a fixed
// answer or through a callback that changes the folder while the run waits.
const QSize KeyboardDisplay(800, 480);

// The JPEG is encoded on the first call and kept for the whole process. Later calls return a
// QByteArray that shares those bytes until it is changed, so cutting a copy short in one test
// leaves the others their full photo.
QByteArray photo()
{
    static const QByteArray jpeg =
        encoded(halves(QSize(640, 480), Qt::Horizontal, Qt::red, Qt::blue), "JPEG");
    return jpeg;
}

// System is in the filter so that FIFOs and dangling links are listed beside plain files, and
// sorting by name lets callers compare with a fixed list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::System, QDir::Name);
}

} // namespace

class TestFitPictures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void names_data();
    void names();
    void writesEachPictureAndMakesTheFolder();
    void replacesOnlyAfterYes_data();
    void replacesOnlyAfterYes();
    void sharedNamesRefuseTheWholeRun();
    void pictureThatWouldReplaceItselfIsRefused();
    void brokenPhotosAreReportedAndTheOthersGoOn();
    void aLinkPutInATargetsPlaceIsNotFollowed();

private:
    // Owns the folder of the running test. Assigning a new one deletes the old folder with its
    // contents, so no path may be carried from one test to the next.
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test calls this before each test function and again before each data row, so the Yes row of
// replacesOnlyAfterYes() does not find what the No row wrote. If the check here fails, the test
// function is not run.
void TestFitPictures::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFitPictures::names_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("name");
    QTest::newRow("the extension is replaced") << "/photos/Intro.jpg"
                                               << "Intro.bmp";
    // Song.Final.png loses .png and keeps .Final. Cutting at the first dot would give Song.bmp,
    // and photos that differ only after that dot would share a target.
    QTest::newRow("only the last one") << "/photos/Song.Final.png"
                                       << "Song.Final.bmp";
    QTest::newRow("a name without one") << "/photos/Cover"
                                        << "Cover.bmp";
    // The stem keeps its letter case while the extension comes out in lower case, even when the
    // picture was a BMP already.
    QTest::newRow("a BMP keeps its name") << "/photos/Outro.BMP"
                                          << "Outro.bmp";
}

void TestFitPictures::names()
{
    QFETCH(QString, picture);
    // QTEST reads the expected value from the name column itself, so that column needs no QFETCH.
    QTEST(FittedName(picture), "name");
}

void TestFitPictures::writesEachPictureAndMakesTheFolder()
{
    const QString intro = writeFile(dir->filePath("photos/Intro.jpg"), photo());
    // A 50 x 50 source is smaller than the asked size and of another shape, yet it must come out
    // as 640 x 480 too.
    const QString outro =
        writeFile(dir->filePath("photos/Outro.png"),
                  encoded(halves(QSize(50, 50), Qt::Vertical, Qt::red, Qt::blue), "PNG"));
    // Neither keyboard nor pictures exists yet, so the run has to make two levels of folders.
    const QString to = dir->filePath("keyboard/pictures");
    AnsweringObserver asked;
    const FitRun run = FitPictures({intro, outro, intro}, to, QSize(640, 480), FitMode::Cover, asked);
    QVERIFY(run.refusal.isEmpty() && run.error.isEmpty() && run.refused.isEmpty());
    // The results follow the order in which the photos were given, with the second intro dropped.
    QCOMPARE(run.written, (QStringList{to + "/Intro.bmp", to + "/Outro.bmp"}));
    // The same photo twice is fitted once.
    QCOMPARE(asked.steps, (QStringList{"0 of 2: " + intro, "1 of 2: " + outro}));
    QVERIFY(asked.asked.isEmpty()); // nothing to replace, nothing asked
    for (const QString& written : run.written)
        QCOMPARE(ReadPictureSize(written), QSize(640, 480));
}

void TestFitPictures::replacesOnlyAfterYes_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestFitPictures::replacesOnlyAfterYes()
{
    // INTRO.BMP is Intro.jpg's picture, letter case aside, as the import pairs them: it is
    // counted, asked about once, and replaced under its own name or not at all.
    QFETCH(bool, answer);
    const QString intro = writeFile(dir->filePath("photos/Intro.jpg"), photo());
    const QString outro = writeFile(dir->filePath("photos/Outro.jpg"), photo());
    const QString to = dir->filePath("out");
    // The old picture already has the size of the display, so its size cannot tell kept from
    // replaced; the bytes have to be compared.
    const QByteArray old = bmpBytes(800, 480);
    const QString existing = writeFile(to + "/INTRO.BMP", old);
    AnsweringObserver asked(answer);
    const FitRun run = FitPictures({intro, outro}, to, KeyboardDisplay, FitMode::Pad, asked);
    QCOMPARE(asked.asked.size(), 1);
    const Question& question = asked.asked.first();
    QCOMPARE(question.files, QStringList{existing});
    // One of two: the count covers the pictures that would be replaced, out of all that the run
    // would write.
    QCOMPARE(question.prompt, ReplacePicturesQuestion(1, 2, to));
    QCOMPARE(question.report, "These pictures exist already:\n  " + existing);
    QVERIFY(!question.yesIsDefault);
    // The listing is the same for both answers. Where file names are case-sensitive, writing to
    // Intro.bmp instead of the name found would show up here as a third file.
    QCOMPARE(filesIn(to), (QStringList{"INTRO.BMP", "Outro.bmp"}));
    if (answer) {
        QCOMPARE(run.written, (QStringList{existing, to + "/Outro.bmp"}));
        QVERIFY(readFile(existing) != old);
        QCOMPARE(ReadPictureSize(existing), KeyboardDisplay);
    } else {
        // No holds back just the picture that exists; Outro.bmp is new and is written anyway. The
        // held one is listed in kept, not in refused.
        QCOMPARE(run.written, QStringList{to + "/Outro.bmp"});
        QCOMPARE(run.kept, QStringList{existing});
        QCOMPARE(readFile(existing), old);
    }
    QVERIFY(run.refused.isEmpty());
}

void TestFitPictures::sharedNamesRefuseTheWholeRun()
{
    // Intro.jpg and intro.PNG would both be INTRO.BMP to the import: neither is written, nor
    // the third, and the folder is not even made.
    const QString a = writeFile(dir->filePath("a/Intro.jpg"), photo());
    const QString b =
        writeFile(dir->filePath("b/intro.PNG"),
                  encoded(halves(QSize(8, 8), Qt::Vertical, Qt::red, Qt::blue), "PNG"));
    const QString c = writeFile(dir->filePath("a/Outro.jpg"), photo());
    const QString to = dir->filePath("out");
    AnsweringObserver asked(true);
    // The two that clash are not neighbours in the list, so comparing each photo with the one
    // before it would miss them.
    const FitRun run = FitPictures({a, c, b}, to, KeyboardDisplay, FitMode::Cover, asked);
    QVERIFY2(run.refusal.contains("nothing was written"), qPrintable(run.refusal));
    QVERIFY2(run.refusal.contains("Intro.bmp: " + a + ", " + b), qPrintable(run.refusal));
    QVERIFY(run.written.isEmpty());
    // The observer would have said Yes, but the clash is found before any question is put.
    QVERIFY(asked.asked.isEmpty());
    QVERIFY(!QFileInfo::exists(to));
}

void TestFitPictures::pictureThatWouldReplaceItselfIsRefused()
{
    // A BMP fitted into its own folder would be its own target: it is refused, the rest go on.
    const QString pictures = dir->filePath("pictures");
    // At 100 x 60 the picture differs from the 800 x 480 display, so fitting it over itself could
    // not leave the same bytes.
    const QByteArray small = bmpBytes(100, 60);
    const QString self = writeFile(pictures + "/Intro.bmp", small);
    const QString other = writeFile(dir->filePath("photos/Outro.jpg"), photo());
    AnsweringObserver asked(true);
    const FitRun run =
        FitPictures({self, other}, pictures, KeyboardDisplay, FitMode::Cover, asked);
    QCOMPARE(run.refused.size(), 1);
    QVERIFY2(run.refused[0].contains(self) && run.refused[0].contains("over the picture itself"),
             qPrintable(run.refused[0]));
    QCOMPARE(run.written, QStringList{pictures + "/Outro.bmp"});
    QVERIFY(asked.asked.isEmpty()); // it is not among the pictures to replace
    QCOMPARE(readFile(self), small);

    // The same folder mounted a second time: another path, the same file.
#ifndef Q_OS_WIN
    const QString again = dir->filePath("again");
    QDir().mkpath(again);
    // Only root tries the mount, and where it fails the block is passed over without failing the
    // test. With the bind mount, comparing path texts is not enough to see that source and target
    // are one file.
    if (::getuid() == 0 && QProcess::execute("mount", {"--bind", pictures, again}) == 0) {
        const FitRun bound = FitPictures({again + "/Intro.bmp"}, pictures, KeyboardDisplay,
                                         FitMode::Cover, asked);
        // Unmounted before the checks, because a failing QCOMPARE returns at once and would leave
        // the mount inside a folder that is about to be deleted.
        QProcess::execute("umount", {"-l", again});
        QCOMPARE(bound.refused.size(), 1);
        QVERIFY2(bound.refused[0].contains("over the picture itself"),
                 qPrintable(bound.refused[0]));
        QCOMPARE(readFile(self), small);
    }
#endif

    // Two files of its name, letter case aside: replacing one would leave the other for the
    // import to trip over.
    writeFile(pictures + "/twin.bmp", small);
    writeFile(pictures + "/TWIN.BMP", small);
    const QString twin = writeFile(dir->filePath("photos/Twin.jpg"), photo());
    const FitRun twins =
        FitPictures({twin}, pictures, KeyboardDisplay, FitMode::Cover, asked);
    QCOMPARE(twins.refused.size(), 1);
    // The message gives the name the fitted picture would have had, Twin.bmp, which is the
    // spelling of neither file found.
    QVERIFY2(twins.refused[0].contains("more than one file named Twin.bmp"),
             qPrintable(twins.refused[0]));
    QCOMPARE(readFile(pictures + "/twin.bmp"), small);
    QCOMPARE(readFile(pictures + "/TWIN.BMP"), small);

    // A link in the folder is not written through: what it points to may be anything.
    const QString elsewhere = writeFile(dir->filePath("elsewhere/Kept.bmp"), small);
    // QFile::link makes its second argument a link that points to the first, so Linked.bmp in the
    // folder leads to Kept.bmp outside it.
    QVERIFY(QFile::link(elsewhere, pictures + "/Linked.bmp"));
    const QString linked = writeFile(dir->filePath("photos/Linked.jpg"), photo());
    const FitRun throughLink =
        FitPictures({linked}, pictures, KeyboardDisplay, FitMode::Cover, asked);
    QCOMPARE(throughLink.refused.size(), 1);
    QVERIFY2(throughLink.refused[0].contains("is a link"), qPrintable(throughLink.refused[0]));
    QCOMPARE(readFile(elsewhere), small);
}

void TestFitPictures::brokenPhotosAreReportedAndTheOthersGoOn()
{
    // The first 1000 bytes keep the start of the JPEG, so it is still recognised as one and fails
    // later, when its data ends early.
    const QString broken = writeFile(dir->filePath("photos/Broken.jpg"), photo().left(1000));
    // Text under a .png name: the content decides, not the extension.
    const QString notes = writeFile(dir->filePath("photos/Notes.png"), "set list\n");
    const QString good = writeFile(dir->filePath("photos/Good.jpg"), photo());
    const QString missing = dir->filePath("photos/Missing.jpg");
    // On Windows no FIFO is made, so this path is simply missing there. It is refused either way,
    // which is why the count of four below holds on both.
    const QString fifo = dir->filePath("photos/Fifo.jpg");
    const QString to = dir->filePath("out");
#ifndef Q_OS_WIN
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0); // read, it would wait
#endif
    AnsweringObserver asked;
    // The good photo comes last, so it is reached only if the run goes on after each of the four
    // refusals. The refusals are then checked by index, in the order given here.
    const FitRun run = FitPictures({broken, notes, missing, fifo, good}, to, KeyboardDisplay,
                                   FitMode::Cover, asked);
    QCOMPARE(run.written, QStringList{to + "/Good.bmp"});
    QCOMPARE(run.refused.size(), 4);
#ifndef Q_OS_WIN
    QVERIFY2(run.refused[3].contains(fifo) && run.refused[3].contains("not a regular file"),
             qPrintable(run.refused[3]));
#endif
    QVERIFY2(run.refused[0].contains(broken) && run.refused[0].contains("cut short"),
             qPrintable(run.refused[0]));
    QVERIFY2(run.refused[1].contains(notes) && run.refused[1].contains("no picture"),
             qPrintable(run.refused[1]));
    QVERIFY2(run.refused[2].contains(missing) && run.refused[2].contains("does not exist"),
             qPrintable(run.refused[2]));
    QCOMPARE(filesIn(to), QStringList{"Good.bmp"}); // nothing half-written beside it
}

void TestFitPictures::aLinkPutInATargetsPlaceIsNotFollowed()
{
    // While the question waits, another user puts links where the pictures will be written,
    // one in place of a picture that exists and one where none was: what they lead to stays.
    const QString intro = writeFile(dir->filePath("photos/Intro.jpg"), photo());
    const QString outro = writeFile(dir->filePath("photos/Outro.jpg"), photo());
    const QString to = dir->filePath("out");
    // Without a picture already in place there would be no question, and the callback below would
    // never run.
    const QString existing = writeFile(to + "/Intro.bmp", bmpBytes(800, 480));
    const QString precious = writeFile(dir->filePath("outside/precious"), "precious");
    // Runs after the run has looked at the folder and before it writes. The old picture has to be
    // removed first, since QFile::link does not replace a file that exists.
    AnsweringObserver meanwhile([&](const Question&) {
        QFile::remove(existing);
        QFile::link(precious, existing);
        QFile::link(precious, to + "/Outro.bmp");
        // Yes was meant for the picture that stood there, and must not stretch to the link now in
        // its place.
        return true;
    });
    const FitRun run = FitPictures({intro, outro}, to, KeyboardDisplay, FitMode::Pad, meanwhile);
    QCOMPARE(readFile(precious), QByteArray("precious"));
    QVERIFY(run.written.isEmpty());
    // Both targets are refused: the one the question named and the one that was free when the run
    // looked.
    QCOMPARE(run.refused.size(), 2);
    for (const QString& refused : run.refused)
        QVERIFY2(refused.contains("a link"), qPrintable(refused));
}

// A QCoreApplication is enough here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestFitPictures)
#include "tst_fitpictures.moc"
