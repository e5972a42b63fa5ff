// The kit verb: songs and pictures that show what a keyboard takes.

#include "kit.h"
#include "resolution.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "counted.h"
#include "shown.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Goes from the cheap checks to the costly ones: the command line first, then the folder, then the
// plan, and only then the writing. Each of the earlier steps can end the run before WriteKit is
// reached.
int runKit(const VerbArguments& a)
{
    // An empty name, as an unset shell variable in quotes gives, is refused like a missing one.
    if (a.files.size() != 1 || a.files.first().isEmpty())
        return a.usageError(QStringLiteral("Name one folder: the stick, or a folder to copy to "
                                           "one."));
    if (!a.isSet(QStringLiteral("drive")))
        return a.usageError(QStringLiteral("Say with --drive which letter the keyboard gives "
                                           "the stick, such as I."));
    // Must stand before DriveLetter is used: drive.at(0) below needs a text of at least one
    // character.
    if (const QString wrongDrive = CheckDrive(a); !wrongDrive.isEmpty())
        return a.usageError(wrongDrive);
    const QString drive = DriveLetter(a);
    QString wrong;
    // An invalid size is the sign of failure; wrong then holds the words for the usage error.
    const QSize display = ResolutionOf(a, wrong);
    if (!display.isValid())
        return a.usageError(wrong);
    const QString folder = a.files.first();
    const QFileInfo where(folder);
    // Only something that exists and is no folder is refused here. A path that does not exist yet
    // passes, since the kit's folder may be made by the run.
    if (where.exists() && !where.isDir()) {
        complain(QStringLiteral("\"%1\" is not a folder.").arg(ShownName(folder)));
        return Failed;
    }

    const KitPlan plan = PlanKit({folder, drive.at(0), display});
    if (!plan.refusal.isEmpty()) {
        complain(plan.refusal);
        return Failed;
    }
    const bool dryRun = a.isSet(QStringLiteral("dry-run"));
    TerminalObserver<> observer(a.isSet(QStringLiteral("yes")), QStringLiteral("files"));
    // In a dry run, written lists the files that would be written, which is why the lines below
    // choose their words by dryRun.
    const KitRun run = WriteKit(plan, observer, dryRun);
    observer.endProgress();

    for (const QString& file : run.written) {
        // Looked up after WriteKit, so the answer means something only in a dry run, where no file
        // has been written yet. A real run drops this text and prints the bare name.
        const QString would = QFileInfo::exists(file) ? QStringLiteral(": would be replaced\n")
                                                      : QStringLiteral(": would be written\n");
        say(ShownName(file) + (dryRun ? would : QStringLiteral("\n")));
    }
    // Said in this order: the refused files, the error, then the files not tried. An empty text is
    // skipped.
    for (const QString& said :
         {CountedList(run.refused, QStringLiteral("file could not be written"), QStringLiteral("files could not be written")), run.error,
          CountedList(run.untried, QStringLiteral("file was not tried"), QStringLiteral("files were not tried"))}) {
        if (!said.isEmpty())
            complain(said);
    }
    // An error counts as one more refusal: 10 written, 2 refused and an error, with 4 files left,
    // gives "10 written, 0 left as they were, 3 refused, 4 not tried". The path goes in last,
    // because a "%" and digit in a folder name would otherwise be taken as the place for a later
    // argument.
    out(QStringLiteral("%1 %2, %3 left as they were, %4 refused%5. The checklist: %6\n")
            .arg(run.written.size())
            .arg(dryRun ? QStringLiteral("would be written") : QStringLiteral("written"))
            .arg(run.kept.size())
            .arg(run.refused.size() + (run.error.isEmpty() ? 0 : 1))
            .arg(run.untried.isEmpty() ? QString()
                                       : QStringLiteral(", %1 not tried").arg(run.untried.size()))
            .arg(ShownName(QDir(plan.kitFolder).filePath(QStringLiteral("CHECKLIST.TXT")))));
    // Answered No, the files of the earlier kit stay, and this kit is not whole.
    const bool allWell = run.refused.isEmpty() && run.error.isEmpty() && run.kept.isEmpty();
    return allWell ? AllWell : Failed;
}

} // namespace

Verb KitVerb()
{
    // The empty list after the options is where the template verb names pictures and midi. Kit
    // leaves it empty, so runKit itself insists on --drive.
    return {QStringLiteral("kit"),
            QStringLiteral("songs and pictures that show what your keyboard takes"),
            QStringLiteral(
                "Writes a test kit into the folder MSBKIT inside FOLDER: songs, each asking one "
                "question in large letters on its picture (BMP depths, sizes, centred or tiled, "
                "path forms, where in a song the picture event stands), and a checklist "
                "(CHECKLIST.TXT and CHECKLIST.HTM) to tick while you play them on the keyboard. "
                "FOLDER is the stick, a folder on it, or a folder whose MSBKIT you copy to the "
                "top of a stick. It asks before it replaces the files of an earlier kit; --yes "
                "answers Yes, and without a terminal to ask on, the answer is No."),
            QStringLiteral("FOLDER"),
            QStringLiteral("Where the kit goes; made when it does not exist."),
            {{QStringLiteral("drive"),
              QStringLiteral("The keyboard's drive letter for the stick, such as I (C, E, I, J or K "
                             "on most keyboards)."),
              QStringLiteral("LETTER")},
             ResolutionOption(),
             YesOption(),
             {{QStringLiteral("n"), QStringLiteral("dry-run")},
              QStringLiteral("Say which files the kit would write; write nothing, ask nothing.")},
             QuietOption()},
            {},
            runKit};
}
