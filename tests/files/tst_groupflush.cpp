// Files rewritten as a group with one flush for all: each is its old self or its new self
// whatever fails, a failed flush before the renames replaces none and says so for each, one
// after them says each may not be durable, a file changed meanwhile is handed back to be read
// again, and the new files a killed run left are removed by the next run in their folder.

#include "filefaults.h"
#include "fixtures.h"
#include "groupflush.h"
#include "runmemory.h"
#include "safefile.h"
#include "systemcalls.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

QStringList entriesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

ReadFile readHeld(const QString& path)
{
    QByteArray bytes(4096, '\0');
    return ReadRegularFile(path, bytes.data(), bytes.size(), FileAccess::ReadWrite, LookForMore::No,
                           KeepOpen::Yes);
}

QByteArray newContent(int i)
{
    return QByteArrayLiteral("new content of song ") + QByteArray::number(i);
}

// Flushes of a commit that fail: the given one (1: the one before the renames, 2: the one after
// them; each a flush of the one file system the files lie on) with EIO.
struct FailingFlush {
    explicit FailingFlush(int which)
    {
        failing = which;
        flushes = 0;
        calls->syncfs = [](int fd) {
            if (++flushes == failing) {
                errno = EIO;
                return -1;
            }
            return safefile::SystemCalls::real().syncfs(fd);
        };
    }
    safefile::SystemCallsForTest calls;
    static inline int failing = 0, flushes = 0;
};

} // namespace

class TestGroupFlush : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void aGroupReplacesEachFileWithAllItCarries();
    void aFlushThatFailsIsSaidForEachFile_data();
    void aFlushThatFailsIsSaidForEachFile();
    void aFileChangedMeanwhileIsHandedBack();
    void anAbandonedGroupReplacesNothing();
    void leftoversOfAKilledRunAreRemoved();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QStringList files;
    // Stages a new content for each file.
    void stageAll(FlushGroup& group);
};

void TestGroupFlush::init()
{
    dir = std::make_unique<QTemporaryDir>();
    files.clear();
    for (int i = 0; i < 5; ++i)
        files << writeFile(dir->filePath(QStringLiteral("Song %1.mid").arg(i)),
                           "old " + QByteArray::number(i));
    QVERIFY(FlushGroup::takes(readHeld(files.first())));
}

void TestGroupFlush::stageAll(FlushGroup& group)
{
    for (int i = 0; i < files.size(); ++i) {
        ReadFile file = readHeld(files[i]);
        QVERIFY(file.held());
        QVERIFY(group.add(file, newContent(i)).ok());
    }
    // Nothing is replaced before the commit.
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readFile(files[i]), "old " + QByteArray::number(i));
}

void TestGroupFlush::aGroupReplacesEachFileWithAllItCarries()
{
    // Modes the new files are made with, less what the umask takes away (group and others'
    // writing), and one beyond permissions: each is given back.
    const std::pair<int, mode_t> modes[] = {{2, 0640}, {3, 0666}, {4, 02664}};
    for (const auto& [i, mode] : modes)
        ::chmod(QFile::encodeName(files[i]).constData(), mode);
    const mode_t umaskBefore = ::umask(022);
    FlushGroup group;
    stageAll(group);
    QCOMPARE(group.size(), 5);
    const std::vector<FlushGroup::Outcome> outcomes = group.commit();
    QCOMPARE(outcomes.size(), size_t(5));
    for (int i = 0; i < files.size(); ++i) {
        QVERIFY2(outcomes[size_t(i)].problem.ok(), qPrintable(outcomes[size_t(i)].problem.why));
        QVERIFY(outcomes[size_t(i)].notDurable.isEmpty());
        QCOMPARE(readFile(files[i]), newContent(i));
    }
    ::umask(umaskBefore);
    for (const auto& [i, mode] : modes) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(files[i]).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode);
    }
    QCOMPARE(entriesIn(dir->path()).size(), files.size()); // nothing beside them
    QCOMPARE(group.size(), 0);
}

void TestGroupFlush::aFlushThatFailsIsSaidForEachFile_data()
{
    QTest::addColumn<int>("flush");
    QTest::newRow("before the renames: none replaced") << 1;
    QTest::newRow("after the renames: each may not be durable") << 2;
}

