// The batch import at the core, driven with a view that records what it is shown and asked, as
// the window and the terminal would be: the order of its steps, a stop between songs, a picture
// that vanishes, and songs read ahead of their turn in blocks.

#include "batchimport.h"
#include "filesearch.h"
#include "fixtures.h"
#include "groupflush.h"
#include "picturecommand.h"
#include "readahead.h"
#include "safefile.h"
#include "songgroup.h"
#include "systemcalls.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A format-0 song with the given events behind its time signature at tick 0.
QByteArray song(const QByteArray& events = {})
{
    return songWithEvents(events);
}

// What the run showed and asked, one line each, in order.
class RecordingView : public BatchView
{
public:
    QStringList said;
    QString fieldName(BatchField f) const
    {
        switch (f) {
        case BatchField::MixMasterCommand:
            return "MixMaster";
        case BatchField::KeyboardPath:
            return "KeyboardPath";
        case BatchField::XGWorksCommand:
            return "XGWorks";
        case BatchField::CurrentSong:
            return "CurrentSong";
        case BatchField::Resolution:
            return "Resolution";
        case BatchField::Format:
            return "Format";
        }
        return "?";
    }
    // Paths by their file name alone, keyboard paths by their last name.
    void setField(BatchField field, const QString& text) override
    {
        const QString shown = text.contains(u'/')    ? QFileInfo(text).fileName()
                              : text.contains(u'\\') ? text.section(u'\\', -1)
                                                     : text;
        said << fieldName(field) + " " + shown;
    }
    void setProgress(int, int, int) override {}
    void showLists(const BatchLists& lists) override
    {
        said << QString("lists %1 %2").arg(lists.pictures.size()).arg(lists.midis.size());
    }
    void message(const QString& text) override { said << "message " + text; }
    std::function<void()> onAsk; // called while the question waits for its answer
    bool ask(const Question& question) override
    {
        said << "ask " + question.text();
        if (onAsk)
            onAsk();
        return true;
    }
    std::function<bool(int turn)> onTurn; // called at each song's turn; false stops the run
    int turns = 0;
    bool processPendingMessages() override
    {
        said << "turn";
        return !onTurn || onTurn(turns++);
    }
    void songDone(const QString& midi, const QString&, const EditResult& result) override
    {
        said << QString("done %1 %2")
                    .arg(QFileInfo(midi).fileName(), result.refused()   ? "refused"
                                                     : result.unchanged ? "unchanged"
                                                                        : "written");
    }
};

struct Folder {
    QTemporaryDir dir;
    QString pics() const { return dir.filePath("pics"); }
    QString songs() const { return dir.filePath("songs"); }
    QString songPath(int i) const
    {
        return songs() + QString("/S%1.mid").arg(i, 3, 10, QChar('0'));
    }
    QString picPath(int i) const { return pics() + QString("/S%1.bmp").arg(i, 3, 10, QChar('0')); }
    // n pairs of 800 x 480 pictures and songs; songs listed in name order. Sparse pictures
    // (their header written, the rest a hole) take no room, for runs of many songs.
    void make(int n, bool sparse = false)
    {
        const QByteArray picture = bmpBytes(800, 480);
        for (int i = 0; i < n; ++i) {
            if (sparse) {
                writeFile(picPath(i), picture.left(54));
                QFile(picPath(i)).resize(picture.size());
            } else {
                writeFile(picPath(i), picture);
            }
            writeFile(songPath(i), song());
        }
    }
    BatchLists lists() const
    {
        BatchLists l;
        l.pictures = FindFiles({pics()}, PictureMask).files;
        const FoundFiles found = FindFiles({songs()}, SongMask);
        l.midis = found.files;
        l.songsFound = found.found;
        l.pictures.sort();
        l.midis.sort();
        return l;
    }
};

BatchSettings settings()
{
    BatchSettings s;
    s.resolution = "800 x 480";
    s.drive = "I:  Internal";
    s.isOwnStick = [](const QString&) { return true; }; // the test folders stand in for sticks
    return s;
}

} // namespace

