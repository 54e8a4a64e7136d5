/*
 * Computes one result per station from the inputs of a single line. computeLineAlgorithm prepares
 * the list with resultTemplate and passes it to the function of the chosen algorithm, which fills
 * in only the entries it can work out; the others stay as the template made them. The Fraser
 * filter is handed to applyFraserFilter instead. Arrays are mostly handled sample by sample, and a
 * scalar runs through the same loops as a single sample.
 */
#include "export/CalculatedFields.h"

#include "core/Station.h"

#include <QObject>

#include <cmath>
#include "core/Nan.h"

namespace {

using core::kNaN;

inline double sample(const CalculatedFieldValue& v, int j)
{
    if (!v.isArray)
        return v.scalar;
    // An array that is too short reads as NaN past its end, which makes the result for that sample
    // NaN too.
    return j < v.values.size() ? v.values.at(j) : kNaN;
}

inline void store(CalculatedFieldValue& v, int j, double value)
{
    // Writes without a range check: an array result must already hold entry j, which
    // resultTemplate provides by sizing it to sampleCount.
    if (v.isArray)
        v.values[j] = value;
    else
        v.scalar = value;
}

QList<CalculatedFieldValue> resultTemplate(const LineAlgorithmInput& in, bool scalarResult)
{
    const int n = int(in.valid.size());
    const int m = in.sampleCount;
    QList<CalculatedFieldValue> results(n);
    // scalarResult asks for one number per station even from array input, as the total energy
    // does.
    if (!in.isArray || scalarResult)
        return results;
    QList<double> indices;
    indices.reserve(m);
    for (int j = 0; j < m; ++j)
        indices.append(double(j));
    for (int k = 0; k < n; ++k) {
        CalculatedFieldValue& r = results[k];
        r.isArray = true;
        r.values = QList<double>(m, kNaN);
        // A station keeps its own axis if that has one entry per sample; otherwise the sample
        // numbers 0, 1, 2 and so on serve as the axis.
        const bool ownAxis = in.valid.at(k) && k < in.a.size() && in.a.at(k).axis.size() == m;
        r.axis = ownAxis ? in.a.at(k).axis : indices;
    }
    return results;
}

double planDistance(const core::Station& a, const core::Station& b)
{
    if (std::isfinite(a.easting) && std::isfinite(a.northing) && std::isfinite(b.easting) && std::isfinite(b.northing))
        return std::hypot(b.easting - a.easting, b.northing - a.northing);
    return kNaN;
}

void fourthDifference(const LineAlgorithmInput& in, QList<CalculatedFieldValue>& out)
{
    const int n = int(in.valid.size());
    const int m = in.isArray ? in.sampleCount : 1;
    // Two stations are needed on either side, so the first two and last two get no value, and a
    // line of fewer than five gets none at all. One invalid station also blanks the results up to
    // two places away.
    for (int k = 2; k + 2 < n; ++k) {
        bool allValid = true;
        for (int d = -2; d <= 2 && allValid; ++d)
            allValid = in.valid.at(k + d);
        if (!allValid)
            continue;
        for (int j = 0; j < m; ++j) {
            const double xm2 = sample(in.a.at(k - 2), j), xm1 = sample(in.a.at(k - 1), j), x0 = sample(in.a.at(k), j);
            const double xp1 = sample(in.a.at(k + 1), j), xp2 = sample(in.a.at(k + 2), j);
            // The weights 1, -4, 6, -4, 1 cancel a constant or evenly rising field and amplify a
            // spike: 0, 0, 10, 0, 0 gives 60 at the centre.
            const double r = xm2 - 4.0 * xm1 + 6.0 * x0 - 4.0 * xp1 + xp2;
            // Any non-finite input makes the sum non-finite as well.
            store(out[k], j, std::isfinite(r) ? r : kNaN);
        }
    }
}

void deviationSpan(const LineAlgorithmInput& in, const LineAlgorithmParameters& p, QList<CalculatedFieldValue>& out)
{
    const int n = int(in.valid.size());
    QList<double> distance(n, 0.0);
    for (int k = 1; k < n; ++k) {
        // The step comes from the station values if both are finite (100 to 125 gives 25), else
        // from the plan distance, else it is 1. A NaN must not get in, since it would spoil each
        // later running distance.
        double step = 1.0;
        if (in.stations) {
            const core::Station& s0 = in.stations->at(k - 1);
            const core::Station& s1 = in.stations->at(k);
            const double plan = planDistance(s0, s1);
            if (std::isfinite(s0.station) && std::isfinite(s1.station))
                step = std::abs(s1.station - s0.station);
            else if (std::isfinite(plan))
                step = plan;
        }
        distance[k] = distance[k - 1] + step;
    }
    QList<bool> exceeds(n, false);
    for (int k = 0; k < n; ++k) {
        const double x = in.valid.at(k) ? in.a.at(k).scalar : kNaN;
        // A station without a finite value is neither flagged nor marked as exceeding, so it also
        // splits a run in two.
        if (!std::isfinite(x))
            continue;
        out[k].scalar = 0.0;
        // A deviation equal to the tolerance still passes: with clearance 45 and tolerance 10, 55
        // is within and 56 exceeds.
        exceeds[k] = std::abs(x - p.expectedClearance) > p.tolerance;
    }
    for (int s = 0; s < n;) {
        if (!exceeds.at(s)) {
            ++s;
            continue;
        }
        int e = s;
        while (e + 1 < n && exceeds.at(e + 1))
            ++e;
        // The run is measured from its first to its last station and must be longer than the span.
        // At a spacing of 100 and a span of 1000, 11 stations in a row cover exactly 1000 and stay
        // 0, while 12 cover 1100 and become 1. A single station measures 0.
        if (distance.at(e) - distance.at(s) > p.spanDistance) {
            for (int k = s; k <= e; ++k)
                out[k].scalar = 1.0;
        }
        s = e + 1;
    }
}

void sumOfSquares(const LineAlgorithmInput& in, bool root, QList<CalculatedFieldValue>& out)
{
    const int n = int(in.valid.size());
    const int m = in.isArray ? in.sampleCount : 1;
    const bool useB = !in.b.isEmpty();
    const bool useC = !in.c.isEmpty();
    for (int k = 0; k < n; ++k) {
        if (!in.valid.at(k))
            continue;
        double total = 0.0;
        bool any = false;
        for (int j = 0; j < m; ++j) {
            const double a = sample(in.a.at(k), j);
            // An input that is not given counts as zero and leaves the sum unchanged.
            const double b = useB ? sample(in.b.at(k), j) : 0.0;
            const double c = useC ? sample(in.c.at(k), j) : 0.0;
            const bool finite = std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
            const double sq = a * a + b * b + c * c;
            // The root form gives one value per sample, so a bad sample becomes NaN. The sum
            // leaves bad samples out: 1, NaN, 2 gives 1 + 4 = 5.
            if (root) {
                store(out[k], j, finite ? std::sqrt(sq) : kNaN);
            } else if (finite) {
                total += sq;
                any = true;
            }
        }
        // any separates a station without a single finite sample, which gets NaN, from one whose
        // squares really add up to 0.
        if (!root)
            out[k].scalar = any ? total : kNaN;
    }
}

void noise(const LineAlgorithmInput& in, const LineAlgorithmParameters& p, QList<CalculatedFieldValue>& out)
{
    const int n = int(in.valid.size());
    const int m = in.isArray ? in.sampleCount : 1;
    const double c = p.noiseConstant;
    for (int k = 0; k < n; ++k) {
        if (!in.valid.at(k) || k >= in.b.size())
            continue;
        for (int j = 0; j < m; ++j) {
            const double a = sample(in.a.at(k), j);
            const double u = sample(in.b.at(k), j);
            // Joins a proportional part and the noise constant as the root of their squares: a =
            // 100, u = 0.03 and c = 0.04 give the root of 9 + 16, which is 5. The sign of a has no
            // effect.
            const double r = std::sqrt((a * u) * (a * u) + (a * c) * (a * c));
            store(out[k], j, std::isfinite(a) && std::isfinite(u) && std::isfinite(r) ? r : kNaN);
        }
    }
}

void sampleInterval(const LineAlgorithmInput& in, QList<CalculatedFieldValue>& out)
{
    if (!in.stations)
        return;
    // Each station gets the distance from the one before it, so the first has none and keeps the
    // template's value.
    for (int k = 1; k < out.size() && k < in.stations->size(); ++k)
        out[k].scalar = planDistance(in.stations->at(k - 1), in.stations->at(k));
}

}  // namespace

