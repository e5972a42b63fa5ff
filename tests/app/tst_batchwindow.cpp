// "BMP Image directory", "MIDI directory", "Excecute" and "Create MIDI" on the real window,
// with the dialogs answered from a script and real pictures and songs in a temporary folder.

#include "fixtures.h"
#include "scripteddialogs.h"
#include "systemcalls.h"
#include "templates.h"
#include "tform1.h"
#include "windowcontrols.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace {

// A song with a time signature, so it gets its picture.
const QByteArray Song = QByteArray::fromHex(
    "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");

// The import's first new file, that is its first song under way, met through the table of
// system calls while this stands: look runs on the window's thread while the run waits; then,
// when held, the run waits until released, while the window's thread goes on (the run is not
// woken by the window meanwhile, so what happens there is the test's).
#ifndef _WIN32
class AtTheFirstSong
{
public:
    explicit AtTheFirstSong(QObject* window, std::function<void()> look = nullptr,
                            bool hold = false)
    {
        context = window;
        looking = std::move(look);
        holding = hold;
        reached = released = false;
        writer = nullptr;
        calls->openat = [](int folder, const char* name, int flags, mode_t mode) {
            bool newFile = flags & O_CREAT;
#ifdef O_TMPFILE
            newFile = newFile || (flags & O_TMPFILE) == O_TMPFILE;
#endif
            if (newFile && !reached.exchange(true)) {
                writer = QThread::currentThread();
                if (looking)
                    QMetaObject::invokeMethod(context, std::exchange(looking, nullptr),
                                              Qt::BlockingQueuedConnection);
                // Never for ever: a test that fails to release it fails, it does not hang.
                for (int i = 0; holding && i < 60000 && !released; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return safefile::SystemCalls::real().openat(folder, name, flags, mode);
        };
    }
    ~AtTheFirstSong()
    {
        released = true;
        looking = nullptr;
    }
    static inline std::atomic<bool> reached = false, released = false;
    static inline std::atomic<QThread*> writer = nullptr; // the thread that wrote it

private:
    static inline QObject* context = nullptr;
    static inline std::function<void()> looking;
    static inline bool holding = false;
    safefile::SystemCallsForTest calls;
};
#endif

QStringList itemsOf(QListWidget* list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

class TestBatchWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderButtonsKeepTheDialogsState();
    void listsShowNamesAsEveryReportDoes();
    void emptyListsClearTheCommandFieldsAndSayWhatIsMissing();
    void refusals_data();
    void refusals();
    void answeringNoLeavesListsFilteredAndWritesNothing();
    void importsInListOrder();
    void unreadablePictureEndsTheSizeCheckWithListsAsTheyStand_data();
    void unreadablePictureEndsTheSizeCheckWithListsAsTheyStand();
    void vanishingPictureEndsTheRunAndControlsComeBack();
    void theSongsAreWrittenBesideTheEventLoop();
    void closingTheWindowStopsBetweenSongs_data();
    void closingTheWindowStopsBetweenSongs();
    void theImportEndingWhileTheStopQuestionWaitsEndsTheProgramAfterYes_data();
    void theImportEndingWhileTheStopQuestionWaitsEndsTheProgramAfterYes();
    void theCountStaysReadableWhileTheFormIsLocked_data();
    void theCountStaysReadableWhileTheFormIsLocked();
    void skippedSongsAreReportedOnce();
    void picturesNotOnAStickAreSaidOnce();
    void songsWithoutATimeSignatureAreOfferedTheirPictureAtTheirStart_data();
    void songsWithoutATimeSignatureAreOfferedTheirPictureAtTheirStart();
    void createMidiAsksBeforeReplacing();
    void createMidiWithoutMidiFolder();

private:
    // "Excecute", then the import on its thread until its closing report is read.
    void execute()
    {
        QTest::mouseClick(Controls(*form).Button5, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form->importing(), 60000);
    }
    QString picture(const QString& relative, int w = 800, int h = 480)
    {
        return writeFile(dir->filePath("pics/" + relative), bmpBytes(w, h));
    }
    QString song(const QString& relative, const QByteArray& bytes = Song)
    {
        return writeFile(dir->filePath("midi/" + relative), bytes);
    }
    void setLists(const QStringList& pictures, const QStringList& midis)
    {
        Controls(*form).ListBox1->addItems(pictures);
        Controls(*form).ListBox2->addItems(midis);
    }

    QTemporaryDir* dir = nullptr;
    ScriptedDialogs* dialogs = nullptr;
    TForm1* form = nullptr;
};

void TestBatchWindow::init()
{
    dir = new QTemporaryDir;
    dialogs = new ScriptedDialogs;
    form = new TForm1(*dialogs);
    // The test folders stand in for sticks.
    form->isOwnStick = [](const QString&) { return true; };
}

void TestBatchWindow::cleanup()
{
    delete form;
    delete dialogs;
    delete dir;
}

void TestBatchWindow::folderButtonsKeepTheDialogsState()
{
    const Controls ui(*form);
    const QString a = picture("A/one.bmp");
    picture("B/two.bmp");
    ui.Edit7->setText("800 x 480");
    ui.Edit2->setText("I:\\x.bmp");

    // Nothing typed: the start folder is not set; the chosen folder fills the field and the list.
    dialogs->folders.enqueue(dir->filePath("pics/A"));
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    QCOMPARE(dialogs->folderStarts.last(), QString());
    QCOMPARE(ui.Edit4->text(), dir->filePath("pics/A"));
    QCOMPARE(itemsOf(ui.ListBox1), QStringList{a});
    QVERIFY(ui.Edit7->text().isEmpty() && ui.Edit2->text().isEmpty());

    // Cancelled: the typed start folder was handed to the dialog, and the folder field and its
    // list stay as they were (an entry deleted from the list stays deleted).
    ui.ListBox1->clear();
    ui.ListBox1->addItem("kept");
    ui.Edit4->setText("  " + dir->filePath("pics/B") + " ");
    dialogs->folders.enqueue(QString());
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    QCOMPARE(dialogs->folderStarts.last(), "  " + dir->filePath("pics/B") + " ");
    QCOMPARE(ui.Edit4->text(), "  " + dir->filePath("pics/B") + " ");
    QCOMPARE(itemsOf(ui.ListBox1), QStringList{"kept"});

    // Blanks only: the start folder stays what it was.
    ui.Edit4->setText("   ");
    dialogs->folders.enqueue(QString());
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    QCOMPARE(dialogs->folderStarts.last(), "  " + dir->filePath("pics/B") + " ");

    // Cancelled before any folder was ever chosen: nothing is listed, least of all the folder
    // the program was started from.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->filePath("pics/A")));
    writeFile(dir->filePath("pics/A/in-working-folder.mid"), Song);
    dialogs->folders.enqueue(QString());
    QTest::mouseClick(ui.Button4, Qt::LeftButton);
    QDir::setCurrent(before);
    QVERIFY(ui.Edit5->text().isEmpty());
    QCOMPARE(ui.ListBox2->count(), 0);

    // The MIDI dialog has a state of its own.
    const QString s = song("x.MID");
    song("y.midi");
    dialogs->folders.enqueue(dir->filePath("midi"));
    QTest::mouseClick(ui.Button4, Qt::LeftButton);
    QCOMPARE(dialogs->folderStarts.last(), QString());
    QCOMPARE(itemsOf(ui.ListBox2), QStringList{s});
}

void TestBatchWindow::listsShowNamesAsEveryReportDoes()
{
    // A name with a line break takes one line of the list, shown as the twin shows it, and the
    // run still finds the file by its real name.
    const Controls ui(*form);
    picture("two\nlines.bmp");
    const QString own = song("two\nlines.mid");
    dialogs->folders.enqueue(dir->filePath("pics"));
    QTest::mouseClick(ui.Button3, Qt::LeftButton);
    dialogs->folders.enqueue(dir->filePath("midi"));
    QTest::mouseClick(ui.Button4, Qt::LeftButton);
    QCOMPARE(itemsOf(ui.ListBox1), QStringList{dir->filePath("pics/two\\x0Alines.bmp")});
    QCOMPARE(itemsOf(ui.ListBox2), QStringList{dir->filePath("midi/two\\x0Alines.mid")});
    dialogs->answers.enqueue(true);
    execute();
    // Its picture's path holds what no keyboard reads: the song is named, by its real name's
    // shown form, and left as it was.
    QCOMPARE(readFile(own), Song);
    QVERIFY2(dialogs->messages.join('\n').contains("two\\x0Alines.mid: The picture"),
             qPrintable(dialogs->messages.join('\n')));
}

void TestBatchWindow::emptyListsClearTheCommandFieldsAndSayWhatIsMissing()
{
    const Controls ui(*form);
    for (QLineEdit* e : {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit7})
        e->setText("x");
    ui.ListBox5->addItem("old");
    ui.ListBox2->addItem(song("a.mid"));
    ui.ProgressBar1->setValue(30);
    execute();
    QVERIFY(ui.Edit1->text().isEmpty() && ui.Edit2->text().isEmpty() && ui.Edit3->text().isEmpty());
    QCOMPARE(ui.Edit7->text(), QStringLiteral("x"));
    QCOMPARE(ui.ListBox5->count(), 0);
    QCOMPARE(ui.ListBox2->count(), 1);
    QCOMPARE(ui.ProgressBar1->value(), 30);
    // What is missing is said, as the command-line program says it.
    QCOMPARE(dialogs->messages, QStringList{"There is no BMP picture in the lists: choose a "
                                            "folder with \"BMP Image directory\"."});
    ui.ListBox2->clear();
    execute();
    QCOMPARE(dialogs->messages.last(), "There is no BMP picture and no MIDI file in the lists: "
                                       "choose a folder with \"BMP Image directory\" and \"MIDI "
                                       "directory\".");
    QVERIFY(dialogs->questions.isEmpty());
}

void TestBatchWindow::refusals_data()
{
    QTest::addColumn<QStringList>(
        "pictures"); // relative, then "WxH" after a colon if not 800 x 480
    QTest::addColumn<QStringList>("midis");
    QTest::addColumn<QString>("shown"); // the message, or the question answered No

    QTest::newRow("no picture of the chosen size: 0 and 0")
        << QStringList{"a.bmp:640", "b.bmp:640"} << QStringList{"a.mid", "b.mid"}
        << "0 MIDI & 0 BMP pairs were found. Import now";
    QTest::newRow("more pictures than songs")
        << QStringList{"A.bmp", "B.bmp"} << QStringList{"A.mid"}
        << "1: MIDI 2: BMP   More BMP images than corresponding MIDI files were found. Abort!";
    QTest::newRow("one picture name twice")
        << QStringList{"one/Intro.bmp", "two/INTRO.bmp"} << QStringList{"x.mid"}
        << "The BMP image exists several times in different directories and cannot be "
           "uniquely assigned. Abort!";
    QTest::newRow("two songs share one picture")
        << QStringList{"Song.bmp"} << QStringList{"a/Song.mid", "b/song.MID"}
        << "2 MIDI & 1 BMP pairs were found. Import now";
}

void TestBatchWindow::refusals()
{
    QFETCH(QStringList, pictures);
    QFETCH(QStringList, midis);
    QFETCH(QString, shown);
    QStringList p, m;
    for (const QString& entry : pictures) {
        const QStringList parts = entry.split(u':');
        p << picture(parts[0], parts.size() > 1 ? parts[1].toInt() : 800, 480);
    }
    for (const QString& entry : midis)
        m << song(entry);
    setLists(p, m);
    dialogs->answers.enqueue(false);

    execute();
    QCOMPARE(dialogs->messages + dialogs->questions, QStringList{shown});
    for (const QString& path : m)
        QCOMPARE(readFile(path), Song);
}

void TestBatchWindow::answeringNoLeavesListsFilteredAndWritesNothing()
{
    const Controls ui(*form);
    const QString big = picture("Big.bmp");
    const QString small1 = picture("Small1.bmp", 640, 480);
    const QString small2 = picture("Small2.bmp", 320, 200);
    const QString paired = song("Big.mid");
    const QString lonely = song("Lonely.mid");
    setLists({small1, big, small2}, {lonely, paired});
    dialogs->answers.enqueue(false);

    execute();
    QCOMPARE(dialogs->questions, QStringList{"1 MIDI & 1 BMP pairs were found. Import now"});
    QCOMPARE(dialogs->questionDefaults, QList<bool>{true});
    QCOMPARE(itemsOf(ui.ListBox1), QStringList{big});
    QCOMPARE(itemsOf(ui.ListBox2), QStringList{paired});
    QCOMPARE(itemsOf(ui.ListBox3), QStringList{"BIG.BMP"});
    QCOMPARE(itemsOf(ui.ListBox5), (QStringList{small2, small1})); // reverse order of the list
    QCOMPARE(readFile(paired), Song);
    // The progress bar ran down the MIDI filter on a scale of the MIDI count.
    QCOMPARE(ui.ProgressBar1->maximum(), 2);
    QCOMPARE(ui.ProgressBar1->value(), 0);
}

void TestBatchWindow::importsInListOrder()
{
    const Controls ui(*form);
    const QString a = picture("sub/A.bmp"), b = picture("B.bmp");
    const QString sb = song("b.mid"), sa = song("deep/a.MID");
    setLists({a, b}, {sb, sa});
    ui.ComboBox1->setCurrentIndex(4); // K:  USB3
    dialogs->answers.enqueue(true);
    QStringList order;
    connect(ui.Edit6, &QLineEdit::textChanged, this, [&order](const QString& t) { order << t; });

    execute();
    // The field shows the song under way at most twenty times a second: the songs it showed,
    // in the order they were written.
    QVERIFY2(order == (QStringList{sb, sa}) || order == QStringList{sa}, qPrintable(order.join(' ')));
    QCOMPARE(itemsOf(ui.ListBox1), (QStringList{a, b})); // the pictures keep their order
    QVERIFY(dialogs->errors.isEmpty());
    QVERIFY(dialogs->messages.isEmpty()); // nothing to report, nothing shown
    QVERIFY(readFile(sb).contains("\\B.bmp"));
    QVERIFY(readFile(sa).contains("\\sub\\A.bmp"));
    // The fields show the last song.
    QCOMPARE(ui.Edit6->text(), sa);
    QCOMPARE(ui.Edit7->text(), QStringLiteral("800 x 480"));
    QVERIFY(ui.Edit2->text().startsWith("K:\\") && ui.Edit2->text().endsWith("\\sub\\A.bmp"));
    QVERIFY(ui.Edit1->text().startsWith("FF 7F "));
    QVERIFY(ui.Edit3->text().isEmpty());
    QCOMPARE(ui.Edit8->text(), QStringLiteral("0"));

    // A second run finds both songs holding their pictures: done, nothing rewritten, nothing
    // to report.
    const QByteArray first = readFile(sa);
    const QDateTime modified = QFileInfo(sa).lastModified();
    QTest::qWait(20); // a rewrite would show in the modification time
    dialogs->answers.enqueue(true);
    execute();
    QVERIFY(dialogs->errors.isEmpty() && dialogs->messages.isEmpty());
    QCOMPARE(readFile(sa), first);
    QCOMPARE(QFileInfo(sa).lastModified(), modified);
}

void TestBatchWindow::unreadablePictureEndsTheSizeCheckWithListsAsTheyStand_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("because");
    QTest::newRow("a damaged BMP") << bmpBytes(800, 480, 200) << "damaged";
    // Its size as a PNG would be 800 x 480, and the keyboard could not show it.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(800, 480, QImage::Format_RGB32).save(&buffer, "PNG");
    QTest::newRow("a PNG named .bmp") << png << "not a BMP picture";
}

void TestBatchWindow::unreadablePictureEndsTheSizeCheckWithListsAsTheyStand()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, because);
    const Controls ui(*form);
    // The check runs from the last picture to the first: c is dropped, b is refused, a unchecked.
    const QString a = picture("a.bmp");
    const QString b = writeFile(dir->filePath("pics/b.bmp"), bytes);
    const QString c = picture("c.bmp", 640, 480);
    const QString sa = song("a.mid"), sz = song("z.mid");
    setLists({a, b, c}, {sa, sz});
    ui.ListBox3->addItem("OLD.BMP");

    execute();
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY2(dialogs->errors[0].contains(b) && dialogs->errors[0].contains(because),
             qPrintable(dialogs->errors[0]));
    QCOMPARE(itemsOf(ui.ListBox1), (QStringList{a, b}));
    QCOMPARE(itemsOf(ui.ListBox5), QStringList{c});
    QCOMPARE(ui.ListBox3->count(), 0);
    QCOMPARE(itemsOf(ui.ListBox2), (QStringList{sa, sz})); // not filtered yet
    QCOMPARE(ui.Edit2->text(), b);                         // the picture under test
    QVERIFY(dialogs->questions.isEmpty());
    QCOMPARE(readFile(sa), Song);
    QVERIFY(ui.Button5->isEnabled());
}

