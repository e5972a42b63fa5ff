// What the verbs must agree on: how a name is shown, what a keyboard path may hold, what is one
// song, when a song holds its picture already, the order of names, and how the twin speaks.

#include "clisupport.h"
#include "shown.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

// Runs the command-line program on small trees of pictures and songs, and compares its exit
// status, its two output streams and the files it leaves behind. Several tests chain verbs on one
// tree, so that a later check or inspect judges what an earlier import wrote; the order of those
// runs is part of the test. Tests with a table take one row at a time, each in a renewed folder.
// Expected messages stand here as literal text, so a change of wording in the program has to be
// made here too.
class TestCliAgree : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and, where a test has rows, before each row.
    // Without it, files of an earlier row would be found and counted in the next.
    void init() { dir.renew(); }
    // Qt Test pairs these slots by name: the one ending in _data fills the table, the other runs
    // once for each row. Renaming one without the other would leave QFETCH with no data.
    void aNameIsShownOneWayByEveryVerb_data();
    void aNameIsShownOneWayByEveryVerb();
    void importAndCheckFollowOneRuleOfKeyboardPaths_data();
    void importAndCheckFollowOneRuleOfKeyboardPaths();
    void aSongReachedTwiceIsOneSong();
    void aLinkToAListedSongGetsNoSecondPicture();
    void aReRunKeepsAPictureGivenAtTheStart();
    void namesComeInNameOrder();
    void everyProblemIsSaidInTheProgramsVoice_data();
    void everyProblemIsSaidInTheProgramsVoice();
    void wrongUsageSaysWhyAndWhereTheHelpIs_data();
    void wrongUsageSaysWhyAndWhereTheHelpIs();
    void aSecondRunAsksBeforeItReplaces_data();
    void aSecondRunAsksBeforeItReplaces();
    void sharedOptionsMeanTheSameOnEveryVerb();
    void theClosingLineAccountsForEverySong();

private:
    TestFolder dir;
};

