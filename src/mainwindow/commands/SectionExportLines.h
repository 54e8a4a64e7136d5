#pragma once
// What the section exports take from the window before their work leaves the GUI thread.

#include <QList>
#include <QRgb>
#include <QStringList>

#include <optional>
#include <utility>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

class CommandContext;
struct SectionColourInputs;

// Lines in the window's order (every line when it keeps none) that are in memory now; the
// others start loading and wait for a later run.
QList<int> loadedLinesInWindowOrder(CommandContext& context, int lineCount);

// Cell width and height of the first of the lines that has a usable typical cell; 1 x 1 when none has.
std::pair<double, double> firstTypicalSectionCellSize(const core::ProjectDataset& dataset, const QList<int>& lines);

struct SectionColourMapping {
    QList<QRgb> colours;
    double minimum = 0.0;
    double maximum = 0.0;
};

// Per line of the dataset, the colours the window shows its section with (from inputs the window
// gave beforehand), or why there are none (in errors). Safe to run on a worker while the dataset
// is not changed.
QList<std::optional<SectionColourMapping>> sectionColourMappings(const SectionColourInputs& inputs,
                                                                  const core::ProjectDataset& dataset,
                                                                  const QList<int>& lines, QStringList* errors);

// Gives every mapping the range from the lowest minimum to the highest maximum among them; false
// when there is none to share.
bool shareSectionColourRange(QList<std::optional<SectionColourMapping>>* mappings);

}  // namespace mainwindow
