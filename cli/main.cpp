// midiselvarinebmp-cli: the window's work without the window.
// Exit status: 0 when all went well, 1 when a file or the run was refused, 2 for wrong usage.

#include "batchimport.h"
#include "filesearch.h"
#include "midifile.h"
#include "midiwalk.h"
#include "picturecommand.h"
#include "pictureevent.h"
#include "templates.h"
#include "textrules.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

const char Usage[] =
    "Usage:\n"
    "  midiselvarinebmp-cli command PICTURE [--drive LETTER]\n"
    "  midiselvarinebmp-cli inspect MIDI...\n"
    "  midiselvarinebmp-cli edit MIDI... --command \"FF 7F ...\" [--keep-old] [--no-insert]\n"
    "  midiselvarinebmp-cli import --pictures DIR... --midi DIR... [--resolution \"800 x 480\"]\n"
    "                              [--drive LETTER] [--keep-old] [--no-insert] [--yes]\n"
    "  midiselvarinebmp-cli template --pictures DIR... --midi DIR [--yes]\n"
    "\n"
    "command  prints the picture's size, its path as the keyboard sees it and the picture\n"
    "         event as hex text for XGWorks and MixMaster. The keyboard's drive letter is I\n"
    "         unless --drive names another (C, E, I, J or K on most keyboards).\n"
    "inspect  prints each song's MIDI format and the picture events it holds: the track,\n"
    "         the time in ticks and the picture's path.\n"
    "edit     writes the picture event (the MixMaster command) into each song (*.mid),\n"
    "         behind its time signature or tempo, after removing the picture events it held.\n"
    "         --keep-old keeps those; --no-insert adds none. A song is rewritten safely:\n"
    "         if anything goes wrong, it stays as it was.\n"
    "import   the window's batch import: every song below --midi gets the picture of the\n"
    "         same name below --pictures, if the picture has the --resolution (800 x 480\n"
    "         unless given). It asks before it writes; --yes answers Yes, and without a\n"
    "         terminal to ask on, the answer is No.\n"
    "template creates an empty song in --midi for every picture below --pictures, ready\n"
    "         for an import. It asks before it replaces songs that exist already.\n"
    "\n"
    "--pictures and --midi may be given more than once to name several folders (template\n"
    "takes one --midi). A folder name is taken whole, \";\" included.\n";

void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}
void err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

int usageError(const QString& why)
{
    err(why + QStringLiteral("\n\n") + QString::fromLatin1(Usage));
    return 2;
}

// A verb's arguments: "--name value" options, plain switches, and the files named. An option
// named in `repeatable` may be given more than once; every other only once.
struct Arguments {
    QHash<QString, QStringList> options;
    QStringList files;
    bool has(const char* name) const { return options.contains(QLatin1String(name)); }
    QString value(const char* name, const QString& otherwise = QString()) const
    {
        const QStringList v = options.value(QLatin1String(name));
        return v.isEmpty() ? otherwise : v.last();
    }
    QStringList values(const char* name) const { return options.value(QLatin1String(name)); }
};

// Reads args into a; returns what is wrong with them, or the empty text.
QString parseArguments(const QStringList& args, const QStringList& valued,
                       const QStringList& switches, Arguments& a, bool takesFiles = true,
                       const QStringList& repeatable = {})
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (a.options.contains(arg) && !repeatable.contains(arg))
            return QStringLiteral("%1 may be given only once.").arg(arg);
        if (valued.contains(arg)) {
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value.").arg(arg);
            a.options[arg] << args.at(++i);
        } else if (switches.contains(arg)) {
            a.options.insert(arg, {});
        } else if (arg.startsWith(QLatin1String("--")) || !takesFiles) {
            return QStringLiteral("Unknown argument %1.").arg(arg);
        } else {
            a.files << arg;
        }
    }
    return QString();
}

// The folders of a folder option; what is wrong with them, or the empty text. An empty name
// names no folder (it is never taken for the working folder).
QString checkFolderNames(const Arguments& a, const char* option)
{
    for (const QString& folder : a.values(option)) {
        if (folder.isEmpty())
            return QStringLiteral("%1 needs a folder name, not the empty text.")
                .arg(QLatin1String(option));
    }
    return QString();
}

// Says which of the folders do not exist, on standard error; true when all do.
bool foldersExist(const QStringList& folders)
{
    bool all = true;
    for (const QString& folder : folders) {
        if (!QFileInfo(folder).isDir()) {
            err(QStringLiteral("The folder \"%1\" does not exist.\n").arg(folder));
            all = false;
        }
    }
    return all;
}

