/*
 * Turns stored CDI values into resistivity and back, converts them for display, and samples a
 * line's section at a station position and RL. decodeCdiValue is the base of the other
 * conversions, and NaN stands for a result that cannot be given. Sampling picks a station first,
 * preferring those with layers; sampleRecord then picks one of its layers and decodes the value.
 * sampleSectionValueAt scans the station list on each call, while SectionSampler answers from two
 * StationLookup indexes built once, so both paths have to choose stations by the same tie rules.
 */
#include "core/CdiValues.h"

#include <algorithm>
#include <cmath>
#include "core/Nan.h"

namespace core {

namespace {

using core::kNaN;
// Floor for magnitudes ahead of the divisions and logarithms in decoding: a conductivity of 0
// gives 1 / 1e-12 = 1e12, not infinity.
constexpr double kFloor = 1e-12;
// Applies to distances along the line and to RLs alike.
constexpr double kSampleTolerance = 1e-4;

double finiteOrNaN(double value)
{
    return std::isfinite(value) ? value : kNaN;
}

}  // namespace

// The scalar multiplies the stored number before the type is considered, so for the log types it
// scales the exponent: 1 with scalar 2 as log10 resistivity gives 10^2 = 100. A zero, negative or
// NaN scalar counts as 1. The two linear types drop the sign.
double decodeCdiValue(double value, int type, double scalar)
{
    if (!std::isfinite(value))
        return kNaN;
    double v = value;
    if (scalar > 0.0 && scalar != 1.0) {
        v *= scalar;
        if (!std::isfinite(v))
            return kNaN;
    }
    switch (type) {
    case CdiResistivity:
        return std::max(std::abs(v), kFloor);
    case CdiLogResistivity:
        return finiteOrNaN(std::pow(10.0, v));
    case CdiConductivity:
        return 1.0 / std::max(std::abs(v), kFloor);
    case CdiLogConductivity: {
        const double p = std::pow(10.0, v);
        // Caught here because 1 / infinity would otherwise pass as a finite resistivity of 0.
        if (!std::isfinite(p))
            return kNaN;
        return finiteOrNaN(1.0 / std::max(std::abs(p), kFloor));
    }
    default:
        return kNaN;
    }
}

double decodeCdiValueLog10(double value, int type, double scalar)
{
    const double decoded = decodeCdiValue(value, type, scalar);
    if (!std::isfinite(decoded))
        return kNaN;
    // The floor still matters after decoding: a log10 resistivity of -15 decodes to 1e-15, and the
    // result here is -12.
    return std::log10(std::max(std::abs(decoded), kFloor));
}

double recodeCdiValue(double value, int fromType, double fromScalar, int toType, double toScalar)
{
    const double from = fromScalar > 0.0 ? fromScalar : 1.0;
    const double to = toScalar > 0.0 ? toScalar : 1.0;
    if (!std::isfinite(value))
        return kNaN;
    // Skipping the decode also skips the floor: 50 with scalar 2 becomes 25 with scalar 4, both
    // meaning 100. The type is not checked on this path, so an unknown one is rescaled too.
    if (fromType == toType)
        return finiteOrNaN(value * from / to);
    const double r = decodeCdiValue(value, fromType, from);
    if (!std::isfinite(r))
        return kNaN;
    // The target scalar is divided out last, mirroring the multiplication decodeCdiValue starts
    // with. With both scalars 1, log10 resistivity 2 gives r = 100 and conductivity 0.01. If r has
    // underflowed to 0, its reciprocal and logarithm are infinite and come back as NaN.
    switch (toType) {
    case CdiResistivity:
        return finiteOrNaN(r / to);
    case CdiLogResistivity:
        return finiteOrNaN(std::log10(r) / to);
    case CdiConductivity:
        return finiteOrNaN(1.0 / r / to);
    case CdiLogConductivity:
        return finiteOrNaN(-std::log10(r) / to);
    default:
        return kNaN;
    }
}

// A zero, negative or NaN floor falls back to 1e-12.
double magnitudeWithFloor(double value, double floor)
{
    if (!std::isfinite(value))
        return kNaN;
    return std::max(std::abs(value), floor > 0.0 ? floor : kFloor);
}

double storedCdiDisplayValue(double stored, int storedType, int displayType, double scalar)
{
    const double decoded = decodeCdiValue(stored, storedType, scalar);
    if (!std::isfinite(decoded))
        return kNaN;
    const double r = std::max(std::abs(decoded), kFloor);
    switch (displayType) {
    case CdiResistivity:
        return r;
    case CdiLogResistivity:
        return finiteOrNaN(std::log10(r));
    case CdiConductivity:
        // Floored again after the reciprocal: r = 1e15 gives 1e-12 instead of 1e-15, and -12 in
        // the log form below.
        return finiteOrNaN(std::max(1.0 / r, kFloor));
    case CdiLogConductivity:
        return finiteOrNaN(std::log10(std::max(1.0 / r, kFloor)));
    default:
        return kNaN;
    }
}

double cdiDisplayValue(const heatmap::HeatmapCell& cell, int storedType, int displayType,
                       double scalar)
{
    // A productValue cell is returned as it is, whatever the types and scalar.
    if (cell.productValue)
        return cell.value;
    return storedCdiDisplayValue(cell.value, storedType, displayType, scalar);
}

namespace {

// Fills the sample from the chosen station's layers.
SectionSample sampleRecord(SectionSample sample, const Station* record, double rl, int type, double scalar)
{
    if (!record)
        return sample;

    // Coordinates are the station's own, not interpolated to the requested position. Depth counts
    // downwards from the station's RL, so a point above it gets a negative depth.
    sample.east = record->easting;
    sample.north = record->northing;
    if (std::isfinite(record->rl) && std::isfinite(rl))
        sample.depth = record->rl - rl;

    const CdiLayer* layer = nullptr;
    // Without an RL, the first layer with at least one finite boundary stands in, and insideLayer
    // stays false.
    if (!std::isfinite(rl)) {
        for (const CdiLayer& l : record->layers) {
            if (std::isfinite(l.top) || std::isfinite(l.bottom)) {
                layer = &l;
                break;
            }
        }
    } else {
        // The boundaries may come in either order, hence the min and max. The first match wins:
        // with layers 100 to 90 and then 90 to 80, RL 90 takes the first.
        for (const CdiLayer& l : record->layers) {
            if (std::isfinite(l.top) && std::isfinite(l.bottom)) {
                const double a = std::min<double>(l.top, l.bottom);
                const double b = std::max<double>(l.top, l.bottom);
                if (rl >= a - kSampleTolerance && rl <= b + kSampleTolerance) {
                    layer = &l;
                    sample.insideLayer = true;
                    break;
                }
            }
        }
        // In a gap or beyond the layers, the one with the closest finite boundary is used and
        // insideLayer stays false. Layers with a single finite boundary, passed over above, count
        // here. The strict comparison leaves ties to the earlier layer.
        if (!layer) {
            double bestDistance = std::numeric_limits<double>::infinity();
            for (const CdiLayer& l : record->layers) {
                for (const double bound : {l.top, double(l.bottom)}) {
                    if (std::isfinite(bound) && std::abs(bound - rl) < bestDistance) {
                        bestDistance = std::abs(bound - rl);
                        layer = &l;
                    }
                }
            }
        }
    }

    if (layer) {
        const double value = decodeCdiValue(layer->value, type, scalar);
        if (!std::isfinite(value)) {
            sample.log10Value = decodeCdiValueLog10(layer->value, type, scalar);
            sample.value = std::pow(10.0, sample.log10Value);
        } else {
            sample.value = value;
            sample.log10Value = std::log10(std::max(value, kFloor));
        }
        // Depth is still open when no finite RL was given. It is then measured to the layer's
        // middle, or to its one finite boundary: station RL 100 and a layer from 90 to 80 give 100
        // - 85 = 15.
        if (!std::isfinite(sample.depth) && std::isfinite(record->rl)) {
            double middle = kNaN;
            if (std::isfinite(layer->top) && std::isfinite(layer->bottom))
                middle = 0.5 * (layer->top + layer->bottom);
            else
                middle = std::isfinite(layer->top) ? layer->top : layer->bottom;
            sample.depth = record->rl - middle;
        }
    }
    // Tells that a station was found; the value may still be NaN, for example when the station has
    // no layers.
    sample.valid = true;
    return sample;
}

}  // namespace

SectionSample sampleSectionValueAt(const Line& line, double station, double rl, int type,
                                   double scalar)
{
    SectionSample sample;
    if (line.stations.isEmpty() || !std::isfinite(station))
        return sample;

    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Station& s : line.stations) {
        if (std::isfinite(s.station)) {
            lo = std::min(lo, s.station);
            hi = std::max(hi, s.station);
        }
    }
    // With no finite position in the line, lo stays above hi and the first test makes this false.
    sample.insideStationRange = lo <= hi && station >= lo - kSampleTolerance
                                && station <= hi + kSampleTolerance;

