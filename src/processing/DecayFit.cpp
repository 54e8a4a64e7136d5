/*
 * Estimates the decay time tau of a TEM series over a window of gates: from two points, from a
 * least-squares line through the log amplitudes against time or log time, or from where the
 * amplitude falls to 1/e. estimateDecayTau reads the gates through one small view that turns
 * unusable amplitudes into NaN, and can cut the window short at noise or at a rise. The slope and
 * intercept it returns describe the log amplitude, and modelAmplitude turns them back into a
 * curve. The signal type taken from the metadata decides whether signs are dropped first.
 */
#include "processing/DecayFit.h"

#include "core/StationSeries.h"
#include "ui/common/TauSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace processing {
namespace {

using core::kNaN;

// A number outside this list is fitted as two-point, though its token is "unknown".
enum Method { TwoPoint = 0, LogLinear = 1, PowerLaw = 2, V37 = 3 };

// Gate times and amplitudes as the fit sees them; invalid amplitudes are NaN.
class Gates {
public:
    // Holds a reference to the samples and a pointer to the times, so both must outlive the
    // object. A time list whose length differs from the samples is ignored as a whole.
    Gates(const core::StationSeries& component, const QList<double>& gateTimes, bool magnitude)
        : m_points(component.samples),
          m_times(gateTimes.size() == component.samples.size() ? &gateTimes : nullptr),
          m_magnitude(magnitude)
    {
    }
    // A single non-finite gate time falls back to the sample's own position.
    double time(qsizetype i) const
    {
        if (m_times && std::isfinite((*m_times)[i]))
            return (*m_times)[i];
        return m_points.positionAt(i);
    }
    // Zero and negative amplitudes become NaN because the fits take logarithms.
    double amp(qsizetype i) const
    {
        double a = m_points.valueAt(i);
        if (m_magnitude)
            a = std::abs(a);
        return std::isfinite(a) && a > 0.0 ? a : kNaN;
    }

private:
    const core::SampleList& m_points;
    const QList<double>* m_times;
    bool m_magnitude;
};

DecayFitResult fitResult(const DecayFitResult& base, int lastGate, double tau, double intercept, double slope,
                         double start, double end, int count)
{
    DecayFitResult r = base;
    r.lastGate = lastGate;
    r.tau = tau;
    r.intercept = intercept;
    r.slope = slope;
    r.windowStartTime = start;
    r.windowEndTime = end;
    r.pointCount = count;
    return r;
}

bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* n) { return text.contains(QLatin1String(n)); });
}

}  // namespace

// Undoes the logarithm of the fitted line: slope -0.5 and intercept 0 at time 2 give exp(-1),
// about 0.37. The power law's line runs over ln t, so it has no value at a time of 0 or less.
double DecayFitResult::modelAmplitude(double time) const
{
    if (tau == kNoTau || !std::isfinite(tau) || !std::isfinite(time))
        return kNaN;
    double x = time;
    if (method == PowerLaw) {
        if (!(time > 0.0))
            return kNaN;
        x = std::log(time);
    }
    return std::exp(slope * x + intercept);
}

