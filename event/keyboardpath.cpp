#include "keyboardpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

QString WindowsFormBelowVolumeRoot(const QString& absolutePath, const QString& volumeRoot)
{
    QString below = absolutePath;
    const bool onVolume = below.startsWith(volumeRoot) &&
                          (volumeRoot.endsWith(u'/') || below.size() == volumeRoot.size() ||
                           below.at(volumeRoot.size()) == u'/');
    if (!volumeRoot.isEmpty() && onVolume)
        below = below.mid(volumeRoot.size());
    while (below.startsWith(u'/'))
        below.remove(0, 1);
    below.replace(u'/', u'\\');
    return QStringLiteral("X:\\") + below;
}

QString WindowsFormOfPicturePath(const QString& picturePath)
{
    return PictureFolders().windowsFormOf(picturePath);
}

QString PictureFolders::windowsFormOf(const QString& picturePath)
{
    return windowsFormOf(picturePath, QFileInfo(picturePath).isSymLink());
}

PictureFolders::PictureFolders(const QString& stickRoot)
    : stickRoot(stickRoot.isEmpty() ? QString() : QFileInfo(stickRoot).canonicalFilePath())
{}

const PictureFolders::Folder& PictureFolders::folderOf(const QString& picturePath)
{
    // Keyed by the folder as written: the working folder does not change during a run, and a
    // relative folder needs no look at it for each picture.
    const QFileInfo info(picturePath);
    const QString folderPath = info.path();
    auto found = folders.constFind(folderPath);
    if (found == folders.cend()) {
        QString canonical = QFileInfo(folderPath).canonicalFilePath();
        if (canonical.isEmpty())
            canonical = QDir::cleanPath(info.absolutePath());
        const bool belowStickRoot =
            !stickRoot.isEmpty() &&
            (canonical == stickRoot ||
             canonical.startsWith(stickRoot.endsWith(u'/') ? stickRoot : stickRoot + u'/'));
        found = folders.insert(
            folderPath,
            {canonical, belowStickRoot ? stickRoot : QStorageInfo(canonical).rootPath()});
    }
    return *found;
}

QString PictureFolders::topOf(const QString& picturePath)
{
    return folderOf(picturePath).volumeRoot;
}

QString PictureFolders::windowsFormOf(const QString& picturePath, bool isLink)
{
    const QFileInfo info(picturePath);
#ifdef Q_OS_WIN
    Q_UNUSED(isLink);
    return QDir::toNativeSeparators(info.filePath());
#else
    if (isLink) {
        const QString target = info.canonicalFilePath();
        return WindowsFormBelowVolumeRoot(target, PictureFolders(stickRoot).topOf(target));
    }
    const Folder& folder = folderOf(picturePath);
    const QString path = folder.canonical == QStringLiteral("/")
                             ? u'/' + info.fileName()
                             : folder.canonical + u'/' + info.fileName();
    return WindowsFormBelowVolumeRoot(path, folder.volumeRoot);
#endif
}

bool IsStickOfItsOwn(const QString& volumeRoot)
{
    if (volumeRoot.isEmpty() || volumeRoot == QDir::rootPath())
        return false;
#ifdef Q_OS_LINUX
    // The block device's "removable" flag, on the partition's disk: /sys/class/block/sdb1 leads
    // to .../sdb/sdb1, whose disk .../sdb holds it.
    const QString device =
        QFileInfo(QString::fromLocal8Bit(QStorageInfo(volumeRoot).device())).canonicalFilePath();
    if (!device.startsWith(QStringLiteral("/dev/")))
        return true;
    const QString block =
        QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName())
            .canonicalFilePath();
    if (block.isEmpty())
        return true;
    for (const QString& folder : {block, QFileInfo(block).path()}) {
        QFile flag(folder + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() != "0";
    }
#endif
    return true;
}

QString NotOnAStickWarning(const QString& picturePath, const QString& keyboardPath,
                           const QString& top)
{
    return QStringLiteral("The picture \"%1\" is not on a stick of its own: its keyboard path "
                          "starts at the top of the disk \"%2\" that holds it, %3. Songs copied "
                          "to a stick later will not find it there; put the pictures on the "
                          "stick first.")
        .arg(picturePath, top, keyboardPath);
}

QString KeyboardPathOf(const QString& windowsPath, const QString& driveText)
{
    if (driveText.isEmpty())
        return windowsPath;
    return driveText.left(1) + windowsPath.mid(1);
}