void TestGroupFlush::aFlushThatFailsIsSaidForEachFile()
{
    QFETCH(int, flush);
    const FailingFlush failing(flush);
    FlushGroup group;
    stageAll(group);
    const std::vector<FlushGroup::Outcome> outcomes = group.commit();
    for (int i = 0; i < files.size(); ++i) {
        const FlushGroup::Outcome& outcome = outcomes[size_t(i)];
        QCOMPARE(outcome.path, files[i]);
        if (flush == 1) {
            QCOMPARE(outcome.problem.kind, FileProblemKind::NotDurable);
            QVERIFY2(outcome.problem.why.contains("left as it was"),
                     qPrintable(outcome.problem.why));
            QCOMPARE(readFile(files[i]), "old " + QByteArray::number(i));
        } else {
            QVERIFY(outcome.problem.ok());
            QVERIFY2(outcome.notDurable.contains("could not confirm"),
                     qPrintable(outcome.notDurable));
            QCOMPARE(readFile(files[i]), newContent(i));
        }
    }
    QCOMPARE(entriesIn(dir->path()).size(), files.size());
}

void TestGroupFlush::aFileChangedMeanwhileIsHandedBack()
{
    FlushGroup group;
    stageAll(group);
    // Saved by another program between the write and the commit: it stays, and comes back to
    // be read again; the others are replaced.
    const QString saved = files[3] + ".saving";
    writeFile(saved, "saved meanwhile");
    QVERIFY(::rename(QFile::encodeName(saved).constData(),
                     QFile::encodeName(files[3]).constData()) == 0);
    std::vector<FlushGroup::Outcome> outcomes = group.commit();
    QCOMPARE(outcomes[3].problem.kind, FileProblemKind::Changed);
    QVERIFY(outcomes[3].again.held());
    QCOMPARE(readFile(files[3]), QByteArray("saved meanwhile"));
    QByteArray again(64, '\0');
    const ReadFile reread =
        ReadRegularFile(files[3], again.data(), again.size(), FileAccess::ReadWrite,
                        LookForMore::No, KeepOpen::No, &outcomes[3].again);
    QVERIFY(reread.problem.ok());
    QCOMPARE(again.left(int(reread.read)), QByteArray("saved meanwhile"));
    for (int i : {0, 1, 2, 4})
        QCOMPARE(readFile(files[i]), newContent(i));
    QCOMPARE(entriesIn(dir->path()).size(), files.size());
}

void TestGroupFlush::anAbandonedGroupReplacesNothing()
{
    {
        const NamedNewFilesOnly namedOnly; // named new files, as on FAT: they must go too
        FlushGroup group;
        stageAll(group);
        QCOMPARE(entriesIn(dir->path()).size(), 2 * files.size());
    } // abandoned by going
    for (int i = 0; i < files.size(); ++i)
        QCOMPARE(readFile(files[i]), "old " + QByteArray::number(i));
    QCOMPARE(entriesIn(dir->path()).size(), files.size());
}

void TestGroupFlush::leftoversOfAKilledRunAreRemoved()
{
    // What a run killed before it could clean up leaves: new files named by this program.
    // A live run's, held locked, stays; so do the user's own files of like names.
    const QString left = writeFile(files[0] + ".msbnew-x7Qk2b", "half a song");
    const QString live = writeFile(files[1] + ".msbnew-Ab3dE9", "a live run's new file");
    const QString mine = writeFile(files[2] + ".msbnew-notes.txt", "the user's");
    const QString other = writeFile(files[2] + ".backup", "the user's too");
    const int held = ::open(QFile::encodeName(live).constData(), O_RDONLY);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX) == 0);
    TakeRemovedLeftovers();

    QVERIFY(ReplaceFileSafely(files[3], "rewritten").ok());
    QVERIFY(!QFileInfo::exists(left));
    // Looked for once a run in each folder.
    writeFile(left, "another");
    QVERIFY(ReplaceFileSafely(files[4], "rewritten").ok());
    QVERIFY(QFileInfo::exists(left));
    ::close(held);
    const QStringList removed = TakeRemovedLeftovers();
    QVERIFY2(removed.size() == 1, qPrintable(removed.join(", ")));
    QCOMPARE(removed,
             QStringList{QDir(dir->path()).canonicalPath() + "/" + QFileInfo(left).fileName()});
    for (const QString& stays : {live, mine, other})
        QVERIFY2(QFileInfo::exists(stays), qPrintable(stays));

    // A run that ends without saying what it removed leaves neither that nor the folders it
    // looked into to the next run, which looks again.
    {
        const RunMemory run;
        QVERIFY(ReplaceFileSafely(files[3], "once more").ok());
        QVERIFY(!QFileInfo::exists(left));
        writeFile(left, "a third");
    }
    QVERIFY(ReplaceFileSafely(files[4], "once more").ok());
    QVERIFY(!QFileInfo::exists(left));
    QCOMPARE(TakeRemovedLeftovers(), removed);
}

QTEST_GUILESS_MAIN(TestGroupFlush)
#include "tst_groupflush.moc"
