/*
 * Merges the stations of an incoming line into the archived line, joining those that are the same
 * place and appending the rest. mergeIntoArchivedLine builds a LineMergeState over the archived
 * stations and then takes the incoming ones in order: the target mode picks a matching function, a
 * match is merged by mergeStationPayload and claimed, and a miss is added at the end. The claims
 * are shared by the three matching functions and stop an archived station from being matched
 * twice. Missing numbers are NaN throughout, so the functions test for finite values before they
 * compare.
 */
#include "import/LineMerge.h"

#include "import/AppendPointLog.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include "core/Nan.h"

namespace qirdata {

using core::archive::AuxChannelPayload;
using core::archive::LinePayload;
using core::archive::StationPayload;
using core::archive::TemComponentPayload;

namespace {

using core::kNaN;
constexpr double kDegreesPerRadian = 57.29577951308232;
// Largest distance, in coordinate units and inclusive, at which Update takes two positions for the
// same station.
constexpr double kUpdateRadius = 0.1;
// A station must lie further than this along the line to count as ahead or behind, so one level
// with the incoming station is neither.
constexpr double kAlongLineEpsilon = 1e-9;
// Wider than the Update radius, so a station within it is never more than one cell away.
constexpr double kCellSize = 0.25;

std::optional<long long> cellIndex(double coordinate)
{
    const double q = std::floor(coordinate / kCellSize);
    if (!std::isfinite(q) || std::fabs(q) > 1.0e18)
        return std::nullopt;
    return static_cast<long long>(q);
}

// Works on unsigned values, where negative indices and the large product wrap around instead of
// overflowing.
std::uint64_t cellKey(long long ix, long long iy)
{
    // Distinct cells may share a key; candidates are checked by distance, so that only adds work.
    return (std::uint64_t(ix) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(iy);
}

bool hasPosition(const StationPayload& s)
{
    return std::isfinite(s.easting) && std::isfinite(s.northing);
}

// The bucket of a station value; none when the quotient does not fit a bucket number.
std::optional<long long> bucketOf(double station, double tolerance)
{
    // Close stations can still land in different buckets: with a tolerance of 1, 10.4 goes to
    // bucket 10 and 10.6 to 11. That is why matchByStation also looks in the buckets on both
    // sides; the limit below leaves room for that step.
    const double q = std::round(station / tolerance);
    if (!std::isfinite(q) || std::fabs(q) > 9.0e18)
        return std::nullopt;
    return std::llround(q);
}

void fillOffsets(StationMatch& match, const StationPayload& incoming, const StationPayload& archived)
{
    match.deltaEast = incoming.easting - archived.easting;
    match.deltaNorth = incoming.northing - archived.northing;
    match.distance = std::hypot(match.deltaEast, match.deltaNorth);
    match.azimuthDegrees = kNaN;
    if (std::isfinite(match.distance) && match.distance != 0.0) {
        double azimuth = std::atan2(match.deltaEast, match.deltaNorth) * kDegreesPerRadian;
        if (azimuth < 0.0)
            azimuth += 360.0;
        match.azimuthDegrees = azimuth;
    }
}

double stationDeltaOf(const StationPayload& a, const StationPayload& b)
{
    return std::isfinite(a.station) && std::isfinite(b.station) ? std::fabs(a.station - b.station) : kNaN;
}

// The name member is a parameter, so the same rules serve components and channels. Entries with an
// empty name never match and are appended each time.
template <typename Entry>
void mergeByName(std::vector<Entry>& existing, std::vector<Entry>&& incoming, std::string Entry::*name)
{
    if (incoming.empty())
        return;
    // A station has a few channels: look them up in place rather than build an index. An entry
    // replaces the first of its name, the added ones included.
    if (existing.size() * incoming.size() <= 256) {
        for (Entry& entry : incoming) {
            const std::string& key = entry.*name;
            auto it = existing.end();
            if (!key.empty())
                it = std::find_if(existing.begin(), existing.end(), [&](const Entry& e) { return e.*name == key; });
            if (it != existing.end())
                *it = std::move(entry);
            else
                existing.push_back(std::move(entry));
        }
        return;
    }
    // Longer lists get an index, with the same outcome as the search above.
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (!(existing[i].*name).empty())
            index.emplace(existing[i].*name, i);  // the first of equal names wins
    }
    for (Entry& entry : incoming) {
        const auto it = (entry.*name).empty() ? index.end() : index.find(entry.*name);
        if (it != index.end()) {
            existing[it->second] = std::move(entry);
        } else {
            existing.push_back(std::move(entry));
            // The name is read from the stored element because `entry` has been moved from.
            // Indexing the new element lets a later incoming entry of the same name replace it
            // instead of adding a second one.
            const std::string& key = existing.back().*name;
            if (!key.empty())
                index[key] = existing.size() - 1;
        }
    }
}

}  // namespace

// Takes a quarter of the station spacing, but at least 0.1. A positive minimum spacing from the
// line is used as it is; otherwise the smallest gap between the stations serves. Stations 0, 5, 10
// and 10 give a gap of 5 and a tolerance of 1.25.
double mergeTolerance(const std::vector<StationPayload>& stations, double minStationSpacing)
{
    double spacing = 0.0;
    if (std::isfinite(minStationSpacing) && minStationSpacing > 0.0) {
        spacing = minStationSpacing;
    } else {
        std::vector<double> values;
        for (const StationPayload& s : stations) {
            if (std::isfinite(s.station))
                values.push_back(s.station);
        }
        if (values.size() >= 2) {
            // Sorted because stations may be stored in any order. Repeated values give a gap of 0,
            // which is skipped; otherwise a single duplicate would push the tolerance down to its
            // floor.
            std::sort(values.begin(), values.end());
            double smallest = std::numeric_limits<double>::infinity();
            for (std::size_t i = 1; i < values.size(); ++i) {
                const double gap = values[i] - values[i - 1];
                if (gap > 0.0)
                    smallest = std::min(smallest, gap);
            }
            if (std::isfinite(smallest))
                spacing = smallest;
        }
    }
    return std::max(0.25 * spacing, 0.1);
}

// Indexes the archived stations by station value and derives the line's direction. m_archivedCount
// is fixed here, and the matching functions work within it, so stations appended during the merge
// are not candidates.
LineMergeState::LineMergeState(const std::vector<StationPayload>& stations, double minStationSpacing)
    : m_stations(stations),
      m_archivedCount(stations.size()),
      m_tolerance(mergeTolerance(stations, minStationSpacing)),
      m_claimed(stations.size(), false)
{
    for (std::size_t j = 0; j < m_archivedCount; ++j) {
        // Stations without a usable value are left out of the buckets, so they can be matched by
        // position but not by station.
        if (!std::isfinite(stations[j].station))
            continue;
        if (const std::optional<long long> bucket = bucketOf(stations[j].station, m_tolerance))
            m_buckets[*bucket].push_back(j);
    }
    // The direction runs from the first to the last positioned station in stored order, as a unit
    // vector. If the two coincide or there is only one, the length is 0 and the direction is not
    // set; snapToNearest then compares station values instead.
    const StationPayload* first = nullptr;
    const StationPayload* last = nullptr;
    for (std::size_t j = 0; j < m_archivedCount; ++j) {
        if (!hasPosition(stations[j]))
            continue;
        if (!first)
            first = &stations[j];
        last = &stations[j];
    }
    if (first && last) {
        const double de = last->easting - first->easting;
        const double dn = last->northing - first->northing;
        const double length = std::hypot(de, dn);
        if (length > 0.0 && std::isfinite(length)) {
            m_directionEast = de / length;
            m_directionNorth = dn / length;
            m_directionValid = true;
        }
    }
}

// Built at the first position query, so merges that match by station value do not pay for it.
void LineMergeState::buildCells()
{
    m_cellsBuilt = true;
    for (std::size_t j = 0; j < m_archivedCount; ++j) {
        const StationPayload& a = m_stations[j];
        if (!hasPosition(a))
            continue;
        const std::optional<long long> ix = cellIndex(a.easting);
        const std::optional<long long> iy = cellIndex(a.northing);
        if (ix && iy)
            m_cells[cellKey(*ix, *iy)].push_back(j);
        else
            m_uncelled.push_back(j);
    }
}

std::vector<std::size_t> LineMergeState::positionCandidates(double east, double north)
{
    if (!m_cellsBuilt)
        buildCells();
    const std::optional<long long> ix = cellIndex(east);
    const std::optional<long long> iy = cellIndex(north);
    std::vector<std::size_t> candidates;
    // Without a cell for the query point there are no neighbours to look up, so every archived
    // station becomes a candidate.
    if (!ix || !iy) {
        candidates.resize(m_archivedCount);
        for (std::size_t j = 0; j < m_archivedCount; ++j)
            candidates[j] = j;
        return candidates;
    }
    candidates = m_uncelled;
    for (long long dx = -1; dx <= 1; ++dx) {
        for (long long dy = -1; dy <= 1; ++dy) {
            const auto cell = m_cells.find(cellKey(*ix + dx, *iy + dy));
            if (cell != m_cells.end())
                candidates.insert(candidates.end(), cell->second.begin(), cell->second.end());
        }
    }
    // Different cells can share a key, so a station may be collected twice. Sorting also fixes the
    // order of visits, on which the choice between equally distant stations depends.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

// Positions past the archived stations are ignored. They occur in Update, when a repeated position
// refers to a station appended earlier in the same merge.
void LineMergeState::claim(std::size_t position)
{
    if (position < m_claimed.size())
        m_claimed[position] = true;
}

// Looks at the first layer only. An empty layer, such as the one mergeStationPayload adds as a
// placeholder, does not count as CDI.
bool stationHasCdi(const StationPayload& station)
{
    return !station.cdiLayers.empty()
        && (!station.cdiLayers.front().conductivity.empty() || !station.cdiLayers.front().depthBreaks.empty());
}

bool stationHasTem(const StationPayload& station)
{
    return !station.temComponents.empty();
}

// Picks the unclaimed archived station nearest in station value, with the position as a further
// condition when the incoming station has one. Without a finite station value there is no match.
StationMatch matchByStation(const StationPayload& p, LineMergeState& state)
{
    StationMatch best;
    if (!std::isfinite(p.station))
        return best;
    const std::optional<long long> k = bucketOf(p.station, state.m_tolerance);
    if (!k)
        return best;
    const bool pPosition = hasPosition(p);
    const bool pCdi = stationHasCdi(p);
    const bool pTem = stationHasTem(p);
    const double t = state.m_tolerance;
    double bestScore = std::numeric_limits<double>::infinity();
    for (long long b : {*k - 1, *k, *k + 1}) {
        const auto bucket = state.m_buckets.find(b);
        if (bucket == state.m_buckets.end())
            continue;
        for (std::size_t j : bucket->second) {
            if (state.m_claimed[j]) {
                // Counts encounters, not stations: one claimed station adds to the total each time
                // a later lookup passes over it.
                ++state.m_claimedSkips;
                continue;
            }
            const StationPayload& a = state.m_stations[j];
            const bool aCdi = stationHasCdi(a);
            const bool aTem = stationHasTem(a);
            // A CDI station meeting a TEM station: only near-identical stations are one.
            const bool complementary = (pCdi || pTem) && (aCdi || aTem) && !(pCdi && aCdi) && !(pTem && aTem);
            // With a tolerance of 1.25 a complementary pair may differ by 0.01 in station and
            // 0.0625 in each coordinate; other pairs are allowed 1.25 in both.
            const double stationTolerance = complementary ? std::min(std::max(0.02 * t, 1e-6), 0.01) : t;
            const double coordinateTolerance = complementary ? std::min(std::max(0.05 * t, 0.01), 0.25) : t;
            const double d = a.station - p.station;
            if (!(std::fabs(d) <= stationTolerance))
                continue;
            StationMatch candidate;
            candidate.index = j;
            candidate.stationDelta = std::fabs(d);
            candidate.found = true;
            double score = 0.0;
            if (pPosition) {
                // An incoming station with a position is not matched to an archived one without,
                // since the position could not be confirmed.
                if (!hasPosition(a))
                    continue;
                const double de = p.easting - a.easting;
                const double dn = p.northing - a.northing;
                // Written as negated comparisons so that a NaN difference is rejected as well.
                if (!(std::fabs(de) <= coordinateTolerance) || !(std::fabs(dn) <= coordinateTolerance))
                    continue;
                fillOffsets(candidate, p, a);
                // The station difference dominates and the distance mostly settles near ties: 0.05
                // off at a distance of 1.2 scores 0.0512 and beats 0.1 off at a distance of 1,
                // which scores 0.101.
                score = candidate.distance * 0.001 + std::fabs(d);
            } else {
                // With no position to confirm it, a CDI station and a TEM station are not joined
                // on the station value alone.
                if (complementary)
                    continue;
                score = std::fabs(d);
            }
            // Strict, so on equal scores the candidate met first stays, which is the one in the
            // lower bucket.
            if (score < bestScore) {
                bestScore = score;
                best = candidate;
            }
        }
    }
    return best;
}

StationMatch matchByPosition(const StationPayload& p, LineMergeState& state)
{
    StationMatch best;
    if (!hasPosition(p))
        return best;
    // Starts at the radius and shrinks to the best distance so far. Because the comparison
    // includes equality, the later of two equally distant stations wins, and a station exactly on
    // the radius still matches.
    double bound = kUpdateRadius;
    // Only stations near p can lie within the radius; they are visited in ascending position.
    for (std::size_t j : state.positionCandidates(p.easting, p.northing)) {
        const StationPayload& a = state.m_stations[j];
        if (state.m_claimed[j] || !hasPosition(a))
            continue;
        const double distance = std::hypot(a.easting - p.easting, a.northing - p.northing);
        if (distance <= bound) {
            bound = distance;
            best = StationMatch{};
            best.index = j;
            best.found = true;
            best.stationDelta = stationDeltaOf(p, a);
            fillOffsets(best, p, a);
        }
    }
    return best;
}

// Finds the nearest unclaimed archived station with a position, with no upper limit on the
// distance. It walks all archived stations, so the cost grows with the line's length for each
// incoming station.
StationMatch snapToNearest(const StationPayload& p, LineMergeState& state, AppendSnapMode mode)
{
    StationMatch best;
    if (!hasPosition(p))
        return best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < state.m_archivedCount; ++j) {
        if (state.m_claimed[j]) {
            ++state.m_claimedSkips;
            continue;
        }
        const StationPayload& a = state.m_stations[j];
        if (!hasPosition(a))
            continue;
        if (mode == AppendSnapMode::Forward || mode == AppendSnapMode::Back) {
            double offset = 0.0;
            // Projects the step from the incoming to the archived station onto the line's
            // direction. On a line running due east, an archived station 2 further east has offset
            // 2, which suits Forward, while one 2 to the west has -2 and suits Back. Without a
            // direction the station values stand in, and a pair lacking those is skipped.
            if (state.m_directionValid)
                offset = (a.easting - p.easting) * state.m_directionEast + (a.northing - p.northing) * state.m_directionNorth;
            else if (std::isfinite(a.station) && std::isfinite(p.station))
                offset = a.station - p.station;
            else
                continue;
            if (mode == AppendSnapMode::Forward ? !(offset > kAlongLineEpsilon) : !(offset < -kAlongLineEpsilon))
                continue;
        }
        const double distance = std::hypot(a.easting - p.easting, a.northing - p.northing);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = StationMatch{};
            best.index = j;
            best.found = true;
            best.snapped = true;
            best.stationDelta = stationDeltaOf(p, a);
            fillOffsets(best, p, a);
        }
    }
    return best;
}

