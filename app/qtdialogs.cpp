#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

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
int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
            QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, ApplicationTitle, wrappableText(normalizedLineBreaks(text)), buttons,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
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

bool QtDialogs::question(QWidget* parent, const QString& text, bool yesIsDefault)
{
    return showBox(parent, QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No,
                   yesIsDefault ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}
