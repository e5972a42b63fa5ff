// The window's own handlers and the single-picture command, on the real TForm1 with its
// dialogs answered from a script.

#include "fixtures.h"
#include "scripteddialogs.h"
#include "tform1.h"
#include "windowcontrols.h"

#include <QAccessible>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

// Qt Test makes a new form over new scripted dialogs for each test function, or for each row of
// its table, and deletes both afterwards, so what one test does to the window cannot reach the
// next. A test usually queues answers in the script, drives the controls with simulated clicks and
// keys, then reads the fields back together with the messages, errors and questions the script
// recorded. The temporary directory outlives the single test and is shared by the whole run. Where
// a second start matters, further forms are built inside a test, and two tests launch the built
// program as a process of its own. The tests of the report box use the real dialogs in place of
// the script.
class TestTForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startState();
    void backupWarningOnlyOnFirstActivation();
    void resetEmptiesListsAndFieldsOnly();
    void viewSwitchKeepsCommandTexts();
    void doubleClickRemovesSelectedPicture_data();
    void doubleClickRemovesSelectedPicture();
    void typingAResolutionEmptiesSizeAndPath();
    void selectPictureFillsFieldsInOrder();
    void selectPictureCancelledAfterEarlierRun();
    void changingTheDriveRebuildsTheCommands();
    void selectPictureShorterThanFourBytesOnlyResets();
    void unreadablePictureShowsErrorBox();
    void buttonWithoutTooltipShowsNone();
    void lineBreaksInBoxes_data();
    void lineBreaksInBoxes();
    void longPathsWrapInBoxes();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void exitClosesWindow();
    void altAndALetterLeaveTheDropDownsAlone_data();
    void altAndALetterLeaveTheDropDownsAlone();
    void everyControlHasItsOwnAccessibleName();
    void settingsAreRememberedFromOneStartToTheNext();
    void theWindowComesBackWhereItWas_data();
    void theWindowComesBackWhereItWas();
    void tabStopsOnlyOnTheFormsControls();
    void theIconShowsOnLightAndDarkPanels();
    void helpAndVersionAnswerOnTheTerminal();
    void whatTheWindowDoesNotKnowIsRefused_data();
    void whatTheWindowDoesNotKnowIsRefused();
    void longReportsScrollInABoxThatFitsTheScreen_data();
    void longReportsScrollInABoxThatFitsTheScreen();

private:
    // The number becomes part of the object name: edit(7) looks for "Edit7". A name that does not
    // exist gives null, and callers use the result unchecked, so keep n within 1 to 8.
    QLineEdit* edit(int n) { return form->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n)); }
    // The tests ask for 1, 2, 3 and 5, spelled out in their loops and not counted through. As with
    // edit(), a number without a widget would give null.
    QListWidget* list(int n)
    {
        return form->findChild<QListWidget*>(QStringLiteral("ListBox%1").arg(n));
    }
    void fillEverything();

    // The form is built on a reference to this object, so it has to exist before the form and go
    // after it.
    ScriptedDialogs* dialogs = nullptr;
    TForm1* form = nullptr;
    // One directory for the whole run, removed with the test object. Two tests write the same
    // "Intro.bmp" into it, so a test must write the file it needs and not count on what an earlier
    // one left there.
    QTemporaryDir dir;
};

// Runs before each data row as well as before each plain test. The form is not shown here: tests
// that need focus, exposure or an activation show it themselves.
void TestTForm1::init()
{
    dialogs = new ScriptedDialogs;
    form = new TForm1(*dialogs);
}

// Runs after a failed test too. The form goes first, because it was given a reference to the
// dialogs.
void TestTForm1::cleanup()
{
    delete form;
    delete dialogs;
}

// Puts text in every numbered field and two entries in every list, so that a later check for
// emptiness proves that something was cleared. setText also works on Edit1, which starts disabled.
void TestTForm1::fillEverything()
{
    for (int n = 1; n <= 8; ++n)
        edit(n)->setText(QStringLiteral("text %1").arg(n));
    for (int n : {1, 2, 3, 5})
        list(n)->addItems({"a", "b"});
}

void TestTForm1::startState()
{
    const Controls ui(*form);
    QCOMPARE(ui.ComboBox1->currentText(), QStringLiteral("I:    USB1"));
    QCOMPARE(ui.ComboBox2->currentText(), QStringLiteral("800 x 480"));
    QVERIFY(ui.CheckBox1->isChecked() && ui.CheckBox2->isChecked());
    QVERIFY(ui.RadioButton1->isChecked() && !ui.RadioButton2->isChecked());
    // isVisibleTo asks whether the widget would show if the form did. The form is still hidden
    // here, so isVisible would be false for both pictures and tell nothing.
    QVERIFY(ui.Image1->isVisibleTo(form) && !ui.Image2->isVisibleTo(form));
    QVERIFY(!ui.Edit1->isEnabled() && ui.Edit3->isEnabled());
    for (int n = 1; n <= 8; ++n)
        QVERIFY2(edit(n)->text().isEmpty(), qPrintable(QString::number(n)));
    for (int n : {1, 2, 3, 5})
        QCOMPARE(list(n)->count(), 0);
    QCOMPARE(ui.ProgressBar1->value(), 0);
    QCOMPARE(ui.ProgressBar1->maximum(), 100);
    QVERIFY(dialogs->messages.isEmpty()); // nothing shown before the window is activated
}

