#include "import/RowInterpreter.h"

#include "core/StationReassign.h"
#include "datareaders/LineIdMatching.h"
#include "import/ImportLogging.h"
#include "import/RowTokens.h"

#include <cmath>
#include <limits>

namespace qirdata {

using core::StationDefinition;
using core::archive::ColumnMapping;
using core::archive::StationPayload;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QStringView tokenAt(const QStringList& row, int column)
{
    return column >= 0 && column < row.size() ? QStringView(row[column]) : QStringView();
}

template <typename Entry>
void mergeByName(std::vector<Entry>& existing, std::vector<Entry>&& incoming, std::string Entry::*name)
{
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < existing.size(); ++i) {
        if (!(existing[i].*name).empty())
            index.emplace(existing[i].*name, i);
    }
    for (Entry& entry : incoming) {
        const auto it = (entry.*name).empty() ? index.end() : index.find(entry.*name);
        if (it != index.end()) {
            existing[it->second] = std::move(entry);
        } else {
            existing.push_back(std::move(entry));
            if (!(existing.back().*name).empty())
                index[existing.back().*name] = existing.size() - 1;
        }
    }
}

}  // namespace

RowInterpreter::RowInterpreter(RowInterpreterContext context)
    : m_context(context),
      m_singlePoint(context.request.cdiInputLayout == CdiInputLayout::SinglePointPerRecord)
{
}

void RowInterpreter::rowWarning(const QString& message)
{
    addCappedWarning(m_context.summary, message);
    logImportInfo(message);
}

std::optional<double> RowInterpreter::declaredNull(int column, const ColumnMapping* mapping) const
{
    if (mapping && mapping->auxNullEnabled && mapping->auxNullValue && std::isfinite(*mapping->auxNullValue))
        return mapping->auxNullValue;
    const auto it = m_context.plan.sourceNullValues.constFind(column);
    if (it != m_context.plan.sourceNullValues.cend())
        return *it;
    return std::nullopt;
}

std::optional<double> RowInterpreter::positionValue(QStringView token, int column,
                                                    const std::optional<ColumnMapping>& mapping) const
{
    const std::optional<double> value = parseNumberToken(token);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // Only the declared null marks a position missing: projected eastings far below -99999 are real.
    const std::optional<double> null = declaredNull(column, mapping ? &*mapping : nullptr);
    if (null && numericIdMatches(*value, null, 1e-12))
        return std::nullopt;
    return value;
}

