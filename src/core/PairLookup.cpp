/*
 * Binary-searches a key-sorted pair list for the value whose key lies closest to the one asked
 * for.
 */
#include "core/PairLookup.h"

#include <algorithm>
#include <cmath>

namespace core {

std::optional<double> nearestPairValue(const QList<std::pair<double, double>>& pairs, double key)
{
    if (!std::isfinite(key) || pairs.isEmpty())
        return std::nullopt;
    const auto it = std::lower_bound(pairs.cbegin(), pairs.cend(), key,
                                     [](const std::pair<double, double>& p, double k) { return p.first < k; });
    if (it == pairs.cend())
        return pairs.constLast().second;
    if (it == pairs.cbegin())
        return it->second;
    const auto before = it - 1;
    // The strict comparison gives ties to the earlier pair: keys 1 and 3 asked for 2 yield the
    // value at 1.
    return std::abs(it->first - key) < std::abs(key - before->first) ? it->second : before->second;
}

}  // namespace core
