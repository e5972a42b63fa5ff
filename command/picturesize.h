#pragma once

#include <QSize>
#include <QString>

#include <stdexcept>

// Reads a BMP picture's width and height from its headers, without decoding its pixels, and
// checks that the file is whole. A picture is a BMP by its content, whatever its name: "BM",
// then an info header of a size this program knows (12, 40, 52, 56, 108 or 124 bytes). The
// height is given as its absolute value (a negative height means the rows are stored top-down).
// Throws std::runtime_error, with a message that names the file, when the file is missing, is
// not a regular file, is not a BMP picture, or is a BMP whose pixel data runs past its end.
QSize ReadPictureSize(const QString& path);

// What ReadPictureSize and ReadPictureFile throw: the message names the file; why is the
// reason alone ("the file is damaged: ...").
class PictureRefused : public std::runtime_error
{
public:
    PictureRefused(const QString& path, const QString& why);
    const QString why;
};

// The same, with what the file looked like when it was read, so that a run over many pictures
// can tell whether a picture changed since, without reading it again.
struct PictureFile {
    QSize size;
    qint64 bytes = 0;
    qint64 modifiedMs = 0;
};
PictureFile ReadPictureFile(const QString& path);

// The size as the program shows and compares it: "800 x 480", width first. The batch keeps the
// pictures whose text equals the chosen resolution, so both sides are built here.
QString ResolutionTextOf(QSize size);
