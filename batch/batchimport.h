#pragma once

#include "keyboardpath.h"
#include "midifile.h"
#include "observer.h"
#include "runtally.h"
#include "safefile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The batch import: keep the pictures of the chosen size, pair every song with the picture of
// its name, check the pairs, ask, then write each song's picture event into it.

// The lists a view shows, as plain lists.
struct BatchLists {
    QStringList pictures; // full paths of pictures (the picture list)
    QStringList midis;    // full paths of songs (the MIDI list)
    QStringList names;    // at each index, the picture list entry's upper-case file name
    QStringList rejected; // pictures dropped for their size, in the order they were dropped
    // How songs were found when they were listed (FindFiles), for those listed so: a song whose
    // name leads elsewhere by its turn is left alone.
    QHash<QString, FoundAs> songsFound;
};

// What the run shows while it works, as fields a view maps to its own controls.
enum class BatchField {
    MixMasterCommand, // the picture event of the current song's picture
    KeyboardPath,     // the picture under test, then the current picture's keyboard path
    XGWorksCommand,   // emptied: the run fills only the MixMaster command
    CurrentSong,      // the song being edited
    Resolution,       // the size of the picture under test or of the current picture
    Format,           // the current song's MIDI format number
};

// What the run needs from the window or the terminal: what every run says (RunObserver), and
// the import's own fields, lists and pauses.
class BatchView : public RunObserver
{
public:
    virtual void setField(BatchField field, const QString& text) = 0;
    // Values outside the range are clamped into it by the view.
    virtual void setProgress(int minimum, int maximum, int position) = 0;
    // Replaces all four lists in one operation.
    virtual void showLists(const BatchLists& lists) = 0;
    // Asked between two songs. False: the run is to stop before the next song (the user closed
    // the window, or asked the twin to stop).
    virtual bool processPendingMessages() = 0;
    // How one song went (or, in a dry run, would go): its picture's keyboard path and the edit's
    // result. Views that show only the closing report need not listen.
    virtual void songDone(const QString& song, const QString& keyboardPath,
                          const EditResult& result)
    {
        Q_UNUSED(song);
        Q_UNUSED(keyboardPath);
        Q_UNUSED(result);
    }
    // How far the songs are: done of the paired songs, before each song's turn, as each song's
    // group is made durable, and once all are done. Views that show no count need not listen.
    virtual void songsDone(int done, int total)
    {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }
};

struct BatchSettings {
    QString resolution; // the wanted picture size, "800 x 480"
    QString drive;      // the drive choice's text; its first character is the drive letter
    bool deleteOld = true;
    bool insert = true;
    SongWrite write;      // a dry run asks nothing and writes nothing; a backup folder, if any
    bool atStart = false; // songs with no time signature at their start get their picture too
    // A picture for every song that has none of its name, or empty; it must have the wanted
    // size, and pictures count against songs only with their named songs.
    QString defaultPicture = QString();
    // The folder that will be the top of the stick, for pictures made ready elsewhere; or empty.
    QString stickRoot = QString();
    // Whether a volume is a stick of its own (IsStickOfItsOwn): a run whose pictures are not on
    // one says so once, before it asks.
    std::function<bool(const QString& volumeRoot)> isOwnStick = IsStickOfItsOwn;
    // How the keyboard lays each picture on its display; the window always centres.
    PictureDisplay display = PictureDisplay::Centred;
};

// How a run ended, for views that say more about it.
enum class BatchEnd {
    Imported,          // the songs were worked through (or the run stopped or failed on the way)
    NoPictures,        // the picture list was empty
    NoSongs,           // the MIDI list was empty
    NoPictureOfSize,   // no picture had the wanted size
    DuplicatePictures, // a picture name stood twice
    MorePictures,      // more pictures than songs that pair with them
    AnsweredNo,        // the user said No
};

struct BatchReport {
    BatchEnd end = BatchEnd::Imported;
    bool importRan = false; // the user answered Yes and the songs were worked through
    bool stopped = false;   // the window was closed during the run
    int begun = 0;          // songs of the pairs that were begun; an error leaves the rest untried
    // What became of every song listed, each in one count.
    RunTally tally;
    int written() const { return tally.count(RunTally::Fate::Written); }
    int unchanged() const { return tally.count(RunTally::Fate::HeldAlready); }
    QStringList skipped;    // "file: why", for each song that did not get its picture
    // Of those, the songs that got none for want of a time signature at their start: given
    // their picture at their start all the same, they would show it.
    QStringList noTimeSignature;
    // Songs written whose storage the medium could not confirm: "file: why".
    QStringList notDurable;
    // "file: why" for each song written or left whose picture path some keyboards do not show.
    QStringList doubtful;
    // Songs the run did not reach, since an error ended it: as they were.
    QStringList notTried;
    QString error; // what ended the run early (a picture that cannot be read, a failed
                   // read or write after a song was opened), or empty
};

// The batch import. Takes the lists, writes them back filtered, and reports what happened. An
// error that ends the run leaves the lists as they stand at that moment, the songs before it
// written and those after it untouched, and is in the report.
BatchReport RunBatchImport(BatchLists& lists, const BatchSettings& settings, BatchView& view);

// Gives the songs of a run (noTimeSignature of its report) their picture at their start all the
// same, as the run would have with atStart, without asking again: lists are the run's lists as
// it left them, and each picture is looked at again, in case it changed since.
BatchReport RunBatchImportAtStart(BatchLists& lists, const QStringList& songs,
                                  BatchSettings settings, BatchView& view);

// The question that follows the closing report of a run that left songs for want of a time
// signature at their start.
QString AtStartQuestion(qsizetype songs);

// The question when the window is closed during a run (done: the songs whose group is durable),
// and what is said once the run stopped, from its tally, as the twin says it.
QString StopQuestion(int done, int total);
QString StoppedMessage(const RunTally& tally);

// The closing message of a run that skipped songs; empty when there is nothing to report.
QString BatchClosingMessage(const BatchReport& report);
