#include "processing/PlanGridRecords.h"

#include "processing/PlanFields.h"

#include <QRectF>

#include <cmath>

namespace processing::plangrid {

GridRegion computeGridRegion(const QRectF& extent, double cellSize)
{
    GridRegion region;
    if (!extent.isValid() || !(extent.width() > 0) || !(extent.height() > 0) || !std::isfinite(cellSize)
        || !(cellSize > 0))
        return region;
    const QRectF r = extent.normalized();
    const double c = cellSize;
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

void selectFootprintSamples(const PlanMapSampleSet& samples, const QSet<int>& lineIndices, const GridRegion& region,
                            PlanGridExportRunnerInput& input)
{
    const qsizetype count = samples.points.size();
    const qsizetype before = input.sampleIndices.size();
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
    for (qsizetype k = before; k < input.sampleIndices.size(); ++k)
        input.samplePositions.append(samples.points[input.sampleIndices[k]]);
}

QString channelResultWord(const PlanGridExportChannelResult& result)
{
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
