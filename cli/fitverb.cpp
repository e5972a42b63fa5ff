/*
 * Turns photos into BMP pictures of the display's size in one folder. The arguments are checked
 * first; a dry run then only names what would be written, while a real run hands everything to
 * FitPictures, with an observer that carries the --yes answer. The FitRun that comes back is told
 * in full before the status is drawn from it.
 */
#include "counted.h"
#include "fitpictures.h"
#include "resolution.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "shown.h"

#include <QDir>

namespace {

int runFit(const VerbArguments& a)
{
    if (a.files.isEmpty())
        return a.usageError(QStringLiteral("Name at least one picture."));
    const QString folder = a.value(QStringLiteral("to"));
    // Only the test trims: a folder name with spaces around it is used below just as it was typed.
    if (asciiTrimmed(folder).isEmpty())
        return a.usageError(QStringLiteral("Say with --to which folder the BMP pictures go to."));
    QString wrong;
    const QSize size = ResolutionOf(a, wrong);
    if (!size.isValid())
        return a.usageError(wrong);
    const bool yes = a.isSet(QStringLiteral("yes"));
    // This branch returns before FitPictures is called, so no picture is written and --yes has no
    // effect.
    if (a.isSet(QStringLiteral("dry-run"))) {
        // What the real run would refuse, the dry run says.
        if (const QString clash = NamesThatClash(a.files); !clash.isEmpty()) {
            complain(clash);
            return Failed;
        }
        // With --to out, Intro.jpg is announced as out/Intro.bmp.
        for (const QString& picture : a.files)
            say(QStringLiteral("%1: would be written from %2\n")
                    .arg(ShownName(QDir(folder).filePath(FittedName(picture))),
                         ShownName(picture)));
        out(QStringLiteral("%1 would be written.\n")
                .arg(Counted(a.files.size(), QStringLiteral("picture"),
                             QStringLiteral("pictures"))));
        return AllWell;
    }
    TerminalObserver<> observer(yes, QStringLiteral("pictures"));
    const FitRun run = FitPictures(a.files, folder, size,
                                   a.isSet(QStringLiteral("pad")) ? FitMode::Pad : FitMode::Cover,
                                   observer);
    observer.endProgress();

    for (const QString& written : run.written)
        say(ShownName(written) + u'\n');
    // Whatever is empty is skipped, so a run without trouble complains of nothing.
    for (const QString& said :
         {run.refusal, CountedList(run.refused, QStringLiteral("picture could not be fitted"),
                                  QStringLiteral("pictures could not be fitted")),
          run.error, CountedList(run.untried, QStringLiteral("picture was not tried"),
                                    QStringLiteral("pictures were not tried"))}) {
        if (!said.isEmpty())
            complain(said);
    }
    // A refusal stands for the whole run, so no closing counts follow it.
    if (run.refusal.isEmpty()) {
        // An error adds one to the refused: 5 written, 1 kept, 2 refused and an error with 4
        // untried gives "5 written, 1 left as they were, 3 refused, 4 not tried."
        out(QStringLiteral("%1 written, %2 left as they were, %3 refused%4.\n")
                .arg(run.written.size())
                .arg(run.kept.size())
                .arg(run.refused.size() + (run.error.isEmpty() ? 0 : 1))
                .arg(run.untried.isEmpty()
                         ? QString()
                         : QStringLiteral(", %1 not tried").arg(run.untried.size())));
    }
    // Pictures left as they were do not spoil the status; a refusal, an error or a single refused
    // picture does.
    const bool allWell = run.refusal.isEmpty() && run.error.isEmpty() && run.refused.isEmpty();
    return allWell ? AllWell : Failed;
}

} // namespace

Verb FitVerb()
{
    // The names to and pad are spelled here and again in runFit, so a rename must touch both.
    return {QStringLiteral("fit"),
            QStringLiteral("keyboard-ready BMP pictures from any photos"),
            QStringLiteral(
                "Writes, for each picture (JPEG, PNG, GIF, BMP and the other kinds Qt reads "
                "here), a BMP of exactly the display's size into --to, named after it "
                "(Intro.jpg gives Intro.bmp), so that an import pairs it with the song of its "
                "name. The photo is turned upright, scaled smoothly to cover the display and "
                "centred, the overhang cut off; --pad fits it inside instead, on black. It asks "
                "before it replaces pictures that exist already (INTRO.BMP counts for "
                "Intro.jpg); --yes answers Yes, and without a terminal to ask on, the answer is "
                "No."),
            QStringLiteral("PICTURE..."),
            QStringLiteral("The photos to fit."),
            {{QStringLiteral("to"),
              QStringLiteral("The folder the BMP pictures are written to; made when it does not "
                             "exist."),
              QStringLiteral("DIR")},
             ResolutionOption(),
             {QStringLiteral("pad"),
              QStringLiteral("Fit the whole photo inside the display, on black, rather than "
                             "cover the display with it.")},
             YesOption(),
             DryRunOption(),
             QuietOption()},
            {},
            runFit};
}
