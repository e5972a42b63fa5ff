#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The picture event, the one home of its bytes: a sequencer-specific meta event FF 7F, a length
// byte, then 43 7B 21 00, the display byte, and the picture's path as the keyboard sees it.
// Building it, recognising it in a song, taking its path and display back out, and reading the
// command text a user pastes all live here, so that a change to the layout is made in one place.

inline constexpr quint8 SequencerSpecificMeta = 0x7F;
// The data bytes before the display byte.
inline constexpr quint8 PictureEventData[] = {0x43, 0x7B, 0x21, 0x00};

// How the keyboard lays the picture on its display: the byte behind 43 7B 21 00.
enum class PictureDisplay : quint8 {
    Centred = 0x00, // once, in the middle
    Tiled = 0x01,   // repeated over the whole display
};

// The data bytes before the path: the fixed ones and the display byte.
inline constexpr int PictureEventHeadBytes = int(sizeof(PictureEventData)) + 1;

// The length byte counts the data bytes before the path and the path, and must stay at most 7F.
inline constexpr int MaxKeyboardPathBytes = 0x7F - PictureEventHeadBytes;

// The whole event for a path of at most MaxKeyboardPathBytes bytes: FF 7F, length, data.
QByteArray PictureEventBytes(const QByteArray& keyboardPath,
                             PictureDisplay display = PictureDisplay::Centred);

// Whether a meta event of metaType with these data bytes is a picture event: FF 7F whose data
// begins 43 7B 21. What follows is not looked at, so that every picture event a song holds is
// found and can be removed, whatever wrote it.
bool IsPictureEvent(quint8 metaType, const quint8* data, quint32 length);

// The keyboard path a picture event's data holds.
QByteArray PicturePathOf(const quint8* data, quint32 length);

// The display byte a picture event's data holds, as it stands (a song may hold one no keyboard
// knows); 0 when the data ends before it.
quint8 PictureDisplayByteOf(const quint8* data, quint32 length);

// "centred", "tiled", or "display type 05" for a byte this program knows no name of.
QString PictureDisplayText(quint8 displayByte);

// Whether a display byte is one keyboards know: 00 or 01.
bool IsKnownPictureDisplay(quint8 displayByte);

// Whether bytes are exactly one picture event: FF 7F, a length byte of at most 7F that counts
// the rest, 43 7B 21 00, a display byte of 00 or 01, and at least one byte of path.
bool IsOnePictureEvent(QByteArrayView bytes);

// One picture event's bytes (IsOnePictureEvent) with its display byte set to display.
QByteArray WithPictureDisplay(QByteArray event, PictureDisplay display);

// The command text (the MixMaster command, as a user may paste it) as bytes: blanks and control
// characters at both ends and every blank inside removed. An odd number of hex digits gives no
// bytes and odd = true. Throws std::runtime_error when a pair is not a hex number.
struct CommandBytes {
    QByteArray bytes;
    bool odd = false;
    bool operator==(const CommandBytes&) const = default;
};
CommandBytes ParseCommandText(const QString& commandText);
