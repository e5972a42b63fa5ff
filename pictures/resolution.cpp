/*
 * Turns a picture size into text and back. Typed input is loosened only in its blanks and its x,
 * then rebuilt in the strict form, so that one parser alone checks the limit.
 */
#include "resolution.h"

#include <QRegularExpression>

QString ResolutionTextOf(QSize size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

QSize ParseResolutionText(const QString& text)
{
    // Five digits at most, so toInt cannot overflow; a leading zero is refused.
    static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{0,4}) x ([1-9][0-9]{0,4})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    const int width = m.captured(1).toInt(), height = m.captured(2).toInt();
    if (width > MaxPictureSide || height > MaxPictureSide)
        return {};
    return {width, height};
}

QSize ParseResolutionOption(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^ *([1-9][0-9]{0,4}) *[xX] *([1-9][0-9]{0,4}) *$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return {};
    return ParseResolutionText(m.captured(1) + QStringLiteral(" x ") + m.captured(2));
}
