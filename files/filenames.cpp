#include "filenames.h"

#include "shown.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <dirent.h>
#endif

qsizetype FileNameStart(const QString& path)
{
    qsizetype cut = -1;
    for (const QChar separator : {u'\\', u'/', u':'})
        cut = qMax(cut, path.lastIndexOf(separator));
    return cut + 1;
}

QString FileNameOf(const QString& path)
{
    return path.mid(FileNameStart(path));
}

namespace {
// Where the last extension begins, or -1.
qsizetype extensionStart(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot >= FileNameStart(path) ? dot : -1;
}
} // namespace

QString ExtensionOf(const QString& path)
{
    const qsizetype dot = extensionStart(path);
    return dot < 0 ? QString() : path.mid(dot);
}

QString WithExtension(const QString& path, const QString& extension)
{
    const qsizetype dot = extensionStart(path);
    return (dot < 0 ? path : path.left(dot)) + extension;
}

QStringList UndecodableNames(const QString& folder)
{
    QStringList names;
#ifndef Q_OS_WIN
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView raw(entry->d_name);
        if (raw.isEmpty() || QUtf8StringView(raw).isValidUtf8())
            continue;
        names << ShownBytes(raw.toByteArray());
    }
    ::closedir(dir);
    // In name order, as the names that are text are listed.
    names.sort();
#else
    Q_UNUSED(folder);
#endif
    return names;
}
