#pragma once

#include "core/CdiLayer.h"
#include "core/StationSeries.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace core {

// One station of a line. Unknown coordinates are NaN, never 0, so that a station
// without a position does not land at (0, 0).
struct Station {
    double station = std::numeric_limits<double>::quiet_NaN();
    double fid = 0.0;          // sequence index along the line
    QString lineId;
    double easting = std::numeric_limits<double>::quiet_NaN();
    double northing = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    QString sourcePath;        // the station's label text; the CDI file path for CDI stations
    QList<CdiLayer> layers;    // top to bottom
    double minValue = 0.0;
    double maxValue = 0.0;
    QList<StationSeries> series;
    std::optional<double> demElevation;
};

}  // namespace core
