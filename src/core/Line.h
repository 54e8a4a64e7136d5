#pragma once

#include "core/Station.h"
#include "core/StationDefinition.h"
#include "core/HeatmapCell.h"

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace core {

// One survey line. An empty station list means the line is known but not loaded.
struct Line {
    QString name;
    QString id;                  // archive line id; the key when the name is empty
    double lineNumber = std::numeric_limits<double>::quiet_NaN();
    QList<Station> stations;
    QList<heatmap::HeatmapCell> cells;   // cached section cells; empty when not built
    double cellValueMin = 0.0;
    double cellValueMax = 1.0;

    bool hasStationFrame = false;
    double stationOriginEast = std::numeric_limits<double>::quiet_NaN();
    double stationOriginNorth = std::numeric_limits<double>::quiet_NaN();
    double stationDirectionEast = std::numeric_limits<double>::quiet_NaN();
    double stationDirectionNorth = std::numeric_limits<double>::quiet_NaN();
    double azimuthDegrees = std::numeric_limits<double>::quiet_NaN();   // [0, 360); NaN = unknown
    std::optional<double> acquisitionAzimuthDegrees;

    double minStationSpacing = std::numeric_limits<double>::quiet_NaN();
    double maxStationSpacing = std::numeric_limits<double>::quiet_NaN();
    double minEasting = std::numeric_limits<double>::quiet_NaN();
    double maxEasting = std::numeric_limits<double>::quiet_NaN();
    double minNorthing = std::numeric_limits<double>::quiet_NaN();
    double maxNorthing = std::numeric_limits<double>::quiet_NaN();
    double minRl = std::numeric_limits<double>::quiet_NaN();
    double maxRl = std::numeric_limits<double>::quiet_NaN();

    std::optional<StationDefinition> stationDefinition;

    double acquisitionAzimuthOrNaN() const
    {
        return acquisitionAzimuthDegrees ? *acquisitionAzimuthDegrees
                                         : std::numeric_limits<double>::quiet_NaN();
    }

    // The station whose value is closest; the first on ties. Null for a non-finite
    // argument or when no station has a finite value.
    const Station* nearestStation(double station) const;

    // Any station carries a TEM component series with at least one sample.
    bool hasTemSeries() const;

    // The across-line coordinate of a point: the custom station definition's local north; without
    // one, the signed offset from the line's own station frame (origin and direction), measured
    // as a custom definition measures it. NaN without either or for a non-finite point.
    double localNorthAt(double east, double north) const;

    // The first SCT section product over the stations, in station order; null when none.
    const StationSeries* findSctSectionProduct() const;
    // Any station carries a "DOI_CDI" or "CDI" series whose "sectionProduct" is "CDI".
    bool hasCdiSectionProduct() const;

    // Recomputes fid, the station frame, azimuth, spacing and the bounding box.
    void updateGeometry();

    // Reverses the station order when it runs against ref's direction, then recomputes.
    void adoptDirectionFrom(const Line& ref);

    static void applyCustomStationDefinition(Line& line, double originEast, double originNorth,
                                             double directionEast, double directionNorth,
                                             double offset);
};

}  // namespace core
