#pragma once

#include "editpass.h"
#include "midibuffer.h"
#include "safefile.h"

#include <QString>

#include <optional>

// Reading a song into the buffer and writing it back safely. The buffer is the caller's: a run
// makes one and hands it to each song in turn (RunPipeline, batch/pipeline.h).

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
ReadOutcome ReadMidiFile(const QString& path, MidiBuffer& buffer,
                         SongAccess access = SongAccess::ReadWrite, KeepOpen keep = KeepOpen::No,
                         const ReadFile* before = nullptr, const FoundAs* found = nullptr);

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
FileProblem WriteMidiBack(ReadFile& song, const MidiBuffer& buffer);

// Reads the song and runs the edit pass on it in the buffer. original, when given, gets the
// song's bytes as they were read (its memory serves the next song), and result.unchanged says
// whether the edit gives them back as they were, under the name they were read from; song, when
// given, the song held open for WriteMidiBack (a song that changed while it was written is read
// again through it, in the folder it was found in); stamp, when given, the stamp of the file
// that was read, as it was when it was opened. Throws what ReadMidiFile throws.
EditResult ReadAndEditMidi(const QString& path, const PictureEdit& edit, MidiBuffer& buffer,
                           QByteArray* original = nullptr, ReadFile* song = nullptr,
                           const FoundAs* found = nullptr, FileStamp* stamp = nullptr);

// How an edited song is put back.
struct SongWrite {
    bool dryRun = false; // say what would happen, and write nothing
    QString backupDir; // where each song is copied before it is changed (BackUpReadFile), or empty
    // How the song's name was found when it was listed, when it was: a name that leads
    // elsewhere now is left alone (ReadRegularFile).
    std::optional<FoundAs> found = std::nullopt;
};

// ReadAndEditMidi, then WriteMidiBack for a file that was not refused: one song from start to
// finish. A song whose edited bytes equal its bytes on disk is not written at all (unchanged):
// a re-run rewrites nothing, and keeps every modification time. A song that changed while it
// was being written is read and edited again, once; when it changes again it is left as it is
// and the result says so. Throws on a failed read or write
// after the file opened; every other trouble is in the result.
EditResult EditMidiFile(const QString& path, const PictureEdit& edit, const SongWrite& write,
                        MidiBuffer& buffer);

// EditMidiFile for a song that changed while it was being written: it is read again through
// song, which knows its folder (ReplaceReadFile's Changed), edited and written once more; when
// it changes again, it is left as it is and the result says so.
EditResult EditMidiFileAgain(const QString& path, const PictureEdit& edit, const SongWrite& write,
                             ReadFile& song, MidiBuffer& buffer);

// The second half of EditMidiFile, for a song ReadAndEditMidi read (held open in song, its bytes
// as read in original) and edited in buffer, neither refused nor unchanged: checked (a dry run),
// copied and written back as write says.
EditResult WriteEditedMidi(const QString& path, const PictureEdit& edit, const SongWrite& write,
                           ReadFile& song, const QByteArray& original, const EditResult& result,
                           MidiBuffer& buffer);

// The result of a song that could not be rewritten, saying why.
void RefuseRewrite(EditResult& result, const FileProblem& refused);

// Whether a file found where the copy of a song would go is an earlier copy of its original:
// byte for byte the song read as original once the picture events are taken out of both (an
// earlier run gave it its picture). original must outlive the answer.
EarlierCopy CopyOfOriginal(const QByteArray& original);

// Copies the song that was read (held open, its bytes as read in original) into
// write.backupDir, when one is given, before it is written: a song that cannot be rewritten gets
// no copy, and one whose copy fails is not written (false; result says why). copied: this call
// made the copy.
bool BackUpBeforeWrite(const QString& path, ReadFile& song, const QByteArray& original,
                       const SongWrite& write, EditResult& result, bool& copied,
                       Durability durability = Durability::Now);
