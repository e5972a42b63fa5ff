#include "templates.h"
#include "counted.h"
#include "keyboardpath.h"

#include "filenames.h"
#include "filesearch.h"
#include "midiwalk.h"
#include "pairing.h"
#include "programinfo.h"
#include "safefile.h"
#include "shown.h"
#include "textrules.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <exception>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// XG multi part parameter "element reserve" for part pp: F0 08 43 10 4C 08 pp 00 rr F7.
QByteArray elementReserve(int part, int reserve)
{
    return bytes({0x00, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x08, part, 0x00, reserve, 0xF7});
}

// XG effect parameter at 02 01 address, with one or two data bytes.
QByteArray effect(int address, std::initializer_list<int> data)
{
    QByteArray event =
        bytes({0x00, 0xF0, int(data.size()) + 7, 0x43, 0x10, 0x4C, 0x02, 0x01, address});
    for (int d : data)
        event.append(char(d));
    return event + bytes({0xF7});
}

QByteArray xfVersion()
{
    return bytes({0x00, 0xFF, 0x7F, 0x09, 0x43, 0x7B, 0x00, 0x58, 0x46, 0x30, 0x32, 0x00, 0x00});
}

QByteArray textEvent(const QByteArray& text)
{
    Q_ASSERT(text.size() <= 127);
    return bytes({0x00, 0xFF, 0x01, int(text.size())}) + text;
}

} // namespace

QByteArray TemplateMidi()
{
    const QByteArray credit =
        QByteArray("Created by the Selvarine.exe program\n") + QByteArray(ProjectWebAddress);
    static_assert(sizeof(ProjectWebAddress) - 1 <= 90, "the credit text's length must fit a byte");

    QByteArray track;
    track += xfVersion();                           // 1
    track += bytes({0x00, 0xFF, 0x03, 0x01, 0x2E}); // 2 track name "."
    track +=
        bytes({0x00, 0xFF, 0x7F, 0x15, 0x43, 0x73, 0x0A, 0x00, 0x05}) + QByteArray(16, 'O'); // 3
    track += bytes({0x00, 0xFF, 0x7F, 0x06, 0x43, 0x73, 0x0A, 0x00, 0x04, 0x01});            // 4
    track += bytes({0x00, 0xFF, 0x54, 0x05, 0x60, 0x00, 0x00, 0x00, 0x00}); // 5 SMPTE offset
    track += bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});       // 6 time signature 4/4
    track += bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});             // 7 tempo 120
    track += xfVersion();                                                   // 8
    track += bytes({0x00, 0xFF, 0x59, 0x02, 0x00, 0x00});                   // 9 key signature
    track += textEvent("XFhd:::-:-:1:no:::::");                             // 10
    track += textEvent("XFln:L1:.:::");                                     // 11
    track += textEvent(credit);                                             // 12
    track += bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});       // 13 GM System On
    track +=
        bytes({0x83, 0x60, 0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}); // 14 XG On
    const int reserve[16] = {8, 4, 4, 2, 2, 1, 1, 1,
                             1, 0, 1, 1, 1, 1, 1, 1}; // by XG multi part number
    for (int part = 0x0F; part >= 0; --part)          // 15 to 30
        track += elementReserve(part, reserve[part]);
    track += effect(0x00, {0x18, 0x00});      // 31 reverb type
    track += effect(0x02, {0x39});            // 32 reverb parameter 1
    track += effect(0x03, {0x5A});            // 33 reverb parameter 2
    track += effect(0x0C, {0x40});            // 34 reverb return
    track += effect(0x0D, {0x40});            // 35 reverb pan
    track += effect(0x20, {0x57, 0x00});      // 36 chorus type
    track += effect(0x2C, {0x40});            // 37 chorus return
    track += effect(0x2D, {0x40});            // 38 chorus pan
    track += effect(0x2E, {0x00});            // 39 send chorus to reverb
    track += bytes({0x00, 0xFF, 0x2F, 0x00}); // 40 end of track

    QByteArray file =
        bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'});
    QByteArray length(4, '\0');
    WriteBigEndian32(reinterpret_cast<quint8*>(length.data()), quint32(track.size()));
    return file + length + track;
}

