// The twin's import: folders of pictures and songs, what it refuses, dry runs, backups, and
// runs that are killed or whose medium fails.

#include "clisupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>
#endif

class TestCliImport : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void batchRefusalsSayWhy_data();
    void batchRefusalsSayWhy();
    void foldersAreTakenWhole();
    void dryRunsAndReRunsWriteNothing();
    void manySongsEachGetTheirOwnPicture();
    void backupsMirrorTheSongs();
    void aKilledImportLeavesEverySongOldOrNew();
    void aStoppedImportSaysWhatIsOnDisk_data();
    void aStoppedImportSaysWhatIsOnDisk();
    void aFlushThatFailsReplacesNoSong();
    void aFullDiskNamesTheSongsNotTried();
    void theWorstMomentsLeaveNothingBehind();
    void picturesOfAnotherSizeAreNamed();
    void songsWithoutAPictureOfTheirNameGetTheDefault();
    void atStartGivesSongsWithoutATimeSignatureTheirPicture();
    void aStickRootGivesKeyboardPathsFromThere();

private:
    TestFolder dir;
    QTemporaryDir rows; // the files that the rows of a table share
};

void TestCliImport::batchRefusalsSayWhy_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("because"); // on standard error

    const QString pics = rows.filePath("refusals/pics"), songs = rows.filePath("refusals/songs");
    const QString missing = rows.filePath("refusals/missing");
    QTest::newRow("import: a picture folder that does not exist")
        << QStringList{"import", "--pictures", missing, "--midi", songs} << 1
        << QString("The folder \"%1\" does not exist").arg(missing);
    QTest::newRow("template: a picture folder that does not exist")
        << QStringList{"template", "--pictures", missing, "--midi", songs} << 1
        << QString("The folder \"%1\" does not exist").arg(missing);
    QTest::newRow("import: a resolution no picture has")
        << QStringList{"import", "--pictures", pics, "--midi", songs, "--resolution", "1024 x 768"}
        << 1
        << QString("No picture of 1024 x 768 below \"%1\" (2 pictures of other sizes)").arg(pics);
    QTest::newRow("import: no song") << QStringList{"import", "--pictures", pics, "--midi", pics}
                                     << 1 << QString("No MIDI file below \"%1\"").arg(pics);
    // The window's message names no picture; the terminal's does.
    const QString more = rows.filePath("refusals/more");
    QTest::newRow("import: a picture name twice")
        << QStringList{"import", "--pictures", pics, "--pictures", more, "--midi", songs, "--yes"}
        << 1
        << QString("exists several times in different directories and cannot be uniquely "
                   "assigned. Abort!\nmidiselvarinebmp-cli import: 1 picture name stands more than "
                   "once:\nINTRO.BMP: %1, %2")
               .arg(pics + "/Intro.bmp", more + "/Intro.bmp");
    QTest::newRow("import: the same folder twice is one folder")
        << QStringList{"import", "--pictures", pics,           "--pictures", pics + "/",
                       "--midi", songs,        "--resolution", "640 x 480"}
        << 1
        << "0: MIDI 1: BMP   More BMP images than corresponding MIDI files were found. "
           "Abort!\nmidiselvarinebmp-cli import: 1 picture has no song of its name:\n" +
               pics + "/sub/Small.bmp";
    QTest::newRow("fit: a second folder to write to")
        << QStringList{"fit", pics + "/Intro.bmp", "--to", songs, "--to", pics} << 2
        << "--to may be given only once";
    QTest::newRow("import: an empty folder name")
        << QStringList{"import", "--pictures", pics, "--midi", ""} << 2
        << "--midi needs a folder name";
}