namespace {

// Every line the run printed, on either stream.
QStringList linesOf(const Run& run)
{
    return (run.out + run.err).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

void TestCliAgree::aNameIsShownOneWayByEveryVerb_data()
{
    QTest::addColumn<QString>("name");  // of the picture and its song, without the extension
    QTest::addColumn<QString>("shown"); // as every verb shows it
    // The name carries a false closing line behind its break. Byte 0A has to appear as the four
    // characters \x0A, so that "9 written" stays in the middle of the line that names the file.
    QTest::newRow("a line break") << "a\n9 written, 0 already held their picture." << "a\\x0A9 written";
    QTest::newRow("a carriage return") << "b\rforged" << "b\\x0Dforged";
    QTest::newRow("a tab") << "c\td" << "c\\x09d";
    QTest::newRow("an escape sequence") << "e\x1B[2Jf" << "e\\x1B[2Jf";
    QTest::newRow("a letter outside ASCII") << QString::fromUtf8("Caf\xC3\xA9") << QString::fromUtf8("Caf\xC3\xA9");
    // U+0085 is the two bytes C2 85 in UTF-8, and each byte is shown by itself, giving \xC2\x85
    // and not one code for the character.
    QTest::newRow("a C1 control") << QString::fromUtf8("g\xC2\x85h") << "g\\xC2\\x85h";
    QTest::newRow("a line separator") << QString::fromUtf8("i\xE2\x80\xA8j") << "i\\xE2\\x80\\xA8j";
    // U+202E makes the text behind it run from right to left, so a name could read as another one.
    // Its UTF-8 bytes E2 80 AE are shown instead.
    QTest::newRow("a mark that turns the text") << QString::fromUtf8("k\xE2\x80\xAEl") << "k\\xE2\\x80\\xAEl";
}

// Gives a picture, a song and a broken song the same awkward name, passes them through the verbs
// and searches both streams together. Exit statuses are not compared, because a refusal has to
// show the name just as well as a success.
void TestCliAgree::aNameIsShownOneWayByEveryVerb()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    const QString stick = dir.filePath("STICK");
    const QString picture = writeFile(stick + "/Pics/" + name + ".bmp", bmpBytes(800, 480));
    const QString song = writeFile(stick + "/Songs/" + name + ".mid", Song);
    const QString odd = writeFile(stick + "/Other/" + name + ".mid", "not a song");
    // Import comes before check and inspect, so where it accepts the name, as with the accented
    // letter, those two meet a song that holds a picture path as well.
    const QStringList runs[] = {
        {"command", picture, "--stick-root", stick},
        {"import", "--pictures", stick + "/Pics", "--midi", stick + "/Songs", "--stick-root", stick,
         "--yes"},
        {"check", stick + "/Songs", "--stick-root", stick},
        {"inspect", song, odd},
        {"edit", odd, "--no-insert"},
        {"template", "--pictures", stick + "/Pics", "--midi", stick + "/Other", "-n"},
        {"backup-usage"},
    };
    for (QStringList args : runs) {
        // The last entry only marks a place: it becomes an edit whose --backup value ends in the
        // awkward name, so the name is also met as the value of an option. The loop variable is a
        // copy, which leaves the array as it was.
        if (args.first() == "backup-usage")
            args = {"edit", song, "--no-insert", "--backup", stick + "/Songs/" + name};
        const Run run = cli(args);
        const QString all = run.out + run.err;
        QVERIFY2(all.contains(shown), qPrintable(args.first() + ": " + all));
        // No control character but the line breaks between the program's own lines.
        for (const QChar c : all)
            QVERIFY2(c == u'\n' || !IsControlCharacter(c.unicode()),
                     qPrintable(args.first() + ": " + all));
        // A forged closing line never stands on a line of its own.
        for (const QString& line : linesOf(run))
            QVERIFY2(!line.startsWith("9 written"), qPrintable(args.first() + ": " + all));
    }
}

// The words and the written flag are independent: letters outside ASCII draw a warning and the
// song still gets its picture, while the other rows with words are refused.
void TestCliAgree::importAndCheckFollowOneRuleOfKeyboardPaths_data()
{
    QTest::addColumn<QString>("name");    // the picture's name on the stick, in Pics
    QTest::addColumn<QString>("words");   // what import and check both say, or empty
    QTest::addColumn<bool>("written");    // whether the import gives the song its picture
    // "I:\Pics\" and ".bmp" take 12 bytes of a path.
    QTest::newRow("an ordinary name") << "Intro" << QString() << true;
    // 110 letters and the 12 bytes around them make 122. An event's data puts five bytes, 43 7B 21
    // 00 00, before the path, and 122 + 5 = 127 is the largest length a MIDI file can give in one
    // byte.
    QTest::newRow("a path of 122 bytes, the most an event holds")
        << QString(110, u'x') << QString() << true;
    QTest::newRow("a path of 123 bytes")
        << QString(111, u'x') << "is 123 bytes long, and a picture event holds at most 122" << false;
    QTest::newRow("letters outside ASCII")
        << QString::fromUtf8("Caf\xC3\xA9") << "holds letters outside ASCII" << true;
    QTest::newRow("a tab") << "Tab\there" << "holds a control character" << false;
    QTest::newRow("a question mark") << "Why?" << "holds the character ?" << false;
    QTest::newRow("a C1 control") << QString::fromUtf8("C1\xC2\x85") << "holds a control character"
                                  << false;
}

void TestCliAgree::importAndCheckFollowOneRuleOfKeyboardPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, words);
    QFETCH(bool, written);
    const QString stick = dir.filePath("STICK");
    const QString picture = writeFile(stick + "/Pics/" + name + ".bmp", bmpBytes(800, 480));
    const QString song = writeFile(stick + "/Songs/" + name + ".mid", Song);

    // The stick root stands for the top of the drive, so STICK/Pics/Intro.bmp becomes
    // I:\Pics\Intro.bmp for the keyboard. Check runs last of the three because it reads what
    // import left in the song.
    const Run command = cli({"command", picture, "--stick-root", stick});
    const Run import = cli({"import", "--pictures", stick + "/Pics", "--midi", stick + "/Songs",
                            "--stick-root", stick, "--yes", "-q"});
    const Run check = cli({"check", stick + "/Songs", "--stick-root", stick});
    // Compares bytes, not messages: a refused song has to stay exactly as it was.
    QCOMPARE(readFile(song) != Song, written);
    if (words.isEmpty()) {
        // Prepared without a word, the stick passes the check.
        QCOMPARE(command.status, 0);
        QCOMPARE(import.status, 0);
        QVERIFY2(import.err.isEmpty(), qPrintable(import.err));
        QVERIFY2(import.out.startsWith("1 written"), qPrintable(import.out));
        QCOMPARE(check.status, 0);
        return;
    }
    // What the check flags, the import and the command said with the same words; a song the
    // import refused was named, and holds no picture event.
    QVERIFY2(import.err.contains(words), qPrintable(import.err));
    QVERIFY2(command.err.contains(words), qPrintable(command.err));
    // A refused song never received the path, so check cannot complain about the path and reports
    // the missing picture event instead. The song with the accented name was written, so there
    // check repeats the warning.
    QVERIFY2(check.out.contains(written ? words : QStringLiteral("it holds no picture event")),
             qPrintable(check.out));
    QCOMPARE(check.status, 1);
    if (written) {
        QCOMPARE(import.status, 0);
        QVERIFY2(import.out.contains("1 with a picture path some keyboards do not show"),
                 qPrintable(import.out));
        QCOMPARE(command.status, 0);
    } else {
        QCOMPARE(import.status, 1);
        QVERIFY2(import.out.startsWith("0 written, 0 already held their picture, 1 refused."),
                 qPrintable(import.out));
        QCOMPARE(command.status, 1);
    }
}

