#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

// How a name, a path or a keyboard path is shown to a person, in the twin, in the window and in
// every report: printable text as it stands; every control character (line breaks and tabs too,
// DEL, the C1 controls, the line separators and the marks that turn the text's direction) as
// the bytes that stand for it, \xNN each, so that no name can make a line of its own or move the
// terminal's cursor. Every message that names a file passes the name through here.
QString ShownName(QStringView name);

// The same for raw bytes, such as a keyboard path read from a song or a file name that is no
// text: valid UTF-8 is shown as its characters, and every byte that is no valid UTF-8 or that
// encodes a control character as \xNN.
QString ShownBytes(const QByteArray& bytes);

// Lines of names, or of "name: why", each shown with ShownName, one a line.
QString ShownLines(const QStringList& lines);
// The same, each line indented by two blanks, as a list below a heading.
QString IndentedNames(const QStringList& names);

// Whether a character is one that ShownName writes as \xNN.
bool IsControlCharacter(char32_t c);

// Text that holds several lines of its own, made safe for a terminal: control characters but
// line breaks and tabs as \xNN. For the last guard of what is printed, not for names: a name's
// line break is escaped by ShownName before it gets here.
QString GuardedLines(QStringView text);
