/*
 * Composes the cursor readout for a position in a section: line, coordinates, depth, value and
 * auxiliary curve readings. buildSectionReadout samples the section once, converts the sample to
 * the chosen display type and, for lines with a section product, replaces the value text with the
 * product's own number. Auxiliary curves go through interpolateProfileAt, either on the two
 * neighbouring points or, when stations are out of order or the position lies past the curve, on
 * the whole sorted curve. NaN stands for an unknown number and is printed as n/a.
 */
#include "mainwindow/SectionReadout.h"

#include "mainwindow/AuxiliaryCurves.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/SectionProducts.h"
#include "export/StationSeriesLookups.h"
#include "settings/DisplayDataType.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace mainwindow {

namespace {

using core::kNaN;

QString trMainWindow(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The auxiliary curve of one entry along the line, null values left out.
QList<QPointF> auxiliaryPoints(const core::Line& line, const QString& name, const AuxiliaryRecord& entry)
{
    QList<QPointF> points;
    for (const core::Station& station : line.stations) {
        if (!std::isfinite(station.station))
            continue;
        if (const std::optional<double> value = auxiliaryValueAt(station, name, entry))
            points.append(QPointF(station.station, *value));
    }
    // interpolateProfileAt takes the first and last points as the curve's ends, so the points must
    // be in order.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    return points;
}

// Strictly ascending and finite: a repeated or missing position fails the test, because
// auxiliaryValueNear searches the stations by bisection.
bool stationsAscending(const core::Line& line)
{
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const double s = line.stations.at(i).station;
        if (!std::isfinite(s) || (i > 0 && !(line.stations.at(i - 1).station < s)))
            return false;
    }
    return true;
}

// On stations in ascending order only the nearest usable station on each side is needed: the
// walk stops there instead of reading every station of a long line.
std::optional<double> auxiliaryValueNear(const core::Line& line, const QString& name, const AuxiliaryRecord& entry,
                                         double x)
{
    const QList<core::Station>& stations = line.stations;
    const auto it = std::lower_bound(stations.begin(), stations.end(), x,
                                     [](const core::Station& s, double v) { return s.station < v; });
    const qsizetype k = it - stations.begin();
    std::optional<QPointF> left;
    std::optional<QPointF> right;
    // k is the first station at or after x. Stations with no value are stepped over: with values
    // at 0 and 20 and none at 10, x = 12 is interpolated between 0 and 20.
    for (qsizetype i = k; i < stations.size() && !right; ++i) {
        if (const auto v = auxiliaryValueAt(stations.at(i), name, entry))
            right = QPointF(stations.at(i).station, *v);
    }
    // An exact hit needs no left neighbour, which the first station would not have.
    if (right && right->x() == x)
        return right->y();
    for (qsizetype i = k - 1; i >= 0 && !left; --i) {
        if (const auto v = auxiliaryValueAt(stations.at(i), name, entry))
            left = QPointF(stations.at(i).station, *v);
    }
    if (left && right)
        return interpolateProfileAt({*left, *right}, x);
    // Beyond the curve's ends (or a curve of one point): the whole-line rule decides.
    return interpolateProfileAt(auxiliaryPoints(line, name, entry), x);
}

double productValueAt(const core::Line& line, double station, double rl)
{
    const core::Station* nearest = nullptr;
    double best = INFINITY;
    for (const core::Station& s : line.stations) {
        // A non-finite distance never beats best, and of two stations equally far the one listed
        // first is kept.
        const double d = std::abs(s.station - station);
        if (d < best) {
            best = d;
            nearest = &s;
        }
    }
    if (!nearest)
        return kNaN;
    for (qsizetype i = 0; i < nearest->layers.size(); ++i) {
        const core::CdiLayer& layer = nearest->layers.at(i);
        // Both edges belong to a layer, so an rl on a shared boundary goes to the layer listed
        // first.
        if (!(layer.top >= rl && rl >= layer.bottom))
            continue;
        // An SCT product takes precedence over a DOI layer set; without either, the layer's own
        // value is used.
        const core::StationSeries* product = core::findSctSectionProduct(*nearest);
        if (!product)
            product = findDoiCdiLayerSet(*nearest);
        if (!product)
            return layer.value;
        // Samples pair with layers by index; a layer beyond the last sample has no value.
        return i < product->samples.size() ? product->samples.at(i).y() : kNaN;
    }
    return kNaN;
}

}  // namespace

QString formatReadoutNumber(double value, int decimals)
{
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QStringLiteral("n/a");
}

std::optional<double> interpolateProfileAt(const QList<QPointF>& points, double x)
{
    if (points.isEmpty() || !std::isfinite(x))
        return std::nullopt;
    // One point acts as a constant for any finite x.
    if (points.size() == 1)
        return points.first().y();
    const double first = points.first().x();
    const double last = points.last().x();
    if (!std::isfinite(first) || !std::isfinite(last) || x < first || x > last)
        return std::nullopt;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF a = points.at(i - 1);
        const QPointF b = points.at(i);
        // A segment with a non-finite end is skipped, so a gap yields no value rather than a
        // bridged one.
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
            continue;
        if (x < std::min(a.x(), b.x()) - 1e-9 || x > std::max(a.x(), b.x()) + 1e-9)
            continue;
        // Coincident points would divide by about zero, so the later one is taken. Otherwise (10,
        // 2) and (20, 6) at x = 15 give 2 + 0.5 * 4 = 4.
        if (std::abs(b.x() - a.x()) <= 1e-9)
            return b.y();
        return a.y() + (x - a.x()) / (b.x() - a.x()) * (b.y() - a.y());
    }
    return std::nullopt;
}

