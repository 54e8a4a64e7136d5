/*
 * Produces the SVG legends that go with an exported grid image: a triangle for three bands, or a
 * bar plus a histogram for a single-valued grid. A writer's failure does not stop the work; its
 * reason is added to the caller's list, which must not be null.
 */
#include "grid/widgets/GeoTiffColourBars.h"

#include "export/ColourBarTicks.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridColourBar.h"
#include "gridrecord/GridRecord.h"
#include "gridrecord/GridWindowRules.h"
#include "processing/LegendFiles.h"
#include "processing/RgbCompositeLegend.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace grid {

namespace {

// Only the last suffix is dropped, so "survey.v2.grd" is titled "survey.v2".
QString legendTitleOf(const GridRecord& record)
{
    const QString base = QFileInfo(record.path).completeBaseName().trimmed();
    return base.isEmpty() ? record.name : base;
}

void noteSvgFailure(QStringList* warnings, const QString& path, const QString& error, const QString& fallback)
{
    const QString reason = error.trimmed();
    warnings->append(QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), reason.isEmpty() ? fallback : reason));
}

}  // namespace

void writeRgbCompositeColourBar(const GridRecord& r, const QString& colourBarPath, QStringList* warnings)
{
    QList<double> ticks[3];
    QString labels[3];
    // Each per-band list may be shorter than three; a band beyond its end gets a default name, the
    // common empty value, no samples or a NaN limit.
    for (int b = 0; b < 3; ++b) {
        labels[b] = b < r.bandNames.size() && !r.bandNames[b].isEmpty() ? r.bandNames[b]
                                                                         : QStringLiteral("Band %1").arg(b + 1);
        const double nodata = b < r.bandNullValues.size() ? r.bandNullValues[b] : double(kRasterEmptyValue);
        const QList<double> samples =
            b < r.bandValues.size() ? sampleFiniteValues(r.bandValues[b], nodata, 300000) : QList<double>();
        double lo = b < r.bandRangeMin.size() ? r.bandRangeMin[b] : qQNaN();
        double hi = b < r.bandRangeMax.size() ? r.bandRangeMax[b] : qQNaN();
        // Both limits are replaced together, even if just one is bad. A stored range of 5 to 5
        // with samples from 2 to 9 becomes 2 to 9; without samples the stored limits go on
        // unchanged.
        if ((!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) && !samples.isEmpty()) {
            const auto [mn, mx] = std::minmax_element(samples.begin(), samples.end());
            lo = *mn;
            hi = *mx;
        }
        ticks[b] = exporting::computeColourBarTickValues(samples, lo, hi, r.equalize, 5);
    }
    QString error;
    if (!processing::writeRgbCompositeLegendSvg(colourBarPath, ticks[0], ticks[1], ticks[2], labels[0], labels[1],
                                                labels[2], r.equalize, &error, legendTitleOf(r)))
        noteSvgFailure(warnings, colourBarPath, error, QStringLiteral("failed to write RGB triangle colour-bar sidecar"));
}

bool writeScalarColourBars(const GridRecord& r, const QList<QRgb>& colourTable, bool horizontal,
                           const QString& colourBarPath, const QString& histogramPath, QStringList* warnings)
{
    QList<QRgb> colours;
    double lower = 0.0;
    double upper = 0.0;
    QList<double> values;
    QList<double> ticks;
    QString barTitle;
    // Both outcomes must be tested, because the collector can succeed and still return no colours.
    if (!collectColourBarData(r, colourTable, &colours, &lower, &upper, &values, &ticks, &barTitle)
        || colours.isEmpty())
        return false;
    const QString title = legendTitleOf(r);
    const QString dataType = QStringLiteral("Grid value");
    const QString units = QStringLiteral("[Units]");
    QString error;
    if (!processing::writeLegendSvg(colourBarPath, colours, lower, upper, dataType, horizontal ? 1 : 0, ticks, &error,
                                    title, units))
        noteSvgFailure(warnings, colourBarPath, error, QStringLiteral("failed to write colour-bar sidecar"));
    // Cleared so that a message from the colour bar is not reported again for the histogram, which
    // is tried even when the bar failed.
    error.clear();
    if (!processing::writeHistogramSvg(histogramPath, values, colours, lower, upper, dataType, r.equalize, &error,
                                       title, units))
        noteSvgFailure(warnings, histogramPath, error, QStringLiteral("failed to write histogram sidecar"));
    // True means there was something to draw, not that both files exist; failures show only in the
    // warnings.
    return true;
}

}  // namespace grid
