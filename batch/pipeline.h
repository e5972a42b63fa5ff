#pragma once

#include "midibuffer.h"
#include "readahead.h"
#include "runthreads.h"
#include "songgroup.h"

// The pipeline of a run that writes songs (the import, relink): every thread beside the run's
// own, and every piece of memory the run works in, in one object that the run makes and hands
// down, and that goes when the run ends. Nothing of one run is left for the next.
//
// One song, from its read to its count:
//
//   read ahead          the song's picture looked at, the song read and edited in a scratch of
//   (this thread and    its thread's, a block at a time; only the answer "it stays as it is"
//    readingAhead)      is kept (readahead.h)
//        |
//   its turn            read and edited again in the run's buffer; a song that stays as it is
//   (this thread)       is done here; another one's new content is written beside it, and it
//        |              joins the group being filled
//        v
//   its group, in four states (SongGroup, FlushGroup):
//
//        add()              full, or the run's end             the next group's
//    +-----------+                                             flush, or settle()
//    |           v                                                     |
//    +------- FILLING ---------> PLACING -----------> PLACED ---------+---------> SETTLED
//              (this              (groups.placing:     (every rename                (its songs'
//               thread)            one flush for its    done; none of              results given,
//                                  content and the      them durable               in their order,
//                                  renames before it,   yet)                       and counted)
//                                  then the renames)
//
//   Two groups are under way at most: one FILLING while the one before it is PLACING. A flush
//   that fails while PLACING puts no song of the group in place; one that fails while settling
//   tells each song of the group it may not be stored. A write that fails ends the run: the
//   group being filled is given up, none of its songs is replaced.
//        |
//   closed              a replaced song's last handle is closed on groups.closing (its last
//                       close frees its room on the medium); the run ends once all are closed.
struct RunPipeline {
    HelperThread readingAhead; // the second of the two threads that read ahead
    GroupThreads groups;       // the group being placed, and the closing of replaced songs
    MidiBuffer buffer;         // the song in its turn
    AheadScratch scratch[2];   // the songs read ahead, one for each of the two threads
};