    // Nearest station that carries layers; one within the tolerance ends the search.
    auto nearest = [&](bool needLayers) -> const Station* {
        const Station* best = nullptr;
        double bestDiff = std::numeric_limits<double>::infinity();
        for (const Station& s : line.stations) {
            if (!std::isfinite(s.station) || (needLayers && s.layers.isEmpty()))
                continue;
            const double diff = std::abs(s.station - station);
            // Stopping at the first station within the tolerance can pass over a closer one later
            // in the list: for position 100, a station at 100.00005 listed before one at 100 is
            // taken. StationLookup::nearestWithin follows the same rule.
            if (!best || diff < bestDiff) {
                best = &s;
                bestDiff = diff;
                if (diff <= kSampleTolerance)
                    break;
            }
        }
        return best;
    };
    // A station with layers wins even when one without is nearer. The second search still supplies
    // coordinates on a line that has no layers.
    const Station* record = nearest(true);
    if (!record)
        record = nearest(false);
    return sampleRecord(sample, record, rl, type, scalar);
}

StationLookup::StationLookup(const Line& line, bool (*keep)(const Station&))
    : m_line(&line)
{
    m_sorted.reserve(size_t(line.stations.size()));
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const Station& s = line.stations.at(i);
        // NaN positions must stay out, since they would break the ordering that the sort and the
        // binary searches rely on.
        if (std::isfinite(s.station) && (!keep || keep(s)))
            m_sorted.emplace_back(s.station, i);
    }
    // Lines usually come sorted; the check spares the sort.
    if (!std::is_sorted(m_sorted.begin(), m_sorted.end()))
        std::sort(m_sorted.begin(), m_sorted.end());
}

