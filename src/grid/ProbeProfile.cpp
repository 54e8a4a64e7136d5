/*
 * Computes what a profile along a probe line needs: sample spacing and counts, smooth curves
 * through the samples, points at given distances, axis ticks and CSV text. Distances run along the
 * polyline through the nodes, and probeLineLength and pointAtProbeDistance skip the same unusable
 * segments, so a length from one fits the other. Sampling starts with computeProbeSteps, whose
 * steps feed the spacing and count functions. Gaps in a series appear in the curves as NaN pairs.
 * The functions keep no state between calls.
 */
#include "grid/ProbeProfile.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace grid {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Widths of the intervals, or empty when one is not finite and positive.
bool intervalWidths(const QList<double>& xs, QList<double>& h)
{
    // Needs at least one sample, or the size passed to resize is negative; segmentArgumentsUsable
    // is therefore checked first.
    const qsizetype n = xs.size();
    h.resize(n - 1);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        h[i] = xs[i + 1] - xs[i];
        if (!std::isfinite(h[i]) || h[i] <= 0.0)
            return false;
    }
    return true;
}

bool segmentArgumentsUsable(const QList<double>& xs, const QList<double>& ys, QList<double>* outXs,
                            QList<double>* outYs)
{
    return outXs && outYs && xs.size() == ys.size() && xs.size() >= 2;
}

int decimalsFor(double step)
{
    // An infinite step comes from computeProbeDistanceTicks when a coordinate does not change
    // between ticks; it needs no decimals.
    if (!std::isfinite(step) || step <= 0.0 || step >= 1.0)
        return 0;
    // A step of 0.04 gives -log10 of about 1.4, rounded up to 2 decimals. Steps below 1e-6 stay at
    // 6.
    return std::clamp(int(std::ceil(-std::log10(step))), 0, 6);
}

}  // namespace

double clampProbeLineThickness(double value)
{
    // NaN has to be caught first, because std::clamp would hand it back unchanged.
    if (!std::isfinite(value))
        return 1.5;
    return std::clamp(value, 0.2, 12.0);
}

double sanitiseProbeSpacing(double value, double fallback)
{
    if (!std::isfinite(value) || value <= 0.0)
        return std::max(fallback, 1e-6);
    return std::max(value, 1e-6);
}

int probeInterpolationModeFromStored(int stored)
{
    // Stored values outside 0 to 3, such as -1 or 4, fall back to the monotone cubic mode.
    return stored >= 0 && stored <= 3 ? stored : int(ProbeInterpolationMonotoneCubic);
}

namespace {

// The frame both curves share: the argument checks, the two-sample case, the interval widths and
// the output loop. `prepare` computes the coefficients from the widths and returns the value on
// interval i at fraction t, or an empty function when it cannot.
void appendSegmentCurve(const QList<double>& xs, const QList<double>& ys, QList<double>* outXs, QList<double>* outYs,
                        int subdivisions,
                        const std::function<std::function<double(qsizetype, double)>(const QList<double>&)>& prepare)
{
    if (!segmentArgumentsUsable(xs, ys, outXs, outYs))
        return;
    const qsizetype n = xs.size();
    // With two samples both curves reduce to a straight line, so the end points are enough.
    if (n == 2) {
        *outXs << xs[0] << xs[1];
        *outYs << ys[0] << ys[1];
        return;
    }
    QList<double> h;
    if (!intervalWidths(xs, h))
        return;
    // Nothing has been appended so far, so unusable widths or coefficients add no part of a curve
    // to the outputs.
    const std::function<double(qsizetype, double)> valueAt = prepare(h);
    if (!valueAt)
        return;
    const int parts = std::max(subdivisions, 2);
    // The first sample plus `parts` points per interval: four samples with 8 parts give 1 + 3 * 8
    // = 25 points.
    outXs->reserve(outXs->size() + 1 + (n - 1) * parts);
    outYs->reserve(outYs->size() + 1 + (n - 1) * parts);
    *outXs << xs[0];
    *outYs << ys[0];
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // Starts at 1 because the left end of the interval was already written, as the first
        // sample or as the end of the interval before.
        for (int k = 1; k <= parts; ++k) {
            const double t = double(k) / parts;
            *outXs << xs[i] + t * h[i];
            *outYs << valueAt(i, t);
        }
    }
}

}  // namespace

