/*
 * Turns a station's layers from elevations into depth intervals with decoded resistivities, then
 * sums thickness over resistivity between two elevations. The first function's sorted,
 * positive-resistivity list suits the second, which still checks each entry itself and so accepts
 * other lists too.
 */
#include "digitising/StationLayers.h"

#include "core/CdiValues.h"
#include "core/Station.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::digitising {

QList<LayerInterval> buildStationLayers(const core::Station& station, int cdiDataType, double dataScalar)
{
    QList<LayerInterval> layers;
    const double ground = station.rl;
    if (!std::isfinite(ground))
        return layers;
    layers.reserve(station.layers.size());
    for (const core::CdiLayer& layer : station.layers) {
        const bool hasTop = std::isfinite(layer.top);
        const bool hasBottom = std::isfinite(layer.bottom);
        if (!hasTop && !hasBottom)
            continue;
        const double upper = hasTop ? layer.top : layer.bottom;
        const double lower = hasBottom ? layer.bottom : layer.top;
        // Depth is ground minus elevation, clamped at the surface: with ground at 100, a layer
        // from 102 to 95 becomes 0 to 5. One wholly above ground becomes 0 to 0 and is dropped
        // below.
        const double d1 = std::max(ground - upper, 0.0);
        const double d2 = std::max(ground - lower, 0.0);
        const double top = std::min(d1, d2);
        const double bottom = std::max(d1, d2);
        if (bottom - top <= 1e-6)
            continue;
        const double resistivity = core::decodeCdiValue(layer.value, cdiDataType, dataScalar);
        if (!std::isfinite(resistivity) || resistivity <= 0.0)
            continue;
        layers.append({top, bottom, resistivity});
    }
    // Shallowest first, so that a limit on the number of layers keeps the uppermost ones.
    std::sort(layers.begin(), layers.end(), [](const LayerInterval& a, const LayerInterval& b) {
        return a.top < b.top || (a.top == b.top && a.bottom < b.bottom);
    });
    return layers;
}

double conductanceBetweenDepths(const QList<LayerInterval>& layers, double referenceRl,
                                std::optional<double> upperRl, double lowerRl, int maxLayers)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(referenceRl) || !std::isfinite(lowerRl))
        return nan;
    const double upper = upperRl ? *upperRl : referenceRl;
    // The differences are tested too, since subtracting two huge finite values can overflow to
    // infinity. Unusable input gives NaN, whereas an interval without thickness gives 0.
    if (!std::isfinite(upper) || !std::isfinite(referenceRl - upper) || !std::isfinite(referenceRl - lowerRl))
        return nan;
    const double d1 = std::max(referenceRl - upper, 0.0);
    const double d2 = std::max(referenceRl - lowerRl, 0.0);
    const double lo = std::min(d1, d2);
    const double hi = std::max(d1, d2);
    if (hi - lo <= 1e-6)
        return 0.0;
    const qsizetype count = layers.size();
    // A negative limit means all layers. Entries skipped in the loop still count towards the
    // limit.
    const qsizetype n = (maxLayers >= 0 && maxLayers < count) ? maxLayers : count;
    double sum = 0.0;
    for (qsizetype i = 0; i < n; ++i) {
        const LayerInterval& layer = layers[i];
        if (!std::isfinite(layer.resistivity) || layer.resistivity <= 0.0)
            continue;
        const double start = std::max(std::min(layer.top, layer.bottom), 0.0);
        const double end = std::max(std::max(layer.top, layer.bottom), 0.0);
        if (end - start <= 1e-6)
            continue;
        // With reference 100, upper 95 and lower 80 the window is 5 to 20. A layer from 0 to 10 at
        // resistivity 50 overlaps by 5 and adds 0.1; one from 10 to 30 at 20 overlaps by 10 and
        // adds 0.5. Layers outside the window give a negative overlap and add nothing.
        const double overlap = std::min(end, hi) - std::max(start, lo);
        if (overlap > 1e-6)
            sum += overlap / layer.resistivity;
    }
    return sum;
}

}  // namespace core::digitising
