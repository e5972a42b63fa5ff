#pragma once

#include "editpass.h"

#include <QString>

// The exit statuses, the same for every verb of the twin.
enum ExitStatus : int {
    AllWell = 0,
    Failed = 1,     // a file or the run was refused, or could not be read or written
    WrongUsage = 2, // the command was mistyped
    SongsLeft = 3,  // done, but songs were left as they were for a reason in the song itself
};

// What became of the songs of one run, each song in exactly one count. The twin's closing line,
// the window's closing report and the exit status are each made from it by one function, so that
// they cannot disagree.
class RunTally
{
public:
    enum class Fate {
        Written,     // given its picture (in a dry run: would be)
        HeldAlready, // held its picture already, or had nothing to change: left untouched
        LeftInSong,  // got no picture for a reason in the song itself (no time signature)
        NoPicture,   // listed, but no picture of its name was found
        Refused,     // refused, or its read or write failed: as it was
        NotTried,    // the run ended before its turn: as it was
    };
    static constexpr int Fates = 6;

    // Which count an edit's result goes to; insert: a picture event was asked for.
    static Fate FateOf(const EditResult& result, bool insert);

    void add(Fate fate, qsizetype songs = 1) { counts[int(fate)] += int(songs); }
    int count(Fate fate) const { return counts[int(fate)]; }
    int songs() const;

    // Of the written or untouched songs, those whose picture path some keyboards do not show.
    int doubtful = 0;
    // Of the written or untouched songs, those that got the default picture.
    int byDefault = 0;
    // Pictures left out of the run for their size.
    int otherSize = 0;

    // Which run the counts are of: the words of the closing line.
    enum class Words {
        Import, // the import and edit
        Relink, // relink: held already is "had no picture path to change", no picture "holds
                // no picture event", and the refused are always counted
    };
    // "3 written, 2 already held their picture, 1 refused." with each count that is not zero
    // beyond the first two, and what the run left out behind a semicolon.
    QString closingLine(bool dryRun, bool withDefault = false, Words words = Words::Import) const;
    // What a stopped run did, counting what is on disk: "800 written, 2200 as they were."; in a
    // dry run, "800 of 3000 songs looked at, nothing written."
    QString stoppedLine(bool dryRun) const;
    // AllWell; SongsLeft when songs got no picture for a reason in the song; Failed when a song
    // was refused or not tried.
    ExitStatus status() const;

private:
    int counts[Fates] = {};
};
