/*
 * Computes plan slices through the layers of a station, by depth below ground or by RL, and names
 * and stores the results. buildSliceValues gives the levels and buildStationSliceModel turns layer
 * elevations into depths; the two sampling functions then read resistivity and conductance to the
 * surface from that model. The interval conductance is left for the caller to fill, since it
 * depends on the neighbouring level. Header labels and stored channel names come from the same
 * level values, with a digit width shared by the whole set.
 */
#include "processing/PlanSlices.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "processing/AuxChannelStore.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace processing {

namespace {

constexpr double kSliceNaN = std::numeric_limits<double>::quiet_NaN();

// Halves away from zero.
long long roundedSliceValue(double value)
{
    return std::llround(value);
}

double sliceLogResAt(const StationSliceModel& model, double depth)
{
    // The first layer that holds the depth wins, with no interpolation. At depth 10, layers 0 to
    // 10 and 10 to 20 give the value of whichever is listed first; the tolerance keeps rounding
    // from missing both. A depth in a gap gives NaN.
    for (const SliceLayer& layer : model.layers) {
        if (std::isfinite(layer.top) && std::isfinite(layer.bottom) && layer.top <= depth + 1e-6
            && layer.bottom >= depth - 1e-6)
            return layer.logRes;
    }
    return kSliceNaN;
}

double conductanceToSlice(const StationSliceModel& model, double sliceRl, double stationDem)
{
    if (model.conductanceLayers.isEmpty() || !std::isfinite(stationDem) || !std::isfinite(sliceRl))
        return kSliceNaN;
    return core::digitising::conductanceBetweenDepths(model.conductanceLayers, stationDem, std::nullopt, sliceRl, -1);
}

}  // namespace

QList<double> buildSliceValues(bool rlMode, double start, double end, double step)
{
    QList<double> values;
    if (step <= 0.0)
        return values;
    // Depths above ground are cut off before the end is compared with the start, so a range from
    // -5 to -2 becomes the single depth 0.
    if (!rlMode && start < 0.0)
        start = 0.0;
    if (end < start)
        end = start;
    // The tolerance keeps the last level when the sum drifts: three steps of 0.1 add up to
    // slightly more than 0.3. Values come out ascending, which the search for the level above
    // relies on in the header and in the interval conductances.
    for (double v = start; v <= end + 1e-6; v += step) {
        values.append(v);
        if (v + step == v)
            break;  // a step lost in the start's precision would never reach the end
    }
    return values;
}

StationSliceModel buildStationSliceModel(const core::Line& line, const core::Station& station, int cdiValueKind,
                                         double cdiScale)
{
    StationSliceModel model;
    // The model holds plain pointers, so the line and station must outlive it.
    model.line = &line;
    model.station = &station;
    const double dem = station.demElevation.value_or(kSliceNaN);
    if (std::isfinite(dem)) {
        model.groundRl = dem;
    } else {
        // Without a finite DEM the ground is the first finite bound in layer order, top before
        // bottom. This is not the fallback of stationDemElevation, which takes the station's RL,
        // so the two can differ for such a station.
        for (const core::CdiLayer& layer : station.layers) {
            if (std::isfinite(layer.top)) {
                model.groundRl = layer.top;
                break;
            }
            if (std::isfinite(layer.bottom)) {
                model.groundRl = layer.bottom;
                break;
            }
        }
    }
    const double ground = model.groundRl;
    model.layers.reserve(station.layers.size());
    // Depths need a ground level; without one no layer is added, and looking up resistivity gives
    // NaN.
    if (std::isfinite(ground)) {
        for (const core::CdiLayer& layer : station.layers) {
            if (!std::isfinite(layer.top) || !std::isfinite(layer.bottom))
                continue;  // a missing bound gives no depth
            // Layer bounds are elevations. With ground at 100, a layer from 95 to 80 lies at
            // depths 5 to 20. Sorting the two accepts bounds in either order, and clipping at 0
            // drops the part above ground: 110 to 90 becomes 0 to 10.
            const double d1 = ground - layer.top;
            const double d2 = ground - layer.bottom;
            model.layers.append({std::max(std::min(d1, d2), 0.0), std::max(std::max(d1, d2), 0.0),
                                 core::decodeCdiValueLog10(layer.value, cdiValueKind, cdiScale)});
        }
    }
    model.conductanceLayers = core::digitising::buildStationLayers(station, cdiValueKind, cdiScale);
    return model;
}

