#include "textrules.h"

namespace {
// Code points up to and including the blank; for UTF-8 bytes the cast keeps 0x80 and up out.
bool isLowCode(QChar c)
{
    return c.unicode() <= 32;
}
bool isLowCode(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

template <typename Text> Text trimLowCodes(const Text& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLowCode(text.at(begin)))
        ++begin;
    while (end > begin && isLowCode(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
} // namespace

QString asciiTrimmed(const QString& text)
{
    return trimLowCodes(text);
}

QByteArray asciiTrimmed(const QByteArray& text)
{
    return trimLowCodes(text);
}

QString asciiUpper(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - (u'a' - u'A'));
    }
    return upper;
}

namespace {
const char hexDigits[] = "0123456789ABCDEF";
}

QString hexPair(quint8 value)
{
    const QChar pair[2] = {QLatin1Char(hexDigits[value >> 4]), QLatin1Char(hexDigits[value & 0xF])};
    return QString(pair, 2);
}

QString hexPairs(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    // Written in place: a song's command is made for every song of a batch.
    QString text(bytes.size() * 3 - 1, u' ');
    QChar* out = text.data();
    for (const char byte : bytes) {
        out[0] = QLatin1Char(hexDigits[quint8(byte) >> 4]);
        out[1] = QLatin1Char(hexDigits[quint8(byte) & 0xF]);
        out += 3;
    }
    return text;
}

QString withFullStop(const QString& text)
{
    return text.endsWith(u'.') ? text : text + u'.';
}

bool NamesNoFile(const QString& path)
{
    return asciiTrimmed(path).toUtf8().size() < 4;
}

QString NameKey(const QString& fileName)
{
    // Most names are ASCII, which has one form only: they are not looked at twice.
    for (const QChar c : fileName) {
        if (c.unicode() >= 0x80)
            return asciiUpper(fileName.normalized(QString::NormalizationForm_C));
    }
    return asciiUpper(fileName);
}
