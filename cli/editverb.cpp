#include "filenames.h"
#include "keyboardpath.h"
#include "midifile.h"
#include "pictureevent.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "shown.h"

#include <QFileInfo>

#include <exception>

namespace {

// Whether a name's last extension is ".mid" in some letter case: the edit writes a song back
// under that name, so any other name would write a different file.
bool isMidName(const QString& path)
{
    return asciiUpper(ExtensionOf(path)) == QStringLiteral(".MID");
}

// What is wrong with the --command text, or the empty text: it must be one picture event,
// which command then holds.
QString parsePictureCommand(const QString& commandText, CommandBytes& command)
{
    try {
        command = ParseCommandText(commandText);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()) + u'.';
    }
    if (command.odd || !IsOnePictureEvent(command.bytes))
        return QStringLiteral("--command must be one picture event: FF 7F, a length byte, "
                              "43 7B 21 00 00 and the picture's path, as the command verb "
                              "prints it.");
    // The path it names follows the rule every verb follows: what no keyboard reads is refused
    // before any song is touched, and what some keyboards may not show is said.
    const QByteArray path = PicturePathOf(reinterpret_cast<const quint8*>(command.bytes.constData()) + 3,
                                          quint32(command.bytes.size() - 3));
    const KeyboardPathVerdict verdict = JudgeKeyboardPath(path);
    if (verdict.refused())
        return QStringLiteral("--command: ") + verdict.why + u'.';
    if (verdict.doubtful())
        warning(QStringLiteral("--command: ") + verdict.why);
    return QString();
}

// What is wrong with the arguments, or the empty text; checked before any song is touched. The
// command typed is read into command.
QString misuse(const VerbArguments& a, bool insert, CommandBytes& command)
{
    if (a.files.isEmpty())
        return QStringLiteral("Name at least one MIDI file.");
    for (const QString& file : a.files) {
        if (!isMidName(file))
            return QStringLiteral("\"%1\" is not named *.mid: the edit writes a song back under a "
                                  "name ending in .mid, which would be another file.")
                .arg(ShownName(file));
    }
    if (insert && !a.isSet(QStringLiteral("command")))
        return QStringLiteral("Give the picture command with --command.");
    if (a.isSet(QStringLiteral("command")))
        return parsePictureCommand(a.value(QStringLiteral("command")), command);
    return QString();
}

int runEdit(const VerbArguments& a)
{
    PictureEdit edit;
    edit.deleteOld = !a.isSet(QStringLiteral("keep-old"));
    edit.insert = !a.isSet(QStringLiteral("no-insert"));
    edit.atStart = a.isSet(QStringLiteral("at-start"));
    const bool insert = edit.insert;
    if (const QString wrong = misuse(a, insert, edit.event); !wrong.isEmpty())
        return a.usageError(wrong);
    if (a.isSet(QStringLiteral("tile")) && !edit.event.bytes.isEmpty())
        edit.event.bytes = WithPictureDisplay(edit.event.bytes, PictureDisplay::Tiled);
    // The songs' own folders count as searched: a copy there would sit beside its song.
    QStringList songFolders;
    for (const QString& file : a.files)
        songFolders << QFileInfo(file).absolutePath();
    if (const QString wrong = CheckBackupFolder(a, songFolders); !wrong.isEmpty())
        return a.usageError(wrong);
    const bool dryRun = a.isSet(QStringLiteral("dry-run"));
    const SongWrite songWrite{dryRun, a.value(QStringLiteral("backup"))};
    RunTally tally;
    MidiBuffer buffer; // the song in its turn
    Progress progress(int(a.files.size()));
    int done = 0;
    // How each song is found before the first one is touched: a link put in a song's place,
    // or on its way, while the others are edited is never followed.
    QHash<QString, FoundAs> found;
    for (const QString& file : a.files)
        found.insert(file, FoundAsOf(file));
    ForEachFile(a.files, [&](const QString& file) {
        progress.step(done++, file);
        SongWrite write = songWrite;
        write.found = found.value(file);
        try {
            const EditResult result = EditMidiFile(file, edit, write, buffer);
            const RunTally::Fate fate = RunTally::FateOf(result, insert);
            tally.add(fate);
            ReportSong(file, result, fate, dryRun);
            return fate != RunTally::Fate::Refused && fate != RunTally::Fate::LeftInSong;
        } catch (...) {
            tally.add(RunTally::Fate::Refused); // said by ForEachFile
            throw;
        }
    });
    out(tally.closingLine(dryRun) + u'\n');
    return tally.status();
}

} // namespace

Verb EditVerb()
{
    return {QStringLiteral("edit"),
            QStringLiteral("write one picture event into songs"),
            QStringLiteral("Writes the picture event (the MixMaster command) into each song, "
                           "behind the time signature or tempo at its start, after removing the "
                           "picture events it held; --tile makes the event ask for a tiled "
                           "picture. A song is rewritten safely: if anything goes wrong, it stays "
                           "as it was. A song that holds this picture already is not written at "
                           "all."),
            QStringLiteral("MIDI..."),
            QStringLiteral("The songs to edit, named *.mid."),
            {{QStringLiteral("command"),
              QStringLiteral("The picture event, as the command verb prints it."),
              QStringLiteral("\"FF 7F ...\"")},
             TileOption(),
             KeepOldOption(),
             NoInsertOption(),
             AtStartOption(),
             BackupOption(),
             DryRunOption(),
             Hidden(YesOption()),
             QuietOption()},
            {},
            runEdit};
}
