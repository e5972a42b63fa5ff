// The check verb: whether the keyboard will show each song's picture. Read only.

#include "counted.h"
#include "filesearch.h"
#include "resolution.h"
#include "stickcheck.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "shown.h"

namespace {

// The arguments are judged one by one, and the first wrong one ends the run through usageError
// before any song is read. CheckStick then does the searching, and the rest turns its report into
// lines and a status.
int runCheck(const VerbArguments& a)
{
    if (a.files.isEmpty())
        return a.usageError(QStringLiteral("Name at least one folder of songs."));
    StickCheckSettings settings;
    QString wrong;
    // A bad resolution comes back as an invalid QSize, with the reason left in wrong.
    settings.resolution = ResolutionOf(a, wrong);
    if (!settings.resolution.isValid())
        return a.usageError(wrong);
    if (const QString wrongDrive = CheckDrive(a); !wrongDrive.isEmpty())
        return a.usageError(wrongDrive);
    const QString drive = DriveLetter(a);
    // at(0) needs a text that is not empty, so the letter is taken only after CheckDrive has found
    // nothing wrong.
    settings.drive = drive.at(0);
    // Qt counts a null QString equal to an empty one, so this finds an empty --pictures anywhere
    // among several.
    if (a.values(QStringLiteral("pictures")).contains(QString()))
        return a.usageError(QStringLiteral("--pictures needs a folder name, not the empty text."));
    if (const QString wrongRoot = CheckStickRoot(a); !wrongRoot.isEmpty())
        return a.usageError(wrongRoot);
    settings.volumeRoot = a.value(QStringLiteral("stick-root"));
    settings.pictureFolders = UniqueFolders(a.values(QStringLiteral("pictures")));
    const QStringList songFolders = UniqueFolders(a.files);
    if (!FoldersExist(songFolders + settings.pictureFolders))
        return 1;

    TerminalObserver<> observer(false);
    const StickCheckReport report = CheckStick(songFolders, settings, observer);
    // The progress display is ended before the first line of the report is printed.
    observer.endProgress();
    for (const QString& same : report.sameSong)
        warning(same);

    // With unreachable files the run goes on even when no song was read: they are named below and
    // make the status 1.
    if (report.songs == 0 && report.unreachable.isEmpty()) {
        complain(QStringLiteral("No MIDI song below %1.").arg(FolderNames(songFolders)));
        return 1;
    }
    for (const QString& song : report.notShowing)
        out(ShownName(song) + u'\n');
    if (!report.unnamedPictures.isEmpty())
        out(CountedList(report.unnamedPictures, QStringLiteral("picture no song names"),
                        QStringLiteral("pictures no song names")) +
            u'\n');
    if (!report.unreachable.isEmpty())
        complain(UnreachableFilesMessage(report.unreachable));
    // Centred is what every song asked for before tiling was known; tiled ones are counted.
    const QString tiled =
        report.tiled == 0 ? QString() : QStringLiteral(" (%1 of them tiled)").arg(report.tiled);
    const int showing = report.showing();
    // Each arg() fills the lowest place marker left. The plural text has its %1 filled first, so
    // the two calls after it suit both texts: 3 showing, 1 tiled and 2 not gives "3 songs will
    // show their picture (1 of them tiled), 2 will not".
    QString closing = (showing == 1 ? QStringLiteral("1 song will show its picture%1, %2 will not")
                                    : QStringLiteral("%1 songs will show their picture%2, %3 will not")
                                          .arg(showing))
                          .arg(tiled)
                          .arg(report.notShowing.size());
    // Once a picture folder was given, the count is said even when it is zero.
    if (!settings.pictureFolders.isEmpty())
        closing +=
            QStringLiteral("; ") + Counted(report.unnamedPictures.size(), QStringLiteral("picture no song names"), QStringLiteral("pictures no song names"));
    out(closing + QStringLiteral(".\n"));
    // Pictures no song names and the sameSong warnings leave the status alone.
    const bool allShow = report.notShowing.isEmpty() && report.unreachable.isEmpty();
    return allShow ? 0 : 1;
}

} // namespace

Verb CheckVerb()
{
    // The option name pictures is spelled here twice and again in runCheck, so a rename must touch
    // them all.
    return {
        QStringLiteral("check"),
        QStringLiteral("whether the keyboard will show each song's picture"),
        QStringLiteral("Reads every song below the folders and looks for the picture each of "
                       "its picture events names, as the keyboard will: from the top of the "
                       "drive that holds the song, folder by folder, letter case aside. Names "
                       "every song that will not show a picture, and why. The status is 0 only "
                       "when every song will, 1 otherwise. Files are only read; nothing is "
                       "written."),
        QStringLiteral("FOLDER..."),
        QStringLiteral("The folders of songs (on the stick), searched with their subfolders."),
        {ResolutionOption(),
         DriveOption(),
         {QStringLiteral("pictures"),
          QStringLiteral("A folder of BMP pictures: name those no song names. Give it again for "
                         "more folders."),
          QStringLiteral("DIR")},
         StickRootOption(),
         QuietOption()},
        {QStringLiteral("pictures")},
        runCheck};
}
