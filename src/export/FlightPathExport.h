#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace core {
struct Line;
struct ProjectDataset;
}  // namespace core
namespace core::archive {
class LineSequence;
}

namespace exporting {

// Any value other than GeoPackage is a MapInfo TAB file.
enum class FlightPathFormat : int { MapInfoTab = 0, GeoPackage = 1 };

struct FlightPathCoordinateReference {
    enum Kind : int { Invalid = 0, Epsg = 1, LocalMetres = 2, Unreferenced = 3 };
    int kind = Invalid;
    int epsgCode = 0;
};

struct FlightPathStatistics {
    std::optional<double> directionDegrees;
    std::optional<double> minSpacing;
    std::optional<double> maxSpacing;
    std::optional<double> lengthKm;
};

// ".tab" or ".gpkg".
QString flightPathFormatSuffix(FlightPathFormat format);
// Empty or "unreferenced": none; "local metres"/"local meters": a local system; else an EPSG code
// (one parser for the program) or Invalid.
FlightPathCoordinateReference classifyFlightPathCoordinateReference(const QString& text);
// The stations' (easting, northing) in order, without those lacking either.
QList<QPair<double, double>> collectFlightPathPoints(const core::Line& line);
// Bearing from first to last point (else of the longest segment) and the spacing and length over
// the segments of non-zero length.
FlightPathStatistics computeFlightPathStatistics(const QList<QPair<double, double>>& points);

// One line-string feature per line with at least two located stations, in layer "flightpaths".
// The file set is written in a private folder beside the target and moved into place only when
// complete: a failure leaves no new file and an earlier export as it was. Skipped lines are
// warned about; the error holds the message lines of a failure.
bool exportFlightPaths(const core::ProjectDataset& dataset, const QString& coordinateReference,
                       const QString& outputPath, FlightPathFormat format, QString* error = nullptr,
                       QStringList* warnings = nullptr);
// The same over lines read one at a time.
bool exportFlightPaths(const core::archive::LineSequence& lines, const QString& coordinateReference,
                       const QString& outputPath, FlightPathFormat format, QString* error = nullptr,
                       QStringList* warnings = nullptr);

}  // namespace exporting
