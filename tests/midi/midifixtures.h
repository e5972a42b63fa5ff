#pragma once

// Small MIDI files written as commented hex, so a reader can check a case by eye.

#include "editpass.h"
#include "midibuffer.h"
#include "midiwalk.h"

#include <QByteArray>
#include <QList>

#include <memory>

// Bytes from hex text; blanks are ignored.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// A track chunk around the given events, with the right length.
inline QByteArray trk(const QByteArray& events)
{
    QByteArray chunk("MTrk");
    const quint32 n = quint32(events.size());
    chunk.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return chunk + events;
}

// A whole file: header (480 ticks a quarter note) and track chunks.
inline QByteArray smf(int format, const QList<QByteArray>& trackEvents)
{
    QByteArray file = hex("4D546864 00000006");
    file.append(char(0)).append(char(format));
    file.append(char(trackEvents.size() >> 8)).append(char(trackEvents.size()));
    file.append(hex("01E0"));
    for (const QByteArray& events : trackEvents)
        file += trk(events);
    return file;
}

// The picture event of K:\x.bmp, as the command builder makes it.
inline const char* const XCommand = "FF 7F 0D 43 7B 21 00 00 4B 3A 5C 78 2E 62 6D 70";
inline const char* const XEvent = "FF7F0D 437B210000 4B3A5C782E626D70";

// A buffer of the program's size on the heap; tests use many.
inline std::unique_ptr<MidiBuffer> bufferWith(const QByteArray& bytes)
{
    auto buffer = std::make_unique<MidiBuffer>();
    buffer->clear();
    buffer->makeRoom(quint64(bytes.size()));
    std::copy(bytes.cbegin(), bytes.cend(), buffer->bytes);
    buffer->count = quint32(bytes.size());
    return buffer;
}

inline QByteArray contents(const MidiBuffer& buffer)
{
    return QByteArray(reinterpret_cast<const char*>(buffer.bytes), buffer.count);
}

// The edit of a picture command typed as text.
inline PictureEdit pictureEdit(const QString& command, bool deleteOld = true, bool insert = true)
{
    return {ParseCommandText(command), deleteOld, insert};
}

// Runs the edit pass on bytes; out gets the edited bytes.
inline EditResult editBytes(const QByteArray& in, const QString& command, bool deleteOld,
                            bool insert, QByteArray* out = nullptr)
{
    auto buffer = bufferWith(in);
    const EditResult result = EditBuffer(*buffer, pictureEdit(command, deleteOld, insert));
    if (out)
        *out = contents(*buffer);
    return result;
}

// A song of exactly the given size: time signature, a long text event, end of track.
inline QByteArray songOfSize(int size)
{
    // Header 14, track header 8, time signature 8, text event 3 + length, end of track 4.
    int text = size - 37 - 3;
    text = size - 37 - VariableLengthSize(quint32(text));
    quint8 length[4];
    WriteVariableLength(length, quint32(text));
    const QByteArray textEvent =
        hex("00FF01") +
        QByteArray(reinterpret_cast<char*>(length), VariableLengthSize(quint32(text))) +
        QByteArray(text, 'a');
    return smf(0, {hex("00FF5804 04021808") + textEvent + hex("00FF2F00")});
}