bool RowInterpreter::interpretRow(const QStringList& row, int rowNumber)
{
    RowInterpreterContext& c = m_context;
    const ImportColumnPlan& plan = c.plan;
    const bool info = importInfoEnabled();
    ++c.rowsEvaluated;
    if (info)
        logImportInfo(QStringLiteral("Row %1 received with %2 tokens").arg(rowNumber).arg(row.size()));

    if (c.cancel.poll(false)) {
        c.summary.cancelled = true;
        reportImportAbort(c.error, QStringLiteral("Import cancelled"));
        return false;
    }

    const QString lineKey = normaliseLineKey(row.value(plan.lineColumn), c.request.lineIdAsInteger);
    const QString stationToken =
        plan.stationColumn >= 0 ? stripSampleSuffix(row.value(plan.stationColumn)) : QString();
    if (!lineKey.isEmpty())
        c.linesFound.insert(lineKey);

    const std::optional<QString> target = c.resolver.resolve(lineKey);
    if (!target)
        return true;

    StationDefinition definition;
    const std::shared_ptr<const core::StationDefinitionSet>& definitions = c.request.stationDefinition;
    if (!definitions || definitions->isEmpty()) {
        definition.mode = c.request.useLineDirectionForStation ? StationDefinition::ModeAuto : StationDefinition::ModeColumn;
    } else if (!lineKey.isEmpty()) {
        auto it = definitions->constFind(lineKey);
        if (it == definitions->cend())
            it = definitions->constFind(*target);
        if (it == definitions->cend())
            it = definitions->constFind(QString());
        if (it == definitions->cend()) {
            reportImportAbort(c.error, QStringLiteral("No station definition is configured for line %1.").arg(lineKey));
            return false;
        }
        definition = *it;
    }

    const bool missingLine = lineKey.isEmpty();
    const bool missingStation = definition.mode == StationDefinition::ModeColumn && stationToken.isEmpty();
    if (missingLine || missingStation) {
        ++c.rowsSkippedMissingIds;
        const QString reason = missingLine && missingStation ? QStringLiteral("missing line and station identifiers")
            : missingLine                                   ? QStringLiteral("missing line identifier")
                                                            : QStringLiteral("missing station identifier");
        const QString warning = QStringLiteral("Row %1 skipped due to %2").arg(rowNumber).arg(reason);
        if (c.summary.warnings.size() < 100) {
            c.summary.warnings.append(warning);
            if (info)
                logImportInfo(QStringLiteral("%1 | line=\"%2\" station=\"%3\" line_col=%4 station_col=%5")
                                  .arg(warning, lineKey, stationToken)
                                  .arg(plan.lineColumn)
                                  .arg(plan.stationColumn));
        } else if (info) {
            logImportInfo(QStringLiteral("Row %1 skipped due to %2 (line=\"%3\" station=\"%4\" line_col=%5 station_col=%6)")
                              .arg(rowNumber)
                              .arg(reason, lineKey, stationToken)
                              .arg(plan.lineColumn)
                              .arg(plan.stationColumn));
        }
        return true;
    }

    LineAccumulation& acc = c.accumulation;
    if (acc.currentLineKey.isEmpty()) {
        acc.currentLineKey = lineKey;
    } else if (acc.currentLineKey != lineKey) {
        if (!c.committer.commitLine(lineKey))
            return false;
    }

    std::optional<double> easting;
    std::optional<double> northing;
    if (plan.eastingColumn >= 0) {
        easting = positionValue(tokenAt(row, plan.eastingColumn), plan.eastingColumn, plan.eastingMapping);
        if (!easting)
            rowWarning(QStringLiteral("Row %1 had an invalid easting value").arg(rowNumber));
    }
    if (plan.northingColumn >= 0) {
        northing = positionValue(tokenAt(row, plan.northingColumn), plan.northingColumn, plan.northingMapping);
        if (!northing)
            rowWarning(QStringLiteral("Row %1 had an invalid northing value").arg(rowNumber));
    }

    std::optional<double> station;
    switch (definition.mode) {
    case StationDefinition::ModeEasting:
        station = easting;
        break;
    case StationDefinition::ModeNorthing:
        station = northing;
        break;
    case StationDefinition::ModeAuto:
        if (plan.useLineAzimuths) {
            auto it = plan.lineAzimuths.constFind(lineKey);
            const QString geosoftName = c.currentGeosoftLineName.trimmed();
            if (it == plan.lineAzimuths.cend() && !geosoftName.isEmpty())
                it = plan.lineAzimuths.constFind(geosoftName);
            if (it != plan.lineAzimuths.cend()) {
                const bool northSouth = isNorthSouthAzimuth(*it);
                station = northSouth ? northing : easting;
                definition.mode = northSouth ? StationDefinition::ModeNorthing : StationDefinition::ModeEasting;
            }
            if (!station)
                rowWarning(QStringLiteral("Row %1 could not derive station from East/North using line azimuth").arg(rowNumber));
            break;
        }
        if (plan.useLineAxes) {
            const int axis = plan.lineAxes.value(lineKey, 0);
            const bool preferNorthing = axis == 2;
            const std::optional<double>& preferred = preferNorthing ? northing : easting;
            const std::optional<double>& other = preferNorthing ? easting : northing;
            const bool useNorthing = preferred ? preferNorthing : !preferNorthing;
            station = preferred ? preferred : other;
            definition.mode = useNorthing ? StationDefinition::ModeNorthing : StationDefinition::ModeEasting;
            if (!station)
                rowWarning(QStringLiteral("Row %1 could not derive station from East/North").arg(rowNumber));
            break;
        }
        [[fallthrough]];
    default:
        if (definition.mode == StationDefinition::ModeCustom) {
            if (easting && northing) {
                const double a = definition.azimuthDegrees * std::acos(-1.0) / 180.0;
                const double value = definition.localEast + (*easting - definition.originEast) * std::sin(a)
                    + (*northing - definition.originNorth) * std::cos(a);
                if (std::isfinite(value))
                    station = value;
            }
        } else if (definition.mode == StationDefinition::ModeAlongLineDistance) {
            if (easting && northing)
                station = definition.startStation;
        } else {
            if (plan.stationColumn >= 0)
                station = positionValue(stationToken, plan.stationColumn, plan.stationMapping);
            if (!station)
                rowWarning(QStringLiteral("Row %1 had an invalid station value").arg(rowNumber));
        }
        break;
    }

    if (!station || (plan.eastingColumn >= 0 && !easting) || (plan.northingColumn >= 0 && !northing)) {
        rowWarning(QStringLiteral("Row %1 skipped because required station/coordinate values were invalid").arg(rowNumber));
        return true;
    }

    const auto known = c.lineStationDefinitions.find(lineKey);
    if (known == c.lineStationDefinitions.end())
        c.lineStationDefinitions.insert(lineKey, definition);
    else if (known->has_value() && !(**known == definition))
        known->reset();

    StationPayload payload;
    payload.station = *station;
    payload.easting = easting.value_or(kNaN);
    payload.northing = northing.value_or(kNaN);
    payload.elevation = kNaN;
    payload.cdiLayers.resize(1);

    QString identifier;
    if (definition.mode == StationDefinition::ModeColumn) {
        identifier = stationToken;
    } else if (definition.mode == StationDefinition::ModeAlongLineDistance) {
        if (m_singlePoint) {
            qsizetype count = acc.stations.size();
            if (count > 0 && acc.stations.back().easting == payload.easting
                && acc.stations.back().northing == payload.northing)
                --count;
            identifier = QString::number(count);
        } else {
            identifier = stationToken;
        }
    } else if (m_singlePoint || info) {
        identifier = QString::number(*station, 'g', 17);
    }
    if (info)
        logImportInfo(QStringLiteral("Row %1 processing line=\"%2\" station=\"%3\"")
                          .arg(rowNumber)
                          .arg(lineKey, stationToken.isEmpty() ? QString::number(*station, 'g', 17) : stationToken));
    return interpretValues(row, rowNumber, lineKey, stationToken, identifier, payload);
}

