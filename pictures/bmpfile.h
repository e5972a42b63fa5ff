#pragma once

#include "safefile.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <stdexcept>

// BMP pictures, read and written side by side.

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
    FileStamp stamp; // as StampOf gives it
};
PictureFile ReadPictureFile(const QString& path);

// The BMP file of a picture width x height, given each row's pixels from the top (rowArgb(y):
// width 32-bit words, 0xAARRGGBB, alpha ignored): 24 bits a pixel, uncompressed, bottom-up rows,
// a 40-byte info header, 72 dots an inch, the file every keyboard reads.
QByteArray BmpBytes(int width, int height, const std::function<const quint32*(int y)>& rowArgb);
