#pragma once

#include "observer.h"

#include <QByteArray>
#include <QChar>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>


// The test kit: songs and pictures that a user plays one by one on the keyboard to learn what it
// shows: which BMP depths, sizes and path forms, centred or tiled, and where in a song the
// picture event may stand. Each picture names its test in large letters, each song plays a few
// notes, and a checklist (text and HTML) lists every song with its question and a box to tick.
// Everything goes into the folder MSBKIT inside the folder the user names.

inline const QString KitFolderName = QStringLiteral("MSBKIT");

struct KitSettings {
    QString folder;          // the folder the user named; MSBKIT goes into it
    QChar drive = u'I';      // the keyboard's drive letter for the stick
    QSize display{800, 480}; // the display's size
    // The top of the stick, as the keyboard sees its drive; found from the folder when empty
    // (the top of a stick of its own, or else the folder itself, to be copied to a stick's top).
    QString stickTop = QString();
};

// One song of the kit and the question it asks.
struct KitSong {
    int number = 0;
    QString title;             // its name behind the number: "Tiled picture"
    QString question;          // what the user looks for on the keyboard
    QString song;              // where it is written
    QStringList keyboardPaths; // of its picture events, in the song's order
    QString checkSays;         // why check names this song, or empty: check passes it
};

struct KitFile {
    QString path;
    QByteArray bytes;
};

struct KitPlan {
    QString refusal;  // why no kit can be made here, or empty
    QString stickTop; // the folder the keyboard sees as the top of its drive
    QString kitFolder; // the kit's own folder, below the folder as the user named it
    QList<KitSong> songs;
    QList<KitFile> files; // songs, pictures and checklists, in the order they are written
};

// Every file of the kit, made in memory; nothing is written.
KitPlan PlanKit(const KitSettings& settings);

struct KitRun {
    QStringList written; // the files written (in a dry run: that would be)
    QStringList kept;    // files that existed, left as they were when the user said No
    QStringList refused; // "file: why" for files that could not be written
    QString error;       // a write that failed after its new file was made, or empty
    QStringList untried; // the files after it
};

// Writes the plan's files. Files that exist already are replaced only when the user says Yes
// (asked once, before the first write, No the default, the files named in the question's
// report); a dry run asks nothing and writes nothing, and says what it would write. The observer
// hears of each file.
KitRun WriteKit(const KitPlan& plan, RunObserver& observer, bool dryRun);

// The question asked before files of an earlier kit are replaced.
QString ReplaceKitQuestion(int existing, int total, const QString& folder);

// The song of one test: its track(s) with the given picture events (their bytes whole, FF 7F
// ...), for the layout the test asks about. Exposed for the tests.
enum class KitSongLayout {
    Plain,           // format 0: name, time signature, tempo, the picture, notes
    SecondTrack,     // format 1: the picture at the start of the second track, with the notes
    SecondPicture,   // Plain, and the second picture event after four bars
    NoTimeSignature, // format 0 without a time signature: the picture is its first event
};
QByteArray KitSongBytes(KitSongLayout layout, int number, const QString& title,
                        const QList<QByteArray>& pictureEvents);
