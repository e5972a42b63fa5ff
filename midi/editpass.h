#pragma once

#include "midibuffer.h"
#include "pathchange.h"
#include "pictureevent.h"

#include <QString>

#include <optional>

// The picture event edit pass: removes the picture events a song holds, puts the new one behind
// the time signature or tempo at its start, and sets every track's length.

enum class MidiOutcomeKind {
    Edited,               // edited in the buffer (or written, after WriteMidiBack)
    NotOpened,            // missing, locked or write-protected
    NotMidi,              // too short, or no MIDI header
    TooLarge,             // over the buffer's capacity, or the edit would not fit
    Damaged,              // the walk found something no track may hold, or tracks are missing
    FolderRefusesRewrite, // the folder allows no new file beside the song
    NotRegular,           // a FIFO, socket, device or folder where a song was expected
    NotRewritten,         // several hard links, or its owner, group or mode could not be kept
    NotBackedUp,          // its backup copy could not be made, so it was not changed
    BadCommand,           // the command to insert is not one picture event
    PictureRefused,       // its picture cannot be used: its keyboard path, or it changed meanwhile
};

struct EditResult {
    MidiOutcomeKind kind = MidiOutcomeKind::Edited;
    QString formatText; // the format number from the header, or 255
    QString reason;     // why a file was refused, in words
    int removed = 0;    // picture events taken out
    bool inserted = false;
    bool heldAlready = false; // the old ones kept, this very picture event stood at its start
    bool unchanged = false;   // the edit gave the song's own bytes: it holds this picture already
    QString notInserted;      // why no picture event went in, when one was asked for
    bool noTimeSignature = false; // none went in for want of a time signature at its start
    QString notDurable; // written, but the medium could not confirm that it is stored: why
    int pictureEvents = 0; // a path change: the picture events the song holds
    int relinked = 0;      // a path change: those given a new path
    QString pathDoubt;     // a path change: what some keyboards may not read in a new path

    bool refused() const { return kind != MidiOutcomeKind::Edited; }
};

// What an edit does to a song: the picture event to put in, as bytes (a command typed with an
// odd number of hex digits, or none, inserts nothing, and says so), and the two options. Text is
// turned into bytes only where a user types it.
struct PictureEdit {
    CommandBytes event;
    bool deleteOld = true; // remove the picture events the file holds
    bool insert = true;    // insert the event
    // A song with no time signature at its start gets its picture all the same: behind its
    // tempo at tick 0 when it has one, otherwise as the first event of its first track.
    bool atStart = false;
    // Instead of all the above: each picture event keeps its place and bytes and gets the path
    // the change makes of its own; only its length and its track's follow. A new path the
    // keyboard could not read refuses the song (PictureRefused), which stays as it was.
    std::optional<PathChange> relink = std::nullopt;
    bool operator==(const PictureEdit&) const = default;
};

// Edits the file held in buffer. A refused file is left for nobody to write: its buffer may hold
// part of an edit.
EditResult EditBuffer(MidiBuffer& buffer, const PictureEdit& edit);

// The format number's text: byte 9 of the header in decimal (255 when the file is shorter).
QString FormatText(const MidiBuffer& buffer);