class TestBatchImport : public QObject
{
    Q_OBJECT

private slots:
    void stepsComeInTheWindowsOrder();
    void fewHandlesAreSaidOnceAndRefuseNoSong_data();
    void fewHandlesAreSaidOnceAndRefuseNoSong();
    void songsAreWrittenInGroupsWithOneFlushEach_data();
    void songsAreWrittenInGroupsWithOneFlushEach();
    void aSongSavedMeanwhileWhoseWriteAgainFailsIsNamedAndTheRunGoesOn_data();
    void aSongSavedMeanwhileWhoseWriteAgainFailsIsNamedAndTheRunGoesOn();
    void aKilledRunsLeftoverGoesInARunThatWritesNothing();
    void aStopBetweenSongsLeavesTheRestUntouched();
    void aPictureThatVanishesEndsTheRunInItsTurn();
    void aPictureOfAnotherSizeByItsTurnGivesNoPicture();
    void namesWrittenDecomposedPair();
    void songsLeftForWantOfATimeSignatureGetTheirPictureAtTheirStart();
    void picturesNotOnAStickAreSaidOnceBeforeTheQuestion();
    void blocksOfChangedSongsBehindDoneOnes();
    void songChangedAfterItWasReadAheadGetsItsPicture();
    void aLinkPutInASongsWayAfterTheListingIsNotFollowed_data();
    void aLinkPutInASongsWayAfterTheListingIsNotFollowed();
    void editMadeAheadCountsOnlyForItsOwnSongAndEdit_data();
    void editMadeAheadCountsOnlyForItsOwnSongAndEdit();
    void blocksAheadFollowWhatTheLastOneWrote_data();
    void blocksAheadFollowWhatTheLastOneWrote();
};

void TestBatchImport::stepsComeInTheWindowsOrder()
{
    Folder f;
    f.make(2);
    writeFile(f.pics() + "/Small.bmp", bmpBytes(640, 480)); // another size: dropped
    writeFile(f.songs() + "/Lonely.mid", song());           // no picture: dropped
    BatchLists lists = f.lists();
    RecordingView view;
    const BatchReport report = RunBatchImport(lists, settings(), view);
    auto mixMaster = [&](int i) {
        return BuildImageCommand(f.picPath(i), settings().drive).MixMasterCommand;
    };

    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.written(), 2);
    QCOMPARE(lists.rejected, QStringList{f.pics() + "/Small.bmp"});
    const QStringList expected = {
        // The fields it fills are emptied first.
        "XGWorks ", "KeyboardPath ", "MixMaster ",
        // The size check, from the last picture to the first.
        "KeyboardPath Small.bmp", "Resolution 640 x 480", "KeyboardPath S001.bmp",
        "Resolution 800 x 480", "KeyboardPath S000.bmp", "Resolution 800 x 480",
        // The lists filtered, then the question.
        "lists 2 2", "ask 2 MIDI & 2 BMP pairs were found. Import now",
        // Each song in list order: shown, a turn for the window, then written beside it; each
        // is done, in list order, once its group is durable.
        "CurrentSong S000.mid", "Resolution 800 x 480", "KeyboardPath S000.bmp", "XGWorks ",
        "MixMaster " + mixMaster(0), "turn", "CurrentSong S001.mid", "Resolution 800 x 480",
        "KeyboardPath S001.bmp", "XGWorks ", "MixMaster " + mixMaster(1), "turn", "Format 0",
        "done S000.mid written", "Format 0", "done S001.mid written",
        // The lists as they stand at the end.
        "lists 2 2"};
    QCOMPARE(view.said, expected);
    for (int i = 0; i < 2; ++i)
        QVERIFY(readFile(f.songPath(i))
                    .contains(QString("S%1.bmp").arg(i, 3, 10, QChar('0')).toLatin1()));
}

namespace fewhandles {
int limit = 0;          // the limit the system says it sets, both first and last; 0: as it is
// The new file whose open finds every handle taken, counted from 1, also when it is tried again
// once the closing threads closed theirs.
int failingCreate = 0;
int creates = 0;

int getrlimit(int resource, struct rlimit* now)
{
    const int got = safefile::SystemCalls::real().getrlimit(resource, now);
    if (got == 0 && limit > 0 && resource == RLIMIT_NOFILE)
        now->rlim_cur = now->rlim_max = rlim_t(limit);
    return got;
}

int setrlimit(int, const struct rlimit*)
{
    errno = EPERM;
    return -1;
}

int openat(int folder, const char* name, int flags, mode_t mode)
{
    const bool creates = (flags & O_TMPFILE) == O_TMPFILE || (flags & O_CREAT);
    if (creates && failingCreate > 0 && ++fewhandles::creates >= failingCreate &&
        fewhandles::creates <= failingCreate + 1) {
        errno = EMFILE;
        return -1;
    }
    return safefile::SystemCalls::real().openat(folder, name, flags, mode);
}
} // namespace fewhandles