void TestBatchWindow::vanishingPictureEndsTheRunAndControlsComeBack()
{
    const Controls ui(*form);
    const QString a = picture("a.bmp"), b = picture("b.bmp"), c = picture("c.bmp");
    const QString sa = song("a.mid"), sb = song("b.mid"), sc = song("c.mid");
    setLists({a, b, c}, {sa, sb, sc});
    ui.RadioButton2->setChecked(true); // Edit1 enabled, Edit3 disabled
    dialogs->answers.enqueue(true);

    bool disabledDuringRun = false;
    dialogs->whileAsked = [&] {
        disabledDuringRun = !ui.Button1->isEnabled() && !ui.Button5->isEnabled();
        QFile::remove(b); // once its size was checked, before any song is written
    };
    execute();

    QVERIFY(disabledDuringRun);
    QCOMPARE(dialogs->errors.size(), 1);
    QVERIFY2(dialogs->errors[0].contains(b), qPrintable(dialogs->errors[0]));
    QVERIFY(readFile(sa) != Song);
    QCOMPARE(readFile(sb), Song);
    QCOMPARE(readFile(sc), Song);
    QVERIFY(ui.Button1->isEnabled() && ui.Button5->isEnabled());
    QVERIFY(ui.Edit1->isEnabled() && !ui.Edit3->isEnabled()); // each control as it was
}

