/*
 * Builds picture events, recognises them and takes them apart, and turns pasted hex text back into
 * bytes. Two tests differ in strictness: IsPictureEvent looks at the start of a song event's data,
 * while IsOnePictureEvent checks a whole event from FF to its end. The functions that take data
 * and length expect the data behind the length byte; the others work on the whole event.
 */
#include "pictureevent.h"

#include "textrules.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr quint32 FixedBytes = sizeof(PictureEventData);
constexpr quint32 HeadBytes = PictureEventHeadBytes;
// The bytes that make an event a picture event when it is found in a song.
constexpr quint32 RecognisedBytes = 3;

// 0 to 15 for a hex digit of either case, -1 for anything else.
int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}
} // namespace

QByteArray PictureEventBytes(const QByteArray& keyboardPath, PictureDisplay display)
{
    // The caller must keep to the limit, as the assertion is gone from release builds. A longer
    // path would push the length byte past 7F.
    Q_ASSERT(keyboardPath.size() <= MaxKeyboardPathBytes);
    QByteArray event;
    event.reserve(3 + HeadBytes + keyboardPath.size());
    event.append(char(0xFF)).append(char(SequencerSpecificMeta));
    event.append(char(HeadBytes + keyboardPath.size()));
    event.append(reinterpret_cast<const char*>(PictureEventData), FixedBytes);
    event.append(char(display));
    return event + keyboardPath;
}

bool IsPictureEvent(quint8 metaType, const quint8* data, quint32 length)
{
    // The length is tested first, so data shorter than three bytes is not read past its end.
    return metaType == SequencerSpecificMeta && length >= RecognisedBytes &&
           std::equal(data, data + RecognisedBytes, PictureEventData);
}

QByteArray PicturePathOf(const quint8* data, quint32 length)
{
    // Data that ends within the head gives an empty path.
    const quint32 skip = qMin(HeadBytes, length);
    return QByteArray(reinterpret_cast<const char*>(data + skip), length - skip);
}

quint8 PictureDisplayByteOf(const quint8* data, quint32 length)
{
    return length > FixedBytes ? data[FixedBytes] : 0;
}

bool IsKnownPictureDisplay(quint8 displayByte)
{
    return displayByte == quint8(PictureDisplay::Centred) ||
           displayByte == quint8(PictureDisplay::Tiled);
}

QString PictureDisplayText(quint8 displayByte)
{
    switch (displayByte) {
    case quint8(PictureDisplay::Centred):
        return QStringLiteral("centred");
    case quint8(PictureDisplay::Tiled):
        return QStringLiteral("tiled");
    default:
        return QStringLiteral("display type ") + hexPair(displayByte);
    }
}

bool IsOnePictureEvent(QByteArrayView bytes)
{
    // The smallest event has 9 bytes: 3 before the data, 5 of head and 1 of path. This also keeps
    // the indexes below in range.
    if (bytes.size() < qsizetype(3 + HeadBytes + 1))
        return false;
    const auto* b = reinterpret_cast<const quint8*>(bytes.data());
    return b[0] == 0xFF && b[1] == SequencerSpecificMeta && b[2] <= 0x7F &&
           bytes.size() == b[2] + 3 && std::equal(b + 3, b + 3 + FixedBytes, PictureEventData) &&
           IsKnownPictureDisplay(b[3 + FixedBytes]);
}

QByteArray WithPictureDisplay(QByteArray event, PictureDisplay display)
{
    Q_ASSERT(IsOnePictureEvent(event));
    // The display byte is at index 7, behind FF, 7F, the length and four fixed bytes. The length
    // stays right because no byte is added.
    event[3 + FixedBytes] = char(display);
    return event;
}

CommandBytes ParseCommandText(const QString& commandText)
{
    const QString digits = asciiTrimmed(commandText).remove(u' ');
    CommandBytes command;
    // Oddness is judged before the digits are, so "4G3" comes back as odd and does not throw.
    if (digits.size() % 2 != 0) {
        command.odd = true;
        return command;
    }
    command.bytes.resize(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits.at(i)), low = hexDigitValue(digits.at(i + 1));
        if (high < 0 || low < 0) {
            throw std::runtime_error(QStringLiteral("\"%1\" is not a valid hex number in the "
                                                    "picture command \"%2\"")
                                         .arg(digits.mid(i, 2), commandText)
                                         .toStdString());
        }
        // The first digit is the upper half: "43" gives 4 * 16 + 3 = 67.
        command.bytes[i / 2] = char(high << 4 | low);
    }
    return command;
}
