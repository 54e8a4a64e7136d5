#pragma once

#include <QString>

namespace heatmap {

// Number of grid lines a span holds at a step: 0 when either is not positive and finite,
// else floor(span / step) + 1, at most 1000.
int gridLineCount(double span, double step);
// A 1-2-2.5-5-10 step near rawStep; rounded down when it leaves fewer than minimumCount lines.
double niceGridStep(double span, double rawStep, int minimumCount);
struct GridStepPair {
    double x = 0.0;
    double y = 0.0;
};
// Steps of a coordinate grid over a view of w x h data units for the given target and minimum
// line counts; false when no usable grid results or it would hold more than 180 lines.
bool chooseGridSteps(double w, double h, int targetX, int targetY, int minimumX, int minimumY, bool equalSpacing,
                     GridStepPair* steps);
// Decimals a step needs (0..6).
int stepDecimals(double step);
// Fixed notation without trailing zeros; "-0" reads "0".
QString formatGridValue(double value, int decimals);

}  // namespace heatmap