DecayFitResult estimateDecayTau(const core::StationSeries& component, const QList<double>& gateTimes,
                                int firstGate, int lastGate, const ui::TauFitOptions& options)
{
    DecayFitResult none;
    none.lastGate = lastGate;
    none.method = options.method;

    const qsizetype n = component.samples.size();
    // Gates count from 1 in the arguments and the result, but from 0 in here. Gates 3 to 40 of a
    // series of 30 give start 2 and end 29. A window of one gate is refused.
    const qsizetype start = qsizetype(firstGate) - 1;
    const qsizetype end = std::min<qsizetype>(lastGate, n) - 1;
    if (!(start >= 0 && start < n && start < end))
        return none;

    // By magnitude, a dB/dt decay recorded with negative sign still fits; otherwise its gates
    // would turn into NaN.
    const bool magnitude = detectTemSignalType(component) == TemSignalType::DbDt && !options.positiveOnly;
    const Gates g(component, gateTimes, magnitude);
    const int minPoints = std::max(options.minPoints, 2);
    const double amp0 = g.amp(start);
    if (std::isnan(amp0))
        return none;
    // Estimated from the tail of the whole series, not of the window. NaN switches the noise tests
    // off.
    const double noise = options.adaptiveNoise ? estimateDecayNoiseFloor(component) : kNaN;
    const bool noiseInForce = std::isfinite(noise) && noise > 0.0;

    if (options.method == V37) {
        const double t0 = g.time(start);
        if (!std::isfinite(t0))
            return none;
        // Walks on from the first gate until the amplitude is down to 1/e of its start. An
        // unusable gate, a time that does not grow or too large a rise on the way ends the search
        // without a result.
        const double target = std::exp(-1.0) * amp0;
        // A factor on the previous gate's amplitude: 5 percent lets a gate reach 1.05 times the
        // one before.
        const double tolerance = std::max(options.v37TolerancePercent, 0.0) / 100.0 + 1.0;
        double prevAmp = amp0;
        double prevTime = t0;
        for (qsizetype i = start + 1; i <= end; ++i) {
            const double a = g.amp(i);
            const double t = g.time(i);
            if (std::isnan(a) || !std::isfinite(t) || t <= prevTime || a > prevAmp * tolerance)
                return none;
            if (a <= target) {
                const int count = int(i - start + 1);
                if ((noiseInForce && a <= noise) || count < minPoints)
                    return none;
                const double denominator = prevAmp - a;
                // Linear interpolation between the two gates around the target. Amplitudes 100, 40
                // and 30 at times 0, 2 and 3 have the target 36.8, so the fraction is 0.32 and tau
                // 2.32.
                const double fraction = denominator > 0.0 ? (prevAmp - target) / denominator : 1.0;
                const double tau = (t - prevTime) * fraction + prevTime - t0;
                if (!(std::isfinite(tau) && tau > 0.0))
                    return none;
                // This slope and intercept give the exponential that passes through the first
                // gate: at t0 its logarithm is ln(amp0).
                return fitResult(none, int(i + 1), tau, std::log(amp0) + t0 / tau, -1.0 / tau, t0, t, count);
            }
            prevAmp = a;
            prevTime = t;
        }
        return none;
    }

    // Usable gates from the start of the window on; a plain two-point fit does not need them.
    const bool twoPoint = options.method != LogLinear && options.method != PowerLaw;
    const bool trimWindow = options.positiveOnly || options.stopAtRise || noiseInForce;
    QList<qsizetype> taken;
    if (!twoPoint || trimWindow) {
        taken.reserve(end - start + 1);
        double prevAmp = kNaN;
        double prevTime = kNaN;
        int decreases = 0;
        // Each test ends the window instead of skipping a gate, so the gates taken are an unbroken
        // run from the start with growing times.
        for (qsizetype i = start; i <= end; ++i) {
            const double a = g.amp(i);
            const double t = g.time(i);
            if (std::isnan(a) || !std::isfinite(t))
                break;
            if (std::isfinite(prevTime) && t <= prevTime)
                break;
            if (noiseInForce && a <= noise)
                break;
            // A rise above the noise ends the window only after three decreases, counted in total
            // and not in a row, so an early wobble does not cut it.
            if (noiseInForce && std::isfinite(prevAmp) && a - prevAmp > noise && decreases >= 3)
                break;
            if (options.stopAtRise && std::isfinite(prevAmp) && a > prevAmp)
                break;
            if (std::isfinite(prevAmp) && prevAmp > a)
                ++decreases;
            taken.append(i);
            prevAmp = a;
            prevTime = t;
        }
    }

    if (!twoPoint) {
        const bool power = options.method == PowerLaw;
        QList<double> xs;
        QList<double> ys;
        xs.reserve(taken.size());
        ys.reserve(taken.size());
        qsizetype lastIndex = -1;
        for (const qsizetype index : taken) {
            double x = g.time(index);
            if (power) {
                // Times grow along the run, so if one is not positive the first is not either, and
                // no points are left to fit.
                if (x <= 0.0)
                    break;
                x = std::log(x);
            }
            xs.append(x);
            ys.append(std::log(g.amp(index)));
            lastIndex = index;
        }
        if (xs.size() < minPoints)
            return none;
        const LineFit fit = fitLeastSquaresLine(xs, ys);
        // Only a falling line is a decay; a flat or rising one would give an infinite or negative
        // tau.
        if (!fit.ok || !(fit.slope < 0.0))
            return none;
        // An exponential has slope -1/tau. A power law has no single tau, so its local value, t /
        // -slope, is taken at the geometric mean time: slope -2 and mean time 4 give 2.
        const double tau = power ? std::exp(fit.meanX) / -fit.slope : -1.0 / fit.slope;
        if (!(std::isfinite(tau) && tau > 0.0))
            return none;
        return fitResult(none, int(lastIndex + 1), tau, fit.intercept, fit.slope, g.time(start), g.time(lastIndex),
                         int(xs.size()));
    }

    // Two-point (and any other method number).
    qsizetype windowEnd = end;
    if (trimWindow) {
        if (taken.isEmpty())
            return none;
        windowEnd = taken.last();
    }
    const double t0 = g.time(start);
    // Tries the last gate first and steps back while a pair gives no positive tau: with an
    // untrimmed window, amplitudes 100, 60, 50, 120 settle on the third gate. The count only
    // shrinks on the way, so the first shortfall is final.
    for (qsizetype j = windowEnd; j >= start + 1; --j) {
        const int k = int(j - start + 1);
        if (k < minPoints)
            return none;
        const double a = g.amp(j);
        const double t = g.time(j);
        if (std::isnan(a) || !std::isfinite(t0) || !std::isfinite(t))
            continue;
        const double dt = t - t0;
        const double ratio = amp0 / a;
        if (!(std::isfinite(dt) && std::isfinite(ratio) && ratio > 0.0))
            continue;
        const double lr = std::log(ratio);
        // Equal amplitudes have a log ratio of 0, which cannot divide the time.
        if (!std::isfinite(lr) || std::abs(lr) <= 1e-12)
            continue;
        // A fall from 100 to 50 within 2 time units gives 2 / ln 2, about 2.89.
        const double tau = dt / lr;
        if (!(std::isfinite(tau) && tau > 0.0))
            continue;
        return fitResult(none, int(j + 1), tau, std::log(amp0) + t0 / tau, -1.0 / tau, t0, t, k);
    }
    return none;
}

