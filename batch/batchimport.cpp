#include "batchimport.h"

#include "keyboardpath.h"
#include "midifile.h"
#include "pairing.h"
#include "picturecommand.h"
#include "picturesize.h"
#include "safefile.h"
#include "textrules.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Writes the lists back however the run ends, so the view shows them as they stand.
struct ShowListsOnExit {
    BatchLists& lists;
    BatchView& view;
    ~ShowListsOnExit() { view.showLists(lists); }
};

// The size check's reading of each picture, so that the import need not read it again.
using KnownPictures = QHash<QString, PictureFile>;

// Runs work(i, worker) for each i in [first, last), on this thread (worker 0) and a second one
// (worker 1): with the files in the system's cache, reading one is a few system calls, and two
// cores make twice as many. The two take the next i in turn, so that one slowed down (its core
// busy with other work) leaves more to the other. Each i touches only its own result and its
// worker's memory; work keeps its own errors with the result, and anything else it throws comes
// out of here once both are done.
template <typename Work> void onTwoThreads(qsizetype first, qsizetype last, const Work& work)
{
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
    std::thread helper;
    if (last - first >= 16 && std::thread::hardware_concurrency() != 1) {
        try {
            helper = std::thread(take, 1);
        } catch (const std::system_error&) {
            // No thread to be had: all on this one.
        }
    }
    take(0);
    if (helper.joinable())
        helper.join();
    for (const std::exception_ptr& e : thrown) {
        if (e)
            std::rethrow_exception(e);
    }
}

// What reading one picture's header gave: the reading, or the error it threw.
struct PictureRead {
    PictureFile file;
    std::exception_ptr error;
};

// Reads the headers of pictures[first, last) into reads. Nothing is shown from here; the
// caller goes through the readings in its own order.
void readPictures(const QStringList& pictures, qsizetype first, qsizetype last,
                  std::vector<PictureRead>& reads)
{
    reads.assign(std::size_t(last - first), {});
    onTwoThreads(first, last, [&](qsizetype i, int) {
        try {
            reads[std::size_t(i - first)].file = ReadPictureFile(pictures.at(i));
        } catch (...) {
            reads[std::size_t(i - first)].error = std::current_exception();
        }
    });
}

// Keeps the pictures of the wanted size; the others go to the rejected list. The check runs
// from the last picture to the first, so that a picture that cannot be read leaves the pictures
// before it unchecked, and those behind it filtered, as the lists then show.
void keepPicturesOfSize(BatchLists& lists, const BatchSettings& settings, BatchView& view,
                        int songCount, KnownPictures& known)
{
    // The pictures are read a block at a time ahead of the check, which then takes them in its
    // order, so the view still follows picture by picture.
    constexpr qsizetype Block = 1024;
    std::vector<PictureRead> reads;
    qsizetype readFrom = 0;
    QStringList kept;
    kept.reserve(lists.pictures.size());
    QSize size;
    QString resolution = ResolutionTextOf(size);
    for (int i = int(lists.pictures.size()) - 1; i >= 0; --i) {
        if (reads.empty() || i < readFrom) {
            readFrom = qMax<qsizetype>(0, i + 1 - Block);
            readPictures(lists.pictures, readFrom, i + 1, reads);
        }
        const QString& picture = lists.pictures.at(i);
        view.setField(BatchField::KeyboardPath, picture);
        const PictureRead& read = reads[std::size_t(i - readFrom)];
        if (read.error) {
            std::reverse(kept.begin(), kept.end());
            lists.pictures = lists.pictures.mid(0, i + 1) + kept;
            std::rethrow_exception(read.error);
        }
        const PictureFile& file = read.file;
        if (file.size != size) { // pictures of one folder mostly share their size
            size = file.size;
            resolution = ResolutionTextOf(size);
        }
        view.setField(BatchField::Resolution, resolution);
        view.setProgress(0, songCount, i);
        if (resolution != settings.resolution) {
            lists.rejected << picture;
        } else {
            kept << picture;
            known.insert(picture, file);
        }
    }
    std::reverse(kept.begin(), kept.end());
    lists.pictures = kept;
}

// Keeps the songs that have a picture of their name, in their order.
void keepSongsWithPicture(BatchLists& lists, const NameIndex& names, BatchView& view)
{
    const int songCount = int(lists.midis.size());
    view.setProgress(0, songCount, songCount);
    QStringList kept;
    kept.reserve(songCount);
    for (int i = songCount - 1; i >= 0; --i) {
        view.setProgress(0, songCount, i);
        if (names.contains(PictureKey(lists.midis.at(i))))
            kept << lists.midis.at(i);
    }
    std::reverse(kept.begin(), kept.end());
    lists.midis = kept;
}

