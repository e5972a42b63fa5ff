#pragma once

#include "editpass.h"
#include "midibuffer.h"
#include "safefile.h"

#include <QString>

// Reading a song into the buffer and writing it back safely.

struct ReadOutcome {
    FileProblem problem;    // why it could not be opened (a FIFO, socket, device or folder is
                            // never read)
    bool tooLarge = false;  // more bytes than the buffer holds; only the first ones were read
    bool forWriting = true; // opened for reading and writing
    qint64 fileSize = 0;
    ReadFile file; // the song as read, held open for its write-back when asked (KeepOpen::Yes)
    bool opened() const { return problem.ok(); }
};

enum class SongAccess { ReadWrite, ReadOnly };

// Fills buffer from the file. A song that is to be edited is opened for reading and writing, so
// a write-protected song counts as one that cannot be opened; one that is only looked at is
// opened read-only. Only regular files are read. Kept open, the song's name is resolved once and
// the file held for WriteMidiBack. Throws std::runtime_error when a read fails after the file
// opened.
ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer = TheMidiBuffer(),
                         SongAccess access = SongAccess::ReadWrite, KeepOpen keep = KeepOpen::No,
                         const ReadFile* before = nullptr);

// A song edited ahead of its turn, in memory of its own, so that a batch can find the songs
// that hold their picture already while it works on others (on several threads). Only that
// answer is used: a song that is to change is read and edited again in its turn.
struct SongAhead {
    QString path;
    bool edited = false; // the edit pass ran (the song could be read and edited)
    QString commandText;
    bool deleteOption = false, insertOption = false;
    EditResult result; // result.unchanged: the song stays as it is
};
// The memory one thread edits songs ahead in, one song after the other.
struct AheadScratch {
    MidiBuffer buffer;
    QByteArray original; // the song as read; its memory serves the next song
};
// Reads the song into scratch and makes the edit pass there. What the read or the edit throws
// is left for the song's turn, which does them again.
void EditSongAhead(const QString& path, const QString& commandText, bool deleteOption,
                   bool insertOption, AheadScratch& scratch, SongAhead& song);

// Why a song that was read this way cannot be edited, in words; empty when it can.
QString ReadRefusal(const ReadOutcome& read);

// The name a song is written back under: the last extension of its file name replaced by
// ".mid", or ".mid" appended when the name has none; folder names are never cut. When only
// the letter case of the extension differs (Song.MID), it is the read path itself.
QString WriteNameFor(const QString& readPath);

// Writes the buffer's valid bytes in place of the song that was read (held open), safely
// (ReplaceReadFile): a failure at any point leaves the song as it was, and the song keeps its
// owner, group, mode and extended attributes; a song that changed since it was read, or that
// another program holds open, is not replaced. Under another write name (WriteNameFor) the file
// of that name is replaced as it stands. A song that cannot be rewritten is left as it was, and
// the result says why. Throws std::runtime_error, naming the file, when a write fails after the
// new file was made.
FileProblem WriteMidiBack(ReadFile& song, const MidiBuffer& buffer = TheMidiBuffer());

// Reads the song and runs the edit pass on it in the buffer. The command text is checked
// before the buffer changes. original, when given, gets the song's bytes as they were read;
// song, when given, the song held open for WriteMidiBack (a song that changed while it was
// written is read again through it, in the folder it was found in). Throws what ReadMidiFile and
// ParseCommandText throw.
EditResult ReadAndEditMidi(const QString& path, const QString& commandText, bool deleteOption,
                           bool insertOption, MidiBuffer& buffer = TheMidiBuffer(),
                           QByteArray* original = nullptr, ReadFile* song = nullptr);

// How an edited song is put back.
struct SongWrite {
    bool dryRun = false; // say what would happen, and write nothing
    QString backupDir; // where each song is copied before it is changed (BackUpReadFile), or empty
};

// ReadAndEditMidi, then WriteMidiBack for a file that was not refused: one song from start to
// finish. A song whose edited bytes equal its bytes on disk is not written at all (unchanged):
// a re-run rewrites nothing, and keeps every modification time. A song that changed while it
// was being written is read and edited again, once; when it changes again it is left as it is
// and the result says so. Throws on a failed read or write
// after the file opened, and on a command pair that is not hex; every other trouble is in the
// result. Given ahead (EditSongAhead of path), a song that the edit made ahead with the same
// command and options left as it was is done at once.
EditResult EditMidiFile(const QString& path, const QString& commandText, bool deleteOption,
                        bool insertOption, const SongWrite& write = {},
                        MidiBuffer& buffer = TheMidiBuffer(), const SongAhead* ahead = nullptr);