// Sub lies inside Songs, so B.mid is reached once by the walk through Songs and again through its
// own --midi. It has to be counted, written and checked one time.
void TestCliAgree::aSongReachedTwiceIsOneSong()
{
    writeFile(dir.filePath("pics/A.bmp"), bmpBytes(800, 480));
    writeFile(dir.filePath("pics/B.bmp"), bmpBytes(800, 480));
    const QString a = writeFile(dir.filePath("Songs/A.mid"), Song);
    const QString b = writeFile(dir.filePath("Songs/Sub/B.mid"), Song);
    const QStringList folders{"--pictures", dir.filePath("pics"), "--midi", dir.filePath("Songs"),
                              "--midi", dir.filePath("Songs/Sub")};
    const Run run = cli(QStringList{"import", "--yes"} + folders);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("2 pictures and 2 MIDI files found."), qPrintable(run.out));
    QVERIFY2(run.out.endsWith("2 written, 0 already held their picture.\n"), qPrintable(run.out));
    QCOMPARE(run.out.count(b + ": written"), 1);
    QVERIFY2(!run.err.contains("holds it open"), qPrintable(run.err));
    QVERIFY(readFile(a).contains("A.bmp"));
    QVERIFY(readFile(b).contains("B.bmp"));
    const Run check =
        cli({"check", dir.filePath("Songs"), dir.filePath("Songs/Sub"), "--drive", "I"});
    QVERIFY2(check.out.contains("2 songs will"), qPrintable(check.out));
}