// Whether every picture name stands once and no picture is left without a song; the view is
// told why not.
bool pairsAreUnique(const BatchLists& lists, const NameIndex& names, BatchView& view,
                    BatchReport& report)
{
    if (names.hasDuplicates()) {
        report.end = BatchEnd::DuplicatePictures;
        view.message(QStringLiteral("The BMP image exists several times in different directories "
                                    "and cannot be uniquely assigned. Abort!"));
        return false;
    }
    const qsizetype songs = lists.midis.size(), pictures = lists.names.size();
    if (pictures > songs) {
        report.end = BatchEnd::MorePictures;
        view.message(QStringLiteral("%1: MIDI %2: BMP   More BMP images than corresponding MIDI "
                                    "files were found. Abort!")
                         .arg(songs)
                         .arg(pictures));
        return false;
    }
    return true;
}

// The picture's command, from the size check's reading when the picture is as it was then; a
// picture that changed since is read again, and one that vanished ends the run. stamp gets the
// picture's as it was looked at.
PictureCommand pictureCommand(const QString& picture, const KnownPictures& known,
                              const QString& drive, PictureFolders& folders, FileStamp& stamp)
{
    const auto read = known.constFind(picture);
    bool isLink = false;
    stamp = StampOf(picture, &isLink);
    const bool same = read != known.cend() && stamp == FileStamp{read->bytes, read->modifiedMs};
    const QSize size = same ? read->size : ReadPictureSize(picture);
    return MakePictureCommand(size, folders.windowsFormOf(picture, isLink), drive, picture);
}

// What a song needs before its edit: its picture's command, or why it gets none.
struct PreparedSong {
    bool paired = false; // a picture of its name is in the list
    QString picture;
    FileStamp stamp; // the picture's, when the command was made
    PictureCommand command;
    QString skipped;          // why it gets no picture (its keyboard path is too long), or empty
    std::exception_ptr error; // what looking at its picture threw: it ends the run in its turn
    bool ready() const { return paired && skipped.isEmpty() && !error; }
};

PreparedSong prepareSong(const QString& midi, const BatchLists& lists, const NameIndex& names,
                         const KnownPictures& known, const BatchSettings& settings,
                         PictureFolders& folders)
{
    PreparedSong song;
    if (asciiTrimmed(midi).toUtf8().size() < 4)
        return song;
    const int found = names.indexOf(PictureKey(midi));
    if (found < 0)
        return song;
    song.paired = true;
    song.picture = lists.pictures.at(found);
    try {
        song.command = pictureCommand(song.picture, known, settings.drive, folders, song.stamp);
    } catch (const KeyboardPathTooLong& e) {
        song.skipped = QStringLiteral("%1: %2").arg(midi, QString::fromUtf8(e.what()));
    } catch (...) {
        song.error = std::current_exception();
    }
    return song;
}

// Songs made ready and edited ahead of their turn, a block at a time.
struct BlockAhead {
    // A run starts with small blocks; while songs hold their picture already, blocks grow, so
    // that the helper thread is started less often.
    static constexpr qsizetype FirstSize = 32, LargestSize = 512;
    qsizetype from = 0, end = 0;
    bool ahead = false;
    std::vector<PreparedSong> prepared;
    std::vector<SongAhead> songs;

    // Songs [first, last): when ahead, made ready (their pictures looked at) and then read and
    // edited, on two threads; prepare(midi, worker) keeps to its worker's memory.
    template <typename Prepare>
    void start(const QStringList& midis, qsizetype first, qsizetype last, bool editAhead,
               const BatchSettings& settings, const Prepare& prepare)
    {
        from = first;
        end = last;
        ahead = editAhead;
        if (!ahead)
            return;
        const std::size_t count = std::size_t(last - first);
        prepared.resize(count);
        songs.resize(count);
        // One a thread, made once: runs follow each other, and a re-run is quick.
        static const std::unique_ptr<AheadScratch> scratch[2] = {std::make_unique<AheadScratch>(),
                                                                 std::make_unique<AheadScratch>()};
        onTwoThreads(first, last, [&](qsizetype k, int worker) {
            const std::size_t at = std::size_t(k - first);
            prepared[at] = prepare(midis.at(k), worker);
            songs[at].edited = false;
            if (prepared[at].ready()) {
                EditSongAhead(midis.at(k), prepared[at].command.MixMasterCommand,
                              settings.deleteOld, settings.insert, *scratch[worker], songs[at]);
            }
        });
    }
    // The song made ready ahead, while its picture is as it was then; else null.
    const PreparedSong* preparedStill(qsizetype i) const
    {
        const PreparedSong* song = ahead ? &prepared[std::size_t(i - from)] : nullptr;
        return song && song->ready() && StampOf(song->picture) == song->stamp ? song : nullptr;
    }
    const SongAhead* songAt(qsizetype i) const
    {
        return ahead ? &songs[std::size_t(i - from)] : nullptr;
    }
};

