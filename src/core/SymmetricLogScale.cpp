/*
 * Maps signed values to a symmetric log axis and back, and suggests its linear limit from data.
 * `forward` and `inverse` join a linear part to a logarithmic one at the threshold; the smooth
 * pair uses one curve throughout.
 */
#include "core/SymmetricLogScale.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

namespace core {

SymmetricLogScale::SymmetricLogScale(double linearLimit)
{
    threshold = linearLimit > 0.0 ? std::clamp(linearLimit, 1e-6, 1e6) : 1.0;
    // Makes both parts of `forward` meet at 1 on the threshold. With threshold 100 the offset is
    // -1, so 1000 maps to 3 - 1 = 2.
    offset = 1.0 - std::log10(threshold);
}

double SymmetricLogScale::forward(double value) const
{
    if (value == 0.0 || !std::isfinite(value))
        return 0.0;
    const double a = std::abs(value);
    if (a <= threshold)
        return value / threshold;
    return std::copysign(std::log10(a) + offset, value);
}

double SymmetricLogScale::inverse(double scaled) const
{
    if (scaled == 0.0 || !std::isfinite(scaled))
        return 0.0;
    const double a = std::abs(scaled);
    if (a <= 1.0)
        return scaled * threshold;
    return std::copysign(std::pow(10.0, a - offset), scaled);
}

// Computes log10(1 + |value| / threshold) with the sign restored. The second form avoids an
// overflowing quotient for huge values. Non-finite input gives NaN here, but 0 in `forward`.
double SymmetricLogScale::smoothForward(double value) const
{
    if (!std::isfinite(value))
        return std::numeric_limits<double>::quiet_NaN();
    const double a = std::abs(value);
    const double r = a <= threshold
                         ? std::log1p(a / threshold) / std::numbers::ln10
                         : (std::log1p(threshold / a) + std::log(a) - std::log(threshold))
                               / std::numbers::ln10;
    return std::copysign(r, value);
}

double SymmetricLogScale::smoothInverse(double scaled) const
{
    if (!std::isfinite(scaled))
        return std::numeric_limits<double>::quiet_NaN();
    const double a = std::abs(scaled) * std::numbers::ln10;
    static const double kMaxLog = std::log(DBL_MAX);
    // Past kMaxLog expm1 would overflow even where a small threshold keeps the product finite.
    const double r = a <= kMaxLog ? threshold * std::expm1(a)
                                  : std::exp(std::log(threshold) + a) - threshold;
    return std::copysign(r, scaled);
}

}  // namespace core

double suggestLinearLimit(const QList<QPointF>& samples)
{
    std::vector<double> magnitudes;
    magnitudes.reserve(size_t(samples.size()));
    for (const QPointF& p : samples) {
        const double a = std::abs(p.y());
        if (std::isfinite(a) && a > 0.0)
            magnitudes.push_back(a);
    }
    if (magnitudes.empty())
        return 1.0;
    const size_t n = magnitudes.size();
    // Picks the lower quartile: for 3, 20, 400 and 5000 it is 20, and the limit becomes 10.
    const size_t index = std::min(n - 1, n / 4);
    std::nth_element(magnitudes.begin(), magnitudes.begin() + std::ptrdiff_t(index),
                     magnitudes.end());
    const double limit = std::pow(10.0, std::floor(std::log10(magnitudes[index])));
    return std::clamp(limit, 1e-6, 1e6);
}
