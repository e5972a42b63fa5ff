#pragma once

#include "observer.h"

#include <QSize>
#include <QString>
#include <QStringList>

// Whether the keyboard will show each song's picture. Every song below the folders is read (and
// only read), its picture events are taken out, and each picture is looked for the way the
// keyboard looks for it: from the top of the volume that holds the song, folder by folder,
// letter case aside as on a FAT stick. Nothing is written.

struct StickCheckSettings {
    // The display's size: a picture of another size does not show.
    QSize resolution;
    QChar drive = u'I';              // the keyboard's drive letter
    QStringList pictureFolders = {}; // when given, the pictures below them that no song names
    // The top of the volume for every song; looked up for each song's folder when empty.
    QString volumeRoot = QString();
};

struct StickCheckReport {
    int songs = 0;               // songs looked at
    QStringList notShowing;      // "song: why", for each song whose picture will not show
    QStringList unnamedPictures; // pictures below the picture folders that no song names
    QStringList unreachable;     // "path: why" for what the search could not list
    QStringList sameSong;        // "path: the same song as other", for second names of a song
    int tiled = 0;               // of the songs that will show their picture, those tiled
    int showing() const { return songs - int(notShowing.size()); }
};

// Looks at every song below songFolders. The observer hears of each song before it is read.
StickCheckReport CheckStick(const QStringList& songFolders, const StickCheckSettings& settings,
                            RunObserver& observer);
// The same, for a caller that shows no progress.
StickCheckReport CheckStick(const QStringList& songFolders, const StickCheckSettings& settings);
