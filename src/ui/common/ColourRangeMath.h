#pragma once

// Small range helpers of the colour mapping controls: increasing ranges, focus filtering, central
// percentile clips and the clip an "Auto" button suggests.

#include <QList>

#include <optional>
#include <utility>

namespace ui {

using ValueRange = std::pair<double, double>;

// {low, high}; high becomes the next double above low unless low < high.
ValueRange makeIncreasingRange(double low, double high);

// The values inside [low, high] when enabled and both bounds are finite; else all of them.
QList<double> filterValuesToRange(const QList<double>& values, bool enabled, std::optional<double> low,
                                  std::optional<double> high);

// The central percentage of the finite values (each tail (100 - percentage) / 200 of them,
// clamped to [0, 0.49]); none when there are none or all are equal.
std::optional<ValueRange> computeCentralPercentileRange(QList<double> values, double percentage);

// 100 for fewer than 32 values; else 94, 96, 98 or 100, the more clipped the more of the full
// range the outermost values stretch over; none when a value is not finite or all are equal.
std::optional<double> suggestClipPercentile(const QList<double>& values);

}  // namespace ui
