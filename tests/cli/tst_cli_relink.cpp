// Tiled pictures and relinking, as a user runs them: each song read back with mido, an
// independent reader, keeps every event but its picture events as it was.

#include "clisupport.h"
#include "pictureevent.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// Spaces in the text only group the digits for the reader: fromHex skips any character that is no
// hex digit.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A song of the given tracks (their events without the end of track), 480 ticks a beat.
QByteArray song(const QList<QByteArray>& tracks)
{
    // The header's format word is 1 for several tracks and 0 for a single one. The track count
    // fills the low byte of its field, and 01E0 is 480, the ticks of a beat.
    QByteArray file = hex("4D546864 00000006 00") + char(tracks.size() > 1 ? 1 : 0) + hex("00") +
                      char(tracks.size()) + hex("01E0");
    // The loop takes a copy of the track, so the end-of-track event added to it does not reach the
    // caller's list.
    for (QByteArray events : tracks) {
        events += hex("00FF2F00");
        // The chunk length counts the four end-of-track bytes too, so it is taken after they are
        // added. It is written high byte first, and each char keeps the low eight bits of its
        // shifted value.
        const quint32 n = quint32(events.size());
        file +=
            QByteArray("MTrk") + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + events;
    }
    return file;
}

// The zero byte in front is the event's delta time, so the picture event falls on the same tick as
// whatever stands before it in the track.
QByteArray picture(const QByteArray& path, PictureDisplay display = PictureDisplay::Centred)
{
    return QByteArray(1, '\0') + PictureEventBytes(path, display);
}

// A track's start, a note, a text and a system exclusive message: what must stay as it was.
const QByteArray Start = hex("00FF0304 536F6E67 00FF5804 04021808 00FF5103 07A120");
// The delta 83 60 is 3 x 128 + 96 = 480 ticks, so the note ends one beat after it starts, and an
// event placed after Music falls on tick 480. The text is "Hello".
const QByteArray Music = hex("00C000 00903C40 8360803C 00 00FF0105 48656C6C6F 00F0057E7F0901F7");

// What mido reads in a song: "track tick hex" for each event, picture events apart as
// "track tick centred|tiled path".
struct MidoView {
    // Empty when the song was read; the tests check it before they trust the two lists.
    QString error;
    QStringList events, pictures;
};

// Runs the script in a process of its own. Its standard output is a JSON object that holds, under
// the song's path, an "error" text and "tracks", each track a list of [tick, hex bytes] pairs.
MidoView midoView(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MSB_TEST_SOURCE_DIR "/midoevents.py"), path});
    // This is also false when python could not be started. qFatal ends the whole test program,
    // since no row could be judged without the reader.
    if (!python.waitForFinished(30000))
        qFatal("mido did not finish");
    const QJsonObject song =
        QJsonDocument::fromJson(python.readAllStandardOutput()).object().value(path).toObject();
    MidoView view;
    view.error = song.value(QStringLiteral("error")).toString();
    const QJsonArray tracks = song.value(QStringLiteral("tracks")).toArray();
    for (qsizetype t = 0; t < tracks.size(); ++t) {
        for (const QJsonValue& event : tracks.at(t).toArray()) {
            const qint64 tick = event.toArray().at(0).toInteger();
            const QByteArray bytes =
                QByteArray::fromHex(event.toArray().at(1).toString().toLatin1());
            // In FF 7F 0D 43 7B 21 00 01 4B ... the length is byte 2, the picture event's mark
            // bytes 3 to 5, the display byte 7 and the path starts at byte 8. These places hold as
            // long as the length fits one byte.
            if (bytes.startsWith(hex("FF7F")) && bytes.mid(3, 3) == hex("437B21")) {
                // Tracks are numbered from 1. Display and path go in through one call of arg, so a
                // percent sign in a path is not taken for a place to fill.
                view.pictures << QStringLiteral("%1 %2 %3 %4")
                                     .arg(t + 1)
                                     .arg(tick)
                                     .arg(bytes.at(7) == 1 ? "tiled" : "centred",
                                          QString::fromUtf8(bytes.mid(8)));
            } else {
                view.events << QStringLiteral("%1 %2 %3")
                                   .arg(t + 1)
                                   .arg(tick)
                                   .arg(QString::fromLatin1(bytes.toHex()));
            }
        }
    }
    // A script that dies prints no JSON, which would look like a song without events. Two such
    // views would compare as equal, so this case is made an error that carries what python said.
    if (view.error.isEmpty() && tracks.isEmpty())
        view.error = QStringLiteral("mido gave nothing: ") + python.readAllStandardError();
    return view;
}

} // namespace

