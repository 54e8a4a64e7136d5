#include "ui/common/ColourRangeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// Linear interpolation between order statistics of sorted values.
double sortedQuantile(const QList<double>& sorted, double q)
{
    const double pos = std::clamp(q, 0.0, 1.0) * double(sorted.size() - 1);
    const auto i = qsizetype(std::floor(pos));
    const double f = pos - double(i);
    if (i + 1 >= sorted.size())
        return sorted.last();
    return sorted[i] + (sorted[i + 1] - sorted[i]) * f;
}

}  // namespace

ValueRange makeIncreasingRange(double low, double high)
{
    if (!(low < high))
        high = std::nextafter(low, std::numeric_limits<double>::infinity());
    return {low, high};
}

QList<double> filterValuesToRange(const QList<double>& values, bool enabled, std::optional<double> low,
                                  std::optional<double> high)
{
    if (!enabled || !low || !high || !std::isfinite(*low) || !std::isfinite(*high))
        return values;
    QList<double> out;
    out.reserve(values.size());
    for (double v : values) {
        if (v >= *low && v <= *high)
            out.append(v);
    }
    return out;
}

std::optional<ValueRange> computeCentralPercentileRange(QList<double> values, double percentage)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    if (!(values.first() < values.last()))
        return std::nullopt;
    const double tail = std::clamp((100.0 - percentage) / 200.0, 0.0, 0.49);
    const double low = sortedQuantile(values, tail);
    const double high = sortedQuantile(values, 1.0 - tail);
    if (!(low < high))
        return std::nullopt;
    return ValueRange{low, high};
}

std::optional<double> suggestClipPercentile(const QList<double>& values)
{
    if (values.size() < 32)
        return 100.0;
    QList<double> sorted = values;
    if (std::any_of(sorted.cbegin(), sorted.cend(), [](double v) { return !std::isfinite(v); }))
        return std::nullopt;
    std::sort(sorted.begin(), sorted.end());
    const double full = sorted.last() - sorted.first();
    if (!(full > 0.0))
        return std::nullopt;
    // How much of the full range the outer 1, 2 and 5 per cent of the values take.
    const double share99 = 1.0 - (sortedQuantile(sorted, 0.995) - sortedQuantile(sorted, 0.005)) / full;
    const double share98 = 1.0 - (sortedQuantile(sorted, 0.99) - sortedQuantile(sorted, 0.01)) / full;
    const double share96 = 1.0 - (sortedQuantile(sorted, 0.98) - sortedQuantile(sorted, 0.02)) / full;
    const double share90 = 1.0 - (sortedQuantile(sorted, 0.95) - sortedQuantile(sorted, 0.05)) / full;
    // A body that spans the range needs no clip; long thin tails call for a stronger one.
    if (share99 < 0.1)
        return 100.0;
    if (share96 > 0.5 || share90 > 0.75)
        return 94.0;
    if (share98 > 0.35)
        return 96.0;
    return 98.0;
}

}  // namespace ui