// |position - x| only grows walking away from x on either side (rounding is monotonic), so
// every station at a given distance bound lies in one run around x's place.
const Station* StationLookup::nearest(double x) const
{
    if (m_sorted.empty() || !std::isfinite(x))
        return nullptr;
    const auto split = std::lower_bound(m_sorted.begin(), m_sorted.end(), x,
                                        [](const auto& e, double v) { return e.first < v; });
    // The smallest distance belongs to one of the two neighbours of x. The walks below then gather
    // the stations at that distance and keep the smallest list index: positions 10 (index 3) and
    // 20 (index 1) tie at x = 15, and index 1 wins.
    double best = std::numeric_limits<double>::infinity();
    if (split != m_sorted.end())
        best = std::abs(split->first - x);
    if (split != m_sorted.begin())
        best = std::min(best, std::abs(std::prev(split)->first - x));
    qsizetype index = -1;
    const auto take = [&](qsizetype i) { index = index < 0 ? i : std::min(index, i); };
    for (auto it = split; it != m_sorted.end() && !(std::abs(it->first - x) > best); ++it)
        take(it->second);
    for (auto it = split; it != m_sorted.begin() && !(std::abs(std::prev(it)->first - x) > best); --it)
        take(std::prev(it)->second);
    if (index < 0)
        index = split != m_sorted.end() ? split->second : std::prev(split)->second;
    return &m_line->stations.at(index);
}

// Closeness inside the tolerance does not count: with x = 10 and tolerance 1, position 9.5 at
// index 2 beats 10.2 at index 4. Each walk stops at the first position out of tolerance, which is
// why the input must be sorted.
qsizetype firstIndexWithin(const std::vector<std::pair<double, qsizetype>>& sorted, double x, double tolerance)
{
    const auto split = std::lower_bound(sorted.begin(), sorted.end(), x,
                                        [](const auto& e, double v) { return e.first < v; });
    qsizetype index = -1;
    const auto take = [&](qsizetype i) { index = index < 0 ? i : std::min(index, i); };
    for (auto it = split; it != sorted.end() && std::abs(it->first - x) <= tolerance; ++it)
        take(it->second);
    for (auto it = split; it != sorted.begin() && std::abs(std::prev(it)->first - x) <= tolerance; --it)
        take(std::prev(it)->second);
    return index;
}

const Station* StationLookup::nearestWithin(double x, double tolerance) const
{
    if (m_sorted.empty() || !std::isfinite(x))
        return nullptr;
    const qsizetype index = firstIndexWithin(m_sorted, x, tolerance);
    return index >= 0 ? &m_line->stations.at(index) : nearest(x);
}

void StationLookup::indicesBetween(double lo, double hi, std::vector<qsizetype>& out) const
{
    out.clear();
    // Steps past positions equal to lo, so both ends are open: of 10, 20 and 30, the range 10 to
    // 30 yields just 20.
    auto it = std::upper_bound(m_sorted.begin(), m_sorted.end(), lo,
                               [](double v, const auto& e) { return v < e.first; });
    for (; it != m_sorted.end() && it->first < hi; ++it)
        out.push_back(it->second);
    // Matches were gathered by position; sorting the indices restores list order.
    std::sort(out.begin(), out.end());
}

// Both lookups index the line as it is now, so stations added, removed or moved later leave them
// stale.
SectionSampler::SectionSampler(const Line& line, int type, double scalar)
    : m_all(line)
    , m_layered(line, [](const Station& s) { return !s.layers.isEmpty(); })
    , m_type(type)
    , m_scalar(scalar)
{
}

SectionSample SectionSampler::at(double station, double rl) const
{
    SectionSample sample;
    // lowest() and highest() read the ends of the vector, so the empty check has to come first.
    if (m_all.isEmpty() || !std::isfinite(station))
        return sample;
    sample.insideStationRange = station >= m_all.lowest() - kSampleTolerance
                                && station <= m_all.highest() + kSampleTolerance;
    const Station* record = m_layered.nearestWithin(station, kSampleTolerance);
    if (!record)
        record = m_all.nearestWithin(station, kSampleTolerance);
    return sampleRecord(sample, record, rl, m_type, m_scalar);
}

}  // namespace core
