#include "filesearch.h"
#include "pairing.h"
#include "templates.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"

#include <QHash>

namespace {

// Taken still, as older scripts give it, and not shown: nothing is replaced, so nothing is asked
// and nothing backed up.
QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

// The songs below folder (the folder and its subfolders, as the import finds them) by the name
// of the picture each pairs with.
QHash<QString, QString> songsByPictureName(const QString& folder, int& status)
{
    QHash<QString, QString> songs;
    for (const QString& song : FindFilesBelow({folder}, SongMask, status))
        songs.insert(PictureKey(song), song);
    return songs;
}

int runTemplate(const VerbArguments& a)
{
    if (const QString wrong = CheckFolderOptions(a); !wrong.isEmpty())
        return a.usageError(wrong);
    const QStringList pictureFolders = UniqueFolders(a.values(QStringLiteral("pictures")));
    const QString songFolder = a.value(QStringLiteral("midi"));
    if (!FoldersExist(pictureFolders + QStringList{songFolder}))
        return Failed;

    int status = AllWell;
    const QStringList pictures = FindFilesBelow(pictureFolders, PictureMask, status);
    if (pictures.isEmpty()) {
        err(QStringLiteral("No BMP picture below %1.\n").arg(FolderNames(pictureFolders)));
        return Failed;
    }
    // A picture whose song stands anywhere below the folder has its song: the import pairs them.
    const QHash<QString, QString> songs = songsByPictureName(songFolder, status);
    QStringList withoutSong;
    int withSong = 0;
    for (const QString& picture : pictures) {
        const QString song = songs.value(PictureName(picture));
        if (song.isEmpty()) {
            withoutSong << picture;
            continue;
        }
        ++withSong;
        say(QStringLiteral("%1: has its song %2\n")
                .arg(PrintableText(picture), PrintableText(song)));
    }
    Progress progress(int(withoutSong.size()));
    // Made only where no song is: one made meanwhile stays as it is, and is named.
    const TemplateRun run = CreateTemplateSongs(
        withoutSong, songFolder,
        [](const QStringList& existing, int) {
            err(QStringLiteral("These songs were made meanwhile and stay as they are:\n") +
                indentedNames(existing));
            return false;
        },
        QString(), [&progress](int done, const QString& song) { progress.step(done, song); });
    for (const QString& written : run.written)
        say(written + u'\n');
    for (const QString& said : {run.refusal, TemplateClosingMessage(run), run.error}) {
        if (!said.isEmpty())
            err(said + u'\n');
    }
    out(QStringLiteral("%1 MIDI file(s) created; %2 picture(s) have their song already.\n")
            .arg(run.written.size())
            .arg(withSong));
    const bool allWell = run.refusal.isEmpty() && run.error.isEmpty() && run.skipped.isEmpty();
    return allWell ? status : Failed;
}

} // namespace

Verb TemplateVerb()
{
    return {QStringLiteral("template"),
            QStringLiteral("the window's \"Create MIDI\": an empty song for every picture"),
            QStringLiteral("Creates an empty song in --midi for every picture below --pictures "
                           "that has no song of its name anywhere below --midi (INTRO.MID in a "
                           "subfolder counts for Intro.bmp, as the import pairs them), ready for "
                           "an import. It never replaces a song."),
            QString(),
            QString(),
            {PicturesOption(),
             {QStringLiteral("midi"), QStringLiteral("The one folder the songs are created in."),
              QStringLiteral("DIR")},
             hidden(YesOption()),
             hidden(BackupOption()),
             QuietOption()},
            {QStringLiteral("pictures")},
            runTemplate};
}
