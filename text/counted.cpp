/*
 * Puts a count before its wording and builds headed lists from that.
 */
#include "counted.h"

#include "shown.h"

QString Counted(qsizetype count, const QString& one, const QString& many)
{
    // Only exactly 1 takes one; 0 takes many.
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QString CountedList(const QStringList& items, const QString& one, const QString& many)
{
    if (items.isEmpty())
        return QString();
    return Counted(items.size(), one, many) + QStringLiteral(":\n") + ShownLines(items);
}
