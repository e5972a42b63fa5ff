#include "readahead.h"

#include "midifile.h"

#include <atomic>
#include <future>
#include <thread>

void OnTwoThreads(HelperThread& helper, qsizetype first, qsizetype last,
                  const std::function<void(qsizetype i, int worker)>& work)
{
    // With the files in the system's cache, reading one is a few system calls, and two cores
    // make twice as many. One slowed down (its core busy with other work) leaves more to the
    // other.
    std::exception_ptr thrown[2];
    std::atomic<qsizetype> next{first};
    auto take = [&work, &thrown, &next, last](int worker) {
        try {
            for (qsizetype i = next++; i < last; i = next++)
                work(i, worker);
        } catch (...) {
            thrown[worker] = std::current_exception();
            next = last;
        }
    };
    std::future<void> second;
    if (last - first >= 16 && std::thread::hardware_concurrency() != 1)
        second = helper.run([&take] { take(1); });
    take(0);
    if (second.valid())
        second.wait();
    for (const std::exception_ptr& e : thrown) {
        if (e)
            std::rethrow_exception(e);
    }
}

const PictureRead& PictureHeadersAhead::at(qsizetype i)
{
    constexpr qsizetype Block = 1024;
    if (reads.empty() || i < from) {
        const qsizetype last = i + 1;
        from = qMax<qsizetype>(0, last - Block);
        reads.assign(std::size_t(last - from), {});
        OnTwoThreads(helper, from, last, [&](qsizetype k, int) {
            PictureRead& read = reads[std::size_t(k - from)];
            try {
                read.file = ReadPictureFile(pictures.at(k));
            } catch (...) {
                read.error = std::current_exception();
            }
        });
    }
    return reads[std::size_t(i - from)];
}

void EditSongAhead(const QString& path, const PictureEdit& edit, AheadScratch& scratch,
                   SongAhead& song)
{
    song.path = path;
    song.edited = false;
    song.stamp = {};
    try {
        // The stamp of the file read, taken when it was opened, before the read: a change made
        // while it is read shows as a change in the song's turn.
        song.result = ReadAndEditMidi(path, edit, scratch.buffer, &scratch.original, nullptr,
                                      nullptr, &song.stamp);
        song.edit = edit;
        song.edited = true;
    } catch (...) {
        // Done again in the song's turn, where what it throws is said.
    }
}

SongsAhead::SongsAhead(const QStringList& midis, PrepareSong prepare, EditFor editFor,
                       HelperThread& helper, AheadScratch (&scratch)[2])
    : midis(midis), prepare(std::move(prepare)), editFor(std::move(editFor)), helper(helper),
      scratch(scratch)
{
}

SongsAhead::Turn SongsAhead::turn(qsizetype i, int written)
{
    if (i == end)
        startBlock(i, written);
    if (!ahead)
        return {};
    const std::size_t at = std::size_t(i - from);
    const PreparedSong& song = prepared[at];
    // A picture changed or gone since is looked at again in the song's turn.
    const bool still = song.ready() && StampOf(song.picture) == song.stamp;
    return {still ? &song : nullptr, &songs[at]};
}

NextBlock NextBlockAfter(NextBlock previous, qsizetype length, int changed)
{
    return {changed <= length / 2,
            previous.ahead && changed == 0 ? qMin(2 * previous.size, SongsAhead::LargestSize)
                                           : SongsAhead::FirstSize};
}

void SongsAhead::startBlock(qsizetype first, int written)
{
    if (first > 0) {
        const NextBlock next = NextBlockAfter({ahead, size}, end - from, written - writtenBefore);
        ahead = next.ahead;
        size = next.size;
    } else {
        ahead = true;
    }
    writtenBefore = written;
    from = first;
    end = qMin(first + size, midis.size());
    if (!ahead)
        return;
    const std::size_t count = std::size_t(end - from);
    prepared.resize(count);
    songs.resize(count);
    OnTwoThreads(helper, from, end, [&](qsizetype k, int worker) {
        const std::size_t at = std::size_t(k - from);
        prepared[at] = prepare(midis.at(k), worker);
        songs[at].edited = false;
        if (prepared[at].ready())
            EditSongAhead(midis.at(k), editFor(prepared[at]), scratch[worker], songs[at]);
    });
}
