// Loading one grid at once for the operations that cannot wait for the background queue, with
// the automatic colour clip the background path leaves to the user.

#include "grid/widgets/TilvaneWindow.h"

#include "gridrecord/GridBands.h"
#include "gridrecord/GridWindowRules.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/IpRuleApply.h"
#include "ui/common/ColourRangeMath.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {



// Index of a preset percentage, -1 for any other.
int presetIndex(double percent)
{
    // A percentage counts as a preset when it lies within 1e-6 of one, so a value that picked up
    // rounding noise still finds its cache slot: a preset plus 0.0000005 matches, a preset plus
    // 0.00001 gives -1.
    for (std::size_t k = 0; k < grid::kStandardClipPercents.size(); ++k) {
        if (std::abs(percent - grid::kStandardClipPercents[k]) < 1e-6)
            return int(k);
    }
    return -1;
}

std::optional<std::pair<double, double>> rangeFromCache(const grid::PercentileRanges& cache, double percent,
                                                         const QList<double>& values)
{
    const int k = presetIndex(percent);
    // A preset slot may be empty, in which case the range is worked out from the values, just as
    // for a percentage that is no preset.
    if (k >= 0 && cache[k])
        return cache[k];
    return ui::computeCentralPercentileRange(values, percent);
}

}  // namespace

