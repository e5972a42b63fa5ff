// midiselvarinebmp-cli: the window's work without the window.
// Exit status: 0 when all went well, 1 when a file or the run was refused, 2 for wrong usage.

#include "batchimport.h"
#include "filesearch.h"
#include "imagecommand.h"
#include "midifile.h"
#include "midiwalk.h"
#include "templates.h"

#include <QCoreApplication>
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
    "  midiselvarinebmp-cli import --pictures DIR --midi DIR [--resolution \"800 x 480\"]\n"
    "                              [--drive LETTER] [--keep-old] [--no-insert] [--yes]\n"
    "  midiselvarinebmp-cli template --pictures DIR --midi DIR [--yes]\n"
    "\n"
    "command  prints the picture's size, its path as the keyboard sees it and the picture\n"
    "         event as hex text for XGWorks and MixMaster. The keyboard's drive letter is I\n"
    "         unless --drive names another (C, E, I, J or K on most keyboards).\n"
    "inspect  prints each song's MIDI format and the picture events it holds: the track,\n"
    "         the time in ticks and the picture's path.\n"
    "edit     writes the picture event (the MixMaster command) into each song, behind its\n"
    "         time signature or tempo, after removing the picture events it held.\n"
    "         --keep-old keeps those; --no-insert adds none. A song is rewritten safely:\n"
    "         if anything goes wrong, it stays as it was.\n"
    "import   the window's batch import: every song below --midi gets the picture of the\n"
    "         same name below --pictures, if the picture has the --resolution (800 x 480\n"
    "         unless given). It asks before it writes; --yes answers Yes, and without a\n"
    "         terminal to ask on, the answer is No.\n"
    "template creates an empty song in --midi for every picture below --pictures, ready\n"
    "         for an import. It asks before it replaces songs that exist already.\n";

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

// A verb's arguments: "--name value" options, plain switches, and the files named.
struct Arguments {
    QHash<QString, QString> options;
    QStringList files;
    bool has(const char* name) const { return options.contains(QLatin1String(name)); }
    QString value(const char* name, const QString& otherwise = QString()) const
    {
        return options.value(QLatin1String(name), otherwise);
    }
};

// Reads args into a; returns what is wrong with them, or the empty text.
QString parseArguments(const QStringList& args, const QStringList& valued,
                       const QStringList& switches, Arguments& a, bool takesFiles = true)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (valued.contains(arg)) {
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value.").arg(arg);
            a.options.insert(arg, args.at(++i));
        } else if (switches.contains(arg)) {
            a.options.insert(arg, QString());
        } else if (arg.startsWith(QLatin1String("--")) || !takesFiles) {
            return QStringLiteral("Unknown argument %1.").arg(arg);
        } else {
            a.files << arg;
        }
    }
    return QString();
}

// The keyboard's drive letter from --drive (I when not given), or the empty text when it is
// not one letter.
QString driveLetter(const Arguments& a)
{
    const QString drive = a.value("--drive", QStringLiteral("I"));
    const bool letter = drive.size() == 1 && drive.at(0).isLetter() && drive.at(0).unicode() < 128;
    return letter ? drive.toUpper() : QString();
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
        const ImageCommand c = BuildImageCommand(picture, drive);
        out(QStringLiteral("ResolutionText: %1\nKeyboardPath: %2\nXGWorksCommand: %3\n"
                           "MixMasterCommand: %4\n")
                .arg(c.ResolutionText, c.KeyboardPath, c.XGWorksCommand, c.MixMasterCommand));
        return 0;
    } catch (const std::exception& e) {
        err(QString::fromUtf8(e.what()) + u'\n');
        return 1;
    }
}