void TestBatchWindow::theSongsAreWrittenBesideTheEventLoop()
{
#ifdef _WIN32
    QSKIP("The run is held at its first song through the table of POSIX calls.");
#else
    // The click returns while the import goes on: its songs are written on a thread of their
    // own, and the window's own events (here a call posted to it) are handled meanwhile, while
    // the run waits for them.
    const QString a = picture("a.bmp"), b = picture("b.bmp");
    const QString sa = song("a.mid"), sb = song("b.mid");
    setLists({a, b}, {sa, sb});
    dialogs->answers << true;
    bool lookedAtWhileWriting = false;
    const AtTheFirstSong looking(form, [&] { lookedAtWhileWriting = true; });
    QTest::mouseClick(Controls(*form).Button5, Qt::LeftButton);
    QVERIFY(form->importing());
    QTRY_VERIFY_WITH_TIMEOUT(!form->importing(), 60000);
    QVERIFY(lookedAtWhileWriting);
    QVERIFY(AtTheFirstSong::writer != form->thread());
    QVERIFY(readFile(sa) != Song && readFile(sb) != Song);
    QVERIFY(dialogs->errors.isEmpty() && dialogs->messages.isEmpty());
#endif
}

void TestBatchWindow::closingTheWindowStopsBetweenSongs_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("Yes, stop") << true;
    QTest::newRow("No, go on") << false;
}

