#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// The test kit's pictures: a card that names its test in large letters, so that what the
// keyboard shows says which test it is. The letters are the program's own (a font of 5 x 7
// dots, scaled up), so that a kit looks the same on every computer, with or without fonts or a
// display.

// Draws text into area, in upper case, broken at blanks into lines, at the largest whole scale
// at which it fits; a letter the font lacks is drawn as "?". Returns the scale used (0: it
// does not fit at all, and nothing was drawn).
int DrawLargeText(QImage& image, const QRect& area, const QString& text, QRgb colour);

// A card of size: a frame around its edge, heading (the test's number) as large as it fits at
// the top, text (its question) below, and a bar of eight colours at the bottom, on background.
QImage DrawKitCard(QSize size, const QString& heading, const QString& text, QRgb background);
