#include "shown.h"

namespace {

void appendByte(QString& out, quint8 value)
{
    static const char digits[] = "0123456789ABCDEF";
    out += QStringLiteral("\\x");
    out += QLatin1Char(digits[value >> 4]);
    out += QLatin1Char(digits[value & 0xF]);
}

// A character as the bytes that stand for it in a file name: \x0A, or \xC2\x85 for U+0085,
// the same as ShownBytes shows those bytes.
void appendEscaped(QString& out, char32_t c)
{
    if (c < 0x80) {
        appendByte(out, quint8(c));
        return;
    }
    for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
        appendByte(out, quint8(byte));
}

// The length of the UTF-8 sequence that starts with lead, or 0 when lead starts none.
int sequenceLength(quint8 lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

template <typename Keep> QString escapedWhere(QStringView text, Keep keep)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (IsControlCharacter(c.unicode()) && !keep(c))
            appendEscaped(shown, c.unicode());
        else
            shown += c;
    }
    return shown;
}

} // namespace

bool IsControlCharacter(char32_t c)
{
    // The C0 and C1 controls and DEL; the line and paragraph separators, which break a line as
    // a line feed does; and the marks that turn the direction of the text, which can show a
    // line's end at its start.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
           c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x061C;
}

QString ShownName(QStringView name)
{
    // Most names hold nothing to escape: they are given back as they are.
    for (const QChar c : name) {
        if (IsControlCharacter(c.unicode()))
            return escapedWhere(name, [](QChar) { return false; });
    }
    return name.toString();
}

QString GuardedLines(QStringView text)
{
    return escapedWhere(text, [](QChar c) { return c == u'\n' || c == u'\t'; });
}

QString ShownBytes(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const quint8 b = quint8(bytes.at(i));
        if (b < 0x80) {
            if (IsControlCharacter(b))
                appendEscaped(text, b);
            else
                text += QLatin1Char(char(b));
            ++i;
            continue;
        }
        const int n = sequenceLength(b);
        const QString decoded =
            n > 0 && i + n <= bytes.size() ? QString::fromUtf8(bytes.mid(i, n)) : QString();
        // One character (or a pair of surrogates for one): anything else was no valid sequence.
        const bool valid = !decoded.isEmpty() && !decoded.contains(QChar::ReplacementCharacter) &&
                           decoded.toUcs4().size() == 1;
        if (valid && !IsControlCharacter(decoded.toUcs4().first())) {
            text += decoded;
            i += n;
        } else if (valid) {
            for (int k = 0; k < n; ++k)
                appendByte(text, quint8(bytes.at(i + k)));
            i += n;
        } else {
            appendByte(text, b);
            ++i;
        }
    }
    return text;
}

QString ShownLines(const QStringList& lines)
{
    QStringList shown;
    shown.reserve(lines.size());
    for (const QString& line : lines)
        shown << ShownName(line);
    return shown.join(u'\n');
}

QString IndentedNames(const QStringList& names)
{
    QStringList shown;
    shown.reserve(names.size());
    for (const QString& name : names)
        shown << QStringLiteral("  ") + ShownName(name);
    return shown.join(u'\n');
}
