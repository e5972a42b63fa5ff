/*
 * Rewrites keyboard paths for pictures that move to another drive or folder. DriveChange and
 * LeadingPartChange make a PathChange, and ChangedPath applies it to one path at a time. A drive
 * field other than 0 selects the drive change; otherwise the leading parts count.
 */
#include "pathchange.h"

#include <algorithm>

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool sameLetterCaseAside(const char* a, const char* b, qsizetype n)
{
    return std::equal(a, a + n, b, [](char x, char y) { return upper(x) == upper(y); });
}

bool isDriveLetter(char c)
{
    return upper(c) >= 'A' && upper(c) <= 'Z';
}

bool isOnDrive(const QByteArray& path)
{
    return path.size() >= 2 && isDriveLetter(path.at(0)) && path.at(1) == ':';
}

QByteArray withoutEndingBackslash(QByteArray part)
{
    while (part.endsWith('\\'))
        part.chop(1);
    return part;
}

} // namespace

PathChange DriveChange(QChar letter)
{
    // The letter must be A to Z: one outside Latin-1 becomes 0, which ChangedPath reads as a
    // leading part change.
    return {upper(char(letter.toLatin1())), {}, {}};
}

PathChange LeadingPartChange(const QByteArray& from, const QByteArray& to)
{
    return {0, withoutEndingBackslash(from), withoutEndingBackslash(to)};
}

QString WhyNoLeadingPart(const QByteArray& part)
{
    if (!isOnDrive(part) || (part.size() > 2 && part.at(2) != '\\'))
        return QStringLiteral("it must begin with a drive letter and a colon, such as "
                              "I:\\Pics");
    // Backslashes at the end are dropped first, so "I:\Pics\\" passes while "I:\\Pics" does not.
    if (withoutEndingBackslash(part).mid(2).contains("\\\\"))
        return QStringLiteral("it holds two backslashes in a row, an empty folder name");
    return QString();
}

std::optional<QByteArray> ChangedPath(const QByteArray& path, const PathChange& change)
{
    if (change.drive != 0) {
        if (!isOnDrive(path))
            return std::nullopt;
        QByteArray changed = path;
        changed[0] = change.drive;
        return changed;
    }
    const qsizetype n = change.from.size();
    // Whole names only: I:\Pics takes in I:\PICS\a.bmp, never I:\Pictures\a.bmp.
    const bool begins = path.size() >= n &&
                        sameLetterCaseAside(path.data(), change.from.data(), n) &&
                        (path.size() == n || path.at(n) == '\\');
    if (!begins)
        return std::nullopt;
    // The rest keeps its backslash: with "I:\Pics" to "E:\New", "I:\PICS\a.bmp" gives "E:\New" and
    // "\a.bmp".
    return change.to + path.mid(n);
}
