// midiselvarinebmp-cli: the window's work without the window.
// Exit status: 0 when all went well, 1 when a file or the run was refused, 2 for wrong usage.

#include "imagecommand.h"
#include "midifile.h"
#include "midiwalk.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

const char Usage[] =
    "Usage:\n"
    "  midiselvarinebmp-cli command PICTURE [--drive LETTER]\n"
    "  midiselvarinebmp-cli inspect MIDI...\n"
    "  midiselvarinebmp-cli edit MIDI... --command \"FF 7F ...\" [--keep-old] [--no-insert]\n"
    "\n"
    "command  prints the picture's size, its path as the keyboard sees it and the picture\n"
    "         event as hex text for XGWorks and MixMaster. The keyboard's drive letter is I\n"
    "         unless --drive names another (C, E, I, J or K on most keyboards).\n"
    "inspect  prints each song's MIDI format and the picture events it holds: the track,\n"
    "         the time in ticks and the picture's path.\n"
    "edit     writes the picture event (the MixMaster command) into each song, behind its\n"
    "         time signature or tempo, after removing the picture events it held.\n"
    "         --keep-old keeps those; --no-insert adds none. A song is rewritten safely:\n"
    "         if anything goes wrong, it stays as it was.\n";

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

int runCommand(const QStringList& args)
{
    QString picture;
    QString drive = QStringLiteral("I");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--drive")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("--drive needs a drive letter."));
            drive = args.at(++i);
            const bool letter = drive.size() == 1 && drive.at(0).isLetter() && drive.at(0).unicode() < 128;
            if (!letter)
                return usageError(QStringLiteral("--drive takes one letter, such as I, not \"%1\".").arg(drive));
            drive = drive.toUpper();
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("Unknown option %1.").arg(arg));
        } else if (picture.isEmpty()) {
            picture = arg;
        } else {
            return usageError(QStringLiteral("Give one picture only."));
        }
    }
    if (picture.isEmpty())
        return usageError(QStringLiteral("Name the picture."));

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

int runInspect(const QStringList& files)
{
    if (files.isEmpty())
        return usageError(QStringLiteral("Name at least one MIDI file."));
    int status = 0;
    MidiBuffer& buffer = TheMidiBuffer();
    for (const QString& file : files) {
        if (file.startsWith(QLatin1String("--")))
            return usageError(QStringLiteral("Unknown option %1.").arg(file));
    }
    for (const QString& file : files) {
        try {
            // Opened as the edit opens it, so a song that cannot be edited says so here too.
            const ReadOutcome read = ReadMidiFile(file, buffer);
            QString refusal;
            MapResult map;
            if (!read.opened)
                refusal = QStringLiteral("it cannot be opened (%1)").arg(read.openError);
            else if (read.tooLarge)
                refusal = QStringLiteral("it is too large: %1 bytes, and this program edits MIDI "
                                         "files of at most %2 bytes")
                              .arg(read.fileSize)
                              .arg(MidiBuffer::Capacity);
            else if (map = MapMidiFile(buffer.bytes, buffer.count); map.refusal != MidiRefusal::None)
                refusal = map.reason;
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
    QStringList files;
    QString commandText;
    bool haveCommand = false, keepOld = false, noInsert = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--command")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("--command needs the picture command."));
            commandText = args.at(++i);
            haveCommand = true;
        } else if (arg == QLatin1String("--keep-old")) {
            keepOld = true;
        } else if (arg == QLatin1String("--no-insert")) {
            noInsert = true;
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("Unknown option %1.").arg(arg));
        } else {
            files << arg;
        }
    }
    if (files.isEmpty())
        return usageError(QStringLiteral("Name at least one MIDI file."));
    if (!haveCommand && !noInsert)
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usageError(QStringLiteral("Say what to do."));
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        out(QString::fromLatin1(Usage));
        return 0;
    }
    if (verb == QLatin1String("command"))
        return runCommand(args);
    if (verb == QLatin1String("inspect"))
        return runInspect(args);
    if (verb == QLatin1String("edit"))
        return runEdit(args);
    return usageError(QStringLiteral("Unknown command \"%1\".").arg(verb));
}
