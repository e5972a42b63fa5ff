// How fast the batch import is, against floors of the least work the same job needs, measured
// in the same run (this machine is noisy: run it twice and compare).
//
// For each N (default 1,000 and 10,000) it builds N picture/song pairs in a temporary folder
// (800 x 480 pictures, songs of about 30 KB that hold an old picture event) and prints:
//   - first import: the whole "Excecute" run answered Yes, against the durable-rewrite floor
//     (read each song, write a new file beside it, fdatasync, rename; plain system calls) and
//     the same with no sync at all (the medium's limit), in
//     rounds that each change every song (seven, or more for small N), each against the floor
//     just before and after it; the median round counts;
//   - re-run: the same import again, where every song holds its picture, against that floor
//     (the median of seven runs);
//   - pairing: listing both trees, the size check and pairing, answered No, against the
//     listing floor (read both trees' folders, read each picture's first 64 bytes); the median
//     of seven of each, taken in turns;
//   - check: whether every song will show its picture, read after the re-run, against the
//     re-run (the median of seven of each, in turns);
//   - the cost per pair, to be flat from 1,000 to 10,000.
// Each figure is taken in turns over the sizes (1,000, then 10,000, then 1,000 again, ...), so
// that the disk's and the machine's drift weigh on every size alike.
// Then the window, on the offscreen platform, against the twin's same work: its whole import of
// 4,000 pairs answered Yes, and with 65,536 pictures and songs its lists (both folder buttons
// and "Excecute" answered No).
//
// usage: bench_import [--import-only | --window-only] [--rounds R] [N...]; the folder is made
// below $BENCH_DIR, or the working folder. --import-only leaves out the window; --window-only
// measures only the window; --rounds takes R (odd) in place of seven of each figure, for a
// quicker run on a busy machine.

#include "batchimport.h"
#include "dialogs.h"
#include "filesearch.h"
#include "midiwalk.h"
#include "stickcheck.h"
#include "tform1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An 800 x 480 BMP, 24 bits a pixel. Only the header is written; the file is made its full size
// without writing the pixels (a sparse file), so 65,536 pictures take no room on disk.
void writePicture(const QString& path)
{
    QByteArray header(54, '\0');
    const quint32 rows = 800 * 3 * 480;
    header[0] = 'B';
    header[1] = 'M';
    qToLittleEndian<quint32>(54 + rows, header.data() + 2);
    qToLittleEndian<quint32>(54, header.data() + 10);
    qToLittleEndian<quint32>(40, header.data() + 14);
    qToLittleEndian<quint32>(800, header.data() + 18);
    qToLittleEndian<quint32>(480, header.data() + 22);
    qToLittleEndian<quint16>(1, header.data() + 26);
    qToLittleEndian<quint16>(24, header.data() + 28);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(header) != header.size() || !f.resize(54 + rows))
        qFatal("cannot write %s", qPrintable(path));
}

// A song of about 30 KB: time signature, tempo, an old picture event, 3,600 notes.
QByteArray songBytes()
{
    QByteArray track = QByteArray::fromHex("00FF5804 04021808 00FF5103 07A120"
                                           "00FF7F0F 437B2100 004F3A5C 6F6C642E 626D70");
    for (int i = 0; i < 3600; ++i)
        track += QByteArray::fromHex("00903C64 60803C00");
    track += QByteArray::fromHex("00FF2F00");
    QByteArray length(4, '\0');
    WriteBigEndian32(reinterpret_cast<quint8*>(length.data()), quint32(track.size()));
    return QByteArray::fromHex("4D546864 00000006 0000 0001 01E0 4D54726B") + length + track;
}

