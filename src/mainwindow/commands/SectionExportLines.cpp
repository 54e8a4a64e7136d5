#include "mainwindow/commands/SectionExportLines.h"

#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "processing/SectionRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

QList<int> loadedLinesInWindowOrder(CommandContext& context, int lineCount)
{
    QList<int> order = context.lineOrder().order();
    if (order.isEmpty()) {
        for (int i = 0; i < lineCount; ++i)
            order << i;
    }
    QList<int> loaded;
    for (int k : order) {
        if (k >= 0 && k < lineCount && context.ensureLineLoaded(k))
            loaded << k;
    }
    return loaded;
}

std::pair<double, double> firstTypicalSectionCellSize(const core::ProjectDataset& dataset, const QList<int>& lines)
{
    for (int k : lines) {
        const auto [w, h] = processing::typicalSectionCellSize(dataset.lines[k]);
        if (w > 0.0 && h > 0.0)
            return {w, h};
    }
    return {1.0, 1.0};
}

QList<std::optional<SectionColourMapping>> sectionColourMappings(CommandContext& context, const QList<int>& lines,
                                                                  QStringList* errors)
{
    QList<std::optional<SectionColourMapping>> mappings;
    for (int k : lines) {
        SectionColourMapping mapping;
        QString error;
        if (context.sections().sectionColourMapping(k, &mapping.colours, &mapping.minimum, &mapping.maximum, &error)) {
            mappings << mapping;
            errors->append(QString());
        } else {
            mappings << std::nullopt;
            errors->append(error);
        }
    }
    return mappings;
}

bool shareSectionColourRange(QList<std::optional<SectionColourMapping>>* mappings)
{
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const std::optional<SectionColourMapping>& mapping : *mappings) {
        if (mapping && std::isfinite(mapping->minimum) && std::isfinite(mapping->maximum)) {
            lo = std::min(lo, mapping->minimum);
            hi = std::max(hi, mapping->maximum);
        }
    }
    if (!(lo < hi))
        return false;
    for (std::optional<SectionColourMapping>& mapping : *mappings) {
        if (mapping) {
            mapping->minimum = lo;
            mapping->maximum = hi;
        }
    }
    return true;
}

}  // namespace mainwindow
