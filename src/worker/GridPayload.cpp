#include "worker/GridPayload.h"

#include "worker/WorkerOptions.h"

#include <QDataStream>
#include <QSaveFile>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace worker {

int writeGridPayload(const QString& path, int columns, int rows, const float* values, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Failed to open output file: %1").arg(file.errorString());
        return ExitPayload;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kGridPayloadMagic << qint32(columns) << qint32(rows);

    // In blocks: QDataStream counts raw bytes in int.
    constexpr qint64 kBlock = qint64(1) << 22;
    const qint64 count = qint64(columns) * qint64(rows);
    bool written = stream.status() == QDataStream::Ok;
    std::vector<float> little;
    for (qint64 i = 0; written && i < count; i += kBlock) {
        const qint64 n = std::min(kBlock, count - i);
        const float* block = values + i;
        if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
            little.resize(std::size_t(n));
            qToLittleEndian<float>(block, n, little.data());
            block = little.data();
        }
        const int bytes = int(n * qint64(sizeof(float)));
        written = stream.writeRawData(reinterpret_cast<const char*>(block), bytes) == bytes;
    }
    if (!written || stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("Failed to write output payload.");
        return ExitPayload;
    }
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("Failed to commit output file: %1").arg(file.errorString());
        return ExitPayload;
    }
    return ExitOk;
}

}  // namespace worker
