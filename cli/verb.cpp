/*
 * Turns a typed command line into one run of a verb and gives the verbs their shared options,
 * checks, help text and reports. RunVerb parses the arguments, answers help and version requests,
 * refuses misuse with status 2, and only then hands a VerbArguments to the verb's own run
 * function. NoteArgumentBytes has to see the raw argv before that, because it fills a process-wide
 * list that RunVerb consults to stop a run whose names are not text. The option makers and the
 * Check functions come in pairs: a verb lists the option, then calls the check, where an empty
 * text means nothing is wrong. Results go to standard output and problems to standard error,
 * through the terminal functions.
 */
#include "verb.h"

#include "counted.h"
#include "filesearch.h"
#include "resolution.h"
#include "safefile.h"
#include "terminal.h"
#include "textrules.h"
#include "shown.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <exception>

namespace {

// Help and version are added by hand, not through verb.options, so typedNames and Verb::helpText
// repeat them; a change to their names here must be made in both, or a valid option would be
// missing from the help or from the suggestions.
void setUp(const Verb& verb, QCommandLineParser& parser)
{
    parser.setApplicationDescription(Wrapped(verb.description));
    // Qt's own help option would also offer --help-all for Qt's options, which the twin has not.
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("V"), QStringLiteral("version")},
                      QStringLiteral("Shows the version.")});
    parser.addOptions(verb.options);
    if (!verb.files.isEmpty())
        parser.addPositionalArgument(verb.files, verb.filesHelp, verb.files);
}