void TestTForm1::backupWarningOnlyOnFirstActivation()
{
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Retried for a while, because the warning may come slightly later than the moment the window
    // counts as active.
    QTRY_COMPARE(dialogs->messages.size(), 1);
    QCOMPARE(dialogs->messages.first(),
             QStringLiteral("Please create a backup of your MIDI files first. \rBitte zuerst ein "
                            "Backup Ihrer MIDI Dateien erstellen."));

    // Activated again while the box is open (a box hands the activation back before it
    // returns): still one warning.
    dialogs->messages.clear();
    // The fixture's form has already used up its first activation, so the nested case needs a form
    // that has not yet been activated.
    TForm1 again(*dialogs);
    // The script runs this while the message is showing, which puts a second activation inside the
    // first. A form that noted the warning as given only after the box had returned would warn
    // again here. sendEvent delivers at once, so the nesting is over when the outer call returns.
    dialogs->whileMessageShows = [&again] {
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&again, &activate);
    };
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&again, &activate);
    QCOMPARE(dialogs->messages.size(), 1);
    // One entry is the baseline for the last check: a warning on coming back to the window would
    // make it two.
    dialogs->messages = QStringList{dialogs->messages.first()};

    // Away to another window and back: no second warning.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // Checks that something does not happen, so a late warning gets time to arrive before the
    // count is read.
    QTest::qWait(20);
    QCOMPARE(dialogs->messages.size(), 1);
}

void TestTForm1::resetEmptiesListsAndFieldsOnly()
{
    const Controls ui(*form);
    fillEverything();
    // These settings differ from the starting ones, so a reset that also put the drive, the
    // resolution, the check box, the view or the progress bar back to its start would be noticed
    // below.
    ui.ComboBox1->setCurrentIndex(4);
    ui.ComboBox2->setCurrentIndex(1);
    ui.CheckBox1->setChecked(false);
    ui.RadioButton2->setChecked(true);
    ui.ProgressBar1->setValue(40);

    QTest::mouseClick(ui.Button7, Qt::LeftButton);

    for (int n = 1; n <= 8; ++n)
        QVERIFY2(edit(n)->text().isEmpty(), qPrintable(QString::number(n)));
    for (int n : {1, 2, 3, 5})
        QCOMPARE(list(n)->count(), 0);
    QCOMPARE(ui.ComboBox1->currentIndex(), 4);
    QCOMPARE(ui.ComboBox2->currentText(), QStringLiteral("640 x 480"));
    QVERIFY(!ui.CheckBox1->isChecked());
    QVERIFY(ui.RadioButton2->isChecked());
    QCOMPARE(ui.ProgressBar1->value(), 40);

    // On an empty window it changes nothing and raises nothing.
    QTest::mouseClick(ui.Button7, Qt::LeftButton);
    QVERIFY(dialogs->errors.isEmpty());
}

void TestTForm1::viewSwitchKeepsCommandTexts()
{
    const Controls ui(*form);
    ui.Edit1->setText("FF 7F");
    ui.Edit3->setText("43 7B");

    QTest::mouseClick(ui.RadioButton2, Qt::LeftButton);
    QVERIFY(ui.RadioButton2->isChecked() && !ui.RadioButton1->isChecked());
    QVERIFY(ui.Edit1->isEnabled() && !ui.Edit3->isEnabled());
    QVERIFY(!ui.Image1->isVisibleTo(form) && ui.Image2->isVisibleTo(form));
    // The second picture has to lie exactly over the first, so that switching the view seems to
    // change the picture in place.
    QCOMPARE(ui.Image2->geometry(), ui.Image1->geometry());

    // The button already selected changes nothing.
    QTest::mouseClick(ui.RadioButton2, Qt::LeftButton);
    QVERIFY(ui.Edit1->isEnabled() && !ui.Edit3->isEnabled());

    QTest::mouseClick(ui.RadioButton1, Qt::LeftButton);
    QVERIFY(!ui.Edit1->isEnabled() && ui.Edit3->isEnabled());
    QVERIFY(ui.Image1->isVisibleTo(form) && !ui.Image2->isVisibleTo(form));
    QCOMPARE(ui.Image2->pos(), QPoint(16, 0)); // it stays where it was moved

    QCOMPARE(ui.Edit1->text(), QStringLiteral("FF 7F"));
    QCOMPARE(ui.Edit3->text(), QStringLiteral("43 7B"));

    // Setting the command while its field is disabled works.
    ui.Edit1->setText("FF 7F 0D");
    QCOMPARE(ui.Edit1->text(), QStringLiteral("FF 7F 0D"));
}

void TestTForm1::doubleClickRemovesSelectedPicture_data()
{
    QTest::addColumn<QStringList>("names"); // the hidden picture-name list
    QTest::addColumn<int>("selected");      // -1: none
    QTest::addColumn<QStringList>("picturesAfter");
    QTest::addColumn<QStringList>("namesAfter");
    QTest::addColumn<bool>("deleteKey"); // Delete pressed in place of the double-click

    const QStringList names = {"A.BMP", "B.BMP", "C.BMP"};
    // Three cases run once with each way of removing, which makes six rows. The key flag also goes
    // into the row's name, so that a failure tells which way broke.
    for (const bool key : {false, true}) {
        const char* how = key ? "Delete: " : "double-click: ";
        QTest::addRow("%safter an import both lists lose the entry", how)
            << names << 1 << QStringList{"/p/a.bmp", "/p/c.bmp"} << QStringList{"A.BMP", "C.BMP"}
            << key;
        // With no import the name list is empty while the picture list has three entries. Removing
        // row 2 then takes "/p/c.bmp" from the pictures and must not reach for a third name that
        // is not there.
        QTest::addRow("%sbefore any import only the picture goes", how)
            << QStringList() << 2 << QStringList{"/p/a.bmp", "/p/b.bmp"} << QStringList() << key;
        QTest::addRow("%snothing selected changes nothing", how)
            << names << -1 << QStringList{"/p/a.bmp", "/p/b.bmp", "/p/c.bmp"} << names << key;
    }
}

