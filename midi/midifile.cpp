#include "midifile.h"

#include "textrules.h"

#include <QFile>
#include <QFileInfo>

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
    QFile file;
    const OpenResult open = OpenRegularFile(
        file, path, outcome.forWriting ? QIODevice::ReadWrite : QIODevice::ReadOnly);
    if (!open.opened()) {
        outcome.notRegular = open.problem == OpenProblem::NotRegular;
        outcome.openError = open.why;
        return outcome;
    }
    outcome.opened = true;
    outcome.fileSize = file.size();
    const qint64 read = file.read(reinterpret_cast<char*>(buffer.bytes), MidiBuffer::Capacity);
    if (read < 0)
        fail(QStringLiteral("Reading"), path, file.errorString());
    buffer.count = quint32(read);
    outcome.tooLarge =
        outcome.fileSize > MidiBuffer::Capacity || (read == MidiBuffer::Capacity && !file.atEnd());
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Closing"), path, file.errorString());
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

EditResult ReadAndEditMidi(const QString& path, const QString& commandText, bool deleteOption,
                           bool insertOption, MidiBuffer& buffer)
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
    return EditBuffer(buffer, command, {deleteOption, insertOption});
}

EditResult EditMidiFile(const QString& path, const QString& commandText, bool deleteOption,
                        bool insertOption, MidiBuffer& buffer)
{
    EditResult result = ReadAndEditMidi(path, commandText, deleteOption, insertOption, buffer);
    if (result.refused())
        return result;
    const ReplaceResult written = WriteMidiBack(path, buffer);
    if (!written.replaced()) {
        result.kind = written.problem == ReplaceProblem::FolderRefuses
                          ? MidiOutcomeKind::FolderRefusesRewrite
                          : MidiOutcomeKind::NotRewritten;
        result.reason = written.why;
    }
    return result;
}
