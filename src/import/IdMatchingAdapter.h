#pragma once

// Numeric comparison with a relative tolerance, as the line-id matching of the readers
// defines it. Kept behind this adapter so the import needs only one place to change.

#include <algorithm>
#include <cmath>
#include <optional>

namespace qirdata::detail {

inline bool numericIdMatches(double value, std::optional<double> target, double tolerance)
{
    if (!std::isfinite(value))
        return true;
    if (!target || !std::isfinite(*target))
        return false;
    if (value == *target)
        return true;
    const double tol = std::max(tolerance, 0.0);
    const double scale = std::max({1.0, std::abs(value), std::abs(*target)});
    return std::abs(value - *target) <= tol * scale;
}

}  // namespace qirdata::detail
