/*
 * Builds a folder of short test songs with drawn pictures, each trying one way of storing or
 * naming a picture, and a checklist to tick at the keyboard. PlanKit turns the table of tests into
 * finished file contents in memory, with KitSongBytes making the songs, and writes nothing to
 * disk. WriteKit then puts a plan's files on disk, or only reports them in a dry run. A test's
 * number comes from its place in the table and ties together its picture, song, melody and
 * checklist line.
 */
#include "kit.h"

#include "bmpdepths.h"
#include "filesearch.h"
#include "keyboardpath.h"
#include "kitdrawing.h"
#include "midiwalk.h"
#include "pictureevent.h"
#include "resolution.h"
#include "safefile.h"
#include "shown.h"
#include "textrules.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// One test of the kit: the song, its picture and how its event names it.
struct KitTest {
    // Also part of the song's file name, so it may hold only characters that a file name can.
    QString title;
    QString question;
    // PlanKit puts the test's two-digit number in for %1, which keeps the many tests that share
    // PICS/T%1.BMP from writing to one file.
    QString picture; // below MSBKIT, "/" between names
    int depth = 24;
    BmpRows rows = BmpRows::BottomUp;
    QSize size = {}; // the display's size when empty
    PictureDisplay display = PictureDisplay::Centred;
    // Changes only the text in the event and the checklist; the picture file keeps the name given
    // by picture.
    KitSongLayout layout = KitSongLayout::Plain;
    // How the event names the picture, when not by its own path: from its keyboard path.
    QString (*named)(const QString& keyboardPath) = nullptr;
    bool longest = false;   // its name is filled up to the longest path an event holds
    // PlanKit writes its own reason over this when the picture's size is not the display's.
    QString checkSays = {}; // why check names the song; empty when check passes it
};

// The whole path is lowered, drive and folders included, while the file on disk keeps its upper
// case name.
QString inLowerCase(const QString& path)
{
    return path.toLower();
}

// The 8.3 name FAT gives the first file of a folder whose long name begins "PICTURE W": the
// kit's only file in its folder, so no other name took ~1.
QString byShortName(const QString& path)
{
    // Everything up to the last backslash stays: X\SHORT\Picture with a long name 11.bmp gives
    // X\SHORT\PICTUR~1.BMP. Without a backslash the index is -1 and the result is the bare short
    // name.
    return path.left(path.lastIndexOf(u'\\') + 1) + QStringLiteral("PICTUR~1.BMP");
}

