#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The picture's path as Windows would write it: a drive, ":" and "\" between names.
//
// On Windows that is the path as the file dialog gives it, in native form. Elsewhere there are
// no drive letters, so the path is taken below the root of the volume that holds the picture
// (the USB stick the keyboard will read) and put behind a stand-in drive "X:", which the
// keyboard's own drive letter replaces anyway. Links are resolved first.
QString WindowsFormOfPicturePath(const QString& picturePath);

// The same for a run over many pictures: each folder's real path and volume are looked up once
// (finding a volume reads the system's whole mount table). Made anew for each run, so a stick
// mounted in between is seen.
//
// stickRoot, when given, is the folder that will be the top of the stick: a picture below it is
// taken from there, as when pictures are made ready on the computer's disk and copied to a stick
// later.
class PictureFolders
{
public:
    explicit PictureFolders(const QString& stickRoot = QString());
    QString windowsFormOf(const QString& picturePath);
    // The same when the caller knows already whether the path names a link (StampOf tells).
    QString windowsFormOf(const QString& picturePath, bool isLink);
    // The folder the picture's path is taken from: the top of its volume, or the stick root.
    QString topOf(const QString& picturePath);
    // Whether a folder topOf gave is the stick root: the stick the user named.
    bool isStickRoot(const QString& top) const { return !stickRoot.isEmpty() && top == stickRoot; }

private:
    struct Folder {
        QString canonical;
        QString volumeRoot;
    };
    const Folder& folderOf(const QString& picturePath);
    QString stickRoot;
    QHash<QString, Folder> folders;
};

// Whether the volume mounted at volumeRoot is a stick of its own, whose top the keyboard sees as
// its drive: not the volume of the system's root, nor a disk the system says cannot be removed.
// A volume the system says nothing of counts as a stick.
bool IsStickOfItsOwn(const QString& volumeRoot);

// What a run says once when a picture is not on a stick of its own: its keyboard path starts at
// the top of the disk that holds it, which a stick the songs are copied to will not have.
QString NotOnAStickWarning(const QString& picturePath, const QString& keyboardPath,
                           const QString& top);

// The non-Windows step alone, for an absolute path on the volume mounted at volumeRoot:
// "/media/me/STICK/Pics/a.bmp" on "/media/me/STICK" gives "X:\Pics\a.bmp".
QString WindowsFormBelowVolumeRoot(const QString& absolutePath, const QString& volumeRoot);

// The path as the keyboard sees it: the first character of the drive choice's text (its drive
// letter) in place of the first character of the Windows path. Nothing else changes, so a
// network path "\\server\share\x.bmp" becomes "I\server\share\x.bmp".
QString KeyboardPathOf(const QString& windowsPath, const QString& driveText);

// The one rule of what a keyboard path may hold, followed by every verb that makes, writes or
// checks one, so that a stick the import prepared without a word passes the check, and what the
// check flags the import named with the same words:
// - refused: no drive letter, colon and backslash at its start; longer than a picture event
//   holds; a control character or one of "*:<>?| (after the drive), which no name on a stick
//   can hold;
// - doubtful: letters outside ASCII. Written, and said: keyboards read names as their own code
//   page does, so "Café" may show on one model and not on another.
struct KeyboardPathVerdict {
    enum class Kind { Fine, Doubtful, Refused };
    Kind kind = Kind::Fine;
    QString why; // "its picture path I:\x.bmp is 130 bytes long, ...", or empty when fine
    bool refused() const { return kind == Kind::Refused; }
    bool doubtful() const { return kind == Kind::Doubtful; }
};
KeyboardPathVerdict JudgeKeyboardPath(const QByteArray& path);
