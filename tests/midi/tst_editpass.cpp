// The edit pass on bytes in the buffer: where the picture event goes, what is removed, and the
// track lengths, including the files that byte patterns alone would damage.

#include "midifixtures.h"
#include "midiwalk.h"

#include <QtTest>

#include <stdexcept>

// Builds small songs as bytes, runs the edit pass over them and checks the bytes, the counts or
// the refusal that comes back. Qt Test runs a slot whose name ends in _data first, to fill a
// table, and then the slot of the same name once for each row. Song bytes go from the row into a
// heap buffer made for that one run, so the tests share no state and need no order among
// themselves. The expected songs carry their own track lengths, so a comparison of whole files
// checks those along with the events.
class TestEditPass : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void insertionRules_data();
    void insertionRules();
    void pictureAtTheStartWhenAskedFor_data();
    void pictureAtTheStartWhenAskedFor();
    void eventBoundaries_data();
    void eventBoundaries();
    void channelMessagesOfEveryStatus();
    void refusals_data();
    void refusals();
    void cutSongsAreDamaged();
    void theBuffersEdge();
    void onlyOnePictureEventGoesIn_data();
    void onlyOnePictureEventGoesIn();
    void secondRunWithAndWithoutDelete();
    void formatText_data();
    void formatText();
    void commandText_data();
    void commandText();
    void bufferStaysFilledBehindCount();
    void picturePathsMove_data();
    void picturePathsMove();
};

// Lets a PathChange be a column of a data table, where values are stored by their meta-type. The
// macro has to stand outside any namespace and in front of the first addColumn or QFETCH that
// names the type.
Q_DECLARE_METATYPE(PathChange)

namespace {
// A picture event behind a one-byte delta-time: FF 7F, its length, 43 7B 21 00, the display
// byte and the path.
QByteArray pictureEvent(int delta, int display, const QByteArray& path)
{
    QByteArray event;
    // The delta-time goes in as a single byte, so it must stay below 80 hex. A higher value would
    // read as the first byte of a longer delta-time and shift what follows.
    event.append(char(delta)).append(char(0xFF)).append(char(0x7F));
    // The length counts 43 7B 21 00, the display byte and the path: E:\a.bmp has 8 characters, so
    // 5 + 8 = 13, or 0D. A single length byte reaches 127, which leaves at most 122 bytes for the
    // path.
    event.append(char(5 + path.size()));
    // The display value is added as a char, so 0 becomes a zero byte and not the digit 0.
    return event + hex("437B2100") + char(display) + path;
}
} // namespace

// Follows one song through two runs with the full bytes written out, instead of built by the
// fixtures, so that a mistake in those helpers cannot hide in both the input and the expected
// bytes.
void TestEditPass::workedExample()
{
    const QByteArray in = hex("4D546864 00000006 0000 0001 01E0"
                              "4D54726B 00000013"
                              "00FF5804 04021808" // time signature
                              "00FF5103 07A120"   // tempo
                              "00FF2F00");        // end of track
    // Header 14, track header 8, then 8 + 7 + 4 = 19 event bytes, which is the stored length 13
    // hex.
    QCOMPARE(in.size(), 41);
    // The track length grows from 13 to 24 hex, 19 + 17 = 36: one byte of delta-time, FF 7F 0D,
    // and the 13 bytes that 0D announces. The header does not change.
    const QByteArray expected =
        hex("4D546864 00000006 0000 0001 01E0 4D54726B 00000024"
            "00FF5804 04021808 00FF5103 07A120"
            "00FF7F0D 437B2100 004B3A5C 782E626D 70" // the picture event at delta-time 0
            "00FF2F00");
    QCOMPARE(expected.size(), 58);

    QByteArray once, twice;
    const EditResult first = editBytes(in, XCommand, true, true, &once);
    QCOMPARE(first.formatText, QStringLiteral("0"));
    QVERIFY(first.inserted);
    QCOMPARE(once.toHex(' '), expected.toHex(' '));

    // The second run takes out the picture of the first and puts an equal one in the same place,
    // so the song must not grow with repeated runs.
    const EditResult second = editBytes(once, XCommand, true, true, &twice);
    QCOMPARE(second.removed, 1);
    QCOMPARE(twice.toHex(' '), expected.toHex(' '));
}

