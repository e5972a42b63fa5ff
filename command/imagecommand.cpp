/*
 * Builds the texts that describe one picture to the user: its size, its keyboard path and its
 * event in hex. BuildImageCommand reads the size and finds the path's Windows form, then hands
 * both to MakeImageCommand. There the drive letter goes in first and the length is checked next,
 * since the hex, the length byte and both commands all come from that final path.
 */
#include "imagecommand.h"

#include "keyboardpath.h"
#include "picturesize.h"
#include "textrules.h"

#include <stdexcept>

namespace {
// Gives two upper-case digits, high half first, so 22 becomes "16"; bits above the low eight are
// dropped.
QString hexByte(uint value)
{
    static const char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = {QLatin1Char(digits[(value >> 4) & 0xF]),
                           QLatin1Char(digits[value & 0xF])};
    return QString(pair, 2);
}
} // namespace

ImageCommand MakeImageCommand(QSize pictureSize, const QString& windowsPath,
                              const QString& driveText, const QString& picturePath)
{
    ImageCommand c;
    c.ResolutionText = QStringLiteral("%1 x %2").arg(pictureSize.width()).arg(pictureSize.height());
    c.KeyboardPath = KeyboardPathOf(windowsPath, driveText);

    // The limit counts UTF-8 bytes, not characters: an "é" in a name takes two of them.
    const QByteArray pathBytes = c.KeyboardPath.toUtf8();
    if (pathBytes.size() > MaxKeyboardPathBytes) {
        throw KeyboardPathTooLong(
            QStringLiteral("The picture \"%1\" cannot be used: the keyboard would see it as "
                           "\"%2\", which is %3 bytes long, and a picture event holds a path "
                           "of at most %4 bytes. Move the picture to a folder nearer the top of "
                           "the drive, or give it a shorter name")
                .arg(picturePath, c.KeyboardPath)
                .arg(pathBytes.size())
                .arg(MaxKeyboardPathBytes)
                .toStdString());
    }

    for (const char byte : pathBytes)
        c.PathHex += hexByte(static_cast<unsigned char>(byte)) + u' ';

    // Every byte gave two digits, so this is the path's byte count and the five fixed bytes.
    const qsizetype digits = QString(c.PathHex).remove(u' ').size();
    // "I:\Pics\Intro.bmp" has 17 bytes, so 34 digits / 2 + 5 = 22, shown as "16".
    c.EventLength = hexByte(static_cast<uint>(digits / 2 + 5));

    c.XGWorksCommand = asciiTrimmed(QStringLiteral("43 7B 21 00 00 ") + c.PathHex);
    c.MixMasterCommand = asciiTrimmed(QStringLiteral("FF 7F ") + c.EventLength +
                                      QStringLiteral(" 43 7B 21 00 00 ") + c.PathHex);
    return c;
}

ImageCommand BuildImageCommand(const QString& picturePath, const QString& driveText,
                               PictureFolders* folders)
{
    const QSize size = ReadPictureSize(picturePath);
    // Folders passed in keep their lookups for the next picture; without them the lookup serves
    // this call alone.
    const QString windowsPath =
        folders ? folders->windowsFormOf(picturePath) : WindowsFormOfPicturePath(picturePath);
    return MakeImageCommand(size, windowsPath, driveText, picturePath);
}
