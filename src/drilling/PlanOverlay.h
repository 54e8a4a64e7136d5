#pragma once

// The drill holes of the plan views as one overlay, and the hole filter every view shares.

#include "drilling/DrillingOverlay.h"

#include <QList>

namespace core::drilling {

struct Configuration;
struct Hole;

// Collars, labels and (with plan traces on) the projected traces of the holes that pass the
// filter, in east and north.
DrillingOverlay buildPlanOverlay(const QList<Hole>& holes, const Configuration& configuration);

// Whether the hole matches the id filter or has data in a filter channel.
bool holePassesFilter(const Hole& hole, const Configuration& configuration);

// Whether the hole has a finite value or a non-blank text in an enabled filter channel; true
// when no channel filters or the configuration has no sources.
bool holeHasFilterChannelData(const Hole& hole, const Configuration& configuration);

}  // namespace core::drilling
