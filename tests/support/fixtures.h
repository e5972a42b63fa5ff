#pragma once

#include <QByteArray>
#include <QString>

// A BMP of the given size, 24 bits per pixel, all black; keepBytes cuts it short (as a picture
// that was copied only in part), -1 keeps it whole.
QByteArray bmpBytes(int width, int height, qsizetype keepBytes = -1);

// A format-0 song of one track: a time signature at tick 0, then the given events (each with
// its delta-time) and the end of the track.
QByteArray songWithEvents(const QByteArray& events = {});

// A format-0 song with a tempo but no time signature at its start, as many songs from games
// and players are.
QByteArray songWithTempoOnly();

// Writes bytes to a file, creating its folder; fails the test on error.
QString writeFile(const QString& path, const QByteArray& bytes);

// A file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);
