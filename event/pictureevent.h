#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The picture event, the one home of its bytes: a sequencer-specific meta event FF 7F, a length
// byte, then 43 7B 21 00 00 and the picture's path as the keyboard sees it. Building it,
// recognising it in a song, taking its path back out, and reading the command text a user pastes
// all live here, so that a change to the layout is made in one place.

inline constexpr quint8 SequencerSpecificMeta = 0x7F;
inline constexpr quint8 PictureEventData[] = {0x43, 0x7B, 0x21, 0x00, 0x00};

// The length byte counts the fixed data bytes and the path, and must stay at most 7F.
inline constexpr int MaxKeyboardPathBytes = 0x7F - int(sizeof(PictureEventData));

// The whole event for a path of at most MaxKeyboardPathBytes bytes: FF 7F, length, data.
QByteArray PictureEventBytes(const QByteArray& keyboardPath);

// Whether a meta event of metaType with these data bytes is a picture event: FF 7F whose data
// begins 43 7B 21. What follows is not looked at, so that every picture event a song holds is
// found and can be removed, whatever wrote it.
bool IsPictureEvent(quint8 metaType, const quint8* data, quint32 length);

// The keyboard path a picture event's data holds.
QByteArray PicturePathOf(const quint8* data, quint32 length);

// Whether bytes are exactly one picture event: FF 7F, a length byte of at most 7F that counts
// the rest, the five fixed data bytes and at least one byte of path.
bool IsOnePictureEvent(QByteArrayView bytes);

// The command text (the MixMaster command, as a user may paste it) as bytes: blanks and control
// characters at both ends and every blank inside removed. An odd number of hex digits gives no
// bytes and odd = true. Throws std::runtime_error when a pair is not a hex number.
struct CommandBytes {
    QByteArray bytes;
    bool odd = false;
    bool operator==(const CommandBytes&) const = default;
};
CommandBytes ParseCommandText(const QString& commandText);
