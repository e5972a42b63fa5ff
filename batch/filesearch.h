#pragma once

#include "counted.h"
#include "safefile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// The recursive file search behind the folder buttons.
//
// For each folder: its own matching files first, then each subfolder's whole result, depth
// first, each in name order (CompareNameKeys) whatever order the file system keeps them in, so
// that two runs over copies of one folder list, report and count in the same order. A file
// reached twice, through a folder named twice or one inside another, is listed once. Hidden folders are skipped and folder links are not
// entered (so a link that loops cannot trap the search); hidden files are listed. Only entries
// that are regular files once links are resolved are listed: a FIFO or device named like a song
// is not. The mask is matched against the whole file name, letter case ignored: "*" is any run
// of characters, "?" one character. Each folder is taken whole (a ";" is part of its name) and
// searched in turn; an empty folder path names no folder and lists nothing.
struct FoundFiles {
    QStringList files;
    // How each file was found: whether its name was a link, and the folder it lay in; a write
    // later refuses a name that leads elsewhere by then.
    QHash<QString, FoundAs> found;
    // "path: why" for what the search found and cannot list: a folder it cannot read, a matching
    // name that is no regular file (a FIFO, a device, a link that leads nowhere), or a file or
    // folder whose full path is longer than the system allows.
    QStringList unreachable;
    // "path: the same song as other": second names of a listed song, left out (FindSongs).
    QStringList sameSong;
};
FoundFiles FindFiles(const QStringList& folders, const QString& mask);

// The songs below the folders, each song once: a second name of a listed song (a link to it, or
// a hard link) is left out and named in sameSong, so that no song gets two pictures. The song's
// own name stays listed. Every list of songs, in the window and the twin, is made here.
FoundFiles FindSongs(const QStringList& folders);

// The order of names in every list: by their NameKey (letter case aside, as the import pairs
// them), runs of digits by their numbers ("Song9" before "Song10"). Below 0, 0 or above.
int CompareNameKeys(const QString& a, const QString& b);

// The message that names what a search could not list; empty when it listed everything.
QString UnreachableFilesMessage(const QStringList& unreachable);
// The message that names the second names of songs a search left out; empty when there are none.
QString SameSongMessage(const QStringList& sameSong);

// The masks of the two folder lists: every BMP picture, every MIDI song.
inline const QString PictureMask = QStringLiteral("*.BMP");
inline const QString SongMask = QStringLiteral("*.MID");

// Whether a file name matches the mask, as the search matches it.
bool MatchesMask(const QString& fileName, const QString& mask);

// The folder cleaned ("." and ".." resolved, trailing separators removed) with exactly one
// separator behind it, so a root gives "/x.bmp" or "C:\x.bmp", never two separators.
QString FolderPrefix(const QString& folder);

// The entries of one folder (not its subfolders) by their name in upper case, each with its name
// as it stands, so that a file to be written finds one that exists whatever the letter case of
// its name, as the import pairs names.
// Names that stand more than once, letter case aside (h.bmp and H.BMP), go to ambiguous when
// it is given.
QHash<QString, QString> EntriesByUpperName(const QString& folder,
                                           QSet<QString>* ambiguous = nullptr);
