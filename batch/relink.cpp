/*
 * Gives a list of songs their new picture paths through one SongGroup, which hands each result to
 * a callback that counts it and passes it on to done. After an exception, that count tells which
 * songs were not reached. Unless the run is dry, leftovers are cleared before the first edit, once
 * for each folder.
 */
#include "relink.h"

#include "counted.h"

#include "pipeline.h"

#include <QSet>

#include <exception>

namespace {

// The unfinished files a killed run left beside the songs go first, from every folder of them.
void removeLeftoversBeside(const QStringList& songs)
{
    QSet<QString> folders;
    for (const QString& song : songs) {
        const QString folder = song.left(song.lastIndexOf(u'/'));
        if (!folders.contains(folder)) {
            folders.insert(folder);
            RemoveLeftoversBeside(song);
        }
    }
}

} // namespace

RelinkRun RelinkSongs(const QStringList& songs, const QHash<QString, FoundAs>& found,
                      const PathChange& change, const SongWrite& write,
                      const std::function<void(const QString& song, const EditResult&)>& done)
{
    RelinkRun run;
    qsizetype given = 0;
    RunPipeline pipeline;
    SongGroup group(pipeline.groups, pipeline.buffer, [&](const QString& song, const EditResult& result) {
        ++given;
        done(song, result);
    });
    PictureEdit edit;
    edit.relink = change;
    if (!write.dryRun)
        removeLeftoversBeside(songs);
    try {
        for (const QString& song : songs) {
            SongWrite songWrite = write;
            // A song missing from found keeps whatever found value the caller's write came with.
            if (const auto how = found.constFind(song); how != found.cend())
                songWrite.found = *how;
            group.edit(song, edit, songWrite);
        }
        group.finish();
    } catch (const std::exception& e) {
        // The song whose result was not given is the one that failed; those behind it are as
        // they were.
        run.error = QString::fromUtf8(e.what());
        // Results come in list order, so given is also the index of the failed song: with 5 songs
        // and 2 results given, song 2 failed and songs 3 and 4 are untried. If the last song
        // fails, the list is empty.
        run.untried = songs.mid(given + 1);
    }
    return run;
}

QString RelinkOutcomeText(const EditResult& result, bool dryRun)
{
    if (result.pictureEvents == 0)
        return QStringLiteral("holds no picture event, left as it was");
    if (result.relinked == 0)
        return QStringLiteral("no picture path to change");
    return QStringLiteral("%1, %2 changed")
        .arg(dryRun ? QStringLiteral("would be written") : QStringLiteral("written"),
             Counted(result.relinked, QStringLiteral("picture path"),
                     QStringLiteral("picture paths")));
}