// Every name the verb's options answer to, as typed: "--drive", "-q".
QStringList typedNames(const Verb& verb)
{
    // Only the options that setUp adds by itself are written out; the verb's own follow from their
    // definitions. Hidden options are included too, so parseError knows them and may suggest them.
    QStringList names{QStringLiteral("-h"), QStringLiteral("--help"), QStringLiteral("-v"),
                      QStringLiteral("-V"), QStringLiteral("--version")};
    for (const QCommandLineOption& option : verb.options) {
        // One letter takes one dash and a longer name two, as Qt's parser reads them: "q" becomes
        // "-q", "quiet" becomes "--quiet".
        for (const QString& n : option.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
    }
    return names;
}

// How many single letters must change to make a into b.
qsizetype editDistance(const QString& a, const QString& b)
{
    // One row of the usual edit distance table is enough: before round i, row[j] holds the
    // distance from the first i - 1 letters of a to the first j of b. Letters added or dropped
    // count as well as letters replaced, and two swapped neighbours cost 2, so "--yse" is 2 away
    // from "--yes".
    QList<qsizetype> row(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // The value up and to the left is needed after its cell has been overwritten, so it is
        // carried along in diagonal, and above saves the next one before row[j] changes.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[j];
            // The three choices are dropping a letter of a, adding one of b, or replacing; the
            // comparison adds 0 for equal letters and 1 for different ones. Case counts.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// What Qt's parser refused, said again in the program's words with the argument as it was typed:
// "unknown option '--yse'; did you mean '--yes'?". Qt's own words where no argument explains it.
QString parseError(const Verb& verb, const QStringList& args, const QCommandLineParser& parser)
{
    // Called only after a failed parse. The first argument that is no known option is blamed;
    // failing that, a last option without its value; failing that, Qt's text is used.
    const QStringList known = typedNames(verb);
    for (const QString& arg : args) {
        // Everything behind a bare "--" is a file name, even if it starts with a dash.
        if (arg == QLatin1String("--"))
            break;
        // A single "-" is no option and is passed over with the plain arguments.
        if (!arg.startsWith(u'-') || arg.size() < 2)
            continue;
        // The value is cut off first, so that "--drive=E" is looked up as "--drive".
        const QString name = arg.section(u'=', 0, 0);
        const bool isLong = name.startsWith(QLatin1String("--"));
        // A long name must match whole. Behind a single dash each letter is looked up by itself,
        // since short switches may be joined: "-qy" passes when both "-q" and "-y" are known.
        if (isLong ? known.contains(name)
                   : std::all_of(name.cbegin() + 1, name.cend(), [&known](QChar c) {
                         return known.contains(QStringLiteral("-") + c);
                     }))
            continue;
        QString said = QStringLiteral("unknown option '%1'").arg(ShownName(name));
        // "-pictures" means "--pictures"; "--yse" most likely "--yes".
        const QString asLong = isLong ? name : u'-' + name;
        QString nearest;
        // Only a distance below this start value counts, so a suggestion is at most two edits
        // away. "-x" is compared as "--x", three edits from "--yes", and brings no suggestion for
        // it. On a tie the earlier name in known stays.
        qsizetype best = 3;
        for (const QString& candidate : known) {
            // One-letter names are no candidates: they are so short that nearly every short typing
            // error would be close to one.
            if (!candidate.startsWith(QLatin1String("--")))
                continue;
            if (const qsizetype d = editDistance(asLong, candidate); d < best) {
                best = d;
                nearest = candidate;
            }
        }
        if (!nearest.isEmpty())
            return said + QStringLiteral("; did you mean '%1'?").arg(nearest);
        return said + u'.';
    }
    for (const QString& arg : args) {
        // A value-taking option at the end of the line, with nothing behind it.
        if (arg == args.last() && known.contains(arg) && parser.errorText().contains(arg))
            return QStringLiteral("option '%1' needs a value.").arg(arg);
    }
    // Qt's text can quote what was typed, so it goes through ShownName like the other typed names.
    return ShownName(parser.errorText());
}

// What is wrong with what the parser read, or the empty text.
QString misuse(const Verb& verb, const QCommandLineParser& parser)
{
    // A switch given twice says the same twice; an option's value given twice is ambiguous.
    for (const QCommandLineOption& option : verb.options) {
        // An option without a value name is a switch and may be repeated.
        if (option.valueName().isEmpty())
            continue;
        // The verb's repeatable list is looked up by an option's first name, so it must hold that
        // one; the message uses the last, which is the long one where a short one comes first.
        const QString name = option.names().first();
        if (!verb.repeatable.contains(name) && parser.optionNames().count(name) > 1)
            return QStringLiteral("--%1 may be given only once.").arg(option.names().last());
    }
    if (verb.files.isEmpty() && !parser.positionalArguments().isEmpty())
        return QStringLiteral("Unknown argument %1.")
            .arg(ShownName(parser.positionalArguments().first()));
    return QString();
}

// Each argument that is no text, its bytes shown as \xNN, in the order given.
QStringList& namesNotText()
{
    // Made at the first call and kept until the program ends, so what NoteArgumentBytes adds is
    // still there when RunVerb reads it.
    static QStringList names;
    return names;
}

} // namespace

// Only takes note of the bad arguments; the refusal is RunVerb's, so that --help and --version
// still work. It must run before RunVerb, which otherwise finds the list empty. On Windows nothing
// is noted.
void NoteArgumentBytes(int argc, char* argv[])
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#else
    // Starts behind the program's own name, which is no argument of the user's.
    for (int i = 1; i < argc; ++i) {
        QByteArray bytes(argv[i]);
        // Stateless makes a character cut off at the end of the argument an error, where the
        // decoder would otherwise wait for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoded only when the result is made a text: then the decoder knows of errors.
        const QString decoded = utf8(bytes);
        if (!utf8.hasError())
            continue;
        // "--backup=DIR" names DIR.
        if (bytes.startsWith("--") && bytes.contains('='))
            bytes = bytes.mid(bytes.indexOf('=') + 1);
        namesNotText() << ShownBytes(bytes) +
                              QStringLiteral(": its name is not valid UTF-8 text; rename it");
    }
#endif
}

QString ExitStatusText()
{
    // Broken into lines by hand, because Wrapped would drop the indentation. The numbers must
    // agree with what the code returns, such as the 2 of usageError and the 1 of ForEachFile.
    return QStringLiteral(
        "Exit status:\n"
        "  0  All went well.\n"
        "  1  Something was refused or could not be read or written, or an import was\n"
        "     answered No; the reasons are on standard error. check: some song will not\n"
        "     show its picture.\n"
        "  2  The command was mistyped.\n"
        "  3  The run went well, but songs were left as they were for a reason in the\n"
        "     song itself (no time signature at its start; --at-start gives them their\n"
        "     picture); each is named on standard error.\n");
}

// Each line break in the text starts a new paragraph, and an empty paragraph stays an empty line
// without margin. Runs of spaces shrink to one.
QString Wrapped(const QString& text, int indent)
{
    constexpr qsizetype Width = 79;
    const QString margin(indent, u' ');
    QStringList lines;
    for (const QString& paragraph : text.split(u'\n')) {
        QString line;
        for (const QString& word : paragraph.split(u' ', Qt::SkipEmptyParts)) {
            // The width includes the margin, so an indent of 26 leaves 53 columns for words. A
            // word longer than that is not broken but gets a line of its own; the test for an
            // empty line keeps a blank line from appearing before it.
            if (!line.isEmpty() && margin.size() + line.size() + 1 + word.size() > Width) {
                // A line never starts with an option ("--midi"): read so by help2man and by
                // bash's completion, it would pass for one. The word before it goes along.
                const qsizetype blank = word.startsWith(u'-') ? line.lastIndexOf(u' ') : -1;
                // If "--pictures" no longer fits behind "Name the folders with", the line ends at
                // "folders" and the next becomes "with --pictures". A line of one word has no
                // blank to cut at; it goes out whole, and the option does start the next line.
                lines << margin + (blank > 0 ? line.left(blank) : line);
                line = blank > 0 ? line.mid(blank + 1) : QString();
            }
            line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        lines << (line.isEmpty() ? QString() : margin + line);
    }
    return lines.join(u'\n');
}

QString VersionText()
{
    return QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                         QCoreApplication::applicationVersion());
}

namespace {

// The verb's options as rows of an option table: "-y, --yes", "--drive <LETTER>".
QList<QPair<QString, QString>> optionRows(const QList<QCommandLineOption>& options)
{
    QList<QPair<QString, QString>> rows;
    for (const QCommandLineOption& option : options) {
        // Left out of the help and the summary only; the parser still accepts the option.
        if (option.flags().testFlag(QCommandLineOption::HiddenFromHelp))
            continue;
        QStringList names;
        for (const QString& n : option.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString shown = names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            shown += QStringLiteral(" <%1>").arg(option.valueName());
        rows.append({shown, option.description()});
    }
    return rows;
}

} // namespace

// The help and version rows are written out here because verb.options does not hold them; they
// must match setUp.
QString Verb::helpText() const
{
    // Laid out as Qt lays out help, within 79 columns.
    const QList<QPair<QString, QString>> rows =
        QList<QPair<QString, QString>>{
            {QStringLiteral("-h, --help"), QStringLiteral("Shows this help.")},
            {QStringLiteral("-v, -V, --version"), QStringLiteral("Shows the version.")}} +
        optionRows(options);
    // All four texts go in with one arg call, so a "%1" inside a description is not taken for a
    // place to fill.
    QString help = QStringLiteral("Usage: %1 %2\n%3\n\nOptions:\n%4")
                       .arg(QCoreApplication::applicationName(), usage(), Wrapped(description),
                            OptionTable(rows));
    if (!files.isEmpty())
        help += QStringLiteral("\nArguments:\n") + OptionTable({{files, filesHelp}});
    return help;
}

QString Verb::usage() const
{
    return name + QStringLiteral(" [options]") + (files.isEmpty() ? QString() : u' ' + files);
}

QString OptionTable(const QList<QPair<QString, QString>>& rows)
{
    // As Qt lays out a verb's --help: names, then the text from one column on.
    constexpr int Column = 26;
    QString table;
    for (const auto& [names, text] : rows) {
        const QString head = QStringLiteral("  ") + names;
        // Wrapped indents every line, but the names stand where the first margin would be, so that
        // one is cut off again.
        const QString body = Wrapped(text, Column).mid(Column);
        // Names share the line with their text only if two spaces remain between them, which
        // allows a head of 24 characters: "  --resolution <"W x H">" just fits. A longer head
        // stands alone and its text starts on the next line.
        table += head.size() + 2 <= Column ? head.leftJustified(Column) + body + u'\n'
                                           : head + u'\n' + QString(Column, u' ') + body + u'\n';
    }
    return table;
}

// Leaves out the help and version rows that helpText puts first, so that they are not repeated for
// each verb.
QString Verb::summary() const
{
    QList<QPair<QString, QString>> rows = optionRows(options);
    if (!files.isEmpty())
        rows.append({files, filesHelp});
    return usage() + QStringLiteral(":\n") + Wrapped(description, 2) + QStringLiteral("\n\n") +
           OptionTable(rows);
}

// Returns the status for a mistyped command, so a caller can print and leave in one statement. The
// reason is filled in together with the names, so percent signs in what the user typed stay as
// they are.
int VerbArguments::usageError(const QString& why) const
{
    err(QStringLiteral("%1 %2: %3\nTry '%1 %2 --help' for more information.\n")
            .arg(QCoreApplication::applicationName(), verb.name, why));
    return 2;
}

int RunVerb(const Verb& verb, const QStringList& args)
{
    QCommandLineParser parser;
    setUp(verb, parser);
    // parse, unlike process, reports failure to the caller instead of ending the program, which
    // leaves room for parseError. It skips the first entry as the program's path, and args does
    // not contain one.
    const bool parsed = parser.parse(QStringList{QCoreApplication::applicationFilePath()} + args);
    const VerbArguments arguments(verb, parser, parser.positionalArguments());
    setVerbName(verb.name);
    if (!parsed)
        return arguments.usageError(parseError(verb, args, parser));
    // Asked before misuse, so help is shown even when the rest of the line would be refused; an
    // option the parser does not know still comes first.
    if (parser.isSet(QStringLiteral("help"))) {
        out(verb.helpText());
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out(VersionText());
        return 0;
    }
    if (const QString wrong = misuse(verb, parser); !wrong.isEmpty())
        return arguments.usageError(wrong);
    // Qt prints a warning when asked about an option that was never added, so the parser is asked
    // for "quiet" only if the verb has it.
    const auto quiet = std::find_if(verb.options.cbegin(), verb.options.cend(), [](const auto& o) {
        return o.names().contains(QStringLiteral("quiet"));
    });
    setQuiet(quiet != verb.options.cend() && parser.isSet(QStringLiteral("quiet")));
    // A file or folder whose name is no text cannot be found by the text Qt made of it: each is
    // named, and nothing is done.
    if (!namesNotText().isEmpty()) {
        // Said as each song's line is: the name, and why.
        err(namesNotText().join(u'\n') + u'\n');
        return 1;
    }
    return verb.run(arguments);
}

QCommandLineOption QuietOption()
{
    return {{QStringLiteral("q"), QStringLiteral("quiet")},
            QStringLiteral("Print only the problems and the closing line.")};
}

// The default makes value() answer "I" when the option is not given, so DriveLetter needs no case
// for that.
QCommandLineOption DriveOption()
{
    return {QStringLiteral("drive"),
            QStringLiteral("The keyboard's drive letter for the stick (I unless given; C, E, I, J "
                           "or K on most keyboards)."),
            QStringLiteral("LETTER"), QStringLiteral("I")};
}

// Giving it again works only if the verb names "pictures" in its repeatable list; otherwise misuse
// refuses the second one. The same holds for MidiOption.
QCommandLineOption PicturesOption()
{
    return {QStringLiteral("pictures"),
            QStringLiteral("A folder of BMP pictures, searched with its subfolders; give it again "
                           "for more folders."),
            QStringLiteral("DIR")};
}

QCommandLineOption ResolutionOption()
{
    return {QStringLiteral("resolution"),
            QStringLiteral("The display's size: \"800 x 480\" or 800x480."),
            QStringLiteral("\"W x H\""), QStringLiteral("800 x 480")};
}

// On failure the size returned is invalid and wrong holds the reason; on success wrong is not
// touched, so the caller should pass it in empty.
QSize ResolutionOf(const VerbArguments& a, QString& wrong)
{
    const QString text = a.value(QStringLiteral("resolution"));
    const QSize size = ParseResolutionOption(text);
    // The typed text is filled in last, so a percent sign in it cannot be mistaken for a place to
    // fill.
    if (!size.isValid())
        wrong = QStringLiteral("--resolution takes the display's size, such as \"800 x 480\" or "
                               "800x480, each side from 1 to %1; not \"%2\".")
                    .arg(MaxPictureSide)
                    .arg(ShownName(text));
    return size;
}

QCommandLineOption KeepOldOption()
{
    return {QStringLiteral("keep-old"), QStringLiteral("Keep the picture events the songs hold.")};
}

QCommandLineOption NoInsertOption()
{
    return {QStringLiteral("no-insert"), QStringLiteral("Add no picture event.")};
}

QCommandLineOption AtStartOption()
{
    return {QStringLiteral("at-start"),
            QStringLiteral("Give a song with no time signature at its start its picture all the "
                           "same: behind its tempo at tick 0, or else as its first event.")};
}

QCommandLineOption TileOption()
{
    return {QStringLiteral("tile"),
            QStringLiteral("Ask the keyboard to tile the picture over its display (display byte "
                           "01) rather than centre it (00, the default).")};
}

PictureDisplay DisplayOf(const VerbArguments& a)
{
    return a.isSet(QStringLiteral("tile")) ? PictureDisplay::Tiled : PictureDisplay::Centred;
}

QCommandLineOption StickRootOption()
{
    return {QStringLiteral("stick-root"),
            QStringLiteral("The folder that will be the top of the stick, for pictures made ready "
                           "on this computer and copied to a stick later: their keyboard paths "
                           "start there."),
            QStringLiteral("DIR")};
}

// Leaving the option out is fine; an empty name is refused, since it is no folder.
QString CheckStickRoot(const VerbArguments& a)
{
    if (!a.isSet(QStringLiteral("stick-root")))
        return QString();
    const QString root = a.value(QStringLiteral("stick-root"));
    if (!QFileInfo(root).isDir())
        return QStringLiteral("--stick-root \"%1\" is no folder.").arg(ShownName(root));
    return QString();
}

QCommandLineOption YesOption()
{
    return {{QStringLiteral("y"), QStringLiteral("yes")},
            QStringLiteral("Answer the question with Yes.")};
}

// Works on its own copy and replaces whatever flags the option had.
QCommandLineOption Hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

QCommandLineOption DryRunOption()
{
    return {{QStringLiteral("n"), QStringLiteral("dry-run")},
            QStringLiteral("Say for every song what would be done; write nothing, ask nothing.")};
}

QCommandLineOption MidiOption()
{
    return {QStringLiteral("midi"),
            QStringLiteral("A folder of songs, searched with its subfolders; give it again for "
                           "more folders."),
            QStringLiteral("DIR")};
}

QString DriveLetter(const VerbArguments& a)
{
    const QString drive = a.value(QStringLiteral("drive"));
    // The size is tested first, so at(0) is never reached on an empty text. The limit of 128 keeps
    // out letters such as "Ä": "e" gives "E", while "E:", "7" and "Ä" give the empty text.
    const bool letter = drive.size() == 1 && drive.at(0).isLetter() && drive.at(0).unicode() < 128;
    return letter ? drive.toUpper() : QString();
}

QString CheckDrive(const VerbArguments& a)
{
    if (!DriveLetter(a).isEmpty())
        return QString();
    return QStringLiteral("--drive takes one letter, such as I, not \"%1\".")
        .arg(ShownName(a.value(QStringLiteral("drive"))));
}

QString CheckFolderOptions(const VerbArguments& a)
{
    if (!a.isSet(QStringLiteral("pictures")) || !a.isSet(QStringLiteral("midi")))
        return QStringLiteral("Name the folders with --pictures and --midi.");
    for (const QString& option : {QStringLiteral("pictures"), QStringLiteral("midi")}) {
        // An empty QString equals both a null and an empty value, so "--midi=" is caught even
        // among several good folders.
        if (a.values(option).contains(QString()))
            return QStringLiteral("--%1 needs a folder name, not the empty text.").arg(option);
    }
    return QString();
}

// A failure does not end the run: if the second of three files fails, the third is still worked on
// and the result is 1. When work returns false nothing is printed here; only an exception's text
// is.
int ForEachFile(const QStringList& files, const std::function<bool(const QString&)>& work)
{
    int status = 0;
    for (const QString& file : files) {
        try {
            if (!work(file))
                status = 1;
        } catch (const std::exception& e) {
            err(QStringLiteral("%1: %2\n").arg(ShownName(file), QString::fromUtf8(e.what())));
            status = 1;
        }
    }
    return status;
}

bool FoldersExist(const QStringList& folders)
{
    // The loop goes on after the first bad folder, so that one run names them all. An empty list
    // counts as existing.
    bool all = true;
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!info.isDir()) {
            complain(info.exists()
                         ? QStringLiteral("\"%1\" is not a folder.").arg(ShownName(folder))
                         : QStringLiteral("The folder \"%1\" does not exist.")
                               .arg(ShownName(folder)));
            all = false;
        }
    }
    return all;
}