// One song: write its picture's command in. A song that is skipped gets its reason in the
// report.
void importSong(const QString& midi, const PreparedSong& song, const SongAhead* ahead,
                const BatchSettings& settings, BatchView& view, BatchReport& report)
{
    view.setField(BatchField::CurrentSong, midi);
    if (!song.paired)
        return;
    if (song.error)
        std::rethrow_exception(song.error);
    if (!song.skipped.isEmpty()) {
        report.skipped << song.skipped;
        return;
    }
    const PictureCommand& command = song.command;
    view.setField(BatchField::Resolution, command.ResolutionText);
    view.setField(BatchField::KeyboardPath, command.KeyboardPath);
    view.setField(BatchField::XGWorksCommand, QString());
    view.setField(BatchField::MixMasterCommand, command.MixMasterCommand);
    if (!view.processPendingMessages()) {
        report.stopped = true;
        return;
    }

    const EditResult result = EditMidiFile(midi, command.MixMasterCommand, settings.deleteOld,
                                           settings.insert, settings.write, TheMidiBuffer(), ahead);
    view.setField(BatchField::Format, result.formatText);
    view.songDone(midi, command.KeyboardPath, result);
    if (result.refused()) {
        report.skipped << QStringLiteral("%1: %2").arg(midi, result.reason);
        return;
    }
    // A song that holds its picture already is done; one that got no picture is reported.
    if (!result.notInserted.isEmpty())
        report.skipped << QStringLiteral("%1: %2").arg(midi, result.notInserted);
    if (result.unchanged)
        ++report.unchanged;
    else
        ++report.written;
}

void runImport(BatchLists& lists, const BatchSettings& settings, BatchView& view,
               BatchReport& report)
{
    for (const BatchField field :
         {BatchField::XGWorksCommand, BatchField::KeyboardPath, BatchField::MixMasterCommand})
        view.setField(field, QString());
    lists.rejected.clear();
    if (lists.pictures.isEmpty() || lists.midis.isEmpty()) {
        report.end = lists.pictures.isEmpty() ? BatchEnd::NoPictures : BatchEnd::NoSongs;
        return;
    }
    const int songCount = int(lists.midis.size());
    view.setProgress(0, songCount, int(lists.pictures.size()));
    lists.names.clear();

    KnownPictures known;
    known.reserve(lists.pictures.size());
    keepPicturesOfSize(lists, settings, view, songCount, known);
    lists.names = PictureNames(lists.pictures);
    const NameIndex names(lists.names);
    keepSongsWithPicture(lists, names, view);
    view.showLists(lists);
    if (!pairsAreUnique(lists, names, view, report))
        return;

    const bool nothingToImport = lists.pictures.isEmpty() || lists.midis.isEmpty();
    report.end = lists.pictures.isEmpty() ? BatchEnd::NoPictureOfSize : BatchEnd::AnsweredNo;
    // A dry run asks nothing: it shows what the answer Yes would do.
    const bool yes = settings.write.dryRun ||
                     view.ask(QStringLiteral("%1 MIDI & %2 BMP pairs were found. Import now")
                                  .arg(lists.midis.size())
                                  .arg(lists.names.size()));
    if (!yes || nothingToImport)
        return;
    report.end = BatchEnd::Imported;
    report.importRan = true;
    // The pairs and the options were taken before the first song; the lists are not read again.
    const BatchLists pairs = lists;
    PictureFolders folders[2]; // one a thread; this one's is the first
    auto prepare = [&](const QString& midi, int worker) {
        return prepareSong(midi, pairs, names, known, settings, folders[worker]);
    };
    // Songs that hold their picture already (a re-run) are only read and edited in memory, a
    // block of them ahead of its turn, on two threads. A song that is to change is read and
    // edited again in its turn, so that a change made to it in between is kept; since that
    // comes anyway, a block where most songs changed (a first run) is followed by one that is
    // done song by song, and one where none changed by a larger one.
    BlockAhead block;
    qsizetype blockSize = BlockAhead::FirstSize;
    int writtenBefore = 0;
    for (qsizetype i = 0; i < pairs.midis.size(); ++i) {
        if (i == block.end) {
            const int written = report.written - writtenBefore;
            const bool ahead = i == 0 || written <= (block.end - block.from) / 2;
            if (i > 0) {
                blockSize = block.ahead && written == 0
                                ? qMin(2 * blockSize, BlockAhead::LargestSize)
                                : BlockAhead::FirstSize;
            }
            writtenBefore = report.written;
            block.start(pairs.midis, i, qMin(i + blockSize, pairs.midis.size()), ahead, settings,
                        prepare);
        }
        ++report.begun;
        // The picture is looked at again in the song's turn: one changed or gone since is
        // seen, and its song made ready anew.
        const QString& midi = pairs.midis.at(i);
        const PreparedSong* ready = block.preparedStill(i);
        importSong(midi, ready ? *ready : prepare(midi, 0), block.songAt(i), settings, view,
                   report);
        if (report.stopped)
            break;
    }
}

} // namespace

BatchReport RunBatchImport(BatchLists& lists, const BatchSettings& settings, BatchView& view)
{
    BatchReport report;
    ShowListsOnExit showLists{lists, view};
    try {
        runImport(lists, settings, view, report);
    } catch (const std::exception& e) {
        report.error = QString::fromUtf8(e.what());
    }
    return report;
}

QString BatchClosingMessage(const BatchReport& report)
{
    return countedList(report.skipped, QStringLiteral("MIDI file(s) did not get their picture"));
}