void TestBatchImport::fewHandlesAreSaidOnceAndRefuseNoSong_data()
{
    QTest::addColumn<int>("room");   // handles the system allows beyond those held now; 0: many
    QTest::addColumn<int>("failing"); // the new file whose open finds no handle left; 0: none
    QTest::newRow("a limit of 14 handles more than the test holds, as under ulimit -n")
        << 14 << 0;
    QTest::newRow("no handle left as a group's sixth new file is made") << 0 << 6;
}

void TestBatchImport::fewHandlesAreSaidOnceAndRefuseNoSong()
{
    QFETCH(int, room);
    QFETCH(int, failing);
    const int songs = 30;
    Folder f;
    f.make(songs, true);
    BatchLists lists = f.lists();
    RecordingView view;
    struct rlimit before;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
    const int held = int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
    safefile::SystemCallsForTest calls;
    calls->getrlimit = fewhandles::getrlimit;
    calls->setrlimit = fewhandles::setrlimit;
    calls->openat = fewhandles::openat;
    fewhandles::limit = room > 0 ? held + room : 0;
    fewhandles::failingCreate = failing;
    fewhandles::creates = 0;
    if (room > 0) {
        struct rlimit few = before;
        few.rlim_cur = rlim_t(held + room);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &few), 0);
    }
    const BatchReport report = RunBatchImport(lists, settings(), view);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
    fewhandles::limit = fewhandles::failingCreate = 0;

    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QVERIFY2(report.skipped.isEmpty(), qPrintable(report.skipped.join('\n')));
    QCOMPARE(report.written(), songs);
    QCOMPARE(view.said.filter("few file handles allowed: writing one song at a time").size(), 1);
    QCOMPARE(view.said.filter("does not allow").size(), 0);
    for (int i = 0; i < songs; ++i)
        QVERIFY2(readFile(f.songPath(i)) != song(), qPrintable(f.songPath(i)));
    QCOMPARE(QDir(f.songs()).entryList(QDir::Files).size(), songs);
}

namespace flushing {
// The flushes of a whole file system a run makes, counted from 1 (the songs lie on one), and the
// one that fails with EIO.
std::atomic<int> flushes{0};
int failing = 0;

int syncfs(int fd)
{
    if (++flushes == failing) {
        errno = EIO;
        return -1;
    }
    return safefile::SystemCalls::real().syncfs(fd);
}
} // namespace flushing

void TestBatchImport::songsAreWrittenInGroupsWithOneFlushEach_data()
{
    // Two and a half groups of songs. A flush makes a group's new content durable before its
    // renames, and the renames of the group before it: four flushes in all.
    constexpr int G = SongGroup::MaxSongs;
    QTest::addColumn<int>("failing");  // the flush of the run that fails, counted from 1; 0: none
    QTest::addColumn<int>("leftFrom"); // the songs it leaves as they were
    QTest::addColumn<int>("leftTo");
    QTest::addColumn<int>("unsureFrom"); // the songs rewritten but not known to be stored
    QTest::addColumn<int>("unsureTo");
    QTest::newRow("every flush works") << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("the first group's flush before its renames") << 1 << 0 << G << 0 << 0;
    QTest::newRow("the flush after the first group's renames, before the second's")
        << 2 << G << 2 * G << 0 << G;
    QTest::newRow("the flush after the last group's renames") << 4 << 0 << 0 << 2 * G << 5 * G / 2;
}

