#include "keyboardpath.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

QString WindowsFormBelowVolumeRoot(const QString& absolutePath, const QString& volumeRoot)
{
    QString below = absolutePath;
    // The slash test keeps "/media/stick2/a.bmp" from counting as below "/media/stick"; a path
    // outside the root keeps all its folders.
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
    return windowsFormOf(QFileInfo(picturePath));
}

QString PictureFolders::windowsFormOf(const QFileInfo& info)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(info.filePath());
#else
    // A link's target may lie in another folder or volume, so the folder cache cannot answer for
    // it.
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        return WindowsFormBelowVolumeRoot(target, QStorageInfo(target).rootPath());
    }
    const QString folderPath = info.absolutePath();
    auto found = folders.constFind(folderPath);
    if (found == folders.cend()) {
        QString canonical = QFileInfo(folderPath).canonicalFilePath();
        // The canonical path is empty for a folder that does not exist.
        if (canonical.isEmpty())
            canonical = QDir::cleanPath(folderPath);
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
    // Only the first character counts: "I" and "X:\Pics\a.bmp" give "I:\Pics\a.bmp".
    return driveText.left(1) + windowsPath.mid(1);
}
