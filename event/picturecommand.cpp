/*
 * Gathers what the program shows and writes for one picture. MakePictureCommand works from a known
 * size and Windows path and reports an unusable path in the refusal field. BuildImageCommand finds
 * both from the file first and turns a refusal into an exception.
 */
#include "picturecommand.h"

#include "keyboardpath.h"
#include "pictureevent.h"
#include "bmpfile.h"
#include "resolution.h"
#include "textrules.h"
#include "shown.h"

PictureCommand MakePictureCommand(QSize pictureSize, const QString& windowsPath,
                                  const QString& driveText, const QString& picturePath,
                                  PictureDisplay display)
{
    PictureCommand c;
    c.ResolutionText = ResolutionTextOf(pictureSize);
    c.KeyboardPath = KeyboardPathOf(windowsPath, driveText);

    const QByteArray pathBytes = c.KeyboardPath.toUtf8();
    const KeyboardPathVerdict verdict = JudgeKeyboardPath(pathBytes);
    if (verdict.refused()) {
        // Returning here keeps a path over the limit away from PictureEventBytes, which requires
        // one that fits.
        c.refusal = QStringLiteral("The picture \"%1\" cannot be used: %2")
                        .arg(ShownName(picturePath), verdict.why);
        return c;
    }
    if (verdict.doubtful())
        c.doubt = verdict.why;

    // FF 7F, the length byte, then the data: the XGWorks command is the data alone.
    const QByteArray event = PictureEventBytes(pathBytes, display);
    if (!pathBytes.isEmpty())
        c.PathHex = hexPairs(pathBytes) + u' ';
    // "I:\Pics\Intro.bmp" has 17 bytes; with the 5 before it the length is 22, shown as "16".
    c.EventLength = hexPair(quint8(event.at(2)));
    c.XGWorksCommand = hexPairs(QByteArrayView(event).sliced(3));
    c.MixMasterCommand = hexPairs(event);
    c.Event = event;
    return c;
}

PictureCommand BuildImageCommand(const QString& picturePath, const QString& driveText,
                                 PictureFolders* folders, PictureDisplay display)
{
    const QSize size = ReadPictureSize(picturePath);
    const QString windowsPath =
        folders ? folders->windowsFormOf(picturePath) : WindowsFormOfPicturePath(picturePath);
    PictureCommand command = MakePictureCommand(size, windowsPath, driveText, picturePath, display);
    // A doubt does not throw; it goes back to the caller inside the command.
    if (!command.refusal.isEmpty())
        throw std::runtime_error(command.refusal.toStdString());
    return command;
}
