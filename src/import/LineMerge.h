#pragma once

// Merging newly imported stations into an archived line: Append and Extend match by station
// value within a tolerance from the line's spacing (optionally snapping to the nearest station
// by position), Update by position within 0.1 m, Overwrite never.

#include "core/ArchiveRecords.h"
#include "import/ImportMapping.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qirdata {

class AppendDiagnosticsWriter;

struct StationMatch {
    std::size_t index = 0;  // position of the archived station in the merged payload
    double stationDelta = std::numeric_limits<double>::quiet_NaN();
    double deltaEast = std::numeric_limits<double>::quiet_NaN();   // incoming minus archived
    double deltaNorth = std::numeric_limits<double>::quiet_NaN();
    double distance = std::numeric_limits<double>::quiet_NaN();
    double azimuthDegrees = std::numeric_limits<double>::quiet_NaN();  // [0, 360); NaN at distance 0
    bool snapped = false;
    bool found = false;
};

// The working state of one merge over the archived stations (the first `archivedCount` of
// `stations`, which later also holds the added ones).
class LineMergeState {
public:
    LineMergeState(const std::vector<core::archive::StationPayload>& stations, double minStationSpacing);

    double tolerance() const { return m_tolerance; }
    std::size_t archivedCount() const { return m_archivedCount; }
    int claimedSkips() const { return m_claimedSkips; }
    bool isClaimed(std::size_t position) const { return position < m_claimed.size() && m_claimed[position]; }
    void claim(std::size_t position);

private:
    friend StationMatch matchByStation(const core::archive::StationPayload&, LineMergeState&);
    friend StationMatch matchByPosition(const core::archive::StationPayload&, LineMergeState&);
    friend StationMatch snapToNearest(const core::archive::StationPayload&, LineMergeState&, AppendSnapMode);

    // Update: archived positions by 0.25 m cell, built on first use; positions whose cell cannot
    // be formed are always looked at.
    void buildCells();
    std::vector<std::size_t> positionCandidates(double east, double north);

    const std::vector<core::archive::StationPayload>& m_stations;
    std::size_t m_archivedCount = 0;
    double m_tolerance = 0.1;
    std::unordered_map<long long, std::vector<std::size_t>> m_buckets;
    std::vector<bool> m_claimed;
    int m_claimedSkips = 0;
    bool m_cellsBuilt = false;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_cells;
    std::vector<std::size_t> m_uncelled;
    double m_directionEast = 0.0;
    double m_directionNorth = 0.0;
    bool m_directionValid = false;
};

// Tolerance t = max(0.25 x spacing, 0.1); the spacing is the line's minimum station spacing
// when positive, else the smallest positive gap between its sorted finite station values.
double mergeTolerance(const std::vector<core::archive::StationPayload>& stations, double minStationSpacing);

// By station value within the tolerance (tighter for a CDI station meeting a TEM station),
// and within the coordinate tolerance when the incoming station has a position.
StationMatch matchByStation(const core::archive::StationPayload& incoming, LineMergeState& state);
// Update: the nearest unclaimed archived station within 0.1 m (the later one on a tie).
StationMatch matchByPosition(const core::archive::StationPayload& incoming, LineMergeState& state);
// Nearest unclaimed archived station by position, with no distance limit; Forward and Back keep
// only stations ahead of or behind the incoming one along the archived line.
StationMatch snapToNearest(const core::archive::StationPayload& incoming, LineMergeState& state,
                           AppendSnapMode mode);

// A station "has CDI" when its first layer holds conductivity or depth breaks.
bool stationHasCdi(const core::archive::StationPayload& station);
bool stationHasTem(const core::archive::StationPayload& station);

// Merges the incoming station into the archived one: position (a TEM station keeps its
// position against CDI-only data), CDI (depth breaks follow an elevation change when none come
// in), TEM components by id and auxiliary channels by name.
void mergeStationPayload(core::archive::StationPayload& archived, core::archive::StationPayload incoming);

// Merging by name: an incoming entry replaces the first existing entry of its non-empty name,
// others are appended.
void mergeTemComponentsByName(std::vector<core::archive::TemComponentPayload>& existing,
                              std::vector<core::archive::TemComponentPayload> incoming);
void mergeAuxChannelsByName(std::vector<core::archive::AuxChannelPayload>& existing,
                            std::vector<core::archive::AuxChannelPayload> incoming);

// Sets a one-value auxiliary channel (kind 2, no abscissa), adding it when absent.
void setAuxiliaryValue(core::archive::StationPayload& station, const std::string& name, float value);

// The archived line with the incoming stations merged in: archived stations first, in their
// order, then the added ones in incoming order. The result keeps the archived line's id,
// times table, statistics and definition. Each decision goes to the writer when given.
// Pass the payloads as rvalues where they are no longer needed: their stations are moved.
core::archive::LinePayload mergeIntoArchivedLine(core::archive::LinePayload archived,
                                                 core::archive::LinePayload incoming, const QString& lineKey,
                                                 ImportTargetMode targetMode, AppendSnapMode snapMode,
                                                 AppendDiagnosticsWriter* diagnostics);

}  // namespace qirdata
