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
    // The first test catches neither way given (false equals false) and both given (true equals
    // true). The second catches --from without --to, or the reverse. With --drive alone both tests
    // are false and the change goes on.
    if (drive == (from || to) || from != to) {
        wrong = QStringLiteral("Give either --drive, or --from and --to.");
        return std::nullopt;
    }
    if (drive) {
        const QString letter = DriveLetter(a);
        // An empty letter means --drive cannot be used, and CheckDrive is called only for the
        // words that say why. The return also keeps at(0) below from an empty text.
        if (letter.isEmpty()) {
            wrong = CheckDrive(a);
            return std::nullopt;
        }
        return DriveChange(letter.at(0));
    }
    // Checked in this order, so when both parts are wrong the user hears about --from first.
    for (const QString& option : {QStringLiteral("from"), QStringLiteral("to")}) {
        const QString part = a.value(option);
        // The check sees the same UTF-8 bytes that LeadingPartChange gets below, not the text as
        // typed.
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
    // A drive of 0 marks a change of leading parts, so this test tells the two kinds of PathChange
    // apart. The question then ends in, for example, "to drive J:?".
    if (change.drive != 0)
        return QStringLiteral("to drive %1:").arg(QLatin1Char(change.drive));
    // Both texts go in with one arg call, so a "%2" inside the first is not filled with the
    // second.
    return QStringLiteral("from %1 to %2")
        .arg(QString::fromUtf8(change.from), QString::fromUtf8(change.to));
}

// Which count a song goes to: a song with no picture event has no picture to relink, and one
// whose paths the change leaves as they are had nothing to change.
RunTally::Fate relinkFate(const EditResult& result)
{
    // The order matters: a refused song counts as refused whatever its other numbers say. After
    // that, 3 picture events with 0 relinked is HeldAlready, and 3 with 2 relinked is Written
    // unless the result is marked unchanged.
    if (result.refused())
        return RunTally::Fate::Refused;
    if (result.pictureEvents == 0)
        return RunTally::Fate::NoPicture;
    if (result.relinked == 0 || result.unchanged)
        return RunTally::Fate::HeldAlready;
    return RunTally::Fate::Written;
}

// Settles what can be told from the command line first, then searches the folders, then asks one
// question for all songs, and writes only after a Yes. A No, or no terminal to ask on, ends in
// Failed with nothing changed.
int runRelink(const VerbArguments& a)
{
    if (a.files.isEmpty())
        return a.usageError(QStringLiteral("Name at least one folder of songs."));
    QString wrong;
    const std::optional<PathChange> change = changeOf(a, wrong);
    if (!change)
        return a.usageError(wrong);
    // QString() equals every empty text, null or not, so this catches a quoted shell variable that
    // was not set.
    if (a.files.contains(QString()))
        return a.usageError(QStringLiteral("A folder name cannot be the empty text."));
    if (wrong = CheckBackupFolder(a, a.files); !wrong.isEmpty())
        return a.usageError(wrong);
    const QStringList folders = UniqueFolders(a.files);
    if (!FoldersExist(folders))
        return Failed;

    // The search can change this status through its reference. It is kept apart from the tally and
    // joined with it at the end, so trouble in the search still shows when every song went well.
    int status = AllWell;
    QHash<QString, FoundAs> found;
    // found is filled along with the list and handed on to RelinkSongs, so the two must come from
    // the same search.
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
    // In a dry run the test stops at its first half, so askOnTerminal is not called. With --yes it
    // is called and returns true without waiting for an answer.
    if (!dryRun && !askOnTerminal(question, a.isSet(QStringLiteral("yes")))) {
        complain(QStringLiteral("Nothing was changed."));
        return Failed;
    }

    RunTally tally;
    Progress progress(int(songs.size()));
    int done = 0;
    const RelinkRun run =
        RelinkSongs(songs, found, *change, {dryRun, a.value(QStringLiteral("backup"))},
                    [&](const QString& song, const EditResult& result) {
                        // The count passed is that of the songs before this one: with 12 songs the
                        // first call shows "0 of 12". Lines printed afterwards through err or say
                        // wipe the progress line first.
                        progress.step(done++, song);
                        const RunTally::Fate fate = relinkFate(result);
                        tally.add(fate);
                        // A refusal goes to err and so is heard with --quiet too. The return keeps
                        // an outcome line and a path warning from following it.
                        if (fate == RunTally::Fate::Refused) {
                            err(QStringLiteral("%1: %2\n").arg(ShownName(song), result.reason));
                            return;
                        }
                        // With --quiet this line is dropped, but the warning below it is not.
                        say(QStringLiteral("%1: %2\n")
                                .arg(ShownName(song), RelinkOutcomeText(result, dryRun)));
                        // Said as the import says it: check will flag the same path.
                        if (!result.pathDoubt.isEmpty())
                            warning(QStringLiteral("%1: %2").arg(ShownName(song),
                                                                 result.pathDoubt));
                    });
    // The song whose write ended the run was refused; those after it were not tried.
    if (!run.error.isEmpty())
        tally.add(RunTally::Fate::Refused);
    // Both late additions must come before closingLine and status below, which read the tally.
    tally.add(RunTally::Fate::NotTried, run.untried.size());
    for (const QString& said :
         {run.error, CountedList(run.untried, QStringLiteral("song was not tried, and is as it was"), QStringLiteral("songs were not tried, and are as "
                                                             "they were"))}) {
        if (!said.isEmpty())
            complain(said);
    }
    out(tally.closingLine(dryRun, false, RunTally::Words::Relink) + u'\n');
    // The exit status is the worse of what the songs gave and what the search gave.
    return Worse(tally.status(), ExitStatus(status));
}

} // namespace

Verb RelinkVerb()
{
    // The names drive, from, to and dry-run must stay the same as the texts changeOf and runRelink
    // ask for. Which of them go together is decided in changeOf; this table only describes them.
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