// A.bmp matches the song's own name and Alias.bmp the name of its link, so two pictures claim one
// file. The steps share one tree: first the clash, then the clash with a second folder and a link
// that sorts first, at last the song with one claim left.
void TestCliAgree::aLinkToAListedSongGetsNoSecondPicture()
{
    writeFile(dir.filePath("pics/A.bmp"), bmpBytes(800, 480));
    writeFile(dir.filePath("pics/Alias.bmp"), bmpBytes(800, 480));
    const QString a = writeFile(dir.filePath("Songs/A.mid"), Song);
    // The target is relative, so it is resolved from the folder that holds the link and not from
    // the current one.
    QVERIFY(QFile::link("A.mid", dir.filePath("Songs/Alias.mid")));
    const QStringList folders{"--pictures", dir.filePath("pics"), "--midi", dir.filePath("Songs")};
    const QString said = dir.filePath("Songs/Alias.mid") + ": the same song as " + a +
                         "; it gets no second picture";

    // Alias.bmp has no song of its own now: the import writes nothing, and says why.
    const Run run = cli(QStringList{"import", "--yes"} + folders);
    QVERIFY2(run.err.contains("midiselvarinebmp-cli import warning: " + said), qPrintable(run.err));
    // While the clash stands, the song does not even get A.bmp.
    QCOMPARE(readFile(a), Song);
    const Run check = cli({"check", dir.filePath("Songs")});
    QVERIFY2(check.err.contains("midiselvarinebmp-cli check warning: " + said),
             qPrintable(check.err));
    QVERIFY2(check.out.contains("0 songs will show their picture, 1 will not"),
             qPrintable(check.out));

    // However many folders are listed, the song is listed under its own name, once.
    writeFile(dir.filePath("other/B.mid"), Song);
    writeFile(dir.filePath("pics/B.bmp"), bmpBytes(800, 480));
    // 0Alias.mid comes before A.mid in name order. If the first name met were taken as the song's
    // own, the warning below would name the link instead of A.mid.
    QVERIFY(QFile::link("A.mid", dir.filePath("Songs/0Alias.mid")));
    writeFile(dir.filePath("pics/0Alias.bmp"), bmpBytes(800, 480));
    const Run two = cli({"import", "--yes", "--pictures", dir.filePath("pics"), "--midi",
                         dir.filePath("Songs"), "--midi", dir.filePath("other")});
    QVERIFY2(two.err.contains(dir.filePath("Songs/0Alias.mid") + ": the same song as " + a),
             qPrintable(two.err));
    QCOMPARE(readFile(a), Song);
    // Clears away the pictures of the second step. The links stay in Songs, so the last import
    // also shows that a link without a picture of its name is no obstacle.
    QVERIFY(QFile::remove(dir.filePath("pics/0Alias.bmp")));
    QVERIFY(QFile::remove(dir.filePath("pics/B.bmp")));

    // With its own picture alone, the song gets that one.
    QVERIFY(QFile::remove(dir.filePath("pics/Alias.bmp")));
    const Run again = cli(QStringList{"import", "--yes"} + folders);
    QCOMPARE(again.status, 0);
    QVERIFY(readFile(a).contains("A.bmp"));
    QVERIFY(!readFile(a).contains("Alias.bmp"));
}

