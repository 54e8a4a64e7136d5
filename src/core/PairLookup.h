#pragma once

#include <QList>

#include <optional>
#include <utility>

namespace core {

// The value of the pair whose key is nearest to `key` in a list sorted by key: the first pair at
// or above the key against the one before it, the earlier on a tie; past the end the last pair.
// None for a non-finite key or an empty list.
std::optional<double> nearestPairValue(const QList<std::pair<double, double>>& pairs, double key);

}  // namespace core