// Keeps the order and the spelling of the first mention; links and relative paths to the same
// folder count as that folder.
QStringList UniqueFolders(const QStringList& folders)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QString real = QFileInfo(folder).canonicalFilePath();
        // The canonical path is empty for a folder that does not exist. Such names are all kept,
        // so that they are not taken for one another and FoldersExist can name each.
        if (real.isEmpty() || !seen.contains(real)) {
            seen.insert(real);
            unique << folder;
        }
    }
    return unique;
}

// status is only ever raised to 1, so the caller sets it beforehand and may pass the same one to
// several searches. Files that were found are returned even when others could not be reached.
QStringList FindFilesBelow(const QStringList& folders, const QString& mask, int& status,
                           QHash<QString, FoundAs>* found)
{
    const FoundFiles listed = mask == SongMask ? FindSongs(folders) : FindFiles(folders, mask);
    for (const QString& same : listed.sameSong)
        warning(same);
    const QString unreachable = UnreachableFilesMessage(listed.unreachable);
    if (!unreachable.isEmpty()) {
        complain(unreachable);
        status = 1;
    }
    // The caller may pass null if it has no use for how each file was found.
    if (found)
        *found = listed.found;
    return listed.files;
}

QString FolderNames(const QStringList& folders)
{
    QStringList shown;
    for (const QString& folder : folders)
        shown << u'"' + ShownName(folder) + u'"';
    return shown.join(QStringLiteral(", "));
}

