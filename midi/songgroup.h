#pragma once

#include "groupflush.h"
#include "handlelimits.h"
#include "midifile.h"
#include "runthreads.h"

#include <deque>
#include <functional>
#include <future>

// Songs edited as EditMidiFile edits them, but rewritten in groups (FlushGroup): each song is
// read and edited in its turn and its new content written beside it at once; it counts as
// written only when its group is durable, one flush for up to maxSongs songs (or maxBytes).
// A full group is flushed and put in place on the run's placing thread while the next one is
// written; the flush of the next group's content also makes the renames of the one before it
// durable, so that each group costs one flush, and one more ends the run. A song that stays as it
// is, a dry run, and a song on a medium that cannot be flushed as a whole are done at once, as
// EditMidiFile does them; backups join the group. Results are given to done in the order the songs
// were given, each once it is final, on the caller's thread.
// The threads a run of groups keeps beside its own (batch/pipeline.h draws where they stand):
// one places a group while the next is filled, the others close the songs it replaced.
struct GroupThreads {
    HelperThread placing;
    ClosingThreads closing{handles::closingRoom(handles::MostSongs)};
};

class SongGroup
{
public:
    using Done = std::function<void(const QString& song, const EditResult& result)>;
    // What the run is told once, without refusing anything: how it writes where the system
    // allows few handles.
    using Notice = std::function<void(const QString& text)>;
    static constexpr int MaxSongs = handles::MostSongs; // fewer where the system allows few handles
    static constexpr qint64 MaxBytes = 64 * 1024 * 1024;

    // threads and buffer are the run's, and outlive the group.
    SongGroup(GroupThreads& threads, MidiBuffer& buffer, Done done, Notice notice = {},
              int maxSongs = MaxSongs, qint64 maxBytes = MaxBytes);
    ~SongGroup(); // what was not finished is abandoned: no song of it is replaced

    // Reads and edits the song, and writes it or joins it to the group; a full group is made
    // durable. Throws what EditMidiFile throws, after the songs before it were finished.
    void edit(const QString& path, const PictureEdit& edit, const SongWrite& write);
    // A song whose result is known already (edited ahead, it stays as it is): given in its turn.
    void known(const QString& path, const EditResult& result);
    // Makes the group durable and gives every result still waiting. Throws the error of a song
    // whose write failed, after the results of the songs before it were given; the songs after
    // it are left as they were, and their results are not given.
    void finish();

private:
    struct Song;
    void deliver();
    // Starts placing the group being filled on the placing thread, after the one before it is
    // placed; its flush settles that one.
    void commitFilling();
    // Waits for the group under way; the group placed before it is settled then, and what was
    // decided is given to its songs.
    void collect();
    // Flushes the group placed last, and gives its songs their results.
    void settleLast();
    // Gives the outcomes of a settled group to its songs; throws the error of a song whose
    // write failed, after the results of the songs before it were given.
    void settled(std::vector<FlushGroup::Outcome>& outcomes, int turn);
    // Every group made durable and put in place, and the handles of the songs it replaced
    // closed; the results given.
    void putEveryGroupInPlace();
    // From here on, one song at a time; said once.
    void oneSongAtATime();
    // Adds the song to the group being filled; where the system allows too few handles for it,
    // the songs before it are put in place first, and the groups hold one song from then on.
    FileProblem stage(ReadFile& read, QByteArrayView bytes);
    Done done;
    Notice notice;
    const int wantedSongs;
    int maxSongs;
    bool toldOneAtATime = false;
    const qint64 maxBytes;
    GroupThreads& threads;
    MidiBuffer& buffer;
    FlushGroup groups[2];
    int filling = 0;                          // the group songs join
    int fillingTurn = 0;                      // its number, counted from 1, as each song records it
    std::future<FlushGroup::Placed> underway; // the other group, being placed
    int underwayTurn = 0;
    FlushGroup::Placed placed; // the group placed last, its renames waiting for a flush
    int placedTurn = 0;        // its number; 0: none
    std::deque<Song> songs;    // in the order given; a staged one holds back those after it
    QByteArray original;
};
