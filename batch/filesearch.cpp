#include "filesearch.h"

#include "filenames.h"

#include "textrules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <climits>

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

#ifdef PATH_MAX
constexpr qsizetype LongestPath = PATH_MAX - 1; // the limit counts the closing NUL
#else
constexpr qsizetype LongestPath = 32766;
#endif

// Whether the full path of name in a folder whose absolute path takes folderBytes bytes is
// longer than the system allows; such a file or folder cannot be opened by its path.
bool tooLong(qsizetype folderBytes, const QString& name)
{
    // UTF-8 takes at most three bytes a UTF-16 unit, so most names need no counting.
    if (folderBytes + 1 + name.size() * 3 <= LongestPath)
        return false;
    return folderBytes + 1 + QFile::encodeName(name).size() > LongestPath;
}

QString tooLongReason(const QString& path, const char* what)
{
    return QStringLiteral("%1: the full path of this %2 is longer than the system allows (%3 "
                          "bytes)")
        .arg(path, QLatin1String(what))
        .arg(LongestPath);
}

// upperMask is the mask in upper case, made once for the whole search.
void search(const QDir& dir, const QString& prefix, const QString& upperMask, FoundFiles& found)
{
    if (!dir.isReadable()) {
        found.unreachable << QStringLiteral("%1: this folder cannot be read").arg(prefix);
        return;
    }
    const qsizetype folderBytes = QFile::encodeName(dir.absolutePath()).size();
    const FileId folderId = FileIdOf(dir.path());
    // System brings FIFOs, sockets, devices and links that lead nowhere too, to be named. The
    // entries are taken one at a time: a folder of ten thousand songs needs no list of them.
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    for (QDirIterator it(dir.path(), files); it.hasNext();) {
        it.next();
        const QFileInfo f = it.fileInfo();
        if (!matchFrom(asciiUpper(f.fileName()), 0, upperMask, 0))
            continue;
        if (tooLong(folderBytes, f.fileName()))
            found.unreachable << tooLongReason(prefix + f.fileName(), "file");
        else if (f.isFile()) { // follows links: a link to a FIFO is not listed
            found.files << prefix + f.fileName();
            found.found.insert(found.files.last(), {f.isSymLink(), folderId});
        }
        else
            found.unreachable
                << QStringLiteral("%1: it is not a regular file").arg(prefix + f.fileName());
    }
    // Names that are no text are left out of Qt's listing; they are named, not passed over.
    for (const QString& name : UndecodableNames(dir.path())) {
        if (matchFrom(asciiUpper(name), 0, upperMask, 0))
            found.unreachable << QStringLiteral("%1: its name is not valid UTF-8 text; rename it")
                                     .arg(prefix + name);
    }
    // Hidden folders are skipped, and links to folders are not entered.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    for (const QFileInfo& sub : dir.entryInfoList(folders, QDir::Unsorted)) {
        if (sub.isHidden())
            continue;
        const QString subPrefix = prefix + sub.fileName() + QDir::separator();
        if (tooLong(folderBytes, sub.fileName()))
            found.unreachable << tooLongReason(subPrefix, "folder");
        else
            search(QDir(sub.filePath()), subPrefix, upperMask, found);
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

FoundFiles FindFiles(const QStringList& folders, const QString& mask)
{
    FoundFiles found;
    const QString upperMask = asciiUpper(mask);
    for (const QString& folder : folders) {
        // The empty path would be the working folder, which nobody chose.
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        if (dir.exists())
            search(dir, FolderPrefix(folder), upperMask, found);
    }
    return found;
}

QString UnreachableFilesMessage(const FoundFiles& found)
{
    return countedList(found.unreachable, QStringLiteral("file(s) or folder(s) cannot be listed"));
}

QHash<QString, QString> EntriesByUpperName(const QString& folder, QSet<QString>* ambiguous)
{
    QHash<QString, QString> entries;
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : QDir(folder).entryList(all, QDir::Unsorted)) {
        const QString key = NameKey(name);
        if (ambiguous && entries.contains(key))
            ambiguous->insert(key);
        entries.insert(key, name);
    }
    return entries;
}
