// The folder search behind "BMP Image directory" and "MIDI directory".

#include "filenames.h"
#include "filesearch.h"
#include "fixtures.h"
#include "listing.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

class TestFileSearch : public QObject
{
    Q_OBJECT

private slots:
    void masks_data();
    void masks();
    void folderPrefix_data();
    void folderPrefix();
    void ownFilesBeforeSubfolders();
    void hiddenFoldersSkippedHiddenFilesListed();
    void emptyPathListsNothing();
    void semicolonIsPartOfTheFolderName();
    void severalFoldersAreSearchedInTurn();
    void onlyRegularFilesAreListed();
    void pathsTooLongForTheSystemAreNamed();
    void loopingFolderLinkIsNotFollowed();
    void aFolderMadeALinkSinceItWasListedIsNotEntered();
    void missingFolderGivesNothing();
    void namesThatAreNoTextAreNamed();
    void eachSongIsListedOnce_data();
    void nameOrder_data();
    void nameOrder();
    void listsFollowTheNameOrder();
    void eachSongIsListedOnce();

private:
    static QString touch(const QString& path) { return writeFile(path, "x"); }
    static QStringList find(const QString& folder, const QString& mask)
    {
        const FoundFiles found = FindFiles({folder}, mask);
        if (!found.unreachable.isEmpty())
            qWarning() << "unreachable:" << found.unreachable;
        return found.files;
    }
};

void TestFileSearch::masks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("matches");
    QTest::newRow("lower case") << "a.bmp"
                                << "*.BMP" << true;
    QTest::newRow("upper case") << "B.BMP"
                                << "*.BMP" << true;
    QTest::newRow("mixed case, dots in the name") << "a.b.Bmp"
                                                  << "*.BMP" << true;
    QTest::newRow("never .bmp.txt") << "d.bmp.txt"
                                    << "*.BMP" << false;
    QTest::newRow("never .bmpx") << "Intro.bmpx"
                                 << "*.BMP" << false;
    QTest::newRow("the extension alone") << ".bmp"
                                         << "*.BMP" << true;
    QTest::newRow("Song.MID") << "Song.MID"
                              << "*.MID" << true;
    QTest::newRow("never .midi") << "Song.midi"
                                 << "*.MID" << false;
    QTest::newRow("never .kar") << "Song.kar"
                                << "*.MID" << false;
    QTest::newRow("? is one character") << "a1.mid"
                                        << "a?.MID" << true;
    QTest::newRow("? is not none") << "a.mid"
                                   << "a?.MID" << false;
    QTest::newRow("only a to z fold")
        << QString::fromUtf8("é.bmp") << QString::fromUtf8("É.BMP") << false;
}

void TestFileSearch::masks()
{
    QFETCH(QString, name);
    QFETCH(QString, mask);
    QTEST(MatchesMask(name, mask), "matches");
}

void TestFileSearch::folderPrefix_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("a root gets no second separator") << "/" << QDir::toNativeSeparators("/");
    QTest::newRow("a trailing separator is not doubled")
        << "/pics/" << QDir::toNativeSeparators("/pics/");
    QTest::newRow("dots are resolved") << "/pics/./a/.." << QDir::toNativeSeparators("/pics/");
#ifdef Q_OS_WIN
    QTest::newRow("a drive root") << "C:\\"
                                  << "C:\\";
#endif
}

void TestFileSearch::folderPrefix()
{
    QFETCH(QString, folder);
    QTEST(FolderPrefix(folder), "prefix");
}

void TestFileSearch::ownFilesBeforeSubfolders()
{
    QTemporaryDir dir;
    touch(dir.filePath("A/y.bmp"));
    touch(dir.filePath("z.bmp"));
    touch(dir.filePath("A/B/x.BMP"));
    touch(dir.filePath("A/notes.txt"));
    const QString root = FolderPrefix(dir.path());
    QCOMPARE(find(dir.path(), "*.BMP"),
             (QStringList{root + "z.bmp", root + QDir::toNativeSeparators("A/y.bmp"),
                          root + QDir::toNativeSeparators("A/B/x.BMP")}));
}

void TestFileSearch::hiddenFoldersSkippedHiddenFilesListed()
{
#ifdef Q_OS_WIN
    QSKIP("hidden is an attribute on Windows, not a leading dot");
#endif
    QTemporaryDir dir;
    touch(dir.filePath(".hidden/in-hidden-folder.bmp"));
    touch(dir.filePath(".hidden-picture.bmp"));
    touch(dir.filePath("..two-dots.bmp")); // not the folder above
    QCOMPARE(find(dir.path(), "*.BMP"), (QStringList{FolderPrefix(dir.path()) + "..two-dots.bmp",
                                                     FolderPrefix(dir.path()) + ".hidden-picture.bmp"}));
}

