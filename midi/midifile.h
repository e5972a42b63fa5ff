#pragma once

#include "editpass.h"
#include "midibuffer.h"

#include <QString>

// Reading a song into the buffer and writing it back safely.

struct ReadOutcome {
    bool opened = false;
    bool tooLarge = false; // more bytes than the buffer holds; only the first ones were read
    qint64 fileSize = 0;
    QString openError;
};

// Fills buffer from the file. The file is opened for reading and writing, so a write-protected
// song counts as one that cannot be opened. Throws std::runtime_error when a read fails after
// the file opened.
ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer = TheMidiBuffer());

// Why a song that was read this way cannot be edited, in words; empty when it can.
QString ReadRefusal(const ReadOutcome& read);

// The name a song is written back under: the last extension of its file name replaced by
// ".mid", or ".mid" appended when the name has none; folder names are never cut. When only
// the letter case of the extension differs (Song.MID), it is the read path itself.
QString WriteNameFor(const QString& readPath);

enum class WriteOutcome { Written, FolderRefusesRewrite };

// Writes the buffer's valid bytes under WriteNameFor(readPath), safely: a new file beside the
// old one, renamed over it only when every byte was written, so a failure at any point leaves
// the song as it was. Returns FolderRefusesRewrite (with the reason in *why) when no new file
// can be made beside it; throws std::runtime_error, naming the file, when a write fails.
WriteOutcome WriteMidiBack(const QString& readPath, const MidiBuffer& buffer = TheMidiBuffer(),
                           QString* why = nullptr);

// Reads the song and runs the edit pass on it in the buffer. The command text is checked
// before the buffer changes. Throws what ReadMidiFile and ParseCommandText throw.
EditResult ReadAndEditMidi(const QString& path, const QString& commandText, bool deleteOption,
                           bool insertOption, MidiBuffer& buffer = TheMidiBuffer());

// ReadAndEditMidi, then WriteMidiBack for a file that was not refused: one song from start to
// finish. Throws on a failed read or write after the file opened, and on a command pair that is
// not hex; every other trouble is in the result.
EditResult EditMidiFile(const QString& path, const QString& commandText, bool deleteOption,
                        bool insertOption, MidiBuffer& buffer = TheMidiBuffer());