// The order of this list fixes the numbers, counted from 1. A test put in the middle renumbers
// those after it, and with them their file names, backgrounds and melodies.
QList<KitTest> kitTests(QSize display)
{
    // Whole-number division: a display of 320 by 240 gives 106 by 80 here and 480 by 360 below. A
    // side under 3 would give 0, and PlanKit takes such an empty size for the display's own.
    const QSize smaller(display.width() / 3, display.height() / 3);
    const QSize larger(display.width() * 3 / 2, display.height() * 3 / 2);
    QList<KitTest> tests;
    for (const int depth : BmpDepths) {
        // The depth is filled into title and question here, but the %1 in picture is left for the
        // test's number.
        tests << KitTest{.title = QStringLiteral("%1-bit picture").arg(depth),
                         .question = QStringLiteral("A BMP of %1 bits a pixel: do you see this "
                                                    "picture, its colours as in the bar?")
                                         .arg(depth),
                         .picture = QStringLiteral("PICS/T%1.BMP"),
                         .depth = depth};
    }
    tests << KitTest{.title = QStringLiteral("Top-down picture"),
                     .question = QStringLiteral("A BMP stored top-down: is this text upright?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .rows = BmpRows::TopDown};
    tests << KitTest{.title = QStringLiteral("Smaller picture"),
                     .question = QStringLiteral("A third of the display's size, centred: is it "
                                                "in the middle, once?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .size = smaller};
    tests << KitTest{.title = QStringLiteral("Larger picture"),
                     .question = QStringLiteral("Half as large again as the display: do you see "
                                                "it, and is it cut or shrunk?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .size = larger};
    // The small size is needed here: a picture as large as the display would fill it once and show
    // no repeat.
    tests << KitTest{.title = QStringLiteral("Tiled picture"),
                     .question = QStringLiteral("Tiled: do you see this text more than once?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .size = smaller,
                     .display = PictureDisplay::Tiled};
    tests << KitTest{.title = QStringLiteral("Long name"),
                     .question = QStringLiteral("A picture with a long file name: do you see it?"),
                     .picture = QStringLiteral("PICS/Picture with a long name %1.bmp")};
    // The picture lies in SHORT and not in PICS, where the test above already puts a file whose
    // name begins the same way.
    tests << KitTest{.title = QStringLiteral("Short name"),
                     .question = QStringLiteral("Named by its 8.3 short name PICTUR~1.BMP: do "
                                                "you see it?"),
                     .picture = QStringLiteral("SHORT/Picture with a long name %1.bmp"),
                     .named = byShortName,
                     .checkSays = QStringLiteral("it names its picture by the short name, which "
                                                 "a folder's list of long names does not show")};
    tests << KitTest{.title = QStringLiteral("Lower case"),
                     .question = QStringLiteral("Its path written in lower case letters: do you "
                                                "see it?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .named = inLowerCase};
    // The kit's own folder is the first of the eight and DEEP the second, which is why the names
    // go on with L3. A kit lying below the stick's top is deeper still.
    tests << KitTest{.title = QStringLiteral("Deep folder"),
                     .question = QStringLiteral("A picture eight folders deep: do you see it?"),
                     .picture = QStringLiteral("DEEP/L3/L4/L5/L6/L7/L8/T%1.BMP")};
    // Filled up with X to the longest path an event holds, where the kit's folder is known.
    tests << KitTest{.title = QStringLiteral("Longest path"),
                     .question = QStringLiteral("A path as long as a picture event holds: do you "
                                                "see it?"),
                     .picture = QStringLiteral("LONG/T%1 .BMP"),
                     .longest = true};
    // The letter is one character here but two bytes in the event, as PlanKit hands the path over
    // as UTF-8.
    tests << KitTest{
        .title = QStringLiteral("Letter outside ASCII"),
        .question = QStringLiteral("A name with the letter %1: do you see it?").arg(QChar(0xC4)),
        .picture = QStringLiteral("PICS/T%1 ") + QChar(0xC4) + QStringLiteral(".BMP"),
        .checkSays = QStringLiteral("its path holds a letter outside ASCII")};
    tests << KitTest{.title = QStringLiteral("Second track"),
                     .question = QStringLiteral("The picture event in the second track: do you "
                                                "see it?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .layout = KitSongLayout::SecondTrack};
    // This layout needs a second picture, which PlanKit draws and names itself; the table
    // describes only the first.
    tests << KitTest{.title = QStringLiteral("Second picture"),
                     .question = QStringLiteral("After four bars a second picture event: does the "
                                                "picture change to one that says SECOND?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .layout = KitSongLayout::SecondPicture};
    tests << KitTest{.title = QStringLiteral("No time signature"),
                     .question = QStringLiteral("A song with no time signature, the picture its "
                                                "first event: do you see it?"),
                     .picture = QStringLiteral("PICS/T%1.BMP"),
                     .layout = KitSongLayout::NoTimeSignature};
    return tests;
}

// A background of its own for each test, so that two pictures in a row never look alike.
QRgb backgroundOf(int number)
{
    // Neighbouring numbers fall on different colours: 5 gives index 1 and 6 gives index 2. The
    // number must not be negative.
    static const QRgb colours[] = {qRgb(0, 0, 128), qRgb(128, 0, 0), qRgb(0, 96, 0),
                                   qRgb(96, 0, 96)};
    return colours[number % 4];
}

// 7 gives "07", so the song files sort by number; a number of three digits would be kept whole,
// not cut.
QString twoDigits(int number)
{
    return QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

// The folder the keyboard sees as the top of its drive: the top of the stick that holds the
// folder, or the folder itself when it is on no stick of its own (it is copied to one later).
QString stickTopOf(const QString& folder)
{
    // Links are resolved first, so that a folder reached through a link is judged by the volume it
    // really lies on. A folder that does not exist yet has no canonical path and falls back to its
    // cleaned absolute one.
    QString real = QFileInfo(folder).canonicalFilePath();
    if (real.isEmpty())
        real = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString volume = QStorageInfo(real).rootPath();
    return IsStickOfItsOwn(volume) ? volume : real;
}

// A track's bytes from its events at their ticks (stable in the order given) and an
// end-of-track.
QByteArray trackOf(std::vector<std::pair<quint32, QByteArray>> events)
{
    // Delta times below need rising ticks. Events at one tick keep their order, which puts the
    // instrument choice before the first note and lets a layout decide what comes first at tick 0.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray track;
    quint32 tick = 0;
    quint8 delta[4];
    // Added after the sorting, when back() is the latest event, so it takes that tick and gets a
    // delta of 0. A MIDI track must end with this event.
    events.push_back({events.empty() ? 0 : events.back().first, QByteArray("\xFF\x2F\x00", 3)});
    for (const auto& [at, event] : events) {
        // Each event is preceded by the ticks since the one before, seven bits to a byte: a gap of
        // 440 is 3 * 128 + 56 and gives 83 38 in hex. Four bytes are the most a MIDI file allows
        // for it.
        WriteVariableLength(delta, at - tick);
        track.append(reinterpret_cast<const char*>(delta), VariableLengthSize(at - tick));
        track += event;
        tick = at;
    }
    QByteArray chunk("MTrk");
    // Makes room for the length, which the next line fills in; until then those four bytes are
    // undefined. The length counts the events only, not these eight bytes.
    chunk.resize(8);
    WriteBigEndian32(reinterpret_cast<quint8*>(chunk.data()) + 4, quint32(track.size()));
    return chunk + track;
}

QByteArray metaEvent(quint8 type, const QByteArray& data)
{
    // The length is written as a single byte, which a variable-length number allows only below
    // 128. The assertion is absent from release builds, so callers must keep to the limit
    // themselves.
    Q_ASSERT(data.size() < 0x80);
    return QByteArray("\xFF", 1) + char(type) + char(data.size()) + data;
}

} // namespace

// The caller must pass one picture event, or two for SecondPicture. A missing one reads as empty
// bytes, and trackOf would still write a delta time for it with no event behind.
QByteArray KitSongBytes(KitSongLayout layout, int number, const QString& title,
                        const QList<QByteArray>& pictureEvents)
{
    // Ticks for a quarter note; the last two bytes of the header below say the same in hex (01
    // E0), so the two must change together.
    constexpr quint32 Beat = 480, Bar = 4 * Beat;
    // Latin-1 gives one byte for each character, so the cut at 100 is a cut in bytes and stays
    // within metaEvent's limit.
    const QByteArray name =
        metaEvent(0x03, (twoDigits(number) + u' ' + title).toLatin1().left(100));
    const QByteArray timeSignature = metaEvent(0x58, QByteArray("\x04\x02\x18\x08", 4));
    const QByteArray tempo = metaEvent(0x51, QByteArray("\x07\xA1\x20", 3)); // 120 a minute

    // Eight bars of a broken chord, a step higher for each song, so that the ear tells songs
    // apart; the notes on channel 1, a piano.
    std::vector<std::pair<quint32, QByteArray>> notes{{0, QByteArray("\xC0\x00", 2)}};
    // Roots run from 48 to 59 and come round after twelve songs: 1 and 13 both start at 49. The
    // highest key is 59 + 12 = 71, well inside the MIDI range of 0 to 127.
    const int root = 48 + number % 12;
    const int steps[] = {0, 4, 7, 12};
    for (quint32 bar = 0; bar < 8; ++bar) {
        for (int beat = 0; beat < 4; ++beat) {
            const char key = char(root + steps[beat]);
            const quint32 at = bar * Bar + quint32(beat) * Beat;
            notes.push_back({at, QByteArray("\x90", 1) + key + char(0x50)});
            // The note ends 40 ticks before the next beat, so it sounds for 440 of the 480 and the
            // notes stay apart.
            notes.push_back({at + Beat - 40, QByteArray("\x80", 1) + key + char(0x00)});
        }
    }
    // The length is given because the text holds zero bytes, at the first of which a plain
    // conversion would stop. As it stands it announces format 0 with one track, which suits the
    // layouts except SecondTrack.
    QByteArray header("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
    std::vector<std::pair<quint32, QByteArray>> events;
    switch (layout) {
    case KitSongLayout::Plain:
    case KitSongLayout::SecondPicture:
        events = {{0, name}, {0, timeSignature}, {0, tempo}, {0, pictureEvents.value(0)}};
        // Tick 4 * 1920 = 7680, the start of the fifth bar. It is appended behind later notes, and
        // the sort in trackOf moves it to its place, just after the note that starts there.
        if (layout == KitSongLayout::SecondPicture)
            notes.push_back({4 * Bar, pictureEvents.value(1)});
        events.insert(events.end(), notes.begin(), notes.end());
        return header + trackOf(events);
    case KitSongLayout::NoTimeSignature:
        // The picture event leads the list, and the stable sort keeps it the first event of the
        // track.
        events = {{0, pictureEvents.value(0)}, {0, name}, {0, tempo}};
        events.insert(events.end(), notes.begin(), notes.end());
        return header + trackOf(events);
    case KitSongLayout::SecondTrack:
        // The low bytes of two big-endian 16-bit numbers, format and track count. Both must agree
        // with the two chunks returned below.
        header[9] = 1;  // format 1
        header[11] = 2; // two tracks
        // Name, time signature and tempo go to the first track, so that the picture event stands
        // in the second alone, together with the notes.
        events = {{0, metaEvent(0x03, "Notes")}, {0, pictureEvents.value(0)}};
        events.insert(events.end(), notes.begin(), notes.end());
        return header + trackOf({{0, name}, {0, timeSignature}, {0, tempo}}) + trackOf(events);
    }
    return QByteArray();
}

namespace {

// Reads the songs' final keyboard paths and check reasons, so the plan's list of songs must be
// complete before the call.
QString checklistText(const KitPlan& plan, const KitSettings& settings, bool copyToStick)
{
    QString text = QStringLiteral("MidiSelvarineBmp test kit: what your keyboard shows\n"
                                  "Drive %1:, display %2\n\n")
                       .arg(settings.drive, ResolutionTextOf(settings.display));
    text += QStringLiteral("What to do\n");
    text += copyToStick
                ? QStringLiteral("1. Copy the folder %1 to the top of a USB stick (FAT32), so "
                                 "that its pictures lie where the songs name them.\n")
                      .arg(KitFolderName)
                : QStringLiteral("1. The kit is on the stick already; leave its folders as they "
                                 "are.\n");
    text +=
        QStringLiteral(
            "2. Put the stick into the keyboard's port that it calls %1: and open the folder %2 "
            "in its song list.\n"
            "3. Play the songs one by one. Each plays a few notes; its picture names the test "
            "by its number and asks a question. Tick the box when the answer is yes.\n"
            "4. A song whose picture you do not see asks about something your keyboard does not "
            "take: leave its box empty. An import gives your songs pictures of the kinds whose "
            "boxes you ticked.\n\n")
            .arg(settings.drive)
            .arg(KitFolderName);
    QStringList flagged;
    for (const KitSong& song : plan.songs) {
        // The "[ ] " at the start of the line is what checklistHtml looks for to make a tick box,
        // so the two must stay alike. The texts are put in together in one pass, so a percent sign
        // and digit within one of them is not taken for a place to fill.
        text += QStringLiteral("[ ] %1 %2: %3\n      song \"%4\", picture %5\n")
                    .arg(twoDigits(song.number), song.title, song.question,
                         QFileInfo(song.song).fileName(),
                         song.keyboardPaths.join(QStringLiteral(", then ")));
        if (!song.checkSays.isEmpty())
            flagged << QStringLiteral("  %1 %2: %3\n")
                           .arg(twoDigits(song.number), song.title, song.checkSays);
    }
    text += QStringLiteral(
                "\nWhat check says\n"
                "midiselvarinebmp-cli check on the kit passes every song but these, which ask "
                "about what check names on purpose:\n") +
            flagged.join(QString());
    return text;
}

QString checklistHtml(const QString& text)
{
    QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  "<title>MidiSelvarineBmp test kit</title></head><body>\n");
    for (const QString& line : text.split(u'\n')) {
        // Escaped before the tags are added, or the tags would be escaped too. Escaping leaves "[
        // ] " unchanged, so the test below still finds it, and mid(4) then drops those four
        // characters.
        QString escaped = line.toHtmlEscaped();
        if (escaped.startsWith(QStringLiteral("[ ] ")))
            escaped = QStringLiteral("<label><input type=\"checkbox\"> ") + escaped.mid(4) +
                      QStringLiteral("</label>");
        html += QStringLiteral("<p>") + escaped + QStringLiteral("</p>\n");
    }
    return html + QStringLiteral("</body></html>\n");
}

} // namespace

// The caller must look at refusal before passing the plan on: a refused plan still holds the files
// of the tests before the one that failed, and WriteKit does not test for it.
KitPlan PlanKit(const KitSettings& settings)
{
    KitPlan plan;
    plan.stickTop = settings.stickTop.isEmpty() ? stickTopOf(settings.folder) : settings.stickTop;
    plan.kitFolder = QDir(settings.folder).filePath(KitFolderName);
    // Resolved in the same way as in stickTopOf, so that the picture paths built on it begin with
    // the stick's top as found there, whatever links the given folder went through.
    QString folder = QFileInfo(settings.folder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(settings.folder).absoluteFilePath());
    const QString kit = folder + u'/' + KitFolderName;
    const QString drive(settings.drive.toUpper());
    // Turns a path on this computer into the one the keyboard would use: the part below the
    // stick's top, behind the keyboard's drive letter. It reads plan.stickTop, which must be set
    // before the first call.
    auto keyboardPathOf = [&](const QString& path) {
        return KeyboardPathOf(WindowsFormBelowVolumeRoot(path, plan.stickTop), drive);
    };

    const QList<KitTest> tests = kitTests(settings.display);
    for (int i = 0; i < tests.size(); ++i) {
        const KitTest& test = tests.at(i);
        const int number = i + 1;
        QString picture = kit + u'/' + test.picture.arg(twoDigits(number));
        if (test.longest) {
            // Measured in UTF-8 bytes on the keyboard's path, as that is what the event holds.
            // With 40 bytes left, 40 X go in; with 0 the path fits already; below 0 even the
            // unfilled name is too long.
            const qsizetype room = MaxKeyboardPathBytes - keyboardPathOf(picture).toUtf8().size();
            if (room < 0) {
                plan.refusal = QStringLiteral("The folder \"%1\" lies too deep on the stick: the "
                                              "kit's longest picture path would not fit a "
                                              "picture event. Choose a folder nearer the top.")
                                   .arg(settings.folder);
                return plan;
            }
            // Four characters from the end is the dot of ".BMP", so the filling lengthens the name
            // and leaves the extension. X is one byte in UTF-8, so characters and bytes agree.
            picture.insert(picture.size() - 4, QString(room, u'X'));
        }
        const QSize size = test.size.isEmpty() ? settings.display : test.size;
        const QString heading = twoDigits(number);
        const QImage card = DrawKitCard(size, heading, test.question, backgroundOf(number));
        // The picture is listed before the song that names it, and WriteKit follows this order.
        plan.files << KitFile{picture, BmpBytesAtDepth(card, test.depth, test.rows)};

        KitSong song{number,
                     test.title,
                     test.question,
                     kit + u'/' + heading + u' ' + test.title + QStringLiteral(".mid"),
                     {},
                     test.checkSays};
        const QString path = keyboardPathOf(picture);
        // The path the event really names, which may differ from the file's own; the checklist
        // prints the same text.
        song.keyboardPaths << (test.named ? test.named(path) : path);
        QList<QByteArray> events{
            PictureEventBytes(song.keyboardPaths.first().toUtf8(), test.display)};
        if (test.layout == KitSongLayout::SecondPicture) {
            // The B keeps it apart from the first picture, as T07B.BMP stands beside T07.BMP.
            const QString second = kit + QStringLiteral("/PICS/T%1B.BMP").arg(heading);
            // The next number's background makes the change of picture visible even before the
            // text is read.
            const QImage secondCard = DrawKitCard(
                settings.display, heading + QStringLiteral(" SECOND"),
                QStringLiteral("The second picture of the song."), backgroundOf(number + 1));
            plan.files << KitFile{second, BmpBytesAtDepth(secondCard, 24)};
            song.keyboardPaths << keyboardPathOf(second);
            events << PictureEventBytes(song.keyboardPaths.last().toUtf8());
        }
        // Replaces the reason copied from the test; the tests that set a size of their own give
        // none, so nothing is lost.
        if (size != settings.display)
            song.checkSays = QStringLiteral("its picture is %1, not %2")
                                 .arg(ResolutionTextOf(size), ResolutionTextOf(settings.display));
        plan.files << KitFile{song.song, KitSongBytes(test.layout, number, test.title, events)};
        plan.songs << song;
    }
    const bool copyToStick = plan.stickTop == folder;
    // Made after the loop, since it lists the keyboard paths and reasons that the loop has just
    // settled. The HTML checklist is derived from this same text, so the two cannot differ in
    // wording.
    const QString text = checklistText(plan, settings, copyToStick);
    plan.files << KitFile{kit + QStringLiteral("/CHECKLIST.TXT"), text.toUtf8()};
    plan.files << KitFile{kit + QStringLiteral("/CHECKLIST.HTM"), checklistHtml(text).toUtf8()};
    return plan;
}

QString ReplaceKitQuestion(int existing, int total, const QString& folder)
{
    return QStringLiteral("%1 of the %2 files of the kit exist already in %3 and would be "
                          "replaced. Replace them?")
        .arg(existing)
        .arg(total)
        .arg(folder);
}

// Writes the plan's files in their order. A file that cannot be written is refused and the rest go
// on, while an exception from a write ends the run.
KitRun WriteKit(const KitPlan& plan, RunObserver& observer, bool dryRun)
{
    KitRun run;
    QStringList existing;
    for (const KitFile& file : plan.files) {
        // exists() follows links and is false for one that leads nowhere. The second test counts
        // such a name as taken, so it is part of the question and is not treated as a new file.
        if (QFileInfo(file.path).exists() || QFileInfo(file.path).isSymLink())
            existing << file.path;
    }
    // A dry run asks nothing and counts as a Yes, so it reports the existing files as written too.
    const bool replace =
        dryRun || existing.isEmpty() ||
        observer.ask({QStringLiteral("These files of an earlier kit exist already:\n") +
                          IndentedNames(existing),
                      ReplaceKitQuestion(int(existing.size()), int(plan.files.size()),
                                         plan.kitFolder),
                      false, existing});
    for (qsizetype i = 0; i < plan.files.size(); ++i) {
        const KitFile& file = plan.files.at(i);
        observer.progress(int(i), int(plan.files.size()), file.path);
        const bool exists = existing.contains(file.path);
        if (exists && !replace) {
            run.kept << file.path;
            continue;
        }
        if (dryRun) {
            // In a dry run this list means what would be written; neither folders nor files are
            // made.
            run.written << file.path;
            continue;
        }
        // Folders are made as files need them, missing parents included, such as the chain below
        // DEEP. A failure costs only the files of that folder.
        const QString folder = QFileInfo(file.path).path();
        if (!QDir().mkpath(folder)) {
            run.refused
                << QStringLiteral("%1: the folder \"%2\" cannot be made").arg(file.path, folder);
            continue;
        }
        try {
            // The choice rests on the look taken before the question, so a file that turned up
            // since goes to WriteNewFile. Refuse keeps a link from being replaced even after a
            // Yes.
            const FileProblem written =
                exists ? ReplaceFileSafely(file.path, file.bytes, LinkAtName::Refuse)
                       : WriteNewFile(file.path, file.bytes);
            if (!written.ok()) {
                run.refused << QStringLiteral("%1: %2").arg(file.path, written.why);
                continue;
            }
        } catch (const std::exception& e) {
            run.error = QString::fromUtf8(e.what());
            // Starts after the failing file, whose failure is told by error alone; the files
            // written before it stay listed in written.
            for (const KitFile& left : plan.files.mid(i + 1))
                run.untried << left.path;
            return run;
        }
        run.written << file.path;
    }
    return run;
}