// Solves the tridiagonal system of the natural spline, whose second derivative is zero at both
// ends. A forward sweep fills l, mu and z, and a backward sweep yields the coefficients b, c and d
// of each interval's cubic. The curve can overshoot the samples, which monotoneCubicCurve avoids.
void naturalCubicSplineCurve(const QList<double>& xs, const QList<double>& ys, QList<double>* outXs,
                             QList<double>* outYs, int subdivisions)
{
    appendSegmentCurve(xs, ys, outXs, outYs, subdivisions,
                       [&](const QList<double>& h) -> std::function<double(qsizetype, double)> {
        const qsizetype n = xs.size();
        QList<double> alpha(n, 0.0), l(n, 1.0), mu(n, 0.0), z(n, 0.0), c(n, 0.0), b(n, 0.0), d(n, 0.0);
        // For xs 0, 1, 2 and ys 0, 1, 0, alpha[1] is -6, l[1] is 4 and c[1] becomes -1.5. The
        // first interval then has b = 1.5 and d = -0.5, which gives 0.6875 at x = 0.5.
        for (qsizetype j = 1; j + 1 < n; ++j)
            alpha[j] = 3.0 / h[j] * (ys[j + 1] - ys[j]) - 3.0 / h[j - 1] * (ys[j] - ys[j - 1]);
        for (qsizetype j = 1; j + 1 < n; ++j) {
            l[j] = 2.0 * (xs[j + 1] - xs[j - 1]) - h[j - 1] * mu[j - 1];
            // A pivot near zero would blow up the divisions below; the empty function tells
            // appendSegmentCurve to draw nothing.
            if (!std::isfinite(l[j]) || std::abs(l[j]) <= 1e-12)
                return {};
            mu[j] = h[j] / l[j];
            z[j] = (alpha[j] - h[j - 1] * z[j - 1]) / l[j];
        }
        // Runs backwards because c[k] depends on c[k + 1]; c[n - 1] stays 0, the natural end
        // condition.
        for (qsizetype k = n - 2; k >= 0; --k) {
            c[k] = z[k] - mu[k] * c[k + 1];
            b[k] = (ys[k + 1] - ys[k]) / h[k] - h[k] * (c[k + 1] + 2.0 * c[k]) / 3.0;
            d[k] = (c[k + 1] - c[k]) / (3.0 * h[k]);
        }
        // The coefficients are copied because they are local to this lambda and the returned
        // function outlives it; ys belongs to the caller and may be held by reference.
        return [&ys, h, b, c, d](qsizetype i, double t) {
            const double u = t * h[i];
            return ys[i] + b[i] * u + c[i] * u * u + d[i] * u * u * u;
        };
    });
}