void TestTForm1::doubleClickRemovesSelectedPicture()
{
    QFETCH(QStringList, names);
    QFETCH(int, selected);

    // The double-click below is aimed by the height of the viewport, which is only settled once
    // the window has been laid out and shown.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QListWidget* pictures = list(1);
    pictures->addItems({"/p/a.bmp", "/p/b.bmp", "/p/c.bmp"});
    list(3)->addItems(names);
    if (selected >= 0)
        pictures->setCurrentRow(selected);
    else
        pictures->clearSelection();

    QFETCH(bool, deleteKey);
    if (deleteKey) {
        pictures->setFocus();
        QTest::keyClick(pictures, Qt::Key_Delete);
    } else {
        // Below the last entry: a double-click anywhere acts on the selected entry.
        QTest::mouseDClick(pictures->viewport(), Qt::LeftButton, {},
                           QPoint(10, pictures->viewport()->height() - 5));
    }

    QStringList after;
    for (int i = 0; i < pictures->count(); ++i)
        after << pictures->item(i)->text();
    // QTEST compares with the named column of the current row. The texts are collected first, so
    // that order and content are checked and not just the number of entries.
    QTEST(after, "picturesAfter");
    QStringList namesAfter;
    for (int i = 0; i < list(3)->count(); ++i)
        namesAfter << list(3)->item(i)->text();
    QTEST(namesAfter, "namesAfter");
    QVERIFY(dialogs->errors.isEmpty());
}

void TestTForm1::typingAResolutionEmptiesSizeAndPath()
{
    const Controls ui(*form);
    for (int n : {1, 2, 3, 7})
        edit(n)->setText("kept?");
    // End puts the cursor behind "800 x 480" and Backspace leaves "800 x 48". That single edit has
    // to empty Edit7 and Edit2, while the commands in Edit1 and Edit3 stay.
    QTest::keyClick(ui.ComboBox2->lineEdit(), Qt::Key_End);
    QTest::keyClick(ui.ComboBox2->lineEdit(), Qt::Key_Backspace);
    QVERIFY(ui.Edit7->text().isEmpty() && ui.Edit2->text().isEmpty());
    QCOMPARE(ui.Edit1->text(), QStringLiteral("kept?"));
    QCOMPARE(ui.Edit3->text(), QStringLiteral("kept?"));

    // Continues from "800 x 48", so the typed 1 gives "800 x 481", a resolution the list does not
    // hold.
    QTest::keyClicks(ui.ComboBox2->lineEdit(), "1");
    QCOMPARE(ui.ComboBox2->currentText(), QStringLiteral("800 x 481"));
    QCOMPARE(ui.ComboBox2->count(), 2); // typed text is not added as an item
}

void TestTForm1::selectPictureFillsFieldsInOrder()
{
    const Controls ui(*form);
    fillEverything();
    const QString picture = writeFile(dir.filePath("Intro.bmp"), bmpBytes(800, 480));
    // The answer has to be queued before the click, because the command asks for its file while
    // the click is being handled.
    dialogs->files.enqueue(picture);
    ui.ComboBox1->setCurrentIndex(4); // K:  USB3

    QStringList order;
    for (int n : {1, 2, 3, 7})
        connect(edit(n), &QLineEdit::textChanged, this, [&order, n](const QString& text) {
            // The reset at the start of the command also changes these fields, but to empty text.
            // Leaving those changes out makes the order that of the filling alone.
            if (!text.isEmpty())
                order << QStringLiteral("Edit%1").arg(n);
        });
    QTest::mouseClick(ui.Button1, Qt::LeftButton);

    QCOMPARE(dialogs->fileFilters, QStringList{"File (*.bmp)"});
    QCOMPARE(order, (QStringList{"Edit7", "Edit2", "Edit3", "Edit1"}));
    QCOMPARE(ui.Edit7->text(), QStringLiteral("800 x 480"));
    // The middle of the path depends on where the temporary directory lies, so only the drive at
    // the front and the file name at the end are compared.
    QVERIFY(ui.Edit2->text().startsWith("K:\\") && ui.Edit2->text().endsWith("\\Intro.bmp"));
    QVERIFY(ui.Edit1->text().startsWith("FF 7F "));
    // The last three pairs are the start of the path in ASCII: 4B is "K", 3A is ":" and 5C is the
    // backslash. They follow the drive chosen above.
    QVERIFY(ui.Edit3->text().startsWith("43 7B 21 00 00 4B 3A 5C "));
    // mid(9) drops "FF 7F " with its six characters and one more pair with its blank. In a MIDI
    // file that pair is the length of the event, which takes a single byte up to 127.
    QCOMPARE(ui.Edit1->text().mid(9), ui.Edit3->text()); // the same event data
    // The reset ran first: the batch lists and folder fields are empty.
    for (int n : {4, 5, 6, 8})
        QVERIFY(edit(n)->text().isEmpty());
    for (int n : {1, 2, 3, 5})
        QCOMPARE(list(n)->count(), 0);
    QVERIFY(dialogs->errors.isEmpty());
}

