#pragma once

#include "midibuffer.h"
#include "readahead.h"
#include "runmemory.h"
#include "runthreads.h"
#include "songgroup.h"

// The pipeline of a run that writes songs (the import, relink): every thread beside the run's
// own, and every piece of memory the run works in, in one object that the run makes and hands
// down, and that goes when the run ends. Nothing of one run is left for the next.
//
// One song, from its read to its count (SongGroup: midi/songgroup.h; FlushGroup and the checks
// of a rename: files/groupflush.h and the map atop files/safefile.h):
//
//   listed              a song with no picture of its name is counted (NoPicture) and never
//   (this thread)       read
//        |
//   read ahead          its picture looked at, the song read and edited in a scratch of its
//   (this thread and    thread's, a block at a time, nothing held open (readahead.h); kept: the
//    readingAhead)      picture's command while the picture is unchanged, and whether the song
//        |              stays as it is, used only for the same edit and the same song's stamp
//        v
//   its turn            a refused picture, a song that stays as it is, or a stop asked before
//   (this thread)       its turn (NotTried) is given to the group as known, unread; any other
//        |              song is read again (SongGroup::edit -> ReadAndEditMidi), held open
//        |              read-write, refused if it is no regular file, cannot be written or is
//        |              too large, and edited in the run's buffer. A dry run, a song written
//        |              under another name, or one on a medium that cannot be flushed whole
//        |              (FlushGroup::takes) is written on its own at once; the others get their
//        |              backup, if asked, and their new content beside them, and join the group
//        v              being filled (few handles allowed: one song a group)
//   its group, in four states (no enum: FILLING is the group being filled, PLACING the one
//   whose place() runs, PLACED the one whose renames wait for the next flush):
//
//        add()              full, or the run's end             the next group's
//    +-----------+                                             flush, or settle()
//    |           v                                                     |
//    +------- FILLING ---------> PLACING -----------> PLACED ---------+---------> SETTLED
//              (this              (groups.placing:     (every rename                (its songs'
//               thread)            one flush for its    done; none of              results given
//                                  content and the      them durable               on this thread,
//                                  renames before it,   yet; it holds no           in their order,
//                                  then each rename     song's handle)             and counted)
//                                  with its checks)
//
//   Songs of three groups may wait for their count: one FILLING, one PLACING, one PLACED. The
//   flush that places a group is the one that settles the group before it: when it fails, the
//   first puts no song in place and the second tells each of its songs it may not be stored. A
//   song that changed before its rename is read and written again on its own as its group
//   settles; one refused at its rename is counted Refused. A write that fails ends the run:
//   the group being filled is given up, none of its songs is replaced; the songs before it are
//   counted, it is counted Refused, those after it NotTried.
//        |
//   counted             Turns::done (batch/batchimport.cpp) adds RunTally::FateOf(result) to
//                       the run's tally, on this thread, in the songs' order: a song counts up
//                       to two groups after its write.
//
//   closed              a replaced song's last handle goes to groups.closing as soon as it is
//                       renamed (its last close frees its space on the medium); the run ends
//                       once all are closed.
struct RunPipeline {
    RunMemory memory; // what the write layer learned in the run; goes last, once the threads end
    HelperThread readingAhead; // the second of the two threads that read ahead
    GroupThreads groups;       // the group being placed, and the closing of replaced songs
    MidiBuffer buffer;         // the song in its turn
    AheadScratch scratch[2];   // the songs read ahead, one for each of the two threads
};