QString cursorLineText(const core::Line* line, const QString& name)
{
    const QString shown = line && !line->name.isEmpty() ? line->name : name;
    QString text = trMainWindow("Line: %1").arg(shown.isEmpty() ? QStringLiteral("n/a") : shown);
    if (line && std::isfinite(line->azimuthDegrees) && !line->stations.isEmpty()) {
        // If no station has a finite position, these infinities remain and are printed as n/a.
        double lo = INFINITY;
        double hi = -INFINITY;
        for (const core::Station& s : line->stations) {
            if (std::isfinite(s.station)) {
                lo = std::min(lo, s.station);
                hi = std::max(hi, s.station);
            }
        }
        text += trMainWindow(" (Az %1 deg, Min %2 m, Max %3 m)")
                    .arg(formatReadoutNumber(line->azimuthDegrees), formatReadoutNumber(lo), formatReadoutNumber(hi));
    }
    return text;
}

SectionReadout buildSectionReadout(const core::Line* line, const QString& lineName, double station, double rl,
                                   int displayType, int storedType, double scalar,
                                   const QList<AuxiliaryRecord>& auxiliary)
{
    SectionReadout out;
    out.station = station;
    out.rl = rl;
    // With a null line these stay NaN, and the depth prints as n/a.
    out.east = out.north = out.depth = kNaN;
    double linear = kNaN;
    double log10Value = kNaN;
    if (line) {
        const core::SectionSample sample = core::sampleSectionValueAt(*line, station, rl, storedType, scalar);
        if (sample.valid && sample.insideStationRange) {
            out.east = std::isfinite(sample.east) ? sample.east : kNaN;
            out.north = std::isfinite(sample.north) ? sample.north : kNaN;
            out.depth = std::isfinite(sample.depth) ? sample.depth : kNaN;
        }
        if (sample.insideStationRange && sample.insideLayer) {
            log10Value = std::isfinite(sample.log10Value) ? sample.log10Value : kNaN;
            // When only the logarithm is finite the value is rebuilt from it: 2 gives 100.
            linear = std::isfinite(sample.value) ? sample.value
                                                 : (std::isfinite(log10Value) ? std::pow(10.0, log10Value) : kNaN);
        }
        QStringList items;
        // Tested once per line, not per curve, and not at all without curves, as it can read every
        // station.
        const bool ascending = !auxiliary.isEmpty() && stationsAscending(*line);
        for (const AuxiliaryRecord& entry : auxiliary) {
            const QString name = entry.field.trimmed();
            if (!entry.visible || name.isEmpty())
                continue;
            const std::optional<double> value = ascending
                ? auxiliaryValueNear(*line, name, entry, station)
                : interpolateProfileAt(auxiliaryPoints(*line, name, entry), station);
            // A visible curve without a value at this position still gets its entry, as n/a.
            items.append(QStringLiteral("%1: %2").arg(name, formatReadoutNumber(value ? *value : kNaN, 2)));
        }
        out.auxText = items.join(QStringLiteral(" | "));
    }

    double shown = kNaN;
    if (std::isfinite(linear)) {
        // The floor keeps zero out of the logarithm and the division. A value of 100 shows as 100,
        // 2, 0.01 or -2 for the four types in the order below.
        const double m = core::magnitudeWithFloor(linear, 1e-12);
        switch (displayType) {
        case settings::section::Resistivity: shown = m; break;
        case settings::section::LogResistivity: shown = std::log10(m); break;
        case settings::section::Conductivity: shown = core::magnitudeWithFloor(1.0 / m, 1e-12); break;
        case settings::section::LogConductivity: shown = std::log10(core::magnitudeWithFloor(1.0 / m, 1e-12)); break;
        default: break;
        }
    } else if (displayType == settings::section::LogResistivity && std::isfinite(log10Value)) {
        // Reached when the power of ten overflowed: a log10 of 400 gives an infinite linear value,
        // yet the logarithm itself can still be shown.
        shown = log10Value;
    }
    const int decimals =
        displayType == settings::section::Resistivity || displayType == settings::section::Conductivity ? 2 : 3;

    out.lineText = cursorLineText(line, lineName);
    out.depthText = trMainWindow("Depth: %1").arg(formatReadoutNumber(out.depth, 1));
    out.valueText = QStringLiteral("%1: %2").arg(settings::section::displayDataTypeName(displayType),
                                                 formatReadoutNumber(shown, decimals));
    // Describes the converted value, not the product number that may replace the text below.
    out.valueFinite = std::isfinite(shown);
    if (line) {
        const bool sct = line->findSctSectionProduct() != nullptr;
        if (sct || line->hasCdiSectionProduct()) {
            const double value = productValueAt(*line, station, rl);
            out.valueText = (sct ? trMainWindow("Grid value: %1") : trMainWindow("DOI index pair median: %1"))
                                .arg(formatReadoutNumber(value, 6));
        }
    }
    return out;
}

}  // namespace mainwindow
