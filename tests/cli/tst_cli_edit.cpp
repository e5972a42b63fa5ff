// The twin's edit and inspect commands, song by song.

#include "clisupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Builds tiny MIDI songs byte by byte and runs edit on them, then uses inspect or the raw bytes to
// see what became of each. The first test follows songs through a chain of edits in which each
// step relies on the picture events the previous one left. The second gives edit a command line it
// has to refuse and makes sure that no song named on it was changed, not even a sound one named
// first.
class TestCliEdit : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void editAndInspect();
    void editRefusesBeforeTouchingAnySong_data();
    void editRefusesBeforeTouchingAnySong();

private:
    TestFolder dir;
};

void TestCliEdit::editAndInspect()
{
    // The parts are MThd with length 6, format 0, one track and 480 (01E0) ticks to a quarter
    // note, then MTrk. The track's length and events are appended for each song.
    const QByteArray header = QByteArray::fromHex("4D546864 00000006 0000 0001 01E0 4D54726B");
    // Length 0C is 12: eight bytes for a 4/4 time signature at tick 0 and four for the end of the
    // track.
    const QByteArray good = header + QByteArray::fromHex("0000000C 00FF5804 04021808 00FF2F00");
    const QByteArray noSignature = header + QByteArray::fromHex("00000004 00FF2F00");
    const QString a = writeFile(dir.filePath("songs/a.mid"), good);
    const QString b = writeFile(dir.filePath("songs/b.mid"), noSignature);
    const QString c = writeFile(dir.filePath("songs/c.mid"), QByteArray("not a song"));
    // Length byte 0D is 13: the five leading bytes and the eight of K:\x.bmp.
    const QString command = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";

    // One run meets three outcomes: a is written, b gets no picture and c is refused. The refusal
    // decides the status, 1, and does not undo the work on a.
    const Run edit = cli({"edit", a, b, c, "--command", command});
    QCOMPARE(edit.status, 1);
    QVERIFY2(edit.out.contains(a + ": written, picture event added"), qPrintable(edit.out));
    QVERIFY2(edit.err.contains(b + ": no time signature at its start: no picture event added"),
             qPrintable(edit.err));
    QVERIFY2(edit.err.contains(c + ": it is not a MIDI file"), qPrintable(edit.err));
    QVERIFY2(edit.out.contains("1 written, 0 already held their picture, 1 got no picture event, 1 refused."),
             qPrintable(edit.out));

    // A song without a time signature loses its old picture: written, and said to have got no
    // picture, but counted once.
    const QString d = writeFile(
        dir.filePath("songs/d.mid"),
        header + QByteArray::fromHex("00000013 00FF7F0B 437B2100 00493A5C 782E62 00FF2F00"));
    // Left without a picture for a reason in the song: a status of its own.
    const Run lost = cli({"edit", d, "--command", command});
    QCOMPARE(lost.status, 3);
    QVERIFY2(lost.out.contains(d + ": written, 1 old picture event removed"),
             qPrintable(lost.out));
    QVERIFY2(lost.err.contains(d + ": no time signature at its start: no picture event added"),
             qPrintable(lost.err));
    QVERIFY2(lost.out.contains("0 written, 0 already held their picture, 1 got no picture event."),
             qPrintable(lost.out));

    const Run inspect = cli({"inspect", a, b});
    QCOMPARE(inspect.status, 0);
    QCOMPARE(inspect.out,
             a + ": format 0, 1 track\n  picture event: track 1, tick 0, centred, K:\\x.bmp\n" +
                 b + ": format 0, 1 track\n");

    // Control characters of a picture path are shown, not sent to the terminal.
    const QString odd = writeFile(
        dir.filePath("songs/odd.mid"),
        header + QByteArray::fromHex("00000013 00FF7F0B 437B2100 00493A1B 5B326A 00FF2F00"));
    // The backslash shown is not part of the path: the bytes are I, :, 1B, [, 2, j, and 1B appears
    // as \x1B.
    QCOMPARE(cli({"inspect", odd}).out,
             odd + ": format 0, 1 track\n  picture event: track 1, tick 0, centred, I:\\x1B[2j\n");
    // So are those of a file's name, and bytes that are no UTF-8 show as themselves.
    const QString named =
        writeFile(dir.filePath("songs/odd\x1b[31m.mid"),
                  header + QByteArray::fromHex("00000010 00FF7F08 437B2100 00493AFF 00FF2F00"));
    QCOMPARE(cli({"inspect", named}).out,
             QString(named).replace("\x1b", "\\x1B") +
                 ": format 0, 1 track\n  picture event: track 1, tick 0, centred, I:\\xFF\n");

    // Twice with the old one deleted: still one; kept: the same picture is held already, and
    // another one comes beside it.
    QCOMPARE(cli({"edit", a, "--command", command}).status, 0);
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 1);
    // The song holds K:\x.bmp from the edit before. With --keep-old the same event must not be
    // added a second time.
    const Run keptSame = cli({"edit", a, "--command", command, "--keep-old"});
    QCOMPARE(keptSame.status, 0);
    QVERIFY2(keptSame.out.contains(a + ": already holds this picture"), qPrintable(keptSame.out));
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 1);
    // Differs from the first command in one byte, 79 for 78, which makes the path K:\y.bmp and so
    // another picture.
    const QString other = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 79 2E 62 6D 70";
    QCOMPARE(cli({"edit", a, "--command", other, "--keep-old"}).status, 0);
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 2);
    const Run removeOnly = cli({"edit", a, "--no-insert"});
    QCOMPARE(removeOnly.status, 0);
    QVERIFY2(removeOnly.out.contains("2 old picture events removed"), qPrintable(removeOnly.out));
    QCOMPARE(cli({"inspect", a}).out.count("picture event:"), 0);
}

