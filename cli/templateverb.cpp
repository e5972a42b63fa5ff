#include "filesearch.h"
#include "templates.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"

namespace {

int runTemplate(const VerbArguments& a)
{
    if (const QString wrong = CheckFolderOptions(a); !wrong.isEmpty())
        return a.usageError(wrong);
    if (const QString wrong = CheckBackupFolder(a, a.values(QStringLiteral("pictures")) +
                                                       a.values(QStringLiteral("midi")));
        !wrong.isEmpty())
        return a.usageError(wrong);
    const QStringList pictureFolders = UniqueFolders(a.values(QStringLiteral("pictures")));
    const QString songFolder = a.value(QStringLiteral("midi"));
    if (!FoldersExist(pictureFolders + QStringList{songFolder}))
        return 1;

    int status = 0;
    const QStringList pictures = FindFilesBelow(pictureFolders, PictureMask, status);
    if (pictures.isEmpty()) {
        err(QStringLiteral("No BMP picture below %1.\n").arg(FolderNames(pictureFolders)));
        return 1;
    }
    const bool yes = a.isSet(QStringLiteral("yes"));
    Progress progress(int(pictures.size()));
    const TemplateRun run = CreateTemplateSongs(
        pictures, songFolder,
        [yes](const QStringList& existing, int total) {
            // The question names no song; the terminal has room to name them.
            QStringList names = existing;
            names.removeDuplicates();
            out(QStringLiteral("These songs exist already:\n") + indentedNames(names));
            return askOnTerminal(ReplaceSongsQuestion(int(existing.size()), total), yes);
        },
        a.value(QStringLiteral("backup")),
        [&progress](int done, const QString& song) { progress.step(done, song); });
    for (const QString& written : run.written)
        out(written + u'\n');
    for (const QString& said : {run.refusal, TemplateClosingMessage(run), run.error}) {
        if (!said.isEmpty())
            err(said + u'\n');
    }
    out(QStringLiteral("%1 MIDI file(s) created.\n").arg(run.written.size()));
    const bool allWell = run.refusal.isEmpty() && run.error.isEmpty() && run.skipped.isEmpty();
    return allWell ? status : 1;
}

} // namespace

Verb TemplateVerb()
{
    return {QStringLiteral("template"),
            QStringLiteral("the window's \"Create MIDI\": an empty song for every picture"),
            QStringLiteral("Creates an empty song in --midi for every picture below --pictures, "
                           "ready for an import. It asks before it replaces songs that exist "
                           "already (INTRO.MID counts for Intro.bmp); --yes answers Yes."),
            QString(),
            QString(),
            {PicturesOption(),
             {QStringLiteral("midi"), QStringLiteral("The one folder the songs are created in."),
              QStringLiteral("DIR")},
             YesOption(),
             BackupOption()},
            {QStringLiteral("pictures")},
            runTemplate};
}
