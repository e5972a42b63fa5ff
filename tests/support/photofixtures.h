#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// Photos for the fitting tests, made in memory with Qt's image writers.

// The image encoded as format ("JPEG", "PNG", ...).
QByteArray encoded(const QImage& image, const char* format, int quality = -1);

// A JPEG with an EXIF orientation tag put in front of its data: 6 is "turn 90 degrees clockwise
// to show it", as a camera held upright writes.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

// An image of two colours: a on the left half (or the top half), b on the other.
QImage halves(QSize size, Qt::Orientation split, QColor a, QColor b);

// The colour of the BMP's pixel at (x, y), counted from the top left, read from its bytes as
// written (24 bits a pixel, bottom-up rows).
QColor bmpPixel(const QByteArray& bmp, int x, int y);