void TestBatchWindow::closingTheWindowStopsBetweenSongs()
{
#ifdef _WIN32
    QSKIP("The run is held at its first song through the table of POSIX calls.");
#else
    // Closing the window mid-run asks, No being the default; Yes stops before the next song and
    // says what was done, then the window closes; No lets the run go on to its end.
    QFETCH(bool, stop);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QString a = picture("a.bmp"), b = picture("b.bmp"), c = picture("c.bmp");
    const QString sa = song("a.mid"), sb = song("b.mid"), sc = song("c.mid");
    setLists({a, b, c}, {sa, sb, sc});
    dialogs->answers << true << stop;
    int barWhileAsked = -1;
    bool songReadable = false;
    QString countWhileAsked;
    // The window is closed while the first song is written; the run waits meanwhile.
    const AtTheFirstSong closing(form, [&] {
        // The count reaches the window within a twentieth of a second.
        QTRY_COMPARE_WITH_TIMEOUT(Controls(*form).ProgressBar1->text(), "0 of 3 songs", 10000);
        barWhileAsked = Controls(*form).ProgressBar1->value();
        // The song under way stays readable while the controls are closed to input.
        const QPalette shown = Controls(*form).Edit6->palette();
        songReadable = !Controls(*form).Edit6->isEnabled() &&
                       shown.color(QPalette::Disabled, QPalette::Text) ==
                           shown.color(QPalette::Active, QPalette::Text);
        countWhileAsked = Controls(*form).ProgressBar1->text();
        form->close();
    });
    execute();

    // The first song is written beside its song, but counts only once its group is durable.
    QCOMPARE(dialogs->questions.size(), 2);
    QCOMPARE(dialogs->questions[1],
             "Stop the import? 0 of 3 songs are done; the songs under way are finished first, "
             "the others stay as they are.");
    QCOMPARE(dialogs->questionDefaults.value(1, true), false);
    QCOMPARE(barWhileAsked, 0);
    QVERIFY(songReadable);
    QCOMPARE(countWhileAsked, "0 of 3 songs");
    QVERIFY(readFile(sa) != Song); // begun before the window was closed: finished
    QVERIFY(dialogs->errors.isEmpty());
    if (stop) {
        QCOMPARE(readFile(sb), Song); // not begun
        QCOMPARE(readFile(sc), Song);
        QCOMPARE(dialogs->messages.last(),
                 "The import was stopped: 1 written, 2 as they were.");
        QVERIFY(!form->isVisible());
    } else {
        QVERIFY(readFile(sb) != Song);
        QVERIFY(readFile(sc) != Song);
        QVERIFY(dialogs->messages.filter("import").isEmpty());
        QVERIFY(form->isVisible());
        QCOMPARE(Controls(*form).ProgressBar1->value(), 3);
        QCOMPARE(QApplication::focusWidget(), Controls(*form).Button5);
    }
#endif
}

