// Every control of the window against the table it was laid out from: place, size, text,
// tooltip, first state and tab order. Guards the Designer file against slips; what a table cannot
// see (fonts, clipping, the pictures, the title bar) is for a look at the real window.

#include "scripteddialogs.h"
#include "tform1.h"
#include "windowcontrols.h"

#include <QtTest>

namespace {
// Qt places a group box's children relative to the box itself; the table gives them relative
// to the inside of its frame, below its caption.
constexpr QPoint GroupBoxClientOffset(2, 18);

// The tips are compared character for character, so the \r\n and the space at the end are part of
// what the form has to carry.
const QString groupTip = QStringLiteral(
    "Automatic import of images into MIDI with the same name. \r\nThe import takes place after "
    "the time signature and tempo. ");
// Shared by the rows of Button3 and Edit4, the button and the field for the picture folder.
const QString pictureFolderTip = QStringLiteral(
    "Select a directory with *.Bmp images of the preselected resolution.\r\nThe images/MIDI "
    "pairs must use the same name. ");
// Shared by the rows of Button4 and Edit5 in the same way.
const QString midiFolderTip = QStringLiteral(
    "Select a directory with MIDI for importing the images.\r\nThe images/MIDI pairs must use "
    "the same name. ");

// Reduces a control to one string that control() can compare with the table's text column,
// whatever its kind. The kinds tested don't derive from one another, so the order of the casts
// does not matter.
QString textOf(QWidget* w)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    // QAbstractButton takes in push buttons, check boxes and radio buttons alike.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    // A combo box gives its entries in order and then the chosen one: "800 x 480|640 x 480 => 800
    // x 480" says two entries with the first one current.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items.join(u'|') + QStringLiteral(" => ") + combo->currentText();
    }
    // Only the number of entries is compared, not what they say.
    if (auto* list = qobject_cast<QListWidget*>(w))
        return QString::number(list->count()) + QStringLiteral(" entries");
    // Other kinds, such as the progress bar, have no text here. The null string equals the empty
    // text of their rows.
    return QString();
}

// Texts that may grow to fit a wider font than the one the layout was drawn with.
bool mayGrow(QWidget* w)
{
    // Kinds not named here have to match the table's size exactly in control().
    return qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
}
} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each of them and
// each row of control_data(). So every row looks at a newly built form, and no test sees what
// another one changed.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void window();
    void control_data();
    void control();
    void tabOrder();

private:
    // Handed to the form's constructor, so it is made before the form and deleted after it.
    ScriptedDialogs* dialogs = nullptr;
    TForm1* form = nullptr;
};

void TestLayout::init()
{
    dialogs = new ScriptedDialogs;
    form = new TForm1(*dialogs);
}

// Runs after a failed test too. The form goes first, while the dialogs it was given still exist.
void TestLayout::cleanup()
{
    delete form;
    delete dialogs;
}

void TestLayout::window()
{
    QCOMPARE(form->objectName(), QStringLiteral("TForm1"));
    QCOMPARE(form->size(), QSize(1065, 786));
    QCOMPARE(form->pos(), QPoint(581, 135));
    // Only the start of the title is compared; what follows "http" may differ.
    QVERIFY(form->windowTitle().startsWith(
        "Creating a command to load a BMP image into the Keyboard Song Display   --  http"));
    // The window can be minimized and has a system menu but offers no maximize button, although it
    // can be resized by its edges.
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!form->windowIcon().isNull());
    // A window fixed with setFixedSize() would have equal minimum and maximum sizes.
    QVERIFY(form->minimumSize() != form->maximumSize()); // resizable

    // A new QProgressBar already has the range 0 to 100, but its value starts at -1, so the 0
    // checked here has to be set.
    auto* bar = form->findChild<QProgressBar*>("ProgressBar1");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    // An editable combo box would by default add typed text to its entries and complete it while
    // typing. Both have to be off, so typing leaves the list as it was.
    auto* resolution = form->findChild<QComboBox*>("ComboBox2");
    QVERIFY(resolution->isEditable());
    QCOMPARE(resolution->insertPolicy(), QComboBox::NoInsert);
    QVERIFY(resolution->completer() == nullptr);
}

