#pragma once

namespace core {

struct Line;
struct Station;
struct StationSeries;

// The station's first series named "SCT" whose "sectionProduct" metadata is "SCT"; null when none.
const StationSeries* findSctSectionProduct(const Station& station);

}  // namespace core

// The station's first series named "DOI_CDI" or "CDI" whose "sectionProduct" metadata is "CDI";
// null when none. Names and texts compare exactly.
const core::StationSeries* findDoiCdiLayerSet(const core::Station& station);