// A song without a time signature can still hold a picture that --at-start put there. A re-run
// without the option has to recognise it; treating the song as one that can take no picture would
// remove it.
void TestCliAgree::aReRunKeepsAPictureGivenAtTheStart()
{
    const QString stick = dir.filePath("STICK");
    writeFile(stick + "/Pics/A.bmp", bmpBytes(800, 480));
    const QString song = writeFile(stick + "/Songs/A.mid", songWithTempoOnly());
    const QStringList import{"import",      "--pictures", stick + "/Pics", "--midi",
                             stick + "/Songs", "--stick-root", stick,       "--yes"};
    const Run first = cli(import + QStringList{"--at-start"});
    QCOMPARE(first.status, 0);
    const QByteArray given = readFile(song);
    QVERIFY(given.contains("I:\\Pics\\A.bmp"));
    // The same import without --at-start leaves the song as the first one made it.
    const Run again = cli(import);
    QVERIFY2(again.out.contains(song + ": already holds this picture"), qPrintable(again.out));
    QVERIFY2(again.out.endsWith("0 written, 1 already held its picture.\n"), qPrintable(again.out));
    QCOMPARE(again.status, 0);
    QCOMPARE(readFile(song), given);
    const Run check = cli({"check", stick + "/Songs", "--stick-root", stick});
    QCOMPARE(check.status, 0);

    // A song that gets no picture for want of a time signature is not written again and again.
    const QString other = writeFile(stick + "/Other/A.mid", songWithTempoOnly());
    // Gives the time of the last modification. A rewrite with the same bytes would pass a
    // comparison of contents, but it moves this time.
    const auto inode = [](const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); };
    const QDateTime before = inode(other);
    // Lets the clock move on, so that a rewrite would get a time different from the one taken
    // before.
    QTest::qWait(20);
    const Run left = cli({"import", "--pictures", stick + "/Pics", "--midi", stick + "/Other",
                          "--stick-root", stick, "--yes"});
    // Status 3 stands for a song left without a picture for a reason in the song itself, as
    // opposed to 1 for a refusal.
    QCOMPARE(left.status, 3);
    QVERIFY2(!left.out.contains(": written"), qPrintable(left.out));
    QCOMPARE(inode(other), before);
}

void TestCliAgree::namesComeInNameOrder()
{
    // Made in an order the file system may keep, or keep backwards.
    const QStringList made{"Song10", "song2", "Song1", "Song9", "Song 3"};
    for (const QString& name : made) {
        writeFile(dir.filePath("pics/" + name + ".bmp"), bmpBytes(800, 480));
        writeFile(dir.filePath("songs/" + name + ".mid"), Song);
    }
    // Neither has a picture of its name, so import does not list them as songs to write; they are
    // there for check. By file name Z.mid would come before Z0.mid, but folder a has to come
    // before b.
    writeFile(dir.filePath("songs/b/Z.mid"), Song);
    writeFile(dir.filePath("songs/a/Z0.mid"), Song);
    const Run run = cli({"import", "--pictures", dir.filePath("pics"), "--midi",
                         dir.filePath("songs"), "-n"});
    QStringList order;
    for (const QString& line : run.out.split(u'\n')) {
        if (line.contains(": would be written"))
            order << QDir(dir.filePath("songs")).relativeFilePath(line.section(": ", 0, 0));
    }
    QCOMPARE(order, (QStringList{"Song 3.mid", "Song1.mid", "song2.mid", "Song9.mid", "Song10.mid"}));
    // The import was a dry run, so no song holds a picture and check names all seven, those of the
    // folder itself before those of its subfolders.
    const Run listed = cli({"check", dir.filePath("songs")});
    QStringList songs;
    for (const QString& line : listed.out.split(u'\n')) {
        if (line.contains(": it holds no picture event"))
            songs << QDir(dir.filePath("songs")).relativeFilePath(line.section(": ", 0, 0));
    }
    QCOMPARE(songs, (QStringList{"Song 3.mid", "Song1.mid", "song2.mid", "Song9.mid",
                                 "Song10.mid", "a/Z0.mid", "b/Z.mid"}));
}

void TestCliAgree::everyProblemIsSaidInTheProgramsVoice_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("said"); // the first line on standard error
    QTest::newRow("a folder that does not exist")
        << QStringList{"import", "--pictures", "nowhere", "--midi", "nowhere"}
        << "midiselvarinebmp-cli import: The folder \"nowhere\" does not exist.";
    QTest::newRow("a mistyped option")
        << QStringList{"import", "--yse"}
        << "midiselvarinebmp-cli import: unknown option '--yse'; did you mean '--yes'?";
    QTest::newRow("a long option with one dash")
        << QStringList{"check", "-pictures", "x"}
        << "midiselvarinebmp-cli check: unknown option '-pictures'; did you mean '--pictures'?";
    // No option is close to this one, so the message ends without a hint.
    QTest::newRow("an option far from every other")
        << QStringList{"inspect", "--frobnicate"}
        << "midiselvarinebmp-cli inspect: unknown option '--frobnicate'.";
    QTest::newRow("an option without its value")
        << QStringList{"command", "x.bmp", "--drive"}
        << "midiselvarinebmp-cli command: option '--drive' needs a value.";
    QTest::newRow("no song below a folder")
        << QStringList{"check", "."} << "midiselvarinebmp-cli check: No MIDI song below \".\".";
}