void mergeTemComponentsByName(std::vector<TemComponentPayload>& existing, std::vector<TemComponentPayload> incoming)
{
    mergeByName(existing, std::move(incoming), &TemComponentPayload::id);
}

void mergeAuxChannelsByName(std::vector<AuxChannelPayload>& existing, std::vector<AuxChannelPayload> incoming)
{
    mergeByName(existing, std::move(incoming), &AuxChannelPayload::name);
}

// Which side's position survives depends on the data each station carries; layers, components and
// channels are then merged whichever branch was taken. The incoming station is taken by value
// because its vectors are moved out.
void mergeStationPayload(StationPayload& a, StationPayload i)
{
    const bool iCdi = stationHasCdi(i);
    const bool iTem = stationHasTem(i);
    // Saved before the branches below can change the elevation; the layer shift further down needs
    // the old value.
    const double oldElevation = a.elevation;
    if (iCdi && !iTem && stationHasTem(a)) {
        // CDI derived from TEM keeps the TEM station's position.
        if (!std::isfinite(a.elevation) && std::isfinite(i.elevation))
            a.elevation = i.elevation;
        if (!std::isfinite(a.demElevation) && std::isfinite(i.demElevation))
            a.demElevation = i.demElevation;
    } else if (!iCdi && stationHasCdi(a)) {
        // Without CDI of its own the incoming station does not move the archived layers.
    } else {
        // Otherwise the incoming values win, but only where they are finite, so a gap in the
        // import does not erase an archived number.
        for (double StationPayload::*field :
             {&StationPayload::station, &StationPayload::easting, &StationPayload::northing, &StationPayload::elevation,
              &StationPayload::demElevation}) {
            if (std::isfinite(i.*field))
                a.*field = i.*field;
        }
    }

    // Guarantees that front() below has a layer to refer to.
    if (a.cdiLayers.empty())
        a.cdiLayers.resize(1);
    // Must be determined before the move below, which takes the incoming depth breaks away.
    const bool bringsDepthBreaks = !i.cdiLayers.empty() && !i.cdiLayers.front().depthBreaks.empty();
    if (!i.cdiLayers.empty()) {
        core::archive::CdiLayerPayload& from = i.cdiLayers.front();
        core::archive::CdiLayerPayload& into = a.cdiLayers.front();
        if (!from.conductivity.empty())
            into.conductivity = std::move(from.conductivity);
        if (!from.depthBreaks.empty())
            into.depthBreaks = std::move(from.depthBreaks);
    }
    if (iCdi && !bringsDepthBreaks) {
        // The layers hang from the ground: they follow a change of the station's elevation.
        const double shift = a.elevation - oldElevation;
        // Applies when the import brings conductivity without depth breaks, so the archived breaks
        // stay in use. If the elevation goes from 100 to 103, a break at 95 moves to 98. When the
        // old elevation was unknown there is no shift to apply, and breaks that are not finite
        // stay as they are.
        if (std::isfinite(oldElevation) && std::isfinite(a.elevation) && std::fabs(shift) > 1e-12) {
            core::archive::CdiLayerPayload& layer = a.cdiLayers.front();
            for (float& depth : layer.depthBreaks) {
                if (std::isfinite(depth))
                    depth = float(double(depth) + shift);
            }
            if (std::isfinite(layer.topElevation))
                layer.topElevation = float(double(layer.topElevation) + shift);
        }
    }

    mergeTemComponentsByName(a.temComponents, std::move(i.temComponents));
    mergeAuxChannelsByName(a.auxChannels, std::move(i.auxChannels));
}

