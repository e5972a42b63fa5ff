// Names of files taken apart by one rule: the file name, its last extension, and the name with
// another extension, as the write-back, the templates and fit all make them.

#include "filenames.h"

#include <QtTest>

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
};

void TestFileNames::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("asMid");
    QTest::newRow("an extension is replaced") << "/m/Song.kar" << "Song.kar" << ".kar"
                                              << "/m/Song.mid";
    QTest::newRow("only the last one") << "/m/My.Song.bmp" << "My.Song.bmp" << ".bmp"
                                       << "/m/My.Song.mid";
    QTest::newRow("none: appended, the folder's dot kept")
        << "/m/a.b/Song" << "Song" << "" << "/m/a.b/Song.mid";
    QTest::newRow("a name that is an extension") << "/m/.mid" << ".mid" << ".mid" << "/m/.mid";
    QTest::newRow("a Windows path") << "C:\\Songs\\Intro.MID" << "Intro.MID" << ".MID"
                                    << "C:\\Songs\\Intro.mid";
    QTest::newRow("a drive and a name") << "C:Intro.bmp" << "Intro.bmp" << ".bmp"
                                        << "C:Intro.mid";
}

void TestFileNames::names()
{
    QFETCH(QString, path);
    QTEST(FileNameOf(path), "name");
    QTEST(ExtensionOf(path), "extension");
    QTEST(WithExtension(path, ".mid"), "asMid");
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "tst_filenames.moc"