void TestBatchImport::songsAreWrittenInGroupsWithOneFlushEach()
{
    QFETCH(int, failing);
    QFETCH(int, leftFrom);
    QFETCH(int, leftTo);
    QFETCH(int, unsureFrom);
    QFETCH(int, unsureTo);
    const int songs = 5 * SongGroup::MaxSongs / 2;
    Folder f;
    f.make(songs, true);
    BatchLists lists = f.lists();
    RecordingView view;
    // The handles this process holds (on Linux): the run returns once it has closed all of its
    // own, the replaced songs' last ones included, which free their room on the medium.
    auto handles = [] {
        return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size();
    };
    const qsizetype handlesBefore = handles();
    BatchReport report;
    {
        safefile::SystemCallsForTest calls;
        calls->syncfs = flushing::syncfs;
        flushing::failing = failing;
        flushing::flushes = 0;
        report = RunBatchImport(lists, settings(), view);
    }
    QCOMPARE(handles(), handlesBefore);

    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(flushing::flushes.load(), 4);
    for (int i = 0; i < songs; ++i) {
        const bool left = i >= leftFrom && i < leftTo;
        QVERIFY2((readFile(f.songPath(i)) == song()) == left, qPrintable(f.songPath(i)));
    }
    // Each song of a group whose flush failed is named, in its place in the report.
    auto namesInOrder = [&](const QStringList& named, int from, int to) {
        QCOMPARE(named.size(), to - from);
        for (int i = from; i < to; ++i)
            QVERIFY2(named.at(i - from).startsWith(f.songPath(i) + ": "),
                     qPrintable(named.at(i - from)));
    };
    namesInOrder(report.skipped, leftFrom, leftTo);
    namesInOrder(report.notDurable, unsureFrom, unsureTo);
    QCOMPARE(report.written(), songs - (leftTo - leftFrom));
    // The songs are done in list order, each once.
    const QStringList done = view.said.filter(QRegularExpression("^done "));
    QCOMPARE(done.size(), songs);
    QVERIFY(done.first().startsWith("done S000.mid") &&
            done.last().startsWith(QStringLiteral("done S%1.mid").arg(songs - 1)));
    QCOMPARE(QDir(f.songs()).entryList(QDir::Files).size(), songs); // no new file beside them
}

void TestBatchImport::aSongSavedMeanwhileWhoseWriteAgainFailsIsNamedAndTheRunGoesOn_data()
{
    // A song saved between its group's write and its rename is read, edited and written again
    // on its own when its group is settled, which for a group before the last is while the next
    // group has been put in place already.
    constexpr int G = SongGroup::MaxSongs;
    QTest::addColumn<int>("raced");
    QTest::newRow("in the first group") << 10;
    QTest::newRow("the first group's last") << G - 1;
    QTest::newRow("in the last group") << 2 * G + 10;
}

void TestBatchImport::aSongSavedMeanwhileWhoseWriteAgainFailsIsNamedAndTheRunGoesOn()
{
    QFETCH(int, raced);
    const int songs = 5 * SongGroup::MaxSongs / 2;
    Folder f;
    f.make(songs, true);
    BatchLists lists = f.lists();
    RecordingView view;
    const QString racedPath = f.songPath(raced);
    std::atomic<int> looks{0};
    std::optional<safefile::SystemCallsForTest> calls(std::in_place);
    (*calls)->beforeReplace = [&](const QString& path) {
        if (path != racedPath)
            return;
        if (++looks == 1) {
            // Saved by another program, the same bytes, right before its rename.
            QFile saved(path);
            if (!saved.open(QIODevice::ReadWrite) || saved.write(song()) != song().size())
                qFatal("cannot save %s", qPrintable(path));
            return;
        }
        throw std::runtime_error(QStringLiteral("Writing \"%1\" failed: Input/output error (the "
                                                "file was left as it was)")
                                     .arg(path)
                                     .toStdString());
    };
    const BatchReport report = RunBatchImport(lists, settings(), view);
    calls.reset();

    QCOMPARE(looks.load(), 2);
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.written(), songs - 1);
    QCOMPARE(report.skipped.size(), 1);
    QVERIFY2(report.skipped[0].startsWith(racedPath + ": ") &&
                 report.skipped[0].contains("Input/output error"),
             qPrintable(report.skipped[0]));
    QVERIFY(report.notDurable.isEmpty());
    for (int i = 0; i < songs; ++i)
        QVERIFY2((readFile(f.songPath(i)) == song()) == (i == raced), qPrintable(f.songPath(i)));
    QCOMPARE(view.said.filter(QRegularExpression("^done ")).size(), songs);
    QCOMPARE(QDir(f.songs()).entryList(QDir::Files).size(), songs); // no new file beside them
}

