#include "tform1.h"

#include "shown.h"
#include "ui_tform1.h"

#include "batchimport.h"
#include "dialogs.h"
#include "filesearch.h"
#include "importthread.h"
#include "picturecommand.h"
#include "programinfo.h"
#include "templates.h"
#include "textrules.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <optional>
#include <utility>

namespace {
const QString BackupWarning = QStringLiteral(
    "Please create a backup of your MIDI files first. \rBitte zuerst ein Backup Ihrer MIDI "
    "Dateien erstellen.");

// Draws an SVG picture into a pixmap of the view's size, either stretched to it or with its
// proportions kept and centred.
QPixmap drawPicture(const QString& resource, QSize viewSize, qreal pixelRatio,
                    Qt::AspectRatioMode mode)
{
    QPixmap pixmap(viewSize * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    renderer.setAspectRatioMode(mode);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(viewSize)));
    return pixmap;
}
// A list entry shows its name as every report shows it (a line break as \x0A); the path itself
// is kept beside it for the run.
QString pathOf(const QListWidgetItem* item)
{
    const QVariant path = item->data(Qt::UserRole);
    return path.isValid() ? path.toString() : item->text();
}

QStringList itemsOf(const QListWidget* list)
{
    QStringList items;
    items.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        items << pathOf(list->item(i));
    return items;
}

// Locked: the control is drawn, while the form takes no input, in the colours it has when
// enabled, of the palette it has now (light or dark). Unlocked: it takes the form's palette again.
void keepReadable(QWidget* widget, bool whileLocked)
{
    if (!whileLocked) {
        widget->setPalette(QPalette());
        return;
    }
    QPalette readable = widget->palette();
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = QPalette::ColorRole(role);
        readable.setColor(QPalette::Disabled, r, readable.color(QPalette::Active, r));
    }
    widget->setPalette(readable);
}

// The label that names a control (its buddy), or null.
QLabel* labelOf(const QWidget* control)
{
    for (QLabel* label : control->parentWidget()->findChildren<QLabel*>()) {
        if (label->buddy() == control)
            return label;
    }
    return nullptr;
}

// Replaces a list's entries in one operation.
void replaceItems(QListWidget* list, const QStringList& items)
{
    // A run shows its lists more than once; a list that is already so is left alone, which
    // with tens of thousands of entries saves making them all again.
    if (list->count() == items.size()) {
        int i = 0;
        while (i < items.size() && pathOf(list->item(i)) == items.at(i))
            ++i;
        if (i == items.size())
            return;
    }
    list->setUpdatesEnabled(false);
    list->clear();
    QStringList shown;
    shown.reserve(items.size());
    for (const QString& path : items)
        shown << ShownName(path);
    list->addItems(shown);
    // Only a name shown otherwise than it is needs its path beside it.
    for (int i = 0; i < items.size(); ++i) {
        if (shown.at(i) != items.at(i))
            list->item(i)->setData(Qt::UserRole, items.at(i));
    }
    list->setUpdatesEnabled(true);
}

// The closing report of a run that left songs without their picture: each of them and why, then
// the run's closing line as the twin prints it. Empty when there is nothing to report.
QString closingReport(const BatchReport& report)
{
    const QString skipped = BatchClosingMessage(report);
    if (skipped.isEmpty())
        return skipped;
    return skipped + QStringLiteral("\n\n") + report.tally.closingLine(false);
}

// What a run says in the window's boxes, for runs that show nothing else.
class WindowObserver final : public RunObserver
{
public:
    WindowObserver(QWidget& window, Dialogs& dialogs) : window(window), dialogs(dialogs) {}
    void message(const QString& text) override { dialogs.message(&window, text); }
    bool ask(const Question& question) override { return dialogs.question(&window, question); }

private:
    QWidget& window;
    Dialogs& dialogs;
};

} // namespace