void TestTForm1::changingTheDriveRebuildsTheCommands()
{
    // A picture chosen for I:, then the drive changed: its path and both commands are the new
    // drive's. A picture that can no longer be read leaves no command for the old drive.
    const Controls ui(*form);
    const QString picture = writeFile(dir.filePath("Intro.bmp"), bmpBytes(800, 480));
    dialogs->files.enqueue(picture);
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    QVERIFY(ui.Edit2->text().startsWith("I:\\"));

    // findText needs the label exactly, down to the number of blanks, which differs from drive to
    // drive. A label that is not found gives -1, and the box would then have no drive selected.
    ui.ComboBox1->setCurrentIndex(ui.ComboBox1->findText("J:   USB2"));
    QVERIFY2(ui.Edit2->text().startsWith("J:\\"), qPrintable(ui.Edit2->text()));
    // 4A is ASCII "J", where the command for I: has 49 and the one for K: has 4B. Edit3 therefore
    // shows that the command was made anew and not just the path in Edit2.
    QVERIFY2(ui.Edit3->text().startsWith("43 7B 21 00 00 4A 3A 5C "), qPrintable(ui.Edit3->text()));
    QCOMPARE(ui.Edit1->text().mid(9), ui.Edit3->text());
    QCOMPARE(ui.Edit7->text(), "800 x 480");
    QVERIFY(dialogs->errors.isEmpty());

    // With the file gone, the next change of drive can only succeed on remembered data. The error
    // expected below shows that the picture is read again each time the commands are rebuilt.
    QVERIFY(QFile::remove(picture));
    ui.ComboBox1->setCurrentIndex(ui.ComboBox1->findText("K:  USB3"));
    QCOMPARE(dialogs->errors.size(), 1);
    // The error names the file by its path on this computer, not by the path the keyboard would
    // see.
    QVERIFY2(dialogs->errors[0].contains(picture), qPrintable(dialogs->errors[0]));
    for (QLineEdit* command : {ui.Edit1, ui.Edit2, ui.Edit3})
        QVERIFY2(command->text().isEmpty(), qPrintable(command->objectName()));

    // Emptied, the window shows no picture, and a drive change makes no command.
    dialogs->files.enqueue(writeFile(dir.filePath("Outro.bmp"), bmpBytes(800, 480)));
    QTest::mouseClick(ui.Button1, Qt::LeftButton);
    QTest::mouseClick(ui.Button7, Qt::LeftButton);
    ui.ComboBox1->setCurrentIndex(ui.ComboBox1->findText("E:  Harddisk"));
    QVERIFY(ui.Edit1->text().isEmpty() && ui.Edit3->text().isEmpty());
    // Errors add up over the whole test. The one from the removed picture is still in the list, so
    // 1 means that no new one came.
    QCOMPARE(dialogs->errors.size(), 1);
}

void TestTForm1::selectPictureCancelledAfterEarlierRun()
{
    // Answers are taken in the order they were queued: the first click gets the picture, and the
    // second gets nullopt, which stands for a cancelled dialog.
    dialogs->files.enqueue(writeFile(dir.filePath("a.bmp"), bmpBytes(640, 480)));
    dialogs->files.enqueue(std::nullopt);
    QTest::mouseClick(Controls(*form).Button1, Qt::LeftButton);
    QVERIFY(!Controls(*form).Edit1->text().isEmpty());

    // The reset comes before the question for a file, so cancelling does not bring back the fields
    // of the earlier run.
    QTest::mouseClick(Controls(*form).Button1, Qt::LeftButton);
    for (int n = 1; n <= 8; ++n)
        QVERIFY2(edit(n)->text().isEmpty(), qPrintable(QString::number(n)));
    QVERIFY(dialogs->errors.isEmpty());
}

void TestTForm1::selectPictureShorterThanFourBytesOnlyResets()
{
    fillEverything();
    // The answer has four characters with its blanks and two without them. No such file is
    // written, yet no error is expected, so the answer has to be dropped before anything tries to
    // read it.
    dialogs->files.enqueue(QStringLiteral(" a. "));
    QTest::mouseClick(Controls(*form).Button1, Qt::LeftButton);
    for (int n = 1; n <= 8; ++n)
        QVERIFY(edit(n)->text().isEmpty());
    QVERIFY(dialogs->errors.isEmpty());
}

void TestTForm1::unreadablePictureShowsErrorBox()
{
    fillEverything();
    const QString damaged = writeFile(dir.filePath("cut.bmp"), bmpBytes(800, 480, 100));
    dialogs->files.enqueue(damaged);
    QTest::mouseClick(Controls(*form).Button1, Qt::LeftButton);

    QCOMPARE(dialogs->errors.size(), 1);
    const QString error = dialogs->errors.first();
    // The box has to name the file in full and give the reason, so that the user can tell which
    // picture to replace.
    QVERIFY2(error.contains(damaged) && error.contains("damaged"), qPrintable(error));
    QVERIFY(error.endsWith(u'.'));
    QVERIFY(!error.endsWith(QStringLiteral(".."))); // one full stop, not two
    for (int n = 1; n <= 8; ++n)
        QVERIFY(edit(n)->text().isEmpty());
}

