#include "counted.h"
#include "filesearch.h"
#include "pairing.h"
#include "templates.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "shown.h"

#include <QHash>

namespace {

// The template run on the terminal. It never replaces a song: those in the way are named, and
// the answer is No without asking.
class SongsInTheWay final : public TerminalObserver<>
{
public:
    SongsInTheWay() : TerminalObserver(false) {}
    bool ask(const Question& question) override
    {
        err(inTheWay(question.files));
        return false;
    }
    static QString inTheWay(const QStringList& songs)
    {
        return QStringLiteral("These songs stand in the way and stay as they are:\n") +
               IndentedNames(songs) + u'\n';
    }
};

// "2 MIDI files created; 1 picture has its song already." or, in a dry run, "... would be
// created; ...".
QString closingLine(qsizetype made, int withSong, bool dryRun)
{
    return QStringLiteral("%1 %2; %3.\n")
        .arg(Counted(made, QStringLiteral("MIDI file"), QStringLiteral("MIDI files")),
             dryRun ? QStringLiteral("would be created") : QStringLiteral("created"),
             withSong == 1 ? QStringLiteral("1 picture has its song already")
                           : QStringLiteral("%1 pictures have their song already").arg(withSong));
}

// The songs below the folders (and their subfolders, as the import finds them) by the name of
// the picture each pairs with.
QHash<QString, QString> songsByPictureName(const QStringList& folders, int& status)
{
    QHash<QString, QString> songs;
    for (const QString& song : FindFilesBelow(folders, SongMask, status))
        songs.insert(PictureKey(song), song);
    return songs;
}

int runTemplate(const VerbArguments& a)
{
    if (const QString wrong = CheckFolderOptions(a); !wrong.isEmpty())
        return a.usageError(wrong);
    const QStringList pictureFolders = UniqueFolders(a.values(QStringLiteral("pictures")));
    const QStringList songFolders = UniqueFolders(a.values(QStringLiteral("midi")));
    const QString songFolder = songFolders.first();
    if (!FoldersExist(pictureFolders + songFolders))
        return Failed;

    int status = AllWell;
    const QStringList pictures = FindFilesBelow(pictureFolders, PictureMask, status);
    if (pictures.isEmpty()) {
        complain(QStringLiteral("No BMP picture below %1.").arg(FolderNames(pictureFolders)));
        return Failed;
    }
    // A picture whose song stands anywhere below the folder has its song: the import pairs them.
    const QHash<QString, QString> songs = songsByPictureName(songFolders, status);
    QStringList withoutSong, unpaired;
    int withSong = 0;
    for (const QString& picture : pictures) {
        const QString song = songs.value(PictureName(picture));
        if (song.isEmpty()) {
            if (const QString why = WhyNoSongFor(picture); !why.isEmpty())
                unpaired << QStringLiteral("%1: %2").arg(ShownName(picture), why);
            else
                withoutSong << picture;
            continue;
        }
        ++withSong;
        say(QStringLiteral("%1: has its song %2\n")
                .arg(ShownName(picture), ShownName(song)));
    }
    if (a.isSet(QStringLiteral("dry-run"))) {
        // What the run would do, by its own plan: the songs in its way and those it would refuse
        // too.
        const TemplatePlan would = PlanTemplateSongs(withoutSong, songFolder);
        for (const QString& song : would.made)
            say(QStringLiteral("%1: would be created\n").arg(ShownName(song)));
        if (!would.inTheWay.isEmpty())
            err(SongsInTheWay::inTheWay(would.inTheWay));
        const QString cannotPair =
            CountedList(unpaired, QStringLiteral("picture would get no song"),
                        QStringLiteral("pictures would get no song"));
        const QString notMade =
            CountedList(would.skipped, QStringLiteral("MIDI file would not be created"),
                        QStringLiteral("MIDI files would not be created"));
        for (const QString& said : {cannotPair, would.refusal, notMade}) {
            if (!said.isEmpty())
                complain(said);
        }
        out(closingLine(would.made.size(), withSong, true));
        const bool allWell =
            unpaired.isEmpty() && would.refusal.isEmpty() && would.skipped.isEmpty();
        return allWell ? status : Failed;
    }
    // Made only where no song is: one made meanwhile stays as it is, and is named.
    SongsInTheWay observer;
    const TemplateRun run = CreateTemplateSongs(withoutSong, songFolder, observer);
    observer.endProgress();
    // Two pictures whose names differ in letter case only make one song.
    QStringList written = run.written;
    written.removeDuplicates();
    for (const QString& song : written)
        say(ShownName(song) + u'\n');
    const QString cannotPair = CountedList(unpaired, QStringLiteral("picture gets no song"),
                                           QStringLiteral("pictures get no song"));
    for (const QString& said : {cannotPair, run.refusal, TemplateClosingMessage(run), run.error}) {
        if (!said.isEmpty())
            complain(said);
    }
    out(closingLine(written.size(), withSong, false));
    const bool allWell =
        unpaired.isEmpty() && run.refusal.isEmpty() && run.error.isEmpty() && run.skipped.isEmpty();
    return allWell ? status : Failed;
}

} // namespace

Verb TemplateVerb()
{
    return {QStringLiteral("template"),
            QStringLiteral("the window's \"Create MIDI\": an empty song for every picture"),
            QStringLiteral("Creates an empty song in the first --midi folder for every picture "
                           "below --pictures that has no song of its name anywhere below the "
                           "--midi folders (INTRO.MID in a subfolder counts for Intro.bmp, as "
                           "the import pairs them), ready for an import. It never replaces a "
                           "song."),
            QString(),
            QString(),
            {PicturesOption(),
             {QStringLiteral("midi"),
              QStringLiteral("A folder of songs, searched with its subfolders; the songs are made "
                             "in the first one given. Give it again for more folders."),
              QStringLiteral("DIR")},
             // Taken still, as older scripts give them, and not shown: nothing is replaced, so
             // nothing is asked and nothing backed up.
             Hidden(YesOption()),
             Hidden(BackupOption()),
             DryRunOption(),
             QuietOption()},
            {QStringLiteral("pictures"), QStringLiteral("midi")},
            runTemplate};
}