void TestBatchWindow::theImportEndingWhileTheStopQuestionWaitsEndsTheProgramAfterYes_data()
{
    closingTheWindowStopsBetweenSongs_data(); // the same two answers
}

void TestBatchWindow::theImportEndingWhileTheStopQuestionWaitsEndsTheProgramAfterYes()
{
    // The run goes on while the stop question waits, and here ends meanwhile (its songs all
    // written). Yes still ends the program; No leaves the window as any ended import does.
#ifdef _WIN32
    QSKIP("The run is held at its first song through the table of POSIX calls.");
#else
    QFETCH(bool, stop);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QString sa = song("a.mid"), sb = song("b.mid");
    setLists({picture("a.bmp"), picture("b.bmp")}, {sa, sb});
    dialogs->answers << true << stop;
    const AtTheFirstSong held(form, nullptr, true);
    QTest::mouseClick(Controls(*form).Button5, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(AtTheFirstSong::reached, 30000);
    bool endedWhileAsked = false;
    dialogs->whileAsked = [&] {
        AtTheFirstSong::released = true;
        QTRY_VERIFY_WITH_TIMEOUT(!form->importing(), 30000);
        endedWhileAsked = true;
    };
    form->close();
    QVERIFY(endedWhileAsked);
    QCOMPARE(dialogs->questions.size(), 2);
    QVERIFY(dialogs->questions[1].startsWith("Stop the import?"));
    QVERIFY(readFile(sa) != Song && readFile(sb) != Song);
    QCOMPARE(form->isVisible(), !stop);
    // Nothing is left asked of a later run.
    if (!stop) {
        dialogs->answers << true;
        execute();
        QVERIFY(form->isVisible());
        QVERIFY(dialogs->messages.filter("stopped").isEmpty());
    }
#endif
}

void TestBatchWindow::theCountStaysReadableWhileTheFormIsLocked_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light colours") << false;
    QTest::newRow("dark colours") << true;
}

