#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Fixed notation with `decimals` places, then trailing zeros and a trailing point dropped
// (2.500 -> 2.5, 10.000 -> 10). C locale.
QString formatFixedTrimmed(double value, int decimals);

// Appends `value` in fixed notation with `decimals` places (0 to 9), C locale, rounded as
// printf rounds; appends nothing when the value is not finite. Made for CSV rows.
void appendFixed(QByteArray& out, double value, int decimals);

}  // namespace core
