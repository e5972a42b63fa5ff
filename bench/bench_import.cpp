// How fast the batch import is, against the floor of what any safe rewrite costs.
//
// For each N it builds N picture/song pairs in a temporary folder (800 x 480 pictures, songs of
// real size) and times:
//   - the import: the whole "Excecute" run, answered Yes (size check, pairing, every song read,
//     edited and rewritten safely);
//   - the durable-copy floor over the same songs: read, write a new file, flush it to disk,
//     rename it over the old one; the least a rewrite that cannot lose a song must do.
// Then it times listing, filtering and pairing alone with 65,536 pictures and songs.
//
// usage: bench_import [N...]   (default 1000 10000); the folder is made below $BENCH_DIR, or
// the working folder.

#include "batchimport.h"
#include "filesearch.h"
#include "midiwalk.h"
#include "pairing.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// An 800 x 480 BMP, 24 bits a pixel. Only the header is written; the file is made its full size
// without writing the pixels (a sparse file), so 10,000 pictures take no room on disk.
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

// CPU seconds (user and system) this process has used.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double durableCopyFloor(const QStringList& songs)
{
    QElapsedTimer t;
    t.start();
    for (const QString& path : songs) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        const QByteArray bytes = in.readAll();
        in.close();
        const QString fresh = path + ".new";
        QFile out(fresh);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush())
            qFatal("cannot write %s", qPrintable(fresh));
        ::fdatasync(out.handle());
        out.close();
        if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) !=
            0)
            qFatal("cannot rename %s", qPrintable(fresh));
    }
    return t.nsecsElapsed() / 1e9;
}

class YesView final : public BatchView
{
public:
    void setField(BatchField, const QString&) override {}
    void setProgress(int, int, int) override {}
    void showLists(const BatchLists&) override {}
    void message(const QString& text) override
    {
        qFatal("unexpected message: %s", qPrintable(text));
    }
    bool ask(const QString&) override { return true; }
    bool processPendingMessages() override { return true; }
};

void benchImport(const QString& base, int n)
{
    QTemporaryDir dir(base + "/bench-import-XXXXXX");
    QDir().mkpath(dir.filePath("pics/a"));
    QDir().mkpath(dir.filePath("midi/b"));
    const QByteArray song = songBytes();
    QStringList songs;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 5, 10, QLatin1Char('0'));
        writePicture(dir.filePath("pics/a/" + name + ".bmp"));
        songs << dir.filePath("midi/b/" + name + ".mid");
        writeSong(songs.last(), song);
    }
    ::sync();

    double cpu = cpuSeconds();
    const double floorBefore = durableCopyFloor(songs);
    const double floorCpu = cpuSeconds() - cpu;
    BatchLists lists;
    lists.pictures = FindFiles({dir.filePath("pics")}, PictureMask).files;
    lists.midis = FindFiles({dir.filePath("midi")}, SongMask).files;
    YesView view;
    QElapsedTimer t;
    cpu = cpuSeconds();
    t.start();
    const BatchReport report =
        RunBatchImport(lists, {"800 x 480", "I:    USB1", true, true, {}}, view);
    const double import = t.nsecsElapsed() / 1e9;
    const double importCpu = cpuSeconds() - cpu;
    const double floorAfter = durableCopyFloor(songs);
    if (report.written != n || !report.error.isEmpty() || !report.skipped.isEmpty())
        qFatal("the import did not write every song: %s", qPrintable(report.error));

    const double floor = (floorBefore + floorAfter) / 2;
    std::printf("N = %5d  songs of %lld bytes\n", n, static_cast<long long>(song.size()));
    std::printf("  import           %8.3f s   %7.3f ms a pair    (CPU %.3f ms a pair)\n", import,
                1000 * import / n, 1000 * importCpu / n);
    std::printf("  durable copy     %8.3f s   %7.3f ms a song    (CPU %.3f ms a song; mean of a "
                "run before and after)\n",
                floor, 1000 * floor / n, 1000 * floorCpu / n);
    std::printf("  ratio            %8.3f\n", import / floor);
    std::fflush(stdout);
}

void benchPairing(const QString& base, int n)
{
    QTemporaryDir dir(base + "/bench-pairing-XXXXXX");
    QDir().mkpath(dir.filePath("pics"));
    QDir().mkpath(dir.filePath("midi"));
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 5, 10, QLatin1Char('0'));
        QFile(dir.filePath("pics/" + name + ".bmp")).open(QIODevice::WriteOnly);
        QFile(dir.filePath("midi/" + name + ".mid")).open(QIODevice::WriteOnly);
    }

    QElapsedTimer t;
    t.start();
    const QStringList pictures = FindFiles({dir.filePath("pics")}, PictureMask).files;
    const QStringList midis = FindFiles({dir.filePath("midi")}, SongMask).files;
    const double listing = t.nsecsElapsed() / 1e9;
    t.restart();
    const QStringList names = PictureNames(pictures);
    const NameIndex index(names);
    QStringList kept;
    for (qsizetype i = midis.size() - 1; i >= 0; --i) {
        if (index.contains(PictureKey(midis.at(i))))
            kept << midis.at(i);
    }
    const bool refused = index.hasDuplicates() || names.size() > kept.size();
    const double pairing = t.nsecsElapsed() / 1e9;
    if (kept.size() != n || refused)
        qFatal("pairing went wrong");
    std::printf("Pairing %d pictures and %d songs\n", n, n);
    std::printf("  listing both folders     %8.3f s\n", listing);
    std::printf("  names, filter, checks    %8.3f s\n", pairing);
    std::printf("  together                 %8.3f s\n", listing + pairing);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {1000, 10000};
    const QString base = qEnvironmentVariable("BENCH_DIR", QDir::currentPath());
    for (int n : sizes)
        benchImport(base, n);
    benchPairing(base, 65536);
    return 0;
}