QString WhyNoSongFor(const QString& picture)
{
    const QString name = FileNameOf(picture);
    // Only a BMP picture is listed for an import to pair.
    if (MatchesMask(name, PictureMask) &&
        PictureKey(WithExtension(name, QStringLiteral(".mid"))) != PictureName(picture))
        return QStringLiteral("a song named after it would not pair with it on import (blanks at "
                              "the ends of its name, or \".mid\" in it); rename the picture");
    // The name alone, behind a stand-in drive: what its keyboard path would hold of it.
    const KeyboardPathVerdict verdict = JudgeKeyboardPath("I:\\" + name.toUtf8());
    if (verdict.refused() && !verdict.why.contains(QStringLiteral("bytes long")))
        return QStringLiteral("its name holds what no name on a stick can hold, so the import "
                              "would not give a song its picture; rename the picture");
    return QString();
}

QString ReplaceSongsQuestion(int existing, int total)
{
    return QStringLiteral("%1 of the %2 MIDI files to create exist already in the MIDI folder and "
                          "would be replaced by empty songs. Replace them?")
        .arg(existing)
        .arg(total);
}

namespace {

// The song each picture gets, and which of them exist already.
struct Plan {
    QStringList targets;   // in picture-list order; two pictures of one name share one
    QSet<QString> existed; // targets that were there before the run
    QStringList existing;  // the targets that exist, in order (the question's count)
    QSet<QString> links;   // targets that are links: what they point to is not replaced
};

Plan planSongs(const QStringList& pictures, const QString& folder)
{
    // Names count letter case aside, also between the pictures of one run: Song.bmp and
    // SONG.bmp make one song, as they would on a stick that ignores case.
    QHash<QString, QString> names = EntriesByUpperName(folder);
    // A song of the name in a subfolder is that picture's song, as the import pairs them: it
    // exists already, and no empty duplicate is made beside it.
    const QDir top(folder);
    for (const QString& song : FindSongs({folder}).files) {
        const QString key = NameKey(FileNameOf(song));
        if (!names.contains(key))
            names.insert(key, QDir::toNativeSeparators(top.relativeFilePath(song)));
    }
    const QHash<QString, QString> before = names;
    Plan plan;
    plan.targets.reserve(pictures.size());
    for (const QString& picture : pictures) {
        const QString name = WithExtension(FileNameOf(picture), QStringLiteral(".mid"));
        const QString key = NameKey(name);
        const QString target = folder + names.value(key, name);
        names.insert(key, names.value(key, name));
        plan.targets << target;
        if (!before.contains(key))
            continue;
        if (QFileInfo(target).isSymLink()) {
            plan.links.insert(target);
        } else {
            plan.existed.insert(target);
            plan.existing << target;
        }
    }
    return plan;
}

// Why the song cannot be made, or the empty text.
QString whyNotMade(const QString& target, const Plan& plan, bool folderExists)
{
    if (plan.links.contains(target))
        return QStringLiteral("it is a link; a song it points to is not replaced");
    if (!folderExists)
        return QStringLiteral("the MIDI folder does not exist");
    return QString();
}

// Writes the empty song at target. A song that is there is first copied into backupDir, when one
// is given, as it is read, and replaced only while it is still the song that was copied.
// Throws as ReplaceFileSafely does.
FileProblem makeSong(const QString& target, const QByteArray& song, bool existed,
                     const QString& backupDir)
{
    // A song planned as new is written only while its name is free: one made since stays.
    if (!existed)
        return WriteNewFile(target, song);
    if (backupDir.isEmpty())
        return ReplaceFileSafely(target, song, LinkAtName::Refuse);
    const qint64 size = QFileInfo(target).size();
    QByteArray bytes(qMax<qint64>(size, 0), Qt::Uninitialized);
    // Planned as no link: a link there now was put in its place since.
    const FoundAs planned{false, {}};
    ReadFile old = ReadRegularFile(target, bytes.data(), bytes.size(), FileAccess::ReadOnly,
                                   LookForMore::Yes, KeepOpen::Yes, nullptr, &planned);
    auto leftAsItWas = [](const FileProblem& why) {
        return FileProblem{why.kind, QStringLiteral("it was left as it was: %1").arg(why.why)};
    };
    if (!old.problem.ok())
        return leftAsItWas(old.problem);
    if (old.read != size || old.more)
        return leftAsItWas(
            {FileProblemKind::Changed, QStringLiteral("it changed while it was read")});
    const FileResult<BackupCopy> copy = BackUpReadFile(old, bytes, backupDir);
    if (!copy.ok())
        return leftAsItWas(copy.problem());
    const bool copied = copy.value() == BackupCopy::Made;
    FileProblem written;
    try {
        written = ReplaceReadFile(old, song);
    } catch (...) {
        if (copied)
            RemoveBackup(target, backupDir);
        throw;
    }
    if (!written.ok() && copied)
        RemoveBackup(target, backupDir);
    return written;
}

} // namespace

