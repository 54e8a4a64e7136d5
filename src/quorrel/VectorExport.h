#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>

namespace core {
struct ProjectDataset;
}

namespace quorrel {

class CompactRows;

// The table as the point writer reads it; the rows are the window's, not a copy.
struct PointExportRequest {
    const QStringList* headers = nullptr;
    const CompactRows* rows = nullptr;
    int xColumn = -1;
    int yColumn = -1;
    // Optional: rows written so far in thousandths, and a flag that stops the export with
    // nothing published (the error is then pointExportCancelledText()).
    std::atomic_int* progress = nullptr;
    const std::atomic_int* cancel = nullptr;
};

QString pointExportCancelledText();

// One point per row with finite X and Y, every column a String attribute, in layer "points".
// Written under a private name beside the target and moved in only when complete. Errors are
// appended to `error` line by line; skipped rows become a warning.
bool exportPointsToVector(const PointExportRequest& request, const QString& coordinateReference,
                          const QString& outputPath, bool geoPackage, QString* error, QStringList* warnings);

// A field name GDAL's formats accept, unique (ignoring case) against `used`, which it joins.
QString vectorFieldName(const QString& header, int column, QSet<QString>& used);

// One line per distinct trimmed Line text, in first-seen order, a station per row with finite X
// and Y; other rows are counted in `skipped`.
bool buildFlightPathDataset(const CompactRows& rows, int lineColumn, int xColumn,
                            int yColumn, core::ProjectDataset& dataset, QString* error, int* skipped);

}  // namespace quorrel
