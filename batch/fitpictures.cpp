/*
 * Turns a list of pictures into BMP files in one folder, settling clashes and questions before the
 * first file is written. Repeated sources are dropped first; then a shared BMP name or an unusable
 * folder stops the whole run. Otherwise each picture is matched with a target path against a
 * single listing of the folder, and a target that may not be replaced is refused there. One
 * question covers the existing targets that remain, and only then are pictures fitted and written
 * one by one, with FitRun recording what became of them.
 */
#include "fitpictures.h"

#include "filenames.h"
#include "filesearch.h"
#include "pairing.h"
#include "safefile.h"
#include "textrules.h"
#include "shown.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <exception>

namespace {

// The same picture named twice, by two spellings of its path or through a linked folder, is
// one source.
QStringList distinctSources(const QStringList& sources)
{
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        QString key = info.canonicalFilePath();
        // The canonical path is empty for a file that does not exist. Without this fallback two
        // different missing files would share the empty key, and the second would vanish from the
        // run without a word.
        if (key.isEmpty())
            key = QDir::cleanPath(info.absoluteFilePath());
        if (!seen.contains(key)) {
            seen.insert(key);
            distinct << source;
        }
    }
    return distinct;
}

// The sources that share a BMP name, letter case aside, one line for each name; empty when
// every name stands once.
QStringList sharedNames(const QStringList& sources)
{
    QHash<QString, QStringList> byName;
    QStringList order;
    for (const QString& source : sources) {
        const QString key = NameKey(FittedName(source));
        // The hash keeps no order of its own, so order remembers when each name first came up. The
        // test must precede byName[key], which creates the entry.
        if (!byName.contains(key))
            order << key;
        byName[key] << source;
    }
    QStringList lines;
    for (const QString& key : order) {
        // For a/Intro.jpg and b/INTRO.png the keys are equal, so the line reads "Intro.bmp:
        // a/Intro.jpg, b/INTRO.png", headed by the first source's name.
        const QStringList& same = byName.value(key);
        if (same.size() > 1)
            lines << QStringLiteral("%1: %2").arg(FittedName(same.first()), same.join(u", "));
    }
    return lines;
}

// Where one picture goes. For a file that exists, path carries the name as it stands in the
// folder, not the one FittedName gives.
struct Target {
    QString source;
    QString path;
    bool exists = false;
};

} // namespace

QString FittedName(const QString& picture)
{
    return WithExtension(FileNameOf(picture), QStringLiteral(".bmp"));
}

QString ReplacePicturesQuestion(int existing, int total, const QString& folder)
{
    return QStringLiteral("%1 of the %2 pictures to write exist already in %3 and would be "
                          "replaced. Replace them?")
        .arg(existing)
        .arg(total)
        .arg(ShownName(folder));
}

QString NamesThatClash(const QStringList& pictures)
{
    const QStringList shared = sharedNames(pictures);
    if (shared.isEmpty())
        return QString();
    return QStringLiteral("Some pictures would be written to the same BMP file (names count "
                          "letter case aside, as the import pairs them), so nothing was "
                          "written. Rename one of each:\n%1")
        .arg(ShownLines(shared));
}

