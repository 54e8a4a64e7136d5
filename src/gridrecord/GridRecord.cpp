#include "gridrecord/GridRecord.h"

#include <algorithm>
#include <cmath>

namespace grid {

double GridStatistics::standardDeviation() const
{
    return validCount < 2 ? 0.0 : std::sqrt(sumSquaredDeviations / (validCount - 1));
}

double GridStatistics::coefficientOfVariation() const
{
    if (!std::isfinite(mean) || std::abs(mean) <= 1e-12)
        return std::numeric_limits<double>::quiet_NaN();
    return validCount < 2 ? 0.0 : standardDeviation() / std::abs(mean) * 100.0;
}

double GridStatistics::range() const
{
    return std::isfinite(min) && std::isfinite(max) ? max - min : std::numeric_limits<double>::quiet_NaN();
}

int GridStatistics::nullCount() const
{
    return std::max(0, cellCount - validCount);
}

bool GridRecord::hasRenderableData() const
{
    if (imageRaster)
        return !rasterImage.isNull();
    return !cells.isEmpty();
}

void GridRecord::copyColourSettingsTo(GridRecord* other) const
{
    if (!other)
        return;
    other->equalize = equalize;
    other->lutPath = lutPath;
    other->invert = invert;
    other->autoRange = autoRange;
    other->rangeMin = rangeMin;
    other->rangeMax = rangeMax;
    other->clipPercent = clipPercent;
    other->focusRangeEnabled = focusRangeEnabled;
    other->focusMin = focusMin;
    other->focusMax = focusMax;
    other->bandRangeMin = bandRangeMin;
    other->bandRangeMax = bandRangeMax;
    other->bandClipPercent = bandClipPercent;
}

void normaliseAddedRecord(GridRecord* record)
{
    if (!record)
        return;
    // NaN transparency is not a factor: it becomes opaque.
    record->transparency = std::isnan(record->transparency) ? 1.0 : std::clamp(record->transparency, 0.0, 1.0);
    if (!std::isfinite(record->rangeMin))
        record->rangeMin = record->dataMin;
    if (!std::isfinite(record->rangeMax))
        record->rangeMax = record->dataMax;
}

}  // namespace grid