void TestBatchImport::aKilledRunsLeftoverGoesInARunThatWritesNothing()
{
    // A new file a killed run left (on a stick, where it has a name) beside songs that all hold
    // their pictures by now: a dry run leaves it, the next run removes it and says so.
    Folder f;
    f.make(3);
    BatchLists lists = f.lists();
    RecordingView first;
    QCOMPARE(RunBatchImport(lists, settings(), first).written(), 3);
    const QString leftover = f.songPath(1) + ".msbnew-x7Qk2b";
    writeFile(leftover, song());

    BatchSettings dry = settings();
    dry.write.dryRun = true;
    lists = f.lists();
    RecordingView looked;
    RunBatchImport(lists, dry, looked);
    QVERIFY(QFileInfo::exists(leftover));

    lists = f.lists();
    RecordingView again;
    const BatchReport report = RunBatchImport(lists, settings(), again);
    QCOMPARE(report.written(), 0);
    QCOMPARE(report.unchanged(), 3);
    QVERIFY(!QFileInfo::exists(leftover));
    QVERIFY2(again.said
                     .filter("1 unfinished file that a stopped run had left beside the songs "
                             "was removed")
                     .size() == 1,
             qPrintable(again.said.join('\n')));
}

void TestBatchImport::aStopBetweenSongsLeavesTheRestUntouched()
{
    Folder f;
    f.make(5);
    BatchLists lists = f.lists();
    RecordingView view;
    view.onTurn = [](int turn) { return turn < 2; }; // closed at the third song's turn
    const BatchReport report = RunBatchImport(lists, settings(), view);
    QVERIFY(report.stopped);
    QCOMPARE(report.written(), 2);
    QCOMPARE(report.begun, 3);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(readFile(f.songPath(i)) == song(), i >= 2);
}

void TestBatchImport::aPictureThatVanishesEndsTheRunInItsTurn()
{
    // Made ready ahead of its turn, the picture is looked at again in it: gone, it ends the run
    // there, naming the picture; the songs before it are written, those after it untouched.
    Folder f;
    f.make(40);
    BatchLists lists = f.lists();
    RecordingView view;
    view.onTurn = [&](int turn) {
        if (turn == 0)
            QFile::remove(f.picPath(20));
        return true;
    };
    const BatchReport report = RunBatchImport(lists, settings(), view);
    QVERIFY2(report.error.contains("S020.bmp"), qPrintable(report.error));
    QCOMPARE(report.written(), 20);
    QCOMPARE(report.begun, 21);
    QVERIFY(readFile(f.songPath(19)) != song());
    for (int i = 20; i < 40; ++i)
        QCOMPARE(readFile(f.songPath(i)), song());
}

void TestBatchImport::aPictureOfAnotherSizeByItsTurnGivesNoPicture()
{
    // Checked for its size before the question, a picture replaced by one of another size
    // during the run is looked at again: its song gets no picture, and is named.
    Folder f;
    f.make(40);
    BatchLists lists = f.lists();
    RecordingView view;
    view.onTurn = [&](int turn) {
        if (turn == 0)
            writeFile(f.picPath(20), bmpBytes(640, 480));
        return true;
    };
    const BatchReport report = RunBatchImport(lists, settings(), view);
    QVERIFY2(report.error.isEmpty(), qPrintable(report.error));
    QCOMPARE(report.written(), 39);
    QCOMPARE(report.skipped.size(), 1);
    QVERIFY2(report.skipped[0].startsWith(f.songPath(20) + ": ") &&
                 report.skipped[0].contains("is now 640 x 480, not 800 x 480"),
             qPrintable(report.skipped[0]));
    QCOMPARE(readFile(f.songPath(20)), song());
}