void TestTForm1::buttonWithoutTooltipShowsNone()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto tipShownOver = [](QWidget* w) {
        QToolTip::hideText();
        // hideText may take the tip away only after a delay, and a tip still up from the previous
        // probe would be taken for this widget's own. The text returned on a timeout matches
        // neither expected value, so the comparison fails and says why.
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(a tooltip stayed up)");
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
        // Qt hands a tooltip event that a widget does not accept on to its parent. That is how a
        // button without a tip could show the one of the box around it.
        QCoreApplication::sendEvent(w, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // Button5 proves the probe works; Button6 must not borrow the group box's tooltip.
    QCOMPARE(tipShownOver(Controls(*form).Button5), Controls(*form).Button5->toolTip());
    QCOMPARE(tipShownOver(Controls(*form).Button6), QString());
}

void TestTForm1::lineBreaksInBoxes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a lone CR, as in the backup warning") << "a \rb"
                                                         << "a \nb";
    QTest::newRow("CR LF is one break") << "a\r\nb"
                                        << "a\nb";
    QTest::newRow("LF CR is one break") << "a\n\rb"
                                        << "a\nb";
    // The characters pair up from the left: CR LF and CR LF make two breaks. Reading the middle as
    // LF CR would leave a CR in front and an LF behind, and give three.
    QTest::newRow("two CR LF are two breaks") << "a\r\n\r\nb"
                                              << "a\n\nb";
    QTest::newRow("LF LF are two breaks") << "a\n\nb"
                                          << "a\n\nb";
}

void TestTForm1::lineBreaksInBoxes()
{
    QFETCH(QString, text);
    QTEST(normalizedLineBreaks(text), "shown");
}

void TestTForm1::longPathsWrapInBoxes()
{
    // The refusal of a keyboard path over 122 bytes names two long paths without a blank.
    const QString path = "/media/me/STICK/" + QString("VeryLongFolderName/").repeated(8) + "x.bmp";
    // The path has 16 + 8 * 19 + 5 = 173 characters without a blank, and the text holds it twice,
    // once with slashes and once with backslashes.
    const QString text = "The picture \"" + path +
                         "\" cannot be used: the keyboard would see it "
                         "as \"I:\\" +
                         QString(path).replace('/', '\\') + "\", which is too long.";
    const QString shown = wrappableText(text);
    // U+200B is a space of no width at which a line may break. Taking these out has to give back
    // the very text, so no visible character was added, lost or moved.
    QCOMPARE(QString(shown).remove(QChar(0x200B)), text); // nothing but places to wrap

    // The label of a box wraps at blanks and other places to wrap only; a longer run stands
    // out past its edge. Lay the text out as the box's label does.
    QMessageBox box(QMessageBox::Critical, "MidiSelvarineBmp", shown);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // This is the object name Qt itself gives to the text label of a message box.
    const auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(label && label->wordWrap());
    // Read only after the box is shown, when its layout has given the label its final width.
    const int width = label->contentsRect().width();
    // Breaks the text into lines of the label's width and returns the widest one. The default wrap
    // mode breaks between words only, so a run that offers no break keeps its natural width even
    // when that is more than the line allows.
    auto widestLine = [&](const QString& boxText) {
        QTextLayout layout(boxText, label->font());
        layout.setTextOption(QTextOption(Qt::AlignLeft));
        layout.beginLayout();
        qreal widest = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            widest = qMax(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        return widest;
    };
    QVERIFY(widestLine(text) > width); // the fault: the path runs off the box
    QVERIFY(widestLine(shown) <= width);
}

void TestTForm1::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    // The table column is an int, so the key is cast here and cast back where it is pressed.
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter on the number pad") << int(Qt::Key_Enter);
}

void TestTForm1::returnPressesTheFocusedButton()
{
    QFETCH(int, key);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    fillEverything();
    Controls(*form).Button7->setFocus();
    // The fields were filled just before, so finding them empty shows that the key ran the
    // button's command and did not merely reach the button.
    QTest::keyClick(Controls(*form).Button7, Qt::Key(key));
    QVERIFY(edit(1)->text().isEmpty());
    QCOMPARE(list(1)->count(), 0);
}

void TestTForm1::exitClosesWindow()
{
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(Controls(*form).Button2, Qt::LeftButton);
    QVERIFY(!form->isVisible());
    // Showing the window may or may not have activated it by now, so the backup warning can have
    // come once or not at all. Either is accepted.
    QVERIFY(dialogs->messages.size() <= 1); // no question asked
    QVERIFY(dialogs->questions.isEmpty());
}

void TestTForm1::altAndALetterLeaveTheDropDownsAlone_data()
{
    QTest::addColumn<QString>("dropDown");
    QTest::addColumn<int>("modifier");
    QTest::newRow("drive, Alt") << "ComboBox1" << int(Qt::AltModifier);
    QTest::newRow("drive, system key") << "ComboBox1" << int(Qt::MetaModifier);
    QTest::newRow("resolution, Alt") << "ComboBox2" << int(Qt::AltModifier);
}

void TestTForm1::altAndALetterLeaveTheDropDownsAlone()
{
    // Alt+E meant for a shortcut must not pick "E:  Harddisk"; a plain letter still searches.
    QFETCH(QString, dropDown);
    QFETCH(int, modifier);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* box = form->findChild<QComboBox*>(dropDown);
    box->setFocus();
    const QString before = box->currentText();
    // E and K begin entries of the drive list and 6 begins "640 x 480", so a box that ignored the
    // modifier would move to one of them.
    for (const Qt::Key key : {Qt::Key_E, Qt::Key_C, Qt::Key_K, Qt::Key_6})
        QTest::keyClick(box, key, Qt::KeyboardModifiers(modifier));
    QCOMPARE(box->currentText(), before);
    // The resolution box can be edited, so a plain letter there is typed into its text and does
    // not search the list. The opposite case is therefore tried on the drive box alone.
    if (dropDown == "ComboBox1") {
        QTest::keyClick(box, Qt::Key_E);
        QCOMPARE(box->currentText(), "E:  Harddisk");
    }
}

