#pragma once

#include <QList>

namespace exporting {

// Tick values of a colour bar from the low end to the high end: evenly spaced over lo..hi, or
// (quantile) interpolated between the order statistics of the finite values clamped into lo..hi.
// An unusable range gives 0..100; fewer than two ticks give two.
QList<double> computeColourBarTickValues(const QList<double>& values, double lo, double hi, bool quantile,
                                         int count);

}  // namespace exporting