void TestBatchWindow::theCountStaysReadableWhileTheFormIsLocked()
{
#ifdef _WIN32
    QSKIP("The run is held at its first song through the table of POSIX calls.");
#else
    // "0 of 3 songs" on the bar, drawn while the form takes no input, stands out from the bar as
    // text must (a contrast of 4.5 to 1 at least), in light and in dark colours.
    QFETCH(bool, dark);
    if (dark)
        form->setPalette(QPalette(QColor(60, 60, 60), QColor(43, 43, 43)));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    setLists({picture("a.bmp"), picture("b.bmp"), picture("c.bmp")},
             {song("a.mid"), song("b.mid"), song("c.mid")});
    dialogs->answers << true;
    QImage bar;
    QString shown;
    // Looked at while the first song is written, the run waiting meanwhile.
    const AtTheFirstSong looking(form, [&] {
        const Controls ui(*form);
        // The count reaches the window within a twentieth of a second.
        QTRY_COMPARE_WITH_TIMEOUT(ui.ProgressBar1->text(), "0 of 3 songs", 10000);
        shown = ui.ProgressBar1->text();
        if (!ui.ProgressBar1->isEnabled())
            bar = ui.ProgressBar1->grab().toImage();
    });
    execute();
    QCOMPARE(shown, "0 of 3 songs");
    QVERIFY(!bar.isNull());

    // The bar's own colour is the one most of its inside has; the text's, the one that differs
    // most from it. The frame is left out.
    auto luminance = [](QRgb c) {
        auto channel = [](int v) {
            const qreal s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const QRect inside = bar.rect().adjusted(4, bar.height() / 4, -4, -bar.height() / 4);
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[bar.pixel(x, y)];
    }
    QRgb background = 0;
    for (auto c = counts.cbegin(); c != counts.cend(); ++c) {
        if (c.value() > counts.value(background))
            background = c.key();
    }
    qreal contrast = 1;
    for (auto c = counts.cbegin(); c != counts.cend(); ++c) {
        const qreal a = luminance(c.key()) + 0.05, b = luminance(background) + 0.05;
        contrast = qMax(contrast, qMax(a, b) / qMin(a, b));
    }
    QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast, 'f', 2)));