class TestCliRelink : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again before each data row, so no row sees
    // the files of another.
    void init() { dir.renew(); }
    void songsKeepEveryOtherEvent_data();
    void songsKeepEveryOtherEvent();
    void aStickThatPassedCheckPassesOnTheNewDrive();

private:
    TestFolder dir;
};

void TestCliRelink::songsKeepEveryOtherEvent_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<QStringList>>("steps"); // SONGS, SONG and PICS stand for the files
    QTest::addColumn<int>("status");               // of the last step
    QTest::addColumn<QStringList>("pictures");     // after it; KP: the picture's keyboard path
    QTest::addColumn<bool>("untouched");           // the song's bytes are as they were
    QTest::addColumn<QString>("said");             // in what the last step printed

    // One track and no picture event: an import has to add one, and a relink has nothing to
    // change.
    const QByteArray plain = song({Start + Music});
    const QStringList import{"import", "--pictures", "PICS", "--midi",
                             "SONGS",  "--drive",    "K",    "-y"};
    // The length 0D is 13: five bytes from 43 to the display byte, and eight for K:\x.bmp. The
    // display byte is 00, centred.
    const QString command = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";

    // The path is the same in both imports and the display alone differs, yet the second one has
    // to count the song as written.
    QTest::newRow("import --tile gives a song that holds the same picture centred its tiled one")
        << plain << QList<QStringList>{import, import + QStringList{"--tile"}} << 0
        << QStringList{"1 0 tiled KP"} << false << "1 written";
    QTest::newRow("import without --tile makes a tiled picture centred again")
        << plain << QList<QStringList>{import + QStringList{"--tile"}, import} << 0
        << QStringList{"1 0 centred KP"} << false << "1 written";
    // The command given says centred, so the tiled event in the result can come only from --tile.
    QTest::newRow("edit --tile writes the tiled event")
        << plain << QList<QStringList>{{"edit", "SONG", "--command", command, "--tile"}} << 0
        << QStringList{"1 0 tiled K:\\x.bmp"} << false << "picture event added";
    // The drive is given as a small j and written as J; folder, name and display stay.
    QTest::newRow("relink --drive: a tiled picture stays tiled")
        << song({Start + picture("I:\\Pics\\a.bmp", PictureDisplay::Tiled) + Music})
        << QList<QStringList>{{"relink", "SONGS", "--drive", "j", "-y"}} << 0
        << QStringList{"1 0 tiled J:\\Pics\\a.bmp"} << false << "1 written";
    // --from ends in a backslash and --to does not, yet one backslash joins the parts. What
    // follows the matched folder, Sub\a.bmp, keeps its own letter case.
    QTest::newRow("relink --from --to: a folder part, letter case aside")
        << song({Start + picture("i:\\PICS\\Sub\\a.bmp") + Music})
        << QList<QStringList>{{"relink", "SONGS", "--from", "I:\\Pics\\", "--to", "E:\\Backgrounds",
                               "-y"}}
        << 0 << QStringList{"1 0 centred E:\\Backgrounds\\Sub\\a.bmp"} << false << "1 written";
    // The second picture event comes after one Music, hence tick 480; the Music behind it shows
    // that later events keep their ticks when the path gets shorter.
    QTest::newRow("relink: two picture events in two tracks, one later in the song")
        << song({Start + picture("I:\\Pics\\a.bmp"),
                 Music + picture("I:\\Pics\\b.bmp", PictureDisplay::Tiled) + Music})
        << QList<QStringList>{{"relink", "SONGS", "--from", "I:\\Pics", "--to", "E:\\P", "-y"}} << 0
        << QStringList{"1 0 centred E:\\P\\a.bmp", "2 480 tiled E:\\P\\b.bmp"} << false
        << "2 picture paths changed";
    // The old path has 3 + 110 + 4 = 117 bytes and fits. Putting the 14 bytes of E:\Backgrounds in
    // place of the 2 of I: gives 129, over the 122 an event can hold, so the song is left as it
    // was.
    QTest::newRow("relink: a path that would grow past what the event holds is refused")
        << song({Start + picture("I:\\" + QByteArray(110, 'n') + ".bmp") + Music})
        << QList<QStringList>{{"relink", "SONGS", "--from", "I:", "--to", "E:\\Backgrounds", "-y"}}
        << 1 << QStringList{"1 0 centred I:\\" + QString(110, u'n') + ".bmp"} << true
        << "129 bytes long";
    // The accented letter is C3 A9, two bytes of UTF-8. The run only remarks on it: the song is
    // written and the status stays 0.
    QTest::newRow("relink to a folder named with a letter outside ASCII writes it and says so")
        << song({Start + picture("I:\\Pics\\a.bmp") + Music})
        << QList<QStringList>{{"relink", "SONGS", "--from", "I:\\Pics", "--to",
                               QString::fromUtf8("I:\\Caf\xC3\xA9"), "-y"}}
        << 0 << QStringList{QString::fromUtf8("1 0 centred I:\\Caf\xC3\xA9\\a.bmp")} << false
        << "holds letters outside ASCII";
    QTest::newRow("relink: a song with no picture event is counted and left")
        << plain << QList<QStringList>{{"relink", "SONGS", "--drive", "J", "-y"}} << 0
        << QStringList{} << true << "1 holds no picture event";
    QTest::newRow("relink -n writes nothing")
        << song({Start + picture("I:\\Pics\\a.bmp") + Music})
        << QList<QStringList>{{"relink", "SONGS", "--drive", "J", "-n"}} << 0
        << QStringList{"1 0 centred I:\\Pics\\a.bmp"} << true << "1 would be written";
}

