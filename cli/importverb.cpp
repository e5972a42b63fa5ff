#include "counted.h"
#include "batchimport.h"
#include "bmpfile.h"
#include "filesearch.h"
#include "pairing.h"
#include "resolution.h"
#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "shown.h"
#include "stops.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <optional>

namespace {

// The batch import as the terminal shows it: the song under way on the progress line, each
// song's fate on its own line, the run's refusals on standard error, and its question asked on
// the terminal.
class TerminalBatchView final : public TerminalObserver<BatchView>
{
public:
    TerminalBatchView(bool yes, bool insert, bool dryRun)
        : TerminalObserver(yes), insert(insert), dryRun(dryRun)
    {}
    void setField(BatchField field, const QString& text) override
    {
        if (field == BatchField::CurrentSong)
            progress(done, int(lists.midis.size()), text);
    }
    // A song counts when its group is durable.
    void songsDone(int finished, int) override { done = finished; }
    void setProgress(int, int, int) override {}
    void showLists(const BatchLists& shown) override
    {
        lists = shown;
        endProgress();
    }
    bool ask(const Question& question) override
    {
        // With no pair there is nothing to ask about; the caller says why.
        return !lists.midis.isEmpty() && TerminalObserver::ask(question);
    }
    // Called between two songs once the run writes: from then on, Ctrl+C, SIGTERM, SIGHUP or a
    // closed pipe on standard output stop the run before the next song, with a word.
    bool processPendingMessages() override
    {
        if (!stops)
            stops.emplace();
        return StopAsked() == 0;
    }
    void songDone(const QString& song, const QString& keyboardPath,
                  const EditResult& result) override
    {
        ReportSong(song, result, RunTally::FateOf(result, insert), dryRun, keyboardPath);
    }

    const bool insert, dryRun;

private:
    BatchLists lists;
    int done = 0;
    std::optional<StopsBetweenSongs> stops;
};

// The pictures whose name stands more than once: "INTRO.BMP: a/Intro.bmp, b/intro.bmp".
QStringList duplicatePictures(const BatchLists& lists)
{
    QHash<QString, QStringList> byName;
    for (qsizetype i = 0; i < lists.pictures.size() && i < lists.names.size(); ++i)
        byName[lists.names.at(i)] << lists.pictures.at(i);
    QStringList twice;
    for (const QString& name : lists.names) {
        if (byName.value(name).size() > 1)
            twice << name + QStringLiteral(": ") + byName.value(name).join(QStringLiteral(", "));
    }
    twice.removeDuplicates();
    return twice;
}

// The pictures that no song pairs with.
QStringList picturesWithoutSong(const BatchLists& lists)
{
    QSet<QString> keys;
    for (const QString& song : lists.midis)
        keys.insert(PictureKey(song));
    QStringList alone;
    for (const QString& picture : lists.pictures) {
        if (!keys.contains(PictureName(picture)))
            alone << picture;
    }
    return alone;
}

// A name as the shell takes it whole: in single quotes when it holds more than letters, digits
// and "/._-".
QString shellWord(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    const bool control = std::any_of(word.cbegin(), word.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
    if (!control)
        return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    // The terminal is shown no control character: $'...' spells each as \xNN.
    QString quoted = QStringLiteral("$'");
    for (const QChar c : word) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c == u'\'' || c == u'\\')
            quoted += u'\\' + QString(c);
        else
            quoted += c;
    }
    return quoted + u'\'';
}

// The template command that makes songs for the pictures an import found without one: into the
// first song folder, where the import finds them.
QString templateCommand(const VerbArguments& a)
{
    QString command = QCoreApplication::applicationName() + QStringLiteral(" template");
    for (const QString& folder : a.values(QStringLiteral("pictures")))
        command += QStringLiteral(" --pictures ") + shellWord(folder);
    for (const QString& folder : a.values(QStringLiteral("midi")))
        command += QStringLiteral(" --midi ") + shellWord(folder);
    return command;
}

// Why an import that wrote nothing ended, in the twin's words: the window's messages name no
// file, the terminal does. Empty when there is nothing to add, or the user said No.
QString whyNothingWasImported(const BatchReport& report, const BatchLists& lists,
                              const BatchSettings& settings, const VerbArguments& a)
{
    const QString pictures = FolderNames(a.values(QStringLiteral("pictures")));
    switch (report.end) {
    case BatchEnd::DuplicatePictures:
        return CountedList(duplicatePictures(lists),
                           QStringLiteral("picture name stands more than once"),
                           QStringLiteral("picture names stand more than once"));
    case BatchEnd::MorePictures:
        return CountedList(picturesWithoutSong(lists),
                           QStringLiteral("picture has no song of its name"),
                           QStringLiteral("pictures have no song of their name")) +
               QStringLiteral("\nTo go on, make an empty song for each of them with\n  %1\n"
                              "or move them out of the picture folder; then import again.")
                   .arg(templateCommand(a));
    case BatchEnd::NoPictures:
        return QStringLiteral("No BMP picture below %1.").arg(pictures);
    case BatchEnd::NoSongs:
        return QStringLiteral("No MIDI file below %1.")
            .arg(FolderNames(a.values(QStringLiteral("midi"))));
    case BatchEnd::NoPictureOfSize:
        return QStringLiteral("No picture of %1 below %2 (%3 of other sizes).")
            .arg(settings.resolution, pictures,
                 Counted(lists.rejected.size(), QStringLiteral("picture"),
                         QStringLiteral("pictures")));
    default:
        return QString();
    }
}

