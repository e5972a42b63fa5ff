/*
 * Writes picture events as bytes, recognises them and reads them back, both from a song's parsed
 * meta events and from hex text. Two tests differ in strictness: IsPictureEvent compares only the
 * first three data bytes of an event already split into type and data, while IsOnePictureEvent
 * wants a complete event with all five fixed bytes and a path.
 */
#include "pictureevent.h"

#include "textrules.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr quint32 FixedBytes = sizeof(PictureEventData);
// The bytes that make an event a picture event when it is found in a song.
constexpr quint32 RecognisedBytes = 3;
} // namespace

QByteArray PictureEventBytes(const QByteArray& keyboardPath)
{
    // Checked in debug builds only, so callers must keep to the limit: the length is written as a
    // single byte.
    Q_ASSERT(keyboardPath.size() <= MaxKeyboardPathBytes);
    QByteArray event;
    event.reserve(3 + FixedBytes + keyboardPath.size());
    event.append(char(0xFF)).append(char(SequencerSpecificMeta));
    // For the 8 bytes of "I:\a.bmp" this is 5 + 8 = 13 (0D), and the whole event takes 16 bytes.
    event.append(char(FixedBytes + keyboardPath.size()));
    event.append(reinterpret_cast<const char*>(PictureEventData), FixedBytes);
    return event + keyboardPath;
}

bool IsPictureEvent(quint8 metaType, const quint8* data, quint32 length)
{
    // The length is tested before the comparison, which would otherwise read past short data.
    return metaType == SequencerSpecificMeta && length >= RecognisedBytes &&
           std::equal(data, data + RecognisedBytes, PictureEventData);
}

QByteArray PicturePathOf(const quint8* data, quint32 length)
{
    // Data of 3 bytes gives skip 3 and an empty path; taking 5 from an unsigned 3 would wrap
    // round.
    const quint32 skip = qMin(FixedBytes, length);
    return QByteArray(reinterpret_cast<const char*>(data + skip), length - skip);
}

bool IsOnePictureEvent(QByteArrayView bytes)
{
    if (bytes.size() < qsizetype(3 + FixedBytes + 1))
        return false;
    const auto* b = reinterpret_cast<const quint8*>(bytes.data());
    return b[0] == 0xFF && b[1] == SequencerSpecificMeta && b[2] <= 0x7F &&
           bytes.size() == b[2] + 3 && std::equal(b + 3, b + 3 + FixedBytes, PictureEventData);
}

CommandBytes ParseCommandText(const QString& commandText)
{
    const QString digits = asciiTrimmed(commandText).remove(u' ');
    CommandBytes command;
    // An odd count is reported by the flag, with no bytes and before any digit is looked at; a bad
    // digit throws.
    if (digits.size() % 2 != 0) {
        command.odd = true;
        return command;
    }
    command.bytes.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        bool ok = false;
        const QString pair = digits.mid(i, 2);
        const uint value = pair.toUInt(&ok, 16);
        // toUInt accepts a sign, so "+5" would otherwise pass as 5.
        if (!ok || pair.at(0) == u'+' || pair.at(0) == u'-') {
            throw std::runtime_error(QStringLiteral("\"%1\" is not a valid hex number in the "
                                                    "picture command \"%2\"")
                                         .arg(pair, commandText)
                                         .toStdString());
        }
        command.bytes.append(char(value));
    }
    return command;
}
