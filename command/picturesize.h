#pragma once

#include <QSize>
#include <QString>

// Reads a picture's width and height from its header, without decoding its pixels.
// Throws std::runtime_error, with a message that names the file, when the file is missing, is no
// picture that can be read, or is a BMP whose pixel data runs past the end of the file.
QSize ReadPictureSize(const QString& path);