void writeSong(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

double median(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

// Waits until the disk has written back what is pending and gone quiet: after a sync, this
// disk goes on for a while (freed blocks are discarded), and the quick figures that follow
// would measure that instead of the program.
void settle()
{
    ::sync();
    ::sleep(2);
}

// The floors, in plain system calls.

// Read each song, write a new file beside it, make it durable when asked, rename it over the
// song.
double rewriteFloor(const QStringList& songs, bool durable)
{
    static char buffer[200000];
    QElapsedTimer t;
    t.start();
    for (const QString& path : songs) {
        const QByteArray name = QFile::encodeName(path);
        const QByteArray fresh = name + ".new";
        const int in = ::open(name.constData(), O_RDONLY);
        const ssize_t n = in < 0 ? -1 : ::read(in, buffer, sizeof buffer);
        ::close(in);
        const int out = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (n < 0 || out < 0 || ::write(out, buffer, size_t(n)) != n ||
            (durable && ::fdatasync(out) != 0) || ::close(out) != 0 ||
            ::rename(fresh.constData(), name.constData()) != 0)
            qFatal("the floor could not rewrite %s", name.constData());
    }
    return seconds(t);
}

// A sync for each song: the floor of a durable rewrite, song by song.
double durableRewriteFloor(const QStringList& songs)
{
    return rewriteFloor(songs, true);
}

// The medium's limit here: no sync at all. What the system writes back later is not counted;
// the round syncs, not timed, before it goes on.
double noSyncRewriteFloor(const QStringList& songs)
{
    const double taken = rewriteFloor(songs, false);
    ::sync();
    return taken;
}

// Read a tree's folders; read the first 64 bytes of each file when asked.
void listTree(const QByteArray& folder, bool readHeads, qint64& files)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QByteArray path = folder + '/' + entry->d_name;
        if (entry->d_type == DT_DIR) {
            listTree(path, readHeads, files);
            continue;
        }
        ++files;
        if (readHeads) {
            char head[64];
            const int fd = ::open(path.constData(), O_RDONLY);
            if (fd < 0 || ::read(fd, head, sizeof head) < 0)
                qFatal("the floor could not read %s", path.constData());
            ::close(fd);
        }
    }
    ::closedir(dir);
}

double listingFloor(const QString& pictures, const QString& songs)
{
    QElapsedTimer t;
    t.start();
    qint64 files = 0;
    listTree(QFile::encodeName(pictures), true, files);
    listTree(QFile::encodeName(songs), false, files);
    return seconds(t);
}

// The program's work.

class AnsweringView final : public BatchView
{
public:
    explicit AnsweringView(bool yes) : yes(yes) {}
    void setField(BatchField, const QString&) override {}
    void setProgress(int, int, int) override {}
    void showLists(const BatchLists&) override {}
    void message(const QString& text) override { qFatal("unexpected: %s", qPrintable(text)); }
    bool ask(const Question&) override { return yes; }
    bool processPendingMessages() override { return true; }

private:
    const bool yes;
};

BatchReport import(const QString& pictures, const QString& songs, bool yes, const QString& drive)
{
    BatchLists lists;
    lists.pictures = FindFiles({pictures}, PictureMask).files;
    lists.midis = FindSongs({songs}).files;
    AnsweringView view(yes);
    BatchSettings settings{"800 x 480", drive, true, true, {}};
    settings.isOwnStick = [](const QString&) { return true; }; // the bench folder stands in
    return RunBatchImport(lists, settings, view);
}

double timedImport(const QString& pictures, const QString& songs, bool yes, int expectWritten,
                   int expectUnchanged, const QString& drive = QStringLiteral("I:    USB1"))
{
    QElapsedTimer t;
    t.start();
    const BatchReport report = import(pictures, songs, yes, drive);
    const double time = seconds(t);
    if (report.written() != expectWritten || report.unchanged() != expectUnchanged ||
        !report.error.isEmpty() || !report.skipped.isEmpty())
        qFatal("the import went wrong: %d written, %d unchanged, %s", report.written(),
               report.unchanged(), qPrintable(report.error));
    return time;
}

// The check of every song's picture after an import: all of them show.
double timedCheck(const QString& songs, int n, const QString& drive)
{
    StickCheckSettings settings{QSize(800, 480), drive.at(0)};
    QElapsedTimer t;
    t.start();
    const StickCheckReport report = CheckStick({songs}, settings);
    const double time = seconds(t);
    if (report.songs != n || report.showing() != n)
        qFatal("the check went wrong: %d songs, %d show: %s", report.songs, report.showing(),
               qPrintable(report.notShowing.value(0)));
    return time;
}

