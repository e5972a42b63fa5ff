#include "tform1.h"

#include "dialogs.h"
#include "imagecommand.h"
#include "programinfo.h"
#include "textrules.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolTip>

#include <exception>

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
} // namespace

TForm1::TForm1(Dialogs& dialogs, QWidget* parent) : QWidget(parent), dialogs(dialogs)
{
    // The pictures live in a static library, whose resources are not registered by themselves.
    Q_INIT_RESOURCE(resources);
    ui.setupUi(this);
    setUpWindow();
    setUpPictures();
    growControlsToFitTheirTexts();
    connectHandlers();
    FormCreate();
}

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
    resize(1065, 786);
    move(581, 135);

    // uic drops the CR of the tooltips' CR LF line breaks; every break in them is CR LF.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->toolTip().contains(u'\n') && !w->toolTip().contains(u'\r'))
            w->setToolTip(w->toolTip().replace(u'\n', QStringLiteral("\r\n")));
    }

    // The progress bar shows no percentage text, as a plain bar does.
    ui.ProgressBar1->setTextVisible(false);
    ui.ProgressBar1->setRange(0, 100);
    ui.ProgressBar1->setValue(0);

    // The typed resolution is compared byte for byte: no completion may change it.
    ui.ComboBox2->setCompleter(nullptr);

    // Qt shows a parent's tooltip on a child that has none; this one must show none.
    ui.Button6->installEventFilter(this);
    // A double-click anywhere in the list counts, also below the last entry.
    ui.ListBox1->viewport()->installEventFilter(this);
}

void TForm1::setUpPictures()
{
    const qreal ratio = qMax<qreal>(2.0, devicePixelRatioF());
    ui.Image1->setPixmap(drawPicture(QStringLiteral(":/pictures/xgworks-example.svg"),
                                     ui.Image1->size(), ratio, Qt::IgnoreAspectRatio));
    ui.Image1->setScaledContents(true);
    ui.Image2->setPixmap(drawPicture(QStringLiteral(":/pictures/mixmaster-example.svg"),
                                     ui.Image2->size(), ratio, Qt::KeepAspectRatio));
    ui.Image2->setAlignment(Qt::AlignCenter);
}

void TForm1::growControlsToFitTheirTexts()
{
    // The places and sizes were laid out for a narrower font than many systems have. A text
    // that does not fit its control is never clipped: the control keeps its place and grows.
    for (QWidget* w : ui.ClientArea->findChildren<QWidget*>()) {
        const bool hasText = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
        if (!hasText || w == ui.Image1 || w == ui.Image2 || w == ui.Image3)
            continue;
        const QSize hint = w->sizeHint();
        if (hint.width() > w->width() || hint.height() > w->height())
            w->resize(qMax(hint.width(), w->width()), qMax(hint.height(), w->height()));
    }
}

void TForm1::connectHandlers()
{
    auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    bind(ui.Button1, &QPushButton::clicked, &TForm1::Button1Click);
    bind(ui.Button2, &QPushButton::clicked, &TForm1::Button2Click);
    bind(ui.Button7, &QPushButton::clicked, &TForm1::Button7Click);
    bind(ui.ComboBox2, &QComboBox::editTextChanged, &TForm1::ComboBox2Change);
    bind(ui.RadioButton1, &QRadioButton::toggled, &TForm1::RadioButton1Change);
    bind(ui.RadioButton2, &QRadioButton::toggled, &TForm1::RadioButton2Change);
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
    return QWidget::event(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui.Button6 && event->type() == QEvent::ToolTip) {
        QToolTip::hideText();
        return true;
    }
    if (watched == ui.ListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick)
        guarded([this] { ListBox1DblClick(); });
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate() {}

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
        ui.Edit1->clear();
        return;
    }
    const QString picture = *chosen;
    if (asciiTrimmed(picture).toUtf8().size() < 4)
        return;

    const ImageCommand command = BuildImageCommand(picture, ui.ComboBox1->currentText());
    ui.Edit7->setText(command.ResolutionText);
    ui.Edit2->setText(command.KeyboardPath);
    ui.Edit3->setText(command.XGWorksCommand);
    ui.Edit1->setText(command.MixMasterCommand);
}

void TForm1::Button2Click()
{
    close();
    QCoreApplication::quit();
}

void TForm1::Button7Click()
{
    for (QListWidget* list : {ui.ListBox1, ui.ListBox2, ui.ListBox3, ui.ListBox5})
        list->clear();
    for (QLineEdit* field :
         {ui.Edit1, ui.Edit2, ui.Edit3, ui.Edit4, ui.Edit5, ui.Edit6, ui.Edit7, ui.Edit8})
        field->clear();
}

void TForm1::ComboBox2Change()
{
    ui.Edit7->clear();
    ui.Edit2->clear();
}

void TForm1::ListBox1DblClick()
{
    const QModelIndexList selected = ui.ListBox1->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int i = selected.first().row();
    if (i < ui.ListBox3->count())
        delete ui.ListBox3->takeItem(i);
    delete ui.ListBox1->takeItem(i);
}

void TForm1::RadioButton1Change()
{
    if (!ui.RadioButton1->isChecked())
        return;
    ui.Edit3->setEnabled(true);
    ui.Edit1->setEnabled(false);
    ui.Image2->hide();
    ui.Image1->show();
}

void TForm1::RadioButton2Change()
{
    if (!ui.RadioButton2->isChecked())
        return;
    ui.Edit3->setEnabled(false);
    ui.Edit1->setEnabled(true);
    ui.Image1->hide();
    ui.Image2->move(ui.Image1->x(), ui.Image1->y());
    ui.Image2->show();
}
