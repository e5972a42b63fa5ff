#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <optional>

// Moving the pictures songs name: a keyboard path given another drive letter, or another leading
// part, as relink does when songs and pictures are copied from the stick to the keyboard's own
// drive or to another port. Names are compared as the keyboard compares them on its stick:
// letter case aside (a to z), whole names between backslashes.

struct PathChange {
    char drive = 0;  // the new drive letter, upper case; 0 when a leading part is replaced
    QByteArray from; // the leading part replaced, without a backslash at its end
    QByteArray to;   // what takes its place, without a backslash at its end
    bool operator==(const PathChange&) const = default;
};

// Every path on a drive gets the drive letter (A to Z, either case).
PathChange DriveChange(QChar letter);

// Paths that begin with the names of from get those of to in their place. A backslash at the
// end of either is not part of it: "I:\Pics\" and "I:\Pics" are the same leading part.
PathChange LeadingPartChange(const QByteArray& from, const QByteArray& to);

// Why a leading part given for --from or --to is none: it must begin with a drive letter and a
// colon, and name no empty folder. Empty when it is fine.
QString WhyNoLeadingPart(const QByteArray& part);

// The path as the change makes it, or nothing when the change does not concern it: a drive
// change leaves a path with no drive alone, a leading part change a path that begins otherwise.
// A path the change concerns comes back even where it stays the same.
std::optional<QByteArray> ChangedPath(const QByteArray& path, const PathChange& change);
