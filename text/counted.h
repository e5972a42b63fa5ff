#pragma once

#include <QString>
#include <QStringList>

// Counts in words: "1 song", "2 songs", "0 songs". one and many are the word's two forms.
QString Counted(qsizetype count, const QString& one, const QString& many);

// A closing report: "1 song was not tried:" or "2 songs were not tried:", then one line an
// item, each shown with ShownName; the empty text when there is nothing to report. one and many
// are what follows the count.
QString CountedList(const QStringList& items, const QString& one, const QString& many);
