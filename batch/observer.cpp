/*
 * Joins a question's parts into one text, the report first.
 */
#include "observer.h"

QString Question::text() const
{
    if (report.isEmpty())
        return prompt;
    return report + QStringLiteral("\n\n") + prompt;
}