// One size's pairs in their temporary folder, and what was measured on them.
struct Bench {
    int n = 0;
    std::unique_ptr<QTemporaryDir> dir;
    QString pictures, songs;
    QStringList songList;
    QList<double> listings, pairings, firsts, floors, ratios, reruns, checks;
    QList<double> noSyncs, noSyncRatios; // the floor with no sync, and the import against it
    // The rounds taken in turns with the other sizes: the import, its floor, their ratio.
    QList<double> firstsInTurn, floorsInTurn, ratiosInTurn;
    QString drive;
};

void makePairs(const QString& base, Bench& b, const QByteArray& song)
{
    b.dir = std::make_unique<QTemporaryDir>(base + "/bench-import-XXXXXX");
    b.pictures = b.dir->filePath("pics");
    b.songs = b.dir->filePath("midi");
    QDir().mkpath(b.pictures + "/a");
    QDir().mkpath(b.songs + "/b");
    for (int i = 0; i < b.n; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 5, 10, QLatin1Char('0'));
        writePicture(b.pictures + "/a/" + name + ".bmp");
        b.songList << b.songs + "/b/" + name + ".mid";
        writeSong(b.songList.last(), song);
    }
}

// One import round on b's pairs, set against the durable floor measured just before and just
// after it, and the floor with no sync right after it. The drive letter changes from round to
// round, so every song changes again.
void importRound(Bench& b, int round, bool inTurn)
{
    b.drive = round % 2 ? QStringLiteral("J:    USB2") : QStringLiteral("I:    USB1");
    const double floorBefore = durableRewriteFloor(b.songList);
    const double import = timedImport(b.pictures, b.songs, true, b.n, 0, b.drive);
    const double noSync = noSyncRewriteFloor(b.songList);
    const double floorAfter = durableRewriteFloor(b.songList);
    const double around = (floorBefore + floorAfter) / 2;
    b.firsts << import;
    b.floors << around;
    b.ratios << import / around;
    b.noSyncs << noSync;
    b.noSyncRatios << import / noSync;
    if (inTurn) {
        b.firstsInTurn << import;
        b.floorsInTurn << around;
        b.ratiosInTurn << import / around;
    }
}

