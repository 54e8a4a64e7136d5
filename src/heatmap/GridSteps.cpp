/*
 * Picks round line spacings for a coordinate grid and formats numbers for it. chooseGridSteps()
 * turns target line counts into raw steps, has niceGridStep() round them, and uses gridLineCount()
 * to refuse a grid that is too dense.
 */
#include "heatmap/GridSteps.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace heatmap {

int gridLineCount(double span, double step)
{
    // The negated comparisons also reject NaN.
    if (!(span > 0.0) || !std::isfinite(span) || !(step > 0.0) || !std::isfinite(step))
        return 0;
    const double q = std::floor(span / step);
    // Tested before the cast, since converting a double outside the int range is undefined.
    if (!std::isfinite(q) || q >= static_cast<double>(std::numeric_limits<int>::max()))
        return 0;
    return std::min(static_cast<int>(q) + 1, 1000);
}

double niceGridStep(double span, double rawStep, int minimumCount)
{
    if (!(span > 0.0) || !std::isfinite(span))
        return rawStep;
    double step = 1.0;
    if (rawStep > 0.0 && std::isfinite(rawStep)) {
        const double p = std::pow(10.0, std::floor(std::log10(rawStep)));
        const double f = rawStep / p;
        // Rounds up within the decade: a raw step of 30 has p = 10 and f = 3, so the step is 50.
        const double m = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 2.5 ? 2.5 : f <= 5.0 ? 5.0 : 10.0;
        step = p * m;
    }
    if (gridLineCount(span, step) >= std::max(minimumCount, 1))
        return step;
    const double q = minimumCount >= 3 ? span / (minimumCount - 1) : span;
    if (!(q > 0.0) || !std::isfinite(q))
        return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(q)));
    // Rounds down instead: span 100 with 5 lines gives q = 25, p = 10 and a step of 25. The 1e-9
    // keeps a ratio just under 2.5 from dropping to 2.
    for (const double m : {10.0, 5.0, 2.5, 2.0, 1.0}) {
        if (q / p + 1e-9 >= m)
            return p * m;
    }
    return p / 2.0;
}

bool chooseGridSteps(double w, double h, int targetX, int targetY, int minimumX, int minimumY, bool equalSpacing,
                     GridStepPair* steps)
{
    if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h))
        return false;
    // n lines enclose n - 1 intervals, so a target of 6 over 100 units asks for a raw step of 20.
    const int dX = targetX < 3 ? 1 : targetX - 1;
    const int dY = targetY < 3 ? 1 : targetY - 1;
    const int mX = minimumX < 2 ? 1 : minimumX;
    const int mY = minimumY < 2 ? 1 : minimumY;
    double stepX = niceGridStep(w, w / dX, mX);
    double stepY = niceGridStep(h, h / dY, mY);
    if (equalSpacing)
        stepX = stepY = std::max(stepX, stepY);
    // Deep zoom-outs must not cost a frame thousands of lines.
    if (!(stepX > 0.0) || !(stepY > 0.0) || !std::isfinite(stepX) || !std::isfinite(stepY)
        || gridLineCount(w, stepX) + gridLineCount(h, stepY) > 180)
        return false;
    if (steps)
        *steps = {stepX, stepY};
    return true;
}

int stepDecimals(double step)
{
    if (!std::isfinite(step) || !(step > 0.0))
        return 0;
    double scaled = step;
    for (int i = 0; i <= 6; ++i) {
        // 0.25 becomes 2.5, then 25, so it needs 2 decimals.
        if (std::abs(scaled - std::round(scaled)) <= 1e-7)
            return i;
        scaled *= 10.0;
    }
    return 6;
}

QString formatGridValue(double value, int decimals)
{
    QString text = QLocale::c().toString(value, 'f', std::clamp(decimals, 0, 6));
    // Without a point the zeros are significant: "100" must stay as it is.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // -0.001 at two decimals prints "-0.00" and is trimmed to "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

}  // namespace heatmap