// Reads the song with mido, runs the row's steps on it and reads it again. The ticks are part of
// the compared texts, so a picture event put in, changed or replaced may not move its neighbours.
void TestCliRelink::songsKeepEveryOtherEvent()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<QStringList>, steps);
    QFETCH(int, status);
    QFETCH(QStringList, pictures);
    QFETCH(bool, untouched);
    QFETCH(QString, said);

    // Song and picture share the base name Song, by which the import pairs them; the picture has
    // the 800 x 480 the import accepts.
    const QString songs = dir.filePath("Songs"), pics = dir.filePath("Pics");
    const QString songFile = writeFile(songs + "/Song.mid", before);
    const QString pictureFile = writeFile(pics + "/Song.bmp", bmpBytes(800, 480));
    const MidoView was = midoView(songFile);
    QVERIFY2(was.error.isEmpty(), qPrintable(was.error));

    Run run{};
    for (QStringList args : steps) {
        args.replaceInStrings(QRegularExpression("^SONGS$"), songs);
        args.replaceInStrings(QRegularExpression("^SONG$"), songFile);
        args.replaceInStrings(QRegularExpression("^PICS$"), pics);
        run = cli(args);
    }
    QCOMPARE(run.status, status);
    QVERIFY2((run.out + run.err).contains(said), qPrintable(run.out + run.err));
    // Equal events are not enough here: a song written anew with the same content could still
    // differ in its bytes.
    if (untouched)
        QCOMPARE(readFile(songFile).toHex(' '), before.toHex(' '));

    const MidoView now = midoView(songFile);
    QVERIFY2(now.error.isEmpty(), qPrintable(now.error));
    QCOMPARE(now.events, was.events);
    // The picture's path on its volume depends on where the test folder lies, so the command line
    // tool is asked for it. The first section drops everything up to the label, the second cuts at
    // the end of that line.
    const QString keyboardPath = cli({"command", pictureFile, "--drive", "K"})
                                     .out.section("KeyboardPath: ", 1)
                                     .section(u'\n', 0, 0);
    QCOMPARE(now.pictures,
             pictures.replaceInStrings(QRegularExpression(" KP$"), u' ' + keyboardPath));
}

// Takes a stick through import, check, relink and check again, with the test folder as the stick's
// root. One song lies in a subfolder and has two tracks, so both forms of song are covered.
void TestCliRelink::aStickThatPassedCheckPassesOnTheNewDrive()
{
    const QString stick = dir.path(), songs = dir.filePath("Songs");
    writeFile(songs + "/Intro.mid", song({Start + Music}));
    writeFile(songs + "/Latin/Samba.mid", song({Start, Music}));
    writeFile(dir.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    writeFile(dir.filePath("Pics/Samba.bmp"), bmpBytes(800, 480));
    QCOMPARE(cli({"import", "--pictures", dir.filePath("Pics"), "--midi", songs, "--stick-root",
                  stick, "--tile", "-y"})
                 .status,
             0);
    const QStringList onI{"check", songs, "--drive", "I", "--stick-root", stick};
    const QStringList onJ{"check", songs, "--drive", "J", "--stick-root", stick};
    QCOMPARE(cli(onI).status, 0);

    const Run relink = cli({"relink", songs, "--drive", "J", "-y"});
    QCOMPARE(relink.status, 0);
    const Run check = cli(onJ);
    QCOMPARE(check.status, 0);
    QVERIFY2(check.out.contains("2 songs will show their picture (2 of them tiled), 0 will not"),
             qPrintable(check.out));
    QCOMPARE(cli(onI).status, 1);
}

QTEST_GUILESS_MAIN(TestCliRelink)
#include "tst_cli_relink.moc"
