#pragma once
// The plan data CSV: one row per station with a plan position (lines, then stations, in order),
// its line, station, position and local coordinates, then one cell per chosen field.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class QIODevice;

namespace core {
struct ProjectDataset;
}

namespace processing {

// The trimmed name, else the trimmed id, else the base name of the line's file, else "line_<n>".
QString planDataLineLabel(const core::ProjectDataset& dataset, int lineIndex);
// "Line,Station,East,North,LocalEast,LocalNorth", then the fields ("Core Easting" for a core
// field), with its line end.
QByteArray planDataCsvHeader(const QStringList& fields);
// Writes the header and the rows; the n-th row takes the n-th value of each field. False when
// the device fails or `cancel` is set; `progress` gets lines done and the line count.
bool writePlanDataCsv(QIODevice& out, const core::ProjectDataset& dataset, const QStringList& fields,
                      const QHash<QString, QList<double>>& values, const std::atomic_bool* cancel = nullptr,
                      const std::function<void(int, int)>& progress = {});

}  // namespace processing
