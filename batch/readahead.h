#pragma once

#include "editpass.h"
#include "midibuffer.h"
#include "picturecommand.h"
#include "bmpfile.h"
#include "runthreads.h"
#include "safefile.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

// The batch import's speed, apart from its steps (batchimport.cpp): picture headers and songs are
// read a block at a time ahead of their turn, on two threads, while the import takes them one by
// one in its own order. Nothing here shows, asks or writes anything; what the steps decide stays
// theirs.

// Runs work(i, worker) for each i in [first, last), on this thread (worker 0) and helper (worker
// 1), which take the next i in turn. Each i touches only its own result and its worker's
// memory; work keeps its own errors with the result, and anything else it throws comes out of
// here once both are done.
void OnTwoThreads(HelperThread& helper, qsizetype first, qsizetype last,
                  const std::function<void(qsizetype i, int worker)>& work);

// One picture's header, or the error reading it threw.
struct PictureRead {
    PictureFile file;
    std::exception_ptr error;
};

// The headers of a list of pictures, read a block at a time ahead of a check that goes from the
// last picture to the first.
class PictureHeadersAhead
{
public:
    PictureHeadersAhead(const QStringList& pictures, HelperThread& helper)
        : pictures(pictures), helper(helper)
    {}
    // Picture i's reading; i goes down from one call to the next.
    const PictureRead& at(qsizetype i);

private:
    const QStringList& pictures;
    HelperThread& helper;
    std::vector<PictureRead> reads;
    qsizetype from = 0;
};

// What a song needs before its edit: its picture's event, or why it gets none.
struct PreparedSong {
    bool paired = false; // a picture of its name is in the list, or the default picture
    bool byDefault = false;
    QString picture;
    FileStamp stamp; // the picture's, when the command was made
    PictureCommand command;
    std::exception_ptr error; // what looking at its picture threw: it ends the run in its turn
    bool ready() const { return paired && command.refusal.isEmpty() && !error; }
};

// Makes a song ready in the given worker's memory (0 is the import's own thread).
using PrepareSong = std::function<PreparedSong(const QString& midi, int worker)>;

// A song edited ahead of its turn, in memory of its own. Only one answer is used: whether the
// song stays as it is (it holds its picture already); a song that is to change is read and
// edited again in its turn, so that a change made to it in between is kept.
struct SongAhead {
    QString path;
    FileStamp stamp;     // the song's, as it was opened to be read
    bool edited = false; // the edit pass ran (the song could be read and edited)
    PictureEdit edit;
    EditResult result; // result.unchanged: the song stays as it is
    // Whether the answer is that the song stays as it is, for this song and edit, with the song
    // still as it was when it was read ahead (one look at it): one saved meanwhile is edited
    // again in its turn.
    bool staysAsItIs(const QString& song, const PictureEdit& with) const
    {
        return edited && result.unchanged && path == song && edit == with &&
               StampOf(song) == stamp;
    }
};

// The memory one thread edits songs ahead in, one song after the other.
struct AheadScratch {
    MidiBuffer buffer;
    QByteArray original; // the song as read; its memory serves the next song
};

// Reads the song into scratch and makes the edit pass there. What the read or the edit throws
// is left for the song's turn, which does them again.
void EditSongAhead(const QString& path, const PictureEdit& edit, AheadScratch& scratch,
                   SongAhead& song);

// The songs of an import, made ready and edited ahead of their turn, a block at a time. A run
// starts with small blocks; while songs hold their picture already (a re-run), blocks grow, so
// that the helper thread is started less often. A block where most songs changed (a first run)
// is followed by one that is done song by song in its turn, since a song that changes is read
// and edited again in its turn anyway.
struct NextBlock {
    bool ahead = true;
    qsizetype size = 32;
};
// The block that follows one of length songs (made ahead or not), of which changed were written:
// made ahead again unless more than half changed; twice as large (up to 512) after a block made
// ahead where none changed, else back to 32.
NextBlock NextBlockAfter(NextBlock previous, qsizetype length, int changed);

class SongsAhead
{
public:
    static constexpr qsizetype FirstSize = 32, LargestSize = 512;
    using EditFor = std::function<PictureEdit(const PreparedSong&)>;

    // helper is the second thread, and scratch the memory of the two (worker 0 and 1); both are
    // the run's, and outlive this.
    SongsAhead(const QStringList& midis, PrepareSong prepare, EditFor editFor, HelperThread& helper,
               AheadScratch (&scratch)[2]);

    struct Turn {
        const PreparedSong* prepared = nullptr; // made ready ahead; null: make it in its turn
        const SongAhead* edited = nullptr;      // edited ahead, or null
    };
    // Song i's turn (i goes up by one from 0); written: how many songs the run wrote so far.
    // The prepared song is given only while its picture is as it was then.
    Turn turn(qsizetype i, int written);

private:
    void startBlock(qsizetype first, int written);

    const QStringList& midis;
    PrepareSong prepare;
    EditFor editFor;
    HelperThread& helper;
    AheadScratch (&scratch)[2];
    qsizetype from = 0, end = 0, size = FirstSize;
    bool ahead = false;
    int writtenBefore = 0;
    std::vector<PreparedSong> prepared;
    std::vector<SongAhead> songs;
};
