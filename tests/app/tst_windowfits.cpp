// The window on the screen it is given (tests/support/screens/) and with the system font of
// MSB_TEST_FONT_POINTS points: it keeps to the screen, every control can be reached, and no text
// runs into another or is cut.

#include "scripteddialogs.h"
#include "tform1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

// Measures the widgets of a real, shown window and compares their rectangles, each comparison made
// in one coordinate system. A fresh form is built for every test and destroyed after it, so scroll
// positions and focus left by one test cannot reach the next. The tests find widgets by object
// name, so renaming ClientArea, FormScroller, GroupBox1 or Button7 in the form breaks them. The
// font is set in main before any form exists, so the same program can be run once for each font
// size.
class TestWindowFits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void theWindowKeepsToTheScreen();
    void everyControlCanBeScrolledIntoView();
    void tabShowsEachControlWholeWithItsLabel();
    void noTextRunsIntoAnotherOrIsCut();

private:
    // The controls laid out on the form: those of the form itself and of its group box.
    QList<QWidget*> controls() const
    {
        // Direct children only, so the inner parts of a compound control, such as the line edit of
        // an editable combo box, are not judged as controls of their own.
        QWidget* area = form->findChild<QWidget*>("ClientArea");
        QList<QWidget*> all = area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        all += form->findChild<QWidget*>("GroupBox1")
                   ->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Hidden ones, and the picture laid out beyond the form's bottom edge, which never shows.
        all.removeIf([area](QWidget* w) {
            // Only the top left corner decides: a control that starts inside the area and runs
            // over its edge stays in the list and is checked.
            return w->isHidden() || !area->rect().contains(w->mapTo(area, QPoint(0, 0)));
        });
        return all;
    }

    ScriptedDialogs* dialogs = nullptr;
    TForm1* form = nullptr;
};

void TestWindowFits::init()
{
    dialogs = new ScriptedDialogs;
    form = new TForm1(*dialogs);
    form->show();
    // Sizes and the window frame are only settled once the window is on the screen. A failure here
    // keeps the test function from running.
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

void TestWindowFits::cleanup()
{
    // The form goes first, as it was constructed with the dialogs.
    delete form;
    delete dialogs;
}

void TestWindowFits::theWindowKeepsToTheScreen()
{
    const QRect available = form->screen()->availableGeometry();
    // The frame geometry includes the title bar and borders, which width() and height() leave out.
    QVERIFY2(available.contains(form->frameGeometry()),
             qPrintable(QStringLiteral("%1 x %2 at %3, %4 on %5 x %6")
                            .arg(form->frameGeometry().width())
                            .arg(form->frameGeometry().height())
                            .arg(form->x())
                            .arg(form->y())
                            .arg(available.width())
                            .arg(available.height())));
    // Never larger than the form and its scroll bars need, and as large as the screen allows;
    // only a side the screen cuts scrolls.
    QWidget* area = form->findChild<QWidget*>("ClientArea");
    const int bar = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form);
    // One scroll bar's extent is the allowed slack: with an area 800 wide and a bar of 16, the
    // form may be at most 816 wide.
    QVERIFY(form->width() <= area->width() + bar && form->height() <= area->height() + bar);
    QVERIFY(form->width() >= area->width() || form->frameGeometry().width() == available.width());
    auto* scroller = form->findChild<QScrollArea*>("FormScroller");
    // The bar is added because a vertical bar takes width too. With an area 1010 wide, a bar of 16
    // and a screen of 1024, 1026 does not fit, so scrolling across is accepted.
    if (area->width() + bar <= available.width())
        QCOMPARE(scroller->horizontalScrollBar()->maximum(), 0);
    if (area->height() + bar <= available.height())
        QCOMPARE(scroller->verticalScrollBar()->maximum(), 0);
}

void TestWindowFits::everyControlCanBeScrolledIntoView()
{
    auto* scroller = form->findChild<QScrollArea*>("FormScroller");
    QVERIFY(scroller);
    for (QWidget* w : controls()) {
        const bool fits = w->width() <= scroller->viewport()->width() &&
                          w->height() <= scroller->viewport()->height();
        // Scrolled as a user scrolls to it: its whole rectangle into view, or its top left part.
        const QRect place(w->mapTo(scroller->widget(), QPoint(0, 0)), w->size());
        QScrollBar* across = scroller->horizontalScrollBar();
        QScrollBar* down = scroller->verticalScrollBar();
        // The least scrolling that shows the right edge; right() is the last column inside, hence
        // the + 1. In a view 400 wide, a control at 500 with width 80 gives 579 + 1 - 400 = 180,
        // and a bar already further along stays.
        across->setValue(
            fits ? qMax(across->value(), place.right() + 1 - scroller->viewport()->width())
                 : place.left());
        // Scrolls back if the left edge is still hidden. This cannot lose the right edge again, as
        // a control that fits reaches no further than one view width from its left.
        across->setValue(qMin(across->value(), place.left()));
        down->setValue(
            fits ? qMax(down->value(), place.bottom() + 1 - scroller->viewport()->height())
                 : place.top());
        down->setValue(qMin(down->value(), place.top()));
        // Taken after the scrolling, in the form's coordinates like the viewport below, so that
        // the two can be compared.
        const QRect shown(w->mapTo(form, QPoint(0, 0)), w->size());
        const QRect viewport(scroller->viewport()->mapTo(form, QPoint(0, 0)),
                             scroller->viewport()->size());
        // A control larger than the view (the pictures, the lists) shows its top left part.
        QVERIFY2(viewport.contains(shown.topLeft()), qPrintable(w->objectName()));
        if (fits)
            QVERIFY2(viewport.contains(shown),
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a view of %6x%7 at %8,%9; "
                                               "scrolled to %10, %11")
                                    .arg(w->objectName())
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())
                                    .arg(viewport.width())
                                    .arg(viewport.height())
                                    .arg(viewport.x())
                                    .arg(viewport.y())
                                    .arg(scroller->horizontalScrollBar()->value())
                                    .arg(scroller->verticalScrollBar()->value())));
    }
}