QString pathOfImageEvent(const quint8* bytes, const MidiEvent& e)
{
    // Behind 43 7B 21 come two more fixed bytes, then the path.
    const quint32 skip = qMin<quint32>(5, e.dataLength);
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes + e.dataStart + skip),
                             e.dataLength - skip);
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
            // Opened as the edit opens it, so a song that cannot be edited says so here too.
            const ReadOutcome read = ReadMidiFile(file, buffer);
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
                if (IsImageEvent(t.event, buffer.bytes)) {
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
    if (!a.has("--command") && !noInsert)
        return usageError(QStringLiteral("Give the picture command with --command."));

    // Checked before any song is touched: exactly one FF 7F event whose length byte is right.
    if (!noInsert) {
        CommandBytes command;
        try {
            command = ParseCommandText(commandText);
        } catch (const std::exception& e) {
            return usageError(QString::fromUtf8(e.what()) + u'.');
        }
        const QByteArray& b = command.bytes;
        const bool oneEvent = !command.odd && b.size() >= 3 && quint8(b[0]) == 0xFF &&
                              quint8(b[1]) == 0x7F && quint8(b[2]) <= 0x7F &&
                              b.size() == quint8(b[2]) + 3;
        if (!oneEvent)
            return usageError(QStringLiteral("--command must be one picture event: FF 7F, a "
                                             "length byte, and exactly that many bytes, as the "
                                             "command verb prints it."));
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
        if (field == BatchField::Edit6)
            out(QStringLiteral("%1\n").arg(text));
    }
    void setProgress(int, int, int) override {}
    void showLists(const BatchLists&) override {}
    void message(const QString& text) override { out(text + u'\n'); }
    bool ask(const QString& text) override { return askOnTerminal(text, yes); }
    bool processPendingMessages() override { return true; }

private:
    const bool yes;
};

int runImport(const QStringList& args)
{
    Arguments a;
    const QString wrong = parseArguments(args, {"--pictures", "--midi", "--resolution", "--drive"},
                                         {"--keep-old", "--no-insert", "--yes"}, a, false);
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (!a.has("--pictures") || !a.has("--midi"))
        return usageError(QStringLiteral("Name the folders with --pictures and --midi."));
    const QString drive = driveLetter(a);
    if (drive.isEmpty())
        return usageError(QStringLiteral("--drive takes one letter, such as I, not \"%1\".")
                              .arg(a.value("--drive")));

    BatchLists lists;
    lists.pictures = FindFiles(a.value("--pictures"), QStringLiteral("*.BMP"));
    lists.midis = FindFiles(a.value("--midi"), QStringLiteral("*.MID"));
    const BatchSettings settings{a.value("--resolution", QStringLiteral("800 x 480")), drive,
                                 !a.has("--keep-old"), !a.has("--no-insert")};
    out(QStringLiteral("%1 pictures and %2 MIDI files found.\n")
            .arg(lists.pictures.size())
            .arg(lists.midis.size()));
    TerminalBatchView view(a.has("--yes"));
    const BatchReport report = Button5Run(lists, settings, view);
    if (!report.error.isEmpty())
        err(report.error + u'\n');
    const QString closing = BatchClosingMessage(report);
    if (!closing.isEmpty())
        err(closing + u'\n');
    if (report.importRan)
        out(QStringLiteral("%1 MIDI file(s) written.\n").arg(report.written));
    const bool allWell = report.importRan && report.error.isEmpty() && report.skipped.isEmpty();
    return allWell ? 0 : 1;
}

int runTemplate(const QStringList& args)
{
    Arguments a;
    const QString wrong = parseArguments(args, {"--pictures", "--midi"}, {"--yes"}, a, false);
    if (!wrong.isEmpty())
        return usageError(wrong);
    if (!a.has("--pictures") || !a.has("--midi"))
        return usageError(QStringLiteral("Name the folders with --pictures and --midi."));
    const bool yes = a.has("--yes");
    const TemplateRun run =
        CreateTemplateSongs(FindFiles(a.value("--pictures"), QStringLiteral("*.BMP")),
                            a.value("--midi"), [yes](int existing, int total) {
                                return askOnTerminal(ReplaceSongsQuestion(existing, total), yes);
                            });
    for (const QString& written : run.written)
        out(written + u'\n');
    if (!run.refusal.isEmpty())
        err(run.refusal + u'\n');
    for (const QString& skipped : run.skipped)
        err(skipped + u'\n');
    if (!run.error.isEmpty())
        err(run.error + u'\n');
    out(QStringLiteral("%1 MIDI file(s) created.\n").arg(run.written.size()));
    return run.refusal.isEmpty() && run.error.isEmpty() && run.skipped.isEmpty() ? 0 : 1;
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
