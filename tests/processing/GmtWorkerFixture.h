#pragma once

#include "processing/GmtGridding.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

// Fake GMT workers: sh scripts that find the launcher's "--out" and act on it.
namespace gmtfake {

inline QString writeScript(const QTemporaryDir& dir, const QString& name, const QString& body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QStringLiteral("#!/bin/sh\nout=\"\"; prev=\"\"\n"
                              "for a in \"$@\"; do [ \"$prev\" = \"--out\" ] && out=\"$a\"; prev=\"$a\"; done\n")
                   .toUtf8());
    file.write(body.toUtf8());
    file.write("\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A worker payload: big-endian header, then the values in the machine's order.
inline QByteArray payload(int columns, int rows, const QList<float>& values, qsizetype valueBytes = -1)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    stream << quint32(0x51494752) << qint32(columns) << qint32(rows);
    const QByteArray raw(reinterpret_cast<const char*>(values.constData()), values.size() * qsizetype(sizeof(float)));
    bytes += valueBytes < 0 ? raw : raw.left(valueBytes);
    return bytes;
}

// A worker that copies `payloadFile` to its output after `sleepSeconds`.
inline QString copyingWorker(const QTemporaryDir& dir, const QString& payloadFile, double sleepSeconds = 0)
{
    return writeScript(dir, QStringLiteral("copy-%1.sh").arg(QFileInfo(payloadFile).baseName()),
                       QStringLiteral("sleep %1\ncp '%2' \"$out\"").arg(sleepSeconds).arg(payloadFile));
}

inline QString writePayloadFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return file.fileName();
}

}  // namespace gmtfake
