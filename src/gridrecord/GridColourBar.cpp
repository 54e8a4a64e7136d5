/*
 * Gathers the inputs of a colour bar from a grid record: a thinned sample of its values, a display
 * range, ticks and a title. The sample is taken before the ticks because they are computed from it
 * together with the range, and nothing in the record is changed.
 */
#include "gridrecord/GridColourBar.h"

#include "export/ColourBarTicks.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridWindowRules.h"
#include "ui/common/ColourRangeMath.h"

#include <QFileInfo>

#include <algorithm>

namespace grid {

namespace {

constexpr int kColourBarSamples = 300000;
constexpr int kColourBarTicks = 5;

}  // namespace

QList<double> recordValueSample(const GridRecord& record, int maxCount)
{
    if (maxCount <= 0)
        return {};
    if (record.rasterCells.isLattice()) {
        const double noData = record.nullValues.isEmpty() ? double(kRasterEmptyValue) : record.nullValues.first();
        return sampleFiniteValues(record.rasterCells.latticeValues(), noData, maxCount);
    }
    QList<double> values;
    const qsizetype count = record.cells.size();
    // The division rounds down, so maxCount sets the stride and is not a hard cap: 500000 cells
    // with a maxCount of 300000 give step 1 and all 500000 values.
    const qsizetype step = std::max<qsizetype>(1, count / maxCount);
    values.reserve(count / step + 1);
    for (qsizetype k = 0; k < count; k += step)
        values.append(record.cells.at(k).value);
    return values;
}

bool collectColourBarData(const GridRecord& record, const QList<QRgb>& colourTable, QList<QRgb>* colours,
                          double* lower, double* upper, QList<double>* sampleValues, QList<double>* tickValues,
                          QString* title)
{
    if (!colours || !lower || !upper || !sampleValues || !tickValues || !title)
        return false;
    // One range feeds lower, upper and the ticks, so the ticks are worked out for the same ends
    // that the bar reports.
    const ui::ValueRange range = record.autoRange ? ui::makeIncreasingRange(record.dataMin, record.dataMax)
                                                  : ui::makeIncreasingRange(record.rangeMin, record.rangeMax);
    *colours = colourTable;
    *lower = range.first;
    *upper = range.second;
    *sampleValues = recordValueSample(record, kColourBarSamples);
    *tickValues = exporting::computeColourBarTickValues(*sampleValues, range.first, range.second, record.equalize,
                                                        kColourBarTicks);
    const QString base = QFileInfo(record.path).completeBaseName().trimmed();
    *title = base.isEmpty() ? record.name : base;
    return true;
}

}  // namespace grid
