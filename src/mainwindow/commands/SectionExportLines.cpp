#include "mainwindow/commands/SectionExportLines.h"

#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/widgets/ShellNeighbours.h"
#include "processing/SectionRaster.h"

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

}  // namespace mainwindow