// Runs the load on the calling thread and returns true only if the record ends up usable. The new
// data is built in a separate record and moved into place at the end, so a failed load leaves the
// old display settings untouched. The error pointer may be null; on success its text is cleared.
bool TilvaneWindow::hydrateGridRecord(int recordIndex, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (recordIndex < 0 || recordIndex >= m_records.size())
        return fail(QStringLiteral("Internal error"));
    GridRecord& old = m_records[recordIndex];
    // A record already marked loaded is never read again here: it either has cells to draw or
    // repeats its stored error.
    if (old.loaded) {
        if (old.hasRenderableData()) {
            if (error)
                error->clear();
            return true;
        }
        return fail(old.loadError.isEmpty() ? QStringLiteral("Grid has no renderable cells") : old.loadError);
    }
    GridRecord loaded;
    QString text;
    grid::LoadOptions options;
    options.generateHistogramSidecar = defaultGenerateHistogramSidecar();
    if (!m_gridLoader(old.path, &loaded, &text, old.grdFlavor, options)) {
        // A failed read also counts as loaded, so the next call returns this error without going
        // back to the disk. Clearing the flag, as releaseGridCells does, allows another attempt.
        old.loaded = true;
        old.loadError = text;
        return fail(text);
    }
    // The loader filled a blank record, so identity and user settings have to be carried over by
    // hand before the old one is replaced.
    loaded.recordId = old.recordId;
    loaded.equalize = old.equalize;
    loaded.visible = old.visible;
    loaded.transparency = old.transparency;
    loaded.lutPath = old.lutPath;
    loaded.invert = old.invert;
    loaded.clipPercent = old.clipPercent;
    loaded.bandClipPercent = old.bandClipPercent;
    loaded.ipStationPoints = old.ipStationPoints;
    loaded.grdFlavor = old.grdFlavor;
    // Either side can switch the automatic range off; it stays on only if both the old record and
    // the loader want it.
    loaded.autoRange = old.autoRange && loaded.autoRange;
    loaded.loaded = true;
    loaded.loadError.clear();

    const bool eightBit = grid::isByteRgbComposite(loaded);
    if (eightBit) {
        loaded.equalize = false;
        loaded.autoRange = true;
    } else if (loaded.rgbComposite) {
        const int n = int(loaded.bandValues.size());
        // The per-band lists get at least three entries even with fewer bands. With two bands, m
        // is 3, the loop below fills entries 0 and 1, and entry 2 keeps its padding.
        const int m = std::max(n, 3);
        for (QList<double>* list : {&loaded.bandRangeMin, &loaded.bandRangeMax, &loaded.bandClipPercent}) {
            while (list->size() < m)
                list->append(0.0);
        }
        for (double& p : loaded.bandClipPercent) {
            // NaN is the one marker for a band without a clip percentage, so infinities are folded
            // into it.
            if (!std::isfinite(p))
                p = std::numeric_limits<double>::quiet_NaN();
        }
        loaded.bandPercentClipCache.resize(std::max<qsizetype>(loaded.bandPercentClipCache.size(), m));
        for (int b = 0; b < n; ++b) {
            const QList<double> values = grid::finiteValuesExcluding(loaded.bandValues[b], grid::bandNullValue(loaded, b));
            if (values.isEmpty()) {
                loaded.bandClipPercent[b] = std::numeric_limits<double>::quiet_NaN();
                loaded.bandPercentClipCache[b] = {};
                continue;
            }
            loaded.bandPercentClipCache[b] = grid::computePercentileRanges(values);
            const std::optional<double> p = ui::chooseAutoPercentile(values);
            const auto range = p ? rangeFromCache(loaded.bandPercentClipCache[b], *p, values) : std::nullopt;
            if (!range) {
                // The band's minimum and maximum stay as they were; only the percentage is marked
                // as not set.
                loaded.bandClipPercent[b] = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            loaded.bandRangeMin[b] = range->first;
            loaded.bandRangeMax[b] = range->second;
            loaded.bandClipPercent[b] = *p;
        }
    }
    if (loaded.rgbComposite) {
        grid::rebuildRgbCompositeImage(&loaded);
    } else {
        const QList<double> values = collectRecordValues(loaded, 300000);
        if (!values.isEmpty()) {
            // The cache is filled even when the automatic range is off; only the choice of a range
            // below depends on that flag.
            loaded.percentClipCache = grid::computePercentileRanges(values);
            if (loaded.autoRange) {
                if (const std::optional<double> p = ui::chooseAutoPercentile(values)) {
                    if (const auto range = rangeFromCache(loaded.percentClipCache, *p, values)) {
                        // The chosen clip is now stored as an explicit range, so the automatic
                        // flag must go off with it.
                        loaded.autoRange = false;
                        loaded.rangeMin = range->first;
                        loaded.rangeMax = range->second;
                        loaded.clipPercent = *p;
                    }
                }
            }
        }
    }
    // Read now because the move below overwrites the record that old refers to.
    const bool copiedSettings = old.keepDisplaySettings;
    grid::keepDisplayStateOnReload(old, &loaded);
    m_records[recordIndex] = std::move(loaded);
    // As after a background read: the rules style a fresh grid, never one whose settings were carried over.
    if (m_records[recordIndex].visible && m_ipTools.rulesApplied && m_options.ipRules && !copiedSettings)
        applyIpRulesToGrid(&m_records[recordIndex]);
    if (eightBit && recordIndex == m_currentIndex && m_sunShadeEnableCheck && m_sunShadeEnableCheck->isChecked()) {
        // With signals blocked, unticking the box triggers no slots, and the sync call below
        // passes the change on once.
        const QSignalBlocker block(m_sunShadeEnableCheck);
        m_sunShadeEnableCheck->setChecked(false);
        syncSunShadingFromControls();
    }
    if (error)
        error->clear();
    return true;
}

// Drops the bulky arrays but keeps the record and its settings. Clearing the loaded flag makes the
// next hydrateGridRecord call read the file again, and the keep flags tell that reload to preserve
// the display state. Generated records and those not loaded are left alone.
void TilvaneWindow::releaseGridCells(int recordIndex)
{
    if (recordIndex < 0 || recordIndex >= m_records.size())
        return;
    GridRecord& r = m_records[recordIndex];
    if (r.generated || !r.loaded)
        return;
    r.cells = {};
    r.rasterCells = {};
    r.bandValues = {};
    r.rasterImage = {};
    r.gradientX = {};
    r.gradientY = {};
    r.gradientMask = {};
    r.gradientsValid = false;
    r.previewImage = {};
    r.previewMask = {};
    r.previewValues = {};
    r.previewValid = false;
    r.loaded = false;
    r.keepDisplaySettings = true;
    r.keepViewOnReload = true;
}

// Returns the clip range of one band, or nothing for a null record, a record that is no composite
// or a band out of range. A preset found in the cache avoids a pass over the band's values.
std::optional<std::pair<double, double>> TilvaneWindow::bandPercentileRange(GridRecord* record, int band,
                                                                            double percent)
{
    if (!record || !record->rgbComposite || band < 0 || band >= record->bandValues.size())
        return std::nullopt;
    // Must come before the lookup: it guarantees a slot for each valid band index, even if the
    // cache was never filled.
    record->bandPercentClipCache.resize(std::max<qsizetype>(record->bandValues.size(), 3));
    const int k = presetIndex(percent);
    if (k >= 0 && record->bandPercentClipCache[band][k])
        return record->bandPercentClipCache[band][k];
    const QList<double> values = grid::finiteValuesExcluding(record->bandValues[band], grid::bandNullValue(*record, band));
    // Other percentages have no slot, so they are computed anew on each request and not stored.
    if (k < 0)
        return ui::computeCentralPercentileRange(values, percent);
    // One miss fills the slots of this band for all presets together, so switching between them
    // later needs no new pass where a range was found.
    record->bandPercentClipCache[band] = grid::computePercentileRanges(values);
    return record->bandPercentClipCache[band][k];
}
