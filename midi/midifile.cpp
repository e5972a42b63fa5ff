#include "midifile.h"

#include "filenames.h"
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

} // namespace

ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer, SongAccess access, KeepOpen keep,
                         const ReadFile* before, const FoundAs* found)
{
    buffer.clear();
    ReadOutcome outcome;
    outcome.forWriting = access == SongAccess::ReadWrite;
    // Most songs fit the room the buffer has; a larger one, up to the largest this program
    // edits, is read once more in room enough for it.
    qint64 size = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        buffer.makeRoom(quint64(qBound<qint64>(0, size, MidiBuffer::MaxSize)));
        outcome.file = ReadRegularFile(
            path, reinterpret_cast<char*>(buffer.bytes), qMin(buffer.room(), MidiBuffer::MaxSize),
            outcome.forWriting ? FileAccess::ReadWrite : FileAccess::ReadOnly, LookForMore::Yes,
            keep, before, found);
        const ReadFile& read = outcome.file;
        if (!read.opened() || !read.more || read.size > MidiBuffer::MaxSize ||
            read.size <= qint64(buffer.room()))
            break;
        size = read.size;
    }
    const ReadFile& read = outcome.file;
    // Counted even when the read then failed, so that the next clear() fills them again.
    buffer.count = quint32(qMax<qint64>(read.read, 0));
    if (!read.opened()) {
        outcome.problem = read.problem;
        return outcome;
    }
    if (!read.problem.ok())
        fail(QStringLiteral("Reading"), path, read.problem.why);
    outcome.fileSize = read.size;
    outcome.tooLarge = read.size > MidiBuffer::MaxSize || read.more;
    return outcome;
}

QString ReadRefusal(const ReadOutcome& read)
{
    if (read.problem.kind == FileProblemKind::NotRegular ||
        read.problem.kind == FileProblemKind::HeldOpen)
        return read.problem.why;
    if (!read.opened())
        return QStringLiteral("it cannot be opened for %1 (%2)")
            .arg(read.forWriting ? QStringLiteral("reading and writing")
                                 : QStringLiteral("reading"),
                 read.problem.why);
    if (read.tooLarge)
        return QStringLiteral("it is too large: %1 bytes, and this program edits MIDI files of at "
                              "most %2 bytes")
            .arg(read.fileSize)
            .arg(MidiBuffer::MaxSize);
    return QString();
}

QString WriteNameFor(const QString& readPath)
{
    // Song.MID: on Windows the same file; elsewhere writing Song.mid would make a second song
    // beside the first, or replace another one unasked.
    if (asciiUpper(ExtensionOf(readPath)) == QStringLiteral(".MID"))
        return readPath;
    return WithExtension(readPath, QStringLiteral(".mid"));
}

FileProblem WriteMidiBack(ReadFile& song, const MidiBuffer& buffer)
{
    const QByteArrayView bytes(buffer.bytes, qsizetype(buffer.count));
    const QString writeName = WriteNameFor(song.path);
    if (writeName != song.path)
        return ReplaceFileSafely(writeName, bytes);
    return ReplaceReadFile(song, bytes);
}

namespace {

// Whether the edited buffer is the song as it stands, under the name it was read from.
bool staysAsItIs(const MidiBuffer& edited, QByteArrayView original, const QString& path)
{
    return QByteArrayView(edited.bytes, qsizetype(edited.count)) == original &&
           WriteNameFor(path) == path;
}

// Puts the song's own bytes back into the buffer, for a second edit of it.
void restore(MidiBuffer& buffer, const QByteArray& original)
{
    buffer.clear();
    buffer.makeRoom(quint64(original.size()));
    std::memcpy(buffer.bytes, original.constData(), std::size_t(original.size()));
    buffer.count = quint32(original.size());
}

} // namespace

EditResult ReadAndEditMidi(const QString& path, const PictureEdit& edit, MidiBuffer& buffer,
                           QByteArray* original, ReadFile* song, const FoundAs* found,
                           FileStamp* stamp)
{
    ReadOutcome read = ReadMidiFile(path, buffer, SongAccess::ReadWrite,
                                    song ? KeepOpen::Yes : KeepOpen::No, song, found);
    if (stamp)
        *stamp = read.file.opened() ? read.file.stamp : FileStamp();
    const QString refusal = ReadRefusal(read);
    if (!refusal.isEmpty()) {
        EditResult result;
        result.kind = read.opened() ? MidiOutcomeKind::TooLarge
                      : read.problem.kind == FileProblemKind::NotRegular
                          ? MidiOutcomeKind::NotRegular
                          : MidiOutcomeKind::NotOpened;
        result.formatText = FormatText(buffer);
        result.reason = refusal;
        return result;
    }
    if (original) {
        original->resize(qsizetype(buffer.count)); // no new memory once it has grown
        std::memcpy(original->data(), buffer.bytes, buffer.count);
    }
    if (song)
        *song = std::move(read.file);
    EditResult result = EditBuffer(buffer, edit);
    if (!original)
        return result;
    result.unchanged = !result.refused() && staysAsItIs(buffer, *original, path);
    // A song with no time signature at its start that an earlier run gave this picture at its
    // start holds it where that run put it: a run of the other placement leaves it as it is,
    // rather than take its picture out and put none in.
    if (result.noTimeSignature && !edit.atStart && edit.deleteOld) {
        PictureEdit atStart = edit;
        atStart.atStart = true;
        restore(buffer, *original);
        EditResult again = EditBuffer(buffer, atStart);
        if (!again.refused() && staysAsItIs(buffer, *original, path)) {
            again.unchanged = true;
            return again;
        }
        restore(buffer, *original);
        result = EditBuffer(buffer, edit);
        result.unchanged = !result.refused() && staysAsItIs(buffer, *original, path);
    }
    return result;
}