bool RowInterpreter::interpretValues(const QStringList& row, int rowNumber, const QString& lineKey,
                                     const QString& stationToken, const QString& identifier, StationPayload& station)
{
    RowInterpreterContext& c = m_context;
    const ImportColumnPlan& plan = c.plan;

    // Ground elevation: the first valid value among the elevation columns.
    for (int column : plan.elevationColumns) {
        const auto mapping = plan.mappingByColumn.constFind(column);
        const std::optional<double> value =
            column < row.size() ? parseNumberToken(row[column]) : std::nullopt;
        const bool valid = value && std::isfinite(*value)
            && !isNullValue(*value, declaredNull(column, mapping == plan.mappingByColumn.cend() ? nullptr : &*mapping));
        if (valid) {
            if (std::isnan(station.elevation))
                station.elevation = *value;
            continue;
        }
        rowWarning(QStringLiteral("Row %1 had an invalid DEM value in column %2").arg(rowNumber).arg(plan.labels.value(column)));
        if (importInfoEnabled())
            logImportInfo(QStringLiteral("Row %1 invalid DEM token at column %2").arg(rowNumber).arg(column));
    }

    LineAccumulation& acc = c.accumulation;
    const auto existing = m_singlePoint ? acc.stationIndexByText.constFind(identifier) : acc.stationIndexByText.cend();
    if (existing != acc.stationIndexByText.cend()) {
        StationPayload& target = acc.stations[*existing];
        for (double StationPayload::*field :
             {&StationPayload::station, &StationPayload::easting, &StationPayload::northing, &StationPayload::elevation}) {
            if (std::isfinite(station.*field))
                target.*field = station.*field;
        }
        if (target.cdiLayers.empty())
            target.cdiLayers.resize(1);
        auto& into = target.cdiLayers.front();
        const auto& from = station.cdiLayers.front();
        into.conductivity.insert(into.conductivity.end(), from.conductivity.begin(), from.conductivity.end());
        into.depthBreaks.insert(into.depthBreaks.end(), from.depthBreaks.begin(), from.depthBreaks.end());
        mergeByName(target.temComponents, std::move(station.temComponents), &core::archive::TemComponentPayload::id);
        mergeByName(target.auxChannels, std::move(station.auxChannels), &core::archive::AuxChannelPayload::name);
    } else {
        acc.stations.append(std::move(station));
        ++c.summary.stations;
        if (m_singlePoint)
            acc.stationIndexByText.insert(identifier, int(acc.stations.size() - 1));
    }
    ++c.rowsAccepted;
    if (importInfoEnabled())
        logImportInfo(QStringLiteral("Row %1 accepted for line=\"%2\" station=\"%3\" (stations in line=%4)")
                          .arg(rowNumber)
                          .arg(lineKey, stationToken.isEmpty() ? identifier : stationToken)
                          .arg(acc.stations.size()));
    return true;
}

}  // namespace qirdata
