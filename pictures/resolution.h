#pragma once

#include <QSize>
#include <QString>

// The "W x H" text of a picture size, made and read here alone: the window and the twin show
// it, the import compares it, and --resolution is read with it.

// The size as the program shows and compares it: "800 x 480", width first. The batch keeps the
// pictures whose text equals the chosen resolution, so both sides are built here.
QString ResolutionTextOf(QSize size);

// The largest side a picture made by this program may have.
constexpr int MaxPictureSide = 8192;

// The display size of a resolution text as the window writes it, "800 x 480": two whole
// numbers from 1 to MaxPictureSide with " x " between them. An invalid size for anything else.
QSize ParseResolutionText(const QString& text);

// A display size as a user types it on a command line: "800 x 480", "800x480" or "800X480",
// blanks around the x or not, each side from 1 to MaxPictureSide. An invalid size for anything
// else.
QSize ParseResolutionOption(const QString& text);
