#pragma once

#include <QString>

namespace mainwindow {

// Trimmed, lower-cased, and only the letters and decimal digits kept (any script); may be empty.
// Component keys, line TEM file names and digitising headers are matched through it.
QString normalizeKey(const QString& text);

// Equal within 1e-6 relative to the larger magnitude (at least 1); false when either value is
// not finite, so a NaN always counts as a change.
bool approximatelyEqual(double a, double b);

}  // namespace mainwindow
