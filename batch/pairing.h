#pragma once

#include "filenames.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Songs and pictures pair by file name, compared in upper case (a to z only).

// A picture's entry in the picture-name list: its file name in upper case ("INTRO.BMP").
QString PictureName(const QString& picturePath);

// The picture name a song pairs with: its file name in upper case, every ".MID" removed, blanks
// and control characters trimmed at both ends, ".BMP" appended. "C:\Songs\My.Mid Song.MID"
// gives "MY SONG.BMP". Blanks are trimmed on the song's side only, so "Song .mid" pairs with
// Song.bmp and "X .bmp" pairs with no song.
QString PictureKey(const QString& midiPath);

// The picture-name list for a picture list: PictureName of each entry, at the same index.
QStringList PictureNames(const QStringList& pictures);

// Finds a name's first index in the picture-name list, in constant time, so that pairing stays
// linear in the list sizes.
class NameIndex
{
public:
    explicit NameIndex(const QStringList& names);
    int indexOf(const QString& name) const { return first.value(name, -1); }
    bool contains(const QString& name) const { return first.contains(name); }
    // Some name stands in the list more than once.
    bool hasDuplicates() const { return duplicates; }

private:
    QHash<QString, int> first;
    bool duplicates = false;
};
