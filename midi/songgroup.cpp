#include "songgroup.h"

#include "safefile.h"

#include <QFileInfo>

struct SongGroup::Song {
    QString path;
    EditResult result;
    PictureEdit edit;
    SongWrite write;
    bool staged = false; // its new content waits in the group
    bool copied = false; // a backup copy was made for it
};

SongGroup::SongGroup(Done done, int maxSongs, qint64 maxBytes, MidiBuffer& buffer)
    : done(std::move(done)), maxSongs(maxSongs), maxBytes(maxBytes), buffer(buffer)
{}

SongGroup::~SongGroup() = default;

int SongGroup::waiting() const
{
    return int(songs.size());
}

void SongGroup::edit(const QString& path, const PictureEdit& edit, const SongWrite& write)
{
    Song song{path, {}, edit, write};
    try {
        ReadFile read;
        song.result = ReadAndEditMidi(path, edit, buffer, &original, &read,
                                      write.found ? &*write.found : nullptr);
        const bool toWrite = !song.result.refused() && !song.result.unchanged && !write.dryRun;
        if (toWrite && WriteNameFor(path) == path && FlushGroup::takes(read)) {
            if (BackUpBeforeWrite(path, read, original, write, song.result, song.copied,
                                  Durability::ByFlush)) {
                if (song.copied)
                    group.flushAlso(QFileInfo(BackupPathFor(path, write.backupDir)).absolutePath());
                const QByteArrayView bytes(buffer.bytes, qsizetype(buffer.count));
                FileProblem staged;
                try {
                    staged = group.add(read, bytes);
                } catch (...) {
                    if (song.copied)
                        RemoveBackup(path, write.backupDir);
                    throw;
                }
                song.staged = staged.ok();
                if (!staged.ok()) {
                    if (song.copied)
                        RemoveBackup(path, write.backupDir);
                    RefuseRewrite(song.result, staged);
                }
            }
        } else if (toWrite || (write.dryRun && !song.result.refused() && !song.result.unchanged)) {
            // On its own, as before: checked, or written durably.
            song.result = WriteEditedMidi(path, edit, write, read, original, song.result, buffer);
        }
    } catch (...) {
        // The songs before it are done first; it ends the run.
        finish();
        throw;
    }
    songs.push_back(std::move(song));
    if (group.size() >= maxSongs || group.bytes() >= maxBytes)
        finish();
    else
        deliver();
}

void SongGroup::known(const QString& path, const EditResult& result)
{
    Song song{path, result, {}, {}};
    songs.push_back(std::move(song));
    deliver();
}

void SongGroup::deliver()
{
    while (!songs.empty() && !songs.front().staged) {
        const Song song = std::move(songs.front());
        songs.pop_front();
        done(song.path, song.result);
    }
}

void SongGroup::finish()
{
    std::vector<FlushGroup::Outcome> outcomes = group.commit();
    size_t next = 0;
    std::exception_ptr failed;
    size_t failedAt = songs.size();
    for (size_t i = 0; i < songs.size(); ++i) {
        Song& song = songs[i];
        if (!song.staged)
            continue;
        FlushGroup::Outcome& outcome = outcomes.at(next++);
        song.staged = false;
        if (failed || outcome.error) {
            // The song whose write failed, and those after it, are left as they were.
            if (song.copied)
                RemoveBackup(song.path, song.write.backupDir);
            if (!failed) {
                failed = outcome.error;
                failedAt = i;
            }
            continue;
        }
        if (outcome.problem.ok()) {
            song.result.notDurable = outcome.notDurable;
            continue;
        }
        // The copy made of a take that was not replaced goes: a take read again is copied anew.
        if (song.copied)
            RemoveBackup(song.path, song.write.backupDir);
        if (outcome.problem.kind == FileProblemKind::Changed && outcome.again.held()) {
            song.result =
                EditMidiFileAgain(song.path, song.edit, song.write, outcome.again, buffer);
            continue;
        }
        RefuseRewrite(song.result, outcome.problem);
    }
    if (!failed) {
        deliver();
        return;
    }
    // The results up to the song that failed are given; it ends the run.
    songs.erase(songs.begin() + qsizetype(failedAt), songs.end());
    deliver();
    std::rethrow_exception(failed);
}