void TestBatchImport::namesWrittenDecomposedPair()
{
    // The picture's name written decomposed (as macOS writes it), the song's composed.
    Folder f;
    writeFile(f.pics() + QString::fromUtf8("/Cafe\u0301.bmp"), bmpBytes(800, 480));
    const QString song = writeFile(f.songs() + QString::fromUtf8("/Caf\u00E9.mid"), ::song());
    BatchLists lists = f.lists();
    RecordingView view;
    const BatchReport report = RunBatchImport(lists, settings(), view);
    // Written, and said once: some keyboards do not show a name outside ASCII.
    QVERIFY2(report.error.isEmpty() && view.said.filter("message").size() == 1 &&
                 view.said.filter("message").first().contains("letters outside ASCII"),
             qPrintable(view.said.join('\n')));
    QCOMPARE(report.written(), 1);
    QCOMPARE(report.tally.doubtful, 1);
    QVERIFY(readFile(song).contains("Cafe"));
}

void TestBatchImport::songsLeftForWantOfATimeSignatureGetTheirPictureAtTheirStart()
{
    // The run names the songs it left for want of a time signature; the second run takes
    // exactly those, asks nothing, and gives them their picture behind their tempo, after
    // looking at their pictures again: one that changed its size by then gives none.
    Folder f;
    f.make(4);
    const QByteArray tempoOnly = songWithTempoOnly();
    for (int i : {1, 2, 3})
        writeFile(f.songPath(i), tempoOnly);
    BatchLists lists = f.lists();
    RecordingView view;
    const BatchReport first = RunBatchImport(lists, settings(), view);
    QCOMPARE(first.written(), 1);
    QCOMPARE(first.noTimeSignature, (QStringList{f.songPath(1), f.songPath(2), f.songPath(3)}));
    QCOMPARE(first.skipped.size(), 3);

    writeFile(f.picPath(3), bmpBytes(640, 480));
    const QByteArray songZero = readFile(f.songPath(0));
    view.said.clear();
    const BatchReport second =
        RunBatchImportAtStart(lists, first.noTimeSignature, settings(), view);
    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QCOMPARE(second.written(), 2);
    QCOMPARE(second.noTimeSignature, QStringList());
    QCOMPARE(second.skipped.size(), 1);
    QVERIFY2(second.skipped[0].contains("S003.bmp\" changed during the run and is now 640 x 480"),
             qPrintable(second.skipped[0]));
    QCOMPARE(view.said.filter("CurrentSong"),
             (QStringList{"CurrentSong S001.mid", "CurrentSong S002.mid", "CurrentSong S003.mid"}));
    QVERIFY(view.said.filter("ask").isEmpty());
    QCOMPARE(readFile(f.songPath(0)), songZero);
    for (int i : {1, 2})
        QCOMPARE(readFile(f.songPath(i)).indexOf(hex("00FF7F")), 22 + 7);
    QCOMPARE(readFile(f.songPath(3)), tempoOnly);
}

void TestBatchImport::picturesNotOnAStickAreSaidOnceBeforeTheQuestion()
{
    // Pictures on the computer's own disk: their keyboard paths start at its top, which a stick
    // will not have; said once, before the question. Named as the top of the stick, the picture
    // folder gives paths from there, and nothing is said.
    Folder f;
    f.make(3);
    BatchLists lists = f.lists();
    BatchSettings onDisk = settings();
    QStringList tops;
    onDisk.isOwnStick = [&tops](const QString& top) {
        tops << top;
        return false;
    };
    RecordingView view;
    RunBatchImport(lists, onDisk, view);
    const QStringList said = view.said.filter("message");
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains("S000.bmp\" is not on a stick of its own: its keyboard path "
                              "starts at the top of the disk"),
             qPrintable(said[0]));
    QVERIFY(said[0].contains("I:\\"));
    QVERIFY(view.said.indexOf(said[0]) < view.said.indexOf(QRegularExpression("^ask .*")));
    QCOMPARE(tops.size(), 1);

    Folder g;
    g.make(1);
    BatchLists fromStick = g.lists();
    BatchSettings stickRoot = onDisk;
    stickRoot.stickRoot = g.pics();
    RecordingView second;
    RunBatchImport(fromStick, stickRoot, second);
    QVERIFY(second.said.filter("message").isEmpty());
    QVERIFY2(second.said.contains("KeyboardPath S000.bmp"), qPrintable(second.said.join('|')));
    QVERIFY(readFile(g.songPath(0)).contains("I:\\S000.bmp"));
}

