/*
 * Builds the problem values and messages that the system bodies hand back, and the path of a
 * backup. Nothing here keeps state: writeFailure asks the disk for its free space,
 * pauseBeforeReplace calls a hook if one is set, and the rest only compose values. BackupPathFor
 * works on the path's text, so links in it stay unresolved.
 */
#include "safefile_p.h"
#include "systemcalls.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>


namespace safefile {

QString writeFailure(const QString& path, qint64 written, qint64 total, const QString& error,
                     bool existed)
{
    // A real error text passes through unchanged; only an empty one or Qt's placeholder is
    // replaced by a cause judged from free space.
    QString cause = error;
    if (error.isEmpty() || error == QStringLiteral("Unknown error")) {
        // The folder is asked, since path itself may not exist yet.
        const QStorageInfo disk(QFileInfo(path).absolutePath());
        // With 2000 of 5000 bytes written, 2500 free is below the 3000 still needed, so the disk
        // counts as full.
        cause = disk.isValid() && disk.bytesAvailable() < total - written
                    ? QStringLiteral("the disk is full (%1 bytes free)").arg(disk.bytesAvailable())
                    : QStringLiteral("the write was cut short");
    }
    return QStringLiteral("Writing \"%1\" failed after %2 of %3 bytes: %4 (%5)")
        .arg(path)
        .arg(written)
        .arg(total)
        .arg(cause, existed ? QStringLiteral("the file was left as it was")
                            : QStringLiteral("nothing was written"));
}

void pauseBeforeReplace(const QString& path)
{
    // Tests set it while no run is under way (SystemCallsForTest).
    if (const auto& pause = sys().beforeReplace)
        pause(path);
}

FileProblem folderRefuses(const QString& why)
{
    return {FileProblemKind::FolderRefuses,
            QStringLiteral("the folder does not allow a safe rewrite (%1)").arg(why)};
}

FileProblem changedMeanwhile()
{
    return {FileProblemKind::Changed, QStringLiteral("it changed while it was being written")};
}

FileProblem notFlushed(int error)
{
    return {FileProblemKind::NotDurable,
            QStringLiteral("the medium could not make what was written durable (%1)")
                .arg(qt_error_string(error)),
            error};
}

FileProblem heldOpen()
{
    return {FileProblemKind::HeldOpen,
            QStringLiteral("another program holds it open; close it there and run again")};
}

} // namespace safefile

QString BackupPathFor(const QString& path, const QString& backupRoot)
{
    // Dots go before mirroring: "/home/me/../a.mid" lands at "ROOT/home/a.mid".
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A drive "C:" becomes the folder "C"; a network path's "//server" the folder "server".
    if (absolute.size() >= 2 && absolute.at(1) == u':')
        absolute.remove(1, 1);
    while (absolute.startsWith(u'/'))
        absolute.remove(0, 1);
    // Cleaning again drops the doubled slash when backupRoot ends in one.
    return QDir::cleanPath(backupRoot + u'/' + absolute);
}