TemSignalType detectTemSignalType(const core::StationSeries& component)
{
    // A recognised signal type in the metadata wins; any other text falls through to the units.
    const QString s = component.metadata.value(QStringLiteral("tem_signal_type")).toString().trimmed().toLower();
    if (s == QLatin1String("dbdt") || s == QLatin1String("db/dt") || s == QLatin1String("d b/d t")
        || s == QLatin1String("derivative") || s == QLatin1String("time_derivative"))
        return TemSignalType::DbDt;
    if (s == QLatin1String("b") || s == QLatin1String("bfield") || s == QLatin1String("b_field")
        || s == QLatin1String("magnetic_field"))
        return TemSignalType::BField;
    QString u = component.metadata.value(QStringLiteral("tem_magnitude_units")).toString().trimmed().toLower();
    if (u.isEmpty())
        u = component.metadata.value(QStringLiteral("units")).toString().trimmed().toLower();
    if (u.isEmpty())
        return TemSignalType::Unknown;
    // Rates are tested before fields, because "nt/s" also contains "nt". Voltage units count as
    // dB/dt.
    if (containsAny(u, {"db/dt", "dbdt", "nt/s", "pt/s", "ft/s", "tesla/s", "mv", "uv", "nv", "pv"}))
        return TemSignalType::DbDt;
    // A field unit with a rate spelt in another way, such as "nt /s", stays unknown.
    if (containsAny(u, {"b field", "b-field", "tesla", "nt", "pt", "ft"}))
        return u.contains(QLatin1String("/s")) ? TemSignalType::Unknown : TemSignalType::BField;
    return TemSignalType::Unknown;
}

QString temSignalTypeName(TemSignalType type)
{
    switch (type) {
    case TemSignalType::BField: return QStringLiteral("b_field");
    case TemSignalType::DbDt: return QStringLiteral("dbdt");
    default: return QStringLiteral("unknown");
    }
}

QString tauMethodToken(int method)
{
    switch (method) {
    case TwoPoint: return QStringLiteral("2pt");
    case LogLinear: return QStringLiteral("loglin");
    case PowerLaw: return QStringLiteral("powerlaw");
    case V37: return QStringLiteral("v37");
    default: return QStringLiteral("unknown");
    }
}

// Three times the median absolute deviation of the last five samples; 1.4826 scales that deviation
// to a standard deviation for normal noise. Values 1 to 5 have the median 3 and the deviation 1,
// so the floor is 4.45. Fewer than three finite values, or no spread, give NaN.
double estimateDecayNoiseFloor(const core::StationSeries& component)
{
    const qsizetype n = component.samples.size();
    QList<double> values;
    for (qsizetype i = std::max<qsizetype>(n - 5, 0); i < n; ++i)
        if (std::isfinite(component.samples[i].y()))
            values.append(component.samples[i].y());
    if (values.size() < 3)
        return kNaN;
    const double m = medianOf(values);
    for (double& v : values)
        v = std::abs(v - m);
    const double floor = 3.0 * medianOf(values) * 1.4826;
    return std::isfinite(floor) && floor > 0.0 ? floor : kNaN;
}

LineFit fitLeastSquaresLine(const QList<double>& xs, const QList<double>& ys)
{
    LineFit fit;
    const qsizetype n = xs.size();
    if (n < 2 || ys.size() != n)
        return fit;
    double meanX = 0.0;
    double meanY = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        meanX += xs[i];
        meanY += ys[i];
    }
    meanX /= double(n);
    meanY /= double(n);
    double sxy = 0.0;
    double sxx = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const double dx = xs[i] - meanX;
        sxy += (ys[i] - meanY) * dx;
        sxx += dx * dx;
    }
    // With all x equal the line would be vertical and have no slope.
    if (!(sxx > 0.0))
        return fit;
    fit.slope = sxy / sxx;
    fit.intercept = meanY - fit.slope * meanX;
    fit.meanX = meanX;
    fit.ok = std::isfinite(fit.slope) && std::isfinite(fit.intercept);
    return fit;
}

// Sorts its own copy. Callers must leave NaN out, as it has no place in the sort order. An even
// count takes the mean of the middle two: 1, 2, 4, 8 give 3.
double medianOf(QList<double> values)
{
    if (values.isEmpty())
        return kNaN;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

}  // namespace processing