PlanSliceSample sampleSliceAtDepth(const StationSliceModel& model, double depth, double stationDem)
{
    PlanSliceSample sample;
    sample.depth = depth;
    // With no ground the RL is NaN, which makes the conductance below NaN as well, while the
    // requested depth is kept.
    sample.rl = std::isfinite(model.groundRl) ? model.groundRl - depth : kSliceNaN;
    sample.logRes = sliceLogResAt(model, depth);
    sample.conductanceToSurface = conductanceToSlice(model, sample.rl, stationDem);
    return sample;
}

PlanSliceSample sampleSliceAtRl(const StationSliceModel& model, double rl, double stationDem)
{
    PlanSliceSample sample;
    sample.rl = rl;
    // The requested RL is kept even when there is no ground to measure a depth from.
    if (!std::isfinite(model.groundRl))
        return sample;
    // Negative for a slice above ground: RL 120 over ground 100 gives -20. Layer depths start at 0
    // or below ground, so such a slice finds no resistivity.
    sample.depth = model.groundRl - rl;
    sample.logRes = sliceLogResAt(model, sample.depth);
    sample.conductanceToSurface = conductanceToSlice(model, model.groundRl - sample.depth, stationDem);
    return sample;
}

QString depthSliceLabel(double depth, int width)
{
    // Rounded to whole metres and padded with zeros: 7.5 at width 3 gives "008m".
    return QStringLiteral("%1m").arg(roundedSliceValue(depth), std::max(width, 1), 10, QLatin1Char('0'));
}

QString rlSliceLabel(double rl, int width)
{
    // The sign becomes a letter and the digits are padded separately: -25 at width 3 gives
    // "n025mRL".
    const long long rounded = roundedSliceValue(rl);
    return QStringLiteral("%1%2mRL")
        .arg(rounded < 0 ? QStringLiteral("n") : QStringLiteral("p"))
        .arg(std::llabs(rounded), std::max(width, 1), 10, QLatin1Char('0'));
}

int sliceLabelWidth(const QList<double>& sliceValues)
{
    // Measured on rounded magnitudes without the sign, so -120 and 50 need width 3. An empty list
    // gives 1, the length of "0".
    long long largest = 0;
    for (double v : sliceValues) {
        if (std::isfinite(v))
            largest = std::max(largest, std::llabs(roundedSliceValue(v)));
    }
    return int(QString::number(largest).size());
}

QStringList planSliceHeaderColumns(const QList<double>& sliceValues, bool rlMode)
{
    QStringList columns{QStringLiteral("Line"),    QStringLiteral("Station"),   QStringLiteral("East"),
                        QStringLiteral("North"),   QStringLiteral("LocalEast"), QStringLiteral("LocalNorth")};
    const int width = sliceLabelWidth(sliceValues);
    QStringList labels;
    // RL columns carry the plain signed number, unlike the stored channels, which use the padded
    // form of rlSliceLabel.
    for (double v : sliceValues)
        labels << (rlMode ? QStringLiteral("%1mRL").arg(roundedSliceValue(v)) : depthSliceLabel(v, width));
    for (const QString& label : labels)
        columns << label + (rlMode ? QStringLiteral("_Depth") : QStringLiteral("_RL"));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        QString above;
        // Must pick the same neighbour as planSliceStationSamples, or the heading would name
        // another interval than the one computed. Depths 5 and 10 give "Conductance_05m-00m" and
        // "Conductance_10m-05m".
        if (rlMode)
            above = i + 1 < labels.size() ? labels[i + 1] : QStringLiteral("surface_top");
        else if (i > 0)
            above = labels[i - 1];
        else
            above = sliceValues[i] > 1e-6 ? depthSliceLabel(0.0, width) : QStringLiteral("surface");
        columns << QStringLiteral("LogRes_%1").arg(labels[i]) << QStringLiteral("Conductance_%1-surface").arg(labels[i])
                << QStringLiteral("Conductance_%1-%2").arg(labels[i], above);
    }
    return columns;
}

QString planSliceLineLabel(const core::Line& line)
{
    // The name comes first, then the id, then a fixed word, so the label is never empty.
    QString label = line.name.trimmed();
    if (label.isEmpty())
        label = line.id.trimmed();
    return label.isEmpty() ? QStringLiteral("Line") : label;
}