void TestTForm1::everyControlHasItsOwnAccessibleName()
{
    // What a screen reader says for each field and list: the label above it (its buddy), or
    // the button that fills it; never the value it holds, and no two alike.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QStringList names;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
                           qobject_cast<QListWidget*>(w);
        // A drop-down that can be edited holds a line edit of its own. It belongs to the drop-down
        // and would otherwise be counted as a further field.
        if (!field || w->parent()->inherits("QComboBox"))
            continue;
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(w);
        QVERIFY(reader);
        QVERIFY2(!reader->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        names << w->accessibleName();
    }
    // Eight fields, two drop-downs and four lists. Hidden ones count too, because findChildren
    // does not look at visibility. A control added to the form changes this number and needs a
    // name of its own.
    QCOMPARE(names.size(), 14);
    // A set keeps equal names once, so it is as large as the list only when no two are alike.
    QCOMPARE(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
    // A drop-down's name is its value on Linux, where readers name it by its label: the label
    // relation.
    auto labelOf = [](QWidget* w) {
        // Each relation is a pair of the related widget's interface and the kind of relation, so
        // first.first is the label itself. With no label the result is an empty text, which fails
        // the comparisons.
        const auto labels = QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    };
    const Controls ui(*form);
    QCOMPARE(labelOf(ui.ComboBox1), "Select a Keyboard BMP Image Drive");
    QCOMPARE(labelOf(ui.ComboBox2), "Select Resolution");
    QCOMPARE(labelOf(ui.Edit6), "Import MIDI file");
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.Edit4)->text(QAccessible::Name),
             "BMP Image directory (chosen folder)");
    QCOMPARE(QAccessible::queryAccessibleInterface(ui.ListBox2)->text(QAccessible::Name),
             "MIDI files");
    // Setting a buddy is what links a label to its field for a screen reader. Label2 is exempt,
    // and so are labels whose object name does not begin with "Label".
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (label->objectName().startsWith("Label") && label->objectName() != "Label2")
            QVERIFY2(label->buddy(), qPrintable(label->objectName()));
    }
}

void TestTForm1::helpAndVersionAnswerOnTheTerminal()
{
    // Answered on standard output and at once, with no window and no display needed.
    for (const char* option : {"--help", "-h", "--version"}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // The test run may itself use a platform setting that needs no display. If the program
        // inherited it, a window could be created and the test would not show that none is needed.
        env.remove("QT_QPA_PLATFORM");
        program.setProcessEnvironment(env);
        // MSB_WINDOW is set by the build and has to be a string literal, since QStringLiteral
        // takes nothing else. It names the program to start.
        program.start(QStringLiteral(MSB_WINDOW), {option});
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 0);
        const QString said = QString::fromUtf8(program.readAllStandardOutput());
        QVERIFY2(said.startsWith(qstrcmp(option, "--version") == 0 ? "midiselvarinebmp "
                                                                   : "Usage: midiselvarinebmp"),
                 qPrintable(said));
    }
}

void TestTForm1::whatTheWindowDoesNotKnowIsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QString>("said");
    // Both mistakes are tried without and with a display, which makes four rows. The text expected
    // for each is the same in both settings.
    for (const bool display : {false, true}) {
        const char* where = display ? "with a display" : "without a display";
        QTest::addRow("an option it does not know, %s", where)
            << QStringList{"--bogus"} << display
            << "midiselvarinebmp: unknown option \"--bogus\".\nTry 'midiselvarinebmp --help' "
               "for more information.\n";
        QTest::addRow("a song, %s", where)
            << QStringList{"song.mid"} << display
            << "midiselvarinebmp: \"song.mid\": the window takes no files; choose them in it, "
               "or use midiselvarinebmp-cli.\nTry 'midiselvarinebmp --help' for more "
               "information.\n";
    }
    // The name holds a real escape byte, which a terminal would act on if it were printed as it
    // is. The answer has to show it as the four visible characters \x1B.
    QTest::newRow("a name that holds a control character")
        << QStringList{"-\x1b[2J"} << false
        << "midiselvarinebmp: unknown option \"-\\x1B[2J\".\nTry 'midiselvarinebmp --help' "
           "for more information.\n";
}

void TestTForm1::whatTheWindowDoesNotKnowIsRefused()
{
    // Refused with status 2 before any window opens, with or without a display.
    QFETCH(QStringList, args);
    QFETCH(bool, display);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // The offscreen platform lets Qt create windows without a screen. Only with it could the
    // program get as far as opening one, so these rows show that the refusal comes first.
    if (display)
        env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    QFETCH(QString, said);
    program.start(QStringLiteral(MSB_WINDOW), args);
    // Closes the program's standard input, so that it finds the end at once should it read from
    // there and does not wait for the test.
    program.closeWriteChannel();
    // A program that shows its window runs until it is closed, so ten seconds without an end count
    // as an open window. It is killed before QFAIL, which returns from the test.
    if (!program.waitForFinished(10000)) {
        program.kill();
        QFAIL("the window opened");
    }
    QCOMPARE(program.exitCode(), 2);
    // The whole of standard error is compared, so a further line, such as a warning from Qt, fails
    // the test as well.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), said);
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

void TestTForm1::theIconShowsOnLightAndDarkPanels()
{
    // Drawn on a black and on a white panel, a fair part of the icon stands out from each.
    for (const QColor panel : {QColor(Qt::black), QColor(Qt::white)}) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(panel);
        QPainter painter(&image);
        form->windowIcon().paint(&painter, image.rect());
        // The painter has to be finished before the pixels are read, so that all drawing has
        // reached the image.
        painter.end();
        // Counts pixels whose grey differs from the panel's by more than 128: on black those of
        // 129 and above, on white those of 126 and below. One pixel cannot count for both panels,
        // so the icon needs light and dark parts.
        int standingOut = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x)
                standingOut += qAbs(qGray(image.pixel(x, y)) - qGray(panel.rgb())) > 128;
        }
        // An eighth of the 4096 pixels: at least 513 have to stand out on each panel.
        QVERIFY2(standingOut > 64 * 64 / 8, qPrintable(QString::number(standingOut)));
    }
}

