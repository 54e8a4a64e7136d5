/*
 * Derives station values again for one line at a time and words the outcome.
 * reassignLineStationAxis is the centre: it lets one source compute the values, adds the counts to
 * the caller's tally, settles the line's recorded definition and only then sorts, refreshes
 * geometry and rebuilds built cells, so those steps work on the new values. The two message
 * functions read the finished tally; stationAxisNoChangeMessage belongs first, since
 * stationAxisAssessment words its text as if something had changed. Azimuths are normalised by one
 * helper, so two spellings of a direction do not compare as different definitions.
 */
#include "mainwindow/reprocessing/StationAxisReassign.h"

#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "core/StationDefinition.h"
#include "core/StationReassign.h"
#include "heatmap/SectionCells.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

QString stationAxisTr(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

QString stationAxisPlural(qint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

double stationAxisDegrees(double degrees)
{
    // Brings input from -360 upward into 0 to just under 360: -90 gives 270, 360 gives 0 and 725
    // gives 5. fmod keeps the sign of its first argument, hence the added turn.
    return std::fmod(degrees + 360.0, 360.0);
}

// Writes into the line as it goes, so a stop at station 4096 leaves the stations before it already
// visited and possibly changed; the counts so far come back too, but the caller drops them.
core::StationReassignResult reassignFromAuxiliary(core::Line& line, const QString& field,
                                                  const std::function<bool()>& keepGoing, bool* stopped)
{
    core::StationReassignResult result;
    for (qsizetype j = 0; j < line.stations.size(); ++j) {
        if (j % 2048 == 0 && keepGoing && !keepGoing()) {
            *stopped = true;
            return result;
        }
        // NaN stays in place unless a value is found, because the lookup leaves it alone when no
        // series matches. A missing field and a non-finite sample are therefore both counted as
        // invalid, and the station keeps its old value.
        double v = std::numeric_limits<double>::quiet_NaN();
        stationAuxiliaryValue(line.stations.at(j), field, &v);
        const double current = line.stations.at(j).station;
        if (!std::isfinite(v)) {
            ++result.skippedInvalid;
        } else if (std::isfinite(current) && qFuzzyCompare(v, current)) {
            // The comparison is relative, about one part in 10^12: 1000 and 1000.0000000001 count
            // as equal, while next to 0 only an exact 0 does. A non-finite current value never
            // gets here and is overwritten.
            ++result.skippedAlready;
        } else {
            line.stations[j].station = v;
            ++result.updated;
            result.changed = true;
        }
    }
    return result;
}

}  // namespace

bool stationAuxiliaryValue(const core::Station& station, const QString& field, double* value)
{
    // The first match decides, even if its one sample is not finite; later series of the same name
    // are not tried.
    for (const core::StationSeries& series : station.series) {
        if (series.kind == core::kTemSeriesKind || series.samples.size() != 1
            || series.name.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        if (value)
            *value = series.samples.constFirst().y();
        return true;
    }
    return false;
}

void sortLineStations(core::Line& line)
{
    // With fewer than two stations nothing can move, and the guard keeps the non-const begin()
    // from detaching a shared list for nothing.
    if (line.stations.size() >= 2)
        std::stable_sort(line.stations.begin(), line.stations.end(), core::compareStationsByValue);
}

bool customStationAxisUsable(const std::optional<CustomStationAxisInput>& custom)
{
    // The local coordinates are not tested: where they are used, a non-finite one is replaced by
    // 0.
    return custom && std::isfinite(custom->originEast) && std::isfinite(custom->originNorth)
        && std::isfinite(custom->azimuthDegrees);
}

QString stationAxisDescription(const StationAxisRequest& request)
{
    const QLocale locale;
    switch (request.axis) {
    case StationAxis::Easting:
        return stationAxisTr("eastings");
    case StationAxis::Northing:
        return stationAxisTr("northings");
    case StationAxis::AuxiliaryField:
        return stationAxisTr("auxiliary field '%1'").arg(request.auxField);
    case StationAxis::CustomAxis: {
        // A request without a custom axis is read as origin 0, 0 and azimuth 0, here as in the two
        // functions that compute with it; customStationAxisUsable is the test to make beforehand.
        const CustomStationAxisInput c = request.custom.value_or(CustomStationAxisInput{});
        return stationAxisTr("custom axis from E %1, N %2 at Az %3 deg")
            .arg(locale.toString(c.originEast, 'f', 3), locale.toString(c.originNorth, 'f', 3),
                 locale.toString(stationAxisDegrees(c.azimuthDegrees), 'f', 1));
    }
    case StationAxis::AlongLineDistance:
        return stationAxisTr("along line distance starting at %1").arg(locale.toString(request.alongLineStart, 'g', 6));
    }
    return QString();
}

QString stationAxisKey(StationAxis axis)
{
    switch (axis) {
    case StationAxis::Easting:
        return QStringLiteral("easting");
    case StationAxis::Northing:
        return QStringLiteral("northing");
    case StationAxis::AuxiliaryField:
        return QStringLiteral("auxiliary");
    case StationAxis::CustomAxis:
        return QStringLiteral("custom");
    case StationAxis::AlongLineDistance:
        return QStringLiteral("alongLineDistance");
    }
    return QString();
}

core::StationDefinition stationDefinitionFor(const StationAxisRequest& request)
{
    // Fields a mode does not set keep the type's defaults, which matters because
    // reassignLineStationAxis compares whole definitions to decide whether a line changed.
    core::StationDefinition definition;
    switch (request.axis) {
    case StationAxis::Easting:
        definition.mode = core::StationDefinition::ModeEasting;
        break;
    case StationAxis::Northing:
        definition.mode = core::StationDefinition::ModeNorthing;
        break;
    case StationAxis::AuxiliaryField:
        definition.mode = core::StationDefinition::ModeColumn;
        break;
    case StationAxis::CustomAxis: {
        definition.mode = core::StationDefinition::ModeCustom;
        const CustomStationAxisInput c = request.custom.value_or(CustomStationAxisInput{});
        definition.originEast = c.originEast;
        definition.originNorth = c.originNorth;
        // Normalised before it is stored, so requests at -90 and 270 degrees record the same
        // azimuth and a repeat does not mark the line as changed.
        definition.azimuthDegrees = stationAxisDegrees(c.azimuthDegrees);
        definition.localEast = std::isfinite(c.localEast) ? c.localEast : 0.0;
        definition.localNorth = std::isfinite(c.localNorth) ? c.localNorth : 0.0;
        break;
    }
    case StationAxis::AlongLineDistance:
        definition.mode = core::StationDefinition::ModeAlongLineDistance;
        definition.startStation = request.alongLineStart;
        break;
    }
    return definition;
}

bool reassignLineStationAxis(core::Line& line, const StationAxisRequest& request, double previousAzimuth,
                             StationAxisTally& tally, const std::function<bool()>& keepGoing)
{
    core::StationReassignResult result;
    switch (request.axis) {
    case StationAxis::Easting:
    case StationAxis::Northing:
        result = core::reassignStationsFromCoordinate(line, request.axis == StationAxis::Northing);
        break;
    case StationAxis::CustomAxis: {
        const CustomStationAxisInput c = request.custom.value_or(CustomStationAxisInput{});
        // acos(-1) is pi. The sine is the east part of the direction and the cosine the north
        // part, so azimuth 90 gives about (1, 0) and values that grow eastwards.
        const double r = stationAxisDegrees(c.azimuthDegrees) * std::acos(-1.0) / 180.0;
        result = core::reassignStationsFromCustomAxis(line, c.originEast, c.originNorth, std::sin(r), std::cos(r),
                                                      std::isfinite(c.localEast) ? c.localEast : 0.0);
        break;
    }
    case StationAxis::AlongLineDistance:
        result = core::reassignStationsAlongLine(line, request.alongLineStart);
        break;
    case StationAxis::AuxiliaryField: {
        bool stopped = false;
        result = reassignFromAuxiliary(line, request.auxField, keepGoing, &stopped);
        // Leaves before the tally and the definition are touched. The line itself may already be
        // partly rewritten, so after false it is not fit to be installed.
        if (stopped)
            return false;
        break;
    }
    }
    tally.updated += result.updated;
    tally.skippedInvalid += result.skippedInvalid;
    tally.skippedAlready += result.skippedAlready;

    const core::StationDefinition definition = stationDefinitionFor(request);
    bool changed = result.changed;
    // Recording needs a usable value at every station. A single invalid one out of 200 leaves the
    // old definition in place if no value moved, and clears it if any did.
    if (!line.stations.isEmpty() && result.skippedInvalid == 0) {
        // A different or missing definition is a change by itself: 50 stations that already match
        // add 0 to updated but still raise changedLines by 1, the case stationAxisAssessment words
        // separately.
        changed = changed || !line.stationDefinition || *line.stationDefinition != definition;
        line.stationDefinition = definition;
    } else if (changed) {
        // Its stations no longer share one derivation.
        line.stationDefinition.reset();
    }
    if (!changed)
        return true;
    // New values from the other sources need not rise along the stored order, so the stations are
    // sorted by them; with distances the order is left alone.
    if (request.axis != StationAxis::AlongLineDistance)
        sortLineStations(line);
    line.updateGeometry();
    // Has to follow updateGeometry, or the recomputed direction would win. An azimuth of -90 is
    // stored as 270 degrees with the vector about (-1, 0), the same direction; a non-finite one
    // keeps whatever the geometry gave.
    if (std::isfinite(previousAzimuth)) {
        const double r = previousAzimuth * std::acos(-1.0) / 180.0;
        line.azimuthDegrees = stationAxisDegrees(previousAzimuth);
        line.stationDirectionEast = std::sin(r);
        line.stationDirectionNorth = std::cos(r);
    }
    // Section cells are a cache the views build on demand: a built one would show the old
    // stations, an empty one stays empty (building one for every line would grow the heap by
    // about a third, only to be dropped by the restart that follows).
    if (!line.cells.isEmpty())
        heatmap::storeSectionCells(line);
    ++tally.changedLines;
    return true;
}

CustomStationAxisInput derivedCustomStationAxis(const core::ProjectDataset& dataset)
{
    const auto finite = [](double v) { return std::isfinite(v); };
    for (const core::Line& line : dataset.lines) {
        if (const auto& d = line.stationDefinition; d && d->mode == core::StationDefinition::ModeCustom
            && finite(d->originEast) && finite(d->originNorth) && finite(d->azimuthDegrees))
            return {d->originEast, d->originNorth, stationAxisDegrees(d->azimuthDegrees),
                    finite(d->localEast) ? d->localEast : 0.0, finite(d->localNorth) ? d->localNorth : 0.0};
        if (finite(line.stationOriginEast) && finite(line.stationOriginNorth) && finite(line.azimuthDegrees))
            return {line.stationOriginEast, line.stationOriginNorth, stationAxisDegrees(line.azimuthDegrees), 0.0, 0.0};
        // A lone position says nothing about direction, so the axis starts there and points north,
        // with station value 0 at the origin.
        for (const core::Station& station : line.stations)
            if (finite(station.easting) && finite(station.northing))
                return {station.easting, station.northing, 0.0, 0.0, 0.0};
    }
    return {};
}

QStringList stationAuxiliaryFieldNames(const core::ProjectDataset& dataset)
{
    QSet<QString> seen;
    QStringList names;
    for (const core::Line& line : dataset.lines)
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series) {
                // The same filter as in stationAuxiliaryValue. The two have to change together, or
                // the list would offer names whose series the lookup passes over.
                if (series.kind == core::kTemSeriesKind || series.samples.size() != 1)
                    continue;
                const QString name = series.name.trimmed();
                if (!name.isEmpty() && !seen.contains(name)) {
                    seen.insert(name);
                    names.append(name);
                }
            }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    return names;
}

QString stationAxisNoChangeMessage(const StationAxisRequest& request, const StationAxisTally& tally)
{
    if (tally.updated > 0 || tally.changedLines > 0)
        return QString();
    const QLocale locale;
    // The first reason that applies is the only one shown: with 2 failed lines and 40 stations
    // already set, the text speaks of the 2 lines alone.
    if (tally.failedLines > 0)
        return stationAxisTr("No stations were reassigned because %1 line(s) could not be loaded.")
            .arg(locale.toString(tally.failedLines));
    if (request.axis == StationAxis::AlongLineDistance && tally.skippedInvalid > 0)
        return stationAxisTr("No stations were reassigned. Along line distance requires valid Easting and Northing at every "
                      "station in a line.");
    if (tally.skippedAlready > 0)
        return stationAxisTr("No stations were reassigned; %1 were already set to the selected source.")
            .arg(locale.toString(tally.skippedAlready));
    if (tally.skippedInvalid > 0)
        return stationAxisTr("No stations were reassigned; %1 lacked valid source values.")
            .arg(locale.toString(tally.skippedInvalid));
    return stationAxisTr("Station values already match the selected axis.");
}

QString stationAxisAssessment(const StationAxisRequest& request, const StationAxisTally& tally)
{
    const QLocale locale;
    const QString description = stationAxisDescription(request);
    QString text;
    if (tally.updated == 0)
        text = stationAxisTr("Station values already match %1. The station definition will be recorded for %2 line%3.")
                   .arg(description, locale.toString(tally.changedLines), stationAxisPlural(tally.changedLines));
    else
        text = stationAxisTr("Found %1 stations across %2 line%3 using %4 to update.")
                   .arg(locale.toString(tally.updated), locale.toString(tally.changedLines),
                        stationAxisPlural(tally.changedLines), description);
    // Both skip counts are written even when they are 0; the hydrated and failed lines further
    // down appear only above 0.
    text += stationAxisTr("\n\nSkipped %1 stations already set.").arg(locale.toString(tally.skippedAlready));
    if (request.axis == StationAxis::AlongLineDistance && tally.skippedInvalid > 0)
        text += stationAxisTr("\nSkipped %1 stations on lines with invalid coordinates.").arg(locale.toString(tally.skippedInvalid));
    else
        text += stationAxisTr("\nSkipped %1 stations without valid source values.").arg(locale.toString(tally.skippedInvalid));
    if (tally.hydratedLines > 0)
        text += stationAxisTr("\n\nHydrated %1 line%2 before reassignment.")
                    .arg(locale.toString(tally.hydratedLines), stationAxisPlural(tally.hydratedLines));
    if (tally.failedLines > 0)
        text += stationAxisTr("\n\nWarning: %1 line%2 could not be loaded and were skipped.")
                    .arg(locale.toString(tally.failedLines), stationAxisPlural(tally.failedLines));
    text += stationAxisTr("\n\nApply these changes?");
    return text;
}

}  // namespace mainwindow