namespace {

// What a run starts from: the folder the songs are made in, the pictures that get none (and
// why), and the plan for the rest.
struct Prepared {
    QString refusal;
    QString folder;
    bool folderExists = false;
    QStringList skipped;
    Plan plan;
};

// No pictures, nothing to do: not even a MIDI folder is asked for.
Prepared prepare(const QStringList& pictures, const QString& midiFolder)
{
    Prepared run;
    if (pictures.isEmpty())
        return run;
    if (asciiTrimmed(midiFolder).isEmpty()) {
        run.refusal = QStringLiteral("Please choose the MIDI folder first: the new MIDI files are "
                                     "created there");
        return run;
    }
    // Joined with the system's separator, and never two of them.
    run.folder = QDir::toNativeSeparators(midiFolder);
    if (!run.folder.endsWith(QDir::separator()))
        run.folder += QDir::separator();
    run.folderExists = QFileInfo(midiFolder).isDir();
    // A song that would never get its picture is not made.
    QStringList makeable;
    for (const QString& picture : pictures) {
        if (const QString why = WhyNoSongFor(picture); !why.isEmpty())
            run.skipped << QStringLiteral("%1: %2").arg(ShownName(picture), why);
        else
            makeable << picture;
    }
    run.plan = planSongs(makeable, run.folder);
    return run;
}

} // namespace

TemplatePlan PlanTemplateSongs(const QStringList& pictures, const QString& midiFolder)
{
    TemplatePlan would;
    const Prepared run = prepare(pictures, midiFolder);
    would.refusal = run.refusal;
    would.skipped = run.skipped;
    QSet<QString> seen; // a target that stands twice is one song
    for (const QString& target : run.plan.targets) {
        if (seen.contains(target))
            continue;
        seen.insert(target);
        if (run.plan.existed.contains(target))
            would.inTheWay << target;
        else if (const QString why = whyNotMade(target, run.plan, run.folderExists); !why.isEmpty())
            would.skipped << QStringLiteral("%1: %2").arg(ShownName(target), why);
        else
            would.made << target;
    }
    return would;
}

TemplateRun CreateTemplateSongs(const QStringList& pictures, const QString& midiFolder,
                                RunObserver& observer, const QString& backupDir)
{
    TemplateRun run;
    const Prepared prepared = prepare(pictures, midiFolder);
    run.refusal = prepared.refusal;
    run.skipped = prepared.skipped;
    if (!run.refusal.isEmpty())
        return run;
    const Plan& plan = prepared.plan;
    const bool folderExists = prepared.folderExists;
    const bool replace =
        plan.existing.isEmpty() ||
        observer.ask({QString(),
                      ReplaceSongsQuestion(int(plan.existing.size()), int(plan.targets.size())),
                      false, plan.existing});

    const QByteArray song = TemplateMidi();
    for (qsizetype done = 0; done < plan.targets.size(); ++done) {
        const QString& target = plan.targets.at(done);
        observer.progress(int(done), int(plan.targets.size()), target);
        const bool existed = plan.existed.contains(target);
        if (existed && !replace) {
            run.listed << target; // the user's song stays, and is the song of that picture
            continue;
        }
        QString why = whyNotMade(target, plan, folderExists);
        try {
            // A target that stands twice was made by this run the first time.
            if (why.isEmpty())
                why =
                    makeSong(target, song, existed || run.written.contains(target), backupDir).why;
        } catch (const std::exception& e) {
            run.error = QString::fromUtf8(e.what());
            // Each song not made after the one that failed is named.
            for (qsizetype rest = done + 1; rest < plan.targets.size(); ++rest)
                run.skipped << QStringLiteral("%1: not made, since the run ended at \"%2\"")
                                   .arg(ShownName(plan.targets.at(rest)), ShownName(target));
            return run;
        }
        if (!why.isEmpty()) {
            run.skipped << QStringLiteral("%1: %2").arg(ShownName(target), why);
            if (existed)
                run.listed << target;
            continue;
        }
        run.written << target;
        run.listed << target;
    }
    return run;
}

QString TemplateClosingMessage(const TemplateRun& run)
{
    return CountedList(run.skipped, QStringLiteral("MIDI file could not be created"),
                       QStringLiteral("MIDI files could not be created"));
}
