#include "mainwindow/DigitisedLineSamples.h"

#include "core/ProjectDataset.h"

namespace mainwindow {

PlanMapSampleList buildDigitisedLineSamples(const core::ProjectDataset& dataset,
                                            const core::digitising::DigitisingService* digitising,
                                            const QString& linePath, int surface, int dataType, double scalar,
                                            const AuxNullValueTable& nulls, const QString& auxChannel,
                                            bool includeAux)
{
    if (!digitising || linePath.isEmpty() || surface < 1)
        return {};
    const int index = int(dataset.linePaths().indexOf(linePath));
    if (index < 0)
        return {};
    std::optional<core::digitising::DigitisedLine> digitised = digitising->surface(linePath, surface);
    if (!digitised || digitised->nodes.isEmpty())
        return {};
    DigitisedLineInput input;
    input.linePath = linePath;
    input.lineKey = planMapLineKey(dataset, index);
    input.nodes = std::move(digitised->nodes);
    if (index < dataset.lines.size() && !dataset.lines.at(index).stations.isEmpty()) {
        input.line = dataset.lines.at(index);
        input.needsSectionFill = true;
    }
    return buildDigitisedPlanMapSamples({std::move(input)}, dataType, scalar, nulls, auxChannel, includeAux, {});
}

}  // namespace mainwindow
