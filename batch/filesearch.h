#pragma once

#include <QString>
#include <QStringList>

// The recursive file search behind the folder buttons.
//
// For each folder: its own matching files first, in the order the file system gives them, then
// each subfolder's whole result, depth first. Hidden folders are skipped and folder links are not
// entered (so a link that loops cannot trap the search); hidden files are listed. The mask is
// matched against the whole file name, letter case ignored: "*" is any run of characters, "?"
// one character. ";" separates several folders, searched in turn; empty parts are skipped, and
// an empty path searches the working folder, giving relative paths. A folder that cannot be
// read adds nothing.
QStringList FindFiles(const QString& folders, const QString& mask);

// Whether a file name matches the mask, as the search matches it.
bool MatchesMask(const QString& fileName, const QString& mask);

// The folder cleaned ("." and ".." resolved, trailing separators removed) with exactly one
// separator behind it, so a root gives "/x.bmp" or "C:\x.bmp", never two separators.
QString FolderPrefix(const QString& folder);