namespace {

// Why nothing at all can be written, or the empty text: two pictures would share a BMP, or the
// folder is no folder and cannot be made.
QString whyNothingIsWritten(const QStringList& pictures, const QString& folder)
{
    // Names are compared before the folder is touched, so that a run stopped by a clash leaves no
    // newly made folder behind.
    if (const QString clash = NamesThatClash(pictures); !clash.isEmpty())
        return clash;
    const QFileInfo where(folder);
    if (where.exists() && !where.isDir())
        return QStringLiteral("\"%1\" is not a folder, so nothing was written").arg(ShownName(folder));
    if (!where.exists() && !QDir().mkpath(folder))
        return QStringLiteral("The folder \"%1\" cannot be made, so nothing was written")
            .arg(ShownName(folder));
    return QString();
}

// Why the BMP of source may not replace the file that exists at target, or the empty text.
QString whyNotReplaced(const Target& target, const QString& name, const QSet<QString>& ambiguous)
{
    // This comes first because with two such files the target path is merely whichever the listing
    // gave last, and the checks below would speak of that one alone.
    if (ambiguous.contains(NameKey(name)))
        return QStringLiteral("the folder holds more than one file named %1, letter case aside; "
                              "the import could not tell which is the picture, so keep one of "
                              "them")
            .arg(ShownName(name));
    // Happens when a source such as Intro.bmp already lies in the folder written to: its own name
    // is then its target, and replacing it would destroy the original.
    if (SameFile(target.path, target.source))
        return QStringLiteral("its BMP would be written over the picture itself; choose another "
                              "folder to write to");
    if (QFileInfo(target.path).isSymLink())
        return QStringLiteral("its BMP \"%1\" is a link, and what a link points to is not "
                              "replaced")
            .arg(ShownName(target.path));
    if (const FileProblem refused = CheckReplaceable(target.path); !refused.ok())
        return QStringLiteral("its BMP \"%1\" cannot be replaced: %2").arg(ShownName(target.path), refused.why);
    return QString();
}

// Each source's target; what exists already is looked at before anything is written. Sources
// whose BMP may not be written are refused in run; toReplace gets the targets that exist.
QList<Target> planTargets(const QStringList& pictures, const QString& folder, FitRun& run,
                          QStringList& toReplace)
{
    QSet<QString> ambiguous;
    // The folder is read once, so it must exist by now; whyNothingIsWritten has seen to that. A
    // file that appears later is not known to the plan.
    const QHash<QString, QString> existing = EntriesByUpperName(folder, &ambiguous);
    const QDir dir(folder);
    QList<Target> targets;
    for (const QString& source : pictures) {
        const QString name = FittedName(source);
        const auto found = existing.constFind(NameKey(name));
        // With INTRO.BMP in the folder, Intro.jpg gets the path ending in INTRO.BMP and exists is
        // true; with no match it gets Intro.bmp and false.
        Target target{source, dir.filePath(found == existing.cend() ? name : *found),
                      found != existing.cend()};
        if (target.exists) {
            if (const QString why = whyNotReplaced(target, name, ambiguous); !why.isEmpty()) {
                // A refused source gets no target, so it counts neither in the question's total
                // nor in the progress.
                run.refused << NotFittedText(source, why);
                continue;
            }
            toReplace << target.path;
        }
        targets << target;
    }
    return targets;
}

} // namespace

FitRun FitPictures(const QStringList& sources, const QString& folder, QSize size, FitMode mode,
                   RunObserver& observer)
{
    FitRun run;
    const QStringList pictures = distinctSources(sources);
    if (run.refusal = whyNothingIsWritten(pictures, folder); !run.refusal.isEmpty())
        return run;
    QStringList toReplace;
    const QList<Target> targets = planTargets(pictures, folder, run, toReplace);
    // With nothing to replace, the observer is not asked. A No spares only the targets that exist;
    // the new ones are still written.
    const bool replace =
        toReplace.isEmpty() ||
        observer.ask({QStringLiteral("These pictures exist already:\n") + IndentedNames(toReplace),
                      ReplacePicturesQuestion(int(toReplace.size()), int(targets.size()), folder),
                      false, toReplace});

    for (qsizetype i = 0; i < targets.size(); ++i) {
        const Target& target = targets.at(i);
        observer.progress(int(i), int(targets.size()), target.source);
        // Tested before the fitting, so a picture whose BMP is kept is not even read.
        if (target.exists && !replace) {
            run.kept << target.path;
            continue;
        }
        QByteArray bmp;
        try {
            // An exception here concerns this one picture: its text is recorded as it stands and
            // the loop goes on, unlike an exception from the writing below.
            bmp = FitPicture(target.source, size, mode);
        } catch (const std::exception& e) {
            run.refused << QString::fromUtf8(e.what());
            continue;
        }
        try {
            // A returned problem refuses this source alone, while an exception ends the run.
            // Refuse covers a name that has become a link since the plan was made.
            const FileProblem written = target.exists
                                            ? ReplaceFileSafely(target.path, bmp, LinkAtName::Refuse)
                                            : WriteNewFile(target.path, bmp);
            if (!written.ok()) {
                run.refused << NotFittedText(target.source,
                                             QStringLiteral("its BMP \"%1\" cannot be written: %2")
                                                 .arg(ShownName(target.path), written.why));
                continue;
            }
        } catch (const std::exception& e) {
            run.error = QString::fromUtf8(e.what());
            // The failing source is told by error and is not listed here: with five targets and a
            // failure at index 2, those at 3 and 4 are untried.
            for (const Target& left : targets.mid(i + 1))
                run.untried << left.source;
            return run;
        }
        run.written << target.path;
    }
    return run;
}