// Builds a cubic Hermite curve whose slopes at the samples are limited so that it stays between
// neighbouring sample values.
void monotoneCubicCurve(const QList<double>& xs, const QList<double>& ys, QList<double>* outXs,
                        QList<double>* outYs, int subdivisions)
{
    appendSegmentCurve(xs, ys, outXs, outYs, subdivisions,
                       [&](const QList<double>& h) -> std::function<double(qsizetype, double)> {
        const qsizetype n = xs.size();
        QList<double> delta(n - 1), m(n, 0.0);
        for (qsizetype i = 0; i + 1 < n; ++i)
            delta[i] = (ys[i + 1] - ys[i]) / h[i];
        m[0] = delta[0];
        m[n - 1] = delta[n - 2];
        for (qsizetype k = 1; k + 1 < n; ++k) {
            const double d0 = delta[k - 1];
            const double d1 = delta[k];
            // Where the neighbouring secants differ in sign or one is flat, the slope stays 0, so
            // a peak or trough lies at the sample itself.
            if (d0 != 0.0 && d1 != 0.0 && (d0 > 0.0) == (d1 > 0.0)) {
                const double w1 = 2.0 * h[k] + h[k - 1];
                const double w2 = h[k] + 2.0 * h[k - 1];
                // A weighted harmonic mean, which leans towards the flatter secant: with unit
                // widths and secants 1 and 3, q is 3 + 1 = 4 and the slope 6 / 4 = 1.5 rather than
                // 2.
                const double q = w1 / d0 + w2 / d1;
                m[k] = std::isfinite(q) && std::abs(q) > 1e-12 ? (w1 + w2) / q : 0.0;
            }
        }
        return [&ys, h, m](qsizetype i, double t) {
            // The Hermite weights give ys[i] at t = 0 and ys[i + 1] at t = 1. The factor h[i]
            // turns slopes per unit of x into slopes per unit of t.
            const double t2 = t * t;
            const double t3 = t2 * t;
            return (2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h[i] * m[i] + (-2 * t3 + 3 * t2) * ys[i + 1]
                   + (t3 - t2) * h[i] * m[i + 1];
        };
    });
}

// Splits the samples into runs of finite values with rising x and draws each run as a curve of its
// own. The outputs are cleared first; lists of unequal length leave them empty.
void interpolateProbeSeries(const QList<double>& xs, const QList<double>& ys, bool monotone, QList<double>* outXs,
                            QList<double>* outYs)
{
    if (!outXs || !outYs)
        return;
    outXs->clear();
    outYs->clear();
    if (xs.size() != ys.size() || xs.isEmpty())
        return;
    QList<double> segX, segY;
    const auto flush = [&] {
        // A run of one sample has no interval to draw and is dropped. The NaN pair goes in only
        // between runs, so the output never starts with one.
        if (segX.size() >= 2) {
            if (!outXs->isEmpty()) {
                *outXs << kNaN;
                *outYs << kNaN;
            }
            if (monotone)
                monotoneCubicCurve(segX, segY, outXs, outYs, 8);
            else
                naturalCubicSplineCurve(segX, segY, outXs, outYs, 8);
        }
        segX.clear();
        segY.clear();
    };
    double previous = kNaN;
    for (qsizetype i = 0; i < xs.size(); ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) {
            flush();
            previous = kNaN;
            continue;
        }
        // A distance that repeats or falls back starts a new run, since intervalWidths would
        // reject the whole curve: xs 0, 1, 1, 2 become the runs 0 to 1 and 1 to 2.
        if (std::isfinite(previous) && !(previous < xs[i]))
            flush();
        segX << xs[i];
        segY << ys[i];
        previous = xs[i];
    }
    flush();
}

double probeLineLength(const QList<QPointF>& nodes)
{
    double length = 0.0;
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const double s = std::hypot(nodes[i].x() - nodes[i - 1].x(), nodes[i].y() - nodes[i - 1].y());
        if (std::isfinite(s) && s > 0.0)
            length += s;
    }
    return length;
}

// Walks the segments, taking each length off the distance until the rest falls within one. For
// nodes (0,0), (3,0), (3,4) and distance 5, 2 remain on the second segment, so t is 0.5 and the
// point (3,2). Distances outside the line are moved to its nearer end.
bool pointAtProbeDistance(const QList<QPointF>& nodes, double distance, QPointF* out)
{
    if (!out || nodes.size() < 2)
        return false;
    const double length = probeLineLength(nodes);
    if (!std::isfinite(length) || length <= 0.0)
        return false;
    double c = std::max(std::min(distance, length), 0.0);
    for (qsizetype i = 1; i < nodes.size(); ++i) {
        const QPointF delta = nodes[i] - nodes[i - 1];
        const double s = std::hypot(delta.x(), delta.y());
        if (!std::isfinite(s) || s <= 0.0)
            continue;
        // The last segment takes whatever remains, because rounding in the subtractions can leave
        // slightly more than its length.
        if (c <= s || i == nodes.size() - 1) {
            const double t = std::clamp(c / s, 0.0, 1.0);
            *out = nodes[i - 1] + t * delta;
            return std::isfinite(out->x()) && std::isfinite(out->y());
        }
        c -= s;
    }
    *out = nodes.last();
    // Reached only when the last segment was skipped as unusable; the last node then stands for
    // the end of the line.
    return true;
}

ProbeSteps computeProbeSteps(const QList<double>& smallestCellSizes, double lineLength)
{
    ProbeSteps steps;
    // The floor stops a very fine grid from asking for more than about 2000 steps along the line.
    // With length 1000 the floor is 0.5, so cell sizes 0.1, 25 and NaN give steps 0.5, 25 and 5,
    // with minimum 0.5 and median 5.
    const double floorStep = lineLength / 2000.0;
    steps.minStep = std::numeric_limits<double>::infinity();
    for (double size : smallestCellSizes) {
        const double h = std::isfinite(size) && size > 0.0 ? size : lineLength / 200.0;
        const double step = std::max(floorStep, h);
        steps.gridSteps << step;
        steps.minStep = std::min(steps.minStep, step);
    }
    // Without any cell sizes minStep is still infinite here.
    if (!std::isfinite(steps.minStep) || steps.minStep <= 0.0)
        steps.minStep = std::max(floorStep, lineLength / 200.0);
    // Sorted as a copy, because gridSteps must keep the order of the cell sizes passed in. For an
    // even count the median is the upper of the two middle steps.
    QList<double> sorted = steps.gridSteps;
    std::sort(sorted.begin(), sorted.end());
    steps.median = sorted.isEmpty() ? steps.minStep : sorted[sorted.size() / 2];
    return steps;
}

