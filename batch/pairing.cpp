#include "pairing.h"

#include "textrules.h"

QString FileNameOf(const QString& path)
{
    qsizetype cut = -1;
    for (const QChar separator : {u'\\', u'/', u':'})
        cut = qMax(cut, path.lastIndexOf(separator));
    return path.mid(cut + 1);
}

QString PictureName(const QString& picturePath)
{
    return asciiUpper(FileNameOf(picturePath));
}

QString PictureKey(const QString& midiPath)
{
    QString name = asciiUpper(FileNameOf(midiPath));
    name.remove(QStringLiteral(".MID"));
    return asciiTrimmed(name) + QStringLiteral(".BMP");
}
