/*
 * Styles grid records from IP rules and computes the value range that a clip percentage stands
 * for. A pass finds the first matching rule for each chosen record, applies stretch, inversion and
 * range in place, then fills or clears the station points. The range comes from the finite values
 * that survive the record's null rules, read straight from the lattice floats where there is a
 * lattice and cell by cell otherwise. Window effects stay with the caller: the pass uses callbacks
 * to show a record and to read points, and returns the sun-shading state.
 */
#include "gridrecord/IpRuleApply.h"

#include "grid/IpdPoints.h"
#include "gridrecord/FloatRankSelect.h"
#include "gridrecord/GridComputations.h"
#include "ui/common/ColourRangeMath.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace grid {

namespace {

// The record's null rules as plain bounds, tested once per value.
struct NullFilter {
    bool below = false;
    double threshold = 0.0;
    QList<std::pair<double, double>> bands;  // [low, high] around each finite null value

    explicit NullFilter(const GridRecord& r) : below(r.nullBelowEnabled), threshold(r.nullBelowThreshold)
    {
        // Infinite and NaN null values need no band, since keeps() drops non-finite values before
        // it looks at the bands.
        for (double n : r.nullValues) {
            if (std::isfinite(n))
                bands.append({n - nullTolerance(n), n + nullTolerance(n)});
        }
    }
    bool keeps(double v) const
    {
        // The threshold itself counts as null, and so do both ends of a band.
        if (!std::isfinite(v) || (below && v <= threshold))
            return false;
        for (const auto& [low, high] : bands) {
            if (v >= low && v <= high)
                return false;
        }
        return true;
    }
};

// Room for `count` values. A list of many megabytes is backed by huge pages where the system
// offers them on request: first touching hundreds of megabytes page by page costs more than the
// selection that follows.
void reserveLargeList(QList<double>* values, qsizetype count)
{
    values->reserve(count);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr quintptr kPage = 4096;
    const qsizetype bytes = count * qsizetype(sizeof(double));
    if (bytes < (qsizetype(64) << 20))
        return;
    // madvise needs a page-aligned start, so the start is rounded up and the end down, which keeps
    // the advice inside the buffer: data at 0x1010 gives a start of 0x2000. The result is ignored
    // because a refused hint changes no value.
    const quintptr start = (quintptr(values->data()) + kPage - 1) & ~(kPage - 1);
    const quintptr end = (quintptr(values->data()) + quintptr(bytes)) & ~(kPage - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace

QList<double> gridRecordValues(const GridRecord& record, int limit)
{
    QList<double> values;
    const heatmap::CellArray& cells = record.cells;
    if (cells.isEmpty())
        return values;
    const NullFilter filter(record);
    if (cells.isLattice()) {
        // The lattice's own floats (NaN where null) in cell order: no per-cell geometry.
        const QList<float>& raw = cells.latticeValues();
        const qsizetype n = raw.size();
        // The step counts raw entries, nulls included, so the limit is approximate: 1,000,000
        // entries with a limit of 3000 give step 333 and at most 3004 values.
        const qsizetype step = limit > 0 ? std::max<qsizetype>(1, n / limit) : 1;
        reserveLargeList(&values, step == 1 ? cells.size() : n / step + 1);
        const float* v = raw.constData();
        // With no null rules keeps() comes down to the finite test, so this loop gives the same
        // values without the filter.
        if (filter.bands.isEmpty() && !filter.below && step == 1) {
            for (qsizetype i = 0; i < n; ++i) {
                if (std::isfinite(v[i]))
                    values.append(v[i]);
            }
        } else {
            for (qsizetype i = 0; i < n; i += step) {
                if (filter.keeps(v[i]))
                    values.append(v[i]);
            }
        }
        return values;
    }
    const qsizetype n = cells.size();
    const qsizetype step = limit > 0 ? std::max<qsizetype>(1, n / limit) : 1;
    values.reserve(n / step + 1);
    for (qsizetype i = 0; i < n; i += step) {
        const double v = cells.at(i).value;
        if (filter.keeps(v))
            values.append(v);
    }
    return values;
}

std::optional<std::pair<double, double>> centralPercentileRangeOfRecord(const GridRecord& record, double percentage)
{
    const heatmap::CellArray& cells = record.cells;
    if (!cells.isLattice())
        return ui::computeCentralPercentileRange(gridRecordValues(record, -1), percentage);
    // A lattice's floats are selected where they lie: a copy of a large grid's values would cost
    // more to touch than the selection itself.
    const QList<float>& raw = cells.latticeValues();
    const NullFilter filter(record);
    // Both predicates must accept the same values as gridRecordValues, or a lattice and a plain
    // cell list with equal data could get different ranges.
    if (filter.bands.isEmpty() && !filter.below)
        return centralPercentileRangeOfFloats(raw.constData(), raw.size(), [](float v) { return std::isfinite(v); },
                                              percentage)
            .range;
    return centralPercentileRangeOfFloats(raw.constData(), raw.size(), [&filter](float v) { return filter.keeps(v); },
                                          percentage)
        .range;
}

bool isByteRgbComposite(const GridRecord& r)
{
    const QString suffix = QFileInfo(r.path.trimmed()).suffix().toLower();
    if (!r.imageRaster || !r.rgbComposite || r.bandValues.size() <= 2
        || (suffix != QLatin1String("tif") && suffix != QLatin1String("tiff")) || r.bandRangeMin.size() <= 2
        || r.bandRangeMax.size() <= 2)
        return false;
    // Half a unit of slack at each end admits a range of -0.5..255.5; a band of 0..1023 fails, as
    // does an infinite or NaN end. A fourth band is not looked at.
    for (int b = 0; b < 3; ++b) {
        const double lo = r.bandRangeMin[b];
        const double hi = r.bandRangeMax[b];
        if (!std::isfinite(lo) || !std::isfinite(hi) || lo < -0.5 || hi > 255.5)
            return false;
    }
    return true;
}

void applyIpRuleToRecord(GridRecord* record, const IpRule& rule)
{
    if (!record)
        return;
    record->equalize = rule.stretch == IpStretch::Histogram && !isByteRgbComposite(*record);
    record->invert = rule.invert;
    // Automatic ranging is the fallback for a rule without a clip percentage, for a record with no
    // loaded cells and for one whose values yield no range. rangeMin and rangeMax then keep their
    // old numbers.
    if (const std::optional<double> percent = ipRuleClipPercent(rule); percent && !record->cells.isEmpty()) {
        if (const auto range = centralPercentileRangeOfRecord(*record, *percent)) {
            record->autoRange = false;
            record->rangeMin = range->first;
            record->rangeMax = range->second;
            return;
        }
    }
    record->autoRange = true;
}

int applyIpRulesToRecord(GridRecord* record, const QList<IpRule>& rules)
{
    if (!record)
        return -1;
    const int index = firstMatchingIpRule(rules, record->path);
    if (index >= 0)
        applyIpRuleToRecord(record, rules[index]);
    return index;
}

IpApplyOutcome applyIpRulesToRecords(QList<GridRecord>* records, const IpApplyPass& pass)
{
    IpApplyOutcome out;
    out.sunShading = pass.sunShading;
    const IpRuleMatcher matcher(pass.rules);
    QHash<QString, QList<QPointF>> folderPoints;  // this pass only: each folder's file read once
    for (int i = 0; i < records->size(); ++i) {
        // Records outside the given ids are left untouched, station points included.
        if (pass.recordIds && !pass.recordIds->contains((*records)[i].recordId))
            continue;
        const int ruleIndex = matcher.firstMatch((*records)[i].path);
        if (!pass.recordIds)
            (*records)[i].visible = ruleIndex >= 0;
        if (ruleIndex >= 0) {
            const IpRule& rule = pass.rules[ruleIndex];
            out.matched = true;
            applyIpRuleToRecord(&(*records)[i], rule);
            if (pass.recordIds)
                pass.showRecord(i);
            if (pass.sunShadingCheckExists && i == pass.currentIndex) {
                out.currentMatched = true;
                out.sunShading = isByteRgbComposite((*records)[i]) ? false : rule.sunShade;
            }
        }
        // The reference is taken after showRecord has run, since a callback that makes the list
        // detach would invalidate one taken earlier.
        GridRecord& record = (*records)[i];
        if (ruleIndex < 0 || !pass.autoShowIpd) {
            record.ipStationPoints.clear();
            continue;
        }
        const QString folder = QFileInfo(record.path).absolutePath();
        auto it = folderPoints.find(folder);
        if (it == folderPoints.end())
            it = folderPoints.insert(folder, pass.readPoints(record.path));
        // The cached points are unshifted, because two grids in one folder can match rules with
        // different offsets. An empty read is cached too.
        record.ipStationPoints = shiftIpdPoints(*it, ipRuleIpdYOffset(pass.rules[ruleIndex]));
    }
    return out;
}

}  // namespace grid