void TestTForm1::settingsAreRememberedFromOneStartToTheNext()
{
    QTemporaryDir d;
    // A file in a directory of its own keeps the test away from the settings of the user who runs
    // it, and makes sure that the first start finds nothing saved.
    QSettings settings(d.filePath("settings.ini"), QSettings::IniFormat);
    // The first start: the starting values.
    form->restoreSettings(settings);
    QCOMPARE(Controls(*form).ComboBox1->currentText(), "I:    USB1");
    QCOMPARE(Controls(*form).ComboBox2->currentText(), "800 x 480");
    QVERIFY(form->SelectDirectoryDialog1.InitialDir.isEmpty());

    Controls(*form).ComboBox1->setCurrentIndex(1);
    Controls(*form).ComboBox2->setEditText("640 x 480");
    // The two folders are set in different ways on purpose. The first is a folder chosen in this
    // run, held in FileName; the second was only the place to begin at. Both have to come back as
    // InitialDir at the next start.
    form->SelectDirectoryDialog1.FileName = "/media/me/STICK/Pics";
    form->SelectDirectoryDialog2.InitialDir = "/home/me/Songs";
    form->move(10, 20);
    form->resize(900, 600);
    form->saveSettings(settings);

    ScriptedDialogs otherDialogs;
    TForm1 next(otherDialogs);
    // The same settings object is used for saving and restoring, so the values need not have
    // reached the file yet.
    next.restoreSettings(settings);
    QCOMPARE(Controls(next).ComboBox1->currentText(), "E:  Harddisk");
    QCOMPARE(Controls(next).ComboBox2->currentText(), "640 x 480");
    QCOMPARE(next.SelectDirectoryDialog1.InitialDir, "/media/me/STICK/Pics");
    QCOMPARE(next.SelectDirectoryDialog2.InitialDir, "/home/me/Songs");
    QCOMPARE(next.size(), QSize(900, 600));

    // A place and size from a larger screen that is no longer there: brought back onto this
    // one, and no larger than it.
    QSettings larger(d.filePath("larger.ini"), QSettings::IniFormat);
    TForm1 big(otherDialogs);
    // The form's own upper limit would cut the size down before it was saved. Lifting it lets this
    // form stand for one on a larger screen.
    big.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    big.setGeometry(5000, 4000, 3000, 2000);
    big.saveSettings(larger);
    TForm1 moved(otherDialogs);
    moved.restoreSettings(larger);
    moved.show();
    // The size of the frame is known only once the window system has shown the window, and the
    // check below includes the frame.
    QVERIFY(QTest::qWaitForWindowExposed(&moved));
    QVERIFY(moved.screen()->availableGeometry().contains(moved.frameGeometry()));
}

void TestTForm1::theWindowComesBackWhereItWas_data()
{
    QTest::addColumn<QString>("saved"); // the place as the settings file holds it, or empty
    QTest::newRow("a place saved by the window") << QString();
    // Qt writes a rectangle as "@Rect(x y width height)". This one ends after two numbers and
    // without its bracket, as a file that was only partly written might.
    QTest::newRow("a place cut short") << "@Rect(581 135";
    QTest::newRow("a place smaller than the window can be") << "@Rect(0 0 70 93)";
    QTest::newRow("no place") << "@Rect(0 0 0 0)";
    // Without quotes, a comma in an INI value makes Qt read it as a list of strings, so this row
    // gives a value of another type and not just a bad rectangle.
    QTest::newRow("not a place at all") << "581,135";
}

void TestTForm1::theWindowComesBackWhereItWas()
{
    // Saved and started again four times, the window stands where it stood, as large as it was;
    // a damaged place is left out: the window opens where it does on its first start, and saves
    // that place.
    QFETCH(QString, saved);
    QTemporaryDir d;
    const QString file = d.filePath("settings.ini");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Taken from a form to which no settings were applied. It is the place the rows with a damaged
    // value have to fall back to.
    const QRect first = form->geometry(); // on a first start
    QRect expected(100, 120, 900, 600);
    if (saved.isEmpty()) {
        QSettings settings(file, QSettings::IniFormat);
        form->setGeometry(expected);
        form->saveSettings(settings);
    } else {
        // Written as plain text, because QSettings would not write a damaged value itself. It puts
        // the text under the key "place" in the group "window".
        writeFile(file, "[window]\nplace=" + saved.toUtf8() + "\n");
        expected = first;
    }
    // Four rounds, so that a small error in each start adds up. If the frame were counted once too
    // often, for example, the window would creep by the height of its title bar every time.
    for (int start = 0; start < 4; ++start) {
        // Made anew in each round, as a new start would do. It writes its changes when it goes out
        // of scope, ready for the next round.
        QSettings settings(file, QSettings::IniFormat);
        ScriptedDialogs otherDialogs;
        TForm1 next(otherDialogs);
        next.restoreSettings(settings);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.geometry(), expected);
        // In the damaged rows the first round replaces the bad value here, so the later rounds
        // read a place the window saved itself.
        next.saveSettings(settings);
    }
}

