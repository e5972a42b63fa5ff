/*
 * Splits paths purely as text: the start of the file name bounds the search for the extension's
 * dot, and every cut rests on those two indexes.
 */
#include "filenames.h"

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
    // In "a.b/song" the dot at 1 lies before the name's start at 4, so the result is -1.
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
