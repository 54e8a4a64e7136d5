#include "core/CdiValues.h"

#include <algorithm>
#include <cmath>
#include "core/Nan.h"

namespace core {

namespace {

using core::kNaN;
constexpr double kFloor = 1e-12;
constexpr double kSampleTolerance = 1e-4;

double finiteOrNaN(double value)
{
    return std::isfinite(value) ? value : kNaN;
}

}  // namespace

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
    return std::log10(std::max(std::abs(decoded), kFloor));
}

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
    if (cell.productValue)
        return cell.value;
    return storedCdiDisplayValue(cell.value, storedType, displayType, scalar);
}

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
            if (!best || diff < bestDiff) {
                best = &s;
                bestDiff = diff;
                if (diff <= kSampleTolerance)
                    break;
            }
        }
        return best;
    };
    const Station* record = nearest(true);
    if (!record)
        record = nearest(false);
    if (!record)
        return sample;

    sample.east = record->easting;
    sample.north = record->northing;
    if (std::isfinite(record->rl) && std::isfinite(rl))
        sample.depth = record->rl - rl;

    const CdiLayer* layer = nullptr;
    if (!std::isfinite(rl)) {
        for (const CdiLayer& l : record->layers) {
            if (std::isfinite(l.top) || std::isfinite(l.bottom)) {
                layer = &l;
                break;
            }
        }
    } else {
        for (const CdiLayer& l : record->layers) {
            if (std::isfinite(l.top) && std::isfinite(l.bottom)) {
                const double a = std::min(l.top, l.bottom);
                const double b = std::max(l.top, l.bottom);
                if (rl >= a - kSampleTolerance && rl <= b + kSampleTolerance) {
                    layer = &l;
                    sample.insideLayer = true;
                    break;
                }
            }
        }
        if (!layer) {
            double bestDistance = std::numeric_limits<double>::infinity();
            for (const CdiLayer& l : record->layers) {
                for (double bound : {l.top, l.bottom}) {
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
        if (!std::isfinite(sample.depth) && std::isfinite(record->rl)) {
            double middle = kNaN;
            if (std::isfinite(layer->top) && std::isfinite(layer->bottom))
                middle = 0.5 * (layer->top + layer->bottom);
            else
                middle = std::isfinite(layer->top) ? layer->top : layer->bottom;
            sample.depth = record->rl - middle;
        }
    }
    sample.valid = true;
    return sample;
}

}  // namespace core