#endif
}

void TestBatchWindow::picturesNotOnAStickAreSaidOnce()
{
    form->isOwnStick = [](const QString&) { return false; };
    const QString a = picture("a.bmp"), b = picture("b.bmp");
    setLists({a, b}, {song("a.mid"), song("b.mid")});
    dialogs->answers.enqueue(true);
    execute();
    QCOMPARE(dialogs->messages.size(), 1);
    QVERIFY2(dialogs->messages[0].contains("is not on a stick of its own"),
             qPrintable(dialogs->messages[0]));
    QCOMPARE(dialogs->questions.size(), 1); // the run went on after it
}

void TestBatchWindow::skippedSongsAreReportedOnce()
{
    const QString a = picture("a.bmp"), b = picture("b.bmp"), c = picture("c.bmp");
    const QString noSignature =
        song("a.mid",
             QByteArray::fromHex("4D546864 00000006 0000 0001 01E0 4D54726B 00000004 00FF2F00"));
    const QString damaged = song("b.mid", Song.left(Song.size() - 2));
    const QString good = song("c.mid");
    setLists({a, b, c}, {noSignature, damaged, good});
    dialogs->answers.enqueue(true);
    dialogs->answers.enqueue(false); // no picture at the start of the song without a signature
    execute();

    QVERIFY(dialogs->errors.isEmpty());
    QVERIFY(dialogs->messages.isEmpty());
    QCOMPARE(dialogs->questions.size(), 2);
    const QString report = dialogs->questions[1];
    QVERIFY2(report.startsWith("2 MIDI files did not get their picture:"), qPrintable(report));
    QVERIFY(report.contains(noSignature + ": no time signature"));
    QVERIFY(report.contains(damaged + ": it is damaged"));
    QVERIFY(!report.contains(good));
    // Below the songs, the closing line the twin prints for the same run, every song counted.
    QVERIFY2(report.contains("\n\n1 written, 0 already held their picture, 1 got no picture "
                             "event, 1 refused.\n\n"),
             qPrintable(report));
    QCOMPARE(readFile(damaged), Song.left(Song.size() - 2));
    QVERIFY(readFile(good) != Song);
}