void TestCliImport::batchRefusalsSayWhy()
{
    QFETCH(QStringList, args);
    writeFile(rows.filePath("refusals/pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(rows.filePath("refusals/pics/sub/Small.bmp"), bmpBytes(640, 480));
    writeFile(rows.filePath("refusals/more/Intro.bmp"), bmpBytes(800, 480));
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    const QString intro = writeFile(rows.filePath("refusals/songs/Intro.mid"), song);

    const Run run = cli(args);
    QTEST(run.status, "status");
    QFETCH(QString, because);
    QVERIFY2(run.err.contains(because), qPrintable(run.err));
    QCOMPARE(readFile(intro), song);
}

void TestCliImport::foldersAreTakenWhole()
{
    // A folder named "Songs;2024" is one folder; its part "2024" is not a folder of its own.
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("more pics/Outro.bmp"), bmpBytes(800, 480));
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    const QString intro = writeFile(d.filePath("Songs;2024/Intro.mid"), song);
    const QString outro = writeFile(d.filePath("Songs;2024/Outro.mid"), song);
    const QString decoy = writeFile(d.filePath("2024/Intro.mid"), song);

    QProcess p;
    p.setWorkingDirectory(d.path());
    p.start(QStringLiteral(MSB_CLI), {"import", "--pictures", "pics", "--pictures", "more pics",
                                      "--midi", "Songs;2024", "--yes"});
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    QVERIFY(readFile(intro).contains("Intro.bmp"));
    QVERIFY(readFile(outro).contains("Outro.bmp"));
    QCOMPARE(readFile(decoy), song);
}

void TestCliImport::dryRunsAndReRunsWriteNothing()
{
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(d.filePath("pics/Outro.bmp"), bmpBytes(800, 480));
    const QString intro = writeFile(d.filePath("songs/Intro.mid"), Song);
    const QString outro = writeFile(d.filePath("songs/Outro.mid"), Song);
    const QStringList import{"import", "--pictures", d.filePath("pics"), "--midi",
                             d.filePath("songs")};

    // A dry run says what the import would do, asks nothing, and changes no byte anywhere.
    QStringList before = snapshot(d.path());
    const Run dry = cli(import + QStringList{"--dry-run"});
    QCOMPARE(dry.status, 0);
    QVERIFY2(
        dry.out.contains(QRegularExpression(QRegularExpression::escape(intro) +
                                            ": would be written, picture I:.*Intro.bmp added")),
        qPrintable(dry.out));
    QVERIFY2(dry.out.contains("2 would be written, 0 already hold their picture."),
             qPrintable(dry.out));
    QVERIFY(!dry.out.contains("Import now"));
    QCOMPARE(snapshot(d.path()), before);

    // Its status is the real run's: a damaged song would be skipped.
    writeFile(outro, Song.left(Song.size() - 2));
    before = snapshot(d.path());
    const Run damaged = cli(import + QStringList{"--dry-run"});
    QCOMPARE(damaged.status, 1);
    QVERIFY2(damaged.err.contains(outro + ": it is damaged"), qPrintable(damaged.err));
    QCOMPARE(snapshot(d.path()), before);
    writeFile(outro, Song);

    // A re-run over songs that hold their picture rewrites none of them and exits 0.
    QCOMPARE(cli(import + QStringList{"--yes"}).status, 0);
    before = snapshot(d.path());
    QTest::qWait(20); // a rewrite would show in the modification time
    const Run again = cli(import + QStringList{"--yes"});
    QCOMPARE(again.status, 0);
    QVERIFY2(again.out.contains(intro + ": already holds this picture"), qPrintable(again.out));
    QVERIFY2(again.out.contains("0 written, 2 already held their picture."),
             qPrintable(again.out));
    QCOMPARE(snapshot(d.path()), before);
    // The edit verb with the very event the song holds writes nothing either.
    const QByteArray held = readFile(intro);
    const qsizetype at = held.indexOf(QByteArray::fromHex("FF7F"));
    QVERIFY(at > 0);
    const Run edit =
        cli({"edit", intro, "--command",
             QString::fromLatin1(held.mid(at, 3 + quint8(held.at(at + 2))).toHex(' '))});
    QCOMPARE(edit.status, 0);
    QVERIFY2(edit.out.contains(intro + ": already holds this picture"), qPrintable(edit.out));
    QCOMPARE(snapshot(d.path()), before);
}

void TestCliImport::manySongsEachGetTheirOwnPicture()
{
    // More songs than are read ahead at a time, some damaged: each song gets its own picture,
    // and each refusal names its own song.
    QTemporaryDir d;
    const int count = 75;
    QStringList songs;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("Song %1").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(d.filePath("pics/" + name + ".bmp"), bmpBytes(800, 480));
        const bool damaged = i % 31 == 7;
        songs << writeFile(d.filePath(QStringLiteral("songs/%1/%2.mid").arg(i % 2).arg(name)),
                           damaged ? Song.left(Song.size() - 2) : Song);
    }
    const QStringList import{"import", "--pictures",        d.filePath("pics"),
                             "--midi", d.filePath("songs"), "--yes"};
    const Run run = cli(import);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("72 written, 0 already held their picture, 3 refused."),
             qPrintable(run.out));
    for (int i = 0; i < count; ++i) {
        const QByteArray own =
            QStringLiteral("\\Song %1.bmp").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        if (i % 31 == 7) {
            QVERIFY2(run.err.contains(songs[i] + ": it is damaged"), qPrintable(songs[i]));
            QCOMPARE(readFile(songs[i]), Song.left(Song.size() - 2));
        } else {
            QVERIFY2(readFile(songs[i]).contains(own), qPrintable(songs[i]));
        }
    }
    const Run again = cli(import);
    QVERIFY2(again.out.contains("0 written, 72 already held their picture, 3 refused."),
             qPrintable(again.out));

    // A re-run reads songs ahead in blocks that grow while nothing changes: songs that lost
    // their picture in between, in the first block and in a later one, get their own again.
    for (const int i : {5, 40, 74})
        writeFile(songs[i], Song);
    const Run third = cli(import);
    QVERIFY2(third.out.contains("3 written, 69 already held their picture, 3 refused."),
             qPrintable(third.out));
    for (const int i : {5, 40, 74}) {
        const QByteArray own =
            QStringLiteral("\\Song %1.bmp").arg(i, 2, 10, QLatin1Char('0')).toLatin1();
        QVERIFY2(readFile(songs[i]).contains(own), qPrintable(songs[i]));
    }
}

