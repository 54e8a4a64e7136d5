#pragma once

// Station values of whole lines derived again from one source (easting, northing, an auxiliary
// field, a custom straight axis or the distance along the line), with the counts and texts the
// Reassign Stations command shows. No widgets.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace core {
struct Line;
struct ProjectDataset;
struct Station;
struct StationDefinition;
}  // namespace core

namespace mainwindow {

// The numbers are those of "reprocessing/stationSource".
enum class StationAxis { Easting = 0, Northing = 1, AuxiliaryField = 2, CustomAxis = 3, AlongLineDistance = 4 };

struct CustomStationAxisInput {
    double originEast = 0.0;
    double originNorth = 0.0;
    double azimuthDegrees = 0.0;  // station values increase along it, clockwise from north
    double localEast = 0.0;       // the station value at the origin
    double localNorth = 0.0;      // only recorded in the station definition
};

struct StationAxisRequest {
    StationAxis axis = StationAxis::Easting;
    QString auxField{};
    std::optional<CustomStationAxisInput> custom{};
    double alongLineStart = 1000.0;
};

struct StationAxisTally {
    qint64 updated = 0;
    qint64 skippedInvalid = 0;
    qint64 skippedAlready = 0;
    qint64 changedLines = 0;
    qint64 hydratedLines = 0;
    qint64 failedLines = 0;
};

// The value of the first non-TEM series named `field` (ignoring case) holding one sample.
bool stationAuxiliaryValue(const core::Station& station, const QString& field, double* value);
// Stable: finite values ascending first, ties and non-finite values by sequence number.
void sortLineStations(core::Line& line);

// A custom axis needs a finite origin and azimuth.
bool customStationAxisUsable(const std::optional<CustomStationAxisInput>& custom);
// "eastings", "auxiliary field 'x'", ... for the assessment and the history.
QString stationAxisDescription(const StationAxisRequest& request);
// "easting", "auxiliary", ... for the performance log.
QString stationAxisKey(StationAxis axis);
core::StationDefinition stationDefinitionFor(const StationAxisRequest& request);

// Reassigns one line, records its definition and, when it changed, sorts it (except along the
// line), recomputes its geometry, restores `previousAzimuth` when finite and rebuilds its section
// cells when they were built (an empty cache stays empty). `keepGoing` is asked every 2048 stations of an auxiliary field; false when it said stop.
bool reassignLineStationAxis(core::Line& line, const StationAxisRequest& request, double previousAzimuth,
                             StationAxisTally& tally, const std::function<bool()>& keepGoing = {});

// The custom axis a dataset suggests: the first line's recorded custom definition, else its
// station origin and azimuth, else its first positioned station; zeros when none has any.
CustomStationAxisInput derivedCustomStationAxis(const core::ProjectDataset& dataset);
// The distinct trimmed names of non-TEM series holding one sample, in locale order.
QStringList stationAuxiliaryFieldNames(const core::ProjectDataset& dataset);

// The information shown when nothing changed; empty when something did.
QString stationAxisNoChangeMessage(const StationAxisRequest& request, const StationAxisTally& tally);
// The assessment asking to apply the changes.
QString stationAxisAssessment(const StationAxisRequest& request, const StationAxisTally& tally);

}  // namespace mainwindow
