/*
 * Prepares and reports a plan-grid export: it snaps an extent to whole cells, estimates the memory
 * the grids take, picks the footprint samples and words the channel results. The region from
 * computeGridRegion feeds both the memory check and the sample selection, so it has to exist
 * first. Nothing is kept between calls; selectFootprintSamples works by growing two parallel lists
 * in the runner input.
 */
#include "processing/PlanGridRecords.h"

#include "processing/PlanFields.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace processing::plangrid {

GridRegion computeGridRegion(const QRectF& extent, double cellSize)
{
    GridRegion region;
    if (!extent.isValid() || !(extent.width() > 0) || !(extent.height() > 0) || !std::isfinite(cellSize)
        || !(cellSize > 0))
        return region;
    const QRectF r = extent.normalized();
    const double c = cellSize;
    // Edges move outward to multiples of the cell size, so the extent is never cut. With cell size
    // 10, x from 12 to 47 becomes 10 to 50, which is 4 columns.
    region.xmin = std::floor(r.left() / c) * c;
    region.xmax = std::ceil(r.right() / c) * c;
    region.ymin = std::floor(r.top() / c) * c;
    region.ymax = std::ceil(r.bottom() / c) * c;
    region.cellSize = c;
    const long long nx = std::llround((region.xmax - region.xmin) / c);
    const long long ny = std::llround((region.ymax - region.ymin) / c);
    // A count beyond int cannot be gridded; it stays 0 so the region reads as invalid.
    auto toCount = [](long long n) { return n < 1 ? 1 : (n > 2147483647LL ? 0 : int(n)); };
    region.nx = toCount(nx);
    region.ny = toCount(ny);
    return region;
}

quint64 estimatePlanGridRunBytes(const GridRegion& region, int channelsAtOnce)
{
    // Clamped before the unsigned casts, as a negative count would wrap to a huge one. A region
    // with a zero count estimates 0 bytes and passes the memory check, so isValidGridRegion has to
    // catch it.
    const quint64 cells = quint64(std::max(region.nx, 0)) * quint64(std::max(region.ny, 0));
    // For 1000 by 1000 cells and 4 channels at once this is 1,000,000 * 37 = 37,000,000 bytes.
    return cells * (1u + 9u * quint64(std::max(channelsAtOnce, 1)));
}

QString planGridMemoryRefusal(const GridRegion& region, int channelsAtOnce, quint64 limitBytes)
{
    const quint64 bytes = estimatePlanGridRunBytes(region, channelsAtOnce);
    // A limit of 0 turns the check off.
    if (limitBytes == 0 || bytes <= limitBytes)
        return {};
    const QLocale c = QLocale::c();
    return QCoreApplication::translate("PlanGridExport",
                                       "The grids need about %1 of memory (%2 \u00d7 %3 cells, %4 at once), more than "
                                       "the %5 this machine has. Choose a larger cell size or a smaller region.")
        .arg(c.formattedDataSize(qint64(std::min<quint64>(bytes, quint64(INT64_MAX))), 1),
             QString::number(region.nx), QString::number(region.ny), QString::number(std::max(channelsAtOnce, 1)),
             c.formattedDataSize(qint64(limitBytes), 1));
}

void selectFootprintSamples(const PlanMapSampleSet& samples, const QSet<int>& lineIndices, const GridRegion& region,
                            PlanGridExportRunnerInput& input)
{
    const qsizetype count = samples.points.size();
    const qsizetype before = input.sampleIndices.size();
    // Sharing the whole point list is possible only when no earlier call has put entries in the
    // input.
    const bool fresh = before == 0 && input.samplePositions.isEmpty();
    input.sampleIndices.reserve(before + count);
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF& p = samples.points[i];
        if (!lineIndices.contains(samples.lineIndices[i]))
            continue;
        if (p.x() < region.xmin || p.x() > region.xmax || p.y() < region.ymin || p.y() > region.ymax)
            continue;
        input.sampleIndices.append(int(i));
    }
    // Every point kept (the usual run): the positions are the set's own, shared, not copied.
    if (fresh && input.sampleIndices.size() == count) {
        input.samplePositions = samples.points;
        return;
    }
    input.sampleIndices.squeeze();
    input.samplePositions.reserve(input.sampleIndices.size());
    // Starts at the first index added by this call: earlier entries already have their positions,
    // and position k must stay that of index k.
    for (qsizetype k = before; k < input.sampleIndices.size(); ++k)
        input.samplePositions.append(samples.points[input.sampleIndices[k]]);
}

QString channelResultWord(const PlanGridExportChannelResult& result)
{
    // The order sets the precedence: cancelled wins over skipped, and skipped over succeeded. A
    // result with no flag set reads as FAIL.
    if (result.cancelled)
        return QStringLiteral("CANCELLED");
    if (result.skipped)
        return QStringLiteral("SKIPPED");
    if (result.succeeded)
        return QStringLiteral("OK");
    return QStringLiteral("FAIL");
}

QString formatChannelResultLog(const PlanGridExportChannelResult& result, int index, int total)
{
    QString line = QStringLiteral("[%1/%2] channel=%3 result=%4 status=%5 elapsed_ms=%6")
                       .arg(index)
                       .arg(total)
                       .arg(result.channel, channelResultWord(result), result.status)
                       .arg(result.elapsedMs);
    if (!result.details.trimmed().isEmpty())
        line += QStringLiteral(" details=%1").arg(result.details);
    return line;
}

}  // namespace processing::plangrid