// The window as the batch import sees it, on the window's thread (ImportThread carries the run's
// calls here). The fields and the bar take each new value at once only in memory, and are put on
// screen at most twenty times a second, and always before the run asks, says something or shows
// its lists, and when it ends: a size check over tens of thousands of pictures then does not lay
// out each picture's name in a field that nobody sees, and the window still follows it.
class WindowBatchView final : public BatchView
{
public:
    explicit WindowBatchView(TForm1& form) : form(form)
    {
        showSoon.setSingleShot(true);
        showSoon.setInterval(50);
        QObject::connect(&showSoon, &QTimer::timeout, &form, [this] { show(); });
    }

    void setField(BatchField field, const QString& text) override
    {
        fields[std::size_t(field)] = text;
        soon();
    }
    void setProgress(int minimum, int maximum, int position) override
    {
        progress = {minimum, maximum, position};
        soon();
    }
    void showLists(const BatchLists& lists) override
    {
        show();
        replaceItems(form.ui->ListBox1, lists.pictures);
        replaceItems(form.ui->ListBox2, lists.midis);
        replaceItems(form.ui->ListBox3, lists.names);
        replaceItems(form.ui->ListBox5, lists.rejected);
    }
    void message(const QString& text) override
    {
        show();
        form.dialogs.message(&form, text);
    }
    bool ask(const Question& question) override
    {
        show();
        return form.dialogs.question(&form, question);
    }
    void songsDone(int done, int total) override
    {
        form.songsDone = done;
        form.songsTotal = total;
        // The bar follows the songs, with the count on it.
        progress = {0, total, done};
        form.ui->ProgressBar1->setFormat(QStringLiteral("%1 of %2 songs").arg(done).arg(total));
        form.ui->ProgressBar1->setTextVisible(true);
        if (done == total)
            show();
        else
            soon();
    }
    // Never asked: the run on its thread is answered by ImportThread.
    bool processPendingMessages() override { return !form.closeRequested; }

    // Puts the values that came since the last time on screen.
    void show()
    {
        showSoon.stop();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i])
                editFor(BatchField(i))->setText(*std::exchange(fields[i], std::nullopt));
        }
        if (progress) {
            const auto [minimum, maximum, position] = *std::exchange(progress, std::nullopt);
            // Qt ignores a value outside the range; a position above the maximum shows a full
            // bar.
            form.ui->ProgressBar1->setRange(minimum, qMax(minimum, maximum));
            form.ui->ProgressBar1->setValue(qBound(minimum, position, qMax(minimum, maximum)));
        }
    }

private:
    void soon()
    {
        if (!showSoon.isActive())
            showSoon.start();
    }

    QLineEdit* editFor(BatchField field) const
    {
        switch (field) {
        case BatchField::MixMasterCommand:
            return form.ui->Edit1;
        case BatchField::KeyboardPath:
            return form.ui->Edit2;
        case BatchField::XGWorksCommand:
            return form.ui->Edit3;
        case BatchField::CurrentSong:
            return form.ui->Edit6;
        case BatchField::Resolution:
            return form.ui->Edit7;
        case BatchField::Format:
            return form.ui->Edit8;
        }
        Q_UNREACHABLE();
    }

    TForm1& form;
    std::array<std::optional<QString>, std::size_t(BatchField::Format) + 1> fields;
    struct Progress {
        int minimum, maximum, position;
    };
    std::optional<Progress> progress;
    QTimer showSoon;
};

TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), dialogs(dialogs),
      importView(std::make_unique<WindowBatchView>(*this)),
      importThread(std::make_unique<ImportThread>(*importView))
{
    // The pictures live in a static library, whose resources are not registered by themselves.
    Q_INIT_RESOURCE(resources);
    ui->setupUi(this);
    setUpWindow();
    nameControls();
    setUpPictures();
    growControlsToFitTheirTexts();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::setUpWindow()
{
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // The places and sizes were laid out for the narrow fonts of Windows. Where a font of the same
    // widths is installed, use it, so that neighbouring labels do not run into each other.
    for (const QString& family : {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}) {
        if (QFontDatabase::hasFamily(family)) {
            QFont narrow = font();
            narrow.setFamily(family);
            setFont(narrow);
            break;
        }
    }
#endif
    setWindowTitle(QStringLiteral("Creating a command to load a BMP image into the Keyboard Song "
                                  "Display   --  ") +
                   QString::fromLatin1(ProjectWebAddress));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/midiselvarinebmp.svg")));
    // Resizable, with a system menu and minimize but no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    growWithTheFont();
    // The form scrolls where the screen is too small for it, rather than leaving controls off
    // the screen.
    scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("FormScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The form's controls take the focus in their order; the area that scrolls them takes none.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(ui->ClientArea);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    setMaximumSize(ui->ClientArea->size() + QSize(scrollBarWidth(), scrollBarWidth()));
    // Small enough for any screen, large enough to show a part of the form worth scrolling.
    setMinimumSize(240, 160);
    resize(ui->ClientArea->size());
    move(581, 135);
    fitIntoScreen();

    // uic drops the CR of the tooltips' CR LF line breaks; every break in them is CR LF.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->toolTip().contains(u'\n') && !w->toolTip().contains(u'\r'))
            w->setToolTip(w->toolTip().replace(u'\n', QStringLiteral("\r\n")));
    }

    // The progress bar shows no percentage text, as a plain bar does.
    ui->ProgressBar1->setTextVisible(false);
    ui->ProgressBar1->setRange(0, 100);
    ui->ProgressBar1->setValue(0);

    // The typed resolution is compared byte for byte: no completion may change it.
    ui->ComboBox2->setCompleter(nullptr);

    // Qt shows a parent's tooltip on a child that has none; this one must show none.
    ui->Button6->installEventFilter(this);
    // Return and Enter press the focused button, as Space does.
    for (QPushButton* button : ui->ClientArea->findChildren<QPushButton*>())
        button->installEventFilter(this);
    // A double-click anywhere in the list counts, also below the last entry.
    ui->ListBox1->viewport()->installEventFilter(this);
    ui->ListBox1->installEventFilter(this);
}

void TForm1::growWithTheFont()
{
    // The places and sizes were laid out for Arial (or Liberation Sans, of the same widths) at 9
    // points and 96 dots an inch. A larger font, a font drawn at more dots an inch, or a wider
    // font where neither is installed, makes the whole form larger by as much, as the forms it
    // is modelled on grew with the system's font; a form that grows less than a hundredth stays
    // as it is.
    constexpr qreal DesignPoints = 9, DesignDpi = 96;
    const QString sample = QStringLiteral("Select a Keyboard BMP Image Drive");
    constexpr qreal DesignSampleWidth = 195; // the sample's width in that font
    const qreal taller = font().pointSizeF() / DesignPoints * logicalDpiY() / DesignDpi;
    const qreal wider = QFontMetricsF(font()).horizontalAdvance(sample) / DesignSampleWidth;
    const qreal factor = qMax(taller, wider);
    if (factor < 1.01)
        return;
    auto scaled = [factor](const QRect& r) {
        return QRect(qRound(r.x() * factor), qRound(r.y() * factor), qRound(r.width() * factor),
                     qRound(r.height() * factor));
    };
    for (QWidget* parent :
         {static_cast<QWidget*>(ui->ClientArea), static_cast<QWidget*>(ui->GroupBox1)}) {
        for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            w->setGeometry(scaled(w->geometry()));
    }
    ui->ClientArea->resize(scaled(ui->ClientArea->rect()).size());
}

int TForm1::scrollBarWidth() const
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QMargins TForm1::frameMargins() const
{
    const QRect frame = frameGeometry(), inside = geometry();
    return QMargins(inside.left() - frame.left(), inside.top() - frame.top(),
                    frame.right() - inside.right(), frame.bottom() - inside.bottom());
}

void TForm1::fitIntoScreen()
{
    // Inside the screen's available area, frame and title bar included, never larger than it.
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    const QRect available = shownOn->availableGeometry();
    fittedMargins = frameMargins();
    const QSize room = available.size().shrunkBy(fittedMargins);
    // Where one side of the form is cut, its scroll bar takes room from the other side, which
    // then gets it added rather than a second scroll bar.
    const QSize form = ui->ClientArea->size();
    const int bar = scrollBarWidth();
    QSize wanted = size();
    if (form.height() > room.height())
        wanted.setWidth(qMax(wanted.width(), qMin(form.width() + bar, room.width())));
    if (form.width() > room.width())
        wanted.setHeight(qMax(wanted.height(), qMin(form.height() + bar, room.height())));
    if (wanted.boundedTo(room) != size())
        resize(wanted.boundedTo(room));
    const QRect frame(pos(), frameGeometry().size());
    const int x = qBound(available.left(), frame.left(), available.right() - frame.width() + 1);
    const int y = qBound(available.top(), frame.top(), available.bottom() - frame.height() + 1);
    // Moved only when it must be: a move places the frame, and before the window manager has
    // put one around the window, that would put the window itself lower by a title bar.
    if (QPoint(x, y) != frame.topLeft())
        move(x, y);
}

void TForm1::showWhole(QWidget* focused)
{
    // The control on the form that holds the focus (a drop-down's typing field stands for the
    // drop-down), and the label that names it.
    QWidget* control = focused;
    while (control->parentWidget() && control->parentWidget() != ui->ClientArea &&
           control->parentWidget() != ui->GroupBox1)
        control = control->parentWidget();
    auto placeOf = [this](const QWidget* w) {
        return QRect(w->mapTo(ui->ClientArea, QPoint(0, 0)), w->size());
    };
    const QRect shown = placeOf(control);
    const QLabel* label = labelOf(control);
    // The form's point at a scroll bar's value stands at the view's top (left) edge.
    auto bring = [](QScrollBar* bar, int from, int length, int view) {
        int value = bar->value();
        if (from + length > value + view)
            value = from + length - view;
        if (from < value)
            value = from;
        bar->setValue(value);
    };
    const QSize view = scroller->viewport()->size();
    // The control with its label where both fit, and the control itself before all.
    for (const QRect& place : {label ? shown.united(placeOf(label)) : shown, shown}) {
        bring(scroller->horizontalScrollBar(), place.x(), place.width(), view.width());
        bring(scroller->verticalScrollBar(), place.y(), place.height(), view.height());
    }
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        fitIntoScreen();
}

void TForm1::nameControls()
{
    // Each field is named by the label above it, which is its buddy, so that a screen reader
    // says what a field holds; the two folder fields by the buttons that fill them.
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {ui->Label1, ui->ComboBox1},  {ui->Label3, ui->Edit1},  {ui->Label5, ui->Edit2},
        {ui->Label7, ui->Edit3},      {ui->Label10, ui->Edit6}, {ui->Label11, ui->Edit7},
        {ui->Label12, ui->ComboBox2}, {ui->Label4, ui->Edit8},  {ui->Label8, ui->ListBox1},
        {ui->Label9, ui->ListBox2},
    };
    for (const auto& [label, field] : labelled) {
        label->setBuddy(field);
        field->setAccessibleName(label->text().simplified());
    }
    ui->Edit4->setAccessibleName(ui->Button3->text() + QStringLiteral(" (chosen folder)"));
    ui->Edit5->setAccessibleName(ui->Button4->text() + QStringLiteral(" (chosen folder)"));
    ui->ListBox3->setAccessibleName(QStringLiteral("Picture names"));
    ui->ListBox5->setAccessibleName(QStringLiteral("Pictures of another size"));
    ui->ListBox1->setAccessibleDescription(ui->ListBox1->toolTip().simplified());
    ui->ListBox2->setAccessibleDescription(ui->ListBox2->toolTip().simplified());
    // A drop-down takes a typed letter as a search among its entries; with Alt (or the system
    // key) held, a letter meant for a shortcut would change the drive or the resolution unseen.
    ui->ComboBox1->installEventFilter(this);
    ui->ComboBox2->installEventFilter(this);
}