void TestBatchWindow::songsWithoutATimeSignatureAreOfferedTheirPictureAtTheirStart_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestBatchWindow::songsWithoutATimeSignatureAreOfferedTheirPictureAtTheirStart()
{
    // Two songs with a tempo and no time signature, one damaged, one that gets its picture: the
    // closing report asks, No being the default, whether the two get their picture at their
    // start all the same. Yes writes exactly those two, behind their tempo.
    QFETCH(bool, yes);
    const QByteArray tempoOnly = songWithTempoOnly();
    const QString a = picture("a.bmp"), b = picture("b.bmp"), c = picture("c.bmp"),
                  d = picture("d.bmp");
    const QString sa = song("a.mid", tempoOnly), sb = song("b.mid", tempoOnly);
    const QString damaged = song("c.mid", Song.left(Song.size() - 2));
    const QString good = song("d.mid");
    setLists({a, b, c, d}, {sa, sb, damaged, good});
    dialogs->answers.enqueue(true);
    dialogs->answers.enqueue(yes);
    execute();

    QCOMPARE(dialogs->questions.size(), 2);
    const QString question = dialogs->questions[1];
    QVERIFY2(question.startsWith("3 MIDI files did not get their picture:"),
             qPrintable(question));
    QVERIFY(question.contains(damaged + ": it is damaged"));
    QVERIFY2(question.endsWith("\n\n2 songs have no time signature at their start. Give them "
                               "their picture at their start all the same?"),
             qPrintable(question));
    QCOMPARE(dialogs->questionDefaults.value(1, true), false);
    QVERIFY(dialogs->errors.isEmpty());
    // The second run left nothing to report; what the Yes did is said.
    QCOMPARE(dialogs->messages,
             yes ? QStringList{"Given their picture at their start: 2 of 2 songs."}
                 : QStringList());
    QVERIFY(readFile(good) != Song);
    QCOMPARE(readFile(damaged), Song.left(Song.size() - 2));
    for (const QString& s : {sa, sb}) {
        const QByteArray now = readFile(s);
        if (!yes) {
            QCOMPARE(now, tempoOnly);
            continue;
        }
        // Behind the tempo at tick 0: header, track tag and length, then 7 bytes of tempo.
        QCOMPARE(now.indexOf(QByteArray::fromHex("00FF7F")), 22 + 7);
        QVERIFY(now.contains(QFileInfo(s).completeBaseName().toLatin1() + ".bmp"));
    }
}

void TestBatchWindow::createMidiAsksBeforeReplacing()
{
    const Controls ui(*form);
    const QString folder = dir->filePath("midi");
    const QString existing = song("Intro.mid");
    setLists({dir->filePath("pics/Intro.bmp"), dir->filePath("pics/Cover")}, {"/old/entry.mid"});
    ui.Edit5->setText(folder);
    dialogs->answers.enqueue(false);

    QTest::mouseClick(ui.Button6, Qt::LeftButton);
    QCOMPARE(dialogs->questions,
             QStringList{"1 of the 2 MIDI files to create exist already in the MIDI folder and "
                         "would be replaced by empty songs. Replace them?"});
    QCOMPARE(dialogs->questionDefaults, QList<bool>{false}); // No is the default
    QCOMPARE(readFile(existing), Song);
    // The song that stays is still the song of its picture, so an import pairs it.
    QCOMPARE(itemsOf(ui.ListBox2), (QStringList{QDir::toNativeSeparators(existing),
                                                QDir::toNativeSeparators(folder + "/Cover.mid")}));
    QCOMPARE(readFile(folder + "/Cover.mid"), TemplateMidi());
    QCOMPARE(form->focusWidget(), ui.Button6); // focus back on the button

    dialogs->answers.enqueue(true);
    QTest::mouseClick(ui.Button6, Qt::LeftButton);
    QCOMPARE(readFile(existing), TemplateMidi());
    QCOMPARE(ui.ListBox2->count(), 2);
}

void TestBatchWindow::createMidiWithoutMidiFolder()
{
    const Controls ui(*form);
    setLists({dir->filePath("pics/Intro.bmp")}, {"/old/entry.mid"});
    QTest::mouseClick(ui.Button6, Qt::LeftButton);
    QCOMPARE(ui.ListBox2->count(), 0);
    QCOMPARE(dialogs->messages.size(), 1);
    QVERIFY(dialogs->messages[0].contains("MIDI folder"));

    // A folder that does not exist: nothing written or listed, and the closing report says why.
    dialogs->messages.clear();
    ui.Edit5->setText(dir->filePath("not-there"));
    QTest::mouseClick(ui.Button6, Qt::LeftButton);
    QCOMPARE(ui.ListBox2->count(), 0);
    QVERIFY(dialogs->errors.isEmpty());
    QCOMPARE(dialogs->messages,
             QStringList{"1 MIDI file could not be created:\n" +
                         QDir::toNativeSeparators(dir->filePath("not-there/Intro.mid")) +
                         ": the MIDI folder does not exist"});
    QVERIFY(!QFileInfo::exists(dir->filePath("not-there")));
}

QTEST_MAIN(TestBatchWindow)
#include "tst_batchwindow.moc"
