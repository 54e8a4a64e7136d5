#pragma once

// Comparing survey lines by their two ends, and a line's direction from them. An Extend import
// passes over a source line whose ends match an archived line's within 1 m, either way round.

#include "core/ArchiveRecords.h"
#include "datareaders/LineEndpoints.h"

#include <optional>

namespace qirdata {

// From the entry's statistics alone (the blob is not read); none unless all four are finite.
std::optional<LineEndpoints> manifestLineEndpoints(const core::archive::ManifestLine& entry);
// The first and last stored station with a finite position; none without any.
std::optional<LineEndpoints> stationListEndpoints(const core::archive::LinePayload& payload);
// Start near start and end near end, or crossed (the line recorded the other way). Near: at most
// `tolerance` apart, a negative tolerance counting as 0. Any clear flag: no match.
bool endpointsMatch(const LineEndpoints& a, const LineEndpoints& b, double tolerance);
// Degrees clockwise from grid north in [0, 360); NaN when the ends coincide or are not finite.
double lineAzimuthDegrees(double startEasting, double startNorthing, double endEasting, double endNorthing);

}  // namespace qirdata
