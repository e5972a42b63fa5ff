// The relink verb: songs and pictures moved to another drive or folder keep their pictures.

#include "filesearch.h"
#include "relink.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "counted.h"
#include "shown.h"

#include <optional>

namespace {

// The change the options ask for, or why they ask for none (wrong).
std::optional<PathChange> changeOf(const VerbArguments& a, QString& wrong)
{
    const bool drive = a.isSet(QStringLiteral("drive"));
    const bool from = a.isSet(QStringLiteral("from")), to = a.isSet(QStringLiteral("to"));
    if (drive == (from || to) || from != to) {
        wrong = QStringLiteral("Give either --drive, or --from and --to.");
        return std::nullopt;
    }
    if (drive) {
        const QString letter = DriveLetter(a);
        if (letter.isEmpty()) {
            wrong = CheckDrive(a);
            return std::nullopt;
        }
        return DriveChange(letter.at(0));
    }
    for (const QString& option : {QStringLiteral("from"), QStringLiteral("to")}) {
        const QString part = a.value(option);
        if (const QString why = WhyNoLeadingPart(part.toUtf8()); !why.isEmpty()) {
            wrong = QStringLiteral("--%1 \"%2\" is no leading part of a keyboard path: %3.")
                        .arg(option, ShownName(part), why);
            return std::nullopt;
        }
    }
    return LeadingPartChange(a.value(QStringLiteral("from")).toUtf8(),
                             a.value(QStringLiteral("to")).toUtf8());
}

// What the change does, in the question's words.
QString changeText(const PathChange& change)
{
    if (change.drive != 0)
        return QStringLiteral("to drive %1:").arg(QLatin1Char(change.drive));
    return QStringLiteral("from %1 to %2")
        .arg(QString::fromUtf8(change.from), QString::fromUtf8(change.to));
}

// The songs of the run, each in one count.
struct RelinkTally {
    int written = 0, nothingToChange = 0, noPictureEvent = 0, refused = 0;
};

int runRelink(const VerbArguments& a)
{
    if (a.files.isEmpty())
        return a.usageError(QStringLiteral("Name at least one folder of songs."));
    QString wrong;
    const std::optional<PathChange> change = changeOf(a, wrong);
    if (!change)
        return a.usageError(wrong);
    if (a.files.contains(QString()))
        return a.usageError(QStringLiteral("A folder name cannot be the empty text."));
    if (wrong = CheckBackupFolder(a, a.files); !wrong.isEmpty())
        return a.usageError(wrong);
    const QStringList folders = UniqueFolders(a.files);
    if (!FoldersExist(folders))
        return Failed;

    int status = AllWell;
    QHash<QString, FoundAs> found;
    const QStringList songs = FindFilesBelow(folders, SongMask, status, &found);
    if (songs.isEmpty()) {
        complain(QStringLiteral("No MIDI song below %1.").arg(FolderNames(folders)));
        return Failed;
    }
    const bool dryRun = a.isSet(QStringLiteral("dry-run"));
    const QString question =
        QStringLiteral("Change the picture paths of %1 below %2 %3?")
            .arg(songs.size() == 1 ? QStringLiteral("the song")
                                   : QStringLiteral("the %1 songs").arg(songs.size()),
                 FolderNames(folders), changeText(*change));
    if (!dryRun && !askOnTerminal(question, a.isSet(QStringLiteral("yes")))) {
        complain(QStringLiteral("Nothing was changed."));
        return Failed;
    }

    RelinkTally tally;
    Progress progress(int(songs.size()));
    int done = 0;
    const RelinkRun run =
        RelinkSongs(songs, found, *change, {dryRun, a.value(QStringLiteral("backup"))},
                    [&](const QString& song, const EditResult& result) {
                        progress.step(done++, song);
                        if (result.refused()) {
                            ++tally.refused;
                            err(QStringLiteral("%1: %2\n").arg(ShownName(song), result.reason));
                            return;
                        }
                        if (result.pictureEvents == 0)
                            ++tally.noPictureEvent;
                        else if (result.relinked == 0 || result.unchanged)
                            ++tally.nothingToChange;
                        else
                            ++tally.written;
                        say(QStringLiteral("%1: %2\n")
                                .arg(ShownName(song), RelinkOutcomeText(result, dryRun)));
                        // Said as the import says it: check will flag the same path.
                        if (!result.pathDoubt.isEmpty())
                            warning(QStringLiteral("%1: %2").arg(ShownName(song),
                                                                 result.pathDoubt));
                    });
    for (const QString& said :
         {run.error, CountedList(run.untried, QStringLiteral("song was not tried, and is as it was"), QStringLiteral("songs were not tried, and are as "
                                                             "they were"))}) {
        if (!said.isEmpty())
            complain(said);
    }
    out(QStringLiteral("%1 %2, %3 had no picture path to change, %4, %5 "
                       "refused%6.\n")
            .arg(tally.written)
            .arg(dryRun ? QStringLiteral("would be written") : QStringLiteral("written"))
            .arg(tally.nothingToChange)
            .arg(tally.noPictureEvent == 1
                     ? QStringLiteral("1 holds no picture event")
                     : QStringLiteral("%1 hold no picture event").arg(tally.noPictureEvent))
            .arg(tally.refused + (run.error.isEmpty() ? 0 : 1))
            .arg(run.untried.isEmpty() ? QString()
                                       : QStringLiteral(", %1 not tried").arg(run.untried.size())));
    const bool allWell = tally.refused == 0 && run.error.isEmpty();
    return allWell ? status : Failed;
}

} // namespace

Verb RelinkVerb()
{
    return {
        QStringLiteral("relink"),
        QStringLiteral("songs' pictures moved to another drive or folder"),
        QStringLiteral(
            "Gives every picture event of the songs below the folders a new path, for songs "
            "and pictures copied from the stick to the keyboard's own drive or to another "
            "port: --drive J changes the drive letter; --from 'I:\\Pics' --to "
            "'E:\\Backgrounds' replaces the leading part of each path that begins with "
            "--from (whole folder names, letter case aside, as the keyboard compares "
            "them). Nothing else in a song changes. A path that would grow longer than a "
            "picture event holds, or hold what no name on a stick can, is refused and the "
            "song named; songs with no picture event are counted and left. It asks before "
            "it writes; --yes answers Yes, and without a terminal to ask on, the answer is "
            "No."),
        QStringLiteral("FOLDER..."),
        QStringLiteral("The folders of songs, searched with their subfolders."),
        {{QStringLiteral("drive"),
          QStringLiteral("The keyboard's new drive letter for the songs' pictures."),
          QStringLiteral("LETTER")},
         {QStringLiteral("from"),
          QStringLiteral("The leading part of the pictures' paths to replace, such as "
                         "'I:\\Pics'."),
          QStringLiteral("PATH")},
         {QStringLiteral("to"), QStringLiteral("What takes its place, such as 'E:\\Backgrounds'."),
          QStringLiteral("PATH")},
         YesOption(),
         {{QStringLiteral("n"), QStringLiteral("dry-run")},
          QStringLiteral("Say for every song what relink would do; write nothing, ask "
                         "nothing.")},
         BackupOption(),
         QuietOption()},
        {},
        runRelink};
}
