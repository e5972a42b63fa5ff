#include "dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

QString normalizedLineBreaks(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            out += c;
            continue;
        }
        out += u'\n';
        // A pair of different breaks is one line break.
        if (i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if ((next == u'\r' || next == u'\n') && next != c)
                ++i;
        }
    }
    return out;
}

QString wrappableText(const QString& text)
{
    // A run of this many characters without a blank gets a place to wrap even without a
    // separator; a separator gets one once a quarter of it has gone by.
    constexpr qsizetype LongRun = 40;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype run = 0;
    for (const QChar c : text) {
        out += c;
        run = c.isSpace() ? 0 : run + 1;
        if ((run >= LongRun / 4 && (c == u'\\' || c == u'/')) || run >= LongRun) {
            out += QChar(0x200B);
            run = 0;
        }
    }
    return out;
}

std::optional<QString> QtDialogs::openFile(QWidget* parent, const QString& filter)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen);
}

bool QtDialogs::chooseFolder(QWidget* parent, FolderDialogState& state)
{
    const QString chosen = QFileDialog::getExistingDirectory(parent, QString(), state.InitialDir);
    if (chosen.isEmpty())
        return false;
    state.FileName = QDir::toNativeSeparators(chosen);
    return true;
}

namespace {
// A report longer than this many lines would make a box taller than many screens.
constexpr qsizetype LongReportLines = 20;

// A long report: its first line, then the rest in a field that scrolls and can be selected and
// copied, then the question, if any, beside the buttons, which always show. The box is never
// larger than the screen.
int showLongReport(QWidget* parent, QMessageBox::Icon icon, QStringList lines,
                   const QString& question, QMessageBox::StandardButtons buttons,
                   QMessageBox::StandardButton defaultButton)
{
    // The blank lines between the first line and the list are the list's margin already.
    while (lines.size() > 1 && lines.at(1).isEmpty())
        lines.removeAt(1);
    QDialog box(parent);
    box.setWindowTitle(ApplicationTitle);
    auto* layout = new QVBoxLayout(&box);
    auto* top = new QHBoxLayout;
    if (icon != QMessageBox::NoIcon) {
        auto* iconLabel = new QLabel(&box);
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        const QStyle::StandardPixmap pixmap =
            icon == QMessageBox::Critical   ? QStyle::SP_MessageBoxCritical
            : icon == QMessageBox::Warning  ? QStyle::SP_MessageBoxWarning
            : icon == QMessageBox::Question ? QStyle::SP_MessageBoxQuestion
                                            : QStyle::SP_MessageBoxInformation;
        iconLabel->setPixmap(box.style()->standardIcon(pixmap, nullptr, &box).pixmap(side, side));
        top->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    // A text that wraps, also inside a long path, and is read out as it stands.
    auto textLabel = [&box](const QString& text) {
        auto* label = new QLabel(wrappableText(text), &box);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAccessibleName(text);
        return label;
    };
    top->addWidget(textLabel(lines.first()), 1);
    layout->addLayout(top);

    auto* list = new QPlainTextEdit(lines.mid(1).join(u'\n'), &box);
    list->setObjectName(QStringLiteral("report"));
    list->setReadOnly(true);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    list->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    list->setAccessibleName(lines.first());
    const QFontMetrics metrics(list->font());
    list->setMinimumSize(metrics.averageCharWidth() * 70, metrics.lineSpacing() * 12);
    layout->addWidget(list, 1);
    if (!question.isEmpty()) {
        QLabel* asked = textLabel(question);
        asked->setObjectName(QStringLiteral("question"));
        layout->addWidget(asked);
    }

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::StandardButtons(int(buttons)), &box);
    int answer = QMessageBox::NoButton;
    for (QAbstractButton* button : buttonBox->buttons()) {
        const auto which = QMessageBox::StandardButton(int(buttonBox->standardButton(button)));
        QObject::connect(button, &QAbstractButton::clicked, &box, [&box, &answer, which] {
            answer = which;
            box.accept();
        });
        if (which == defaultButton) {
            auto* push = qobject_cast<QPushButton*>(button);
            push->setDefault(true);
            push->setFocus();
        }
    }
    layout->addWidget(buttonBox);

    // As tall as its lines need, up to two thirds of the screen; never larger than the screen.
    const QRect screen =
        (parent ? parent->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    box.setMaximumSize(screen.size());
    box.resize(qMin(screen.width(), metrics.averageCharWidth() * 100),
               qMin(screen.height() * 2 / 3,
                    box.sizeHint().height() +
                        metrics.lineSpacing() * int(qMin<qsizetype>(lines.size(), 60))));
    box.exec();
    // Closed without a button: as Escape in a message box, the answer that changes nothing.
    if (answer == QMessageBox::NoButton)
        answer = buttons & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok;
    return answer;
}

// text: the message, or the report above a question; asked: the question, or empty.
int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
            const QString& asked = QString())
{
    const QString report = normalizedLineBreaks(text);
    const QString question = normalizedLineBreaks(asked);
    const QString plain = Question{report, question}.text();
    if (plain.count(u'\n') + 1 > LongReportLines) {
        if (report.isEmpty())
            return showLongReport(parent, icon, question.split(u'\n'), QString(), buttons,
                                  defaultButton);
        return showLongReport(parent, icon, report.split(u'\n'), question, buttons, defaultButton);
    }
    QMessageBox box(icon, ApplicationTitle, wrappableText(plain), buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // A screen reader reads the text as it is, without the places to wrap.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setAccessibleName(plain);
    return box.exec();
}

} // namespace

void QtDialogs::message(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::error(QWidget* parent, const QString& text)
{
    showBox(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::question(QWidget* parent, const Question& question)
{
    return showBox(parent, QMessageBox::Information, question.report,
                   QMessageBox::Yes | QMessageBox::No,
                   question.yesIsDefault ? QMessageBox::Yes : QMessageBox::No,
                   question.prompt) == QMessageBox::Yes;
}
