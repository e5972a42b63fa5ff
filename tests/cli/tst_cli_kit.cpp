// The test kit as a user writes it: every song read back with mido and every picture with
// ImageMagick, independent readers; the checklist names every song, and check names exactly the
// songs the checklist says it will.

#include "clisupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(60000))
        qFatal("%s did not finish", qPrintable(program));
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

QStringList filesBelow(const QString& folder, const QString& mask)
{
    QStringList files;
    QDirIterator it(folder, {mask}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// The colour ImageMagick reads at x, y, as "#RRGGBB".
QString colourAt(const QString& picture, int x, int y)
{
    const QString text =
        run(QStringLiteral("convert"),
            {picture, "-crop", QStringLiteral("1x1+%1+%2").arg(x).arg(y), "-depth", "8", "txt:-"});
    const QRegularExpressionMatch m = QRegularExpression("#([0-9A-F]{6})").match(text);
    return m.hasMatch() ? u'#' + m.captured(1) : text;
}

} // namespace

class TestCliKit : public QObject
{
    Q_OBJECT

private slots:
    void init() { dir.renew(); }
    void everySongAndPictureReadsBack();
    void checkNamesWhatTheChecklistSays();
    void aSecondKitAsksBeforeItReplaces();

private:
    TestFolder dir;
};

void TestCliKit::everySongAndPictureReadsBack()
{
    const QString stick = dir.filePath("stick");
    const Run kit = cli({"kit", stick, "--drive", "I", "-q"});
    QCOMPARE(kit.status, 0);
    const QString folder = stick + "/MSBKIT";
    const QStringList songs = filesBelow(folder, "*.mid");
    QVERIFY(!songs.isEmpty());

    // Every song: mido reads it, it plays notes, and each of its picture events names a
    // picture of the kit (its keyboard path below I:\, letter case aside).
    QProcess python;
    python.start("/usr/bin/python3", QStringList{MSB_TEST_SOURCE_DIR "/midoevents.py"} + songs);
    QVERIFY(python.waitForFinished(60000));
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const QString checklist = QString::fromUtf8(readFile(folder + "/CHECKLIST.TXT"));
    const QString html = QString::fromUtf8(readFile(folder + "/CHECKLIST.HTM"));
    QStringList displays;
    for (const QString& song : songs) {
        const QJsonObject s = read.value(song).toObject();
        QVERIFY2(s.value("error").toString().isEmpty(), qPrintable(song));
        int notes = 0, pictures = 0;
        for (const QJsonValue& track : s.value("tracks").toArray()) {
            for (const QJsonValue& event : track.toArray()) {
                const QByteArray bytes =
                    QByteArray::fromHex(event.toArray().at(1).toString().toLatin1());
                notes += (quint8(bytes.at(0)) & 0xF0) == 0x90;
                if (!bytes.startsWith(QByteArray::fromHex("FF7F")) ||
                    bytes.mid(3, 3) != QByteArray::fromHex("437B21"))
                    continue;
                ++pictures;
                displays << QString::number(bytes.at(7));
                const QString path = QString::fromUtf8(bytes.mid(8));
                QVERIFY2(path.startsWith("I:\\MSBKIT\\", Qt::CaseInsensitive), qPrintable(path));
                QVERIFY2(path.toUtf8().size() <= 122, qPrintable(path));
                QVERIFY2(checklist.contains(path), qPrintable(path));
            }
        }
        QVERIFY2(notes > 0, qPrintable(song));
        QVERIFY2(pictures > 0, qPrintable(song));
        // The checklist names every song, with a box to tick.
        const QString name = QFileInfo(song).fileName();
        QVERIFY2(checklist.contains("[ ] " + name.chopped(4) + ":"), qPrintable(name));
        QVERIFY2(checklist.contains('"' + name + '"'), qPrintable(name));
        QVERIFY2(html.contains(QString('"' + name + '"').toHtmlEscaped()), qPrintable(name));
    }
    QVERIFY(displays.contains("0"));
    QVERIFY(displays.contains("1"));

    // Every picture: ImageMagick reads it, and at each depth and row order the red of the colour
    // bar stands low on the left, where the program drew it (one bit a pixel has no red).
    const QStringList pictures = filesBelow(folder, "*.bmp") + filesBelow(folder, "*.BMP");
    QStringList depths;
    for (const QString& picture : pictures) {
        const QString identified = run("identify", {"-format", "%w %h", picture});
        const QStringList size = identified.split(u' ');
        QVERIFY2(size.size() == 2 && size.at(0).toInt() > 0, qPrintable(identified));
        const QByteArray head = readFile(picture).left(30);
        const int bits = quint8(head.at(28));
        const bool topDown = quint8(head.at(25)) & 0x80;
        depths << QStringLiteral("%1%2").arg(bits).arg(topDown ? " top-down" : "");
        const int w = size.at(0).toInt(), h = size.at(1).toInt();
        QCOMPARE(colourAt(picture, w / 5, h * 9 / 10), bits == 1 ? "#000000" : "#FF0000");
    }
    for (const char* depth : {"1", "4", "8", "16", "24", "32", "24 top-down"})
        QVERIFY2(depths.contains(depth), qPrintable(depth));
}

void TestCliKit::checkNamesWhatTheChecklistSays()
{
    const QString stick = dir.filePath("stick");
    QCOMPARE(cli({"kit", stick, "--drive", "J", "--resolution", "1024x600", "-q"}).status, 0);
    const QString checklist = QString::fromUtf8(readFile(stick + "/MSBKIT/CHECKLIST.TXT"));
    QStringList promised;
    const QString flagged = checklist.section("What check says", 1);
    for (const QRegularExpressionMatch& m :
         QRegularExpression("^  (\\d\\d [^:]+):", QRegularExpression::MultilineOption)
             .globalMatch(flagged))
        promised << m.captured(1) + ".mid";
    QVERIFY(!promised.isEmpty());

    const Run check =
        cli({"check", stick, "--drive", "J", "--resolution", "1024x600", "--stick-root", stick});
    QCOMPARE(check.status, 1);
    QStringList named;
    for (const QString& line : check.out.split(u'\n')) {
        if (line.startsWith(stick))
            named << QFileInfo(line.section(".mid: ", 0, 0) + ".mid").fileName();
    }
    named.sort();
    promised.sort();
    QCOMPARE(named, promised);
}

void TestCliKit::aSecondKitAsksBeforeItReplaces()
{
    const QString stick = dir.filePath("stick");
    QCOMPARE(cli({"kit", stick, "--drive", "I", "-q"}).status, 0);
    const QStringList first = snapshot(stick);

    // Without a terminal the answer is No: TestCliAgree::aSecondRunAsksBeforeItReplaces.
    // A dry run says what it would replace, and writes nothing.
    const Run dry = cli({"kit", stick, "--drive", "E", "-n"});
    QCOMPARE(dry.status, 0);
    QVERIFY2(dry.out.contains("CHECKLIST.TXT: would be replaced"), qPrintable(dry.out));
    QCOMPARE(snapshot(stick), first);
    const Run dryNew = cli({"kit", dir.filePath("new"), "--drive", "E", "-n"});
    QVERIFY2(dryNew.out.contains("CHECKLIST.TXT: would be written"), qPrintable(dryNew.out));
    QVERIFY(!QFileInfo::exists(dir.filePath("new")));

    // Yes: the kit for the other drive takes its place.
    QCOMPARE(cli({"kit", stick, "--drive", "E", "-y", "-q"}).status, 0);
    QVERIFY(readFile(stick + "/MSBKIT/CHECKLIST.TXT").contains("E:\\MSBKIT\\PICS\\T01.BMP"));
}

QTEST_GUILESS_MAIN(TestCliKit)
#include "tst_cli_kit.moc"
