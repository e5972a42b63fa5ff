#include "stickcheck.h"

#include "bmpfile.h"
#include "keyboardpath.h"
#include "filesearch.h"
#include "midifile.h"
#include "midiwalk.h"
#include "pictureevent.h"
#include "resolution.h"
#include "shown.h"
#include "textrules.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <exception>

namespace {

bool keepPictureEvents(const MidiEvent& event, bool)
{
    return event.picture;
}

// Finds pictures as the keyboard finds them, and remembers what it found: each folder is listed
// once, each picture read once, however many songs name it.
class PictureLookup
{
public:
    explicit PictureLookup(const StickCheckSettings& settings)
        : settings(settings), givenRoot(QFileInfo(settings.volumeRoot).canonicalFilePath())
    {}

    // Why the keyboard will not show the picture a song's event names; empty when it will.
    QString whyNotShown(const QString& song, const QByteArray& path)
    {
        const QString shown = ShownBytes(path);
        const KeyboardPathVerdict verdict = JudgeKeyboardPath(path);
        const bool onDrive = path.size() >= 3 && path.at(1) == ':' && path.at(2) == '\\';
        if (verdict.refused() || !onDrive)
            return verdict.why;
        const QChar drive = QChar(uchar(path.at(0))).toUpper();
        if (drive != settings.drive.toUpper())
            return QStringLiteral("its picture %1 is on drive %2:, not %3:")
                .arg(shown, drive, settings.drive.toUpper());
        const QString root = volumeRootOf(song);
        if (root.isEmpty())
            return QStringLiteral("its picture %1 cannot be looked for: the drive that holds the "
                                  "song is not known")
                .arg(shown);
        const Found found = find(root, QString::fromUtf8(path.mid(3)).split(u'\\'));
        if (!found.unreadable.isEmpty())
            return QStringLiteral("its picture %1 cannot be looked for: the folder %2 cannot be "
                                  "read here")
                .arg(shown, ShownName(found.unreadable));
        if (!found.ambiguous.isEmpty())
            return QStringLiteral("its picture %1 is not certain: %2 holds two names that differ "
                                  "only in letter case, which the stick cannot tell apart")
                .arg(shown, ShownName(found.ambiguous));
        const QString& real = found.path;
        if (real.isEmpty())
            return QStringLiteral("its picture %1 is not there (looked for below %2)")
                .arg(shown, ShownName(root));
        if (const QString why = verdictOn(real, shown); !why.isEmpty())
            return why;
        return verdict.why; // empty, or what the keyboard may not read

    }

    // The pictures songs name, each by its canonical path; kept only when it is asked for.
    QSet<QString> named;

private:
    QString volumeRootOf(const QString& song)
    {
        if (!settings.volumeRoot.isEmpty())
            return givenRoot;
        const QString folder = QFileInfo(song).absolutePath();
        auto found = roots.constFind(folder);
        if (found == roots.cend()) {
            QString real = QFileInfo(folder).canonicalFilePath();
            found = roots.insert(folder, QStorageInfo(real.isEmpty() ? folder : real).rootPath());
        }
        return *found;
    }

    // Where the names lead below root, each matched as the picture names of a run are (letter
    // case aside): the path, empty when one of them is not there; or the folder on the way that
    // cannot be read, or that holds the name twice in different letter case.
    struct Found {
        QString path, unreadable, ambiguous;
    };
    struct Listing {
        QHash<QString, QString> entries; // by name key
        QSet<QString> ambiguous;
        bool readable = true;
    };
    Found find(const QString& root, const QStringList& names)
    {
        QString path = root;
        for (const QString& name : names) {
            if (name.isEmpty())
                return {};
            auto listed = listings.constFind(path);
            if (listed == listings.cend()) {
                Listing listing;
                listing.entries = EntriesByUpperName(path, &listing.ambiguous);
                listing.readable = !listing.entries.isEmpty() || QDir(path).isReadable();
                listed = listings.insert(path, listing);
            }
            const QString key = NameKey(name);
            if (!listed->readable)
                return {QString(), path, QString()};
            if (listed->ambiguous.contains(key))
                return {QString(), QString(), path};
            const auto entry = listed->entries.constFind(key);
            if (entry == listed->entries.cend())
                return {};
            path += path.endsWith(u'/') ? *entry : u'/' + *entry;
        }
        return {names.isEmpty() ? QString() : path, QString(), QString()};
    }

    QString verdictOn(const QString& picture, const QString& shown)
    {
        auto found = verdicts.constFind(picture);
        if (found == verdicts.cend()) {
            if (!settings.pictureFolders.isEmpty())
                named.insert(QFileInfo(picture).canonicalFilePath());
            found = verdicts.insert(picture, whatIsWrongWith(picture));
        }
        return found->isEmpty() ? QString()
                                : QStringLiteral("its picture ") + shown + u' ' + *found;
    }