bool computeLineAlgorithm(CalculatedFieldAlgorithm algorithm, const LineAlgorithmInput& input,
                          const LineAlgorithmParameters& parameters, QList<CalculatedFieldValue>* results,
                          QString* error)
{
    if (!results)
        return false;
    switch (algorithm) {
    case CalculatedFieldAlgorithm::FraserFilter:
        // The filter receives the results pointer itself, so no template is prepared for it.
        return applyFraserFilter(input.a, input.valid, results, error);
    case CalculatedFieldAlgorithm::SampleInterval:
        *results = resultTemplate(input, true);
        sampleInterval(input, *results);
        return true;
    case CalculatedFieldAlgorithm::DeviationSpan:
        // deviationSpan reads only the scalar member of its input, so arrays have to be turned
        // away before it runs.
        if (input.isArray) {
            if (error)
                *error = QStringLiteral("Deviation Span currently supports scalar input fields only.");
            return false;
        }
        *results = resultTemplate(input, true);
        deviationSpan(input, parameters, *results);
        return true;
    case CalculatedFieldAlgorithm::TotalEnergy:
        *results = resultTemplate(input, true);
        sumOfSquares(input, false, *results);
        return true;
    case CalculatedFieldAlgorithm::VectorMagnitude:
        *results = resultTemplate(input, false);
        sumOfSquares(input, true, *results);
        return true;
    case CalculatedFieldAlgorithm::Noise:
        *results = resultTemplate(input, false);
        noise(input, parameters, *results);
        return true;
    case CalculatedFieldAlgorithm::FourthDifference:
        *results = resultTemplate(input, false);
        fourthDifference(input, *results);
        return true;
    }
    *results = resultTemplate(input, false);
    return true;
}