// The files below the folders; what cannot be listed goes to standard error.
QStringList findFiles(const QStringList& folders, const QString& mask, int& status)
{
    const FoundFiles found = FindFiles(folders, mask);
    const QString unreachable = UnreachableFilesMessage(found);
    if (!unreachable.isEmpty()) {
        err(unreachable + u'\n');
        status = 1;
    }
    return found.files;
}

// The keyboard's drive letter from --drive (I when not given), or the empty text when it is
// not one letter.
QString driveLetter(const Arguments& a)
{
    const QString drive = a.value("--drive", QStringLiteral("I"));
    const bool letter = drive.size() == 1 && drive.at(0).isLetter() && drive.at(0).unicode() < 128;
    return letter ? drive.toUpper() : QString();
}

QString folderNames(const QStringList& folders)
{
    return u'"' + folders.join(QStringLiteral("\", \"")) + u'"';
}

int runCommand(const QStringList& args)
{
    Arguments a;
    const QString wrong = parseArguments(args, {"--drive"}, {}, a);
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (a.files.size() != 1)
        return usageError(QStringLiteral("Name one picture."));
    const QString picture = a.files.first();
    const QString drive = driveLetter(a);
    if (drive.isEmpty())
        return usageError(QStringLiteral("--drive takes one letter, such as I, not \"%1\".")
                              .arg(a.value("--drive")));

    try {
        const PictureCommand c = BuildImageCommand(picture, drive);
        out(QStringLiteral("ResolutionText: %1\nKeyboardPath: %2\nXGWorksCommand: %3\n"
                           "MixMasterCommand: %4\n")
                .arg(c.ResolutionText, c.KeyboardPath, c.XGWorksCommand, c.MixMasterCommand));
        return 0;
    } catch (const std::exception& e) {
        err(QString::fromUtf8(e.what()) + u'\n');
        return 1;
    }
}

// The path of a picture event, with control characters shown as \xNN so that a path cannot
// play tricks on the terminal.
QString pathOfImageEvent(const quint8* bytes, const MidiEvent& e)
{
    // Behind 43 7B 21 come two more fixed bytes, then the path.
    const quint32 skip = qMin<quint32>(5, e.dataLength);
    const QString path = QString::fromUtf8(
        reinterpret_cast<const char*>(bytes + e.dataStart + skip), e.dataLength - skip);
    QString shown;
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            shown +=
                QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else
            shown += c;
    }
    return shown;
}

int runInspect(const QStringList& args)
{
    Arguments a;
    const QString wrong = parseArguments(args, {}, {}, a);
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (a.files.isEmpty())
        return usageError(QStringLiteral("Name at least one MIDI file."));
    int status = 0;
    MidiBuffer& buffer = TheMidiBuffer();
    for (const QString& file : a.files) {
        try {
            // Looking changes nothing, so a song on a read-only medium can be looked at.
            const ReadOutcome read = ReadMidiFile(file, buffer, SongAccess::ReadOnly);
            QString refusal = ReadRefusal(read);
            MapResult map;
            if (refusal.isEmpty()) {
                map = MapMidiFile(buffer.bytes, buffer.count);
                refusal = map.reason;
            }
            if (!refusal.isEmpty()) {
                err(QStringLiteral("%1: %2\n").arg(file, refusal));
                status = 1;
                continue;
            }
            out(QStringLiteral("%1: format %2, %3 tracks\n")
                    .arg(file, FormatText(buffer))
                    .arg(map.layout.tracks.size()));
            for (const TimedEvent& t : ListEvents(buffer.bytes, map.layout)) {
                if (t.event.picture) {
                    out(QStringLiteral("  picture event: track %1, tick %2, %3\n")
                            .arg(t.track + 1)
                            .arg(t.tick)
                            .arg(pathOfImageEvent(buffer.bytes, t.event)));
                }
            }
        } catch (const std::exception& e) {
            err(QStringLiteral("%1: %2\n").arg(file, QString::fromUtf8(e.what())));
            status = 1;
        }
    }
    return status;
}

// Whether a name's last extension is ".mid" in some letter case: the edit writes a song back
// under that name, so any other name would write a different file.
bool isMidName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && asciiUpper(name.mid(dot)) == QStringLiteral(".MID");
}

