#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Keyboard-ready pictures from any photo. A photo (JPEG, PNG, GIF, BMP or whatever else Qt's
// image readers on the machine take) is turned upright as the camera recorded it, scaled
// smoothly to exactly the display's size and written as the BMP that every keyboard reads:
// 24 bits a pixel, uncompressed, bottom-up rows, a 40-byte info header.

enum class FitMode {
    Cover, // scaled to cover the whole display and centred; the overhang is cut off
    Pad,   // scaled to fit inside the display and centred; the rest is black
};

// Decodes the picture at path, upright, for fitting to size: a large photo is decoded at a
// reduced size where its format allows (a JPEG of 100 megapixels then takes a fraction of the
// memory), and no smaller than twice what the fit needs, so that the final scaling still has
// detail to average. Only regular files are opened. Throws std::runtime_error naming the file
// and saying why when it is no picture Qt can read, or is damaged.
QImage ReadPhoto(const QString& path, QSize size, FitMode mode);

// The image fitted to size: smoothly scaled, transparent areas on black.
QImage FitImage(const QImage& image, QSize size, FitMode mode);

// The BMP file of an image (BmpBytes). Transparent areas come out black.
QByteArray BmpBytesOf(const QImage& image);

// ReadPhoto, FitImage and BmpBytesOf: the BMP bytes of the picture at path fitted to size.
QByteArray FitPicture(const QString& path, QSize size, FitMode mode);

// How a picture that gives no BMP is named, with the reason: what ReadPhoto throws, and what a
// run says of a picture it could not write.
QString NotFittedText(const QString& path, const QString& why);
