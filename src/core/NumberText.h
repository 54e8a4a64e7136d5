#pragma once

#include <QString>

namespace core {

// Fixed notation with `decimals` places, then trailing zeros and a trailing point dropped
// (2.500 -> 2.5, 10.000 -> 10). C locale.
QString formatFixedTrimmed(double value, int decimals);

}  // namespace core