// Every figure is taken in turns over the sizes, so that the machine's and the disk's drift
// weigh on each size alike and the cost per pair can be compared.
void benchImport(const QString& base, const QList<int>& sizes, int rounds)
{
    const QByteArray song = songBytes();
    std::vector<Bench> benches(std::size_t(sizes.size()));
    for (qsizetype k = 0; k < sizes.size(); ++k) {
        benches[std::size_t(k)].n = sizes[k];
        makePairs(base, benches[std::size_t(k)], song);
    }
    settle();

    // The quick figures take tens of milliseconds, where one pause of the machine weighs: each
    // is the median of seven, taken in turns with its floor.
    for (int i = 0; i < rounds; ++i) {
        for (Bench& b : benches) {
            b.listings << listingFloor(b.pictures, b.songs);
            b.pairings << timedImport(b.pictures, b.songs, false, 0, 0);
        }
    }
    // The disk's speed drifts, and one sync can take twice as long as the next: each import is
    // set against the floor measured just before and just after it, in rounds, and the median
    // round counts. A round of 1,000 songs takes under a second, where one slow moment of the
    // disk weighs: small runs get more rounds, after the ones taken in turns.
    const int InTurn = rounds;
    for (int round = 0; round < InTurn; ++round) {
        for (Bench& b : benches)
            importRound(b, round, true);
    }
    for (Bench& b : benches) {
        for (int round = InTurn; round < (qMax(InTurn, 20000 / b.n) | 1); ++round)
            importRound(b, round, false);
    }
    // The rounds leave the disk writing back what they synced; the re-runs only read, and are
    // measured once it is done.
    settle();
    for (int i = 0; i < rounds; ++i) {
        for (Bench& b : benches) {
            b.reruns << timedImport(b.pictures, b.songs, true, 0, b.n, b.drive);
            b.checks << timedCheck(b.songs, b.n, b.drive);
        }
    }

    for (const Bench& b : benches) {
        const double n = b.n, floor = median(b.floors), first = median(b.firsts),
                     rerun = median(b.reruns), listing = median(b.listings),
                     pairing = median(b.pairings);
        std::printf("N = %d pairs, songs of %lld bytes\n", b.n,
                    static_cast<long long>(song.size()));
        const double noSync = median(b.noSyncs);
        std::printf("  durable-rewrite floor %8.3f s  %7.1f us a song (a sync for each)\n", floor,
                    1e6 * floor / n);
        std::printf("  no-sync floor         %8.3f s  %7.1f us a song (the medium's limit)\n",
                    noSync, 1e6 * noSync / n);
        std::printf("  first import          %8.3f s  %7.1f us a pair  ratio %.2f  (goal <= "
                    "0.40; %lld rounds)\n",
                    first, 1e6 * first / n, median(b.ratios),
                    static_cast<long long>(b.ratios.size()));
        std::printf("    against the no-sync floor            ratio %.2f  (goal <= 0.9)\n",
                    median(b.noSyncRatios));
        std::printf("  re-run                %8.3f s  %7.1f us a pair  ratio %.3f (goal <= 0.1)\n",
                    rerun, 1e6 * rerun / n, rerun / floor);
        const double check = median(b.checks);
        std::printf("  check of the songs    %8.3f s  %7.1f us a song  %.2f times the re-run "
                    "(goal <= 2)\n",
                    check, 1e6 * check / n, check / rerun);
        std::printf("  listing floor         %8.3f s  %7.1f us a pair\n", listing,
                    1e6 * listing / n);
        std::printf("  pairing, answered No  %8.3f s  %7.1f us a pair  ratio %.2f  (goal <= "
                    "2.5)\n",
                    pairing, 1e6 * pairing / n, pairing / listing);
    }
    if (benches.size() >= 2) {
        const Bench &a = benches.front(), &b = benches.back();
        auto change = [&a, &b](const QList<double> Bench::*figure) {
            const double from = median(a.*figure) / a.n, to = median(b.*figure) / b.n;
            return 100 * (to - from) / from;
        };
        std::printf("Cost per pair from N = %d to N = %d, taken in turns (goal: within 20 %%): "
                    "first import %+.0f %%, re-run %+.0f %%, pairing %+.0f %%\n",
                    a.n, b.n, change(&Bench::firstsInTurn), change(&Bench::reruns),
                    change(&Bench::pairings));
        std::printf("  the floors in the same turns: durable rewrite %+.0f %%, listing %+.0f %%; "
                    "the first import's ratio to its floor %+.0f %%\n",
                    change(&Bench::floorsInTurn), change(&Bench::listings),
                    100 * (median(b.ratiosInTurn) - median(a.ratiosInTurn)) /
                        median(a.ratiosInTurn));
    }
    // Every size's pairs and figures are held at once, so this is the peak of the largest run.
    struct rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        std::printf("Peak memory of the imports: %.0f MB (goal at 20,000 pairs: <= 100 MB)\n",
                    usage.ru_maxrss / 1024.0);
    std::fflush(stdout);
}

// The window's dialogs, answered: the next folder, then the question as told (No unless set).
class AnsweringDialogs final : public Dialogs
{
public:
    QStringList folders;
    bool yes = false;
    std::optional<QString> openFile(QWidget*, const QString&) override { return std::nullopt; }
    bool chooseFolder(QWidget*, FolderDialogState& state) override
    {
        state.FileName = folders.takeFirst();
        return true;
    }
    void message(QWidget*, const QString& text) override { qFatal("%s", qPrintable(text)); }
    void error(QWidget*, const QString& text) override { qFatal("%s", qPrintable(text)); }
    bool question(QWidget*, const Question&) override { return yes; }
};

