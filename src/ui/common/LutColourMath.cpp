/*
 * Computes colours for sections from lookup tables: sampling, equalising, fading to white and
 * choosing the value range a table covers. lutColourAt is the interpolating sampler beneath
 * equaliseLut and fadeLutToWhite, and buildSectionColourScale settles the range before it
 * equalises, because the histogram is taken over that range. Input tables are not modified; each
 * step returns a table of the same length. The functions share no state.
 */
#include "ui/common/LutColourMath.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

int lutComponentToByte(double component, bool scale255)
{
    // NaN has to go first, as clamp would let it through to an integer conversion with no defined
    // result.
    if (std::isnan(component))
        return 0;
    const double x = scale255 ? std::clamp(component, 0.0, 255.0) : std::clamp(component, 0.0, 1.0) * 255.0;
    // Adding 0.5 before truncating rounds to nearest: a component of 0.5 gives 127.5 and so 128.
    return static_cast<int>(x + 0.5);
}

// Saturation drops to 40% and lightness moves 60% of the way to 255, while hue and alpha stay.
// Saturation 200 with lightness 100 becomes 80 and 193.
QColor fadedSectionColour(const QColor& colour)
{
    int h = 0, s = 0, l = 0, a = 255;
    colour.getHsl(&h, &s, &l, &a);
    const int fadedS = std::clamp(int(std::lround(s * 0.4)), 0, 255);
    const int fadedL = std::clamp(int(std::lround(l + (255 - l) * 0.6)), 0, 255);
    return QColor::fromHsl(h, fadedS, fadedL, a);
}

QColor lutColourAt(const LutColourTable& table, double t, const QColor& fallback)
{
    if (table.isEmpty())
        return fallback.isValid() ? fallback : QColor(Qt::black);
    if (table.size() == 1) {
        const QRgb c = table.front();
        return QColor(qRed(c), qGreen(c), qBlue(c));
    }
    const int n = static_cast<int>(table.size()) - 1;
    t = std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
    // With five entries and t = 0.3, x is 1.2, so the result is 80% of entry 1 and 20% of entry 2.
    // At t = 1 both indexes are the last entry.
    const double x = n * t;
    const int i0 = std::clamp(static_cast<int>(std::floor(x)), 0, n);
    const int i1 = std::min(i0 + 1, n);
    const float f = static_cast<float>(x - i0);
    const QRgb a = table.at(i0);
    const QRgb b = table.at(i1);
    auto mix = [f](int ca, int cb) {
        return (ca / 255.0f) * (1.0f - f) + (cb / 255.0f) * f;
    };
    return QColor::fromRgbF(mix(qRed(a), qRed(b)), mix(qGreen(a), qGreen(b)), mix(qBlue(a), qBlue(b)),
                            mix(qAlpha(a), qAlpha(b)));
}

LutColourTable equaliseLut(const LutColourTable& table, const QList<double>& values, double minimum,
                           double maximum)
{
    // The strict comparison also keeps the span used as a divisor below from being zero.
    if (table.size() < 2 || values.isEmpty() || !std::isfinite(minimum) || !std::isfinite(maximum)
        || !(minimum < maximum))
        return table;

    constexpr int bins = 1024;
    std::array<qint64, bins> counts{};
    qint64 counted = 0;
    const double span = maximum - minimum;
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        // Values outside the range are counted in the first or last bin rather than dropped, so
        // they still shape the curve.
        const double u = std::clamp((v - minimum) / span, 0.0, 1.0);
        ++counts[std::clamp(static_cast<int>(u * (bins - 1)), 0, bins - 1)];
        ++counted;
    }
    if (counted == 0)
        return table;

    // Holds the share of counted values up to and including each bin; it never falls and ends at
    // 1.
    std::vector<double> cdf(bins);
    qint64 running = 0;
    for (int k = 0; k < bins; ++k) {
        running += counts[k];
        cdf[k] = static_cast<double>(running) / static_cast<double>(counted);
    }

    const int m = static_cast<int>(table.size());
    LutColourTable out;
    out.reserve(m);
    for (int j = 0; j < m; ++j) {
        // Each output entry reads the cumulative share at its own place and uses it as a position
        // in the old table. In a three-entry table the middle one has x = 511.5; if the share
        // there is 0.8, it takes the colour at 0.8.
        const double x = static_cast<double>(j) / (m - 1) * (bins - 1);
        const int k = std::clamp(static_cast<int>(std::floor(x)), 0, bins - 1);
        const int k1 = std::min(k + 1, bins - 1);
        const double s = cdf[k] + (cdf[k1] - cdf[k]) * (x - k);
        out.append(lutColourAt(table, s).rgba());
    }
    return out;
}

