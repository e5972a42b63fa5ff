#include "midifile.h"

#include "textrules.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <memory>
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

namespace {

// Reads the song at path into into, which holds MidiBuffer::Capacity bytes; a read that fails
// after the open is left in read.readError.
ReadOutcome readSong(const QString& path, char* into, SongAccess access, FileRead& read)
{
    ReadOutcome outcome;
    outcome.forWriting = access == SongAccess::ReadWrite;
    read = ReadRegularFile(path, into, MidiBuffer::Capacity, outcome.forWriting, LookForMore::Yes);
    if (!read.open.opened()) {
        outcome.notRegular = read.open.problem == OpenProblem::NotRegular;
        outcome.openError = read.open.why;
        return outcome;
    }
    outcome.opened = true;
    outcome.fileSize = read.size;
    outcome.tooLarge = read.size > MidiBuffer::Capacity || read.more;
    return outcome;
}

} // namespace

ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer, SongAccess access)
{
    buffer.clear();
    FileRead read;
    const ReadOutcome outcome =
        readSong(path, reinterpret_cast<char*>(buffer.bytes), access, read);
    // Counted even when the read then failed, so that the next clear() fills them again.
    buffer.count = quint32(qMax<qint64>(read.read, 0));
    if (!read.readError.isEmpty())
        fail(QStringLiteral("Reading"), path, read.readError);
    return outcome;
}

void ReadSongAhead(const QString& path, SongRead& song)
{
    song.path = path;
    song.outcome = {};
    song.file = {};
    song.error = nullptr;
    try {
        song.bytes.resize(MidiBuffer::Capacity);
        song.outcome = readSong(path, song.bytes.data(), SongAccess::ReadWrite, song.file);
        song.bytes.truncate(qMax<qint64>(song.file.read, 0));
        if (!song.file.readError.isEmpty())
            fail(QStringLiteral("Reading"), path, song.file.readError);
    } catch (...) {
        song.error = std::current_exception();
        song.bytes.truncate(0);
    }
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

void EditSongAhead(const QString& path, const QString& commandText, bool deleteOption,
                   bool insertOption, MidiBuffer& scratch, SongRead& song)
{
    ReadSongAhead(path, song);
    song.edited = false;
    if (song.error || !ReadRefusal(song.outcome).isEmpty())
        return;
    try {
        const CommandBytes command =
            insertOption ? ParseCommandText(commandText) : CommandBytes{};
        scratch.clear();
        std::memcpy(scratch.bytes, song.bytes.constData(), std::size_t(song.bytes.size()));
        scratch.count = quint32(song.bytes.size());
        song.result = EditBuffer(scratch, command, {deleteOption, insertOption});
        song.result.unchanged =
            !song.result.refused() &&
            QByteArrayView(scratch.bytes, qsizetype(scratch.count)) == QByteArrayView(song.bytes) &&
            WriteNameFor(path) == path;
        song.commandText = commandText;
        song.deleteOption = deleteOption;
        song.insertOption = insertOption;
        song.edited = true;
    } catch (...) {
        // Made again in the song's turn, where what it throws is said.
    }
}

namespace {

// The edit pass on a song that was read into the buffer, or why it cannot be edited.
EditResult editAsRead(const ReadOutcome& read, const CommandBytes& command, bool deleteOption,
                      bool insertOption, MidiBuffer& buffer)
{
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
    return EditBuffer(buffer, command, {deleteOption, insertOption});
}

} // namespace

EditResult ReadAndEditMidi(const QString& path, const QString& commandText, bool deleteOption,
                           bool insertOption, MidiBuffer& buffer, QByteArray* original)
{
    const CommandBytes command = insertOption ? ParseCommandText(commandText) : CommandBytes{};
    const ReadOutcome read = ReadMidiFile(path, buffer);
    if (original && ReadRefusal(read).isEmpty())
        *original = QByteArray(reinterpret_cast<const char*>(buffer.bytes), buffer.count);
    return editAsRead(read, command, deleteOption, insertOption, buffer);
}

namespace {

// Whether the file at path holds exactly bytes.
bool stillHolds(const QString& path, const QByteArray& bytes)
{
    thread_local std::unique_ptr<char[]> scratch(new char[MidiBuffer::Capacity]);
    const FileRead now =
        ReadRegularFile(path, scratch.get(), MidiBuffer::Capacity, false, LookForMore::Yes);
    return now.open.opened() && now.readError.isEmpty() && !now.more && now.size == bytes.size() &&
           QByteArrayView(scratch.get(), now.read) == QByteArrayView(bytes);
}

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
                        const SongRead* ahead)
{
    if (ahead && ahead->path != path)
        ahead = nullptr; // read for another song: of no use here
    if (ahead && ahead->edited && ahead->result.unchanged && ahead->commandText == commandText &&
        ahead->deleteOption == deleteOption && ahead->insertOption == insertOption)
        return ahead->result;
    QByteArray original;
    EditResult result;
    if (ahead) {
        const CommandBytes command =
            insertOption ? ParseCommandText(commandText) : CommandBytes{};
        if (ahead->error)
            std::rethrow_exception(ahead->error);
        buffer.clear();
        std::memcpy(buffer.bytes, ahead->bytes.constData(), std::size_t(ahead->bytes.size()));
        buffer.count = quint32(ahead->bytes.size());
        original = ahead->bytes;
        result = editAsRead(ahead->outcome, command, deleteOption, insertOption, buffer);
    } else {
        result = ReadAndEditMidi(path, commandText, deleteOption, insertOption, buffer, &original);
    }
    if (result.refused())
        return result;
    // Compared first: a song that would not change is neither copied nor checked nor written.
    const QByteArrayView edited(buffer.bytes, qsizetype(buffer.count));
    if (edited == QByteArrayView(original) && WriteNameFor(path) == path) {
        result.unchanged = true;
        return result;
    }
    // Read a while ago: a song that is to change is read again first, and one that differs in
    // any byte from what was read is edited anew, so that no change made to it since is lost.
    if (ahead && !stillHolds(path, original))
        return EditMidiFile(path, commandText, deleteOption, insertOption, write, buffer);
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
