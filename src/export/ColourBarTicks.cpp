#include "export/ColourBarTicks.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace exporting {

QList<double> computeColourBarTickValues(const QList<double>& values, double lo, double hi, bool quantile,
                                         int count)
{
    if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi) {
        lo = 0.0;
        hi = 100.0;
    }
    const int n = std::max(count, 2);

    std::vector<double> sorted;
    if (quantile) {
        sorted.reserve(static_cast<size_t>(values.size()));
        for (double v : values) {
            if (std::isfinite(v))
                sorted.push_back(std::clamp(v, lo, hi));
        }
        std::sort(sorted.begin(), sorted.end());
    }

    QList<double> ticks;
    ticks.reserve(n);
    for (int k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / (n - 1);
        if (!sorted.empty()) {
            const auto m = static_cast<qsizetype>(sorted.size());
            const double p = static_cast<double>(m - 1) * t;
            const qsizetype j = std::clamp<qsizetype>(static_cast<qsizetype>(std::floor(p)), 0, m - 1);
            const qsizetype j1 = std::min<qsizetype>(j + 1, m - 1);
            ticks.append(sorted[j] + (sorted[j1] - sorted[j]) * (p - static_cast<double>(j)));
        } else {
            ticks.append(lo + (hi - lo) * t);
        }
    }
    return ticks;
}

}  // namespace exporting