QString planSliceStationLabel(const core::Station& station, int index)
{
    // The index counts from zero and the label from one.
    if (!std::isfinite(station.station))
        return QStringLiteral("Station_%1").arg(index + 1);
    return QString::number(station.station, 'g', 15);
}

QString planSliceSourceTag(bool rlMode)
{
    return rlMode ? QStringLiteral("plan_slice_export_rl") : QStringLiteral("plan_slice_export_depth");
}

void storePlanSliceChannels(core::Station* station, bool rlMode, double sliceValue, int labelWidth,
                            const PlanSliceSample& sample)
{
    if (!station)
        return;
    // The width becomes part of the channel name: depth 10 ends in "010m" at width 3 but in "10m"
    // at width 2. Use one width for all slices of a set.
    const QString label = rlMode ? rlSliceLabel(sliceValue, labelWidth) : depthSliceLabel(sliceValue, labelWidth);
    const QString prefix = rlMode ? QStringLiteral("PlanSliceRl_") : QStringLiteral("PlanSliceDepth_");
    if (rlMode)
        storePlanSliceChannel(station, rlMode, sliceValue, sample.depth, prefix + QStringLiteral("Depth_") + label,
                              QStringLiteral("depth"));
    else
        storePlanSliceChannel(station, rlMode, sliceValue, sample.rl, prefix + QStringLiteral("RL_") + label,
                              QStringLiteral("rl"));
    storePlanSliceChannel(station, rlMode, sliceValue, sample.logRes, prefix + QStringLiteral("LogRes_") + label,
                          QStringLiteral("log_res"));
    storePlanSliceChannel(station, rlMode, sliceValue, sample.conductanceToSurface,
                          prefix + QStringLiteral("Conductance_") + label, QStringLiteral("conductance_to_surface"));
    storePlanSliceChannel(station, rlMode, sliceValue, sample.conductanceStep,
                          prefix + QStringLiteral("ConductanceStep_") + label,
                          QStringLiteral("conductance_to_increment_above"));
}

void storePlanSliceChannel(core::Station* station, bool rlMode, double sliceValue, double value, const QString& name,
                           const QString& quantity)
{
    if (!station)
        return;
    core::StationSeries& series = reuseOrAppendAuxChannel(*station, name);
    series.source = planSliceSourceTag(rlMode);
    // Replaces whatever the channel held, so storing a slice again does not pile up samples. A
    // single sample is also what planSliceFilterPasses asks of a field.
    series.samples = {QPointF(sliceValue, value)};
    series.metadata.insert(QStringLiteral("quantity"), quantity);
    series.metadata.insert(QStringLiteral("slice_type"), rlMode ? QStringLiteral("rl") : QStringLiteral("depth"));
    // The name has only the rounded level; the exact one is kept here.
    series.metadata.insert(QStringLiteral("slice_input_m"), sliceValue);
}

double maximumLayerDepth(const core::ProjectDataset* dataset, int cdiValueKind, double cdiScale)
{
    if (!dataset)
        return 0.0;
    double deepest = 0.0;
    for (const core::Line& line : dataset->lines) {
        for (const core::Station& station : line.stations) {
            // Depths are measured from each station's own ground and clipped at 0, so the result
            // is never negative. The value kind and scale do not affect it, only the decoded layer
            // values.
            const StationSliceModel model = buildStationSliceModel(line, station, cdiValueKind, cdiScale);
            for (const SliceLayer& layer : model.layers)
                deepest = std::max({deepest, layer.top, layer.bottom});
        }
    }
    return deepest;
}

RlRange projectRlRange(const core::ProjectDataset* dataset)
{
    RlRange range;
    if (!dataset)
        return range;
    auto widen = [&range](double v) {
        if (!std::isfinite(v))
            return;
        // The first finite value sets both ends, so the bounds the range started with do not widen
        // it.
        if (!range.seen) {
            range = {v, v, true};
            return;
        }
        range.minimum = std::min(range.minimum, v);
        range.maximum = std::max(range.maximum, v);
    };
    for (const core::Line& line : dataset->lines) {
        for (const core::Station& station : line.stations) {
            // A missing DEM goes in as NaN, which widen ignores.
            widen(station.demElevation.value_or(kSliceNaN));
            for (const core::CdiLayer& layer : station.layers) {
                widen(layer.top);
                widen(layer.bottom);
            }
        }
    }
    return range;
}

}  // namespace processing
