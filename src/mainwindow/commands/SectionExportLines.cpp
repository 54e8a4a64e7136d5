/*
 * Picks the lines a section export can use, a cell size to start from, and the colours each
 * section is drawn with. Only the line choice goes through the command context; the other steps
 * read the dataset and inputs passed in. Colour mappings and their errors are built as parallel
 * lists, and a further step can then widen the mappings to one common range.
 */
#include "mainwindow/commands/SectionExportLines.h"

#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "processing/SectionRaster.h"

#include <QCoreApplication>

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
        // The range test comes first because the order may name lines beyond lineCount: with order
        // 4, 0, 2 and three lines, 4 is dropped before any load is asked for.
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

QList<std::optional<SectionColourMapping>> sectionColourMappings(const SectionColourInputs& inputs,
                                                                  const core::ProjectDataset& dataset,
                                                                  const QList<int>& lines, QStringList* errors)
{
    const PerfScope scope(QStringLiteral("export.sections.colours"), QStringLiteral("lines=%1").arg(lines.size()));
    QList<const core::Line*> data;
    data.reserve(lines.size());
    // An index out of range becomes a null entry instead of being left out, so later positions do
    // not shift.
    for (int k : lines)
        data.append(k >= 0 && k < dataset.lines.size() ? &dataset.lines[k] : nullptr);
    const QList<SectionColourOutcome> outcomes = computeSectionColourScales(
        data, inputs,
        QCoreApplication::translate("mainwindow::SectionPipeline",
                                    "No displayed CDI section is available for its colourbar"));
    QList<std::optional<SectionColourMapping>> mappings;
    for (const SectionColourOutcome& outcome : outcomes) {
        if (outcome.scale && outcome.scale->valid) {
            mappings << SectionColourMapping{outcome.scale->colours, outcome.scale->minimum, outcome.scale->maximum};
            // The empty text keeps errors in step with mappings.
            errors->append(QString());
        } else {
            mappings << std::nullopt;
            errors->append(outcome.error);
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
    // Without a finite range lo stays +infinity and hi -infinity, so this catches that case too.
    // Ranges 10..50 and 5..30 give 5..50; a lone 7..7 returns false and changes nothing.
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