void TestWindowFits::tabShowsEachControlWholeWithItsLabel()
{
    // Reached by Tab, a control shows whole in the view, and its label with it where both fit.
    auto* scroller = form->findChild<QScrollArea*>("FormScroller");
    QWidget* area = scroller->widget();
    form->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, and the key
    // presses below are sent to it.
    QVERIFY(QTest::qWaitForWindowActive(form));
    form->findChild<QWidget*>("Button7")->setFocus();
    const QRect view(QPoint(0, 0), scroller->viewport()->size());
    auto shownPlace = [scroller](const QWidget* w) {
        return QRect(w->mapTo(scroller->viewport(), QPoint(0, 0)), w->size());
    };
    QStringList reached;
    // Button7 has the focus but is not yet in the list, so the loop runs until Tab comes round to
    // it again and it is checked last.
    while (!reached.contains("Button7")) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget* control = QApplication::focusWidget();
        // Must come before the climb below, which ends at the area only for a widget inside it.
        QVERIFY2(area->isAncestorOf(control),
                 qPrintable(QStringLiteral("a stop outside the form: %1 after %2")
                                .arg(control->objectName(), reached.join(' '))));
        // Focus may land on an inner part of a control; this climbs to the control laid out on the
        // area or in the group box.
        while (control->parentWidget() != area &&
               control->parentWidget()->objectName() != "GroupBox1")
            control = control->parentWidget();
        reached << control->objectName();
        // Ends a Tab cycle that never returns to Button7, which would otherwise loop forever.
        QVERIFY2(reached.size() < 60, qPrintable(reached.join(' ')));
        const QRect place = shownPlace(control);
        if (place.width() > view.width() || place.height() > view.height()) {
            QVERIFY2(view.contains(place.topLeft()), qPrintable(control->objectName()));
            continue;
        }
        QVERIFY2(view.contains(place),
                 qPrintable(QStringLiteral("%1 shows at %2,%3 %4x%5 in a view of %6x%7")
                                .arg(control->objectName())
                                .arg(place.x())
                                .arg(place.y())
                                .arg(place.width())
                                .arg(place.height())
                                .arg(view.width())
                                .arg(view.height())));
        for (const QLabel* label : area->findChildren<QLabel*>()) {
            if (label->buddy() != control)
                continue;
            // The smallest rectangle around both, gap included: a label of 120, a gap of 10 and a
            // control of 200 need 330, so a view 300 wide asks nothing of the label.
            const QRect both = place.united(shownPlace(label));
            if (both.width() <= view.width() && both.height() <= view.height())
                QVERIFY2(view.contains(both), qPrintable(label->objectName() + " of " +
                                                         control->objectName() + " is cut"));
        }
    }
}

void TestWindowFits::noTextRunsIntoAnotherOrIsCut()
{
    const QList<QWidget*> all = controls();
    // A label without text does not count, while buttons, drop-downs and edit fields count even
    // when empty.
    auto hasText = [](QWidget* w) {
        return qobject_cast<QLabel*>(w)
                   ? !qobject_cast<QLabel*>(w)->text().isEmpty()
                   : qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QLineEdit*>(w);
    };
    for (QWidget* w : all) {
        if (!hasText(w))
            continue;
        // Its whole text shows: a label or button as wide and tall as its text needs, a
        // drop-down as wide as its longest entry.
        const QSize needed = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
                                 ? QSize(qobject_cast<QComboBox*>(w) ? w->sizeHint().width() : 0,
                                         w->minimumSizeHint().height())
                                 : w->sizeHint();
        // An edit field's needed width is 0, so only its height is judged; its text can scroll
        // inside it.
        QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(),
                 qPrintable(QStringLiteral("%1 is %2 x %3, its text needs %4 x %5")
                                .arg(w->objectName())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(needed.width())
                                .arg(needed.height())));
        for (QWidget* other : all) {
            // Geometry is relative to the parent, so only siblings can be compared.
            if (other == w || other->parentWidget() != w->parentWidget() || !hasText(other))
                continue;
            // Touching is allowed: a control at 10 with width 50 ends at 59, and a neighbour
            // starting at 60 does not intersect it.
            QVERIFY2(!w->geometry().intersects(other->geometry()),
                     qPrintable(w->objectName() + " runs into " + other->objectName()));
        }
    }
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // An unset variable, or one that is not a number, gives 0 and leaves the system font as it is.
    if (const int points = qEnvironmentVariableIntValue("MSB_TEST_FONT_POINTS")) {
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    TestWindowFits test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowfits.moc"
