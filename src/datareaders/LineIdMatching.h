#pragma once

#include "datareaders/Gdf2Records.h"

#include <optional>
#include <string>

namespace qirdata {

// Line ids read from files do not always reproduce exactly, so numbers are compared with a
// relative tolerance (callers pass 1e-12); null values have the import's own rule.
bool lineIdMatches(const gdf2::Value* value, const std::optional<std::string>& target, double tolerance);
// A value that is not finite matches every target.
bool numericIdMatches(double value, std::optional<double> target, double tolerance);
// The leading number of a trimmed text, C locale; absent when none or not finite.
std::optional<double> parseFiniteNumber(const std::optional<std::string>& text);

}  // namespace qirdata
