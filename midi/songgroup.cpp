#include "songgroup.h"

#include "safefile.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <utility>

struct SongGroup::Song {
    QString path;
    EditResult result;
    PictureEdit edit;
    SongWrite write;
    bool staged = false; // its new content waits in a group
    int turn = 0;        // that group's number
    bool copied = false; // a backup copy was made for it
};

SongGroup::SongGroup(GroupThreads& threads, MidiBuffer& buffer, Done done, Notice notice,
                     int maxSongs, qint64 maxBytes)
    : done(std::move(done)), notice(std::move(notice)), wantedSongs(maxSongs),
      maxSongs(FlushGroup::filesAllowed(maxSongs)), maxBytes(maxBytes), threads(threads),
      buffer(buffer), groups{FlushGroup(&threads.closing), FlushGroup(&threads.closing)}
{
    threads.closing.setRoom(handles::closingRoom(this->maxSongs));
}

SongGroup::~SongGroup()
{
    // A group being placed is waited for, as its thread uses the group; what was renamed is
    // flushed, though no result is given any more.
    if (underway.valid()) {
        underway.wait();
        try {
            FlushGroup::Placed last = underway.get();
            FlushGroup::settle(last);
        } catch (...) {
        }
    }
    FlushGroup::settle(placed);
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
                    groups[filling].flushAlso(
                        QFileInfo(BackupPathFor(path, write.backupDir)).absolutePath());
                const QByteArrayView bytes(buffer.bytes, qsizetype(buffer.count));
                FileProblem staged;
                try {
                    staged = stage(read, bytes);
                } catch (...) {
                    if (song.copied)
                        RemoveBackup(path, write.backupDir);
                    throw;
                }
                song.staged = staged.ok();
                song.turn = fillingTurn + 1;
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
    if (groups[filling].size() >= maxSongs || groups[filling].bytes() >= maxBytes)
        commitFilling();
    deliver();
}

FileProblem SongGroup::stage(ReadFile& read, QByteArrayView bytes)
{
    if (maxSongs == 1 && wantedSongs > 1)
        oneSongAtATime(); // said before the first song is written
    FileProblem staged = groups[filling].add(read, bytes);
    if (staged.kind != FileProblemKind::FewHandles)
        return staged;
    // The songs staged so far are put in place and their handles given back; then this one is
    // staged again.
    oneSongAtATime();
    putEveryGroupInPlace();
    return groups[filling].add(read, bytes);
}

void SongGroup::oneSongAtATime()
{
    maxSongs = 1;
    if (notice && !std::exchange(toldOneAtATime, true))
        notice(QStringLiteral("few file handles allowed: writing one song at a time"));
}

void SongGroup::commitFilling()
{
    if (underway.valid())
        collect();
    underwayTurn = ++fillingTurn;
    FlushGroup* group = &groups[filling];
    FlushGroup::Placed* before = placedTurn != 0 ? &placed : nullptr;
    underway = threads.placing.run([group, before] { return group->place(before); });
    filling ^= 1;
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
    putEveryGroupInPlace();
}

void SongGroup::putEveryGroupInPlace()
{
    if (groups[filling].size() > 0)
        commitFilling();
    if (underway.valid())
        collect();
    settleLast();
    // The run's work ends when the room of the songs it replaced is freed.
    threads.closing.drain();
}

void SongGroup::collect()
{
    // Its flush settled the group placed before it.
    FlushGroup::Placed before = std::exchange(placed, underway.get());
    if (const int turn = std::exchange(placedTurn, underwayTurn); turn != 0)
        settled(before.outcomes, turn);
    const bool failed = std::any_of(placed.outcomes.begin(), placed.outcomes.end(),
                                    [](const FlushGroup::Outcome& o) { return bool(o.error); });
    if (failed)
        settleLast(); // the run ends: what was put in place is flushed at once
}

void SongGroup::settleLast()
{
    if (const int turn = std::exchange(placedTurn, 0); turn != 0) {
        FlushGroup::settle(placed);
        settled(placed.outcomes, turn);
    }
}

void SongGroup::settled(std::vector<FlushGroup::Outcome>& outcomes, int turn)
{
    size_t next = 0;
    std::exception_ptr failed;
    size_t failedAt = songs.size();
    for (size_t i = 0; i < songs.size(); ++i) {
        Song& song = songs[i];
        if (failed) {
            // Behind the song whose write failed: left as it was, in this group or the next.
            if (song.staged && song.copied)
                RemoveBackup(song.path, song.write.backupDir);
            continue;
        }
        if (!song.staged || song.turn != turn)
            continue;
        FlushGroup::Outcome& outcome = outcomes.at(next++);
        song.staged = false;
        if (outcome.error) {
            if (song.copied)
                RemoveBackup(song.path, song.write.backupDir);
            failed = outcome.error;
            failedAt = i;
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
            // Read and written again on its own. The songs of the group after it were replaced
            // already: a write that fails here leaves this song as it was and names it, and the
            // run goes on.
            try {
                song.result =
                    EditMidiFileAgain(song.path, song.edit, song.write, outcome.again, buffer);
            } catch (const std::exception& e) {
                RefuseRewrite(song.result, {FileProblemKind::Changed, QString::fromUtf8(e.what())});
            }
            continue;
        }
        RefuseRewrite(song.result, outcome.problem);
    }
    if (!failed) {
        deliver();
        return;
    }
    // The results up to the song that failed are given; it ends the run, and the group being
    // filled is given up.
    groups[filling].abandon();
    songs.erase(songs.begin() + qsizetype(failedAt), songs.end());
    deliver();
    std::rethrow_exception(failed);
}
