/*
 * Reduces a line to its two end positions, from manifest statistics or from stored stations, and
 * compares two such pairs or derives a direction. Both extractors return either a complete pair
 * with both flags set or nothing, so the flag check in endpointsMatch matters only for ends built
 * another way.
 */
#include "import/EndpointMatch.h"

#include "core/Nan.h"
#include "core/archive/Manifest.h"

#include <cmath>

namespace qirdata {

namespace {

using core::kNaN;

LineEndpoints bothEnds(double startEasting, double startNorthing, double endEasting, double endNorthing)
{
    LineEndpoints ends;
    ends.hasStart = true;
    ends.hasEnd = true;
    ends.startEasting = startEasting;
    ends.startNorthing = startNorthing;
    ends.endEasting = endEasting;
    ends.endNorthing = endNorthing;
    return ends;
}

// Compares squares, which spares the root: offsets of 3 and 4 give 25 and pass at tolerance 5.
// Squaring drops the sign of the tolerance, so the caller must pass one that is not negative.
bool pointsNear(double e1, double n1, double e2, double n2, double tolerance)
{
    const double dE = e1 - e2;
    const double dN = n1 - n2;
    return dE * dE + dN * dN <= tolerance * tolerance;  // NaN compares false
}

}  // namespace

std::optional<LineEndpoints> manifestLineEndpoints(const core::archive::ManifestLine& entry)
{
    const core::archive::LineStatistics stats = core::archive::lineStatisticsFromManifest(entry);
    if (!std::isfinite(stats.startEasting) || !std::isfinite(stats.startNorthing) || !std::isfinite(stats.endEasting)
        || !std::isfinite(stats.endNorthing))
        return std::nullopt;
    return bothEnds(stats.startEasting, stats.startNorthing, stats.endEasting, stats.endNorthing);
}

// With a single usable station both ends are that station, which still counts as a result.
// Stations without a finite position are skipped wherever they occur, so the ends may lie inside
// the list.
std::optional<LineEndpoints> stationListEndpoints(const core::archive::LinePayload& payload)
{
    const core::archive::StationPayload* first = nullptr;
    const core::archive::StationPayload* last = nullptr;
    for (const core::archive::StationPayload& station : payload.stations) {
        if (!std::isfinite(station.easting) || !std::isfinite(station.northing))
            continue;
        if (!first)
            first = &station;
        last = &station;
    }
    if (!first)
        return std::nullopt;
    return bothEnds(first->easting, first->northing, last->easting, last->northing);
}

bool endpointsMatch(const LineEndpoints& a, const LineEndpoints& b, double tolerance)
{
    if (!a.hasStart || !a.hasEnd || !b.hasStart || !b.hasEnd)
        return false;
    // At 0 only identical positions match; a NaN tolerance passes through here and matches
    // nothing.
    const double t = tolerance < 0.0 ? 0.0 : tolerance;
    if (pointsNear(a.startEasting, a.startNorthing, b.startEasting, b.startNorthing, t)
        && pointsNear(a.endEasting, a.endNorthing, b.endEasting, b.endNorthing, t))
        return true;
    // Both ends must agree in the same orientation; testing each end on its own would also accept
    // lines that merely share one end.
    return pointsNear(a.startEasting, a.startNorthing, b.endEasting, b.endNorthing, t)
           && pointsNear(a.endEasting, a.endNorthing, b.startEasting, b.startNorthing, t);
}

double lineAzimuthDegrees(double startEasting, double startNorthing, double endEasting, double endNorthing)
{
    const double dE = endEasting - startEasting;
    const double dN = endNorthing - startNorthing;
    if (!std::isfinite(dE) || !std::isfinite(dN) || (dE == 0.0 && dN == 0.0))
        return kNaN;
    // East goes first so that the angle starts at north and grows clockwise: due east gives 90,
    // and due west gives -90, which becomes 270 below.
    double degrees = std::atan2(dE, dN) * 57.29577951308232;
    if (degrees < 0.0)
        degrees += 360.0;
    if (degrees >= 360.0)  // a tiny negative angle plus 360 rounds up to 360
        degrees = 0.0;
    return degrees;
}

}  // namespace qirdata