void RefuseRewrite(EditResult& result, const FileProblem& refused)
{
    result.kind = refused.kind == FileProblemKind::FolderRefuses
                      ? MidiOutcomeKind::FolderRefusesRewrite
                      : MidiOutcomeKind::NotRewritten;
    result.reason = refused.why;
}

namespace {

// The song's bytes with every picture event taken out, or the bytes as they are where the edit
// pass refuses them.
QByteArray withoutPictures(QByteArrayView song)
{
    MidiBuffer buffer;
    if (!buffer.makeRoom(quint64(song.size())))
        return song.toByteArray();
    std::memcpy(buffer.bytes, song.data(), size_t(song.size()));
    buffer.count = quint32(song.size());
    PictureEdit takeOut;
    takeOut.insert = false;
    if (EditBuffer(buffer, takeOut).refused())
        return song.toByteArray();
    return QByteArray(reinterpret_cast<const char*>(buffer.bytes), qsizetype(buffer.count));
}

} // namespace

EarlierCopy CopyOfOriginal(const QByteArray& original)
{
    return [&original](QByteArrayView copy) {
        return copy == original || withoutPictures(copy) == withoutPictures(original);
    };
}

bool BackUpBeforeWrite(const QString& path, ReadFile& song, const QByteArray& original,
                       const SongWrite& write, EditResult& result, bool& copied,
                       Durability durability)
{
    copied = false;
    if (write.backupDir.isEmpty())
        return true;
    // A song that cannot be rewritten gets no copy either.
    if (const FileProblem refused = CheckReplaceable(WriteNameFor(path)); !refused.ok()) {
        RefuseRewrite(result, refused);
        return false;
    }
    const FileResult<BackupCopy> copy =
        BackUpReadFile(song, original, write.backupDir, durability, CopyOfOriginal(original));
    if (!copy.ok()) {
        result.kind = MidiOutcomeKind::NotBackedUp;
        result.reason = QStringLiteral("it was left as it was: %1").arg(copy.problem().why);
        return false;
    }
    copied = copy.value() == BackupCopy::Made;
    return true;
}

namespace {

EditResult editOnce(const QString& path, const PictureEdit& edit, const SongWrite& write,
                    MidiBuffer& buffer, ReadFile& song, bool mayTryAgain);

// Checks, copies or writes back the song that was read and edited, as write says.
EditResult writeEdited(const QString& path, const PictureEdit& edit, const SongWrite& write,
                       MidiBuffer& buffer, ReadFile& song, const QByteArray& original,
                       EditResult result, bool mayTryAgain)
{
    if (write.dryRun) {
        if (const FileProblem refused = CheckReplaceable(WriteNameFor(path)); !refused.ok())
            RefuseRewrite(result, refused);
        return result;
    }
    bool copied = false;
    if (!BackUpBeforeWrite(path, song, original, write, result, copied))
        return result;
    FileProblem written;
    try {
        written = WriteMidiBack(song, buffer);
    } catch (...) {
        if (copied) // the song stays as it was: no copy of it is left to stand for an older one
            RemoveBackup(path, write.backupDir);
        throw;
    }
    if (written.ok())
        return result;
    // The copy made of a take that was not replaced goes: the next one is copied anew.
    if (copied)
        RemoveBackup(path, write.backupDir);
    // A song saved by another program while it was being written is read and edited again,
    // once: the picture then goes into the new take.
    if (written.kind == FileProblemKind::Changed && mayTryAgain)
        return editOnce(path, edit, write, buffer, song, false);
    RefuseRewrite(result, written);
    return result;
}

EditResult editOnce(const QString& path, const PictureEdit& edit, const SongWrite& write,
                    MidiBuffer& buffer, ReadFile& song, bool mayTryAgain)
{
    QByteArray original;
    EditResult result = ReadAndEditMidi(path, edit, buffer, &original, &song,
                                        write.found ? &*write.found : nullptr);
    // Compared first: a song that would not change is neither copied nor checked nor written.
    if (result.refused() || result.unchanged)
        return result;
    return writeEdited(path, edit, write, buffer, song, original, result, mayTryAgain);
}

} // namespace

EditResult EditMidiFile(const QString& path, const PictureEdit& edit, const SongWrite& write,
                        MidiBuffer& buffer)
{
    ReadFile song;
    return editOnce(path, edit, write, buffer, song, true);
}

EditResult EditMidiFileAgain(const QString& path, const PictureEdit& edit, const SongWrite& write,
                             ReadFile& song, MidiBuffer& buffer)
{
    return editOnce(path, edit, write, buffer, song, false);
}

EditResult WriteEditedMidi(const QString& path, const PictureEdit& edit, const SongWrite& write,
                           ReadFile& song, const QByteArray& original, const EditResult& result,
                           MidiBuffer& buffer)
{
    return writeEdited(path, edit, write, buffer, song, original, result, true);
}