void TestCliAgree::everyProblemIsSaidInTheProgramsVoice()
{
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    // The rows use relative names such as "nowhere" and ".", which have to mean the test folder
    // and not the folder the tests were started from.
    QDir::setCurrent(dir.path());
    const Run run = cli(args);
    // Any failure status will do, as the rows mix wrong usage with folders that yield no song. The
    // exact first line is what counts.
    QVERIFY(run.status != 0);
    QCOMPARE(run.err.section(u'\n', 0, 0), said);
}

void TestCliAgree::wrongUsageSaysWhyAndWhereTheHelpIs_data()
{
    QTest::addColumn<QStringList>("args");
    // Compared as a beginning, so a row may stop early and leave the rest of the sentence open.
    QTest::addColumn<QString>("why"); // what the first line says behind the verb's name

    QTest::newRow("fit: no folder to write to")
        << QStringList{"fit", "a.jpg"} << "Say with --to which folder the BMP pictures go to.";
    QTest::newRow("fit: no picture")
        << QStringList{"fit", "--to", "out"} << "Name at least one picture.";
    QTest::newRow("fit: no size")
        << QStringList{"fit", "a.jpg", "--to", "out", "--resolution", "800*480"}
        << "--resolution takes the display's size, such as \"800 x 480\" or 800x480, each side "
           "from 1 to 8192; not \"800*480\".";
    QTest::newRow("fit: a size no display has")
        << QStringList{"fit", "a.jpg", "--to", "out", "--resolution", "99999 x 480"}
        << "--resolution takes";

    QTest::newRow("kit: no --drive")
        << QStringList{"kit", "."} << "Say with --drive which letter the keyboard gives the stick";
    QTest::newRow("kit: no folder") << QStringList{"kit", "--drive", "I"} << "Name one folder";
    QTest::newRow("kit: two folders")
        << QStringList{"kit", "a", "b", "--drive", "I"} << "Name one folder";
    QTest::newRow("kit: a resolution that is no size")
        << QStringList{"kit", ".", "--drive", "I", "--resolution", "big"} << "--resolution takes";

    // The option --drive and the pair --from with --to exclude each other, and one way has to be
    // chosen. Giving neither, both or half of the pair therefore has the same answer.
    QTest::newRow("relink: neither --drive nor --from")
        << QStringList{"relink", "."} << "Give either --drive, or --from and --to.";
    QTest::newRow("relink: both --drive and --from")
        << QStringList{"relink", ".", "--drive", "J", "--from", "I:", "--to", "J:"}
        << "Give either --drive, or --from and --to.";
    QTest::newRow("relink: --from without --to")
        << QStringList{"relink", ".", "--from", "I:"} << "Give either --drive, or --from and --to.";
    // The pair is complete here, but "Pictures" has no drive in front, unlike I:\Pics, so the
    // value itself is refused.
    QTest::newRow("relink: --to that names no drive")
        << QStringList{"relink", ".", "--from", "I:\\Pics", "--to", "Pictures"}
        << "--to \"Pictures\" is no leading part of a keyboard path";
    QTest::newRow("relink: --drive of two letters")
        << QStringList{"relink", ".", "--drive", "JK"} << "--drive takes one letter";
    QTest::newRow("relink: no folder")
        << QStringList{"relink", "--drive", "J"} << "Name at least one folder of songs.";
}

