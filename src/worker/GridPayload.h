#pragma once

#include <QString>

#include <functional>

namespace worker {

// The result payload of XYZ gridding: "QIGR", columns and rows (signed 32-bit, big-endian), then
// columns × rows single-precision values, little-endian, row 0 the northern row.
inline constexpr quint32 kGridPayloadMagic = 0x51494752;

// Written through platform::SafeFile, so the file exists only once complete. ExitOk, or ExitPayload with
// "Failed to open output file: %1", "Failed to write output payload." or
// "Failed to commit output file: %1".
int writeGridPayload(const QString& path, int columns, int rows, const float* values, QString* error);
// The same with the values of each row (north first) where `rowValues` says.
int writeGridPayload(const QString& path, int columns, int rows,
                     const std::function<const float*(int row)>& rowValues, QString* error);

}  // namespace worker
