/*
 * Works out which part of a value distribution a colour scale should cover.
 * computeCentralPercentileRange drops non-finite values, turns a percentage into two ranks and
 * selects the values at those ranks without a full sort. chooseAutoPercentile sorts a copy and
 * picks such a percentage from the shape of the distribution. An empty optional means that no
 * increasing range could be found. The functions keep no state and leave the caller's lists
 * unchanged.
 */
#include "ui/common/ColourRangeMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace ui {

std::optional<ValueRange> computeValueRange(const QList<double>& values)
{
    if (values.isEmpty())
        return std::nullopt;
    const auto [lo, hi] = std::minmax_element(values.cbegin(), values.cend());
    // Written as a negation so that a NaN end is refused along with equal ends.
    if (!(*lo < *hi))
        return std::nullopt;
    return ValueRange{*lo, *hi};
}

// Keeps low and replaces a high that is not above it: (5, 3) becomes 5 and the next double above
// 5. This gives a finite low a non-zero width to divide by.
ValueRange makeIncreasingRange(double low, double high)
{
    if (!(low < high))
        high = std::nextafter(low, std::numeric_limits<double>::infinity());
    return {low, high};
}

// Interpolates linearly between neighbours; the list must already be ascending. For 0, 10, 20, 30,
// 40 and p = 0.3, x is 1.2, so the result is 10 + 10 * 0.2 = 12.
double sortedQuantile(const QList<double>& sorted, double p)
{
    const qsizetype n = sorted.size();
    if (n == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (n == 1)
        return sorted.first();
    const double x = double(n - 1) * std::clamp(p, 0.0, 1.0);
    const qsizetype i = std::clamp<qsizetype>(qsizetype(std::floor(x)), 0, n - 1);
    // At p = 1, i is already the last index; the clamp makes j the same one instead of reading
    // past the end.
    const qsizetype j = std::clamp<qsizetype>(i + 1, 0, n - 1);
    return sorted[i] + (sorted[j] - sorted[i]) * (x - double(i));
}

QList<double> filterValuesToRange(const QList<double>& values, bool enabled, std::optional<double> low,
                                  std::optional<double> high)
{
    // With the filter off or the bounds unusable, the list comes back whole, non-finite values
    // included.
    if (!enabled || !low || !high || !std::isfinite(*low) || !std::isfinite(*high) || !(*high > *low))
        return values;
    QList<double> out;
    out.reserve(values.size());
    for (double v : values) {
        if (std::isfinite(v) && v >= *low && v <= *high)
            out.append(v);
    }
    return out;
}

// Ranks are rounded outwards so the range covers at least the share asked for: 10 values at 50
// percent give 2.25 and 6.75, hence ranks 2 and 7. count must be at least 1, or the clamp bounds
// would cross.
std::pair<qsizetype, qsizetype> centralPercentileRanks(qsizetype count, double percentage)
{
    const double u = double(count - 1);
    // The cap of 0.49 keeps the two tails from meeting, so any percentage below 2 acts like 2.
    const double tail = std::clamp((100.0 - percentage) * 0.5 / 100.0, 0.0, 0.49);
    const auto a = std::clamp<qsizetype>(qsizetype(std::floor(u * tail)), 0, count - 1);
    const auto b = std::clamp<qsizetype>(qsizetype(std::ceil(u * (1.0 - tail))), 0, count - 1);
    return {std::min(a, b), std::max(a, b)};
}

namespace {

// From this many values on, the ranks are found through value bins.
constexpr qsizetype kBinnedSelectionMinimum = 1 << 16;

// The values a full sort would place at two ascending ranks, in linear time. Large lists are
// counted into value bins (a monotonic mapping, so bins keep the sorted order); only the values of
// the bins holding the ranks are moved to the front and ordered, in place. A bin too crowded to
// be worth it (most values in one bin beside far outliers) falls back to selecting over all.
std::pair<double, double> valuesAtRanks(QList<double>& values, qsizetype lowRank, qsizetype highRank, double minimum,
                                        double maximum)
{
    const qsizetype n = values.size();
    const double span = maximum - minimum;
    // The difference of two finite doubles can overflow to infinity, which would make the scale 0;
    // such lists use plain selection.
    if (n >= kBinnedSelectionMinimum && std::isfinite(span) && span > 0.0) {
        constexpr qsizetype kBins = 1 << 16;
        const double scale = double(kBins) / span;
        const auto binOf = [minimum, scale](double v) {
            // The maximum maps to kBins itself, one past the end, so it is folded into the last
            // bin.
            return std::min<qsizetype>(kBins - 1, qsizetype((v - minimum) * scale));
        };
        std::vector<qsizetype> counts(size_t(kBins), 0);
        for (const double v : std::as_const(values))
            ++counts[size_t(binOf(v))];
        qsizetype lowBin = -1, highBin = -1, lowBefore = 0, highBefore = 0, seen = 0;
        for (qsizetype bin = 0; bin < kBins && highBin < 0; ++bin) {
            const qsizetype next = seen + counts[size_t(bin)];
            // The first bin whose running count exceeds the rank holds it. With counts 3, 4, 5 and
            // rank 5, that is the second bin, with 3 values before it, so the value has rank 2
            // within the bin.
            if (lowBin < 0 && next > lowRank) {
                lowBin = bin;
                lowBefore = seen;
            }
            if (next > highRank) {
                highBin = bin;
                highBefore = seen;
            }
            seen = next;
        }
        const qsizetype crowded = n / 64;
        if (lowBin >= 0 && highBin >= 0 && counts[size_t(lowBin)] <= crowded && counts[size_t(highBin)] <= crowded) {
            // Low bin's values first, then the high bin's (one group when they share a bin).
            double* v = values.data();
            qsizetype front = 0;
            for (qsizetype i = 0; i < n; ++i) {
                if (binOf(v[i]) == lowBin)
                    std::swap(v[i], v[front++]);
            }
            const qsizetype lowEnd = front;
            if (highBin != lowBin) {
                for (qsizetype i = lowEnd; i < n; ++i) {
                    if (binOf(v[i]) == highBin)
                        std::swap(v[i], v[front++]);
                }
            }
            const qsizetype highStart = highBin == lowBin ? 0 : lowEnd;
            // Ranks are now relative to the bin: subtracting the values in lower bins gives the
            // position inside the group moved to the front.
            std::nth_element(v, v + (lowRank - lowBefore), v + lowEnd);
            // Copied before the next selection, which reorders the same values when both ranks
            // share a bin.
            const double low = v[lowRank - lowBefore];
            std::nth_element(v + highStart, v + highStart + (highRank - highBefore), v + front);
            return {low, v[highStart + (highRank - highBefore)]};
        }
    }
    std::nth_element(values.begin(), values.begin() + lowRank, values.end());
    const double low = values[lowRank];
    // Nothing before lowRank is greater than what follows, so the second selection can start
    // there. It may move the value at lowRank, which is why low was copied first.
    std::nth_element(values.begin() + lowRank, values.begin() + highRank, values.end());
    return {low, values[highRank]};
}

}  // namespace

std::optional<ValueRange> computeCentralPercentileRange(QList<double> values, double percentage)
{
    // Must come first: NaN would break the ordering that the selections rely on, and non-finite
    // values have no bin.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }),
                 values.end());
    if (values.isEmpty())
        return std::nullopt;
    const auto [minimum, maximum] = std::minmax_element(values.cbegin(), values.cend());
    if (!(*maximum > *minimum))
        return std::nullopt;
    // Two selections give the ranks a full sort would, in linear time: large grids are clipped
    // by this.
    const auto [lowRank, highRank] = centralPercentileRanks(values.size(), percentage);
    const auto [low, high] = valuesAtRanks(values, lowRank, highRank, *minimum, *maximum);
    // Clipping can collapse a range that was wide: 999 zeros and a single 5 at 98 percent give
    // ranks 9 and 990, both holding 0.
    if (!(high > low))
        return std::nullopt;
    return ValueRange{low, high};
}

