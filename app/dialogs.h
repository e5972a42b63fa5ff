#pragma once

#include "observer.h"

#include <QString>

#include <optional>

class QWidget;

// A folder-choice dialog's state that lives as long as the window: where it opens next, and the
// folder the user confirmed last (empty until one was confirmed).
struct FolderDialogState {
    QString InitialDir;
    QString FileName;
};

// Every step that must ask the user goes through this seam. The window uses real Qt dialogs;
// the tests answer from a script, since a real modal box would wait forever without a user.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // The chosen file as a native path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const QString& filter) = 0;
    // Opens at state.InitialDir; a confirmed folder goes into state.FileName. False when the
    // user cancelled.
    virtual bool chooseFolder(QWidget* parent, FolderDialogState& state) = 0;
    // A plain box with OK and no icon; the text's CR, LF, CR LF and LF CR each break the line.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // The error box: error icon and OK.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A question of the information kind with Yes and No; true for Yes. Its report stands above
    // it (a long one as a list that scrolls), the question beside the buttons; Enter gives its
    // default answer.
    virtual bool question(QWidget* parent, const Question& question) = 0;
};

// The real dialogs.
class QtDialogs final : public Dialogs
{
public:
    std::optional<QString> openFile(QWidget* parent, const QString& filter) override;
    bool chooseFolder(QWidget* parent, FolderDialogState& state) override;
    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const Question& question) override;
};

// The one caption of every box the program shows.
inline const QString ApplicationTitle = QStringLiteral("MidiSelvarineBmp");

// Turns each line break (CR, LF, CR LF, LF CR) into one LF, as a message box shows them.
QString normalizedLineBreaks(const QString& text);

// The text with a place to wrap (an invisible zero-width space) behind every "\" and "/" of a
// long run without blanks, so that a box shows a long path whole instead of cutting it off.
QString wrappableText(const QString& text);