// Each row becomes a run of control() of its own, so one wrong control does not keep the others
// from being checked.
void TestLayout::control_data()
{
    // QFETCH in control() finds the columns by these names and types, so a change here needs the
    // same change there.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>(
        "state"); // letters: h hidden, d disabled, c checked, r read-only, b bold

    // The values are streamed in the order the columns were added. The control's name is also the
    // row's name, so a failure names the control, and a single one can be run as control:Edit1.
    auto row = [](const char* name, bool inGroup, QRect place, const QString& text,
                  const QString& tip, const char* state) {
        QTest::newRow(name) << QString::fromLatin1(name) << inGroup << place << text << tip
                            << QString::fromLatin1(state);
    };
    // Stands for no text or no tooltip; a null string compares equal to an empty one.
    const QString none;
    row("ComboBox1", false, {18, 343, 199, 23},
        "C:  User Flash|E:  Harddisk|I:    USB1|J:   USB2|K:  USB3 => I:    USB1",
        "Selection of the workstation USB stick drive.", "");
    row("Edit1", false, {18, 498, 1029, 23}, none,
        "Complete command to be entered for MixMaster and other programs.", "dr");
    row("Label1", false, {17, 324, 201, 15}, "Select a Keyboard BMP Image Drive", none, "b");
    row("Label2", false, {241, 324, 123, 15}, "Select a BMP image file", none, "");
    row("Label3", false, {17, 482, 616, 15},
        "Meta event command   (Hex)  >> Copy this meta event to the correct position in your "
        "MIDI file ( MixMaster)     ",
        none, "b");
    row("Image1", false, {16, 0, 1035, 258}, none, none, "");
    row("Edit2", false, {18, 398, 816, 23}, none,
        "Display of the current image with the image resolution.", "r");
    row("Label5", false, {18, 382, 222, 15}, "Keyboard Image.bmp file as ASCII string", none, "b");
    row("Edit3", false, {18, 548, 1029, 23}, none, "Directory string to be entered for XgWorks.",
        "r");
    row("Label7", false, {18, 532, 640, 15},
        "Meta event command   (Hex)  >> Copy this meta event to the correct position in your "
        "MIDI file ( XGWorks  Value2 )",
        none, "b");
    // The box itself sits in the client area, so its own place takes no offset; only the rows
    // marked true do.
    row("GroupBox1", false, {387, 269, 661, 109}, "Auto import", groupTip, "b");
    row("Button3", true, {11, 55, 250, 25}, "BMP Image directory", pictureFolderTip, "b");
    row("Edit4", true, {11, 25, 250, 23}, none, pictureFolderTip, "b");
    row("Button4", true, {279, 55, 250, 25}, "MIDI directory", midiFolderTip, "b");
    row("Edit5", true, {279, 25, 250, 23}, none, midiFolderTip, "b");
    row("Button5", true, {552, 25, 91, 25}, "Excecute", "Execute the preselected functions now.",
        "b");
    row("Button2", true, {552, 55, 91, 25}, "Exit", "Terminate program.", "b");
    row("CheckBox1", true, {11, 5, 96, 19}, " *.Bmp Delete", "Delete all contained images", "cb");
    row("CheckBox2", true, {279, 3, 96, 19}, " *.Bmp import",
        "Add the selected image at the beginning of the MIDI after the time signature, Tempo "
        "entry.",
        "cb");
    // The negative top lifts the button into the caption's height: with the offset of 2 and 18 it
    // is expected at (554, 13) in the box.
    row("Button6", true, {552, -5, 91, 25}, "Create MIDI", none, "b");
    row("Button1", false, {242, 343, 123, 25}, "Select *.bmp file",
        "Select a single image with the preselected image resolution\r\nfor a meta event input "
        "by hand . The required command \r\nfor input will be displayed.",
        "");
    row("ListBox1", false, {18, 593, 500, 151}, "0 entries",
        "Display all images in the directory. All images with a resolution \r\nthat differs from "
        "the selected resolution will be removed.",
        "");
    row("ListBox2", false, {543, 593, 500, 151}, "0 entries",
        "Display all MIDI in the directory. All MIDI without an image \r\nwith the same name "
        "(importing image) are removed.",
        "");
    row("Label8", false, {19, 575, 52, 15}, "BMP files", none, "b");
    row("Label9", false, {549, 575, 54, 15}, "MIDI files", none, "b");
    row("ProgressBar1", false, {19, 752, 1028, 20}, none, none, "");
    // An empty rectangle leaves place and size unchecked, while text, tooltip and state still are.
    row("ListBox3", false, {}, "0 entries", none, "h");
    row("Edit6", false, {17, 448, 922, 23}, none, "Current MIDI file", "r");
    row("Label10", false, {18, 432, 91, 15}, "Import MIDI file", none, "b");
    row("Edit7", false, {837, 398, 104, 23}, none, "Display the resolution of the image", "r");
    row("Label11", false, {837, 382, 89, 15}, "Image resolution", none, "");
    row("Image2", false, {24, 794, 1035, 258}, none, none, "h");
    row("ComboBox2", false, {948, 398, 95, 23}, "800 x 480|640 x 480 => 800 x 480",
        "Selection of the required workstations Display resolution of the image.", "");
    row("Label12", false, {948, 382, 90, 15}, "Select Resolution", none, "");
    row("ListBox5", false, {}, "0 entries", none, "h");
    row("RadioButton1", false, {17, 268, 114, 19}, "XGWorks example", none, "c");
    row("RadioButton2", false, {151, 268, 122, 19}, "MixMaster example", none, "");
    // Its top of 789 lies beyond the form's height of 786, yet it has no h, because the check asks
    // whether a control was hidden, not whether it can be seen.
    row("Image3", false, {893, 789, 90, 90}, none, none, "");
    row("Edit8", false, {948, 448, 95, 23}, none, none, "r");
    row("Label4", false, {948, 432, 68, 15}, "MIDI-Format", none, "");
    row("Button7", false, {18, 293, 110, 25}, "Empty all fields",
        "The button clears all input/output fields (program reset)", "");
}

