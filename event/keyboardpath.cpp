#include "keyboardpath.h"

#include <QDir>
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

QString PictureFolders::windowsFormOf(const QString& picturePath, bool isLink)
{
    const QFileInfo info(picturePath);
#ifdef Q_OS_WIN
    Q_UNUSED(isLink);
    return QDir::toNativeSeparators(info.filePath());
#else
    if (isLink) {
        const QString target = info.canonicalFilePath();
        return WindowsFormBelowVolumeRoot(target, QStorageInfo(target).rootPath());
    }
    // Keyed by the folder as written: the working folder does not change during a run, and a
    // relative folder needs no look at it for each picture.
    const QString folderPath = info.path();
    auto found = folders.constFind(folderPath);
    if (found == folders.cend()) {
        QString canonical = QFileInfo(folderPath).canonicalFilePath();
        if (canonical.isEmpty())
            canonical = QDir::cleanPath(info.absolutePath());
        found = folders.insert(folderPath, {canonical, QStorageInfo(canonical).rootPath()});
    }
    const QString path = found->canonical == QStringLiteral("/")
                             ? u'/' + info.fileName()
                             : found->canonical + u'/' + info.fileName();
    return WindowsFormBelowVolumeRoot(path, found->volumeRoot);
#endif
}

QString KeyboardPathOf(const QString& windowsPath, const QString& driveText)
{
    if (driveText.isEmpty())
        return windowsPath;
    return driveText.left(1) + windowsPath.mid(1);
}
