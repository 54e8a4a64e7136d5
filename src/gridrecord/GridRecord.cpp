/*
 * Derives figures from stored statistics sums, moves colour settings between records, and turns a
 * record into a settings map and back. The statistics methods work from counts and sums already
 * held in the struct and read no cells. storedRecordValues and restoredRecord share their key
 * strings, so a key renamed in one must be renamed in the other.
 */
#include "gridrecord/GridRecord.h"

#include <algorithm>
#include <cmath>

namespace grid {

double GridStatistics::standardDeviation() const
{
    // Divides by n - 1: values 2, 4 and 6 have squared deviations summing to 8, so the result is
    // sqrt(8 / 2) = 2.
    return validCount < 2 ? 0.0 : std::sqrt(sumSquaredDeviations / (validCount - 1));
}

double GridStatistics::coefficientOfVariation() const
{
    // Tested before the count, so an empty set, whose mean stays 0, gives NaN rather than 0.
    if (!std::isfinite(mean) || std::abs(mean) <= 1e-12)
        return std::numeric_limits<double>::quiet_NaN();
    return validCount < 2 ? 0.0 : standardDeviation() / std::abs(mean) * 100.0;
}

double GridStatistics::range() const
{
    // Untouched extremes are +infinity and -infinity; subtracting them would give -infinity
    // instead of NaN.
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
    // The percentile caches stay behind, so the other record keeps its own.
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
    // Each end is tested alone, so a finite end survives beside a replaced one.
    if (!std::isfinite(record->rangeMin))
        record->rangeMin = record->dataMin;
    if (!std::isfinite(record->rangeMax))
        record->rangeMax = record->dataMax;
}

QVariantMap storedRecordValues(const GridRecord& record)
{
    if (record.generated)
        return {};
    const QRectF& v = record.viewRect;
    return {
        {QStringLiteral("path"), record.path},
        {QStringLiteral("visible"), record.visible},
        {QStringLiteral("transparency"), record.transparency},
        {QStringLiteral("lutPath"), record.lutPath.trimmed()},
        {QStringLiteral("invert"), record.invert},
        {QStringLiteral("equalize"), record.equalize},
        {QStringLiteral("rangeMin"), record.rangeMin},
        {QStringLiteral("rangeMax"), record.rangeMax},
        {QStringLiteral("autoRange"), record.autoRange},
        {QStringLiteral("viewMinX"), v.left()},
        {QStringLiteral("viewMaxX"), v.right()},
        {QStringLiteral("viewMinY"), v.top()},
        {QStringLiteral("viewMaxY"), v.bottom()},
        {QStringLiteral("viewStateValid"), record.viewStateValid && v.isValid() && v.width() > 0 && v.height() > 0},
    };
}

GridRecord restoredRecord(const QVariantMap& values)
{
    GridRecord r;
    const auto number = [&values](const char* key, double fallback) {
        bool ok = false;
        const double v = values.value(QLatin1String(key)).toDouble(&ok);
        return ok ? v : fallback;
    };
    r.path = values.value(QStringLiteral("path")).toString();
    r.visible = values.value(QStringLiteral("visible"), r.visible).toBool();
    r.lutPath = values.value(QStringLiteral("lutPath")).toString().trimmed();
    r.invert = values.value(QStringLiteral("invert"), r.invert).toBool();
    r.equalize = values.value(QStringLiteral("equalize"), r.equalize).toBool();
    r.rangeMin = number("rangeMin", r.rangeMin);
    r.rangeMax = number("rangeMax", r.rangeMax);
    r.autoRange = values.value(QStringLiteral("autoRange"), r.autoRange).toBool();
    if (values.value(QStringLiteral("viewStateValid")).toBool()) {
        // Built from two corners, so swapped edges give a negative size: viewMinX 10 with viewMaxX
        // 4 is width -6, and the view is dropped. Missing edges read as 0 and can fail the same
        // test.
        const QRectF view(QPointF(number("viewMinX", 0), number("viewMinY", 0)),
                          QPointF(number("viewMaxX", 0), number("viewMaxY", 0)));
        r.viewStateValid = view.isValid() && view.width() > 0 && view.height() > 0;
        if (r.viewStateValid)
            r.viewRect = view;
    }
    return r;
}

}  // namespace grid