void TestCliImport::backupsMirrorTheSongs()
{
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    const QString intro = writeFile(d.filePath("songs/Intro.mid"), Song);
    const QString backups = d.filePath("backups");
    const QStringList import{
        "import",   "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes",
        "--backup", backups};
    const QString copy = backups + QFileInfo(intro).absoluteFilePath();

    QCOMPARE(cli(import).status, 0);
    QCOMPARE(readFile(copy), Song);
    const QByteArray first = readFile(intro);
    QVERIFY(first != Song);

    // Changed again: the copy of the older original stays.
    QCOMPARE(cli(import + QStringList{"--drive", "K"}).status, 0);
    QVERIFY(readFile(intro) != first);
    QCOMPARE(readFile(copy), Song);

    // Backups inside a searched folder would be listed by the next run.
    const Run inside = cli({"import", "--pictures", d.filePath("pics"), "--midi",
                            d.filePath("songs"), "--backup", d.filePath("songs/old")});
    QCOMPARE(inside.status, 2);
    QVERIFY2(inside.err.contains("lies inside"), qPrintable(inside.err));
    const Run besideItsSong = cli({"edit", intro, "--command",
                                   "FF 7F 0D 43 7B 21 00 00 49 3A 5C "
                                   "78 2E 62 6D 70",
                                   "--backup", d.filePath("songs/old")});
    QCOMPARE(besideItsSong.status, 2);
    QVERIFY2(besideItsSong.err.contains("lies inside"), qPrintable(besideItsSong.err));
    // Also through a link to a folder that does not exist yet, and the root, where each copy
    // would be its own song.
    QVERIFY(QFile::link(d.filePath("songs"), d.filePath("into-songs")));
    for (const QString& backup : {d.filePath("into-songs/later/on"), QStringLiteral("/")}) {
        const Run refused = cli({"import", "--pictures", d.filePath("pics"), "--midi",
                                 d.filePath("songs"), "--yes", "--backup", backup});
        QCOMPARE(refused.status, 2);
        QVERIFY(!QFileInfo::exists(d.filePath("songs/later")));
    }
    // And through a second mount of the song folder.
    const QString view = d.filePath("view");
    QDir().mkpath(view);
    if (getuid() == 0 && QProcess::execute("mount", {"--bind", d.filePath("songs"), view}) == 0) {
        const Run mounted = cli({"import", "--pictures", d.filePath("pics"), "--midi",
                                 d.filePath("songs"), "--yes", "--backup", view + "/old"});
        QProcess::execute("umount", {view});
        QCOMPARE(mounted.status, 2);
        QVERIFY2(mounted.err.contains("lies inside"), qPrintable(mounted.err));
    }

    // A copy that cannot be made leaves the song as it was, and says so.
    const QString blocked = writeFile(d.filePath("blocked"), "a file, not a folder");
    const QByteArray now = readFile(intro);
    const Run failed = cli({"edit", intro, "--no-insert", "--backup", blocked});
    QCOMPARE(failed.status, 1);
    QVERIFY2(failed.err.contains(intro + ": it was left as it was"), qPrintable(failed.err));
    QCOMPARE(readFile(intro), now);

    // template replaces no song, so older scripts' --yes and --backup change nothing.
    const Run made = cli({"template", "--pictures", d.filePath("pics"), "--midi",
                          d.filePath("songs"), "--yes", "--backup", d.filePath("t")});
    QCOMPARE(made.status, 0);
    QCOMPARE(readFile(intro), now);
    QVERIFY(!QFileInfo::exists(d.filePath("t")));
}

