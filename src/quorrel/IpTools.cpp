/*
 * Derives the plotting position, separation factor and pseudo-depth of one electrode row from the
 * gap between its two dipoles.
 */
#include "quorrel/IpTools.h"

#include <algorithm>
#include <cmath>

namespace quorrel {

std::optional<IpPseudoSection> computeIpPseudoSection(double c1, double c2, double p1, double p2)
{
    constexpr double kTiny = 1e-9;
    double a = std::abs(p2 - p1);
    // The negated test is also true for NaN.
    if (!(a > kTiny))
        a = std::abs(c2 - c1);
    if (!(a > kTiny))
        return std::nullopt;
    const double cMin = std::min(c1, c2);
    const double cMax = std::max(c1, c2);
    const double pMin = std::min(p1, p2);
    const double pMax = std::max(p1, p2);
    IpPseudoSection out;
    double gap = 0.0;
    if (cMin > pMax + kTiny) {
        out.sense = QStringLiteral("C>P");
        gap = cMin - pMax;
    } else if (pMin > cMax + kTiny) {
        out.sense = QStringLiteral("C<P");
        gap = pMin - cMax;
    } else {
        out.sense = QStringLiteral("Ovr");
        const double overlap = std::min(cMax, pMax) - std::max(cMin, pMin);
        gap = overlap > 0.0 ? -overlap : 0.0;
    }
    // With c 0 and 10, p 20 and 30: a is 10, gap 10, n 1, plotPoint 15 and pseudoDepth 5.
    // Overlapping dipoles give a negative n.
    out.n = gap / a;
    out.plotPoint = ((c1 + c2) * 0.5 + (p1 + p2) * 0.5) * 0.5;
    out.pseudoDepth = out.n * 0.5 * a;
    return out;
}

}  // namespace quorrel
