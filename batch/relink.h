#pragma once

#include "midifile.h"
#include "pathchange.h"
#include "safefile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Relinking: songs and pictures moved together (from the stick to the keyboard's own drive, or
// to another port) keep their pictures when every picture event is given its new path. Each
// song is edited in place (PictureEdit's relink) and written as the import writes: safely, a
// group at a time, with all the file carries, a backup first when asked.

struct RelinkRun {
    QStringList untried; // the songs behind one whose write failed: as they were
    QString error;       // what ended the run early, or empty
};

// Gives the songs' picture events the paths the change makes, song by song in the order given;
// done hears of each song once its result is final, in that order. found: how each song was
// found when it was listed. A dry run writes nothing and says what would be written.
RelinkRun RelinkSongs(const QStringList& songs, const QHash<QString, FoundAs>& found,
                      const PathChange& change, const SongWrite& write,
                      const std::function<void(const QString& song, const EditResult&)>& done);

// How one song went, in words: "2 picture paths changed", "holds no picture event", ...
QString RelinkOutcomeText(const EditResult& result, bool dryRun);