void TestCliImport::aKilledImportLeavesEverySongOldOrNew()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("needs the system call shim (Linux)");
#else
    // A run killed (SIGKILL) at any moment leaves each song its old self or its new self, byte
    // for byte. The stand-in stick has no unnamed files, as FAT has none, so a killed run can
    // leave named new files behind: the next run removes them, and says so. Each run starts from
    // the old selves; the new selves come from the first run, which is not killed.
    QTemporaryDir d;
    const QString stick = d.filePath("stick");
    constexpr int Songs = 300; // two groups, the second written while the first is made durable
    makeStick(stick, Songs);
    const QProcessEnvironment named = shimmed("no-tmpfile");
    const QHash<QString, QByteArray> before = songsIn(stick);
    QCOMPARE(cli(importOn(stick, "K"), named).status, 0);
    const QHash<QString, QByteArray> after = songsIn(stick);
    QVERIFY(after != before);
    QHash<QString, QByteArray> now = after; // the songs as the last run left them

    // The kills come right after a chosen call of the run (each song has its new file made and
    // is put in place by one rename): before any song is in place, amid each group's new files,
    // after the first flush, amid and between the groups' renames, after the last, and amid
    // the closing of the replaced songs. A kill at a moment of the clock would fall at a
    // different step on every machine, and mostly before or after the songs on a busy one.
    const QStringList moments{"create:1",   "create:150", "create:200", "syncfs:1",   "rename:1",
                              "rename:100", "rename:199", "rename:200", "create:250", "rename:201",
                              "rename:250", "rename:299", "rename:300", "unlink:1",   "unlink:150"};
    int killedMidway = 0;
    for (const QString& moment : moments) {
        // The songs the last run changed are put back; what it left beside them stays.
        for (auto song = before.cbegin(); song != before.cend(); ++song) {
            if (now.value(song.key()) != song.value())
                writeFile(stick + "/Songs/" + song.key(), song.value());
        }
        QProcessEnvironment killed = named;
        killed.insert("MSB_SHIM_KILL", moment);
        const Run run = cli(importOn(stick, "K"), killed);
        QVERIFY2(run.status == -1, qPrintable("the run ended before " + moment));
        int old = 0, changed = 0;
        now = songsIn(stick);
        for (auto song = before.cbegin(); song != before.cend(); ++song) {
            const QByteArray bytes = now.value(song.key());
            if (bytes == song.value())
                ++old;
            else if (bytes == after.value(song.key()))
                ++changed;
            else
                QFAIL(qPrintable(song.key() + " is neither its old self nor its new self"));
        }
        killedMidway += old > 0 && changed > 0;
        // Besides the songs, only named new files of this program may stand there.
        for (const QString& name : QDir(stick + "/Songs").entryList(QDir::Files))
            QVERIFY2(
                name.endsWith(".mid") ||
                    QRegularExpression("\\.mid\\.msbnew-[A-Za-z0-9]{6}$").match(name).hasMatch(),
                qPrintable(name));
    }
    QVERIFY2(killedMidway >= 3, "the kills came too early or too late to test anything");
    // The next run finishes the job and removes what the killed ones left.
    const QStringList leftovers = QDir(stick + "/Songs").entryList({"*.msbnew-*"}, QDir::Files);
    qInfo("%d of the %lld kills fell amid the songs; %lld new files were left", killedMidway,
          static_cast<long long>(moments.size()), static_cast<long long>(leftovers.size()));
    const Run next = cli(importOn(stick, "Z"), named);
    QCOMPARE(next.status, 0);
    if (!leftovers.isEmpty())
        QVERIFY2(next.err.contains(QStringLiteral("%1 unfinished files that a stopped run had "
                                                  "left beside the songs were removed")
                                       .arg(leftovers.size())),
                 qPrintable(next.err));
    QCOMPARE(QDir(stick + "/Songs").entryList(QDir::Files).size(), Songs);