double probeSpacingForMode(int mode, double spacing, const ProbeSteps& steps)
{
    // The cleaned spacing is the result for the remaining modes and the fallback for the two
    // below.
    double result = sanitiseProbeSpacing(spacing, steps.minStep);
    if (mode == ProbeSamplingMinimum)
        result = sanitiseProbeSpacing(steps.minStep, result);
    else if (mode == ProbeSamplingIndividual)
        result = sanitiseProbeSpacing(steps.median, result);
    return result;
}

double probeSeriesStep(int mode, double spacing, double gridStep, double minStep)
{
    double step = minStep;
    if (mode == ProbeSamplingSet)
        step = spacing;
    else if (mode == ProbeSamplingIndividual)
        step = gridStep;
    return std::isfinite(step) && step > 0.0 ? step : minStep;
}

int probeSampleCount(double length, double step)
{
    // The extra one counts the sample at the start: length 10 with step 3 gives 4 + 1 = 5 samples.
    const double raw = std::ceil(length / std::max(step, 1e-6)) + 1.0;
    if (!std::isfinite(raw))
        return kProbeMaxSamples;
    // Clamped as a double before the conversion, since a huge count would not fit an int.
    return int(std::clamp(raw, 2.0, double(kProbeMaxSamples)));
}

qsizetype probeNearestSampleIndex(const QList<double>& distances, double d)
{
    if (distances.isEmpty())
        return -1;
    // The binary search needs distances in ascending order.
    const qsizetype upper = std::lower_bound(distances.begin(), distances.end(), d) - distances.begin();
    if (upper >= distances.size())
        return distances.size() - 1;
    if (upper == 0)
        return 0;
    // A tie goes to the lower index: 5 between 0 and 10 picks the sample at 0.
    return d - distances[upper - 1] <= distances[upper] - d ? upper - 1 : upper;
}