void TForm1::setUpPictures()
{
    const qreal ratio = qMax<qreal>(2.0, devicePixelRatioF());
    ui->Image1->setPixmap(drawPicture(QStringLiteral(":/pictures/xgworks-example.svg"),
                                      ui->Image1->size(), ratio, Qt::IgnoreAspectRatio));
    ui->Image1->setScaledContents(true);
    ui->Image2->setPixmap(drawPicture(QStringLiteral(":/pictures/mixmaster-example.svg"),
                                      ui->Image2->size(), ratio, Qt::KeepAspectRatio));
    ui->Image2->setAlignment(Qt::AlignCenter);
}

void TForm1::growControlsToFitTheirTexts()
{
    // The places and sizes were laid out for a narrower font than many systems have. A text
    // that does not fit its control is never clipped: the control keeps its place and grows.
    for (QWidget* w : ui->ClientArea->findChildren<QWidget*>()) {
        const bool hasText = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
        if (!hasText || w == ui->Image1 || w == ui->Image2 || w == ui->Image3)
            continue;
        const QSize hint = w->sizeHint();
        if (hint.width() > w->width() || hint.height() > w->height())
            w->resize(qMax(hint.width(), w->width()), qMax(hint.height(), w->height()));
    }
}

void TForm1::connectHandlers()
{
    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(ui->Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(ui->Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(ui->Button3, &QPushButton::clicked, &TForm1::Button3Click);
    bind(ui->Button4, &QPushButton::clicked, &TForm1::Button4Click);
    bind(ui->Button5, &QPushButton::clicked, &TForm1::Button5Click);
    bind(ui->Button6, &QPushButton::clicked, &TForm1::Button6Click);
    bind(ui->Button7, &QPushButton::clicked, &TForm1::Button7Click);
    bind(ui->ComboBox1, &QComboBox::currentIndexChanged, &TForm1::ComboBox1Change);
    bind(ui->ComboBox2, &QComboBox::editTextChanged, &TForm1::ComboBox2Change);
    bind(ui->RadioButton1, &QRadioButton::toggled, &TForm1::RadioButton1Change);
    bind(ui->RadioButton2, &QRadioButton::toggled, &TForm1::RadioButton2Change);
    // A control reached by the keyboard is scrolled into view whole, with its label, once Qt has
    // done its own scrolling.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && ui->ClientArea->isAncestorOf(now))
            QTimer::singleShot(0, this, [this, now = QPointer<QWidget>(now)] {
                if (now)
                    showWhole(now);
            });
    });
}