QCommandLineOption BackupOption()
{
    return {QStringLiteral("backup"),
            QStringLiteral("Copy each song into DIR, at its own path below it, before it is "
                           "changed; a copy kept there from an earlier run stays."),
            QStringLiteral("DIR")};
}

// FolderLiesWithin takes the inner folder first. The root can lie within the backup only if the
// backup is the root itself, and then a song's own path below it is the song. The empty name is
// refused before either comparison.
QString CheckBackupFolder(const VerbArguments& a, const QStringList& searched)
{
    if (!a.isSet(QStringLiteral("backup")))
        return QString();
    const QString backup = a.value(QStringLiteral("backup"));
    if (backup.isEmpty())
        return QStringLiteral("--backup needs a folder name, not the empty text.");
    // Compared by device and inode on the way up, so that neither a link nor a second mount
    // can hide the backup inside a searched folder; a folder that does not exist yet is taken
    // from the nearest one above it that does.
    if (FolderLiesWithin(QDir::rootPath(), backup))
        return QStringLiteral("--backup \"%1\" would put each copy in the place of its song.")
            .arg(ShownName(backup));
    for (const QString& folder : searched) {
        if (FolderLiesWithin(backup, folder)) {
            return QStringLiteral("--backup \"%1\" lies inside \"%2\": the next run would list "
                                  "the copies. Choose a folder outside it.")
                .arg(ShownName(backup), ShownName(folder));
        }
    }
    return QString();
}

