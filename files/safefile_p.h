#pragma once

// What the POSIX and Windows bodies of safefile.h share.

#include "safefile.h"

namespace safefile {

// What to say about a failed write. A write cut short often comes back with no error at all;
// the free space then tells whether the disk is full. Asked before the new file is removed.
// existed: a file stood at path, and was left as it was; otherwise nothing was written there.
QString writeFailure(const QString& path, qint64 written, qint64 total, const QString& error,
                     bool existed = true);

// The test's pause before a new file takes its place, if one is set.
void pauseBeforeReplace(const QString& path);

FileProblem folderRefuses(const QString& why);
FileProblem changedMeanwhile();
FileProblem heldOpen();

} // namespace safefile
