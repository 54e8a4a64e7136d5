/*
 * Builds the title and the curves of a line plot from station data, digitised surfaces and decay
 * fits. Each curve function collects points of position against value, sets the units and sorts
 * the points by position at the end. A missing value is kept as a NaN point, so the station-based
 * curves have one point for each station of the line.
 */
#include "mainwindow/LinePlotData.h"

#include "core/CdiValues.h"
#include "core/ProjectDataset.h"
#include "export/StationSeriesLookups.h"
#include "processing/DecayFit.h"
#include "processing/PlanFields.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include "core/Nan.h"

namespace mainwindow {
namespace {

using core::kNaN;

// Station-based curves share this x value, which falls back to fid when the station value isn't
// finite.
double stationX(const core::Station& s) { return std::isfinite(s.station) ? s.station : s.fid; }

// The tolerance grows with the size of the null value but never falls below 1e-6, which absorbs
// rounding: for a null of -99999 it is about 0.1, for 0 it is 0.000001.
bool isNull(double value, double null) { return std::abs(value - null) <= std::max(std::abs(null), 1.0) * 1e-6; }

void sortCurve(LinePlotCurve& curve)
{
    std::stable_sort(curve.points.begin(), curve.points.end(),
                     [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
}

// Row numbers are positions in corePlanFieldKeys(), so the cases must follow the order of that
// list.
double coreValue(const core::Station& s, int row)
{
    switch (row) {
    case 0: return s.easting;
    case 1: return s.northing;
    case 2: return s.station;
    default: return s.demElevation.value_or(kNaN);
    }
}

}  // namespace

// The paths are tried in argument order, and one that the dataset doesn't hold is passed over. An
// empty result means that none fits.
QString linePlotLinePath(const core::ProjectDataset& dataset, const QString& profileLinePath,
                         const QString& activeLinePath, const QString& selectorLinePath)
{
    for (const QString& candidate : {profileLinePath, activeLinePath, selectorLinePath})
        if (!candidate.isEmpty() && dataset.linePaths().contains(candidate))
            return candidate;
    return QString();
}

QString linePlotTitle(const core::ProjectDataset& dataset, const QString& linePath)
{
    const int index = linePath.isEmpty() ? -1 : int(dataset.linePaths().indexOf(linePath));
    QString title;
    if (index >= 0 && index < dataset.lines.size()) {
        title = dataset.lines[index].name.trimmed();
        if (title.isEmpty())
            title = dataset.lines[index].id.trimmed();
    }
    if (title.isEmpty() && !linePath.isEmpty())
        title = QFileInfo(linePath).completeBaseName();
    return title;
}

// Core field names must match in case, while TEM channel names ignore it. The channel callback
// returns true to go on and false once the name is found, even if the value there is null.
LinePlotCurve coreChannelCurve(const core::Line& line, const QString& name)
{
    LinePlotCurve curve;
    const QString wanted = name.trimmed();
    const int coreRow = int(processing::plangrid::corePlanFieldKeys().indexOf(wanted));
    curve.points.reserve(line.stations.size());
    for (const core::Station& s : line.stations) {
        double value = kNaN;
        if (coreRow >= 0) {
            value = coreValue(s, coreRow);
            curve.units = QStringLiteral("m");
        } else {
            forEachTemChannelName(s, [&](const core::StationSeries& series, int k, const QString& channel) {
                if (channel.compare(wanted, Qt::CaseInsensitive) != 0)
                    return true;
                value = series.samples[k].y();
                const std::optional<double> null = exporting::auxChannelNullValue(series);
                if (!std::isfinite(value) || (null && isNull(value, *null)))
                    value = kNaN;
                if (curve.units.isEmpty())
                    curve.units = series.metadata.value(QStringLiteral("units")).toString().trimmed();
                return false;
            });
        }
        curve.points.append({stationX(s), std::isfinite(value) ? value : kNaN});
    }
    sortCurve(curve);
    return curve;
}

// Takes the first usable sample of the matching series at each station, so null, null, 3.2 gives
// 3.2. The null value may come from the series itself or from the table, which is looked up by
// display name.
LinePlotCurve auxiliaryChannelCurve(const core::Line& line, const QString& name, const AuxNullValueTable& nulls)
{
    LinePlotCurve curve;
    const QString wanted = name.trimmed();
    curve.points.reserve(line.stations.size());
    for (const core::Station& s : line.stations) {
        double value = kNaN;
        int position = 0;
        for (const core::StationSeries& series : s.series) {
            if (series.kind == core::kTemSeriesKind)
                continue;
            // The position counts only series that aren't TEM and must advance on mismatches too,
            // because it is an input to the display name.
            const QString display = exporting::auxChannelDisplayName(series, position++);
            if (display.compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            if (curve.units.isEmpty())
                curve.units = series.metadata.value(QStringLiteral("units")).toString().trimmed();
            const std::optional<double> ownNull = exporting::auxChannelNullValue(series);
            const auto tableNull = nulls.constFind(display);
            for (const QPointF& p : series.samples) {
                const double v = p.y();
                if (!std::isfinite(v) || (ownNull && isNull(v, *ownNull))
                    || (tableNull != nulls.cend() && isNull(v, *tableNull)))
                    continue;
                value = v;
                break;
            }
            break;
        }
        curve.points.append({stationX(s), value});
    }
    sortCurve(curve);
    return curve;
}

// Splits the name into a surface label and a field suffix: Base_Depth gives the label Base and
// field 2. The curve has no points when the suffix, the surface or its digitised line isn't found.
LinePlotCurve digitisedSurfaceCurve(const core::Line& line, const QString& linePath,
                                    const core::digitising::DigitisingService* digitising, const QString& name,
                                    int dataType, double scalar)
{
    LinePlotCurve curve;
    if (!digitising)
        return curve;
    // The index in this table selects the case in the switch below, so the two must change
    // together.
    static const struct { const char* suffix; const char* unit; } fields[] = {
        {"_RL", "m"}, {"_LogRes", "log10(ohm.m)"}, {"_Depth", "m"}, {"_Conductance", "S"}};
    int field = -1;
    for (int i = 0; i < 4; ++i)
        if (name.endsWith(QLatin1String(fields[i].suffix))) {
            field = i;
            break;
        }
    if (field < 0)
        return curve;
    const QString label = name.left(name.size() - int(qstrlen(fields[field].suffix)));
    curve.units = QLatin1String(fields[field].unit);

    const QList<core::digitising::SurfaceDescriptor> surfaces = digitising->surfaceDescriptors();
    int number = 0;
    for (int i = 0; i < surfaces.size(); ++i)
        if (processing::surfaceDisplayName(surfaces[i], i) == label) {
            // A csvIndex above 0 is used as it is; otherwise the place in the list counts from 1,
            // so the second surface gets 2. That leaves 0 free to mean not found.
            number = surfaces[i].csvIndex > 0 ? surfaces[i].csvIndex : i + 1;
            break;
        }
    if (number == 0)
        return curve;

    const QString trimmed = linePath.trimmed();
    QStringList candidates;
    for (const QString& c : {trimmed, QDir::cleanPath(trimmed), QDir::toNativeSeparators(trimmed),
                             QDir::fromNativeSeparators(trimmed), QString()})
        if (!candidates.contains(c))
            candidates.append(c);
    // The spellings of the path are tried in turn, and the first that has the surface ends the
    // search, even if it yields no points.
    for (const QString& key : std::as_const(candidates)) {
        const std::optional<core::digitising::DigitisedLine> digitised = digitising->surface(key, number);
        if (!digitised)
            continue;
        for (const core::digitising::Node& node : digitised->nodes) {
            // A node without a position can't be placed on the plot, whereas one without a value
            // stays as NaN.
            if (!std::isfinite(node.station))
                continue;
            double value = kNaN;
            switch (field) {
            case 0: value = node.rl; break;
            case 2:
                value = node.depth;
                // A node without a depth of its own takes the one sampled from the section at its
                // station and rl.
                if (!std::isfinite(value))
                    value = core::sampleSectionValueAt(line, node.station, node.rl, dataType, scalar).depth;
                break;
            case 1: {
                double r = node.resistivity;
                if (!std::isfinite(r))
                    r = core::sampleSectionValueAt(line, node.station, node.rl, dataType, scalar).value;
                // The logarithm needs a positive value: 100 gives 2, while 0 gives NaN.
                value = std::isfinite(r) && r > 0.0 ? std::log10(r) : kNaN;
                break;
            }
            default: value = node.conductance; break;
            }
            curve.points.append({node.station, std::isfinite(value) ? value : kNaN});
        }
        sortCurve(curve);
        break;
    }
    return curve;
}

// Fits a decay at each station and plots tau or, with endChannel set, the last gate of the fit,
// which has no unit. A missing component or a fit that ends in kNoTau leaves NaN in both cases.
LinePlotCurve tauCurve(const core::Line& line, const TauProduct& product, const ui::TauFitOptions& options)
{
    LinePlotCurve curve;
    curve.units = product.endChannel ? QString() : QStringLiteral("ms");
    curve.points.reserve(line.stations.size());
    for (const core::Station& s : line.stations) {
        double value = kNaN;
        if (const core::StationSeries* component = exporting::findTemComponentByName(s, product.component)) {
            const QList<double> times =
                exporting::variantToDoubleList(component->metadata.value(QStringLiteral("times_msec")));
            const processing::DecayFitResult fit =
                processing::estimateDecayTau(*component, times, product.fromChannel, product.toChannel, options);
            if (std::isfinite(fit.tau) && fit.tau != processing::kNoTau)
                value = product.endChannel ? double(fit.lastGate) : fit.tau;
        }
        curve.points.append({stationX(s), value});
    }
    sortCurve(curve);
    return curve;
}

}  // namespace mainwindow
