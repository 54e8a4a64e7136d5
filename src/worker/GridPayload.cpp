/*
 * Writes a grid as a 12-byte header and then its rows, north first, into a file that appears under
 * its name only on commit. The pointer overload just turns a contiguous array into a row lookup
 * and calls the callback overload, which alone knows the format, so a format change belongs there.
 * A grid of 3 columns and 2 rows gives 12 + 6 × 4 = 36 bytes.
 */
#include "worker/GridPayload.h"

#include "worker/WorkerOptions.h"

#include <QDataStream>
#include "platform/SafeWrite.h"
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace worker {

int writeGridPayload(const QString& path, int columns, int rows, const float* values, QString* error)
{
    // The offset is computed in 64 bits because a 50000 × 50000 grid has 2.5 billion cells, more
    // than an int can index.
    return writeGridPayload(
        path, columns, rows, [&](int row) { return values + qint64(row) * qint64(columns); }, error);
}

int writeGridPayload(const QString& path, int columns, int rows,
                     const std::function<const float*(int row)>& rowValues, QString* error)
{
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Failed to open output file: %1").arg(file.errorString());
        return ExitPayload;
    }
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kGridPayloadMagic << qint32(columns) << qint32(rows);

    bool written = stream.status() == QDataStream::Ok;
    std::vector<float> little;
    // Rows are requested once each, in ascending order, and written before the next request, so
    // `rowValues` may reuse one buffer for every row.
    for (int row = 0; written && row < rows; ++row) {
        const float* values = rowValues(row);
        // Raw writes skip QDataStream's byte ordering, so on a big-endian machine the values are
        // swapped here first.
        if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
            little.resize(std::size_t(columns));
            qToLittleEndian<float>(values, columns, little.data());
            values = little.data();
        }
        // QDataStream counts raw bytes in int: very wide rows go in pieces.
        for (qint64 done = 0; written && done < columns;) {
            // At most 67108864 floats go at once; times 4 that is 268435456 bytes, which still
            // fits the int length.
            const int n = int(std::min<qint64>(columns - done, qint64(1) << 26));
            written = stream.writeRawData(reinterpret_cast<const char*>(values + done), n * 4) == n * 4;
            done += n;
        }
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