void TestLayout::control()
{
    QFETCH(QString, name);
    QFETCH(bool, inGroup);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QString, state);

    // The search goes through all levels below the form, so the parent is checked separately.
    auto* w = form->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(),
             inGroup ? QStringLiteral("GroupBox1") : QStringLiteral("ClientArea"));

    // A default QRect has no width or height and is not valid, which is how rows without a place
    // are told apart.
    if (place.isValid()) {
        // Button3, for example, has (11, 55) in the table and is expected at (13, 73).
        const QPoint expected = place.topLeft() + (inGroup ? GroupBoxClientOffset : QPoint());
        QCOMPARE(w->pos(), expected);
        if (mayGrow(w)) {
            QVERIFY2(w->width() >= place.width() && w->height() >= place.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(w->width()).arg(w->height())));
            // Only as much as its text needs.
            QVERIFY(w->width() == place.width() || w->width() == w->sizeHint().width());
        } else {
            QCOMPARE(w->size(), place.size());
        }
    }
    QCOMPARE(textOf(w), text);
    QCOMPARE(w->toolTip(), toolTip);

    // isVisibleTo() tells whether the control would show if the form did, so the form need not be
    // on the screen. isVisible() would be false for each control of a form not yet shown.
    QCOMPARE(!w->isVisibleTo(form), state.contains(u'h'));
    QCOMPARE(!w->isEnabled(), state.contains(u'd'));
    // font() includes what a control inherits, so the bold of a parent counts as well.
    QCOMPARE(w->font().bold(), state.contains(u'b'));
    // The letters c and r are compared only for buttons and line edits; on another kind of control
    // they would go unnoticed.
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        QCOMPARE(button->isChecked(), state.contains(u'c'));
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        QCOMPARE(edit->isReadOnly(), state.contains(u'r'));
}

void TestLayout::tabOrder()
{
    // Hidden and disabled controls are listed too, since they keep their place in the chain.
    const QStringList expected = {
        "ComboBox1", "Edit1",   "Edit2",     "Edit3",    "Button3",      "Edit4",
        "Button4",   "Edit5",   "Button5",   "Button2",  "CheckBox1",    "CheckBox2",
        "Button6",   "Button1", "ListBox1",  "ListBox2", "ProgressBar1", "ListBox3",
        "Edit6",     "Edit7",   "ComboBox2", "ListBox5", "RadioButton1", "RadioButton2",
        "Edit8",     "Button7"};
    QStringList chain;
    QWidget* start = form->findChild<QWidget*>("ComboBox1");
    QWidget* w = start;
    // The focus chain is a ring that also holds widgets without a tab stop, such as labels, so
    // only expected names are kept, each once. The condition comes last because the walk begins at
    // the very widget that ends it. A control missing from the ring leaves the list short and
    // fails the comparison.
    do {
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != start);
    QCOMPARE(chain, expected);
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
