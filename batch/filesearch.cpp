#include "filesearch.h"
#include "counted.h"

#include "filenames.h"
#include "listing.h"

#include "shown.h"
#include "textrules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

char16_t asciiUpperOf(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

// Whether name matches the mask (in upper case), letter case of ASCII letters aside.
bool matchFrom(QStringView name, qsizetype n, QStringView mask, qsizetype m)
{
    // Iterative glob with one backtrack point: linear for the masks the program uses.
    qsizetype starMask = -1, starName = -1;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == u'?' || mask[m].unicode() == asciiUpperOf(name[n].unicode()))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starMask = m++;
            starName = n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*')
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

// A folder's entries in name order: each entry with its key, sorted once.
struct Named {
    QString key;
    const FolderEntry* entry;
};
void sortByName(std::vector<Named>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const Named& a, const Named& b) {
        const int order = CompareNameKeys(a.key, b.key);
        // "a.mid" and "A.MID" in one order too
        return order != 0 ? order < 0 : a.entry->name < b.entry->name;
    });
}

// The file a listed name leads to, as the listing told or a look showed it (FolderEntry).
struct ListedId {
    FileId id;
    bool told = false;
};

// What one search finds: the files with what the search learned of each, and the file each
// leads to when asked for (ids, in step with found.files).
struct Search {
    QString upperMask;
    LookFor look = LookFor::Kind;
    FoundFiles found;
    std::vector<ListedId> ids;
};

// A folder given (link may then be Follow: the user named it) or found below one (Refuse: one
// found as a folder and made a link since is not entered).
void search(const QString& path, const QString& prefix, Search& run, LinkAtName link)
{
    FoundFiles& found = run.found;
    const FolderListing listing = ListFolder(
        path, [&run](const QString& name) { return matchFrom(name, 0, run.upperMask, 0); },
        run.look, link);
    if (!listing.readable) {
        found.unreachable
            << QStringLiteral("%1: this folder cannot be read").arg(ShownName(prefix));
        return;
    }
    const qsizetype folderBytes = QFile::encodeName(QDir(path).absolutePath()).size();
    // Files first, then the folders below, each in name order, whatever order the file system
    // keeps them in. Hidden folders are skipped.
    std::vector<Named> files, subfolders;
    files.reserve(listing.entries.size());
    QStringList undecodable;
    for (const FolderEntry& entry : listing.entries) {
        if (entry.kind == FolderEntry::Kind::Folder && entry.hidden)
            continue;
        if (!entry.decodable)
            undecodable << (entry.kind == FolderEntry::Kind::Folder ? entry.name + QDir::separator()
                                                                    : entry.name);
        else if (entry.kind != FolderEntry::Kind::Folder)
            files.push_back({NameKey(entry.name), &entry});
        else
            subfolders.push_back({NameKey(entry.name), &entry});
    }
    // Names that are no text cannot be opened by a path: they are named, not passed over (a
    // folder's with its separator, so that its songs are known to be missing).
    undecodable.sort();
    for (const QString& name : undecodable) {
        found.unreachable << QStringLiteral("%1: its name is not valid UTF-8 text; rename it")
                                 .arg(ShownName(prefix + name));
    }
    sortByName(files);
    for (const Named& named : files) {
        const FolderEntry& entry = *named.entry;
        if (tooLong(folderBytes, entry.name))
            found.unreachable << tooLongReason(prefix + entry.name, "file");
        // Links followed: a link to a FIFO is not listed.
        else if (entry.kind == FolderEntry::Kind::File) {
            found.files << prefix + entry.name;
            found.found.insert(found.files.last(), {entry.link, listing.folder});
            if (run.look != LookFor::Kind)
                run.ids.push_back({entry.id, entry.idTold});
        } else
            found.unreachable << QStringLiteral("%1: it is not a regular file")
                                     .arg(ShownName(prefix + entry.name));
    }
    sortByName(subfolders);
    for (const Named& named : subfolders) {
        const FolderEntry& sub = *named.entry;
        const QString subPrefix = prefix + sub.name + QDir::separator();
        if (tooLong(folderBytes, sub.name))
            found.unreachable << tooLongReason(subPrefix, "folder");
        else
            search(path + u'/' + sub.name, subPrefix, run, LinkAtName::Refuse);
    }
}