std::optional<double> chooseAutoPercentile(const QList<double>& values)
{
    if (values.size() < 32)
        return 100.0;
    QList<double> v = values;
    std::sort(v.begin(), v.end());
    const double min = v.first();
    const double max = v.last();
    if (!std::isfinite(min) || !std::isfinite(max) || !(max > min)
        || std::any_of(v.cbegin(), v.cend(), [](double x) { return !std::isfinite(x); }))
        return std::nullopt;
    const auto q = [&v](double p) { return sortedQuantile(v, p); };
    const double q005 = q(0.005), q01 = q(0.01), q02 = q(0.02), q05 = q(0.05), q25 = q(0.25), q50 = q(0.5),
                 q75 = q(0.75), q95 = q(0.95), q98 = q(0.98), q99 = q(0.99), q995 = q(0.995);
    const double r = max - min;
    if (!std::isfinite(r) || !(r > 0.0))
        return std::nullopt;
    // The measures below are fractions of the full range, so scaling or shifting the data leaves
    // them unchanged. t1 and t05 are the share taken up by the outer tails, c90 to c98 the share
    // spanned by the central part, and a1 the imbalance between the tails.
    const double t1 = ((max - q99) + (q01 - min)) / r;
    const double t05 = ((max - q995) + (q005 - min)) / r;
    const double c90 = (q95 - q05) / r;
    const double c96 = (q98 - q02) / r;
    const double c98 = (q99 - q01) / r;
    const double a1 = std::abs((q01 - min) - (max - q99)) / r;
    // Height of the median above the minimum in interquartile ranges; the floor avoids dividing by
    // zero when the quartiles coincide.
    const double m = (q50 - min) / std::max(q75 - q25, 1e-12);
    // Short tails need little or no clipping. The values 0 to 100 give t1 = 0.02 and m = 1, so the
    // full range is kept.
    if (t1 <= 0.1725)
        return m <= 1.7811 ? 100.0 : 98.0;
    if (c90 <= 0.04995) {
        if (t05 <= 0.5773)
            return c96 <= 0.2928 ? 94.0 : 96.0;
        return a1 <= 0.8617 ? 98.0 : 96.0;
    }
    if (a1 <= 0.00274)
        return 100.0;
    return c98 <= 0.3288 ? 96.0 : 98.0;
}

// Maps each bin to its cumulative share of the counts, scaled to 1..4096. A wrong bin count or an
// empty histogram gives all zeros, a value that a successful result never contains.
QList<qint32> histogramEqualisationIndex(const QList<qint32>& counts)
{
    constexpr int kBins = 4096;
    QList<qint32> index(kBins, 0);
    if (counts.size() != kBins)
        return index;
    // 64 bits, because 4096 counts of 32 bits can add up to more than 32 bits hold. Negative
    // counts are taken as 0 in both loops, so the last bin reaches exactly 4096.
    qint64 total = 0;
    for (qint32 c : counts)
        total += std::max<qint32>(c, 0);
    if (total <= 0)
        return index;
    qint64 running = 0;
    for (int k = 0; k < kBins; ++k) {
        running += std::max<qint32>(counts[k], 0);
        const double scaled = std::round(double(running) / double(total) * kBins);
        // Empty leading bins would scale to 0; the clamp lifts them to 1. With counts 1 and 3 in
        // the first two bins, the indices are 1024 and then 4096.
        index[k] = qint32(std::clamp(scaled, 1.0, double(kBins)));
    }
    return index;
}

}  // namespace ui
