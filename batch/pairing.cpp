/*
 * Reduces song and picture paths to comparable names and indexes those for lookup.
 */
#include "pairing.h"

#include "filenames.h"
#include "textrules.h"

QString PictureName(const QString& picturePath)
{
    return NameKey(FileNameOf(picturePath));
}

QString PictureKey(const QString& midiPath)
{
    QString name = NameKey(FileNameOf(midiPath));
    // The match is case-sensitive, so it needs the upper-cased name; trimming comes after, so
    // "SONG .MID" loses its blank too.
    name.remove(QStringLiteral(".MID"));
    return asciiTrimmed(name) + QStringLiteral(".BMP");
}

QStringList PictureNames(const QStringList& pictures)
{
    QStringList names;
    names.reserve(pictures.size());
    for (const QString& picture : pictures)
        names << PictureName(picture);
    return names;
}

NameIndex::NameIndex(const QStringList& names)
{
    first.reserve(names.size());
    for (int i = 0; i < names.size(); ++i) {
        // A repeated name keeps its lowest index: with A.BMP, B.BMP, A.BMP, A.BMP stays at 0.
        if (first.contains(names.at(i)))
            duplicates = true;
        else
            first.insert(names.at(i), i);
    }
}
