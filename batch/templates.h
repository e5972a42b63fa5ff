#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// An empty song for a picture: one track of a single beat with the XF identification, the song's
// timing and a General MIDI and XG set-up, naming no picture. A following batch import gives it
// its picture.
QByteArray TemplateMidi();

struct TemplateRun {
    QStringList written; // the songs made, in picture-list order (the MIDI list)
    QStringList skipped; // "file: why" for targets that could not be made
    QString refusal;     // why nothing was written at all, or empty
    QString error;       // a write that failed after its new file was made, or empty; the
                         // songs before it stay written and listed
};

// The "Create MIDI" run: one song per picture, named after it, in the MIDI folder. Songs that
// exist already are replaced only when confirm(existing, total) says yes; otherwise they are
// neither written nor listed. A write that fails after the new file was made ends the run (the
// song in its place stays whole) and is in the result.
TemplateRun CreateTemplateSongs(const QStringList& pictures, const QString& midiFolder,
                                const std::function<bool(int existing, int total)>& confirm);

// The question asked before songs are replaced.
QString ReplaceSongsQuestion(int existing, int total);
