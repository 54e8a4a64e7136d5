#pragma once

#include "mainwindow/PlanMapSamples.h"

namespace mainwindow {

// The plan-map samples of one line's nodes on a digitised surface, by the rules of the full
// digitised build: nodes missing a position or values take them from the line's section when the
// line is loaded, and the auxiliary value of the nearest station is attached when asked. Empty
// without a service, for a surface below 1, a path that is not a dataset line, or no nodes.
PlanMapSampleList buildDigitisedLineSamples(const core::ProjectDataset& dataset,
                                            const core::digitising::DigitisingService* digitising,
                                            const QString& linePath, int surface, int dataType, double scalar,
                                            const AuxNullValueTable& nulls, const QString& auxChannel,
                                            bool includeAux);

}  // namespace mainwindow