void TestCliEdit::editRefusesBeforeTouchingAnySong_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("because");
    const QString x = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";
    QTest::newRow("not hex") << "a.mid" << QStringList{"--command", "FF 7F 0D 43 7B 2G"}
                             << "not a valid hex";
    // 0E promises 14 bytes, but 13 follow.
    QTest::newRow("the length byte does not match")
        << "a.mid" << QStringList{"--command", "FF 7F 0E 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70"}
        << "--command";
    // These bytes are a note-on message, which does not begin with FF.
    QTest::newRow("not a meta event")
        << "a.mid" << QStringList{"--command", "90 3C 64"} << "--command";
    QTest::newRow("two events") << "a.mid" << QStringList{"--command", "FF 7F 01 43 FF 7F 01 43"}
                                << "--command";
    QTest::newRow("empty") << "a.mid" << QStringList{"--command", ""} << "--command";
    QTest::newRow("another sequencer-specific event")
        << "a.mid" << QStringList{"--command", "FF 7F 03 11 22 33"} << "--command";
    QTest::newRow("an empty sequencer-specific event")
        << "a.mid" << QStringList{"--command", "FF 7F 00"} << "--command";
    // The length 05 is right, but it covers just the five leading bytes.
    QTest::newRow("a picture event with no path")
        << "a.mid" << QStringList{"--command", "FF 7F 05 43 7B 21 00 00"} << "--command";
    // The command is judged even though --no-insert means it would not be put into a song.
    QTest::newRow("a bad command with --no-insert")
        << "a.mid" << QStringList{"--command", "FF 7F 03 11 22 33", "--no-insert"} << "--command";
    // The edit writes back under a name ending in .mid: any other name would be another song.
    QTest::newRow("a .kar song") << "song.kar" << QStringList{"--command", x} << "not named *.mid";
    QTest::newRow("a name with no extension")
        << "noext" << QStringList{"--command", x} << "not named *.mid";
    QTest::newRow(".midi") << "song.midi" << QStringList{"--no-insert"} << "not named *.mid";
}

void TestCliEdit::editRefusesBeforeTouchingAnySong()
{
    QFETCH(QString, name);
    QFETCH(QStringList, options);
    QFETCH(QString, because);
    const QByteArray song = QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000C 00FF5804 04021808 00FF2F00");
    QTemporaryDir songs;
    const QString path = writeFile(songs.filePath(name), song);
    const QString other = writeFile(songs.filePath("other.mid"), song);
    // The acceptable song is named first. If songs were judged one at a time, it could be written
    // before the bad name is reached.
    const Run run = cli(QStringList{"edit", other, path} + options);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(because), qPrintable(run.err));
    QCOMPARE(readFile(path), song);
    QCOMPARE(readFile(other), song);
    // Still two files: a refused edit leaves behind no new song, such as a song.mid beside
    // song.kar, and no backup.
    QCOMPARE(QDir(songs.path()).entryList(QDir::Files).size(), 2);
}

QTEST_GUILESS_MAIN(TestCliEdit)
#include "tst_cli_edit.moc"
