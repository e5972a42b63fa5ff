// The folder search behind "BMP Image directory" and "MIDI directory".

#include "filesearch.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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
    void emptyPathListsWorkingFolderRelative();
    void semicolonSplitsFolders();
    void loopingFolderLinkIsNotFollowed();
    void missingFolderGivesNothing();

private:
    static QString touch(const QString& path) { return writeFile(path, "x"); }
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
    QCOMPARE(FindFiles(dir.path(), "*.BMP"),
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
    QCOMPARE(FindFiles(dir.path(), "*.BMP"),
             QStringList{FolderPrefix(dir.path()) + ".hidden-picture.bmp"});
}

void TestFileSearch::emptyPathListsWorkingFolderRelative()
{
    QTemporaryDir dir;
    touch(dir.filePath("Intro.bmp"));
    touch(dir.filePath("Sub/Title.bmp"));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QStringList found = FindFiles(QString(), "*.BMP");
    QDir::setCurrent(before);
    QCOMPARE(found, (QStringList{"Intro.bmp", QDir::toNativeSeparators("Sub/Title.bmp")}));
}

void TestFileSearch::semicolonSplitsFolders()
{
    QTemporaryDir dir;
    touch(dir.filePath("one/a.mid"));
    touch(dir.filePath("two/b.mid"));
    const QString one = dir.filePath("one"), two = dir.filePath("two");
    QCOMPARE(FindFiles(";" + two + ";;" + one + ";", "*.MID"),
             (QStringList{FolderPrefix(two) + "b.mid", FolderPrefix(one) + "a.mid"}));
}

void TestFileSearch::loopingFolderLinkIsNotFollowed()
{
    QTemporaryDir dir;
    touch(dir.filePath("pics/a.bmp"));
    if (!QFile::link(dir.filePath("pics"), dir.filePath("pics/loop")))
        QSKIP("this system makes no folder links");
    QCOMPARE(FindFiles(dir.filePath("pics"), "*.BMP"),
             QStringList{FolderPrefix(dir.filePath("pics")) + "a.bmp"});
}

void TestFileSearch::missingFolderGivesNothing()
{
    QTemporaryDir dir;
    QCOMPARE(FindFiles(dir.filePath("not-there"), "*.BMP"), QStringList());
}

QTEST_GUILESS_MAIN(TestFileSearch)
#include "tst_filesearch.moc"
