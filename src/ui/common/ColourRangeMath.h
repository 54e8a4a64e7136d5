#pragma once

// Range helpers shared by every place that picks a value range from data: colour ranges, histogram
// sidecars, percentile clips and the "Auto" buttons. Pure functions, safe on any thread.

#include <QList>

#include <optional>
#include <utility>

namespace ui {

using ValueRange = std::pair<double, double>;

// (minimum, maximum); none for an empty list or when they are equal.
std::optional<ValueRange> computeValueRange(const QList<double>& values);

// {low, high}; high becomes the next double above low unless low < high.
ValueRange makeIncreasingRange(double low, double high);

// Quantile p of ascending values, interpolating linearly between neighbouring positions.
double sortedQuantile(const QList<double>& sorted, double p);

// The finite values inside [low, high] when enabled and the bounds are finite and increasing;
// else the values unchanged.
QList<double> filterValuesToRange(const QList<double>& values, bool enabled, std::optional<double> low,
                                  std::optional<double> high);

// The central percentage of the values, taken at sorted positions without interpolation (each
// tail (100 - percentage) / 200, clamped to [0, 0.49]); none unless the result is increasing.
std::optional<ValueRange> computeCentralPercentileRange(QList<double> values, double percentage);
// The sorted positions of that range's ends among `count` (> 0) values, lower first.
std::pair<qsizetype, qsizetype> centralPercentileRanks(qsizetype count, double percentage);

// How much of a distribution to keep automatically: 100, 98, 96 or 94 (100 for fewer than 32
// values); none when a value is not finite or all are equal.
std::optional<double> chooseAutoPercentile(const QList<double>& values);

// The 4096-entry equalisation index of 4096 bin counts (zeros unless there are 4096 counts with a
// positive total).
QList<qint32> histogramEqualisationIndex(const QList<qint32>& counts);

}  // namespace ui
