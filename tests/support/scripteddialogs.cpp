/*
 * Plays the user's part without showing a window: each call records what it was given, and
 * openFile, chooseFolder and question then take the next queued answer. Once its queue is empty, a
 * file or folder dialog counts as cancelled and a question gets No.
 */
#include "scripteddialogs.h"

#include <QtTest>

#include <utility>

std::optional<QString> ScriptedDialogs::openFile(QWidget*, const QString& filter)
{
    fileFilters << filter;
    if (files.isEmpty()) {
        qWarning("ScriptedDialogs: a file dialog was shown with no answer scripted");
        return std::nullopt;
    }
    return files.dequeue();
}

bool ScriptedDialogs::chooseFolder(QWidget*, FolderDialogState& state)
{
    folderStarts << state.InitialDir;
    const QString chosen = folders.isEmpty() ? QString() : folders.dequeue();
    // A cancelled dialog leaves state.FileName as it was; an empty queue cancels here without a
    // warning.
    if (chosen.isEmpty())
        return false;
    state.FileName = chosen;
    return true;
}

void ScriptedDialogs::message(QWidget*, const QString& text)
{
    messages << text;
    // Once: a box that is shown again while this one is open does not run it again.
    const std::function<void()> meanwhile = std::exchange(whileMessageShows, nullptr);
    if (meanwhile)
        meanwhile();
}

void ScriptedDialogs::error(QWidget*, const QString& text)
{
    errors << text;
}

bool ScriptedDialogs::question(QWidget*, const Question& question)
{
    questions << question.text();
    questionDefaults << question.yesIsDefault;
    // The hook runs before the queue is looked at, so it can still add the answer to this
    // question.
    if (const std::function<void()> meanwhile = std::exchange(whileAsked, nullptr))
        meanwhile();
    if (answers.isEmpty()) {
        qWarning("ScriptedDialogs: a question was asked with no answer scripted");
        return false;
    }
    return answers.dequeue();
}