#endif
}

void TestCliImport::aStoppedImportSaysWhatIsOnDisk_data()
{
    QTest::addColumn<QString>("stops");
    QTest::addColumn<QString>("moment"); // when the shim sends them; see aKilledImport...
    QTest::addColumn<bool>("closedOutput");
    QTest::addColumn<int>("endedBy");
    QTest::addColumn<bool>("saysWhatItDid");
    // Of the songs: "some", "none", or "any" but none, where the moment the import sees the stop
    // depends on the threads (the first flush often comes once every song is under way); or
    // "dry run": the run is one, and writes none.
    QTest::addColumn<QString>("written");
    QTest::newRow("Ctrl+C amid the new files")
        << "2" << "create:150" << false << SIGINT << true << "some";
    QTest::newRow("SIGTERM during a flush")
        << "15" << "syncfs:1" << false << SIGTERM << true << "any";
    QTest::newRow("a hang-up amid the renames")
        << "1" << "rename:100" << false << SIGHUP << true << "any";
    QTest::newRow("a closed pipe before the first song")
        << "" << "" << true << SIGPIPE << true << "none";
    QTest::newRow("a closed pipe in a dry run")
        << "" << "" << true << SIGPIPE << true << "dry run";
    QTest::newRow("a second Ctrl+C while the songs under way are finished")
        << "2" << "create:150,rename:1" << false << SIGINT << false << "";
}