// What is wrong with the --command text, or the empty text: it must be one picture event.
QString checkPictureCommand(const QString& commandText)
{
    CommandBytes command;
    try {
        command = ParseCommandText(commandText);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()) + u'.';
    }
    if (command.odd || !IsOnePictureEvent(command.bytes))
        return QStringLiteral("--command must be one picture event: FF 7F, a length byte, "
                              "43 7B 21 00 00 and the picture's path, as the command verb "
                              "prints it.");
    return QString();
}

int runEdit(const QStringList& args)
{
    Arguments a;
    const QString wrong = parseArguments(args, {"--command"}, {"--keep-old", "--no-insert"}, a);
    if (!wrong.isEmpty())
        return usageError(wrong);
    const QStringList& files = a.files;
    const QString commandText = a.value("--command");
    const bool keepOld = a.has("--keep-old"), noInsert = a.has("--no-insert");
    if (files.isEmpty())
        return usageError(QStringLiteral("Name at least one MIDI file."));
    for (const QString& file : files) {
        if (!isMidName(file))
            return usageError(QStringLiteral("\"%1\" is not named *.mid: the edit writes a song "
                                             "back under a name ending in .mid, which would be "
                                             "another file.")
                                  .arg(file));
    }
    if (!a.has("--command") && !noInsert)
        return usageError(QStringLiteral("Give the picture command with --command."));
    // Checked before any song is touched.
    if (a.has("--command")) {
        const QString bad = checkPictureCommand(commandText);
        if (!bad.isEmpty())
            return usageError(bad);
    }

    int status = 0;
    for (const QString& file : files) {
        try {
            const EditResult r = EditMidiFile(file, commandText, !keepOld, !noInsert);
            if (r.refused()) {
                err(QStringLiteral("%1: %2\n").arg(file, r.reason));
                status = 1;
                continue;
            }
            QString done = QStringLiteral("%1: written").arg(file);
            if (r.removed > 0)
                done += QStringLiteral(", %1 old picture event(s) removed").arg(r.removed);
            if (r.inserted)
                done += QStringLiteral(", picture event added");
            out(done + u'\n');
            if (!r.notInserted.isEmpty() && !noInsert) {
                err(QStringLiteral("%1: %2\n").arg(file, r.notInserted));
                status = 1;
            }
        } catch (const std::exception& e) {
            err(QStringLiteral("%1: %2\n").arg(file, QString::fromUtf8(e.what())));
            status = 1;
        }
    }
    return status;
}

