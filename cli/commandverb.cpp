/*
 * Prints the picture event of one BMP picture as text to paste elsewhere. The arguments are
 * checked first, then BuildImageCommand works out the texts, with doubts given as warnings ahead
 * of them. A thrown error becomes one complaint and status 1.
 */
#include "keyboardpath.h"
#include "picturecommand.h"
#include "shown.h"
#include "terminal.h"
#include "verb.h"

#include <exception>

namespace {

int runCommand(const VerbArguments& a)
{
    if (a.files.size() != 1)
        return a.usageError(QStringLiteral("Name one picture."));
    if (const QString wrong = CheckDrive(a); !wrong.isEmpty())
        return a.usageError(wrong);
    const QString drive = DriveLetter(a);
    if (const QString wrong = CheckStickRoot(a); !wrong.isEmpty())
        return a.usageError(wrong);
    try {
        const QString picture = a.files.first();
        // The same folders object serves BuildImageCommand and the topOf question after it, so
        // both work from one --stick-root.
        PictureFolders folders(a.value(QStringLiteral("stick-root")));
        const PictureCommand c = BuildImageCommand(picture, drive, &folders, DisplayOf(a));
        const QString top = folders.topOf(picture);
        // A picture that is not on a stick only earns a warning: the command is still printed and
        // the status stays 0.
        if (!folders.isStickRoot(top) && !IsStickOfItsOwn(top))
            warning(NotOnAStickWarning(picture, c.KeyboardPath, top));
        if (!c.doubt.isEmpty())
            warning(c.doubt);
        out(QStringLiteral("ResolutionText: %1\nKeyboardPath: %2\nXGWorksCommand: %3\n"
                           "MixMasterCommand: %4\n")
                .arg(c.ResolutionText, c.KeyboardPath, c.XGWorksCommand, c.MixMasterCommand));
        return 0;
    } catch (const std::exception& e) {
        // The message may carry a file name, so it goes through ShownName before it reaches the
        // terminal.
        complain(ShownName(QString::fromUtf8(e.what())));
        return 1;
    }
}

} // namespace

Verb CommandVerb()
{
    return {QStringLiteral("command"),
            QStringLiteral("the picture event of one BMP picture, as hex text"),
            QStringLiteral("Prints the picture's size, its path as the keyboard sees it and the "
                           "picture event as hex text for XGWorks and MixMaster."),
            QStringLiteral("PICTURE"),
            QStringLiteral("The BMP picture, where the keyboard will read it."),
            {DriveOption(), StickRootOption(), TileOption(), QuietOption()},
            {},
            runCommand};
}
