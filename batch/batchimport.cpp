#include "batchimport.h"

#include "imagecommand.h"
#include "midifile.h"
#include "pairing.h"
#include "picturesize.h"
#include "textrules.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// The picture-name list's lookup: each name's first index, built once so pairing stays linear
// in the list sizes.
QHash<QString, int> firstIndexOfNames(const QStringList& names)
{
    QHash<QString, int> first;
    first.reserve(names.size());
    for (int i = 0; i < names.size(); ++i) {
        if (!first.contains(names.at(i)))
            first.insert(names.at(i), i);
    }
    return first;
}

bool hasDuplicate(const QStringList& names)
{
    QSet<QString> seen;
    seen.reserve(names.size());
    for (const QString& name : names) {
        if (seen.contains(name))
            return true;
        seen.insert(name);
    }
    return false;
}

// Writes the lists back however the run ends, so the window shows them as they stand.
struct ShowListsOnExit {
    BatchLists& lists;
    BatchView& view;
    ~ShowListsOnExit() { view.showLists(lists); }
};

// One song: build its picture's command and write it in. A song that is skipped gets its
// reason in the report.
void importMidiFile(const QString& midi, const BatchLists& lists,
                    const QHash<QString, int>& nameIndex, const BatchSettings& settings,
                    BatchView& view, BatchReport& report)
{
    view.setField(BatchField::Edit6, midi);
    if (asciiTrimmed(midi).toUtf8().size() < 4)
        return;
    const auto found = nameIndex.constFind(PictureKey(midi));
    if (found == nameIndex.cend())
        return;
    const QString picture = lists.pictures.at(found.value());

    ImageCommand command;
    try {
        command = BuildImageCommand(picture, settings.drive);
    } catch (const KeyboardPathTooLong& e) {
        report.skipped << QStringLiteral("%1: %2").arg(midi, QString::fromUtf8(e.what()));
        return;
    }
    view.setField(BatchField::Edit7, command.ResolutionText);
    view.setField(BatchField::Edit2, command.KeyboardPath);
    view.setField(BatchField::Edit3, QString());
    view.setField(BatchField::Edit1, command.MixMasterCommand);
    if (!view.processPendingMessages()) {
        report.stopped = true;
        return;
    }

    const EditResult result =
        EditMidiFile(midi, command.MixMasterCommand, settings.deleteOld, settings.insert);
    view.setField(BatchField::Edit8, result.formatText);
    if (result.refused()) {
        report.skipped << QStringLiteral("%1: %2").arg(midi, result.reason);
        return;
    }
    ++report.written;
    if (!result.notInserted.isEmpty())
        report.skipped << QStringLiteral("%1: %2").arg(midi, result.notInserted);
}

} // namespace

namespace {

void runImport(BatchLists& lists, const BatchSettings& settings, BatchView& view,
               BatchReport& report)
{
    view.setField(BatchField::Edit3, QString());
    view.setField(BatchField::Edit2, QString());
    view.setField(BatchField::Edit1, QString());
    lists.rejected.clear();
    if (lists.pictures.isEmpty() || lists.midis.isEmpty())
        return;

    const int midiCount = int(lists.midis.size());
    view.setProgress(0, midiCount, int(lists.pictures.size()));
    lists.names.clear();

    // Keep the pictures of the chosen size; the walk runs backwards so a removal never moves an
    // entry still to be checked. Kept and dropped pictures are collected and put back in order.
    {
        QStringList kept;
        kept.reserve(lists.pictures.size());
        for (int i = int(lists.pictures.size()) - 1; i >= 0; --i) {
            const QString& picture = lists.pictures.at(i);
            view.setField(BatchField::Edit2, picture);
            QSize size;
            try {
                size = ReadPictureSize(picture);
            } catch (...) {
                // The pictures not yet checked stay; those checked so far are filtered.
                std::reverse(kept.begin(), kept.end());
                lists.pictures = lists.pictures.mid(0, i + 1) + kept;
                throw;
            }
            const QString resolution = QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
            view.setField(BatchField::Edit7, resolution);
            view.setProgress(0, midiCount, i);
            if (resolution != settings.resolution)
                lists.rejected << picture;
            else
                kept << picture;
        }
        std::reverse(kept.begin(), kept.end());
        lists.pictures = kept;
    }

    lists.names.reserve(lists.pictures.size());
    for (const QString& picture : lists.pictures)
        lists.names << PictureName(picture);

    // Keep the songs that have a picture, in their order.
    view.setProgress(0, midiCount, midiCount);
    const QHash<QString, int> nameIndex = firstIndexOfNames(lists.names);
    {
        QStringList kept;
        kept.reserve(lists.midis.size());
        for (int i = midiCount - 1; i >= 0; --i) {
            view.setProgress(0, midiCount, i);
            if (nameIndex.contains(PictureKey(lists.midis.at(i))))
                kept << lists.midis.at(i);
        }
        std::reverse(kept.begin(), kept.end());
        lists.midis = kept;
    }
    view.showLists(lists);

    if (hasDuplicate(lists.names)) {
        view.message(QStringLiteral("The BMP image exists several times in different directories "
                                    "and cannot be uniquely assigned. Abort!"));
        return;
    }
    const qsizetype m = lists.midis.size();
    const qsizetype b = lists.names.size();
    if (b > m) {
        view.message(QStringLiteral("%1: MIDI %2: BMP   More BMP images than corresponding MIDI "
                                    "files were found. Abort!")
                         .arg(m)
                         .arg(b));
        return;
    }
    if (!view.ask(QStringLiteral("%1 MIDI & %2 BMP pairs were found. Import now").arg(m).arg(b)))
        return;

    if (lists.pictures.isEmpty() || lists.midis.isEmpty())
        return;
    report.importRan = true;
    // The pairs and the options were taken before the first song; the lists are not read again.
    const BatchLists pairs = lists;
    for (const QString& midi : pairs.midis) {
        importMidiFile(midi, pairs, nameIndex, settings, view, report);
        if (report.stopped)
            break;
    }
}

} // namespace

BatchReport Button5Run(BatchLists& lists, const BatchSettings& settings, BatchView& view)
{
    BatchReport report;
    ShowListsOnExit showLists{lists, view};
    try {
        runImport(lists, settings, view, report);
    } catch (const std::exception& e) {
        report.error = QString::fromUtf8(e.what());
    }
    return report;
}

QString BatchClosingMessage(const BatchReport& report)
{
    if (report.skipped.isEmpty())
        return QString();
    return QStringLiteral("%1 MIDI file(s) did not get their picture:\n%2")
        .arg(report.skipped.size())
        .arg(report.skipped.join(u'\n'));
}