// The same file listed a second time, through a folder given twice or inside another one given,
// is left out: one file is one entry.
void listEachFileOnce(Search& run)
{
    FoundFiles& found = run.found;
    QSet<QString> seen;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < found.files.size(); ++i) {
        const QString file = found.files.at(i);
        // The entry itself, its folder's links resolved but not a link at its own name: a link
        // to another listed file is a name of its own, which FindSongs names.
        const QFileInfo entry(file);
        const QString real =
            QFileInfo(entry.absolutePath()).canonicalFilePath() + u'/' + entry.fileName();
        if (seen.contains(real)) {
            found.found.remove(file);
            continue;
        }
        seen.insert(real);
        if (kept != i) {
            found.files[kept] = file;
            if (!run.ids.empty())
                run.ids[std::size_t(kept)] = run.ids[std::size_t(i)];
        }
        ++kept;
    }
    found.files.resize(kept);
    if (!run.ids.empty())
        run.ids.resize(std::size_t(kept));
}

Search findFiles(const QStringList& folders, const QString& mask, LookFor look)
{
    Search run{asciiUpper(mask), look, {}, {}};
    for (const QString& folder : folders) {
        // The empty path would be the working folder, which nobody chose.
        if (folder.isEmpty())
            continue;
        if (QFileInfo(folder).isDir())
            search(folder, FolderPrefix(folder), run, LinkAtName::Follow);
    }
    if (folders.size() > 1)
        listEachFileOnce(run);
    return run;
}

} // namespace

bool MatchesMask(const QString& fileName, const QString& mask)
{
    return matchFrom(fileName, 0, asciiUpper(mask), 0);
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
    return findFiles(folders, mask, LookFor::Kind).found;
}

FoundFiles FindSongs(const QStringList& folders)
{
    Search run = findFiles(folders, SongMask,
                           MountsWithin(folders) ? LookFor::IdentityOfEach : LookFor::Identity);
    FoundFiles& found = run.found;
    using Key = QPair<quint64, quint64>;
    // The ids the listings told find the names that may be one song; those are looked at, each,
    // before they count as one (until no told id is shared): a name is one song with another
    // only when the files themselves say so.
    for (bool looked = true; looked;) {
        looked = false;
        QHash<Key, int> names;
        for (const ListedId& listed : run.ids) {
            if (listed.id.known())
                ++names[{listed.id.device, listed.id.inode}];
        }
        for (qsizetype i = 0; i < found.files.size(); ++i) {
            ListedId& listed = run.ids[std::size_t(i)];
            if (listed.told && names.value({listed.id.device, listed.id.inode}) > 1) {
                listed = {FileIdOf(found.files.at(i)), false};
                looked = true;
            }
        }
    }
    // Each song once: a second name of a listed song (a link to it, or a hard link) is named
    // and left out, so that no song gets two pictures, one after the other.
    QHash<Key, QString> first;
    QList<QPair<QString, Key>> seconds; // a second name, and its file
    for (qsizetype i = 0; i < found.files.size(); ++i) {
        const QString& song = found.files.at(i);
        const FileId file = run.ids[std::size_t(i)].id;
        if (!file.known())
            continue;
        const Key id{file.device, file.inode};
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

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// CompareNameKeys from index i of both, which holds the same text before it.
int compareNameKeysFrom(QStringView a, QStringView b, qsizetype i)
{
    qsizetype j = i;
    // Runs of digits compare by their numbers, so that Song9 comes before Song10.
    while (i < a.size() && j < b.size()) {
        const QChar x = a[i], y = b[j];
        if (isAsciiDigit(x) && isAsciiDigit(y)) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isAsciiDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isAsciiDigit(b[ej]))
                ++ej;
            // Without their leading zeros, a longer run is a larger number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) { // as long: the first digit apart decides
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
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

} // namespace

int CompareNameKeys(const QString& a, const QString& b)
{
    // Names in one list mostly share a long beginning: it is passed over at once. Where they
    // part, digits on either side make it a matter of numbers, from the run's first digit.
    const qsizetype common = qMin(a.size(), b.size());
    const QChar *x = a.constData(), *y = b.constData();
    qsizetype i = 0;
    while (i < common && x[i] == y[i])
        ++i;
    const bool digitThere =
        (i < a.size() && isAsciiDigit(x[i])) || (i < b.size() && isAsciiDigit(y[i]));
    if (!digitThere)
        return i < common ? (x[i] < y[i] ? -1 : 1) : a.size() < b.size() ? -1 : a.size() > b.size();
    while (i > 0 && isAsciiDigit(x[i - 1]))
        --i;
    return compareNameKeysFrom(a, b, i);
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
