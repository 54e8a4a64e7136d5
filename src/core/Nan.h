#pragma once

#include <limits>

namespace core {

// The one quiet NaN that marks a missing value; files that want the short name
// bring it in with `using core::kNaN;`, which may repeat in one translation unit.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace core