QString probeProfileCsvText(const QList<QPointF>& nodes, const QList<ProbeCsvSeries>& series, bool individual)
{
    const auto number = [](double v) { return QString::number(v, 'g', 10); };
    QString text = QStringLiteral("distance_m,easting,northing");
    for (const ProbeCsvSeries& s : series) {
        QString name = s.name;
        text += QStringLiteral(",\"") + name.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }
    text += QLatin1Char('\n');
    QList<double> distances;
    if (individual) {
        QList<double> all;
        for (const ProbeCsvSeries& s : series)
            all += s.distances;
        std::sort(all.begin(), all.end());
        // Distances within 1e-6 of the last one kept share its row. The row so carries the
        // smallest of them, and the lower_bound search below finds the others at or just above it.
        for (double d : all)
            if (distances.isEmpty() || d > distances.last() + 1e-6)
                distances << d;
    } else if (!series.isEmpty()) {
        // Outside individual mode the first series sets the rows, and the others are looked up at
        // its distances.
        distances = series.first().distances;
    }
    for (double m : distances) {
        text += number(m);
        QPointF p;
        if (nodes.size() >= 2 && pointAtProbeDistance(nodes, m, &p))
            text += QLatin1Char(',') + number(p.x()) + QLatin1Char(',') + number(p.y());
        else
            text += QStringLiteral(",,");
        for (const ProbeCsvSeries& s : series) {
            // Written before the value is checked, so a missing value leaves an empty field and
            // later columns stay in place.
            text += QLatin1Char(',');
            const qsizetype i = std::lower_bound(s.distances.begin(), s.distances.end(), m) - s.distances.begin();
            if (i >= s.distances.size() || i >= s.values.size() || !std::isfinite(s.values[i]))
                continue;
            if (individual && std::abs(s.distances[i] - m) > 1e-6)
                continue;
            text += number(s.values[i]);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

QString ProbeDistanceTicks::label(int i) const
{
    const QPointF p = points.value(i);
    return QStringLiteral("%1 E\n%2 N")
        .arg(QString::number(p.x(), 'f', eastDecimals), QString::number(p.y(), 'f', northDecimals));
}

ProbeDistanceTicks computeProbeDistanceTicks(const QList<QPointF>& nodes, double lower, double upper)
{
    ProbeDistanceTicks ticks;
    const double length = probeLineLength(nodes);
    if (nodes.size() < 2 || !std::isfinite(length) || length <= 0.0)
        return ticks;
    double a = std::max(std::min(lower, length), 0.0);
    double b = std::max(std::min(upper, length), 0.0);
    // Written as a negation so that NaN limits, like an empty or reversed range, select the whole
    // line.
    if (!(b > a)) {
        a = 0.0;
        b = length;
    }
    // Aims at about five intervals and rounds the step up to 1, 2, 5 or 10 times a power of ten. A
    // range of 0 to 1700 gives g = 340, p = 100 and r = 3.4, so the step is 500 and the ticks 0,
    // 500, 1000, 1500 and 1700.
    const double g = (b - a) / 5.0;
    double step = 1.0;
    if (std::isfinite(g) && g > 0.0) {
        const double p = std::pow(10.0, std::floor(std::log10(g)));
        const double r = g / p;
        step = r <= 1.0 ? p : r <= 2.0 ? 2 * p : r <= 5.0 ? 5 * p : 10 * p;
    }
    if (!std::isfinite(step) || step <= 0.0)
        return ticks;

    QList<double>& ds = ticks.distances;
    QList<QPointF>& ps = ticks.points;
    const auto add = [&](double d) {
        QPointF p;
        if (!pointAtProbeDistance(nodes, d, &p) || !std::isfinite(p.x()) || !std::isfinite(p.y()))
            return;
        // Keeps a round tick that falls on either end of the range from appearing twice.
        if (!ds.isEmpty() && std::abs(d - ds.last()) <= 1e-6)
            return;
        ds << d;
        ps << p;
    };
    add(a);
    double w = std::ceil(a / step) * step;
    for (int count = 0; w < b && count < 64; ++count, w += step)
        add(w);
    add(b);

    // The end ticks stay fixed; a neighbour closer than 0.6 steps is pushed away to leave room
    // between labels. With ticks 450, 500, 1000 and so on at step 500, the gap is 300 and 500
    // moves to 750.
    const double gap = 0.6 * step;
    if (ds.size() > 2) {
        const double first = ds[0];
        const double second = ds[1];
        if (std::isfinite(second - first) && second - first < gap) {
            const double moved = std::max(std::min(second, ds.last() - gap), first + gap);
            QPointF p;
            if (moved - first > 1e-6 && pointAtProbeDistance(nodes, moved, &p) && std::isfinite(p.x())
                && std::isfinite(p.y())) {
                ds[1] = moved;
                ps[1] = p;
            }
        }
    }
    if (ds.size() > 2) {
        const qsizetype k = ds.size() - 2;
        const double last = ds.last();
        if (last - ds[k] < gap) {
            // The same at the far end: in the example up to 1700, the tick at 1500 moves to 1400.
            const double moved = std::max(std::min(last - gap, ds[k]), ds.first() + gap);
            QPointF p;
            if (last - moved > 1e-6 && pointAtProbeDistance(nodes, moved, &p) && std::isfinite(p.x())
                && std::isfinite(p.y())) {
                ds[k] = moved;
                ps[k] = p;
            }
        }
    }
    // Callers get either no ticks or at least two.
    if (ds.size() < 2) {
        ds.clear();
        ps.clear();
        return ticks;
    }
    // The smallest real change between neighbouring ticks sets the decimals, separately for each
    // axis, so that labels can show it.
    double dx = std::numeric_limits<double>::infinity();
    double dy = dx;
    for (qsizetype i = 1; i < ps.size(); ++i) {
        const double ex = std::abs(ps[i].x() - ps[i - 1].x());
        const double ey = std::abs(ps[i].y() - ps[i - 1].y());
        if (std::isfinite(ex) && ex > 1e-12)
            dx = std::min(dx, ex);
        if (std::isfinite(ey) && ey > 1e-12)
            dy = std::min(dy, ey);
    }
    ticks.eastDecimals = decimalsFor(dx);
    ticks.northDecimals = decimalsFor(dy);
    return ticks;
}

}  // namespace grid
