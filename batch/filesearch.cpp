#include "filesearch.h"

#include "textrules.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool matchFrom(const QString& name, qsizetype n, const QString& mask, qsizetype m)
{
    // Iterative glob with one backtrack point: linear for the masks the program uses.
    qsizetype starMask = -1, starName = -1;
    while (n < name.size()) {
        if (m < mask.size() && (mask.at(m) == u'?' || mask.at(m) == name.at(n))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask.at(m) == u'*') {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask.at(m) == u'*')
        ++m;
    return m == mask.size();
}

void search(const QDir& dir, const QString& prefix, const QString& mask, QStringList& found)
{
    QDir::Filters files = QDir::Files | QDir::Hidden;
#ifdef Q_OS_WIN
    files |= QDir::System;
#endif
    for (const QFileInfo& f : dir.entryInfoList(files, QDir::Unsorted)) {
        if (MatchesMask(f.fileName(), mask))
            found << prefix + f.fileName();
    }
    // Hidden folders are skipped, and links to folders are not entered.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QFileInfo& sub : dir.entryInfoList(folders, QDir::Unsorted)) {
        if (sub.isHidden())
            continue;
        search(QDir(sub.filePath()), prefix + sub.fileName() + QDir::separator(), mask, found);
    }
}

} // namespace

bool MatchesMask(const QString& fileName, const QString& mask)
{
    return matchFrom(asciiUpper(fileName), 0, asciiUpper(mask), 0);
}

QString FolderPrefix(const QString& folder)
{
    QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    if (!clean.endsWith(u'/'))
        clean += u'/';
    return QDir::toNativeSeparators(clean);
}

QStringList FindFiles(const QString& folders, const QString& mask)
{
    QStringList found;
    if (folders.isEmpty()) {
        search(QDir::current(), QString(), mask, found);
        return found;
    }
    for (const QString& folder : folders.split(u';', Qt::SkipEmptyParts)) {
        const QDir dir(folder);
        if (dir.exists())
            search(dir, FolderPrefix(folder), mask, found);
    }
    return found;
}