void TestTForm1::tabStopsOnlyOnTheFormsControls()
{
    // After "Empty all fields", Tab goes round the controls in the form's order, each of them
    // named; the area that scrolls the form is no stop of its own.
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    const Controls ui(*form);
    QTest::mouseClick(ui.Button7, Qt::LeftButton);
    // Clicking a button does not give it the focus on every platform, so it is set explicitly. The
    // round starts and ends at this button.
    ui.Button7->setFocus();
    QStringList stops;
    // The limit of 60 ends the loop when Tab never gets back to Button7. The check of the last
    // stop then fails and the test does not hang.
    for (int i = 0; i < 60 && !stops.contains("Button7"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        // A stop without a name is accepted only inside a drop-down, where it is the line edit for
        // typing. It is recorded under the name of the drop-down.
        QVERIFY2(!now->objectName().isEmpty() || now->parentWidget()->inherits("QComboBox"),
                 qPrintable(QStringLiteral("a stop with no name: %1 after %2")
                                .arg(QString::fromLatin1(now->metaObject()->className()),
                                     stops.join(' '))));
        stops << (now->objectName().isEmpty() ? now->parentWidget()->objectName()
                                              : now->objectName());
    }
    QVERIFY2(!stops.contains("FormScroller"), qPrintable(stops.join(' ')));
    // Tab on the last control wraps round, so the first stop after Button7 is the start of the
    // form's order.
    QCOMPARE(stops.first(), "ComboBox1");
    QCOMPARE(stops.last(), "Button7");
}

void TestTForm1::longReportsScrollInABoxThatFitsTheScreen_data()
{
    QTest::addColumn<bool>("question");
    QTest::addColumn<bool>("yes");
    QTest::newRow("report, OK") << false << true;
    QTest::newRow("question, Yes") << true << true;
    QTest::newRow("question, Escape") << true << false;
}

void TestTForm1::longReportsScrollInABoxThatFitsTheScreen()
{
    // 500 skipped songs with long paths: the box keeps to the screen, the list scrolls and can
    // be copied, the buttons show, and Escape gives the answer that changes nothing.
    QFETCH(bool, question);
    QFETCH(bool, yes);
    QStringList lines{"500 MIDI file(s) did not get their picture:"};
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("/media/me/STICK/Songs/A rather long folder name/and another "
                                "one/Song %1.mid: no time signature at its start: no picture event added")
                     .arg(i);
    const QString asked = "500 songs have no time signature at their start. Give them their "
                          "picture at their start all the same?";
    // Joined with CR LF, while the list is compared with plain line feeds below, so the box also
    // has to bring the breaks into one form.
    const QString text = lines.join("\r\n");
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QRect screen = form->screen()->availableGeometry();
    // A check that fails inside the lambda returns from the lambda alone. This flag lets the test
    // itself tell whether the lambda ever found the box.
    bool looked = false;
    // Has to be set up before the box opens, because the call that opens it does not return until
    // it is answered. The timer then fires in the event loop of the box.
    QTimer::singleShot(0, form, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        // A failed check leaves the lambda early: the box is closed all the same.
        const auto closeAnyway = qScopeGuard([box] {
            if (box->isVisible())
                QTest::keyClick(box, Qt::Key_Escape);
        });
        looked = true;
        QVERIFY(box->frameGeometry().height() <= screen.height());
        QVERIFY(box->width() <= screen.width());
        auto* list = box->findChild<QPlainTextEdit*>("report");
        QVERIFY(list);
        // The first line, the heading with the count, is not part of the list, so mid(1) leaves it
        // out.
        QCOMPARE(list->toPlainText(), lines.mid(1).join('\n'));
        // The question stands outside the list, beside its buttons.
        auto* questionLabel = box->findChild<QLabel*>("question");
        QCOMPARE(questionLabel != nullptr, question);
        if (questionLabel)
            QCOMPARE(questionLabel->accessibleName(), asked);
        QVERIFY(list->isReadOnly());
        QVERIFY(list->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        // Places to wrap put into the text would be copied along with it, and a path pasted from
        // here would then no longer match its file.
        QVERIFY(!list->toPlainText().contains(QChar(0x200B)));
        const auto buttons = box->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), question ? 2 : 1);
        for (QPushButton* button : buttons)
            QVERIFY(button->isVisible() && box->rect().contains(button->geometry()));
        // Escape stands for the cautious answer, so question() has to return false. The guard
        // finds the box already closed and sends no second key.
        if (!yes) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QPushButton* button : buttons) {
            // The text of a button may hold an "&" that marks its shortcut letter, so it is taken
            // out before the comparison.
            if (button->text().remove('&') == (question ? "Yes" : "OK"))
                button->click();
        }
    });
    // Hides the member of the same name: this test needs real boxes, not scripted answers.
    QtDialogs dialogs;
    if (question)
        QCOMPARE(dialogs.question(form, {text, asked, false}), yes);
    else
        dialogs.message(form, text);
    // Without this, a call that returned without showing a box would pass, since all the other
    // checks of the box sit in the lambda.
    QVERIFY(looked);
}

// Supplies a main() with a QApplication, which widgets need. The class is declared in a .cpp file,
// so the output of moc has to be included below for its slots to be found.
QTEST_MAIN(TestTForm1)
#include "tst_tform1.moc"
