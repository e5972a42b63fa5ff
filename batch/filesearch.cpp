#include "counted.h"
#include "filesearch.h"

#include "filenames.h"

#include "textrules.h"
#include "shown.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <climits>
#include <vector>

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
        .arg(ShownName(path), QLatin1String(what))
        .arg(LongestPath);
}

// A folder's entries in name order: each entry's name with its key, sorted once, and what the
// listing already learned of it (its kind and whether it is a link), so that nothing is asked of
// the file system twice.
struct Named {
    QString key, name;
    QFileInfo info = QFileInfo();
};
void sortByName(std::vector<Named>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const Named& a, const Named& b) {
        const int order = CompareNameKeys(a.key, b.key);
        return order != 0 ? order < 0 : a.name < b.name; // "a.mid" and "A.MID" in one order too
    });
}

// upperMask is the mask in upper case, made once for the whole search.
void search(const QDir& dir, const QString& prefix, const QString& upperMask, FoundFiles& found)
{
    if (!dir.isReadable()) {
        found.unreachable << QStringLiteral("%1: this folder cannot be read").arg(ShownName(prefix));
        return;
    }
    const qsizetype folderBytes = QFile::encodeName(dir.absolutePath()).size();
    const FileId folderId = FileIdOf(dir.path());
    // System brings FIFOs, sockets, devices and links that lead nowhere too, to be named. The
    // entries are taken one at a time: a folder of ten thousand songs needs no list of them.
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    std::vector<Named> matching;
    for (QDirIterator it(dir.path(), files); it.hasNext();) {
        it.next();
        const QString name = it.fileName();
        if (matchFrom(asciiUpper(name), 0, upperMask, 0))
            matching.push_back({NameKey(name), name, it.fileInfo()});
    }
    // Names that are no text are left out of Qt's listing; they are named, not passed over.
    for (const QString& name : UndecodableNames(dir.path())) {
        if (matchFrom(asciiUpper(name), 0, upperMask, 0))
            found.unreachable << QStringLiteral("%1: its name is not valid UTF-8 text; rename it")
                                     .arg(ShownName(prefix + name));
    }
    // In name order, whatever order the file system keeps them in.
    sortByName(matching);
    for (const Named& entry : matching) {
        const QFileInfo& f = entry.info;
        if (tooLong(folderBytes, entry.name))
            found.unreachable << tooLongReason(prefix + entry.name, "file");
        else if (f.isFile()) { // follows links: a link to a FIFO is not listed
            found.files << prefix + entry.name;
            found.found.insert(found.files.last(), {f.isSymLink(), folderId});
        } else
            found.unreachable << QStringLiteral("%1: it is not a regular file")
                                     .arg(ShownName(prefix + entry.name));
    }
    // Hidden folders are skipped, and links to folders are not entered.
    const QDir::Filters folders = QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    std::vector<Named> subfolders;
    for (const QFileInfo& sub : dir.entryInfoList(folders, QDir::Unsorted)) {
        if (!sub.isHidden())
            subfolders.push_back({NameKey(sub.fileName()), sub.fileName()});
    }
    sortByName(subfolders);
    for (const Named& sub : subfolders) {
        const QString subPrefix = prefix + sub.name + QDir::separator();
        if (tooLong(folderBytes, sub.name))
            found.unreachable << tooLongReason(subPrefix, "folder");
        else
            search(QDir(dir.filePath(sub.name)), subPrefix, upperMask, found);
    }
}

// The same file listed a second time, through a folder given twice or inside another one given,
// is left out: one file is one entry.
void listEachFileOnce(FoundFiles& found)
{
    QSet<QString> seen;
    found.files.removeIf([&seen, &found](const QString& file) {
        // The entry itself, its folder's links resolved but not a link at its own name: a link
        // to another listed file is a name of its own, which FindSongs names.
        const QFileInfo entry(file);
        const QString real = QFileInfo(entry.absolutePath()).canonicalFilePath() + u'/' +
                             entry.fileName();
        if (seen.contains(real)) {
            found.found.remove(file);
            return true;
        }
        seen.insert(real);
        return false;
    });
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
    if (folders.size() > 1)
        listEachFileOnce(found);
    return found;
}

FoundFiles FindSongs(const QStringList& folders)
{
    FoundFiles found = FindFiles(folders, SongMask);
    // Each song once: a second name of a listed song (a link to it, or a hard link) is named
    // and left out, so that no song gets two pictures, one after the other.
    QHash<QPair<quint64, quint64>, QString> first;
    QList<QPair<QString, QPair<quint64, quint64>>> seconds; // a second name, and its file
    for (const QString& song : found.files) {
        const FileId file = FileIdOf(song);
        if (!file.known())
            continue;
        const QPair<quint64, quint64> id{file.device, file.inode};
        auto taken = first.find(id);
        if (taken == first.end()) {
            first.insert(id, song);
            continue;
        }
        // The song's own name stays listed, whichever of the two comes first.
        const bool newIsOwn = !found.found.value(song).link && found.found.value(*taken).link;
        seconds.append({newIsOwn ? *taken : song, id});
        if (newIsOwn)
            *taken = song;
    }
    for (const auto& [second, id] : seconds) {
        found.sameSong << QStringLiteral("%1: the same song as %2; it gets no second picture")
                              .arg(ShownName(second), ShownName(first.value(id)));
        found.files.removeOne(second);
        found.found.remove(second);
    }
    return found;
}

int CompareNameKeys(const QString& a, const QString& b)
{
    // Runs of digits compare by their numbers, so that Song9 comes before Song10.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar x = a.at(i), y = b.at(j);
        if (x.isDigit() && y.isDigit() && x.unicode() < 128 && y.unicode() < 128) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).unicode() < 128 && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).unicode() < 128 && b.at(ej).isDigit())
                ++ej;
            // Without their leading zeros, a longer run is a larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a.at(si) == u'0')
                ++si;
            while (sj + 1 < ej && b.at(sj) == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = QStringView(a).sliced(si, ei - si).compare(
                    QStringView(b).sliced(sj, ej - sj));
                c != 0)
                return c;
            if (ei - i != ej - j) // "007" after "7"
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

QString UnreachableFilesMessage(const QStringList& unreachable)
{
    return CountedList(unreachable, QStringLiteral("file or folder cannot be listed"),
                       QStringLiteral("files or folders cannot be listed"));
}

QString SameSongMessage(const QStringList& sameSong)
{
    return CountedList(sameSong, QStringLiteral("song is listed once, under its own name"),
                       QStringLiteral("songs are listed once, under their own names"));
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
