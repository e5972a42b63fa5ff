#pragma once

#include "pictureevent.h"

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
    // Why the picture cannot be used: its path as the keyboard sees it does not fit the event.
    // Then only the size and the keyboard path are filled. A batch skips such a pair and goes on.
    QString refusal;
    // What the keyboard may not read in the path, said with the command: the path holds letters
    // outside ASCII. Empty when there is nothing to say.
    QString doubt;
};

// Builds the texts from a picture's size, its path in Windows form and the drive choice's text;
// the event asks for display (the window always centres).
// A keyboard path too long to fit the event gives a command with its refusal, naming
// picturePath.
PictureCommand MakePictureCommand(QSize pictureSize, const QString& windowsPath,
                                  const QString& driveText, const QString& picturePath,
                                  PictureDisplay display = PictureDisplay::Centred);

class PictureFolders;

// Reads the picture's size and builds its texts. Throws std::runtime_error with a message that
// names the picture when it cannot be read, is damaged, or its path is too long: for one picture,
// each of them ends what the user asked for. A run over
// many pictures passes its PictureFolders.
PictureCommand BuildImageCommand(const QString& picturePath, const QString& driveText,
                                 PictureFolders* folders = nullptr,
                                 PictureDisplay display = PictureDisplay::Centred);