    // What keeps the keyboard from showing the picture ("is 640 x 480, not 800 x 480"), or empty.
    QString whatIsWrongWith(const QString& picture) const
    {
        // A stick's file system holds no links: one on the way leads where the keyboard cannot.
        if (QFileInfo(picture).canonicalFilePath() != picture)
            return QStringLiteral("is reached through a link (%1), which the keyboard cannot "
                                  "follow")
                .arg(ShownName(picture));
        try {
            const QSize size = ReadPictureSize(picture);
            if (settings.resolution.isValid() && size != settings.resolution)
                return QStringLiteral("is %1, not %2")
                    .arg(ResolutionTextOf(size), ResolutionTextOf(settings.resolution));
        } catch (const PictureRefused& e) {
            return QStringLiteral("cannot be shown: ") + e.why;
        }
        return QString();
    }

    const StickCheckSettings& settings;
    const QString givenRoot;          // the volume's top as given, its links resolved
    QHash<QString, QString> roots;    // song folder -> volume top
    QHash<QString, Listing> listings; // folder -> its entries
    QHash<QString, QString> verdicts; // picture -> what is wrong with it
};

// Why the song will not show its picture, or the empty list when it will. tiled: a picture
// event of the song asks for a tiled picture.
QStringList whySongShowsNone(const QString& song, MidiBuffer& buffer, PictureLookup& pictures,
                             bool& tiled)
{
    try {
        const ReadOutcome read = ReadMidiFile(song, buffer, SongAccess::ReadOnly);
        QString refusal = ReadRefusal(read);
        MapResult map;
        if (refusal.isEmpty()) {
            map = MapMidiFile(buffer.bytes, buffer.count, keepPictureEvents);
            refusal = map.reason;
        }
        if (!refusal.isEmpty())
            return {QStringLiteral("it cannot be read: ") + refusal};

        QList<QByteArray> paths;
        QList<quint8> unknownDisplays;
        int atStart = 0;
        for (const TrackChunk& track : map.layout.tracks) {
            for (const MidiEvent& event : track.keptEvents) {
                const quint8* data = buffer.bytes + event.dataStart;
                const QByteArray path = PicturePathOf(data, event.dataLength);
                if (!paths.contains(path))
                    paths << path;
                atStart += event.atTrackStart;
                const quint8 display = PictureDisplayByteOf(data, event.dataLength);
                tiled = tiled || display == quint8(PictureDisplay::Tiled);
                if (!IsKnownPictureDisplay(display) && !unknownDisplays.contains(display))
                    unknownDisplays << display;
            }
        }
        if (paths.isEmpty())
            return {QStringLiteral("it holds no picture event")};
        QStringList why;
        for (const quint8 display : unknownDisplays)
            why << QStringLiteral("its picture event asks for %1, which keyboards know not "
                                  "(00 centres the picture, 01 tiles it)")
                       .arg(PictureDisplayText(display));
        if (atStart > 1)
            why << QStringLiteral("it holds %1 picture events at its start, and the keyboard "
                                  "shows one")
                       .arg(atStart);
        for (const QByteArray& path : paths) {
            if (const QString reason = pictures.whyNotShown(song, path); !reason.isEmpty())
                why << reason;
        }
        return why;
    } catch (const std::exception& e) {
        return {QStringLiteral("it cannot be read: ") + QString::fromUtf8(e.what())};
    }
}

} // namespace

StickCheckReport CheckStick(const QStringList& songFolders, const StickCheckSettings& settings,
                            RunObserver& observer)
{
    StickCheckReport report;
    const FoundFiles songs = FindSongs(songFolders);
    report.unreachable = songs.unreachable;
    report.sameSong = songs.sameSong;
    report.songs = int(songs.files.size());

    PictureLookup pictures(settings);
    MidiBuffer buffer;
    for (int i = 0; i < report.songs; ++i) {
        const QString& song = songs.files.at(i);
        observer.progress(i, report.songs, song);
        bool tiled = false;
        const QStringList why = whySongShowsNone(song, buffer, pictures, tiled);
        if (!why.isEmpty())
            report.notShowing << song + QStringLiteral(": ") + why.join(QStringLiteral("; "));
        else
            report.tiled += tiled;
    }

    if (!settings.pictureFolders.isEmpty()) {
        const FoundFiles found = FindFiles(settings.pictureFolders, PictureMask);
        report.unreachable += found.unreachable;
        for (const QString& picture : found.files) {
            if (!pictures.named.contains(QFileInfo(picture).canonicalFilePath()))
                report.unnamedPictures << picture;
        }
    }
    return report;
}

StickCheckReport CheckStick(const QStringList& songFolders, const StickCheckSettings& settings)
{
    SilentObserver silent;
    return CheckStick(songFolders, settings, silent);
}
