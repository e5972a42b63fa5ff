/*
 * Builds small MIDI songs and BMP pictures in memory and moves bytes to and from disk. The
 * builders check nothing, so the events passed in must already be valid MIDI. A failed write
 * aborts the process, while a failed read gives empty bytes.
 */
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QtTest>

QByteArray songWithEvents(const QByteArray& events)
{
    const QByteArray track =
        QByteArray::fromHex("00FF5804 04021808") + events + QByteArray::fromHex("00FF2F00");
    // The track length is big-endian and counts the events too: 8 + 4 = 12 without them.
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(quint32(track.size()), length.data());
    return QByteArray::fromHex("4D546864 00000006 0000 0001 01E0 4D54726B") + length + track;
}

QByteArray songWithTempoOnly()
{
    // 0000000B is 7 bytes of tempo event plus 4 of track end.
    return QByteArray::fromHex(
        "4D546864 00000006 0000 0001 01E0 4D54726B 0000000B 00FF5103 07A120 00FF2F00");
}

QByteArray bmpBytes(int width, int height, qsizetype keepBytes)
{
    // Rows are padded to a multiple of 4 bytes: width 5 gives 151 / 32 * 4 = 16.
    const quint32 rowSize = (24u * width + 31) / 32 * 4;
    const quint32 dataSize = rowSize * static_cast<quint32>(height);
    QByteArray b(54, '\0');
    auto put32 = [&b](int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); };
    auto put16 = [&b](int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<quint32>(width));
    put32(22, static_cast<quint32>(height));
    put16(26, 1);
    put16(28, 24);
    put32(30, 0);
    put32(34, dataSize);
    b.append(QByteArray(dataSize, '\0'));
    // After a cut the header still states the full sizes.
    return keepBytes < 0 ? b : b.left(keepBytes);
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
