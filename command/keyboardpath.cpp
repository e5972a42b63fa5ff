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
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(picturePath);
#else
    const QFileInfo info(picturePath);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    return WindowsFormBelowVolumeRoot(path, QStorageInfo(path).rootPath());
#endif
}

QString KeyboardPathOf(const QString& windowsPath, const QString& driveText)
{
    if (driveText.isEmpty())
        return windowsPath;
    return driveText.left(1) + windowsPath.mid(1);
}