void TestCliImport::aStoppedImportSaysWhatIsOnDisk()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("needs the system call shim (Linux)");
#else
    // A stop finishes the songs under way, then its last line says what is on disk, and the
    // run ends as the signal would have ended it. A second stop ends the run at once, leaving
    // each song old or new all the same.
    QFETCH(QString, stops);
    QFETCH(QString, moment);
    QFETCH(bool, closedOutput);
    QFETCH(int, endedBy);
    QFETCH(bool, saysWhatItDid);
    QFETCH(QString, written);
    const QString stick = dir.filePath("stick");
    constexpr int Songs = 300; // two groups, as in aKilledImportLeavesEverySongOldOrNew
    makeStick(stick, Songs);
    const QProcessEnvironment named = shimmed("no-tmpfile");
    const QHash<QString, QByteArray> before = songsIn(stick);
    QCOMPARE(cli(importOn(stick, "K"), named).status, 0);
    const QHash<QString, QByteArray> after = songsIn(stick);
    for (auto song = before.cbegin(); song != before.cend(); ++song)
        writeFile(stick + "/Songs/" + song.key(), song.value());

    QProcessEnvironment stopped = named;
    if (!moment.isEmpty()) {
        stopped.insert("MSB_SHIM_KILL", moment);
        stopped.insert("MSB_SHIM_SIGNAL", stops);
    }
    const bool dryRun = written == "dry run";
    const Ended run = cliUntilEnded(importOn(stick, "K") + (dryRun ? QStringList{"--dry-run"}
                                                                   : QStringList{}),
                                    stopped, closedOutput);
    QVERIFY2(run.signal == endedBy,
             qPrintable(QString("ended with status %1, signal %2:\n%3")
                            .arg(run.status)
                            .arg(run.signal)
                            .arg(run.err)));
    int onDisk = 0;
    const QHash<QString, QByteArray> now = songsIn(stick);
    for (auto song = before.cbegin(); song != before.cend(); ++song) {
        const QByteArray bytes = now.value(song.key());
        if (bytes == after.value(song.key()))
            ++onDisk;
        else
            QVERIFY2(bytes == song.value(), qPrintable(song.key() + " is half written"));
    }
    // Nothing of the run is left beside the songs.
    QCOMPARE(QDir(stick + "/Songs").entryList(QDir::Files).size(), Songs);
    const QStringList lines = run.err.split(u'\n', Qt::SkipEmptyParts);
    if (!saysWhatItDid) {
        QVERIFY2(!run.err.contains("stopped:"), qPrintable(run.err));
        return;
    }
    if (dryRun) {
        QCOMPARE(onDisk, 0);
        // A dry run asks nothing: the pipe is found closed when the first lines are flushed.
        static const QRegularExpression said("^midiselvarinebmp-cli import: stopped: (\\d+) of "
                                             "300 songs looked at, nothing written\\.$");
        const QRegularExpressionMatch match = said.match(lines.value(lines.size() - 1));
        QVERIFY2(match.hasMatch(), qPrintable(run.err));
        QVERIFY(match.captured(1).toInt() < Songs);
        return;
    }
    QCOMPARE(lines.value(lines.size() - 1),
             QString("midiselvarinebmp-cli import: stopped: %1 written, %2 as they were.")
                 .arg(onDisk)
                 .arg(Songs - onDisk));
    // Every song on disk has its line, printed before the program ended.
    if (!closedOutput)
        QCOMPARE(run.out.count(": written, picture "), onDisk);
    if (written == "any")
        QVERIFY(onDisk > 0);
    else
        QCOMPARE(onDisk == 0 ? "none" : onDisk == Songs ? "all" : "some", written);
#endif
}

void TestCliImport::aFlushThatFailsReplacesNoSong()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("needs the system call shim (Linux)");
#else
    // The medium cannot store what was written: no song is replaced, and each is named.
    QTemporaryDir d;
    const QString stick = d.filePath("stick");
    makeStick(stick, 3);
    const QHash<QString, QByteArray> before = songsIn(stick);
    const Run failed = cli(importOn(stick, "K"), shimmed("syncfs-fails"));
    QCOMPARE(failed.status, 1);
    for (const QString& name : before.keys())
        QVERIFY2(failed.err.contains(QDir::toNativeSeparators(stick + "/Songs/" + name) +
                                     ": it was left as it was: the medium could not store its "
                                     "new content"),
                 qPrintable(failed.err));
    QVERIFY2(failed.out.contains("0 written, 0 already held their picture, 3 refused."),
             qPrintable(failed.out));
    QCOMPARE(songsIn(stick), before);
#endif
}

