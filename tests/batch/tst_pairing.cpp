// How songs and pictures pair by name.

#include "pairing.h"

#include <QtTest>

class TestPairing : public QObject
{
    Q_OBJECT

private slots:
    void pictureKey_data();
    void pictureKey();
    void pictureName_data();
    void pictureName();
    void everyLetterPairsAcrossCase();
};

void TestPairing::pictureKey_data()
{
    QTest::addColumn<QString>("midi");
    QTest::addColumn<QString>("key");
    QTest::newRow("a plain song") << "C:\\Songs\\Intro.mid"
                                  << "INTRO.BMP";
    QTest::newRow("every .MID goes, left to right") << "C:\\Songs\\My.Mid Song.MID"
                                                    << "MY SONG.BMP";
    QTest::newRow("a blank before the dot is trimmed") << "C:\\Songs\\Song .mid"
                                                       << "SONG.BMP";
    QTest::newRow(".MID inside a word goes too") << "C:\\Songs\\A.MIDI.mid"
                                                 << "AI.BMP";
    QTest::newRow("slashes and colons end folders too") << "/songs/x:intro.MID"
                                                        << "INTRO.BMP";
    QTest::newRow("only a to z change case")
        << QString::fromUtf8("/s/é.mid") << QString::fromUtf8("é.BMP");
    // Written decomposed (e and a combining acute accent), as macOS writes names: the key is
    // the composed text, as PictureName gives it for a picture written either way.
    QTest::newRow("a decomposed name pairs as the composed one")
        << QString::fromUtf8("/s/Cafe\u0301.mid") << QString::fromUtf8("CAFé.BMP");
}

void TestPairing::pictureKey()
{
    QFETCH(QString, midi);
    QTEST(PictureKey(midi), "key");
}

void TestPairing::pictureName_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("name");
    QTest::newRow("upper case, no folders") << "D:\\Pics\\Intro.bmp"
                                            << "INTRO.BMP";
    QTest::newRow("a blank before the dot stays") << "/pics/X .bmp"
                                                  << "X .BMP";
    QTest::newRow("a decomposed name in composed form")
        << QString::fromUtf8("/p/Cafe\u0301.bmp") << QString::fromUtf8("CAFé.BMP");
}

void TestPairing::pictureName()
{
    QFETCH(QString, picture);
    QTEST(PictureName(picture), "name");
}

void TestPairing::everyLetterPairsAcrossCase()
{
    // A song pairs with the picture of its name whatever the letter case, a to z, first and last.
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        const QString lower(QChar{c}), upper(QChar{char16_t(c - u'a' + u'A')});
        QCOMPARE(PictureKey("/songs/" + lower + "x" + lower + ".mid"),
                 PictureName("/pics/" + upper + "X" + upper + ".BMP"));
        QCOMPARE(PictureKey("/songs/" + upper + ".MID"), PictureName("/pics/" + lower + ".bmp"));
    }
}

QTEST_GUILESS_MAIN(TestPairing)
#include "tst_pairing.moc"