void TestCliAgree::wrongUsageSaysWhyAndWhereTheHelpIs()
{
    // Status 2, why behind the program's and the verb's name, and where the verb's help is.
    QFETCH(QStringList, args);
    QFETCH(QString, why);
    // No files are made for these rows, so the complaint about the usage has to win over one about
    // a missing a.jpg or folder.
    const Run run = cli(args);
    const QString verb = args.first();
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith("midiselvarinebmp-cli " + verb + ": " + why), qPrintable(run.err));
    QVERIFY2(run.err.endsWith("\nTry 'midiselvarinebmp-cli " + verb +
                              " --help' for more information.\n"),
             qPrintable(run.err));
}

// Both command lines of a row write the same file names with different contents. Were the contents
// equal, the test could not tell a replaced file from a kept one.
void TestCliAgree::aSecondRunAsksBeforeItReplaces_data()
{
    QTest::addColumn<QStringList>("first");  // writes the files
    QTest::addColumn<QStringList>("again");  // would write them otherwise
    QTest::addColumn<int>("statusWhenNo");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("closing"); // how the closing line begins when the answer is No

    // The expected text ends in "no" because the program prints the answer it took when there is
    // no terminal. Keeping the old picture counts as a success for fit, hence status 0.
    QTest::newRow("fit") << QStringList{"fit", "photos/Intro.bmp", "--to", "out"}
                         << QStringList{"fit", "photos/Intro.bmp", "--to", "out", "--pad"} << 0
                         << "These pictures exist already:\n  out/Intro.bmp\n1 of the 1 "
                            "pictures to write exist already in out and would be replaced. "
                            "Replace them? [y/N] no"
                         << "0 written, 1 left as they were, 0 refused.";
    // Answered No, the files of the earlier kit stay, and the new kit is not whole.
    QTest::newRow("kit") << QStringList{"kit", "stick", "--drive", "I", "-q"}
                         << QStringList{"kit", "stick", "--drive", "E"} << 1
                         << "These files of an earlier kit exist already:\n  "
                         << "0 written, ";
}

void TestCliAgree::aSecondRunAsksBeforeItReplaces()
{
    // The files in the way are named above the question; without a terminal to answer on the
    // answer is No and nothing changes; -y replaces them.
    QFETCH(QStringList, first);
    QFETCH(QStringList, again);
    QFETCH(int, statusWhenNo);
    QFETCH(QString, asked);
    QFETCH(QString, closing);
    QDir::setCurrent(dir.path());
    writeFile(dir.filePath("photos/Intro.bmp"), bmpBytes(640, 480));
    QCOMPARE(cli(first).status, 0);
    const QStringList made = snapshot(dir.path());
    const Run no = cli(again);
    QCOMPARE(no.status, statusWhenNo);
    QVERIFY2(no.err.contains(asked), qPrintable(no.err));
    QVERIFY2(no.err.contains("Replace them? [y/N] no"), qPrintable(no.err));
    // The closing line has to start the output or follow a line break. A plain search for "0
    // written, " would also be satisfied by "10 written, ".
    QVERIFY2(no.out.contains("\n" + closing) || no.out.startsWith(closing), qPrintable(no.out));
    QCOMPARE(snapshot(dir.path()), made);
    // -q with -y asks nothing aloud, and names nothing it replaces.
    const Run yes = cli(again + QStringList{"-y", "-q"});
    QCOMPARE(yes.status, 0);
    QCOMPARE(yes.err, QString());
    QVERIFY(snapshot(dir.path()) != made);
}