// Each row gives the event bytes of its tracks, not whole files; the test wraps them in headers
// and lengths. The rows show the order of choice: a time signature at tick 0 is needed, a tempo at
// tick 0 is the preferred place, and without one the picture goes behind the last time signature
// there.
void TestEditPass::insertionRules_data()
{
    QTest::addColumn<QByteArrayList>("in"); // the events of each track
    QTest::addColumn<bool>("deleteOld");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QByteArrayList>("out");

    const QByteArray ts = hex("00FF5804 04021808");
    const QByteArray ts34 = hex("00FF5804 03021808");
    const QByteArray tempo = hex("00FF5103 07A120");
    const QByteArray eot = hex("00FF2F00");
    const QByteArray pic = hex("00") + hex(XEvent);
    // The length 0F is 15: five bytes in front of the path and the ten of O:\old.bmp. Path and
    // length both differ from the new picture, so a removed old event cannot be mistaken for the
    // inserted one.
    const QByteArray old = hex("00FF7F0F 437B2100 004F3A5C 6F6C642E 626D70"); // O:\old.bmp
    // The second delta-time, 83 60, is 3 * 128 + 96 = 480 ticks, a quarter note at the fixtures'
    // time division.
    const QByteArray note = hex("00903C64 8360803C 00");

    QTest::newRow("time signature only: behind it")
        << QByteArrayList{ts + note + eot} << true << true << QByteArrayList{ts + pic + note + eot};
    // The time signature still has to be there, but it does not have to come first: the picture
    // stands in front of it here.
    QTest::newRow("tempo before the time signature: behind the tempo")
        << QByteArrayList{tempo + ts + eot} << true << true
        << QByteArrayList{tempo + pic + ts + eot};
    // Without atStart a tempo alone is not enough. This is the counterpart of the tempo row in
    // pictureAtTheStartWhenAskedFor_data, where the same kind of song does get its picture.
    QTest::newRow("tempo only: nothing inserted")
        << QByteArrayList{tempo + note + eot} << true << true << QByteArrayList{tempo + note + eot};
    QTest::newRow("two time signatures then a tempo: behind the tempo")
        << QByteArrayList{ts + ts34 + tempo + eot} << true << true
        << QByteArrayList{ts + ts34 + tempo + pic + eot};
    QTest::newRow("two time signatures and no tempo: behind the second")
        << QByteArrayList{ts + ts34 + note + eot} << true << true
        << QByteArrayList{ts + ts34 + pic + note + eot};
    // The time signature that permits the picture and the tempo that places it may be in different
    // tracks, so the whole song has to be looked at before the place is settled. Only the second
    // track's length changes.
    QTest::newRow("format 1 with three tracks: all lengths set, event in the tempo's track")
        << QByteArrayList{ts + eot, tempo + eot, note + eot} << true << true
        << QByteArrayList{ts + eot, tempo + pic + eot, note + eot};
    QTest::newRow("both options off: unchanged") << QByteArrayList{ts + old + tempo + eot} << false
                                                 << false << QByteArrayList{ts + old + tempo + eot};
    QTest::newRow("delete on, insert off: old events go, none comes")
        << QByteArrayList{ts + old + tempo + old + eot} << true << false
        << QByteArrayList{ts + tempo + eot};
    QTest::newRow("delete off: the old event stays beside the new one")
        << QByteArrayList{ts + tempo + old + eot} << false << true
        << QByteArrayList{ts + tempo + pic + old + eot};
    // Three events in a row are removed, the last of them equal to the picture that goes in. With
    // deletion on, an equal picture is not spared; the new one lands behind the tempo, not where
    // the run was.
    QTest::newRow("a run of picture events goes whole")
        << QByteArrayList{ts + old + old + pic + tempo + eot} << true << true
        << QByteArrayList{ts + tempo + pic + eot};
    // In the first track the old picture stands before the time signature. It had delta-time 0, so
    // its removal leaves the signature at tick 0 and the insertion still takes place.
    QTest::newRow("old events in every track go")
        << QByteArrayList{old + ts + eot, old + note + old + eot} << true << true
        << QByteArrayList{ts + pic + eot, note + eot};
}

void TestEditPass::insertionRules()
{
    // QFETCH finds a column by its name, and the type must be the one given to addColumn, or the
    // test stops with a fatal message.
    QFETCH(QByteArrayList, in);
    QFETCH(bool, deleteOld);
    QFETCH(bool, insert);
    QFETCH(QByteArrayList, out);

    QByteArray edited;
    const EditResult r = editBytes(smf(1, in), XCommand, deleteOld, insert, &edited);
    QVERIFY2(!r.refused(), qPrintable(r.reason));
    // Both sides are turned into spaced hex, so a failure prints readable bytes; equal hex means
    // equal bytes. Since smf computes the expected lengths, a track length that was not adjusted
    // fails here.
    QCOMPARE(edited.toHex(' '), smf(1, out).toHex(' '));
}

// The rows for atStart, which allows a picture in songs without a time signature. A tempo at tick
// 0 is still the first choice, in whichever track it is; failing both, the picture becomes the
// first event of the first track.
void TestEditPass::pictureAtTheStartWhenAskedFor_data()
{
    QTest::addColumn<QByteArrayList>("in");
    QTest::addColumn<QByteArrayList>("out");
    const QByteArray ts = hex("00FF5804 04021808");
    const QByteArray tempo = hex("00FF5103 07A120");
    const QByteArray eot = hex("00FF2F00");
    const QByteArray pic = hex("00") + hex(XEvent);
    const QByteArray old = hex("00FF7F0F 437B2100 004F3A5C 6F6C642E 626D70");
    const QByteArray later = hex("60903C64 8360803C 00"); // a note after 96 ticks
    QTest::newRow("a tempo only: behind it")
        << QByteArrayList{tempo + later + eot} << QByteArrayList{tempo + pic + later + eot};
    // The picture comes in with delta-time 0 in front of the note, so the note keeps its 60 hex,
    // 96 ticks, and does not move.
    QTest::newRow("nothing at tick 0: the first event, the next keeps its time")
        << QByteArrayList{later + eot} << QByteArrayList{pic + later + eot};
    QTest::newRow("a time signature: as ever")
        << QByteArrayList{ts + later + eot} << QByteArrayList{ts + pic + later + eot};
    QTest::newRow("the tempo in the second track")
        << QByteArrayList{eot, tempo + eot} << QByteArrayList{eot, tempo + pic + eot};
    // Removal and insertion meet at the same spot: the old event's delta-time of 0 adds nothing to
    // the note's 96 ticks, and the new picture takes its place.
    QTest::newRow("an old picture first: it goes, the new one comes")
        << QByteArrayList{old + later + eot} << QByteArrayList{pic + later + eot};
}

