#pragma once

#include "observer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>


// An empty song for a picture: one track of a single beat with the XF identification, the song's
// timing and a General MIDI and XG set-up, naming no picture. A following batch import gives it
// its picture.
QByteArray TemplateMidi();

struct TemplateRun {
    QStringList written; // the songs made, in picture-list order
    QStringList listed;  // the MIDI list: the songs made, and those kept when the user said No
    QStringList skipped; // "file: why" for targets that could not be made
    QString refusal;     // why nothing was written at all, or empty
    QString error;       // a write that failed after its new file was made, or empty; the
                         // songs before it stay written and listed
};


// The "Create MIDI" run: one song per picture, named after it, in the MIDI folder. A song exists
// already when one of the same name does, letter case aside (as the import pairs names), and
// its own name is then used; two pictures whose names differ in letter case only make one song.
// Existing songs are replaced only when the user says Yes, keeping their owner, group and mode;
// otherwise they are not written but stay listed, so that an import pairs them. A link in the
// MIDI folder is not written through. A write that fails after the new file was made ends the
// run (the song in its place stays whole) and is in the result. With a backup folder, each song
// is copied there (BackUpFile) before it is replaced; a song whose copy fails is not replaced,
// and is reported. The observer hears of each song before it is made, and is asked (No as the
// default, the songs in the way as the question's files) before songs are replaced.
TemplateRun CreateTemplateSongs(const QStringList& pictures, const QString& midiFolder,
                                RunObserver& observer, const QString& backupDir = QString());

// What CreateTemplateSongs would do with the same pictures and folder when no song is to be
// replaced, without writing: the songs it would make, the songs in the way that it would leave
// as they are, and "file: why" for those it could not make. A dry run says it.
struct TemplatePlan {
    QStringList made;
    QStringList inTheWay;
    QStringList skipped;
    QString refusal;
};
TemplatePlan PlanTemplateSongs(const QStringList& pictures, const QString& midiFolder);

// Why a picture gets no empty song, or the empty text when it gets one: a song named after it
// would not pair with it on import (blanks at the ends of its name, or ".mid" inside it), or its
// name holds what no name on a stick can hold, so the import would refuse its picture. The window
// and the twin make songs for the same pictures.
QString WhyNoSongFor(const QString& picture);

// The question asked before songs are replaced.
QString ReplaceSongsQuestion(int existing, int total);

// The closing message of a run that skipped songs; empty when there is nothing to report.
QString TemplateClosingMessage(const TemplateRun& run);
