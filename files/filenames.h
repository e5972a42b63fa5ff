#pragma once

#include <QString>

// Names of files, by one rule wherever the program takes them apart.

// Where the file name of a path begins: behind its last "\", "/" or ":", so that the Windows
// form of a path, which the keyboard and the pairing of names see, is taken apart the same way
// on every system.
qsizetype FileNameStart(const QString& path);
QString FileNameOf(const QString& path);

// The last extension of the path's file name, dot included (".mid"), or the empty text when
// it has none. A dot that begins the file name begins an extension too: a song named ".mid" is
// written back to itself, not to ".mid.mid".
QString ExtensionOf(const QString& path);

// The path with the last extension of its file name replaced by extension (".mid"), or
// extension appended when it has none; folder names are never cut.
QString WithExtension(const QString& path, const QString& extension);
