#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The program's text rules are ASCII rules: trimming removes everything up to and including the
// blank (code 32) at both ends, and upper case changes only a to z. Qt's trimmed() and toUpper()
// know Unicode white space and letters, which would make é match É or drop a no-break space.

QString asciiTrimmed(const QString& text);
QByteArray asciiTrimmed(const QByteArray& text);
QString asciiUpper(const QString& text);

// How file names compare when songs and pictures pair: as the same text in Unicode's composed
// form (macOS writes names decomposed), letter case a to z aside. "Café.bmp" written either
// way gives one key.
QString NameKey(const QString& fileName);

// A path whose trimmed text holds fewer than four bytes names no picture or song the program
// works with ("a.bmp" needs five): the window and the batch pass such a path over.
bool NamesNoFile(const QString& path);

// A byte as two upper-case hex digits ("0D"), and bytes as such pairs with one blank between.
QString hexPair(quint8 value);
QString hexPairs(QByteArrayView bytes);

// Appends a full stop unless the text already ends with one; messages in boxes end with one.
QString withFullStop(const QString& text);