// Leaves the channel with exactly one value, replacing the first of that name or adding a new one.
// The old abscissa is cleared because it belonged to the values just replaced.
void setAuxiliaryValue(StationPayload& station, const std::string& name, float value)
{
    for (AuxChannelPayload& channel : station.auxChannels) {
        if (channel.name == name) {
            channel.values.assign(1, value);
            channel.abscissa.clear();
            channel.kind = 2;
            return;
        }
    }
    AuxChannelPayload channel;
    channel.name = name;
    channel.values.assign(1, value);
    channel.kind = 2;
    station.auxChannels.push_back(std::move(channel));
}

// Modes other than Update, Append and Extend never look for a match, so all of their incoming
// stations are appended. The diagnostics pointer may be null.
LinePayload mergeIntoArchivedLine(LinePayload archived, LinePayload incoming, const QString& lineKey,
                                  ImportTargetMode targetMode, AppendSnapMode snapMode,
                                  AppendDiagnosticsWriter* diagnostics)
{
    LinePayload result = std::move(archived);
    // Makes room for the case that every incoming station is new, so the appends below do not
    // reallocate the vector while stations are being added.
    result.stations.reserve(result.stations.size() + incoming.stations.size());
    LineMergeState state(result.stations, result.minStationSpacing);
    std::map<std::pair<double, double>, std::size_t> byCoordinates;  // Update: exact positions seen
    const bool update = targetMode == ImportTargetMode::Update;
    const bool byStation = targetMode == ImportTargetMode::Append || targetMode == ImportTargetMode::Extend;

    for (StationPayload& p : incoming.stations) {
        const bool positioned = hasPosition(p);
        // Copied up front, because the station is moved from before its position is recorded. Only
        // positioned stations are used as keys, as NaN would break the map's ordering.
        const std::pair<double, double> position{p.easting, p.northing};
        StationMatch match;
        if (update) {
            const auto known = positioned ? byCoordinates.find(position) : byCoordinates.end();
            // A position repeated exactly within one Update goes to the same station as before,
            // although that station is already claimed or was only just appended. Without this
            // lookup the repeat would be added as a separate station.
            if (known != byCoordinates.end()) {
                match.index = known->second;
                match.found = true;
            } else {
                match = matchByPosition(p, state);
            }
        } else if (byStation) {
            match = matchByStation(p, state);
            // Snapping is a second attempt, made only when the station match fails, so it cannot
            // override a proper match.
            if (!match.found && snapMode != AppendSnapMode::None)
                match = snapToNearest(p, state, snapMode);
        }

        if (!match.found) {
            if (diagnostics) {
                ++diagnostics->appendNew;
                // The row is written while `p` still holds its data; the next step moves it away.
                diagnostics->writeRow(lineKey, p, nullptr, match, QStringLiteral("new"));
            }
            result.stations.push_back(std::move(p));
            if (update && positioned)
                byCoordinates[position] = result.stations.size() - 1;
            continue;
        }

        const std::size_t m = match.index;
        if (diagnostics) {
            ++diagnostics->appendMatched;
            if (match.snapped)
                ++diagnostics->appendSnapped;
            // Written before the merge, so that the row has the archived station as it was.
            diagnostics->writeRow(lineKey, p, &result.stations[m], match,
                                  match.snapped ? QStringLiteral("snapped") : QStringLiteral("matched"));
        }
        if (match.snapped && std::isfinite(match.deltaEast) && std::isfinite(match.deltaNorth)
            && std::isfinite(match.distance)) {
            // The offsets are put on the incoming station, and the merge then carries them into
            // the archived one as channels. They keep a record of how far the data was moved; the
            // azimuth is left out when both positions coincide.
            setAuxiliaryValue(p, "append_snap_delta_e_m", float(match.deltaEast));
            setAuxiliaryValue(p, "append_snap_delta_n_m", float(match.deltaNorth));
            setAuxiliaryValue(p, "append_snap_distance_m", float(match.distance));
            if (std::isfinite(match.azimuthDegrees))
                setAuxiliaryValue(p, "append_snap_azimuth_deg", float(match.azimuthDegrees));
        }
        mergeStationPayload(result.stations[m], std::move(p));
        // From here on the matching functions pass over this station, so the next incoming station
        // has to find another or be appended.
        state.claim(m);
        if (update && positioned)
            byCoordinates[position] = m;
    }
    if (diagnostics && state.claimedSkips() > 0)
        diagnostics->appendClaimedSkips += state.claimedSkips();
    return result;
}

}  // namespace qirdata
