#pragma once

#include "observer.h"
#include "picturefit.h"

#include <QSize>
#include <QString>
#include <QStringList>


// Many photos made keyboard-ready at once: each becomes a BMP of the display's size in one
// folder, named after it, so that a following import pairs it with the song of its name.

struct FitRun {
    QStringList written; // the BMP files written, in the order of the sources
    QStringList kept;    // files that exist already and were left as they were (answered No)
    QStringList refused; // "source: why" for each source that gave no BMP
    QString refusal;     // why nothing at all was written, or empty
    QString error;       // a write that failed after its new file was made, or empty; it ends
                         // the run, and the files written before it stay
    QStringList untried; // the sources that an error left untried
};

// The BMP file name for a picture: its file name with the last extension replaced by ".bmp",
// or ".bmp" appended when it has none ("Intro.jpg" gives "Intro.bmp").
QString FittedName(const QString& picture);

// Why nothing can be written because two pictures would give one BMP (names count letter case
// aside), naming them; empty when each has a BMP of its own.
QString NamesThatClash(const QStringList& pictures);

// Writes, for each source, FittedName(source) into folder (made when it does not exist), the
// source fitted to size. Names count letter case aside, as the import pairs them: an existing
// "INTRO.BMP" is the target of Intro.jpg, and is replaced under its own name. Two sources of one
// name refuse the whole run before anything is written; one file named twice (by two paths)
// counts once. A target that is its source, a link, or no file that can be replaced (a folder,
// a file with several hard links) is refused before the question. Existing targets are replaced
// only when the user says Yes (asked once, before the first write, No the default, with the files
// named in the question's report), atomically, keeping their owner, group and mode. A source that
// cannot be read as a picture is refused with its reason, and the others go on. The observer
// hears of each source before it is fitted.
FitRun FitPictures(const QStringList& sources, const QString& folder, QSize size, FitMode mode,
                   RunObserver& observer);

// The question asked before files are replaced in folder.
QString ReplacePicturesQuestion(int existing, int total, const QString& folder);