void TestCliImport::aFullDiskNamesTheSongsNotTried()
{
    // A failed write ends the run, as in the window; the terminal says which songs wait.
    QTemporaryDir d;
    const QString disk = d.filePath("disk");
    QVERIFY(QDir().mkpath(disk));
    if (getuid() != 0 ||
        QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=256k", "tmpfs", disk}) != 0)
        QSKIP("mounting a small file system needs root");
    struct Unmount {
        QString where;
        ~Unmount() { QProcess::execute("umount", {"-l", where}); }
    } unmount{disk};
    // Three songs of 80,000 bytes leave less room than one more copy needs.
    const int text = 80000 - 22 - 8 - 6 - 4; // header, time signature, text event head, end
    QByteArray track = QByteArray::fromHex("00FF5804 04021808 00FF01") +
                       QByteArray::fromHex("84 F0 58") + QByteArray(text, 'a') +
                       QByteArray::fromHex("00FF2F00");
    QCOMPARE(0x04 * 128 * 128 + 0x70 * 128 + 0x58, text);
    QByteArray big = Song.left(18);
    for (int shift : {24, 16, 8, 0})
        big.append(char(track.size() >> shift));
    big += track;
    QStringList songs;
    for (const char* name : {"A", "B", "C"}) {
        writeFile(d.filePath(QString("pics/%1.bmp").arg(name)), bmpBytes(800, 480));
        songs << writeFile(disk + QString("/%1.mid").arg(name), big);
    }
    const Run run = cli({"import", "--pictures", d.filePath("pics"), "--midi", disk, "--yes"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("the disk is full"), qPrintable(run.err));
    QVERIFY2(run.err.contains("songs were not tried, and are as they were"), qPrintable(run.err));
}

void TestCliImport::theWorstMomentsLeaveNothingBehind()
{
#ifndef MSB_SYSCALL_SHIM
    QSKIP("the system call shim is built on Linux only");
#else
    QTemporaryDir d;
    writeFile(d.filePath("pics/Intro.bmp"), bmpBytes(800, 480));
    const QString songs = d.filePath("songs");
    QDir().mkpath(songs);

    // A stop that comes right after a new song's file is made, before its name could be noted:
    // the file goes with the program.
    const Run stopped = cli({"template", "--pictures", d.filePath("pics"), "--midi", songs},
                            shimmed("stop-after-create"));
    QCOMPARE(stopped.status, -1);
    QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    // A rename that reports an error after it was done: the song is its new self, and said to
    // be written, not "left as it was".
    for (const QStringList& args :
         {QStringList{"template", "--pictures", d.filePath("pics"), "--midi", songs},
          QStringList{"import", "--pictures", d.filePath("pics"), "--midi", songs, "--yes"}}) {
        const Run renamed = cli(args, shimmed("rename-error-after"));
        QVERIFY2(renamed.status == 0, qPrintable(renamed.err));
        QVERIFY2(!renamed.err.contains("left as it was"), qPrintable(renamed.err));
        QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Intro.mid"});
    }
    QVERIFY(readFile(songs + "/Intro.mid").contains("Intro.bmp"));

    // Where the file system cannot exchange two names, the name is looked at right before a
    // plain rename: the song is written, and nothing is left beside it.
    const Run plain =
        cli({"import", "--pictures", d.filePath("pics"), "--midi", songs, "--yes", "--drive", "K"},
            shimmed("no-exchange"));
    QVERIFY2(plain.status == 0 && plain.out.contains("1 written"), qPrintable(plain.err));
    QVERIFY(readFile(songs + "/Intro.mid").contains("K:"));
    QCOMPARE(QDir(songs).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Intro.mid"});
#endif
}

void TestCliImport::picturesOfAnotherSizeAreNamed()
{
    // Dropping a picture of another size is what the user asked for (status 0), but it and the
    // song it leaves without a picture are named, and the closing line counts it.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString b = writeFile(d.filePath("pics/B.bmp"), bmpBytes(640, 480));
    writeFile(d.filePath("songs/A.mid"), Song);
    const QString bSong = writeFile(d.filePath("songs/B.mid"), Song);
    const Run run =
        cli({"import", "--pictures", d.filePath("pics"), "--midi", d.filePath("songs"), "--yes"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.err.contains("1 picture is not of 800 x 480 and was left out:\n" + b +
                              " (640 x 480): " + bSong + " gets no picture"),
             qPrintable(run.err));
    QVERIFY2(run.out.endsWith("1 written, 0 already held their picture, 1 has no picture of its name; "
                              "1 picture of another size.\n"),
             qPrintable(run.out));
    QCOMPARE(readFile(bSong), Song);
}

void TestCliImport::songsWithoutAPictureOfTheirNameGetTheDefault()
{
    // Two songs, one picture of a song's name: the other song gets the default picture; the
    // count check counts only the named pair. A default of another size is refused.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString fallback = writeFile(d.filePath("other/Default.bmp"), bmpBytes(800, 480));
    const QString small = writeFile(d.filePath("other/Small.bmp"), bmpBytes(640, 480));
    const QString a = writeFile(d.filePath("songs/A.mid"), Song);
    const QString b = writeFile(d.filePath("songs/B.mid"), Song);
    const QStringList import{"import",           "--pictures",        d.filePath("pics"),
                             "--midi",           d.filePath("songs"), "--yes",
                             "--default-picture"};
    const Run refused = cli(import + QStringList{small});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains("is 640 x 480, not 800 x 480"), qPrintable(refused.err));
    QCOMPARE(readFile(b), Song);

    const Run run = cli(import + QStringList{fallback});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QVERIFY(readFile(a).contains("A.bmp"));
    QVERIFY(readFile(b).contains("Default.bmp"));
    QVERIFY2(run.out.endsWith("2 written, 0 already held their picture; 1 got the "
                              "default picture.\n"),
             qPrintable(run.out));
}

void TestCliImport::atStartGivesSongsWithoutATimeSignatureTheirPicture()
{
    // A song with a tempo and no time signature: left without a picture and named by default;
    // with --at-start, in edit and import alike, it gets its picture behind the tempo.
    QTemporaryDir d;
    writeFile(d.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QByteArray tempoOnly = songWithTempoOnly();
    const QString song = writeFile(d.filePath("songs/A.mid"), tempoOnly);
    const QStringList import{"import", "--pictures",        d.filePath("pics"),
                             "--midi", d.filePath("songs"), "--yes"};
    // Done, with a song left as it was for a reason in the song: status 3, for ever after too.
    const Run plain = cli(import);
    QCOMPARE(plain.status, 3);
    QVERIFY2(plain.err.contains(song + ": no time signature"), qPrintable(plain.err));
    QCOMPARE(readFile(song), tempoOnly);
    QCOMPARE(cli(import).status, 3);
    const Run atStart = cli(import + QStringList{"--at-start"});
    QVERIFY2(atStart.status == 0, qPrintable(atStart.err));
    const QByteArray now = readFile(song);
    QCOMPARE(now.indexOf(QByteArray::fromHex("FF7F")), 22 + 7 + 1);
    const QString other = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 79 2E 62 6D 70";
    QCOMPARE(cli({"edit", song, "--command", other}).status, 3);
    QCOMPARE(cli({"edit", song, "--command", other, "--at-start"}).status, 0);
    QVERIFY(readFile(song).contains("K:\\y.bmp"));
}

void TestCliImport::aStickRootGivesKeyboardPathsFromThere()
{
    // Pictures made ready on the computer's disk: named as the top of the stick, their folder
    // gives keyboard paths from there, and nothing is said; without it, a picture on the
    // system's own disk gets a warning that its path starts at the disk's top.
    QTemporaryDir d;
    const QString picture = writeFile(d.filePath("STICK/Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString song = writeFile(d.filePath("STICK/Songs/Intro.mid"), Song);
    const Run command = cli({"command", picture, "--stick-root", d.filePath("STICK")});
    QCOMPARE(command.status, 0);
    QVERIFY2(command.out.contains("KeyboardPath: I:\\Pics\\Intro.bmp\n"), qPrintable(command.out));
    QVERIFY(command.err.isEmpty());
    const Run import =
        cli({"import", "--pictures", d.filePath("STICK/Pics"), "--midi", d.filePath("STICK/Songs"),
             "--yes", "--stick-root", d.filePath("STICK")});
    QVERIFY2(import.status == 0, qPrintable(import.err));
    QVERIFY(readFile(song).contains("I:\\Pics\\Intro.bmp"));
    QVERIFY(!import.err.contains("Warning"));
    QCOMPARE(cli({"import", "--pictures", d.filePath("STICK/Pics"), "--midi",
                  d.filePath("STICK/Songs"), "--stick-root", d.filePath("nowhere")})
                 .status,
             2);
    if (QStorageInfo(d.path()).rootPath() == QDir::rootPath()) {
        const Run onDisk = cli({"command", picture});
        QCOMPARE(onDisk.status, 0);
        QVERIFY2(onDisk.err.startsWith("midiselvarinebmp-cli command warning: The picture \"" + picture +
                                       "\" is not on a stick of its own"),
                 qPrintable(onDisk.err));
    }
}

QTEST_GUILESS_MAIN(TestCliImport)
#include "tst_cli_import.moc"