// The pictures dropped for their size, each with its size and the songs it leaves without a
// picture: dropping them is what the user asked for, but no song is left out without a word.
QString picturesOfAnotherSize(const QStringList& rejected, const QStringList& songs,
                              const QString& resolution)
{
    QHash<QString, QStringList> songsByPicture;
    for (const QString& song : songs)
        songsByPicture[PictureKey(song)] << song;
    QStringList lines;
    for (const QString& picture : rejected) {
        QString size;
        try {
            size = ResolutionTextOf(ReadPictureSize(picture));
        } catch (const std::exception&) {
            size = QStringLiteral("a size that cannot be read now");
        }
        const QStringList left = songsByPicture.value(PictureName(picture));
        lines << (left.isEmpty() ? QStringLiteral("%1 (%2)").arg(ShownName(picture), size)
                                 : QStringLiteral("%1 (%2): %3 gets no picture")
                                       .arg(ShownName(picture), size, ShownName(left.join(QStringLiteral(", ")))));
    }
    return CountedList(lines, QStringLiteral("picture is not of %1 and was left out").arg(resolution),
                       QStringLiteral("pictures are not of %1 and were left out").arg(resolution));
}

// What is wrong with the arguments, or the empty text; resolution gets the display's size.
QString misuse(const VerbArguments& a, QSize& resolution)
{
    if (const QString bad = CheckFolderOptions(a); !bad.isEmpty())
        return bad;
    QString wrong;
    resolution = ResolutionOf(a, wrong);
    if (!resolution.isValid())
        return wrong;
    if (wrong = CheckDrive(a); !wrong.isEmpty())
        return wrong;
    if (wrong = CheckStickRoot(a); !wrong.isEmpty())
        return wrong;
    return CheckBackupFolder(a, a.values(QStringLiteral("pictures")) +
                                    a.values(QStringLiteral("midi")));
}

int runImport(const VerbArguments& a)
{
    QSize resolution;
    if (const QString wrong = misuse(a, resolution); !wrong.isEmpty())
        return a.usageError(wrong);
    const QStringList pictureFolders = UniqueFolders(a.values(QStringLiteral("pictures")));
    const QStringList songFolders = UniqueFolders(a.values(QStringLiteral("midi")));
    if (!FoldersExist(pictureFolders + songFolders))
        return 1;

    int status = 0;
    BatchLists lists;
    lists.pictures = FindFilesBelow(pictureFolders, PictureMask, status);
    lists.midis = FindFilesBelow(songFolders, SongMask, status, &lists.songsFound);
    const bool dryRun = a.isSet(QStringLiteral("dry-run"));
    BatchSettings settings{ResolutionTextOf(resolution),
                           DriveLetter(a),
                           !a.isSet(QStringLiteral("keep-old")),
                           !a.isSet(QStringLiteral("no-insert")),
                           {dryRun, a.value(QStringLiteral("backup"))}};
    settings.atStart = a.isSet(QStringLiteral("at-start"));
    settings.display = DisplayOf(a);
    settings.defaultPicture = a.value(QStringLiteral("default-picture"));
    settings.stickRoot = a.value(QStringLiteral("stick-root"));
    say(QStringLiteral("%1 and %2 found.\n")
            .arg(Counted(lists.pictures.size(), QStringLiteral("picture"), QStringLiteral("pictures")),
                 Counted(lists.midis.size(), QStringLiteral("MIDI file"), QStringLiteral("MIDI files"))));
    TerminalBatchView view(a.isSet(QStringLiteral("yes")), settings.insert, dryRun);
    const QStringList allSongs = lists.midis;
    // Until the songs are worked through, a stop ends the run before anything was written.
    RunTally untouched;
    untouched.add(RunTally::Fate::NotTried, lists.midis.size());
    SayWhenStoppedAtOnce(stopLine(untouched.stoppedLine(dryRun)).toUtf8());
    const BatchReport report = RunBatchImport(lists, settings, view);
    SayWhenStoppedAtOnce({});
    if (const int stop = StopAsked()) {
        // The songs under way were finished; the last word is what is on disk.
        err(stopLine(report.tally.stoppedLine(dryRun)));
        EndAsStoppedBy(stop);
    }
    const QString otherSize =
        report.importRan ? picturesOfAnotherSize(lists.rejected, allSongs, settings.resolution)
                         : QString();
    for (const QString& said :
         {report.error, whyNothingWasImported(report, lists, settings, a),
          CountedList(report.notTried, QStringLiteral("song was not tried, and is as it was"),
                      QStringLiteral("songs were not tried, and are as they were")),
          otherSize}) {
        if (!said.isEmpty())
            complain(said);
    }
    if (!report.importRan)
        return Failed;
    out(report.tally.closingLine(dryRun, !settings.defaultPicture.isEmpty()) + u'\n');
    const bool failed = !report.error.isEmpty() || status != AllWell || !report.notDurable.isEmpty();
    return Worse(report.tally.status(), failed ? Failed : AllWell);
}

} // namespace

Verb ImportVerb()
{
    return {QStringLiteral("import"),
            QStringLiteral("the window's batch import: every song gets its picture"),
            QStringLiteral("Every song below --midi gets the picture of the same name below "
                           "--pictures, if the picture has the --resolution. It asks before it "
                           "writes; --yes answers Yes, and without a terminal to ask on, the "
                           "answer is No. A folder name is taken whole, \";\" included."),
            QString(),
            QString(),
            {PicturesOption(),
             MidiOption(),
             ResolutionOption(),
             DriveOption(),
             TileOption(),
             KeepOldOption(),
             NoInsertOption(),
             AtStartOption(),
             {QStringLiteral("default-picture"),
              QStringLiteral("Give every song that has no picture of its own name this picture (of "
                             "the --resolution)."),
              QStringLiteral("FILE")},
             YesOption(),
             DryRunOption(),
             BackupOption(),
             StickRootOption(),
             QuietOption()},
            {QStringLiteral("pictures"), QStringLiteral("midi")},
            runImport};
}
