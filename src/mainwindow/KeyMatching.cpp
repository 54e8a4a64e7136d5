/*
 * Gives the window code one shared comparison form for text keys and one tolerance test for
 * numbers.
 */
#include "mainwindow/KeyMatching.h"

#include "core/TemComponentKey.h"

#include <QList>

#include <algorithm>
#include <cmath>

namespace mainwindow {

QString normalizeKey(const QString& text)
{
    return lettersAndDigitsKey(text);
}

bool approximatelyEqual(double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b))
        return false;
    // The floor of 1 makes 0 and 5e-7 equal.
    const double scale = std::max({1.0, std::abs(a), std::abs(b)});
    return std::abs(a - b) <= 1e-6 * scale;
}

}  // namespace mainwindow