void TestCliAgree::sharedOptionsMeanTheSameOnEveryVerb()
{
    writeFile(dir.filePath("pics/A.bmp"), bmpBytes(800, 480));
    const QString song = writeFile(dir.filePath("songs/A.mid"), Song);
    const QStringList folders{"--pictures",   dir.filePath("pics"), "--midi",
                              dir.filePath("songs"), "--stick-root", dir.path()};
    // -q with --yes says no question: only problems and the closing line.
    const Run quiet = cli(QStringList{"import", "-q", "--yes"} + folders);
    QCOMPARE(quiet.err, QString());
    QCOMPARE(quiet.out, "1 written, 0 already held their picture.\n");
    // Every verb takes -q; those that only read print their results all the same.
    const Run command = cli({"command", "-q", dir.filePath("pics/A.bmp")});
    QCOMPARE(command.status, 0);
    QVERIFY(command.out.contains("KeyboardPath: "));
    const Run inspect = cli({"inspect", "-q", song});
    QCOMPARE(inspect.status, 0);
    QVERIFY(inspect.out.contains("picture event"));
    // What no keyboard reads is refused by every verb, edit's --command too.
    const Run edit = cli({"edit", song, "--command", "FF 7F 0B 43 7B 21 00 00 49 3A 5C 41 0A 42"});
    QCOMPARE(edit.status, 2);
    QVERIFY2(edit.err.contains("holds a control character"), qPrintable(edit.err));
    // Every verb that writes has -n, and writes nothing with it; each takes -y as well, which a
    // script gives all of them alike.
    const QString other = writeFile(dir.filePath("other/A.mid"), Song);
    const QStringList before = snapshot(dir.path());
    const QList<QStringList> dryRuns{
        {"edit", "-n", other, "--no-insert"},
        {"import", "-n", "--pictures", dir.filePath("pics"), "--midi", dir.filePath("other")},
        {"template", "-n", "--pictures", dir.filePath("pics"), "--midi", dir.filePath("other")},
        {"fit", "-n", dir.filePath("pics/A.bmp"), "--to", dir.filePath("fitted")},
    };
    for (const QStringList& args : dryRuns) {
        // The dry run has to win over -y: consent to replace must not turn it into a real run.
        const Run run = cli(args + QStringList{"-y"});
        QVERIFY2(run.out.contains("would be"), qPrintable(args.join(' ') + ": " + run.out + run.err));
        QCOMPARE(snapshot(dir.path()), before);
    }
}

// The second import gives 1 written (A), 2 held (B, E), 1 without an event (C, no time signature),
// 2 without a picture (F, G) and 1 refused (D): 1 + 2 + 1 + 2 + 1 = 7.
void TestCliAgree::theClosingLineAccountsForEverySong()
{
    // Seven songs, five pictures: every song is in one count of the closing line.
    for (const char* name : {"A", "B", "C", "D", "E"})
        writeFile(dir.filePath(QStringLiteral("pics/%1.bmp").arg(name)), bmpBytes(800, 480));
    for (const char* name : {"A", "B", "F", "G"})
        writeFile(dir.filePath(QStringLiteral("songs/%1.mid").arg(name)), Song);
    writeFile(dir.filePath("songs/C.mid"), songWithTempoOnly());
    writeFile(dir.filePath("songs/D.mid"), "not a song");
    writeFile(dir.filePath("songs/E.mid"), Song);
    const QStringList folders{"--pictures", dir.filePath("pics"), "--midi", dir.filePath("songs")};
    // The status is not compared, since D is refused in this run already.
    cli(QStringList{"import", "--yes", "-q"} + folders);
    // B and E hold their pictures now; A has lost its own.
    writeFile(dir.filePath("songs/A.mid"), Song);
    const Run run = cli(QStringList{"import", "--yes"} + folders);
    QVERIFY2(run.out.contains("5 pictures and 7 MIDI files found."), qPrintable(run.out));
    QVERIFY2(run.out.endsWith("1 written, 2 already held their picture, 1 got no picture event, "
                              "2 have no picture of their name, 1 refused.\n"),
             qPrintable(run.out));
    // C by itself would give status 3, but the refused D outweighs it.
    QCOMPARE(run.status, 1);
}

// The guiless main gives the tests an application object without a display, so they run on a
// machine with no screen.
QTEST_GUILESS_MAIN(TestCliAgree)
#include "tst_cli_agree.moc"
