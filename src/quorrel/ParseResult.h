#pragma once

#include "quorrel/CompactRows.h"

#include <QChar>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

namespace quorrel {

// One parsed source: made on a worker thread, moved into the window on the GUI thread.
struct ParseResult {
    bool ok = false;
    bool truncated = false;  // rows were left out by the preview or the row limit
    bool hasHeader = true;
    QChar delimiter = QLatin1Char(',');
    std::int32_t sourceLineCount = 0;
    QString errorText;
    QStringList headers;
    CompactRows rows;  // a row may be shorter than headers
    QMap<int, QList<double>> numericColumns;  // NaN where a cell is no number
    QMap<int, std::pair<double, double>> numericRanges;  // finite least and greatest of each list
    // Every column was read for numbers: one numericColumns lacks has none.
    bool numbersScanned = false;
    QList<QPolygonF> vectorLines;
    QList<QPointF> vectorPoints;
    std::optional<QRectF> vectorExtent;  // maps::overlayExtent of the lines and points
    std::int32_t vectorPointCount = 0;
    bool isVector = false;
    std::int32_t lineColumn = -1;
    std::int32_t xColumn = -1;
    std::int32_t yColumn = -1;
    // The no-data value the cells were blanked with, and the blanked cells per column.
    QString noDataText;
    QList<int> noDataCounts;
};

}  // namespace quorrel
