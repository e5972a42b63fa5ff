#pragma once

#include <QByteArray>

// A run that is stopped says what it did. Without a StopsBetweenSongs, Ctrl+C, SIGTERM and
// SIGHUP end the program as soon as no file is half put in place (the stop guard), removing the
// new files not yet in place. While one lives, the first of them only asks the run to stop: the
// run looks at StopAsked() between two songs, finishes the songs under way, says what it did and
// then ends with EndAsStoppedBy(), as the signal would have ended it. A second stop ends the
// program at once, as without it. After AskToStopOnClosedPipe, a closed pipe on standard output
// (SIGPIPE) asks the same way, however often it comes, and the writes to the pipe fail meanwhile.

// While it lives, stops are asked for rather than obeyed at once. One a process at a time.
class StopsBetweenSongs
{
public:
    StopsBetweenSongs();
    ~StopsBetweenSongs();
    StopsBetweenSongs(const StopsBetweenSongs&) = delete;
    StopsBetweenSongs& operator=(const StopsBetweenSongs&) = delete;
};

// From now on, a closed pipe does not end the program at once: the program looks at StopAsked().
void AskToStopOnClosedPipe();

// What a stop that ends the program at once writes on standard error as its last words, or
// nothing (empty). A StopsBetweenSongs empties them, as the run then says what it did.
void SayWhenStoppedAtOnce(const QByteArray& words);

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP or SIGPIPE), or 0.
int StopAsked();

// Ends the program as the signal would have ended it, once what was printed is written out: its
// status is 128 plus the signal's number in a shell (130 for Ctrl+C, 143, 129, 141).
[[noreturn]] void EndAsStoppedBy(int signal);
