#include "midifile.h"

#include "textrules.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer)
{
    buffer.clear();
    ReadOutcome outcome;
    QFile file(path);
    // ExistingOnly: opening for writing must never create the song.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        outcome.openError =
            file.exists() ? file.errorString() : QStringLiteral("the file does not exist");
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
    if (!read.opened)
        return QStringLiteral("it cannot be opened for reading and writing (%1)")
            .arg(read.openError);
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

WriteOutcome WriteMidiBack(const QString& readPath, const MidiBuffer& buffer, QString* why)
{
    const QString target = WriteNameFor(readPath);
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (why) {
            *why = QStringLiteral("the folder does not allow a safe rewrite (%1)")
                       .arg(file.errorString());
        }
        return WriteOutcome::FolderRefusesRewrite;
    }
    // Nothing is put in the song's place unless every byte was written.
    auto abandon = [&file, &target](const QString& error) {
        file.cancelWriting();
        fail(QStringLiteral("Writing"), target,
             error + QStringLiteral(" (the song was left as it was)"));
    };
    // In blocks, each count checked: on a full disk one large write can come back short with
    // no error, and committing then would put a cut song in place of the whole one.
    constexpr quint32 Block = 64 * 1024;
    for (quint32 at = 0; at < buffer.count; at += Block) {
        const qint64 size = qMin(Block, buffer.count - at);
        if (file.write(reinterpret_cast<const char*>(buffer.bytes + at), size) != size)
            abandon(file.errorString());
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        abandon(file.errorString());
    if (!file.commit())
        fail(QStringLiteral("Writing"), target,
             file.errorString() + QStringLiteral(" (the song was left as it was)"));
    return WriteOutcome::Written;
}

EditResult ReadAndEditMidi(const QString& path, const QString& commandText, bool deleteOption,
                           bool insertOption, MidiBuffer& buffer)
{
    const CommandBytes command = insertOption ? ParseCommandText(commandText) : CommandBytes{};
    const ReadOutcome read = ReadMidiFile(path, buffer);
    const QString refusal = ReadRefusal(read);
    if (!refusal.isEmpty()) {
        EditResult result;
        result.kind = read.opened ? MidiOutcomeKind::TooLarge : MidiOutcomeKind::NotOpened;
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
    QString why;
    if (WriteMidiBack(path, buffer, &why) == WriteOutcome::FolderRefusesRewrite) {
        result.kind = MidiOutcomeKind::FolderRefusesRewrite;
        result.reason = why;
    }
    return result;
}