void TestBatchImport::blocksOfChangedSongsBehindDoneOnes()
{
    // A re-run reads ahead in growing blocks while songs hold their picture; songs that lost it,
    // one in the first block and a run of them far behind, are each given their own picture.
    Folder f;
    f.make(300);
    BatchLists lists = f.lists();
    RecordingView first;
    QCOMPARE(RunBatchImport(lists, settings(), first).written(), 300);

    QList<int> lost{5};
    for (int i = 200; i < 260; ++i)
        lost << i;
    for (const int i : lost)
        writeFile(f.songPath(i), song());
    lists = f.lists();
    RecordingView again;
    const BatchReport report = RunBatchImport(lists, settings(), again);
    QVERIFY2(report.skipped.isEmpty() && report.error.isEmpty(),
             qPrintable(report.error + report.skipped.join('\n')));
    QCOMPARE(report.written(), int(lost.size()));
    QCOMPARE(report.unchanged(), 300 - int(lost.size()));
    for (int i = 0; i < 300; ++i)
        QVERIFY2(readFile(f.songPath(i))
                     .contains(QString("S%1.bmp").arg(i, 3, 10, QChar('0')).toLatin1()),
                 qPrintable(f.songPath(i)));
}

void TestBatchImport::songChangedAfterItWasReadAheadGetsItsPicture()
{
    // Songs are read and edited ahead of their turn; one another program changes before its
    // turn (here: grown, in the first song's turn) is read again, and its new take gets the
    // picture.
    Folder f;
    f.make(20);
    BatchLists lists = f.lists();
    RecordingView first;
    QCOMPARE(RunBatchImport(lists, settings(), first).written(), 20);
    const QByteArray grown = song(hex("00FF0103 616263"));
    RecordingView view;
    view.onTurn = [&](int turn) {
        if (turn == 0)
            writeFile(f.songPath(10), grown);
        return true;
    };
    lists = f.lists();
    const BatchReport report = RunBatchImport(lists, settings(), view);
    QCOMPARE(report.written(), 1);
    const QByteArray now = readFile(f.songPath(10));
    QVERIFY(now.contains("S010.bmp"));
    QVERIFY(now.contains(hex("00FF0103 616263")));
}

void TestBatchImport::aLinkPutInASongsWayAfterTheListingIsNotFollowed_data()
{
    QTest::addColumn<bool>("folder"); // a folder on the way, else the song's own name
    QTest::newRow("the song's name") << false;
    QTest::newRow("a folder on the way") << true;
}

void TestBatchImport::aLinkPutInASongsWayAfterTheListingIsNotFollowed()
{
    // While the question waits, another user puts a link where a listed song (or its folder)
    // was, leading to a song outside the folders: it is left alone and named; a song that was a
    // link when listed is still followed.
    QFETCH(bool, folder);
    Folder f;
    f.make(3);
    const QString sub = f.songs() + "/sub";
    const QString song = sub + "/S001.mid";
    QVERIFY(QDir().mkpath(sub) && QFile::rename(f.songPath(1), song));
    const QString outside = writeFile(f.dir.filePath("outside/S001.mid"), ::song());
    const QString linkedOnPurpose = f.dir.filePath("elsewhere/S002.mid");
    QVERIFY(QDir().mkpath(f.dir.filePath("elsewhere")));
    QVERIFY(QFile::rename(f.songPath(2), linkedOnPurpose));
    QVERIFY(QFile::link(linkedOnPurpose, f.songPath(2)));
    BatchLists lists = f.lists();
    QCOMPARE(lists.midis.size(), 3);
    RecordingView view;
    view.onAsk = [&] {
        if (folder) {
            QVERIFY(QFile::rename(sub, f.dir.filePath("sub-moved")));
            QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), sub));
        } else {
            QVERIFY(QFile::remove(song));
            QVERIFY(QFile::link(outside, song));
        }
    };
    const BatchReport report = RunBatchImport(lists, settings(), view);
    QCOMPARE(readFile(outside), ::song());
    QCOMPARE(report.skipped.size(), 1);
    QVERIFY2(report.skipped[0].startsWith(song + ": "), qPrintable(report.skipped[0]));
    QCOMPARE(report.written(), 2);
    QVERIFY(readFile(linkedOnPurpose).contains("S002.bmp"));
}

