#include "batchimport.h"

#include "imagecommand.h"
#include "keyboardpath.h"
#include "midifile.h"
#include "pairing.h"
#include "picturesize.h"
#include "textrules.h"

#include <algorithm>
#include <exception>

namespace {

// Writes the lists back however the run ends, so the window shows them as they stand.
struct ShowListsOnExit {
    BatchLists& lists;
    BatchView& view;
    ~ShowListsOnExit() { view.showLists(lists); }
};

// One song: build its picture's command and write it in. A song that is skipped gets its
// reason in the report.
void importMidiFile(const QString& midi, const BatchLists& lists, const NameIndex& nameIndex,
                    const BatchSettings& settings, PictureFolders& folders, BatchView& view,
                    BatchReport& report)
{
    view.setField(BatchField::Edit6, midi);
    if (asciiTrimmed(midi).toUtf8().size() < 4)
        return;
    const int found = nameIndex.indexOf(PictureKey(midi));
    if (found < 0)
        return;
    const QString picture = lists.pictures.at(found);

    ImageCommand command;
    try {
        command = BuildImageCommand(picture, settings.drive, &folders);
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

void runImport(BatchLists& lists, const BatchSettings& settings, BatchView& view,
               BatchReport& report)
{
    view.setField(BatchField::Edit3, QString());
    view.setField(BatchField::Edit2, QString());
    view.setField(BatchField::Edit1, QString());
    lists.rejected.clear();
    if (lists.pictures.isEmpty() || lists.midis.isEmpty()) {
        report.end = lists.pictures.isEmpty() ? BatchEnd::NoPictures : BatchEnd::NoSongs;
        return;
    }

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
            const QString resolution =
                QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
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

    lists.names = PictureNames(lists.pictures);

    // Keep the songs that have a picture, in their order.
    view.setProgress(0, midiCount, midiCount);
    const NameIndex nameIndex(lists.names);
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

    if (nameIndex.hasDuplicates()) {
        report.end = BatchEnd::DuplicatePictures;
        view.message(QStringLiteral("The BMP image exists several times in different directories "
                                    "and cannot be uniquely assigned. Abort!"));
        return;
    }
    const qsizetype m = lists.midis.size();
    const qsizetype b = lists.names.size();
    if (b > m) {
        report.end = BatchEnd::MorePictures;
        view.message(QStringLiteral("%1: MIDI %2: BMP   More BMP images than corresponding MIDI "
                                    "files were found. Abort!")
                         .arg(m)
                         .arg(b));
        return;
    }
    const bool nothingToImport = lists.pictures.isEmpty() || lists.midis.isEmpty();
    report.end = lists.pictures.isEmpty() ? BatchEnd::NoPictureOfSize : BatchEnd::AnsweredNo;
    if (!view.ask(QStringLiteral("%1 MIDI & %2 BMP pairs were found. Import now").arg(m).arg(b)))
        return;
    if (nothingToImport)
        return;
    report.end = BatchEnd::Imported;
    report.importRan = true;
    // The pairs and the options were taken before the first song; the lists are not read again.
    const BatchLists pairs = lists;
    PictureFolders folders;
    for (const QString& midi : pairs.midis) {
        importMidiFile(midi, pairs, nameIndex, settings, folders, view, report);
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
    return countedList(report.skipped, QStringLiteral("MIDI file(s) did not get their picture"));
}