// The window's questions on the terminal: --yes answers Yes; with no terminal, the answer is No.
bool askOnTerminal(const QString& question, bool yes)
{
    out(question + QStringLiteral(" [y/N] "));
    if (yes) {
        out(QStringLiteral("yes (--yes)\n"));
        return true;
    }
    if (!isatty(fileno(stdin))) {
        out(QStringLiteral("no (no terminal to answer on; --yes answers Yes)\n"));
        return false;
    }
    std::fflush(stdout);
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

class TerminalBatchView final : public BatchView
{
public:
    explicit TerminalBatchView(bool yes) : yes(yes) {}
    void setField(BatchField field, const QString& text) override
    {
        if (field == BatchField::CurrentSong)
            out(QStringLiteral("%1\n").arg(text));
    }
    void setProgress(int, int, int) override {}
    void showLists(const BatchLists& shown) override { lists = shown; }
    // The run's refusals (a picture name twice, more pictures than songs).
    void message(const QString& text) override { err(text + u'\n'); }
    bool ask(const QString& text) override
    {
        // With no pair there is nothing to ask about; the caller says why.
        return !lists.midis.isEmpty() && askOnTerminal(text, yes);
    }
    bool processPendingMessages() override { return true; }

private:
    const bool yes;
    BatchLists lists;
};

// Why an import that wrote nothing ended, in the twin's words; empty when the run says it
// itself or the user said No.
QString whyNothingWasImported(const BatchReport& report, const BatchLists& lists,
                              const BatchSettings& settings, const Arguments& a)
{
    const QString pictures = folderNames(a.values("--pictures"));
    switch (report.end) {
    case BatchEnd::NoPictures:
        return QStringLiteral("No BMP picture below %1.").arg(pictures);
    case BatchEnd::NoSongs:
        return QStringLiteral("No MIDI file below %1.").arg(folderNames(a.values("--midi")));
    case BatchEnd::NoPictureOfSize:
        return QStringLiteral("No picture of %1 below %2 (%3 picture(s) of other sizes).")
            .arg(settings.resolution, pictures)
            .arg(lists.rejected.size());
    default:
        return QString();
    }
}

int runImport(const QStringList& args)
{
    Arguments a;
    const QString wrong =
        parseArguments(args, {"--pictures", "--midi", "--resolution", "--drive"},
                       {"--keep-old", "--no-insert", "--yes"}, a, false, {"--pictures", "--midi"});
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (!a.has("--pictures") || !a.has("--midi"))
        return usageError(QStringLiteral("Name the folders with --pictures and --midi."));
    for (const char* option : {"--pictures", "--midi"}) {
        if (const QString bad = checkFolderNames(a, option); !bad.isEmpty())
            return usageError(bad);
    }
    const QString drive = driveLetter(a);
    if (drive.isEmpty())
        return usageError(QStringLiteral("--drive takes one letter, such as I, not \"%1\".")
                              .arg(a.value("--drive")));
    if (!foldersExist(a.values("--pictures") + a.values("--midi")))
        return 1;

    int status = 0;
    BatchLists lists;
    lists.pictures = findFiles(a.values("--pictures"), PictureMask, status);
    lists.midis = findFiles(a.values("--midi"), SongMask, status);
    const BatchSettings settings{a.value("--resolution", QStringLiteral("800 x 480")), drive,
                                 !a.has("--keep-old"), !a.has("--no-insert")};
    out(QStringLiteral("%1 pictures and %2 MIDI files found.\n")
            .arg(lists.pictures.size())
            .arg(lists.midis.size()));
    TerminalBatchView view(a.has("--yes"));
    const BatchReport report = RunBatchImport(lists, settings, view);
    if (!report.error.isEmpty())
        err(report.error + u'\n');
    const QString why = whyNothingWasImported(report, lists, settings, a);
    if (!why.isEmpty())
        err(why + u'\n');
    const QString closing = BatchClosingMessage(report);
    if (!closing.isEmpty())
        err(closing + u'\n');
    if (report.importRan)
        out(QStringLiteral("%1 MIDI file(s) written.\n").arg(report.written));
    const bool allWell = report.importRan && report.error.isEmpty() && report.skipped.isEmpty();
    return allWell ? status : 1;
}

int runTemplate(const QStringList& args)
{
    Arguments a;
    const QString wrong =
        parseArguments(args, {"--pictures", "--midi"}, {"--yes"}, a, false, {"--pictures"});
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (!a.has("--pictures") || !a.has("--midi"))
        return usageError(QStringLiteral("Name the folders with --pictures and --midi."));
    for (const char* option : {"--pictures", "--midi"}) {
        if (const QString bad = checkFolderNames(a, option); !bad.isEmpty())
            return usageError(bad);
    }
    if (!foldersExist(a.values("--pictures") + a.values("--midi")))
        return 1;

    int status = 0;
    const QStringList pictures = findFiles(a.values("--pictures"), PictureMask, status);
    if (pictures.isEmpty()) {
        err(QStringLiteral("No BMP picture below %1.\n").arg(folderNames(a.values("--pictures"))));
        return 1;
    }
    const bool yes = a.has("--yes");
    const TemplateRun run =
        CreateTemplateSongs(pictures, a.value("--midi"), [yes](int existing, int total) {
            return askOnTerminal(ReplaceSongsQuestion(existing, total), yes);
        });
    for (const QString& written : run.written)
        out(written + u'\n');
    if (!run.refusal.isEmpty())
        err(run.refusal + u'\n');
    const QString closing = TemplateClosingMessage(run);
    if (!closing.isEmpty())
        err(closing + u'\n');
    if (!run.error.isEmpty())
        err(run.error + u'\n');
    out(QStringLiteral("%1 MIDI file(s) created.\n").arg(run.written.size()));
    const bool allWell = run.refusal.isEmpty() && run.error.isEmpty() && run.skipped.isEmpty();
    return allWell ? status : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usageError(QStringLiteral("Say what to do."));
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") ||
        verb == QLatin1String("help")) {
        out(QString::fromLatin1(Usage));
        return 0;
    }
    if (verb == QLatin1String("command"))
        return runCommand(args);
    if (verb == QLatin1String("inspect"))
        return runInspect(args);
    if (verb == QLatin1String("edit"))
        return runEdit(args);
    if (verb == QLatin1String("import"))
        return runImport(args);
    if (verb == QLatin1String("template"))
        return runTemplate(args);
    return usageError(QStringLiteral("Unknown command \"%1\".").arg(verb));
}