void TForm1::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        dialogs.error(this, withFullStop(QString::fromUtf8(e.what())));
    } catch (...) {
        dialogs.error(this, QStringLiteral("An unexpected error ended the action."));
    }
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate)
        guarded([this] { FormActivate(); });
    // A window manager puts its frame around the window after it shows: once the frame's size
    // is known (or changes), the window is fitted again, frame included.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() &&
        frameMargins() != fittedMargins)
        fitIntoScreen();
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Button6 && event->type() == QEvent::ToolTip) {
        QToolTip::hideText();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const bool dropDown = watched == ui->ComboBox1 || watched == ui->ComboBox2;
        const bool letterWithAlt = keyEvent->modifiers() & (Qt::AltModifier | Qt::MetaModifier) &&
                                   !keyEvent->text().isEmpty() && keyEvent->text().at(0).isPrint();
        if (dropDown && letterWithAlt)
            return true;
        auto* button = qobject_cast<QPushButton*>(watched);
        const int key = keyEvent->key();
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    // Delete leaves the picture out, as a double-click does.
    if (watched == ui->ListBox1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        guarded([this] { ListBox1DblClick(); });
        return true;
    }
    if (watched == ui->ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick)
        guarded([this] { ListBox1DblClick(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate() {}

void TForm1::restoreSettings(const QSettings& settings)
{
    // The window's own place and size, frame left out, so that it comes back exactly where it
    // was under any window manager; a place the window could not have had (a damaged file) is
    // left out.
    const QRect place = settings.value(QStringLiteral("window/place")).toRect();
    if (place.isValid() && place.width() >= minimumWidth() && place.height() >= minimumHeight()) {
        setGeometry(place);
        fitIntoScreen();
    }
    const int drive = ui->ComboBox1->findText(settings.value(QStringLiteral("drive")).toString());
    if (drive >= 0)
        ui->ComboBox1->setCurrentIndex(drive);
    if (settings.contains(QStringLiteral("resolution")))
        ui->ComboBox2->setEditText(settings.value(QStringLiteral("resolution")).toString());
    SelectDirectoryDialog1.InitialDir =
        settings.value(QStringLiteral("folders/pictures")).toString();
    SelectDirectoryDialog2.InitialDir = settings.value(QStringLiteral("folders/songs")).toString();
}

void TForm1::saveSettings(QSettings& settings) const
{
    settings.setValue(QStringLiteral("window/place"), geometry());
    settings.setValue(QStringLiteral("drive"), ui->ComboBox1->currentText());
    settings.setValue(QStringLiteral("resolution"), ui->ComboBox2->currentText());
    // The folder last chosen, or where the dialog last opened.
    auto folderOf = [](const FolderDialogState& dialog) {
        return dialog.FileName.isEmpty() ? dialog.InitialDir : dialog.FileName;
    };
    settings.setValue(QStringLiteral("folders/pictures"), folderOf(SelectDirectoryDialog1));
    settings.setValue(QStringLiteral("folders/songs"), folderOf(SelectDirectoryDialog2));
}

void TForm1::FormActivate()
{
    if (!FirstActivation)
        return;
    // Cleared first: the box itself may hand the activation back before it returns.
    FirstActivation = false;
    dialogs.message(this, BackupWarning);
}

void TForm1::Button1Click()
{
    Button7Click();
    const std::optional<QString> chosen = dialogs.openFile(this, QStringLiteral("File (*.bmp)"));
    if (!chosen) {
        ui->Edit1->clear();
        return;
    }
    const QString picture = *chosen;
    if (NamesNoFile(picture))
        return;

    const PictureCommand command = BuildImageCommand(picture, ui->ComboBox1->currentText());
    ui->Edit7->setText(command.ResolutionText);
    ui->Edit2->setText(command.KeyboardPath);
    ui->Edit3->setText(command.XGWorksCommand);
    ui->Edit1->setText(command.MixMasterCommand);
    shownPicture = picture;
}

void TForm1::ComboBox1Change()
{
    // The picture shown gets its path and commands for the drive chosen now: a command for
    // another drive than the one beside it would be copied into songs for the wrong drive. If
    // the picture can no longer be read, no command is left standing.
    if (shownPicture.isEmpty())
        return;
    const QString picture = std::exchange(shownPicture, QString());
    for (QLineEdit* field : {ui->Edit1, ui->Edit2, ui->Edit3})
        field->clear();
    const PictureCommand command = BuildImageCommand(picture, ui->ComboBox1->currentText());
    ui->Edit2->setText(command.KeyboardPath);
    ui->Edit3->setText(command.XGWorksCommand);
    ui->Edit1->setText(command.MixMasterCommand);
    shownPicture = picture;
}

void TForm1::Button2Click()
{
    close();
    QCoreApplication::quit();
}

void TForm1::listFolder(QLineEdit* field, FolderDialogState& dialog, const QString& mask,
                        QListWidget* list, QHash<QString, FoundAs>* found)
{
    ui->Edit7->clear();
    ui->Edit2->clear();
    if (!asciiTrimmed(field->text()).isEmpty())
        dialog.InitialDir = field->text();
    // A cancelled dialog leaves the folder and its list as they were.
    if (!dialogs.chooseFolder(this, dialog))
        return;
    field->setText(dialog.FileName);
    const FoundFiles listed =
        mask == SongMask ? FindSongs({field->text()}) : FindFiles({field->text()}, mask);
    replaceItems(list, listed.files);
    if (found)
        *found = listed.found;
    QStringList said{UnreachableFilesMessage(listed.unreachable), SameSongMessage(listed.sameSong)};
    said.removeAll(QString());
    if (!said.isEmpty())
        dialogs.message(this, said.join(QStringLiteral("\n\n")));
}

void TForm1::Button3Click()
{
    listFolder(ui->Edit4, SelectDirectoryDialog1, PictureMask, ui->ListBox1);
}

void TForm1::Button4Click()
{
    listFolder(ui->Edit5, SelectDirectoryDialog2, SongMask, ui->ListBox2, &songsFound);
}

void TForm1::Button5Click()
{
    // The lists as the first run leaves them are those a second run starts from.
    const auto lists = std::make_shared<BatchLists>(
        BatchLists{itemsOf(ui->ListBox1), itemsOf(ui->ListBox2), itemsOf(ui->ListBox3),
                   itemsOf(ui->ListBox5), songsFound});
    BatchSettings settings{ui->ComboBox2->currentText(),
                           ui->ComboBox1->currentText(),
                           ui->CheckBox1->isChecked(),
                           ui->CheckBox2->isChecked(),
                           {}};
    if (isOwnStick)
        settings.isOwnStick = isOwnStick;
    importUnderWay = true;
    runBatch([lists, settings](BatchView& view) { return RunBatchImport(*lists, settings, view); },
             [this, lists, settings](const BatchReport& report) {
                 offerPicturesAtStart(lists, settings, report);
             });
}

void TForm1::offerPicturesAtStart(const std::shared_ptr<BatchLists>& lists,
                                  const BatchSettings& settings, const BatchReport& report)
{
    // Songs left for want of a time signature at their start: the closing report asks whether
    // they should get their picture at their start all the same, and Yes writes exactly those.
    if (report.noTimeSignature.isEmpty() || closeRequested || settings.write.dryRun) {
        closeImport(report);
        return;
    }
    if (!report.error.isEmpty())
        dialogs.error(this, withFullStop(report.error));
    if (!dialogs.question(
            this, {closingReport(report), AtStartQuestion(report.noTimeSignature.size()), false})) {
        importUnderWay = false;
        ui->Button5->setFocus();
        return;
    }
    const QStringList songs = report.noTimeSignature;
    runBatch(
        [lists, songs, settings](BatchView& view) {
            return RunBatchImportAtStart(*lists, songs, settings, view);
        },
        [this, songs](const BatchReport& report) {
            // What the Yes did is said, also when nothing went wrong.
            closeImport(report, QStringLiteral("Given their picture at their start: %1 of %2 songs.")
                                    .arg(report.written() + report.unchanged())
                                    .arg(songs.size()));
        });
}

void TForm1::runBatch(std::function<BatchReport(BatchView& view)> run,
                      std::function<void(const BatchReport&)> ended)
{
    // No input while the songs are worked through; every control gets its own state back.
    songsDone = songsTotal = 0;
    shownPicture.clear(); // the run fills the command fields with its own pictures
    // On a small screen the form may be scrolled away from the bar that follows the run.
    scroller->ensureWidgetVisible(ui->ProgressBar1);
    // The song under way and the count stay readable while the controls take no input.
    for (QWidget* shows :
         {static_cast<QWidget*>(ui->Edit6), static_cast<QWidget*>(ui->ProgressBar1)})
        keepReadable(shows, true);
    ui->ClientArea->setEnabled(false);
    auto unlock = [this] {
        ui->ClientArea->setEnabled(true);
        for (QWidget* shows :
             {static_cast<QWidget*>(ui->Edit6), static_cast<QWidget*>(ui->ProgressBar1)})
            keepReadable(shows, false);
        ui->ProgressBar1->setTextVisible(false);
    };
    try {
        importThread->start(std::move(run), [this, ended = std::move(ended),
                                             unlock](const BatchReport& report) {
            importView->show();
            unlock();
            guarded([&] { ended(report); });
            // Unless a second run began, the import has ended, also where an error ended it.
            if (!importThread->running())
                importUnderWay = false;
        });
    } catch (...) {
        // No thread could be started: the window is as it was, and the guard says why.
        unlock();
        importUnderWay = false;
        throw;
    }
}

void TForm1::closeImport(const BatchReport& report, const QString& done)
{
    importUnderWay = false;
    // Nothing to import: what is missing is said.
    if (report.end == BatchEnd::NoPictures || report.end == BatchEnd::NoSongs) {
        QStringList missing, buttons;
        if (ui->ListBox1->count() == 0) {
            missing << QStringLiteral("no BMP picture");
            buttons << u'"' + ui->Button3->text() + u'"';
        }
        if (ui->ListBox2->count() == 0) {
            missing << QStringLiteral("no MIDI file");
            buttons << u'"' + ui->Button4->text() + u'"';
        }
        if (!missing.isEmpty())
            dialogs.message(this,
                            QStringLiteral("There is %1 in the lists: choose a folder with %2.")
                                .arg(missing.join(QStringLiteral(" and ")),
                                     buttons.join(QStringLiteral(" and "))));
    }
    if (!report.error.isEmpty())
        dialogs.error(this, withFullStop(report.error));
    QStringList said{done, closingReport(report)};
    said.removeAll(QString());
    const QString closing = said.join(QStringLiteral("\n\n"));
    if (closeRequested) {
        // Stopped by closing the window: what was done, then the window closes.
        const QString stopped = StoppedMessage(report.tally);
        dialogs.message(this,
                        closing.isEmpty() ? stopped : stopped + QStringLiteral("\n\n") + closing);
        close();
        QCoreApplication::quit();
        return;
    }
    if (!closing.isEmpty())
        dialogs.message(this, closing);
    ui->Button5->setFocus();
}

void TForm1::Button6Click()
{
    ui->ListBox2->clear();
    WindowObserver observer(*this, dialogs);
    const TemplateRun run = CreateTemplateSongs(itemsOf(ui->ListBox1), ui->Edit5->text(), observer);
    replaceItems(ui->ListBox2, run.listed);
    // How the songs listed now are found, as for a listed folder.
    songsFound.clear();
    for (const QString& song : run.listed)
        songsFound.insert(song, FoundAsOf(song));
    if (!run.refusal.isEmpty())
        dialogs.message(this, run.refusal);
    if (!run.error.isEmpty())
        dialogs.error(this, withFullStop(run.error));
    const QString closing = TemplateClosingMessage(run);
    if (!closing.isEmpty())
        dialogs.message(this, closing);
    ui->Button6->setFocus();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing during an import stops it between two songs, then ends the program.
    if (importThread->running()) {
        // Asked once. The run goes on while the question waits, and may end meanwhile.
        if (!closeRequested && !askingToStop) {
            askingToStop = true;
            importThread->showLatest();
            closeRequested =
                dialogs.question(this, {QString(), StopQuestion(songsDone, songsTotal), false});
            askingToStop = false;
            if (closeRequested && !importThread->running() && !importUnderWay) {
                // The import ended while the question waited, and said how it ended: the
                // window closes and the program ends, as asked.
                QWidget::closeEvent(event);
                QCoreApplication::quit();
                return;
            }
            if (closeRequested)
                importThread->askToStop();
        }
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TForm1::Button7Click()
{
    shownPicture.clear();
    for (QListWidget* list : {ui->ListBox1, ui->ListBox2, ui->ListBox3, ui->ListBox5})
        list->clear();
    songsFound.clear();
    for (QLineEdit* field :
         {ui->Edit1, ui->Edit2, ui->Edit3, ui->Edit4, ui->Edit5, ui->Edit6, ui->Edit7, ui->Edit8})
        field->clear();
}

void TForm1::ComboBox2Change()
{
    ui->Edit7->clear();
    ui->Edit2->clear();
}

void TForm1::ListBox1DblClick()
{
    const QModelIndexList selected = ui->ListBox1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int i = selected.first().row();
    if (i < ui->ListBox3->count())
        delete ui->ListBox3->takeItem(i);
    delete ui->ListBox1->takeItem(i);
}

void TForm1::RadioButton1Change()
{
    if (ui->RadioButton1->isChecked())
        showExample(true);
}

void TForm1::RadioButton2Change()
{
    if (ui->RadioButton2->isChecked())
        showExample(false);
}

void TForm1::showExample(bool xgWorks)
{
    // The command field of the editor shown is the one to select and copy.
    ui->Edit3->setEnabled(xgWorks);
    ui->Edit1->setEnabled(!xgWorks);
    if (!xgWorks)
        ui->Image2->move(ui->Image1->x(), ui->Image1->y());
    ui->Image1->setVisible(xgWorks);
    ui->Image2->setVisible(!xgWorks);
}