void TestBatchImport::editMadeAheadCountsOnlyForItsOwnSongAndEdit_data()
{
    const PictureEdit edit{{hex("FF7F0D 437B2100 004B3A5C 782E626D 70"), false}, true, true};
    PictureEdit otherPicture = edit;
    otherPicture.event.bytes[12] = 'y';
    PictureEdit keepOld = edit;
    keepOld.deleteOld = false;
    PictureEdit noInsert = edit;
    noInsert.insert = false;
    QTest::addColumn<PictureEdit>("with");
    QTest::addColumn<QString>("song");
    QTest::addColumn<QString>("since"); // what happened to the song since it was read ahead
    QTest::addColumn<bool>("counts");
    QTest::newRow("its own song and edit") << edit << "a.mid"
                                           << "" << true;
    QTest::newRow("another song") << edit << "b.mid"
                                  << "" << false;
    QTest::newRow("another picture") << otherPicture << "a.mid"
                                     << "" << false;
    QTest::newRow("the old pictures kept") << keepOld << "a.mid"
                                           << "" << false;
    QTest::newRow("no picture inserted") << noInsert << "a.mid"
                                         << "" << false;
    QTest::newRow("changed in place, its size and time as they were") << edit << "a.mid"
                                                                      << "in place" << false;
    QTest::newRow("another file of the same size and time put in its place")
        << edit << "a.mid"
        << "renamed over" << false;
}

void TestBatchImport::editMadeAheadCountsOnlyForItsOwnSongAndEdit()
{
    QFETCH(PictureEdit, with);
    QFETCH(QString, song);
    QFETCH(QString, since);
    QTemporaryDir dir;
    const QByteArray holds = ::song(hex("00FF7F0D 437B2100 004B3A5C 782E626D 70"));
    const QString a = writeFile(dir.filePath("a.mid"), holds);
    const PictureEdit edit{{hex("FF7F0D 437B2100 004B3A5C 782E626D 70"), false}, true, true};
    SongAhead ahead;
    AheadScratch scratch;
    EditSongAhead(a, edit, scratch, ahead);
    QVERIFY(ahead.edited && ahead.result.unchanged);
    if (!since.isEmpty()) {
        // Another take of the same size, given the same time.
        QByteArray take = holds;
        take[take.size() - 6] = 'y';
        const QDateTime time = QFileInfo(a).lastModified();
        const QString written = since == "in place" ? a : dir.filePath("take.mid");
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadWrite) && f.write(take) == take.size());
        QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
        f.close();
        if (since != "in place")
            QVERIFY(QFile::remove(a) && QFile::rename(written, a));
    }
    QTEST(ahead.staysAsItIs(dir.filePath(song), with), "counts");
}

void TestBatchImport::blocksAheadFollowWhatTheLastOneWrote_data()
{
    QTest::addColumn<bool>("wasAhead");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("changed");
    QTest::addColumn<bool>("ahead");
    QTest::addColumn<int>("nextSize");
    QTest::newRow("a re-run: none changed, twice as large") << true << 32 << 32 << 0 << true << 64;
    QTest::newRow("and so on") << true << 256 << 256 << 0 << true << 512;
    QTest::newRow("never over 512") << true << 512 << 512 << 0 << true << 512;
    QTest::newRow("a first run: all changed, done in its turn")
        << true << 32 << 32 << 32 << false << 32;
    QTest::newRow("half changed: ahead again, small") << true << 64 << 64 << 32 << true << 32;
    QTest::newRow("more than half changed") << true << 32 << 32 << 17 << false << 32;
    QTest::newRow("one done in its turn, none changed: ahead, small")
        << false << 32 << 32 << 0 << true << 32;
    QTest::newRow("a short last block") << true << 32 << 5 << 2 << true << 32;
}

void TestBatchImport::blocksAheadFollowWhatTheLastOneWrote()
{
    QFETCH(bool, wasAhead);
    QFETCH(int, size);
    QFETCH(int, length);
    QFETCH(int, changed);
    const NextBlock next = NextBlockAfter({wasAhead, size}, length, changed);
    QTEST(next.ahead, "ahead");
    QTEST(int(next.size), "nextSize");
}

QTEST_GUILESS_MAIN(TestBatchImport)
#include "tst_batchimport.moc"
