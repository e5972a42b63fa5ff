/*
 * Renders text into an image from a built-in dot font and composes a framed card from it.
 * DrawKitCard lays out the card and calls DrawLargeText for heading and text. That tries scales
 * from the largest down, has the text broken into lines for each, and paints the first that fits,
 * every set dot a square of scale x scale pixels. Only the constant glyph table outlives a call.
 */
#include "kitdrawing.h"

#include <QHash>
#include <QPainter>
#include <QStringList>

#include <array>

namespace {

// Seven rows of five dots, the leftmost dot the highest bit.
using Glyph = std::array<quint8, 7>;

// Built at the first call and not changed after, so references into it stay valid. Keys are upper
// case because glyphOf looks them up that way, and "?" must stay: glyphOf falls back on it
// unchecked.
const QHash<QChar, Glyph>& font()
{
    static const QHash<QChar, Glyph> glyphs{
        {u'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {u'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {u'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {u'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
        {u'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {u'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {u'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {u'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {u'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {u'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {u'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {u'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {u'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {u'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
        {u'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {u'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {u'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
        {u'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {u'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {u'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {u'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {u'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {u'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {u'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {u'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
        {u'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {u'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {u'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {u'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
        {u'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
        {u'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
        {u'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
        {u'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
        {u'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
        {u'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
        {u'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
        {u' ', {0, 0, 0, 0, 0, 0, 0}},
        {u':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
        {u'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {u'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
        {u'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {u',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
        {u'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
        {u')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
        {u'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
        {u'\\', {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}},
        {u'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
        {u'\'', {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
        {u'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
        {u'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
        {u'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
        {QChar(0xC4), {0x0A, 0x00, 0x0E, 0x11, 0x1F, 0x11, 0x11}}, // Ä
        {QChar(0xD6), {0x0A, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}}, // Ö
        {QChar(0xDC), {0x0A, 0x00, 0x11, 0x11, 0x11, 0x11, 0x0E}}, // Ü
    };
    return glyphs;
}

constexpr int GlyphWidth = 5, GlyphHeight = 7;
// The sums in DrawLargeText take the gap after the last letter and the last line off again.
constexpr int CellWidth = GlyphWidth + 1, LineHeight = GlyphHeight + 2; // in dots

const Glyph& glyphOf(QChar c)
{
    // QChar::toUpper maps one character to one, so ß stays as it is, is not found and becomes "?".
    const QChar upper = c.toUpper();
    const auto found = font().constFind(upper == QChar(0x2014) ? u'-' : upper); // a dash
    return found != font().cend() ? *found : *font().constFind(u'?');
}

// The text broken at blanks into lines of at most columns letters; a word longer than a line
// is broken where the line ends.
QStringList brokenIntoLines(const QString& text, int columns)
{
    // columns must be at least 1: at 0 the inner loop would take nothing off the word and never
    // end.
    QStringList lines;
    QString line;
    for (QString word : text.split(u' ', Qt::SkipEmptyParts)) {
        while (word.size() > columns) {
            // The pending line goes out first to keep the order. With 5 columns, "AB CDEFGHI"
            // gives "AB" and "CDEFG", and "HI" starts a line that later words may join.
            if (!line.isEmpty())
                lines << std::exchange(line, QString());
            lines << word.left(columns);
            word = word.mid(columns);
        }
        // The 1 is the blank between: with 5 columns "AB" and "CD" just fit (2 + 1 + 2). Without
        // the empty test, a word of full width would push out an empty line first.
        if (!line.isEmpty() && line.size() + 1 + word.size() > columns)
            lines << std::exchange(line, QString());
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

} // namespace

int DrawLargeText(QImage& image, const QRect& area, const QString& text, QRgb colour)
{
    // One line is 7 * scale high, so no larger scale could fit: a height of 50 starts at 7.
    for (int scale = area.height() / GlyphHeight; scale >= 1; --scale) {
        // n letters take 6 * n * scale - scale pixels, hence the added scale: a width of 100 at
        // scale 3 gives 103 / 18 = 5 letters, 87 wide; six would need 105.
        const int columns = (area.width() + scale) / (CellWidth * scale);
        if (columns < 1)
            continue;
        const QStringList lines = brokenIntoLines(text, columns);
        const int height = int(lines.size()) * LineHeight * scale - 2 * scale;
        if (height > area.height())
            continue;
        // Opened only once a scale fits, so a text that fits at none leaves the image untouched.
        QPainter painter(&image);
        int y = area.top() + (area.height() - height) / 2;
        for (const QString& line : lines) {
            const int width = int(line.size()) * CellWidth * scale - scale;
            int x = area.left() + (area.width() - width) / 2;
            for (const QChar c : line) {
                const Glyph& glyph = glyphOf(c);
                for (int row = 0; row < GlyphHeight; ++row) {
                    for (int dot = 0; dot < GlyphWidth; ++dot) {
                        // Dot 0 tests 0x10, dot 4 tests 0x01.
                        if (glyph[row] & (0x10 >> dot))
                            painter.fillRect(x + dot * scale, y + row * scale, scale, scale,
                                             QColor(colour));
                    }
                }
                x += CellWidth * scale;
            }
            y += LineHeight * scale;
        }
        return scale;
    }
    return 0;
}

QImage DrawKitCard(QSize size, const QString& heading, const QString& text, QRgb background)
{
    QImage card(size, QImage::Format_RGB32);
    card.fill(background);
    const int w = size.width(), h = size.height();
    const int frame = qMax(2, qMin(w, h) / 60);
    const int margin = frame * 3;
    {
        // The block ends this painter before DrawLargeText opens its own: an image takes one
        // active painter at a time.
        QPainter painter(&card);
        const QColor edge(Qt::white);
        painter.fillRect(0, 0, w, frame, edge);
        painter.fillRect(0, h - frame, w, frame, edge);
        painter.fillRect(0, 0, frame, h, edge);
        painter.fillRect(w - frame, 0, frame, h, edge);
        // Eight colours, so that a depth that loses colours shows it.
        const QRgb colours[] = {qRgb(0, 0, 0),     qRgb(255, 0, 0),    qRgb(0, 255, 0),
                                qRgb(0, 0, 255),   qRgb(255, 255, 0),  qRgb(0, 255, 255),
                                qRgb(255, 0, 255), qRgb(255, 255, 255)};
        // At 800 x 480 the margin is 24, the bar starts at 408 and each colour is 94 wide.
        // Division may leave up to 7 pixels free at the right.
        const int barTop = h - margin - h / 10, barWidth = (w - 2 * margin) / 8;
        for (int i = 0; i < 8; ++i)
            painter.fillRect(margin + i * barWidth, barTop, barWidth, h / 10, QColor(colours[i]));
    }
    const int inner = w - 2 * margin;
    const int headingHeight = (h - 2 * margin) * 3 / 10;
    const int textTop = margin + headingHeight + margin;
    // At 800 x 480 the heading is 129 high and the text gets 207 from 177 on, ending at 384, one
    // margin above the bar. On a tiny card this falls to 0 or below, and the text is left out.
    const int textHeight = h - margin - h / 10 - margin - textTop;
    DrawLargeText(card, QRect(margin, margin, inner, headingHeight), heading, qRgb(255, 255, 255));
    if (textHeight > 0)
        DrawLargeText(card, QRect(margin, textTop, inner, textHeight), text, qRgb(255, 255, 255));
    return card;
}
