#pragma once

// A hole's down-hole logs in the section: each channel's bars, curve and outlines, placed in
// their slots beside the trace. Internal to the drilling library.

#include "drilling/SectionBars.h"
#include "drilling/SectionCurves.h"

namespace core::drilling::section {

void appendHoleLogs(Shared& shared, BarBuilder& bars, CurveBuilder& curves, BorderBuilder& borders, LogNodes& nodes,
                    const Hole& hole, const Configuration& configuration, const SectionFrame& frame,
                    const DisplayRanges& ranges, DrillingOverlay* overlay);

}  // namespace core::drilling::section