// Squeezes the whole table into the first part and blends the last percent of it to white, keeping
// alpha. At 25, the entry at 0.375 takes the old colour at 0.5 unfaded, the one at 0.875 is the
// last colour half faded, and the final entry is white. A NaN percent returns the table unchanged.
LutColourTable fadeLutToWhite(const LutColourTable& table, double percent)
{
    if (table.size() < 2 || !(percent > 0.0))
        return table;
    const double p = std::clamp(percent / 100.0, 0.0, 1.0);
    const double b = 1.0 - p;
    const int n = static_cast<int>(table.size());
    LutColourTable out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double d = static_cast<double>(i) / (n - 1);
        // At 100 percent or more b is 0, so entries keep their own colour instead of dividing by
        // zero.
        const QRgb base = b > 0.0 ? lutColourAt(table, std::min(1.0, d / b)).rgba() : table.at(i);
        double w = std::max(0.0, (d - b) / p);
        // Eases the blend so it starts and ends gently: 0.25 becomes about 0.156, while 0, 0.5 and
        // 1 stay put.
        w = w * w * (3.0 - 2.0 * w);
        auto fade = [w](int c) { return static_cast<int>(std::lround(c + (255 - c) * w)); };
        out.append(qRgba(fade(qRed(base)), fade(qGreen(base)), fade(qBlue(base)), qAlpha(base)));
    }
    return out;
}

SectionColourScale buildSectionColourScale(const LutColourTable& colours, const QList<double>& values,
                                           double dataMin, double dataMax, double userMin, double userMax,
                                           bool global, bool equalise, double projectMin, double projectMax,
                                           QString* error)
{
    auto fail = [error](const char* text) {
        if (error)
            *error = QCoreApplication::translate("SectionColourScale", text);
        return SectionColourScale{};
    };
    // Clearing first keeps an old message from outliving a successful call.
    if (error)
        error->clear();
    if (colours.isEmpty())
        return fail("Invalid section colours.");

    double low = dataMin;
    double high = dataMax;
    // A user range wins over both other sources. Equal, reversed or NaN bounds fail this test and
    // so mean that no user range is set.
    if (userMin < userMax) {
        low = userMin;
        high = userMax;
    } else if (global) {
        if (!std::isfinite(projectMin) || !std::isfinite(projectMax) || !(projectMin < projectMax))
            return fail("Project CDI minimum and maximum are required in global range mode.");
        low = projectMin;
        high = projectMax;
    }
    if (!std::isfinite(low) || !std::isfinite(high) || low > high)
        return fail("Invalid section data range.");
    // A single-valued range is widened so that it has a non-zero span: 5000 becomes 4995 to 5005,
    // and 0 becomes plus or minus 0.000001.
    if (low == high) {
        const double r = std::max(std::abs(low) * 0.001, 1e-6);
        low -= r;
        high += r;
    }

    SectionColourScale scale;
    // Global mode turns equalisation off, even when the user range was the one chosen.
    scale.colours = equalise && !global ? equaliseLut(colours, values, low, high) : colours;
    scale.minimum = low;
    scale.maximum = high;
    scale.valid = true;
    return scale;
}

// Finds where a value stands among the entries between first and last, as a fraction. For 10, 20,
// 30, 40 with the window 20 to 40, the value 30 has index 1 of 3 entries and gives 0.5. The list
// must be ascending, since the bounds are found by binary search.
double normalizedPositionInSortedWindow(const QList<int>& sorted, int value, int first, int last)
{
    if (value < 0)
        return 0.0;
    auto begin = std::lower_bound(sorted.begin(), sorted.end(), first);
    auto end = std::upper_bound(sorted.begin(), sorted.end(), last);
    // A window that holds no entries falls back to the whole list.
    if (begin == sorted.end() || begin >= end) {
        begin = sorted.begin();
        end = sorted.end();
    }
    const auto found = std::lower_bound(begin, end, value);
    const qsizetype index = (found != end && *found == value) ? found - begin : value;
    const qsizetype n = end - begin;
    // One entry or none gives 0, which avoids dividing by zero.
    return n > 1 ? static_cast<double>(index) / static_cast<double>(n - 1) : 0.0;
}
