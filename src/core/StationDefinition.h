#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace core {

// How the station values of a line are derived.
struct StationDefinition {
    enum Mode : qint32 {
        ModeColumn = 0,
        ModeEasting = 1,
        ModeNorthing = 2,
        ModeAuto = 3,
        ModeCustom = 4,
        ModeAlongLineDistance = 5,
    };

    qint32 mode = ModeColumn;
    double originEast = 0.0;
    double originNorth = 0.0;
    double azimuthDegrees = 0.0;   // kept in [0, 360)
    double localEast = 0.0;
    double localNorth = 0.0;
    double startStation = 1000.0;

    // Modes must match; custom compares its frame, alongLineDistance its start; NaN equals nothing.
    bool operator==(const StationDefinition& other) const;
    bool operator!=(const StationDefinition& other) const { return !(*this == other); }

    // Along-line coordinate of a point in the custom frame; NaN unless custom and finite input.
    double localEastAt(double east, double north) const;
    // Across-line (local-grid north) coordinate; NaN unless custom and finite input.
    double localNorthOf(double east, double north) const;
    // The station of a point: the local-grid north coordinate.
    double stationAt(double east, double north) const;
};

// Line key -> definition; keys are case-sensitive and the empty key is the default.
using StationDefinitionSet = QMap<QString, StationDefinition>;

// localNorthOf with the presence test.
double localNorthAt(const std::optional<StationDefinition>& definition, double east, double north);
double stationAt(const std::optional<StationDefinition>& definition, double east, double north);

QString stationDefinitionModeName(qint32 mode);
// -1 when the text names no mode; compared ignoring case.
qint32 stationDefinitionModeFromName(const QString& name);

QJsonObject stationDefinitionToJson(const StationDefinition& definition);

// Null on failure, with the reason in *error.
std::shared_ptr<const StationDefinitionSet> parseStationDefinition(const QJsonValue& value,
                                                                   QString* error = nullptr);
QJsonObject writeStationDefinition(const StationDefinitionSet& definitions);

}  // namespace core
