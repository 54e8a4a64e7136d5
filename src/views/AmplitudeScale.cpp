/*
 * Maps profile amplitudes to axis positions and back for the log-linear and log modes, and picks
 * and labels ticks on those axes; in another mode finite values pass through unchanged.
 * amplitudeTickValues turns the axis window into amplitudes, offers round ones to a TickCollector
 * and returns their axis positions, which thinTicksBySpacing can thin and amplitudeTickLabel turns
 * into text. No state is kept between calls, so positions and labels agree just when they are
 * given the same mode and limit.
 */
#include "views/AmplitudeScale.h"

#include "core/SymmetricLogScale.h"
#include "views/ProfileRowSettings.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

core::SymmetricLogScale scaleFor(double linearLimit)
{
    return core::SymmetricLogScale(linearLimit > 0.0 ? linearLimit : 1.0);
}

// An amplitude beyond the double range counts as the largest double, so a far zoom still has
// ends to place decades between.
double finiteAmplitude(double a)
{
    if (std::isinf(a))
        return std::copysign(std::numeric_limits<double>::max(), a);
    return a;
}

struct TickCollector {
    int mode;
    double limit;
    double lo;
    double hi;
    QVector<double> ticks;

    // Keeps the amplitude's axis position if it lies in the window, give or take 1e-9. A position
    // within 1e-6 of one already kept is dropped, since the linear and decade passes can both
    // offer the limit itself.
    void offer(double amplitude)
    {
        const double w = amplitudeToAxis(amplitude, mode, limit);
        if (!std::isfinite(w) || w < lo - 1e-9 || w > hi + 1e-9)
            return;
        for (const double t : ticks) {
            if (std::abs(t - w) < 1e-6)
                return;
        }
        ticks.append(w);
    }

    // Offers 1, 2 and 5 times the powers of ten between the positive magnitudes a and b, with sign
    // choosing the side of zero. From 30 to 400 the powers run from 10 to 1000, and 50, 100 and
    // 200 are offered.
    void offerDecades(double a, double b, double sign)
    {
        if (!(a > 0.0) || !(a <= b))
            return;
        const int first = int(std::clamp(std::floor(std::log10(a)), -308.0, 308.0));
        const int last = int(std::clamp(std::ceil(std::log10(b)), -308.0, 308.0));
        for (int p = first; p <= last; ++p) {
            const double decade = std::pow(10.0, p);
            for (const double mantissa : {1.0, 2.0, 5.0}) {
                const double v = mantissa * decade;
                if (a > v + 1e-12 || b < v - 1e-12)
                    continue;
                offer(sign * v);
            }
        }
    }
};

}  // namespace

double amplitudeToAxis(double value, int scaleMode, double linearLimit)
{
    if (!std::isfinite(value))
        return std::numeric_limits<double>::quiet_NaN();
    if (scaleMode == ProfileScaleLogLinear)
        return scaleFor(linearLimit).forward(value);
    if (scaleMode == ProfileScaleLog)
        return scaleFor(linearLimit).smoothForward(value);
    return value;
}

double axisToAmplitude(double axisValue, int scaleMode, double linearLimit)
{
    if (scaleMode == ProfileScaleLogLinear)
        return scaleFor(linearLimit).inverse(axisValue);
    if (scaleMode == ProfileScaleLog)
        return scaleFor(linearLimit).smoothInverse(axisValue);
    return axisValue;
}

QVector<double> amplitudeTickValues(double lo, double hi, int scaleMode, double linearLimit)
{
    if (lo > hi)
        std::swap(lo, hi);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return {};
    if (scaleMode != ProfileScaleLogLinear && scaleMode != ProfileScaleLog)
        return {};
    const double limit = linearLimit > 0.0 ? linearLimit : 1.0;
    double aLo = finiteAmplitude(axisToAmplitude(lo, scaleMode, limit));
    double aHi = finiteAmplitude(axisToAmplitude(hi, scaleMode, limit));
    if (aLo > aHi)
        std::swap(aLo, aHi);

    TickCollector c{scaleMode, limit, lo, hi, {}};
    if (aLo < 0.0 && aHi > 0.0)
        c.offer(0.0);
    if (scaleMode == ProfileScaleLog) {
        // Zero has no logarithm, so the decades of a window that reaches zero start at this
        // magnitude.
        constexpr double kFloor = 1e-18;
        const double start = std::max(aLo > 0.0 ? aLo : kFloor, kFloor);
        const double end = std::max(aHi, kFloor);
        if (start <= end)
            c.offerDecades(start, end, 1.0);
        // The negative side is handled in magnitudes: -500 to -20 becomes 20 to 500 with a sign of
        // -1.
        const double m = aHi < 0.0 ? std::abs(aHi) : kFloor;
        const double n = aLo < 0.0 ? std::abs(aLo) : 0.0;
        if (n >= m && n > 0.0)
            c.offerDecades(std::max(m, kFloor), n, -1.0);
    } else {
        const double L = limit;
        // Quarter steps fill the linear region: a limit of 10 offers -10, -7.5 and so on up to 10.
        // The decades then start at the limit, so an upper amplitude of 100 adds 20, 50 and 100.
        for (int i = -4; i <= 4; ++i)
            c.offer(i * L / 4.0);
        const double start = aLo > 0.0 ? std::max(L, aLo) : L;
        const double end = std::max(aHi, start);
        if (end > start)
            c.offerDecades(start, end, 1.0);
        const double m = aHi < -L ? std::abs(aHi) : L;
        const double n = aLo < -L ? std::abs(aLo) : 0.0;
        if (n > m)
            c.offerDecades(m, n, -1.0);
    }
    std::sort(c.ticks.begin(), c.ticks.end());
    return c.ticks;
}

QVector<double> thinTicksBySpacing(const QVector<double>& ticks, double spacing)
{
    QVector<double> order = ticks;
    // Distance from zero decides which tick wins a crowded spot: -2, -1, 0, 1, 2 at a spacing of
    // 1.5 keeps 0, drops -1 and 1, and keeps -2 and 2.
    std::stable_sort(order.begin(), order.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    QVector<double> kept;
    kept.reserve(order.size());
    for (const double t : order) {
        const bool crowded = std::any_of(kept.cbegin(), kept.cend(), [&](double k) { return std::abs(t - k) < spacing; });
        if (!crowded)
            kept.append(t);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

QString amplitudeTickLabel(double tick, int scaleMode, double linearLimit, const QLocale& locale)
{
    const double a = axisToAmplitude(tick, scaleMode, linearLimit > 0.0 ? linearLimit : 1.0);
    if (!std::isfinite(a))
        return {};
    const double m = std::abs(a);
    if (m <= 1e-12)
        return QStringLiteral("0");
    if (m >= 10000.0 || m < 0.01) {
        // As few mantissa decimals as the value needs: a quarter of the linear limit such as
        // 2.5e+06 must not read as 2e+06.
        const double mantissa = m / std::pow(10.0, std::floor(std::log10(m)));
        // Stops at the first count that shows the mantissa to within the tolerance, or at three:
        // 2.5 fails with 0 decimals and fits with 1.
        int decimals = 0;
        while (decimals < 3 && std::abs(mantissa * std::pow(10.0, decimals) - std::round(mantissa * std::pow(10.0, decimals))) > 1e-6)
            ++decimals;
        return locale.toString(a, 'e', decimals);
    }
    return locale.toString(a, 'g', 6);
}