void TestFileSearch::emptyPathListsNothing()
{
    // A dialog cancelled before any folder was chosen leaves the empty path: nobody chose the
    // folder the program was started from.
    QTemporaryDir dir;
    touch(dir.filePath("Intro.bmp"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const FoundFiles found = FindFiles({QString()}, "*.BMP");
    QDir::setCurrent(before);
    QCOMPARE(found.files, QStringList());
}

void TestFileSearch::semicolonIsPartOfTheFolderName()
{
    QTemporaryDir dir;
    touch(dir.filePath("Songs;2024/chosen.mid"));
    touch(dir.filePath("2024/other.mid"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QStringList found = find(dir.filePath("Songs;2024"), "*.MID");
    QDir::setCurrent(before);
    QCOMPARE(found, QStringList{FolderPrefix(dir.filePath("Songs;2024")) + "chosen.mid"});
}

void TestFileSearch::severalFoldersAreSearchedInTurn()
{
    QTemporaryDir dir;
    touch(dir.filePath("one/a.mid"));
    touch(dir.filePath("two/b.mid"));
    const QString one = dir.filePath("one"), two = dir.filePath("two");
    QCOMPARE(FindFiles({two, QString(), one}, "*.MID").files,
             (QStringList{FolderPrefix(two) + "b.mid", FolderPrefix(one) + "a.mid"}));
}

void TestFileSearch::onlyRegularFilesAreListed()
{
#ifdef Q_OS_WIN
    QSKIP("FIFOs are made differently on Windows");
#else
    QTemporaryDir dir;
    touch(dir.filePath("song.mid"));
    QVERIFY(QFile::link("song.mid", dir.filePath("link-to-song.mid")));
    QCOMPARE(mkfifo(QFile::encodeName(dir.filePath("fifo.mid")).constData(), 0600), 0);
    QVERIFY(QFile::link("fifo.mid", dir.filePath("link-to-fifo.mid")));
    QVERIFY(QFile::link("nowhere.mid", dir.filePath("dangling.mid")));
    QVERIFY(QDir(dir.path()).mkdir("folder.mid"));
    // A link to a folder is neither listed nor entered; the folder itself is entered.
    touch(dir.filePath("folder.mid/in.mid"));
    QVERIFY(QFile::link("folder.mid", dir.filePath("link-to-folder.mid")));
    FoundFiles found = FindFiles({dir.path()}, "*.MID");
    found.files.sort();
    found.unreachable.sort();
    const QString root = FolderPrefix(dir.path());
    QCOMPARE(found.files, (QStringList{root + QDir::toNativeSeparators("folder.mid/in.mid"),
                                       root + "link-to-song.mid", root + "song.mid"}));
    // Named, so that a song missing from the list has its reason.
    const QString why = ": it is not a regular file";
    QCOMPARE(found.unreachable, (QStringList{root + "dangling.mid" + why, root + "fifo.mid" + why,
                                             root + "link-to-fifo.mid" + why}));
#endif
}

void TestFileSearch::pathsTooLongForTheSystemAreNamed()
{
#ifdef Q_OS_WIN
    QSKIP("the path limit is the system's own on Windows");
#else
    // Folders are made one below the other; a path longer than the system allows can be
    // reached only by opening each folder in turn.
    QTemporaryDir dir;
    QString deep = dir.path();
    const QString name(200, u'd');
    while (QFile::encodeName(deep).size() < 3900) {
        deep += u'/' + name;
        QVERIFY(QDir().mkdir(deep));
    }
    touch(deep + "/short.mid");
    const int fd = ::open(QFile::encodeName(deep).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(fd >= 0);
    const QByteArray longName = QByteArray(250, 'x') + ".mid";
    const int file = ::openat(fd, longName.constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(file >= 0);
    ::close(file);
    QCOMPARE(::mkdirat(fd, QByteArray(250, 'y').constData(), 0700), 0);
    ::close(fd);

    const FoundFiles found = FindFiles({dir.path()}, "*.MID");
    QCOMPARE(found.files,
             QStringList{FolderPrefix(dir.path()) +
                         QDir::toNativeSeparators(deep.mid(dir.path().size() + 1)) + "/short.mid"});
    QCOMPARE(found.unreachable.size(), 2);
    QVERIFY(found.unreachable.at(0).contains(QString::fromLatin1(longName)));
    QVERIFY(found.unreachable.at(0).contains("longer than the system allows"));
    QVERIFY(found.unreachable.at(1).contains(QString(250, u'y')));
    QVERIFY(UnreachableFilesMessage(found.unreachable).startsWith("2 files or folders cannot be listed"));
#endif
}

void TestFileSearch::loopingFolderLinkIsNotFollowed()
{
    QTemporaryDir dir;
    touch(dir.filePath("pics/a.bmp"));
    if (!QFile::link(dir.filePath("pics"), dir.filePath("pics/loop")))
        QSKIP("this system makes no folder links");
    QCOMPARE(find(dir.filePath("pics"), "*.BMP"),
             QStringList{FolderPrefix(dir.filePath("pics")) + "a.bmp"});
}

void TestFileSearch::aFolderMadeALinkSinceItWasListedIsNotEntered()
{
    // The search enters a folder below the one given as it found it; one swapped for a link to
    // somewhere else meanwhile is not listed. A folder given by a link of its own is.
    QTemporaryDir dir;
    touch(dir.filePath("elsewhere/x.mid"));
    if (!QFile::link(dir.filePath("elsewhere"), dir.filePath("swapped")))
        QSKIP("this system makes no folder links");
    const auto all = [](const QString&) { return true; };
    const FolderListing found = ListFolder(dir.filePath("swapped"), all, LookFor::Kind,
                                           LinkAtName::Refuse);
    QVERIFY(!found.readable);
    QVERIFY(found.entries.empty());
    const FolderListing given = ListFolder(dir.filePath("swapped"), all);
    QVERIFY(given.readable);
    QCOMPARE(given.entries.size(), std::size_t(1));
}

void TestFileSearch::missingFolderGivesNothing()
{
    QTemporaryDir dir;
    QCOMPARE(find(dir.filePath("not-there"), "*.BMP"), QStringList());
}

void TestFileSearch::namesThatAreNoTextAreNamed()
{
    // A song named in Latin-1 bytes, from an old archive: the system cannot show its name as
    // text, so it cannot be listed, but it is named with its bytes, not passed over.
    QTemporaryDir dir;
    writeFile(dir.filePath("ok.mid"), "x");
    const QByteArray latin1 = QFile::encodeName(dir.path()) + "/Caf\xE9.mid";
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    ::close(::open((QFile::encodeName(dir.path()) + "/Caf\xE9.txt").constData(), O_WRONLY | O_CREAT,
                   0644)); // of another kind: not asked for
    // A folder so named hides its songs: it is named too, whatever its name; a hidden one is
    // skipped, as hidden folders are.
    for (const QByteArray folder : {"/Caf\xE9", "/Dir\xFF.mid", "/.hidden\xE9"}) {
        const QByteArray path = QFile::encodeName(dir.path()) + folder;
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
        ::close(::open((path + "/in.mid").constData(), O_WRONLY | O_CREAT, 0644));
    }
    const FoundFiles found = FindFiles({dir.path()}, SongMask);
    QCOMPARE(found.files, QStringList{dir.filePath("ok.mid")});
    const QString why = ": its name is not valid UTF-8 text; rename it";
    QCOMPARE(found.unreachable,
             (QStringList{dir.filePath("Caf\\xE9.mid") + why, dir.filePath("Caf\\xE9/") + why,
                          dir.filePath("Dir\\xFF.mid/") + why}));
    // Qt cannot remove what it cannot list.
    for (const QByteArray folder : {"/Caf\xE9", "/Dir\xFF.mid", "/.hidden\xE9"}) {
        const QByteArray path = QFile::encodeName(dir.path()) + folder;
        ::unlink((path + "/in.mid").constData());
        ::rmdir(path.constData());
    }
    ::unlink(latin1.constData());
    ::unlink((QFile::encodeName(dir.path()) + "/Caf\xE9.txt").constData());
}

void TestFileSearch::eachSongIsListedOnce_data()
{
    QTest::addColumn<QString>("second"); // how B.mid is made a second name of A.mid, or not
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("sameAs"); // of which listed song the second name was named
    QTest::addColumn<bool>("subToo");    // Sub is given as a folder of its own too
    QTest::newRow("two songs") << "copy" << QStringList{"A.mid", "B.mid", "Sub/C.mid"} << "" << false;
    QTest::newRow("a hard link beside it") << "hard link" << QStringList{"A.mid", "Sub/C.mid"}
                                           << "A.mid" << false;
    QTest::newRow("a hard link in a folder below")
        << "hard link below" << QStringList{"A.mid", "Sub/C.mid"} << "A.mid" << false;
    // Sub's songs are listed once, and the second name is still told by its own file.
    QTest::newRow("a hard link below, that folder given too")
        << "hard link below" << QStringList{"A.mid", "Sub/C.mid"} << "A.mid" << true;
    // The link comes first in name order; the song's own name stays listed.
    QTest::newRow("a link to it, first in order")
        << "link" << QStringList{"A.mid", "Sub/C.mid"} << "A.mid" << false;
    // Its name tells the number of the file it hides; only a look at it shows the song.
    QTest::newRow("a song mounted over its name")
        << "mounted" << QStringList{"A.mid", "Sub/C.mid"} << "A.mid" << false;
}

void TestFileSearch::eachSongIsListedOnce()
{
#ifdef Q_OS_WIN
    QSKIP("links and mounts are made differently on Windows");
#else
    QFETCH(QString, second);
    QFETCH(QStringList, listed);
    QFETCH(QString, sameAs);
    QFETCH(bool, subToo);
    QTemporaryDir temporary;
    // A blank in the folder's name, which the system's table of mounts writes another way.
    const QDir dir(temporary.filePath("My Songs"));
    const QString a = writeFile(dir.filePath("A.mid"), "a");
    writeFile(dir.filePath("Sub/C.mid"), "c");
    QString name = dir.filePath("B.mid"); // the second name, where it stands
    bool mounted = false;
    if (second == "copy") {
        writeFile(name, "a");
    } else if (second == "hard link" || second == "hard link below") {
        if (second == "hard link below")
            name = dir.filePath("Sub/B.mid");
        QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(name).constData()), 0);
    } else if (second == "link") {
        name = dir.filePath("0.mid");
        QVERIFY(QFile::link("A.mid", name));
    } else {
        writeFile(name, "b");
        if (getuid() != 0 ||
            QProcess::execute("mount", {"--bind", a, name}) != 0)
            QSKIP("a bind mount needs root");
        mounted = true;
    }
    const FoundFiles found =
        FindSongs(subToo ? QStringList{dir.path(), dir.filePath("Sub")} : QStringList{dir.path()});
    if (mounted)
        QProcess::execute("umount", {name});
    QStringList expected;
    for (const QString& song : listed)
        expected << dir.filePath(song);
    QCOMPARE(found.files, expected);
    QCOMPARE(found.sameSong,
             sameAs.isEmpty()
                 ? QStringList()
                 : QStringList{name + ": the same song as " + dir.filePath(sameAs) +
                               "; it gets no second picture"});
#endif
}

void TestFileSearch::nameOrder_data()
{
    // Keys as NameKey makes them: letter case aside, in upper case.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("order"); // of first against second: below 0, 0 or above
    QTest::newRow("letters") << "SONG A" << "SONG B" << -1;
    QTest::newRow("the same") << "SONG 7.MID" << "SONG 7.MID" << 0;
    QTest::newRow("a name before its longer forms") << "SONG" << "SONG B" << -1;
    QTest::newRow("nothing first") << "" << "A" << -1;
    QTest::newRow("a number by its value") << "SONG9.MID" << "SONG10.MID" << -1;
    QTest::newRow("a number where it begins") << "10" << "9" << 1;
    QTest::newRow("digits at the end") << "SONG1" << "SONG12" << -1;
    QTest::newRow("a number before a letter") << "SONG12" << "SONG1A" << 1;
    QTest::newRow("after equal numbers") << "SONG1A" << "SONG1B" << -1;
    QTest::newRow("after equal numbers, one ends") << "SONG1" << "SONG1A" << -1;
    QTest::newRow("a later number") << "X2Y10" << "X2Y9" << 1;
    QTest::newRow("leading zeros after") << "SONG007" << "SONG7" << 1;
    QTest::newRow("leading zeros do not count") << "SONG009" << "SONG10" << -1;
    QTest::newRow("leading zeros before what follows") << "A01" << "A1B" << 1;
    QTest::newRow("long numbers") << "T123456789012345678901" << "T123456789012345678902" << -1;
    QTest::newRow("digits beyond ASCII are letters")
        << QString::fromUtf8("A\u0663") << QString::fromUtf8("A\u0662") << 1;
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("\u00C9A") << "EB" << 1;
}

void TestFileSearch::nameOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, order);
    const auto sign = [](int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; };
    QCOMPARE(sign(CompareNameKeys(first, second)), order);
    QCOMPARE(sign(CompareNameKeys(second, first)), -order);
}

void TestFileSearch::listsFollowTheNameOrder()
{
    // Whatever order the file system keeps: letter case aside, numbers by value, and names that
    // differ in letter case only in one order too.
    QTemporaryDir dir;
    const QStringList made{"b.mid", "Song10.mid", "A.MID", "song9.mid", "a.mid", "B.MID"};
    for (const QString& name : made)
        touch(dir.filePath(name));
    QStringList names;
    for (const QString& file : FindFiles({dir.path()}, SongMask).files)
        names << FileNameOf(file);
    QCOMPARE(names, (QStringList{"A.MID", "a.mid", "B.MID", "b.mid", "song9.mid", "Song10.mid"}));
}

QTEST_GUILESS_MAIN(TestFileSearch)
#include "tst_filesearch.moc"
