#include "midifile.h"

#include "textrules.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <stdexcept>

namespace {
[[noreturn]] void fail(const QString& what, const QString& path, const QString& error)
{
    throw std::runtime_error(
        QStringLiteral("%1 \"%2\" failed: %3").arg(what, path, error).toStdString());
}

// Index of the first character of the file name in path.
qsizetype fileNameStart(const QString& path)
{
    qsizetype i = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    i = qMax(i, qMax(path.lastIndexOf(u'\\'), path.lastIndexOf(u':')));
#endif
    return i + 1;
}
} // namespace

ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer, SongAccess access)
{
    buffer.clear();
    ReadOutcome outcome;
    outcome.forWriting = access == SongAccess::ReadWrite;
    const FileRead read =
        ReadRegularFile(path, reinterpret_cast<char*>(buffer.bytes), MidiBuffer::Capacity,
                        outcome.forWriting, LookForMore::Yes);
    // Counted even when the read then failed, so that the next clear() fills them again.
    buffer.count = quint32(qMax<qint64>(read.read, 0));
    if (!read.open.opened()) {
        outcome.notRegular = read.open.problem == OpenProblem::NotRegular;
        outcome.openError = read.open.why;
        return outcome;
    }
    if (!read.readError.isEmpty())
        fail(QStringLiteral("Reading"), path, read.readError);
    outcome.opened = true;
    outcome.fileSize = read.size;
    outcome.tooLarge = read.size > MidiBuffer::Capacity || read.more;
    return outcome;
}

QString ReadRefusal(const ReadOutcome& read)
{
    if (read.notRegular)
        return read.openError;
    if (!read.opened)
        return QStringLiteral("it cannot be opened for %1 (%2)")
            .arg(read.forWriting ? QStringLiteral("reading and writing")
                                 : QStringLiteral("reading"),
                 read.openError);
    if (read.tooLarge)
        return QStringLiteral("it is too large: %1 bytes, and this program edits MIDI files of at "
                              "most %2 bytes")
            .arg(read.fileSize)
            .arg(MidiBuffer::Capacity);
    return QString();
}

QString WriteNameFor(const QString& readPath)
{
    const qsizetype dot = readPath.lastIndexOf(u'.');
    if (dot < fileNameStart(readPath))
        return readPath + QStringLiteral(".mid");
    // Song.MID: on Windows the same file; elsewhere writing Song.mid would make a second song
    // beside the first, or replace another one unasked.
    if (asciiUpper(readPath.mid(dot)) == QStringLiteral(".MID"))
        return readPath;
    return readPath.left(dot) + QStringLiteral(".mid");
}

ReplaceResult WriteMidiBack(const QString& readPath, const MidiBuffer& buffer)
{
    return ReplaceFileSafely(WriteNameFor(readPath),
                             QByteArrayView(buffer.bytes, qsizetype(buffer.count)));
}

namespace {

// Whether the edited buffer is the song as it stands, under the name it was read from.
bool staysAsItIs(const MidiBuffer& edited, QByteArrayView original, const QString& path)
{
    return QByteArrayView(edited.bytes, qsizetype(edited.count)) == original &&
           WriteNameFor(path) == path;
}

} // namespace

void EditSongAhead(const QString& path, const QString& commandText, bool deleteOption,
                   bool insertOption, AheadScratch& scratch, SongAhead& song)
{
    song.path = path;
    song.edited = false;
    try {
        song.result = ReadAndEditMidi(path, commandText, deleteOption, insertOption, scratch.buffer,
                                      &scratch.original);
        song.result.unchanged =
            !song.result.refused() && staysAsItIs(scratch.buffer, scratch.original, path);
        song.commandText = commandText;
        song.deleteOption = deleteOption;
        song.insertOption = insertOption;
        song.edited = true;
    } catch (...) {
        // Done again in the song's turn, where what it throws is said.
    }
}

EditResult ReadAndEditMidi(const QString& path, const QString& commandText, bool deleteOption,
                           bool insertOption, MidiBuffer& buffer, QByteArray* original)
{
    const CommandBytes command = insertOption ? ParseCommandText(commandText) : CommandBytes{};
    const ReadOutcome read = ReadMidiFile(path, buffer);
    const QString refusal = ReadRefusal(read);
    if (!refusal.isEmpty()) {
        EditResult result;
        result.kind = read.opened       ? MidiOutcomeKind::TooLarge
                      : read.notRegular ? MidiOutcomeKind::NotRegular
                                        : MidiOutcomeKind::NotOpened;
        result.formatText = FormatText(buffer);
        result.reason = refusal;
        return result;
    }
    if (original) {
        original->resize(qsizetype(buffer.count)); // no new memory once it has grown
        std::memcpy(original->data(), buffer.bytes, buffer.count);
    }
    return EditBuffer(buffer, command, {deleteOption, insertOption});
}

namespace {

void refuseRewrite(EditResult& result, const ReplaceResult& refused)
{
    result.kind = refused.problem == ReplaceProblem::FolderRefuses
                      ? MidiOutcomeKind::FolderRefusesRewrite
                      : MidiOutcomeKind::NotRewritten;
    result.reason = refused.why;
}

} // namespace

EditResult EditMidiFile(const QString& path, const QString& commandText, bool deleteOption,
                        bool insertOption, const SongWrite& write, MidiBuffer& buffer,
                        const SongAhead* ahead)
{
    if (ahead && ahead->edited && ahead->result.unchanged && ahead->path == path &&
        ahead->commandText == commandText && ahead->deleteOption == deleteOption &&
        ahead->insertOption == insertOption)
        return ahead->result;
    QByteArray original;
    EditResult result =
        ReadAndEditMidi(path, commandText, deleteOption, insertOption, buffer, &original);
    if (result.refused())
        return result;
    // Compared first: a song that would not change is neither copied nor checked nor written.
    if (staysAsItIs(buffer, original, path)) {
        result.unchanged = true;
        return result;
    }
    if (write.dryRun) {
        if (const ReplaceResult refused = CheckReplaceable(WriteNameFor(path)); !refused.replaced())
            refuseRewrite(result, refused);
        return result;
    }
    if (!write.backupDir.isEmpty()) {
        // A song that cannot be rewritten gets no copy either.
        const ReplaceResult refused = CheckReplaceable(WriteNameFor(path));
        if (!refused.replaced()) {
            refuseRewrite(result, refused);
            return result;
        }
        if (const QString why = BackUpFile(path, write.backupDir); !why.isEmpty()) {
            result.kind = MidiOutcomeKind::NotBackedUp;
            result.reason = QStringLiteral("it was left as it was: %1").arg(why);
            return result;
        }
    }
    if (const ReplaceResult written = WriteMidiBack(path, buffer); !written.replaced())
        refuseRewrite(result, written);
    return result;
}