void TestEditPass::pictureAtTheStartWhenAskedFor()
{
    QFETCH(QByteArrayList, in);
    QFETCH(QByteArrayList, out);
    // The buffer is made here and not through editBytes, because that helper offers no way to set
    // atStart.
    auto buffer = bufferWith(smf(1, in));
    PictureEdit edit = pictureEdit(XCommand);
    edit.atStart = true;
    const EditResult r = EditBuffer(*buffer, edit);
    QVERIFY2(!r.refused() && r.inserted && r.notInserted.isEmpty(), qPrintable(r.reason));
    QCOMPARE(contents(*buffer).toHex(' '), smf(1, out).toHex(' '));
    // Not asked for: no picture without a time signature.
    auto asBefore = bufferWith(smf(1, in));
    const EditResult without = EditBuffer(*asBefore, pictureEdit(XCommand));
    // The first track's opening bytes stand in for the rule that a time signature at tick 0 is
    // needed. That holds for these rows, where the one time signature is the first event of the
    // first track; a row with it elsewhere would need another check.
    QCOMPARE(without.inserted, in.first().startsWith(hex("00FF5804")));
}

// The rows are whole files, since several need stored lengths that disagree with their events or
// bytes behind the tracks, which a list of track events cannot express.
void TestEditPass::eventBoundaries_data()
{
    QTest::addColumn<QByteArray>("in"); // whole files: some lengths are wrong on purpose
    QTest::addColumn<QByteArray>("out");

    const QByteArray pic = hex("00") + hex(XEvent);
    const QByteArray eot = hex("00FF2F00");

    // A text, a system exclusive message and a picture path holding the patterns.
    const QByteArray text = hex("00FF0117 00FF5804 04021808 00FF7F0D 437B21 00FF2F00 4D54726B");
    QTest::newRow("patterns inside a text are data")
        << smf(0, {text + hex("00FF5804 04021808") + eot})
        << smf(0, {text + hex("00FF5804 04021808") + pic + eot});
    const QByteArray sysex = hex("00F00B 00FF5103 07A120 00FF2F F7");
    QTest::newRow("patterns inside a system exclusive message are data")
        << smf(0, {sysex + hex("00FF5804 04021808") + eot})
        << smf(0, {sysex + hex("00FF5804 04021808") + pic + eot});
    // The time signature's bytes lie inside the picture event and leave with it. No real time
    // signature remains, so nothing is inserted and only the end of track is left.
    const QByteArray tsInPath = hex("00FF7F0E 437B2100 0000FF58 04040218 0800");
    QTest::newRow("a picture path that holds a time signature's bytes")
        << smf(0, {tsInPath + eot}) << smf(0, {eot});

    // Delta-times other than 0.
    QTest::newRow("a picture event at delta-time 40 hands its time to the next event")
        << smf(0, {hex("00FF5804 04021808 40FF7F0F 437B2100 004F3A5C 6F6C642E 626D70"
                       "50903C64 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("8110903C 64 00FF2F00")});
    // The time signature inherits the 40 and so stays at tick 64. Judging by its own delta-time of
    // 0 would take it for the song's start and put in a picture that does not belong there.
    QTest::newRow("a time signature behind a removed event at delta-time 40 is not the start")
        << smf(0, {hex("40FF7F0F 437B2100 004F3A5C 6F6C642E 626D70 00FF5804 04021808 00FF2F00")})
        << smf(0, {hex("40FF5804 04021808") + eot});
    // The picture belongs to the song's start, not to a tempo change later in it.
    QTest::newRow("a tempo change at tick 960 behind a note is no insertion point")
        << smf(0, {hex("00FF5804 04021808 00903C64 8740803C40 00FF5103 07A120 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic +
                   hex("00903C64 8740803C40 00FF5103 07A120 00FF2F00")});
    QTest::newRow("a time signature at tick 960 alone is no insertion point")
        << smf(0, {hex("00903C64 8740803C40 00FF5804 04021808 00FF2F00")})
        << smf(0, {hex("00903C64 8740803C40 00FF5804 04021808 00FF2F00")});
    // Each track counts its ticks from 0 again, so the 960 ticks of the first track must not carry
    // over into the second.
    QTest::newRow("a tempo at tick 0 of a second track still wins")
        << smf(1, {hex("00FF5804 04021808 8740903C64 00FF2F00"), hex("00FF5103 07A120 00FF2F00")})
        << smf(1,
               {hex("00FF5804 04021808 8740903C64 00FF2F00"), hex("00FF5103 07A120") + pic + eot});
    QTest::newRow("an end-of-track at delta-time 83 60 gets the right length")
        << smf(0, {hex("00FF5804 04021808 8360FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("8360FF2F00")});
    QTest::newRow("the event behind the time signature keeps its delta-time 20")
        << smf(0, {hex("00FF5804 04021808 20903C64 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("20903C64 00FF2F00")});
    QTest::newRow("running status goes on across a system exclusive message")
        << smf(0, {hex("00FF5804 04021808 00903C64 00F0037E7FF7 003E64 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("00903C64 00F0037E7FF7 003E64 00FF2F00")});
    // The picture goes in directly before 3E 64, which has no status byte of its own. These bytes
    // still read as a note because the walk keeps 90 across a meta event, and the inserted picture
    // is one as well.
    QTest::newRow("running status goes on across a meta event")
        << smf(0, {hex("00903C64 00FF5804 04021808 003E64 00FF2F00")})
        << smf(0, {hex("00903C64 00FF5804 04021808") + pic + hex("003E64 00FF2F00")});

    // Track ends that a byte pattern misses.
    QTest::newRow("padding behind the end-of-track stays inside its chunk")
        << smf(0, {hex("00FF5804 04021808 00FF2F00 000000")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("00FF2F00 000000")});
    QTest::newRow("a track with no end-of-track ends at its stored length")
        << smf(1, {hex("00FF5804 04021808 00903C64"), hex("00FF2F00")})
        << smf(1, {hex("00FF5804 04021808") + pic + hex("00903C64"), hex("00FF2F00")});
    // The insertion point is the very end of the track's data, with no event behind it. The
    // picture must still count as part of this track and stand before the next chunk's header.
    QTest::newRow("a track that ends right behind its tempo, with no end-of-track")
        << smf(1, {hex("00FF5804 04021808 00FF5103 07A120"), hex("00FF2F00")})
        << smf(1, {hex("00FF5804 04021808 00FF5103 07A120") + pic, hex("00FF2F00")});
    QByteArray tooShort = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    // Offset 21 is the last byte of the first track's length: 14 for the file header, 4 for MTrk,
    // 3 for the upper length bytes. The right value would be 12, for 8 bytes of time signature and
    // 4 of end of track.
    tooShort[21] = 8; // the stored length stops before the end-of-track
    QTest::newRow("a stored length that stops short is mended to the walk's")
        << tooShort << smf(0, {hex("00FF5804 04021808") + pic + eot});
    // Here a second track follows, so its header can be found only from the place where the walk
    // ended, not from the stored length.
    QByteArray firstShort = smf(1, {hex("00FF5804 04021808 00FF2F00"), hex("00903C64 00FF2F00")});
    firstShort[21] = 8; // the first track's stored length stops before its end-of-track
    QTest::newRow("a format-1 song's first track with a short stored length is mended")
        << firstShort << smf(1, {hex("00FF5804 04021808") + pic + eot, hex("00903C64 00FF2F00")});
    QTest::newRow("ten bytes of padding behind the last track are kept")
        << smf(0, {hex("00FF5804 04021808 00FF2F00")}) + QByteArray(10, '\0')
        << smf(0, {hex("00FF5804 04021808") + pic + eot}) + QByteArray(10, '\0');
    QTest::newRow("unknown chunks and the bytes behind the tracks are kept")
        << smf(0, {hex("00FF5804 04021808 00FF2F00")}) + hex("58464948 00000002 ABCD") + hex("1A")
        << smf(0, {hex("00FF5804 04021808") + pic + eot}) + hex("58464948 00000002 ABCD 1A");

    // Ordinary content stays editable, and only picture events are picture events.
    QTest::newRow("channel pressure carries one data byte")
        << smf(0, {hex("00D040 00FF5804 04021808 00FF2F00")})
        << smf(0, {hex("00D040 00FF5804 04021808") + pic + eot});
    // The F0 message ends without F7 and goes on in an F7 packet with its own length. The walk has
    // to go by the lengths and not search for a closing F7.
    QTest::newRow("a system exclusive message sent as F7 packets")
        << smf(0, {hex("00FF5804 04021808 00F00243 10 00F70212 F7 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("00F00243 10 00F70212 F7 00FF2F00")});
    // The first two data bytes are those of a picture event and the third is not, so the test for
    // a picture must look beyond 43 7B. The event stays, and the time signature behind it is still
    // at tick 0.
    QTest::newRow("the XF version event 43 7B 00 is no picture event")
        << smf(0, {hex("00FF7F09 437B0058 46303200 00 00FF5804 04021808 00FF2F00")})
        << smf(0, {hex("00FF7F09 437B0058 46303200 00 00FF5804 04021808") + pic + eot});
    // Times pile up over removed neighbours: 10 + 20 + 5 = 35 hex lands on the note.
    QTest::newRow("two removed picture events hand on the sum of their times")
        << smf(0, {hex("00FF5804 04021808 10FF7F06 437B2100 0041 20FF7F06 437B2100 0042 "
                       "05903C64 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("35903C64 00FF2F00")});
    // The carried time has to return to zero once an event has taken it. The first note gets 10 +
    // 5 = 15 hex; the second keeps 07, as the picture before it had 0. A carry that was not
    // cleared would make it later.
    QTest::newRow("a later removal hands on only its own time")
        << smf(0, {hex("00FF5804 04021808 10FF7F06 437B2100 0041 05903C64 "
                       "00FF7F06 437B2100 0042 07803C40 00FF2F00")})
        << smf(0, {hex("00FF5804 04021808") + pic + hex("15903C64 07803C40 00FF2F00")});
}

void TestEditPass::eventBoundaries()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QByteArray edited;
    const EditResult r = editBytes(in, XCommand, true, true, &edited);
    QVERIFY2(!r.refused(), qPrintable(r.reason));
    QCOMPARE(edited.toHex(' '), out.toHex(' '));
}

void TestEditPass::channelMessagesOfEveryStatus()
{
    // Every channel status byte, alone and under running status, often enough to take each of
    // the walk's ways through a track: Cn and Dn carry one data byte, the others two. A message
    // read with the wrong count would put the events behind it out of step.
    for (int status = 0x80; status <= 0xEF; ++status) {
        // The low half of a status byte is the channel; C5 shifted by four gives C, so all sixteen
        // channels of a kind share one rule.
        const int kind = status >> 4;
        const QByteArray data = kind == 0xC || kind == 0xD ? hex("40") : hex("407F");
        QByteArray events;
        for (int i = 0; i < 3; ++i)
            events += QByteArray(1, '\0') + char(status) + data;
        // These three have no status byte of their own and rely on the last one written above.
        for (int i = 0; i < 3; ++i)
            events += QByteArray(1, '\0') + data; // running status
        const QByteArray in = smf(0, {events + hex("00FF5804 04021808 00FF2F00")});
        const QByteArray out =
            smf(0, {events + hex("00FF5804 04021808 00") + hex(XEvent) + hex("00FF2F00")});
        // The song is mapped and its events listed straight from its bytes, apart from the edit,
        // so a miscount in the walk shows by itself, even where the edited bytes might happen to
        // come out right.
        const MapResult map = MapMidiFile(reinterpret_cast<const quint8*>(in.constData()),
                                          quint32(in.size()));
        QVERIFY2(map.refusal == MidiRefusal::None, qPrintable(map.reason));
        const auto listed =
            ListEvents(reinterpret_cast<const quint8*>(in.constData()), map.layout);
        // Three messages with a status, three under running status, the time signature and the end
        // of track make eight.
        QCOMPARE(listed.size(), std::size_t(8));
        QByteArray edited;
        const EditResult r = editBytes(in, XCommand, true, true, &edited);
        QVERIFY2(!r.refused(), qPrintable(r.reason));
        QCOMPARE(edited.toHex(' '), out.toHex(' '));
    }
}

// The kind is stored as an int, which needs no registration for the table. The reason is a part of
// the message; where it names an offset, that is counted from the start of the file.
void TestEditPass::refusals_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");

    const int damaged = int(MidiOutcomeKind::Damaged);
    const int notMidi = int(MidiOutcomeKind::NotMidi);
    const QByteArray good = smf(0, {hex("00FF5804 04021808 00903C64 00FF2F00")});

    QTest::newRow("empty") << QByteArray() << notMidi << "empty";
    // The bytes begin like a MIDI header but stop before its 14 bytes are complete, so the magic
    // letters alone are not enough.
    QTest::newRow("ten bytes") << hex("4D546864 00000006 0000") << notMidi << "not a MIDI file";
    QTest::newRow("no MIDI header") << QByteArray(40, 'x') << notMidi << "not a MIDI file";
    // The reported offset 14 is that of the track chunk, directly behind the file header, not that
    // of the event that was cut.
    QTest::newRow("cut inside an event") << good.left(good.size() - 2) << damaged << "offset 14";
    // The stored length covers 8 + 4 = 12 bytes, and what follows is neither an end of track nor a
    // chunk header but one more event. Compare the accepted rows in eventBoundaries_data, where a
    // track without an end is followed directly by another chunk.
    QTest::newRow("a track that runs on with no end")
        << smf(0, {hex("00FF5804 04021808 00903C64")}) + hex("00803C40") << damaged
        << "no end-of-track within its stored length of 12 bytes";
    // The first event's delta-time is at 14 + 8 = 22, so the byte behind it is at 23.
    QTest::newRow("a data byte with no status")
        << smf(0, {hex("00 3C64 00FF2F00")}) << damaged << "offset 23: found the data byte 3C";
    QTest::newRow("a status byte where a data byte belongs")
        << smf(0, {hex("00903C90 00FF2F00")}) << damaged
        << "offset 25: found the status byte 90 where a data byte belongs";
    QTest::newRow("a meta event whose type has its high bit set")
        << smf(0, {hex("00FF5804 04021808 00FF8000 00FF2F00")}) << damaged << "type 80";
    QTest::newRow("a status byte F4")
        << smf(0, {hex("00F4 00FF2F00")}) << damaged << "offset 23: found the status byte F4";
    // The text claims 50 hex, 80 bytes, and a single one follows.
    QTest::newRow("a meta event longer than the file")
        << smf(0, {hex("00FF0150 41")}) << damaged << "runs past";
    QTest::newRow("a delta-time of five bytes")
        << smf(0, {hex("8080808000 FF2F00")}) << damaged << "longer than four bytes";
}

void TestEditPass::refusals()
{
    QFETCH(QByteArray, in);
    QFETCH(QString, reason);
    const EditResult r = editBytes(in, XCommand, true, true);
    // QTEST fetches the column by name and compares it with the value, so the kind needs no
    // QFETCH.
    QTEST(int(r.kind), "kind");
    QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
}

void TestEditPass::cutSongsAreDamaged()
{
    // Three tracks; every cut from the end of the second track to seven bytes into the third
    // chunk's header leaves whole chunks, but fewer tracks than the header declares.
    const QByteArray first = hex("00FF5804 04021808 00FF2F00");
    const QByteArray song = smf(1, {first, hex("00903C64 00803C40 00FF2F00"), hex("00FF2F00")});
    // The second track ends at 14 + 8 + 12 + 8 + 12 = 54. The loop keeps 54 to 61 bytes, which
    // leaves 0 to 7 of the third chunk's eight header bytes.
    const int secondEnds = 14 + 8 + first.size() + 8 + 12;
    for (int keep = secondEnds; keep <= secondEnds + 7; ++keep) {
        const EditResult r = editBytes(song.left(keep), XCommand, true, true);
        QVERIFY2(r.kind == MidiOutcomeKind::Damaged, qPrintable(QString::number(keep)));
        // The offset stays at 54 however many header bytes are left: it names the place where the
        // missing track should begin.
        QVERIFY2(r.reason.contains(QStringLiteral("offset %1").arg(secondEnds)) &&
                     r.reason.contains("2 of the 3 tracks"),
                 qPrintable(r.reason));
    }
    // Once every declared track is whole, a few bytes behind them are kept as they are.
    QByteArray edited;
    // The two extra bytes are no chunk header either, yet they are accepted here, since all three
    // declared tracks came before them.
    const EditResult whole = editBytes(song + hex("0102"), XCommand, true, true, &edited);
    QVERIFY2(!whole.refused(), qPrintable(whole.reason));
    QVERIFY(edited.endsWith(hex("00FF2F00 0102")));
}

void TestEditPass::theBuffersEdge()
{
    // The picture event and its delta-time take 17 bytes: a song 17 bytes short of the largest
    // song fills it exactly; one byte more does not fit and is refused, with nothing written
    // past the buffer.
    const quint32 event = 17;
    QByteArray edited;
    const EditResult fills =
        editBytes(songOfSize(int(MidiBuffer::MaxSize - event)), XCommand, true, true, &edited);
    // The insertion is checked as well as the refusal, because a song left as it was would also
    // come back without a refusal.
    QVERIFY2(!fills.refused() && fills.inserted, qPrintable(fills.reason));
    QCOMPARE(quint32(edited.size()), MidiBuffer::MaxSize);
    // One byte more of text makes the result a byte larger than MaxSize; this pins the limit from
    // the other side.
    const EditResult over =
        editBytes(songOfSize(int(MidiBuffer::MaxSize - event + 1)), XCommand, true, true);
    QCOMPARE(over.kind, MidiOutcomeKind::TooLarge);
}

// Commands that can be read as hex but must not go into a song, since they would leave events out
// of step or put in something that a later run would not find as a picture.
void TestEditPass::onlyOnePictureEventGoesIn_data()
{
    QTest::addColumn<QString>("command");
    // A length byte with its high bit set is the first of a longer length: 80 43 would read as 67
    // bytes and take 43 out of the data.
    QTest::newRow("a length byte of 80") << "FF 7F 80 43 7B 21 00 00 49";
    // Thirteen bytes follow, but 0E announces fourteen; in a track the event would swallow the
    // next delta-time.
    QTest::newRow("a length that does not match")
        << "FF 7F 0E 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";
    QTest::newRow("another sequencer-specific event") << "FF 7F 03 11 22 33";
    QTest::newRow("a note") << "90 3C 64";
}

void TestEditPass::onlyOnePictureEventGoesIn()
{
    QFETCH(QString, command);
    // The song already holds a picture, so that a deletion done before the command is checked
    // would show in the bytes.
    const QByteArray song = smf(0, {hex("00FF5804 04021808 00") + hex(XEvent) + hex("00FF2F00")});
    QByteArray edited;
    const EditResult r = editBytes(song, command, true, true, &edited);
    QCOMPARE(r.kind, MidiOutcomeKind::BadCommand);
    QVERIFY2(r.reason.contains("not one picture event"), qPrintable(r.reason));
    QCOMPARE(edited, song); // not even the old picture event was taken out
}

void TestEditPass::secondRunWithAndWithoutDelete()
{
    const QByteArray in = smf(0, {hex("00FF5804 04021808 00FF2F00")});
    QByteArray once, again;
    editBytes(in, XCommand, true, true, &once);

    editBytes(once, XCommand, true, true, &again);
    QCOMPARE(again, once);

    // The old ones kept: the same picture at the song's start is not added again, however often
    // the run is made; another one comes in front of it.
    const EditResult same = editBytes(once, XCommand, false, true, &again);
    QCOMPARE(again.toHex(' '), once.toHex(' '));
    QVERIFY(same.heldAlready && !same.inserted && same.notInserted.isEmpty());
    // The same command but for one letter of the path, 79 in place of 78, so the comparison has to
    // reach into the path and not stop at the length.
    const QString other = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 79 2E 62 6D 70";
    editBytes(once, other, false, true, &again);
    QCOMPARE(again.toHex(' '), smf(0, {hex("00FF5804 04021808 00") + QByteArray::fromHex(other.toLatin1()) + hex("00") +
                                       hex(XEvent) + hex("00FF2F00")})
                                   .toHex(' '));
}

void TestEditPass::formatText_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QString>("text");
    QTest::newRow("format 0") << smf(0, {hex("00FF2F00")}) << "0";
    QTest::newRow("format 1") << smf(1, {hex("00FF2F00")}) << "1";
    // The format lies at offsets 8 and 9, so five bytes cannot hold it. The text is set all the
    // same and reads 255.
    QTest::newRow("fewer than ten bytes") << hex("4D546864 00") << "255";
}

void TestEditPass::formatText()
{
    QFETCH(QByteArray, in);
    QTEST(editBytes(in, XCommand, true, true).formatText, "text");
}

// In rows that throw, the values for bytes and odd are only there to fill the columns; the test
// never reaches their comparison.
void TestEditPass::commandText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("throws");
    QTest::newRow("pairs with blanks") << "FF 7F 0D 43" << hex("FF7F0D43") << false << false;
    QTest::newRow("pairs without blanks") << "FF7F0D43" << hex("FF7F0D43") << false << false;
    QTest::newRow("lower-case hex reads like upper-case")
        << "ff 7f 0d 43" << hex("FF7F0D43") << false << false;
    QTest::newRow("blanks and control characters around") << "\t FF 7F \r\n"
                                                          << hex("FF7F") << false << false;
    // Three digits in one group make nine in all, so they cannot be paired. This is reported
    // through odd, with no bytes and no exception, unlike a character that is no digit.
    QTest::newRow("a length of three digits is odd")
        << "FF 7F 10D 43" << QByteArray() << true << false;
    QTest::newRow("a pair that is no hex number") << "FF 7G" << QByteArray() << false << true;
    // Qt's own number conversion accepts a leading sign, so +7 would pass as 7 if each pair were
    // simply handed to it.
    QTest::newRow("a sign is no hex digit") << "FF +7" << QByteArray() << false << true;
}

void TestEditPass::commandText()
{
    QFETCH(QString, text);
    QFETCH(bool, throws);
    try {
        const CommandBytes c = ParseCommandText(text);
        // Reached only when nothing was thrown, so a row that expects an exception fails here.
        QVERIFY(!throws);
        QTEST(c.bytes, "bytes");
        QTEST(c.odd, "odd");
    } catch (const std::runtime_error& e) {
        QVERIFY2(throws, e.what());
        // The message has to quote the text as it was typed, so that the user can find the
        // mistake.
        QVERIFY(QString::fromUtf8(e.what()).contains(text));
    }
}

void TestEditPass::bufferStaysFilledBehindCount()
{
    // Removal shortens the file; the freed bytes are fill again. Length byte 0D: 17 bytes go.
    const QByteArray in = smf(0, {hex("00FF5804 04021808 00") + hex(XEvent) + hex("00FF2F00")});
    auto buffer = bufferWith(in);
    // With insertion off, an empty command is no error: it is not needed when pictures are only
    // taken out.
    const EditResult r = EditBuffer(*buffer, {CommandBytes{}, true, false});
    QCOMPARE(r.removed, 1);
    QCOMPARE(buffer->count, quint32(in.size() - 17));
    // Looks at the rest of the buffer from the new end up to room(), not only at the 17 freed
    // bytes, so song bytes left over anywhere behind the end are found.
    for (quint32 i = buffer->count; i < buffer->room(); ++i)
        QVERIFY(buffer->bytes[i] == 0xFF);
}

// Each row states two counts: the picture events found and those whose path was changed. They
// differ where a path does not match or the change is refused.
void TestEditPass::picturePathsMove_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<PathChange>("change");
    QTest::addColumn<QByteArray>("expected"); // empty: the song is refused
    QTest::addColumn<int>("pictureEvents");
    QTest::addColumn<int>("relinked");
    QTest::addColumn<QString>("why"); // what the refusal says

    const QByteArray ts = hex("00FF5804 04021808"), eot = hex("00FF2F00");
    const QByteArray note = hex("00903C40 60803C00");   // a note, and its end at tick 96
    const QByteArray text = hex("00FF0105 48656C6C6F"); // "Hello"
    // Given in lower case, while the expected paths have a capital J.
    const PathChange toJ = DriveChange(u'j');
    // The old part ends in a backslash and the new one does not. The expected paths still have
    // exactly one between folder and name, so the ends of both parts must not matter.
    const PathChange toBackgrounds = LeadingPartChange("i:\\pics\\", "E:\\Backgrounds");

    QTest::newRow("a drive: only the letter changes, the tiled byte stays")
        << smf(0, {ts + pictureEvent(0, 1, "I:\\Pics\\a.bmp") + note + eot}) << toJ
        << smf(0, {ts + pictureEvent(0, 1, "J:\\Pics\\a.bmp") + note + eot}) << 1 << 1 << QString();
    QTest::newRow("a folder part, letter case aside: the event and its track grow")
        << smf(0, {ts + pictureEvent(0, 0, "I:\\PICS\\Sub\\a.bmp") + note + eot}) << toBackgrounds
        << smf(0, {ts + pictureEvent(0, 0, "E:\\Backgrounds\\Sub\\a.bmp") + note + eot}) << 1 << 1
        << QString();
    QTest::newRow("a path that grows shorter: the event and its track shrink")
        << smf(0, {ts + pictureEvent(0, 0, "I:\\Pictures\\Long\\a.bmp") + eot})
        << LeadingPartChange("I:\\Pictures\\Long", "E:")
        << smf(0, {ts + pictureEvent(0, 0, "E:\\a.bmp") + eot}) << 1 << 1 << QString();
    QTest::newRow("the drive alone as the part: a folder comes in behind it")
        << smf(0, {ts + pictureEvent(0, 0, "i:\\a.bmp") + eot})
        << LeadingPartChange("I:", "E:\\Pics")
        << smf(0, {ts + pictureEvent(0, 0, "E:\\Pics\\a.bmp") + eot}) << 1 << 1 << QString();
    QTest::newRow("a name that only begins like the folder is another folder: left")
        << smf(0, {ts + pictureEvent(0, 0, "I:\\Pictures\\a.bmp") + eot}) << toBackgrounds
        << smf(0, {ts + pictureEvent(0, 0, "I:\\Pictures\\a.bmp") + eot}) << 1 << 0 << QString();
    QTest::newRow("a path on no drive is left by a drive change")
        << smf(0, {ts + pictureEvent(0, 0, "I\\nas\\a.bmp") + eot}) << toJ
        << smf(0, {ts + pictureEvent(0, 0, "I\\nas\\a.bmp") + eot}) << 1 << 0 << QString();
    QTest::newRow("two picture events in two tracks, the later one at tick 96; the track behind "
                  "them keeps its bytes")
        << smf(1, {ts + pictureEvent(0, 0, "I:\\Pics\\a.bmp") + eot,
                   note + pictureEvent(0, 1, "I:\\Pics\\b.bmp") + text + eot, note + eot})
        << toBackgrounds
        << smf(1, {ts + pictureEvent(0, 0, "E:\\Backgrounds\\a.bmp") + eot,
                   note + pictureEvent(0, 1, "E:\\Backgrounds\\b.bmp") + text + eot, note + eot})
        << 2 << 2 << QString();
    // Nothing is removed here, so the delta-time stays with the picture and is not handed to the
    // text behind it.
    QTest::newRow("a picture event at delta-time 40 keeps it")
        << smf(0, {ts + note + pictureEvent(0x40, 0, "I:\\x.bmp") + text + eot}) << toJ
        << smf(0, {ts + note + pictureEvent(0x40, 0, "J:\\x.bmp") + text + eot}) << 1 << 1
        << QString();
    QTest::newRow("no picture event: nothing changes")
        << smf(0, {ts + text + note + eot}) << toJ << smf(0, {ts + text + note + eot}) << 0 << 0
        << QString();
    // The length 81 06 is 128 + 6 = 134: five bytes and a path of 3 + 120 + 6 = 129. The new path
    // has 8, so the length becomes 0D in one byte, and the track shrinks by 121 bytes of path and
    // one of length.
    QTest::newRow("a length of two bytes becomes one when the path fits it")
        << smf(0, {ts + hex("00FF7F8106 437B210000") + "I:\\" + QByteArray(120, 'p') + "\\a.bmp" +
                   eot})
        << LeadingPartChange("I:\\" + QByteArray(120, 'p'), "E:")
        << smf(0, {ts + pictureEvent(0, 0, "E:\\a.bmp") + eot}) << 1 << 1 << QString();
    // The old path has 3 + 110 + 4 = 117 bytes. Two of them give way to the 14 of E:\Backgrounds,
    // which makes 129, above the 122 that a one-byte length leaves for a path.
    QTest::newRow("a path that would grow past what the event holds is refused")
        << smf(0, {ts + pictureEvent(0, 0, "I:\\" + QByteArray(110, 'n') + ".bmp") + eot})
        << LeadingPartChange("I:", "E:\\Backgrounds") << QByteArray() << 1 << 0
        << QStringLiteral("129 bytes long, and a picture event holds at most 122");
    QTest::newRow("a path that would hold a character no stick's name holds is refused")
        << smf(0, {ts + pictureEvent(0, 0, "I:\\Pics\\a.bmp") + eot})
        << LeadingPartChange("I:\\Pics", "E:\\Why?") << QByteArray() << 1 << 0
        << QStringLiteral("E:\\Why?\\a.bmp holds the character ?");
}

void TestEditPass::picturePathsMove()
{
    QFETCH(QByteArray, in);
    QFETCH(PathChange, change);
    QFETCH(QByteArray, expected);
    QFETCH(int, pictureEvents);
    QFETCH(int, relinked);
    QFETCH(QString, why);

    auto buffer = bufferWith(in);
    // Only the path change is set. The songs have a time signature at tick 0, where a picture
    // could go in, so the checks on removed and inserted show that a relink alone does neither.
    PictureEdit edit;
    edit.relink = change;
    const EditResult result = EditBuffer(*buffer, edit);
    QCOMPARE(result.pictureEvents, pictureEvents);
    QCOMPARE(result.relinked, relinked);
    QCOMPARE(result.removed, 0);
    QVERIFY(!result.inserted);
    // No song is empty, so an empty array can mark a refusal. The counts above are checked for
    // refused rows too: the picture was found, but not relinked.
    if (expected.isEmpty()) {
        QCOMPARE(result.kind, MidiOutcomeKind::PictureRefused);
        QVERIFY2(result.reason.contains(why), qPrintable(result.reason));
        return;
    }
    QVERIFY2(!result.refused(), qPrintable(result.reason));
    QCOMPARE(contents(*buffer).toHex(' '), expected.toHex(' '));
}

// Supplies main with a QCoreApplication, so the tests run without a display. The moc include
// behind it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestEditPass)
#include "tst_editpass.moc"
