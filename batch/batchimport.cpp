#include "counted.h"
#include "batchimport.h"

#include "bmpfile.h"
#include "keyboardpath.h"
#include "midifile.h"
#include "pairing.h"
#include "picturecommand.h"
#include "pipeline.h"
#include "readahead.h"
#include "resolution.h"
#include "safefile.h"
#include "songgroup.h"
#include "textrules.h"
#include "shown.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

// The import's steps, in the window's order: keep the pictures of the wanted size, pair every
// song with the picture of its name, check the pairs, ask, then give each song its picture in
// its turn. How songs and pictures are read ahead of their turn, for speed, is readahead.cpp's;
// the threads and memory a run works with are its RunPipeline's (pipeline.h).

namespace {

// Writes the lists back however the run ends, so the view shows them as they stand.
struct ShowListsOnExit {
    BatchLists& lists;
    BatchView& view;
    ~ShowListsOnExit() { view.showLists(lists); }
};

// The size check's reading of each picture, so that the import need not read it again.
using KnownPictures = QHash<QString, PictureFile>;

// Keeps the pictures of the wanted size; the others go to the rejected list. The check runs
// from the last picture to the first, so that a picture that cannot be read leaves the pictures
// before it unchecked, and those behind it filtered, as the lists then show.
void keepPicturesOfSize(BatchLists& lists, const BatchSettings& settings, BatchView& view,
                        int songCount, KnownPictures& known, RunPipeline& pipeline)
{
    PictureHeadersAhead headers(lists.pictures, pipeline.readingAhead);
    QStringList kept;
    kept.reserve(lists.pictures.size());
    QSize size;
    QString resolution = ResolutionTextOf(size);
    for (int i = int(lists.pictures.size()) - 1; i >= 0; --i) {
        const QString& picture = lists.pictures.at(i);
        view.setField(BatchField::KeyboardPath, picture);
        const PictureRead& read = headers.at(i);
        if (read.error) {
            // The list as it stands: unchecked up to this picture, filtered behind it.
            std::reverse(kept.begin(), kept.end());
            lists.pictures = lists.pictures.mid(0, i + 1) + kept;
            std::rethrow_exception(read.error);
        }
        if (read.file.size != size) { // pictures of one folder mostly share their size
            size = read.file.size;
            resolution = ResolutionTextOf(size);
        }
        view.setField(BatchField::Resolution, resolution);
        view.setProgress(0, songCount, i);
        if (resolution != settings.resolution) {
            lists.rejected << picture;
        } else {
            kept << picture;
            known.insert(picture, read.file);
        }
    }
    std::reverse(kept.begin(), kept.end());
    lists.pictures = kept;
}

// Keeps the songs that have a picture of their name, in their order.
// The default picture, when there is one, looked at once: it must have the wanted size. False,
// with the error in the report, when it cannot serve.
bool knowDefaultPicture(const BatchSettings& settings, KnownPictures& known, BatchReport& report)
{
    if (settings.defaultPicture.isEmpty())
        return true;
    const PictureFile file = ReadPictureFile(settings.defaultPicture);
    if (ResolutionTextOf(file.size) != settings.resolution) {
        report.error =
            QStringLiteral("The default picture \"%1\" is %2, not %3: the keyboard "
                           "would not show it")
                .arg(ShownName(settings.defaultPicture), ResolutionTextOf(file.size), settings.resolution);
        return false;
    }
    known.insert(settings.defaultPicture, file);
    return true;
}

// Keeps the songs that have a picture of their name, in their order, or every song when there is
// a default picture. Returns how many have a picture of their name.
qsizetype keepSongsWithPicture(BatchLists& lists, const NameIndex& names, bool keepAll,
                               BatchView& view)
{
    const int songCount = int(lists.midis.size());
    view.setProgress(0, songCount, songCount);
    QStringList kept;
    kept.reserve(songCount);
    qsizetype named = 0;
    for (int i = songCount - 1; i >= 0; --i) {
        view.setProgress(0, songCount, i);
        const bool hasOwn = names.contains(PictureKey(lists.midis.at(i)));
        named += hasOwn;
        if (hasOwn || keepAll)
            kept << lists.midis.at(i);
    }
    std::reverse(kept.begin(), kept.end());
    lists.midis = kept;
    return named;
}

// Whether every picture name stands once and no picture is left without a song; the view is
// told why not.
bool pairsAreUnique(const BatchLists& lists, const NameIndex& names, qsizetype namedSongs,
                    BatchView& view, BatchReport& report)
{
    if (names.hasDuplicates()) {
        report.end = BatchEnd::DuplicatePictures;
        view.message(QStringLiteral("The BMP image exists several times in different directories "
                                    "and cannot be uniquely assigned. Abort!"));
        return false;
    }
    const qsizetype songs = namedSongs, pictures = lists.names.size();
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

// The warning for the first picture that is not on a stick of its own, or the empty text.
QString offStickWarning(const BatchLists& lists, const BatchSettings& settings)
{
    if (!settings.isOwnStick)
        return QString();
    PictureFolders folders(settings.stickRoot);
    QStringList pictures = lists.pictures;
    if (!settings.defaultPicture.isEmpty())
        pictures << settings.defaultPicture;
    QSet<QString> sticks;
    for (const QString& picture : pictures) {
        const QString top = folders.topOf(picture);
        if (sticks.contains(top) || folders.isStickRoot(top))
            continue;
        if (settings.isOwnStick(top)) {
            sticks.insert(top);
            continue;
        }
        return NotOnAStickWarning(
            picture, KeyboardPathOf(folders.windowsFormOf(picture), settings.drive), top);
    }
    return QString();
}

// The picture's command, from the size check's reading when the picture is as it was then; a
// picture that changed since is read again: one that vanished ends the run, and one that is
// no longer of the wanted size gives a command with its refusal. stamp gets the picture's as
// it was looked at.
PictureCommand pictureCommand(const QString& picture, const KnownPictures& known,
                              const BatchSettings& settings, PictureFolders& folders,
                              FileStamp& stamp)
{
    const auto read = known.constFind(picture);
    bool isLink = false;
    stamp = StampOf(picture, &isLink);
    const bool same = read != known.cend() && stamp == read->stamp;
    const QSize size = same ? read->size : ReadPictureSize(picture);
    if (!same && ResolutionTextOf(size) != settings.resolution) {
        PictureCommand refused;
        refused.refusal = QStringLiteral("its picture \"%1\" changed during the run and is now "
                                         "%2, not %3")
                              .arg(ShownName(picture), ResolutionTextOf(size), settings.resolution);
        return refused;
    }
    return MakePictureCommand(size, folders.windowsFormOf(picture, isLink), settings.drive, picture,
                              settings.display);
}

PreparedSong prepareSong(const QString& midi, const BatchLists& lists, const NameIndex& names,
                         const KnownPictures& known, const BatchSettings& settings,
                         PictureFolders& folders)
{
    PreparedSong song;
    if (NamesNoFile(midi))
        return song;
    const int found = names.indexOf(PictureKey(midi));
    if (found < 0 && settings.defaultPicture.isEmpty())
        return song;
    song.paired = true;
    song.byDefault = found < 0;
    song.picture = song.byDefault ? settings.defaultPicture : lists.pictures.at(found);
    try {
        song.command = pictureCommand(song.picture, known, settings, folders, song.stamp);
    } catch (...) {
        song.error = std::current_exception();
    }
    return song;
}

// The edit every song gets: its picture's event, with the run's two options.
PictureEdit editFor(const PreparedSong& song, const BatchSettings& settings)
{
    return {{song.command.Event, false}, settings.deleteOld, settings.insert, settings.atStart};
}

// A song of the run whose result is not yet final: it waits for its group to be durable.
struct SongInTurn {
    qsizetype index; // in the pairs
    QString keyboardPath;
    QString doubt; // what some keyboards may not read in its picture's path, or empty
    bool byDefault;
    bool known; // its result is known already (edited ahead, or its picture refused)
};

// The songs of a run in their turns, written in groups (SongGroup): a song counts when its group
// is durable, and the view hears of it then, in the songs' order.
class Turns
{
public:
    Turns(BatchView& view, BatchReport& report, const BatchSettings& settings, int total,
          RunPipeline& pipeline)
        : view(view), report(report), insert(settings.insert), total(total),
          group(pipeline.groups, pipeline.buffer,
                [this](const QString& midi, const EditResult& result) { done(midi, result); },
                [this](const QString& text) { this->view.warn(text); })
    {}

    // One song's turn: show it, then write its picture's event in. A song whose picture cannot
    // be used is refused in its turn, with the reason.
    void take(qsizetype index, const QString& midi, const PreparedSong& song,
              const SongAhead* ahead, const QHash<QString, FoundAs>& songsFound,
              const BatchSettings& settings)
    {
        view.setField(BatchField::CurrentSong, midi);
        if (!song.paired) {
            ++finished;
            report.tally.add(RunTally::Fate::NoPicture);
            return;
        }
        if (song.error)
            std::rethrow_exception(song.error);
        const PictureCommand& command = song.command;
        if (!command.refusal.isEmpty()) {
            EditResult refused;
            refused.kind = MidiOutcomeKind::PictureRefused;
            refused.reason = command.refusal;
            waiting.push_back({index, command.KeyboardPath, QString(), song.byDefault, true});
            group.known(midi, refused);
            return;
        }
        view.setField(BatchField::Resolution, command.ResolutionText);
        view.setField(BatchField::KeyboardPath, command.KeyboardPath);
        view.setField(BatchField::XGWorksCommand, QString());
        view.setField(BatchField::MixMasterCommand, command.MixMasterCommand);
        if (!view.processPendingMessages()) {
            report.stopped = true;
            return;
        }

        const PictureEdit edit = editFor(song, settings);
        SongWrite write = settings.write;
        if (const auto found = songsFound.constFind(midi); found != songsFound.cend())
            write.found = *found;
        // Edited ahead and found to hold its picture already: done.
        const bool known = ahead && ahead->staysAsItIs(midi, edit);
        waiting.push_back({index, command.KeyboardPath, command.doubt, song.byDefault, known});
        if (known) {
            group.known(midi, ahead->result);
            return;
        }
        ++edits;
        group.edit(midi, edit, write);
    }

    // The group made durable, and every result given.
    void finish() { group.finish(); }

    // After an error: the first song whose result was not given is the one that failed, and
    // those after it were not tried.
    void failed()
    {
        if (!waiting.empty())
            report.begun = int(waiting.front().index) + 1;
    }

    int songsFinished() const { return finished; }
    // Songs that changed so far (or wait to be found unchanged), for the read-ahead's choice of
    // blocks.
    int songsChanged() const { return edits - editsUnchanged; }

private:
    void done(const QString& midi, const EditResult& result)
    {
        const SongInTurn turn = waiting.front();
        waiting.pop_front();
        ++finished;
        if (result.unchanged && !turn.known)
            ++editsUnchanged;
        view.setField(BatchField::Format, result.formatText);
        view.songDone(midi, turn.keyboardPath, result);
        view.songsDone(finished, total);
        const RunTally::Fate fate = RunTally::FateOf(result, insert);
        report.tally.add(fate);
        const QString shown = ShownName(midi);
        if (result.refused()) {
            report.skipped << QStringLiteral("%1: %2").arg(shown, result.reason);
            return;
        }
        // A song that holds its picture already is done; one that got no picture is reported.
        if (!result.notInserted.isEmpty())
            report.skipped << QStringLiteral("%1: %2").arg(shown, result.notInserted);
        if (result.noTimeSignature)
            report.noTimeSignature << midi;
        if (!result.notDurable.isEmpty()) {
            report.notDurable << QStringLiteral("%1: %2").arg(shown, result.notDurable);
            view.warn(QStringLiteral("%1: %2").arg(shown, result.notDurable));
        }
        if (fate == RunTally::Fate::LeftInSong)
            return;
        if (!turn.doubt.isEmpty()) {
            report.doubtful << QStringLiteral("%1: %2").arg(shown, turn.doubt);
            ++report.tally.doubtful;
            view.warn(report.doubtful.last());
        }
        report.tally.byDefault += turn.byDefault;
    }

    BatchView& view;
    BatchReport& report;
    const bool insert;
    const int total;
    std::deque<SongInTurn> waiting;
    int finished = 0, edits = 0, editsUnchanged = 0;
    SongGroup group;
};

// The new files of earlier runs that were killed, removed when the run wrote beside them.
void sayLeftoversRemoved(BatchView& view)
{
    const QStringList removed = TakeRemovedLeftovers();
    if (!removed.isEmpty())
        view.warn(CountedList(removed, QStringLiteral("unfinished file that a stopped run had left beside the songs was removed"), QStringLiteral("unfinished files that a stopped run had "
                                                      "left beside the songs were removed")));
}

// The unfinished files that a killed run left beside the songs go from every folder of the
// run's songs, also where this run writes nothing (its songs hold their pictures already).
void removeLeftoversBeside(const QStringList& midis)
{
    QSet<QStringView> folders;
    for (const QString& midi : midis) {
        const QStringView folder = QStringView(midi).left(midi.lastIndexOf(u'/'));
        if (!folders.contains(folder)) {
            folders.insert(folder);
            RemoveLeftoversBeside(midi);
        }
    }
}

// Each pair's song in its turn. The pairs and the options were taken before the first song; the
// lists are not read again.
void importSongs(const BatchLists& pairs, const NameIndex& names, const KnownPictures& known,
                 const BatchSettings& settings, BatchView& view, BatchReport& report,
                 RunPipeline& pipeline)
{
    // One a thread; this one's is the first.
    PictureFolders folders[2]{PictureFolders(settings.stickRoot),
                              PictureFolders(settings.stickRoot)};
    auto prepare = [&](const QString& midi, int worker) {
        return prepareSong(midi, pairs, names, known, settings, folders[worker]);
    };
    SongsAhead ahead(
        pairs.midis, prepare, [&](const PreparedSong& song) { return editFor(song, settings); },
        pipeline.readingAhead, pipeline.scratch);
    const int total = int(pairs.midis.size());
    Turns turns(view, report, settings, total, pipeline);
    if (!settings.write.dryRun)
        removeLeftoversBeside(pairs.midis);
    try {
        for (qsizetype i = 0; i < pairs.midis.size() && !report.stopped; ++i) {
            view.songsDone(turns.songsFinished(), total);
            ++report.begun;
            const QString& midi = pairs.midis.at(i);
            const SongsAhead::Turn turn = ahead.turn(i, turns.songsChanged());
            turns.take(i, midi, turn.prepared ? *turn.prepared : prepare(midi, 0), turn.edited,
                       pairs.songsFound, settings);
        }
        // Stopped or not, the songs begun are finished: none is left half done.
        turns.finish();
    } catch (...) {
        // The songs before the one that ended the run are finished first; a write of theirs
        // that fails comes first.
        std::exception_ptr ended = std::current_exception();
        try {
            turns.finish();
        } catch (...) {
            ended = std::current_exception();
        }
        turns.failed();
        // The song that failed is as it was, and so are those behind it.
        report.tally.add(RunTally::Fate::Refused);
        report.notTried = pairs.midis.mid(report.begun);
        report.tally.add(RunTally::Fate::NotTried, report.notTried.size());
        sayLeftoversRemoved(view);
        std::rethrow_exception(ended);
    }
    if (report.stopped) {
        report.notTried = pairs.midis.mid(report.begun - 1);
        report.tally.add(RunTally::Fate::NotTried, report.notTried.size());
    }
    sayLeftoversRemoved(view);
    if (!report.stopped)
        view.songsDone(total, total);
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
    if (!knowDefaultPicture(settings, known, report))
        return;
    RunPipeline pipeline;
    keepPicturesOfSize(lists, settings, view, songCount, known, pipeline);
    report.tally.otherSize = int(lists.rejected.size());
    lists.names = PictureNames(lists.pictures);
    const NameIndex names(lists.names);
    const qsizetype namedSongs =
        keepSongsWithPicture(lists, names, !settings.defaultPicture.isEmpty(), view);
    report.tally.add(RunTally::Fate::NoPicture, songCount - lists.midis.size());
    view.showLists(lists);
    if (!pairsAreUnique(lists, names, namedSongs, view, report))
        return;

    const bool nothingToImport = lists.pictures.isEmpty() || lists.midis.isEmpty();
    if (!nothingToImport) {
        if (const QString warning = offStickWarning(lists, settings); !warning.isEmpty())
            view.warn(warning);
    }
    report.end = lists.pictures.isEmpty() ? BatchEnd::NoPictureOfSize : BatchEnd::AnsweredNo;
    // A dry run asks nothing: it shows what the answer Yes would do.
    const bool yes = settings.write.dryRun ||
                     view.ask({QString(), QStringLiteral("%1 MIDI & %2 BMP pairs were found. Import now")
                                               .arg(lists.midis.size())
                                               .arg(lists.names.size())});
    if (!yes || nothingToImport)
        return;
    report.end = BatchEnd::Imported;
    report.importRan = true;
    importSongs(BatchLists(lists), names, known, settings, view, report, pipeline);
}

} // namespace

namespace {

// Runs a step of the import with the lists shown however it ends, and an error it raises in the
// report.
BatchReport guarded(BatchLists& lists, BatchView& view,
                    const std::function<void(BatchReport&)>& step)
{
    BatchReport report;
    ShowListsOnExit showLists{lists, view};
    try {
        step(report);
    } catch (const std::exception& e) {
        report.error = QString::fromUtf8(e.what());
    }
    return report;
}

} // namespace

BatchReport RunBatchImport(BatchLists& lists, const BatchSettings& settings, BatchView& view)
{
    return guarded(lists, view,
                   [&](BatchReport& report) { runImport(lists, settings, view, report); });
}

BatchReport RunBatchImportAtStart(BatchLists& lists, const QStringList& songs,
                                  BatchSettings settings, BatchView& view)
{
    settings.atStart = true;
    return guarded(lists, view, [&](BatchReport& report) {
        BatchLists pairs = lists;
        pairs.midis = songs;
        report.end = BatchEnd::Imported;
        report.importRan = true;
        RunPipeline pipeline;
        importSongs(pairs, NameIndex(lists.names), KnownPictures(), settings, view, report,
                    pipeline);
    });
}

QString AtStartQuestion(qsizetype songs)
{
    if (songs == 1)
        return QStringLiteral("1 song has no time signature at its start. Give it its picture "
                              "at its start all the same?");
    return QStringLiteral("%1 songs have no time signature at their start. Give them their "
                          "picture at their start all the same?")
        .arg(songs);
}

QString StopQuestion(int done, int total)
{
    return QStringLiteral("Stop the import? %1 of %2 songs are done; the songs under way are "
                          "finished first, the others stay as they are.")
        .arg(done)
        .arg(total);
}

QString StoppedMessage(const RunTally& tally)
{
    return QStringLiteral("The import was stopped: ") + tally.stoppedLine(false);
}

QString BatchClosingMessage(const BatchReport& report)
{
    return CountedList(report.skipped, QStringLiteral("MIDI file did not get its picture"),
                       QStringLiteral("MIDI files did not get their picture"));
}