// Clicks "BMP Image directory", "MIDI directory" and "Excecute" on the window, and waits until
// the import's closing report.
void listAndExecute(TForm1& form)
{
    auto button = [&form](const char* name) {
        return form.findChild<QPushButton*>(QLatin1String(name));
    };
    button("Button3")->click();
    button("Button4")->click();
    button("Button5")->click();
    while (form.importing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void benchWindow(const QString& base, int n)
{
    QTemporaryDir dir(base + "/bench-window-XXXXXX");
    const QString pictures = dir.filePath("pics"), songs = dir.filePath("midi");
    QDir().mkpath(pictures);
    QDir().mkpath(songs);
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 5, 10, QLatin1Char('0'));
        writePicture(pictures + "/" + name + ".bmp");
        QFile(songs + "/" + name + ".mid").open(QIODevice::WriteOnly);
    }
    ::sync();

    auto twin = [&] {
        QElapsedTimer t;
        t.start();
        import(pictures, songs, false, QStringLiteral("I:    USB1"));
        return seconds(t);
    };
    auto window = [&] {
        AnsweringDialogs dialogs;
        dialogs.folders = {pictures, songs};
        TForm1 form(dialogs);
        form.isOwnStick = [](const QString&) { return true; };
        QElapsedTimer t;
        t.start();
        listAndExecute(form);
        return seconds(t);
    };
    const double twinTime = (twin() + twin()) / 2;
    const double windowTime = (window() + window()) / 2;
    std::printf("The window's lists with %d pictures and songs (both folders listed, "
                "\"Excecute\" answered No)\n",
                n);
    std::printf("  twin     %8.3f s\n  window   %8.3f s  ratio %.2f  (goal <= 1.5)\n", twinTime,
                windowTime, windowTime / twinTime);
}

// The window's whole import of n pairs, answered Yes, against the twin's same run (listing,
// pairing and writing every song), in rounds that each change every song: the median of each.
void benchWindowImport(const QString& base, int n, int rounds)
{
    Bench b;
    b.n = n;
    makePairs(base, b, songBytes());
    settle();
    // As the window offers them.
    const QStringList drives{QStringLiteral("I:    USB1"), QStringLiteral("J:   USB2")};
    int runs = 0;
    QList<double> twins, windows;
    for (int round = 0; round < rounds; ++round) {
        twins << timedImport(b.pictures, b.songs, true, n, 0, drives.at(runs++ % 2));
        AnsweringDialogs dialogs;
        dialogs.folders = {b.pictures, b.songs};
        dialogs.yes = true;
        TForm1 form(dialogs);
        form.isOwnStick = [](const QString&) { return true; };
        auto* drive = form.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        drive->setCurrentIndex(drive->findText(drives.at(runs++ % 2)));
        if (drive->currentText() != drives.at((runs - 1) % 2))
            qFatal("the window offers no drive %s", qPrintable(drives.at((runs - 1) % 2)));
        QElapsedTimer t;
        t.start();
        listAndExecute(form);
        windows << seconds(t);
        // Every song was written for the drive of this run.
        QFile last(b.songList.last());
        if (!last.open(QIODevice::ReadOnly) ||
            !last.readAll().contains(drives.at((runs - 1) % 2).left(2).toLatin1()))
            qFatal("the window's import did not write %s", qPrintable(b.songList.last()));
    }
    std::printf("The window's import of %d pairs, answered Yes (median of %d, in turns)\n", n,
                rounds);
    std::printf("  twin     %8.3f s\n  window   %8.3f s  ratio %.2f  (goal <= 1.2)\n",
                median(twins), median(windows), median(windows) / median(twins));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    bool window = true, imports = true;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--import-only")
            window = false;
        else if (QByteArray(argv[i]) == "--window-only")
            imports = false;
        else if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = qMax(1, QString::fromLocal8Bit(argv[++i]).toInt()) | 1;
        else
            sizes << QString::fromLocal8Bit(argv[i]).toInt();
    }
    if (!window && !imports) {
        std::fprintf(stderr, "bench_import: --import-only and --window-only leave nothing to "
                             "measure together\n");
        return 2;
    }
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    if (imports)
        benchImport(base, sizes, rounds);
    if (window) {
        benchWindowImport(base, 4000, rounds);
        benchWindow(base, 65536);
    }
    return 0;
}