void ReportSong(const QString& song, const EditResult& r, RunTally::Fate fate, bool dryRun,
                const QString& keyboardPath)
{
    const QString shown = ShownName(song);
    // What was written, when the song changed on disk (or would in a dry run).
    const auto sayWritten = [&] {
        // Builds a line such as "a.mid: written, 2 old picture events removed, picture event
        // added"; the parts about removing and adding appear only if they took place.
        QString done = dryRun ? QStringLiteral("would be written") : QStringLiteral("written");
        if (r.removed > 0)
            done += QStringLiteral(", ") +
                    Counted(r.removed, QStringLiteral("old picture event"),
                            QStringLiteral("old picture events")) +
                    QStringLiteral(" removed");
        if (r.inserted)
            done += keyboardPath.isEmpty()
                        ? QStringLiteral(", picture event added")
                        : QStringLiteral(", picture %1 added").arg(ShownName(keyboardPath));
        say(QStringLiteral("%1: %2\n").arg(shown, done));
    };
    switch (fate) {
    case RunTally::Fate::Refused:
        err(QStringLiteral("%1: %2\n").arg(shown, ShownName(r.reason)));
        return;
    case RunTally::Fate::Written:
        sayWritten();
        return;
    case RunTally::Fate::HeldAlready:
        // A song without a picture event from this run or an earlier one has nothing to say about
        // a picture, hence the second wording.
        say(QStringLiteral("%1: %2\n")
                .arg(shown, r.inserted || r.heldAlready ? QStringLiteral("already holds this picture")
                                                        : QStringLiteral("nothing to change")));
        return;
    case RunTally::Fate::LeftInSong: {
        // Its old picture events may be gone all the same: said as written, then why it got none.
        if (!r.unchanged)
            sayWritten();
        QString why = r.notInserted;
        // Depends on the exact words in notInserted; a reason phrased differently is shown
        // unchanged in a dry run as well.
        if (dryRun)
            why.replace(QStringLiteral("no picture event added"),
                        QStringLiteral("no picture event would be added"));
        err(QStringLiteral("%1: %2\n").arg(shown, why));
        return;
    }
    // Listed by name rather than under a default, so a compiler that warns about unhandled cases
    // can point out a fate added later.
    case RunTally::Fate::NoPicture:
    case RunTally::Fate::NotTried:
        return; // never edited
    }
}

ExitStatus Worse(ExitStatus a, ExitStatus b)
{
    // The numbers themselves do not order the outcomes: songs left is 3 in the exit status text,
    // yet a failure, 1, is worse. So Worse(SongsLeft, Failed) gives Failed, and SongsLeft wins
    // over a run that went well.
    const auto rank = [](ExitStatus s) { return s == Failed ? 2 : s == SongsLeft ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}
