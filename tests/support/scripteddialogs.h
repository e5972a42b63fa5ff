#pragma once

#include "dialogs.h"

#include <QQueue>
#include <QStringList>

#include <functional>

// Answers the program's questions from a script and records what it was shown.
class ScriptedDialogs final : public Dialogs
{
public:
    // Next answers, taken in order. An empty optional cancels the file dialog; an empty
    // folder cancels the folder dialog.
    QQueue<std::optional<QString>> files;
    QQueue<QString> folders;
    QQueue<bool> answers;

    // What was shown, in order.
    QStringList messages;
    QStringList errors;
    QStringList questions;
    QStringList fileFilters;
    QStringList folderStarts;

    std::optional<QString> openFile(QWidget* parent, const QString& filter) override;
    bool chooseFolder(QWidget* parent, FolderDialogState& state) override;
    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    // Records the question as one text, its report and its question apart by a blank line.
    bool question(QWidget* parent, const Question& question) override;
    QList<bool> questionDefaults; // whether Yes was the default, per question
    // Runs once, while the next message box "is open", as events that reach the window meanwhile
    // would.
    std::function<void()> whileMessageShows;
    // Runs once, while the next question waits for its answer.
    std::function<void()> whileAsked;
};
