#pragma once

#include <QSize>
#include <QString>

#include <stdexcept>

// The texts the program shows for one picture: its size, its path as the keyboard sees it, and
// its picture event as hex text for the MIDI editors XGWorks and MixMaster.
struct PictureCommand {
    QString ResolutionText;   // "800 x 480"
    QString KeyboardPath;     // "I:\Pics\Intro.bmp"
    QString PathHex;          // one pair and one blank per byte of the path, so it ends in a blank
    QString EventLength;      // the length byte as hex text, "16"
    QString XGWorksCommand;   // the event data from 43 on
    QString MixMasterCommand; // the whole event from FF on
    QByteArray Event;         // the whole event's bytes, for writing it into songs
};

// The picture's path as the keyboard sees it does not fit the event. A batch skips such a pair
// and goes on; other errors end it.
class KeyboardPathTooLong : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Builds the texts from a picture's size, its path in Windows form and the drive choice's text.
// Throws KeyboardPathTooLong, naming picturePath, when the keyboard path is too long to fit the
// event.
PictureCommand MakePictureCommand(QSize pictureSize, const QString& windowsPath,
                                  const QString& driveText, const QString& picturePath);

class PictureFolders;

// Reads the picture's size and builds its texts. Throws std::runtime_error with a message that
// names the picture when it cannot be read, is damaged, or its path is too long. A run over
// many pictures passes its PictureFolders.
PictureCommand BuildImageCommand(const QString& picturePath, const QString& driveText,
                                 PictureFolders* folders = nullptr);
