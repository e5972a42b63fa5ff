#pragma once

#include "safefile.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// One folder's entries, read in one pass, each looked at no more than the caller needs: the
// searches of the folder buttons and the twin list thousands of songs, and every look at a file
// is a system call.

struct FolderEntry {
    // Its name as text. A name that is no valid UTF-8 (as a name from an old archive can be,
    // "Caf\xE9.mid" in Latin-1) cannot be opened by a text path: it is given as ShownBytes shows
    // it, and decodable is false.
    QString name;
    bool decodable = true;
    bool hidden = false; // a name that begins with "." (on Windows: the hidden attribute)
    // What the name leads to, links followed: a link to a song is a File, a FIFO, a device, a
    // socket or a link that leads nowhere is Other.
    enum class Kind { File, Folder, Other } kind = Kind::Other;
    bool link = false; // the name itself is a link
    // What it leads to, links followed, when asked for; unknown where the system does not tell.
    FileId id;
    // The id is the one the listing told for the name, not looked at: a file's own on the file
    // systems that tell it there, which the first file of the folder looked at has shown. Not
    // for a file mounted over the name, which only a look at it shows: where two names tell one
    // id, look at both (FileIdOf) before they count as one file.
    bool idTold = false;
};

struct FolderListing {
    bool readable = false; // false: the folder could not be opened for listing
    FileId folder;         // the folder listed, as its handle shows it; unknown on Windows
    std::vector<FolderEntry> entries;
};

// Kind: what each wanted entry is. Identity: and the file it leads to, told by the listing where
// it tells it (idTold). IdentityOfEach: each wanted file looked at for it, for folders where
// something is mounted (MountsWithin), since a file mounted over a name hides behind the number
// the listing tells for that name.
enum class LookFor { Kind, Identity, IdentityOfEach };

// The entries of folder, not below it, in the order the file system keeps them, "." and ".."
// left out. Folders are always given (those whose names are no text too); links to folders
// never. Any other entry only when
// wanted(name) says so: only these are looked at, so that a folder of songs beside thousands of
// other files costs no look at those.
// With LinkAtName::Refuse, a folder that is a link by now is not listed (not readable): a
// subfolder found as a folder and swapped for a link since is not entered.
FolderListing ListFolder(const QString& folder, const std::function<bool(const QString&)>& wanted,
                         LookFor look = LookFor::Kind, LinkAtName link = LinkAtName::Follow);

// Whether anything is mounted below any of folders (a disk, a folder or a file bound to a second
// place), so that a listing of them is to look at each file for its identity. Read from the
// system's table of mounts where it has one (Linux); false elsewhere.
bool MountsWithin(const QStringList& folders);
