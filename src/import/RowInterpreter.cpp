/*
 * Turns source rows, one at a time, into stations of the current line, or adds a row's layer to a
 * station already gathered. A row is first routed to its line and station rule; a change of line
 * commits what was gathered, and only then are position, CDI, TEM and auxiliary cells read into
 * one payload. The accumulation in the context is shared by the rows of a line, while member lists
 * such as m_depths and m_temRow are scratch storage refilled as rows are read. interpretRow
 * returns false to end the run; true also covers a row that was skipped.
 */
#include "import/RowInterpreter.h"

#include "core/CdiValues.h"
#include "core/NumberParse.h"
#include "core/StationReassign.h"
#include "datareaders/LineIdMatching.h"
#include "import/CdiLayerDepths.h"
#include "import/CellNumbers.h"
#include "import/ImportLogging.h"
#include "import/LineMerge.h"
#include "import/NullMasking.h"
#include "import/RowTokens.h"

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace qirdata {

using core::StationDefinition;
using core::archive::ColumnMapping;
using core::archive::StationPayload;

namespace {

using core::kNaN;

}  // namespace

// Members are initialised in the order the class declares them, and m_notes may be taken from
// m_ownNotes, so m_ownNotes has to stay declared ahead of it. Sources other than text also get
// their large negative dummies masked; a text column loses only its declared null.
RowInterpreter::RowInterpreter(RowInterpreterContext context)
    : m_context(context),
      m_ownNotes(context.summary, context.error, context.signViolationReported, nullptr),
      m_notes(context.notes ? *context.notes : m_ownNotes),
      m_singlePoint(context.request.cdiInputLayout == CdiInputLayout::SinglePointPerRecord),
      m_dummiesAreNull(context.sourceKind != ImportSourceKind::Text)
{
    // Counts columns, not values: a cell may hold a list, so the sum is a first guess for
    // reserving room and not a limit.
    for (const QList<int>& columns : context.plan.cdiConductivityColumns)
        m_conductivityColumns += columns.size();
    // The hash is spread into a vector indexed by column, so declaredNull needs only a bounds
    // check and an index per cell. A null declared for column 4 alone makes the vector five
    // entries long.
    const QHash<int, double>& nulls = context.plan.sourceNullValues;
    for (auto it = nulls.cbegin(); it != nulls.cend(); ++it) {
        // A negative key cast to size_t would ask for an enormous vector.
        if (it.key() < 0)
            continue;
        if (m_sourceNulls.size() <= std::size_t(it.key()))
            m_sourceNulls.resize(std::size_t(it.key()) + 1);
        m_sourceNulls[std::size_t(it.key())] = it.value();
    }
    // Converted once here instead of once per station. The loop runs over the columns and value(i)
    // gives an empty name where the name list is shorter, so readAuxiliaryChannels can index this
    // vector by column position without a check.
    m_auxiliaryNames.reserve(std::size_t(context.plan.auxiliaryColumns.size()));
    for (qsizetype i = 0; i < context.plan.auxiliaryColumns.size(); ++i)
        m_auxiliaryNames.push_back(context.plan.auxiliaryNames.value(i).toStdString());
}

void RowInterpreter::rowWarning(const QString& message)
{
    m_notes.warning(message);
    logImportRowWarning(message);
}

// The mapping's own null wins when it is enabled, set and finite; otherwise the source's null for
// that column applies. An unmapped column (-1) or one past the end of the table has no source
// null.
std::optional<double> RowInterpreter::declaredNull(int column, const ColumnMapping* mapping) const
{
    if (mapping && mapping->auxNullEnabled && mapping->auxNullValue && std::isfinite(*mapping->auxNullValue))
        return mapping->auxNullValue;
    if (column >= 0 && std::size_t(column) < m_sourceNulls.size())
        return m_sourceNulls[std::size_t(column)];
    return std::nullopt;
}

template <typename Token>
std::optional<double> RowInterpreter::positionValue(Token token, int column,
                                                    const std::optional<ColumnMapping>& mapping) const
{
    return positionValue(parseNumberToken(token), column, mapping);
}

// Unreadable, non-finite and null values all come back empty, so the callers test only for
// presence. The token overload ends up here too, which keeps the station column under the same
// rule as the coordinates.
std::optional<double> RowInterpreter::positionValue(std::optional<double> value, int column,
                                                    const std::optional<ColumnMapping>& mapping) const
{
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    // Only the declared null marks a position missing: projected eastings far below -99999 are real.
    const std::optional<double> null = declaredNull(column, mapping ? &*mapping : nullptr);
    if (null && matchesNullValue(*value, *null))
        return std::nullopt;
    return value;
}

bool RowInterpreter::interpretRow(const QStringList& row, int rowNumber)
{
    m_row.assign(row);
    return interpretRow(m_row, rowNumber);
}

// A skipped row returns true so that reading goes on. Routing comes before any change to the
// accumulation, so a skipped row never closes the current line.
bool RowInterpreter::interpretRow(const SourceRow& row, int rowNumber)
{
    RowRoute route;
    switch (routeRow(row, rowNumber, route)) {
    case RouteOutcome::Stop:
        return false;
    case RouteOutcome::Skip:
        return true;
    case RouteOutcome::Station:
        break;
    }
    LineAccumulation& acc = m_context.accumulation;
    // The first routed row only sets the key. With rows of lines A, A, B the commit happens at the
    // third row, before its station is read, since interpretStation would otherwise add it to the
    // stations of A. Nothing here commits after the last row, so the final line is still in the
    // accumulation when the rows end.
    if (acc.currentLineKey.isEmpty()) {
        acc.currentLineKey = route.lineKey;
    } else if (acc.currentLineKey != route.lineKey) {
        if (!m_context.committer.commitLine(route.lineKey))
            return false;
    }
    return interpretStation(row, rowNumber, route);
}

// Finds the row's line, target and station rule without reading any values. Stop ends the run,
// Skip drops just this row, and the route is filled only for Station.
RowInterpreter::RouteOutcome RowInterpreter::routeRow(const SourceRow& row, int rowNumber, RowRoute& route)
{
    RowInterpreterContext& c = m_context;
    const ImportColumnPlan& plan = c.plan;
    const bool info = importInfoEnabled();
    ++c.rowsEvaluated;
    if (info)
        logImportInfo(QStringLiteral("Row %1 received with %2 tokens").arg(rowNumber).arg(row.size()));

    if (c.cancel.poll(false)) {
        c.summary.cancelled = true;
        m_notes.stop(QStringLiteral("Import cancelled"));
        return RouteOutcome::Stop;
    }

    // Everything about the line follows from the cell's raw bytes: equal bytes, equal outcome.
    RoutedLine& line = m_routedLine;
    const QByteArrayView lineCell = row.at(plan.lineColumn);
    // Compares with the previous row's cell only, which is enough while the rows of a line follow
    // each other. The known flag is needed as well: an empty first cell would otherwise equal the
    // still empty cached one.
    if (!line.known || lineCell != QByteArrayView(line.cell)) {
        // Stays false until every field is filled, so the early return below cannot leave a
        // half-filled entry that a later row would take as valid.
        line.known = false;
        line.key = normaliseLineKey(QString::fromUtf8(lineCell), c.request.lineIdAsInteger);
        // Recorded before the resolver decides, so lines that are then skipped for want of a
        // target are listed as found too.
        if (!line.key.isEmpty())
            c.linesFound.insert(line.key);
        line.target = c.resolver.resolve(line.key, c.notes);
        if (line.target) {
            StationDefinition& definition = line.definition;
            definition = StationDefinition();
            const std::shared_ptr<const core::StationDefinitionSet>& definitions = c.request.stationDefinition;
            if (!definitions || definitions->isEmpty()) {
                definition.mode = c.request.useLineDirectionForStation ? StationDefinition::ModeAuto
                                                                       : StationDefinition::ModeColumn;
            } else if (!line.key.isEmpty()) {
                // The key from the source is tried first, then the resolved target, then the entry
                // under the empty key, which serves as the default for lines without their own.
                // With a set configured and none of the three present, the run stops. A row with
                // an empty line key does not search and is reported as missing its line further
                // down.
                auto it = definitions->constFind(line.key);
                if (it == definitions->cend())
                    it = definitions->constFind(*line.target);
                if (it == definitions->cend())
                    it = definitions->constFind(QString());
                if (it == definitions->cend()) {
                    m_notes.stop(QStringLiteral("No station definition is configured for line %1.").arg(line.key));
                    return RouteOutcome::Stop;
                }
                definition = *it;
            }
            // A line without an entry gets axis 0, which interpretStation treats as a preference
            // for easting.
            line.axis = plan.useLineAxes ? plan.lineAxes.value(line.key, 0) : 0;
        }
        line.cell = lineCell.toByteArray();
        line.known = true;
    }
    if (!line.target)
        return RouteOutcome::Skip;
    const QString& lineKey = line.key;
    const StationDefinition& definition = line.definition;
    const QString stationToken =
        plan.stationColumn >= 0 ? stripSampleSuffix(row.at(plan.stationColumn)) : QString();

    const bool missingLine = lineKey.isEmpty();
    // A station identifier is required only when the station is read from its column. The other
    // modes work from coordinates or a start value, so an empty token is no reason to skip there.
    const bool missingStation = definition.mode == StationDefinition::ModeColumn && stationToken.isEmpty();
    if (missingLine || missingStation) {
        ++c.rowsSkippedMissingIds;
        const QString reason = missingLine && missingStation ? QStringLiteral("missing line and station identifiers")
            : missingLine                                   ? QStringLiteral("missing line identifier")
                                                            : QStringLiteral("missing station identifier");
        const QString warning = QStringLiteral("Row %1 skipped due to %2").arg(rowNumber).arg(reason);
        m_notes.warning(warning);
        if (info)
            logImportInfo(QStringLiteral("%1 | line=\"%2\" station=\"%3\" line_col=%4 station_col=%5")
                              .arg(warning, lineKey, stationToken)
                              .arg(plan.lineColumn)
                              .arg(plan.stationColumn));
        return RouteOutcome::Skip;
    }

    route.lineKey = lineKey;
    route.stationToken = stationToken;
    route.target = *line.target;
    // The route gets its own copy because interpretStation may replace ModeAuto by the coordinate
    // it chose for this row. The cached definition must keep ModeAuto for the next row of the
    // line.
    route.definition = definition;
    route.lineAxis = line.axis;
    return RouteOutcome::Station;
}

// Settles the row's position and station value, records which definition the line used and picks
// the text that identifies the station, then hands over to interpretValues. Rows dropped here
// return true.
bool RowInterpreter::interpretStation(const SourceRow& row, int rowNumber, RowRoute& route)
{
    RowInterpreterContext& c = m_context;
    const ImportColumnPlan& plan = c.plan;
    const bool info = importInfoEnabled();
    LineAccumulation& acc = c.accumulation;
    const QString& lineKey = route.lineKey;
    const QString& stationToken = route.stationToken;
    StationDefinition& definition = route.definition;

    // Empty means either unmapped or unusable. Only a mapped column leads to a warning here, and
    // the check after the switch tells the two cases apart again by the column index.
    std::optional<double> easting;
    std::optional<double> northing;
    if (plan.eastingColumn >= 0) {
        easting = positionValue(cellNumber(row, plan.eastingColumn), plan.eastingColumn, plan.eastingMapping);
        if (!easting)
            rowWarning(QStringLiteral("Row %1 had an invalid easting value").arg(rowNumber));
    }
    if (plan.northingColumn >= 0) {
        northing = positionValue(cellNumber(row, plan.northingColumn), plan.northingColumn, plan.northingMapping);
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
    // Auto is settled per row: line azimuths come first, then line axes, and with neither in use
    // the station column is read as in the default case.
    case StationDefinition::ModeAuto:
        if (plan.useLineAzimuths) {
            auto it = plan.lineAzimuths.constFind(lineKey);
            const QString geosoftName = c.currentGeosoftLineName.trimmed();
            // Azimuths may be listed under the Geosoft line name instead of the line key, so that
            // name is the second try.
            if (it == plan.lineAzimuths.cend() && !geosoftName.isEmpty())
                it = plan.lineAzimuths.constFind(geosoftName);
            if (it != plan.lineAzimuths.cend()) {
                const bool northSouth = isNorthSouthAzimuth(*it);
                // There is no change to the other coordinate here: if the one the azimuth calls
                // for is missing, or the line has no azimuth, the station stays empty and the row
                // is dropped below.
                station = northSouth ? northing : easting;
                definition.mode = northSouth ? StationDefinition::ModeNorthing : StationDefinition::ModeEasting;
            }
            if (!station)
                rowWarning(QStringLiteral("Row %1 could not derive station from East/North using line azimuth").arg(rowNumber));
            break;
        }
        if (plan.useLineAxes) {
            const int axis = route.lineAxis;
            // Axis 2 prefers northing and any other number easting. Unlike the azimuth case, the
            // other coordinate steps in when the preferred one is missing: with axis 2, no
            // northing and easting 512300, the station is 512300 and the mode becomes ModeEasting.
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
                // Projects the point on the direction of the azimuth, measured clockwise from
                // north, and adds the local start. With azimuth 90, origin 1000/2000, localEast 0
                // and a point at 1150/2040, the station is 150 * 1 + 40 * 0 = 150. The arc cosine
                // of -1 is pi.
                const double a = definition.azimuthDegrees * std::acos(-1.0) / 180.0;
                const double value = definition.localEast + (*easting - definition.originEast) * std::sin(a)
                    + (*northing - definition.originNorth) * std::cos(a);
                if (std::isfinite(value))
                    station = value;
            }
        } else if (definition.mode == StationDefinition::ModeAlongLineDistance) {
            // Each row of the line gets the same start value, because a distance along the line
            // needs the neighbouring points and one row does not have them.
            if (easting && northing)
                station = definition.startStation;
        } else {
            if (plan.stationColumn >= 0)
                station = positionValue(QStringView(stationToken), plan.stationColumn, plan.stationMapping);
            if (!station)
                rowWarning(QStringLiteral("Row %1 had an invalid station value").arg(rowNumber));
        }
        break;
    }

    // A mapped coordinate that cannot be used drops the row even when its station came from
    // another column. An unmapped coordinate does not: it enters the payload as NaN.
    if (!station || (plan.eastingColumn >= 0 && !easting) || (plan.northingColumn >= 0 && !northing)) {
        rowWarning(QStringLiteral("Row %1 skipped because required station/coordinate values were invalid").arg(rowNumber));
        return true;
    }

    // Remembers the definition a line's rows agree on, with the mode settled above. The first
    // usable row stores it and a row that differs empties the entry; the has_value test then keeps
    // it empty. A line with some rows on northing and others on easting therefore ends without a
    // definition. Dropped rows have returned already and do not count.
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
    // The one CDI layer set is made here, since interpretValues and placeLayerDepths take the
    // front element without checking.
    payload.cdiLayers.resize(1);

    QString identifier;
    if (definition.mode == StationDefinition::ModeColumn) {
        identifier = stationToken;
    } else if (definition.mode == StationDefinition::ModeAlongLineDistance) {
        if (m_singlePoint) {
            // The along-line value is the same for all rows, so points are told apart by their
            // order instead. With two stations gathered, a row at the coordinates of the second
            // gets 2 - 1 = 1, the identifier that station was stored under, and merges into it; a
            // row elsewhere gets 2 and becomes new. Only the last station is compared, so a return
            // to an earlier place starts another station.
            qsizetype count = acc.stations.size();
            if (count > 0 && acc.stations.back().easting == payload.easting
                && acc.stations.back().northing == payload.northing)
                --count;
            identifier = QString::number(count);
        } else {
            identifier = stationToken;
        }
    } else if (m_singlePoint || info) {
        // Seventeen significant digits tell any two different doubles apart, so close stations do
        // not merge by rounding. Outside single-point input the text serves only the log, hence
        // the condition.
        identifier = QString::number(*station, 'g', 17);
    }
    if (info)
        logImportInfo(QStringLiteral("Row %1 processing line=\"%2\" station=\"%3\"")
                          .arg(rowNumber)
                          .arg(lineKey, stationToken.isEmpty() ? QString::number(*station, 'g', 17) : stationToken));
    return interpretValues(row, rowNumber, lineKey, stationToken, identifier, payload);
}

// Gives the cached test for a column. The mapping is compared by address because a column can be
// read under more than one mapping, so the plan's mapping lists must stay where they are while
// rows are read.
inline const NullTest& RowInterpreter::nullTest(int column, const ColumnMapping* mapping)
{
    if (column >= 0 && std::size_t(column) < m_columnNulls.size()) {
        const ColumnNull& entry = m_columnNulls[std::size_t(column)];
        if (entry.known && entry.mapping == mapping)
            return entry.test;
    }
    return learnNullTest(column, mapping);
}

// The reference points into m_columnNulls or at the single slot for negative columns. Learning
// another column can resize the vector or overwrite that slot, so use the result before the next
// lookup.
const NullTest& RowInterpreter::learnNullTest(int column, const ColumnMapping* mapping)
{
    const NullTest test = NullTest::of(mapping, m_dummiesAreNull, declaredNull(column, mapping));
    if (column < 0) {
        m_unknownColumnNull = test;
        return m_unknownColumnNull;
    }
    if (m_columnNulls.size() <= std::size_t(column))
        m_columnNulls.resize(std::size_t(column) + 1);
    m_columnNulls[std::size_t(column)] = ColumnNull{mapping, true, test};
    return m_columnNulls[std::size_t(column)].test;
}

namespace {

// push_back made part of the caller: the cell loops append once per cell into lists whose
// room is kept between rows, where the call itself was a good share of the cost.
template <typename T>
[[gnu::always_inline, gnu::flatten]] inline void pushValue(std::vector<T>& out, T value)
{
    out.push_back(value);
}

}  // namespace

namespace {

// A cell that holds one number (parseNumberToken's rules), appended masked; false for any
// other cell, which the list rules then read.
template <typename List>
[[gnu::always_inline]] inline bool appendNumberCell(QByteArrayView bytes, const NullTest& null, List& out)
{
    using T = typename List::value_type;
    double number = 0.0;
    // On failure nothing has been appended, so the caller can read the same cell again by the list
    // rules.
    if (!core::parseDouble({bytes.data(), std::size_t(bytes.size())}, &number))
        return false;
    // Narrowed first and tested afterwards, so the null test sees the number as it will be stored.
    // In a float list 0.1 is compared as about 0.10000000149. appendListCell tests its stored
    // values the same way.
    const T value = static_cast<T>(number);
    pushValue(out, null.active() && null.masks(static_cast<double>(value)) ? static_cast<T>(kNaN) : value);
    return true;
}

}  // namespace

// Appends the values of one cell, masked by the column's test, and returns false only for a text
// cell the list rules find malformed. The caller gives the warning, as its wording differs between
// fields.
template <typename List>
[[gnu::always_inline]] inline bool RowInterpreter::appendCell(const SourceRow& row, int column,
                                                             const ColumnMapping* mapping, List& out)
{
    const NullTest& null = nullTest(column, mapping);
    if (row.kindAt(column) == SourceRow::CellKind::Text) {
        if (appendNumberCell(row.at(column), null, out))
            return true;
        return appendListCell(row, column, null, out);
    }
    // A fixed-width field holds one value or none, which the list rules read as NaN.
    using T = typename List::value_type;
    const double number = fixedCellValue(row, column);
    const T value = static_cast<T>(number);
    // A missing number is appended as NaN and not left out, so the values of later columns keep
    // their positions.
    out.push_back(std::isnan(number) || (null.active() && null.masks(static_cast<double>(value)))
                      ? static_cast<T>(kNaN)
                      : value);
    return true;
}

// Takes the test by value, so it does not depend on the cached entry staying in place. At least
// one value is added per cell: the cells 5, empty and 7 give 5, NaN, 7, and the 7 remains the
// third layer.
template <typename List>
bool RowInterpreter::appendListCell(const SourceRow& row, int column, NullTest null, List& out)
{
    using T = typename List::value_type;
    // An index and not an iterator, since appending can move the vector's storage. Only the values
    // from here on are masked; earlier ones were tested under their own column.
    const std::size_t before = std::size_t(out.size());
    const bool wellFormed = appendCellValues(row, column, out);
    if (null.active()) {
        for (auto it = out.begin() + qsizetype(before); it != out.end(); ++it) {
            if (null.masks(static_cast<double>(*it)))
                *it = static_cast<T>(kNaN);
        }
    }
    if (std::size_t(out.size()) == before)
        out.push_back(static_cast<T>(kNaN));
    return wellFormed;
}

template <typename List>
void RowInterpreter::appendCells(const SourceRow& row, const QList<int>& columns, const ColumnMapping* mapping,
                                 List& out, const char* what, int rowNumber)
{
    // Without source nulls the test depends on the mapping alone, so one test serves all columns
    // and the lookup per cell falls away. With fixed-width cells or source nulls, appendCell looks
    // up each column on its own.
    if (m_sourceNulls.empty() && !row.hasFixedCells()) {
        // Text cells, and no null value of the source's own: the mapping alone says what is null.
        const NullTest null = NullTest::of(mapping, m_dummiesAreNull, std::nullopt);
        for (const int column : columns) {
            if (!appendNumberCell(row.at(column), null, out) && !appendListCell(row, column, null, out))
                malformed(what, rowNumber, column);
        }
        return;
    }
    for (const int column : columns) {
        if (!appendCell(row, column, mapping, out))
            malformed(what, rowNumber, column);
    }
}

// Only warns. What was read from the cell, or the NaN in its place, stays in the list and the row
// goes on.
void RowInterpreter::malformed(const char* what, int rowNumber, int column)
{
    rowWarning(QStringLiteral("Row %1 had malformed %2 in column %3")
                   .arg(rowNumber)
                   .arg(QLatin1String(what), m_context.plan.labels.value(column)));
}

// Copies into the reused m_group; the result is overwritten by the next call.
const QList<float>& RowInterpreter::groupList(const std::vector<float>& values)
{
    m_group.resize(qsizetype(values.size()));
    std::copy(values.cbegin(), values.cend(), m_group.begin());
    return m_group;
}

// The order matters: made-up depths need the layer count from the conductivity, an elevation from
// RL needs the depths, and layer depths need the ground elevation. The station is added or merged
// last, so a row that is dropped or stops the run on the way leaves the gathered stations
// untouched.
bool RowInterpreter::interpretValues(const SourceRow& row, int rowNumber, const QString& lineKey,
                                     const QString& stationToken, const QString& identifier, StationPayload& station)
{
    LineAccumulation& acc = m_context.accumulation;
    // Only single-point input looks for an earlier station; in other layouts each accepted row
    // adds its own. The iterator stays usable below because the index is not changed before
    // addStation.
    const auto existing = m_singlePoint ? acc.stationIndexByText.constFind(identifier) : acc.stationIndexByText.cend();
    const bool merging = existing != acc.stationIndexByText.cend();

    readGroundElevation(row, rowNumber, station);
    std::vector<float>& conductivity = station.cdiLayers.front().conductivity;
    readConductivity(row, rowNumber, conductivity);
    // Asks for at least one layer even when no conductivity was read, which keeps the made-up
    // depth list from being empty where its last value is taken.
    readCdiDepths(row, rowNumber, std::max<qsizetype>(qsizetype(conductivity.size()), 1));
    if (m_context.plan.deriveElevationFromRl && !conductivity.empty()) {
        // The station's ground elevation is already settled, so a further point takes it over. It
        // then needs no RL pair of its own, and all depth breaks of the station refer to one
        // ground.
        if (merging)
            station.elevation = acc.stations[*existing].elevation;
        // Returns true although the row is lost: the missing pair concerns this row only, and the
        // warning has been given.
        if (!elevationFromRl(row, rowNumber, station))
            return true;
    }
    dropEmptyLayers(conductivity);
    if (!conductivity.empty())
        placeLayerDepths(rowNumber, station);
    if (!readTemValues(row, rowNumber, station))
        return false;
    readAuxiliaryChannels(row, rowNumber, station);
    if (merging)
        mergeIntoStation(acc.stations[*existing], station);
    else
        addStation(identifier, station);
    ++m_context.rowsAccepted;
    if (importInfoEnabled())
        logImportInfo(QStringLiteral("Row %1 accepted for line=\"%2\" station=\"%3\" (stations in line=%4)")
                          .arg(rowNumber)
                          .arg(lineKey, stationToken.isEmpty() ? identifier : stationToken)
                          .arg(acc.stations.size()));
    return true;
}

// Ground elevation: the first valid value among the elevation columns.
void RowInterpreter::readGroundElevation(const SourceRow& row, int rowNumber, StationPayload& station)
{
    const ImportColumnPlan& plan = m_context.plan;
    for (int column : plan.elevationColumns) {
        const auto mapping = plan.mappingByColumn.constFind(column);
        // A column past the end of a short row counts as an invalid value and gives the same
        // warning.
        const std::optional<double> value =
            column < row.size() ? cellNumber(row, column) : std::nullopt;
        const bool valid = value && std::isfinite(*value)
            && !isNullValue(*value, declaredNull(column, mapping == plan.mappingByColumn.cend() ? nullptr : &*mapping));
        if (valid) {
            // The first valid value stays. Later columns are still visited so that their invalid
            // values are reported.
            if (std::isnan(station.elevation))
                station.elevation = station.demElevation = *value;
            continue;
        }
        rowWarning(QStringLiteral("Row %1 had an invalid DEM value in column %2").arg(rowNumber).arg(plan.labels.value(column)));
        if (importInfoEnabled())
            logImportInfo(QStringLiteral("Row %1 invalid DEM token at column %2").arg(rowNumber).arg(column));
    }
}

// CDI conductivity, one value per layer in column order.
void RowInterpreter::readConductivity(const SourceRow& row, int rowNumber, std::vector<float>& conductivity)
{
    const ImportColumnPlan& plan = m_context.plan;
    const ArchiveImportRequest& request = m_context.request;
    conductivity.reserve(std::size_t(m_conductivityColumns));
    for (qsizetype i = 0; i < plan.cdiConductivityMappings.size(); ++i) {
        const ColumnMapping* mapping = &plan.cdiConductivityMappings[i];
        appendCells(row, plan.cdiConductivityColumns.value(i), mapping, conductivity, "CDI conductivity values",
                    rowNumber);
    }
    // Runs only when the project's data type or scalar differs from the request's. It comes after
    // masking, and no-data values are passed over, so a null is never converted into something
    // that looks like a reading.
    if (const auto& into = request.cdiProjectEncoding;
        into && (into->first != int(request.cdiDataType) || into->second != request.cdiDataScalar)) {
        for (float& value : conductivity) {
            if (!isNoDataValue(value))
                value = float(core::recodeCdiValue(value, int(request.cdiDataType), request.cdiDataScalar,
                                                   into->first, into->second));
        }
    }
}

// CDI depths: read, or made up from the configured constant or values.
void RowInterpreter::readCdiDepths(const SourceRow& row, int rowNumber, qsizetype layers)
{
    const ImportColumnPlan& plan = m_context.plan;
    const ArchiveImportRequest& request = m_context.request;
    m_depths.clear();
    switch (request.cdiDepthMode) {
    case CdiDepthMode::Field:
        // The layer count is not applied to depths read from fields: the list is as long as its
        // cells make it and may differ from the conductivity.
        m_doubles.clear();
        for (qsizetype i = 0; i < plan.cdiDepthMappings.size(); ++i) {
            const ColumnMapping* mapping = &plan.cdiDepthMappings[i];
            appendCells(row, plan.cdiDepthColumns.value(i), mapping, m_doubles, "CDI depth values", rowNumber);
        }
        m_depths.resize(qsizetype(m_doubles.size()));
        std::copy(m_doubles.cbegin(), m_doubles.cend(), m_depths.begin());
        break;
    case CdiDepthMode::Constant:
        m_depths.fill(request.cdiDepthConstantValue, layers);
        break;
    case CdiDepthMode::Values:
        // An empty configuration stands for a single 0. The list is then fitted to the layer count
        // by cutting it or repeating the last value: 5, 10 becomes 5, 10, 10, 10 for four layers
        // and 5 for one.
        m_depths = request.cdiDepthValues.isEmpty() ? QList<double>{0.0} : request.cdiDepthValues;
        if (m_depths.size() > layers)
            m_depths.resize(layers);
        if (const double last = m_depths.back(); m_depths.size() < layers)
            m_depths.resize(layers, last);
        break;
    }
}

// Ground elevation from the first usable pair of depth and secondary RL; false, with the row's
// warning, when there is none.
bool RowInterpreter::elevationFromRl(const SourceRow& row, int rowNumber, StationPayload& station)
{
    const ImportColumnPlan& plan = m_context.plan;
    const ArchiveImportRequest& request = m_context.request;
    // An elevation read from its own column, or taken over from the station being merged into, is
    // kept and the RL columns are not read.
    if (std::isnan(station.elevation)) {
        m_rls.clear();
        const ColumnMapping* mapping = plan.rlMapping ? &*plan.rlMapping : nullptr;
        for (int column : plan.rlColumns) {
            if (!appendCell(row, column, mapping, m_rls))
                rowWarning(QStringLiteral("Row %1 had malformed secondary RL values in column %2.")
                               .arg(rowNumber)
                               .arg(plan.labels.value(column)));
        }
        // Depths and RLs are paired by position, up to the end of the shorter list. The first pair
        // that passes both checks decides and later ones are not compared with it.
        for (qsizetype i = 0; i < m_depths.size() && std::size_t(i) < m_rls.size(); ++i) {
            const double d = m_depths[i];
            const double r = m_rls[std::size_t(i)];
            if (isNoDataValue(d) || isNoDataValue(r))
                continue;
            const double depth = depthBelowGround(d, request.depthSignConvention);
            if (std::isfinite(depth) && depth >= 0.0 && depth < 1e6 && std::isfinite(r) && std::abs(r) < 1e6) {
                // The RL is the elevation at that depth, so the ground lies higher by the depth:
                // RL 250 at 30 below ground gives 280.
                station.elevation = r + depth;
                break;
            }
        }
    }
    if (std::isnan(station.elevation)) {
        rowWarning(QStringLiteral("Row %1 skipped: no valid depth/secondary RL pair could establish the station "
                                  "DEM. Check both fields and the depth sign convention.")
                       .arg(rowNumber));
        return false;
    }
    return true;
}

// Trailing layers without conductivity and depth are not layers. Lists of unequal length
// are only cut when layers were dropped: a longer list is not silently shortened.
void RowInterpreter::dropEmptyLayers(std::vector<float>& conductivity)
{
    const qsizetype n = std::min(qsizetype(conductivity.size()), m_depths.size());
    qsizetype kept = n;
    // A layer goes only when both values are missing, and the search ends at the first layer from
    // the bottom that has either. With conductivity 10, 20, none, none and depths 5, 15, 30, none,
    // only the fourth layer is dropped.
    while (kept > 0 && isNoDataValue(conductivity[std::size_t(kept - 1)]) && isNoDataValue(m_depths[kept - 1]))
        --kept;
    if (kept < n) {
        conductivity.resize(std::size_t(kept));
        m_depths.resize(kept);
    }
}

// Layer depths as bottom elevations.
void RowInterpreter::placeLayerDepths(int rowNumber, StationPayload& station)
{
    const ArchiveImportRequest& request = m_context.request;
    const std::vector<float>& conductivity = station.cdiLayers.front().conductivity;
    // Made-up numbers are layer thicknesses measured downwards, whatever the request says about
    // depth fields: a constant 5 puts the bottoms of three layers at 5, 10 and 15 below ground.
    const bool madeUp = request.cdiDepthMode != CdiDepthMode::Field;
    // An unknown ground counts as 0, so the breaks are then relative to a zero surface; the
    // station's elevation itself stays NaN.
    const double ground = std::isnan(station.elevation) ? 0.0 : station.elevation;
    CdiLayerDepths& depths = m_layerDepths;
    buildCdiLayerDepths(int(conductivity.size()), m_depths, madeUp ? DepthFieldType::Thickness : request.depthFieldType,
                        madeUp ? DepthSignConvention::BelowGroundPositive : request.depthSignConvention, ground,
                        depths);
    // The sign convention is a setting for the whole import, so its violation goes through
    // onceWarning, while the conditions below name the row they occurred in.
    if (depths.signViolation) {
        const QString warning = QStringLiteral("Depth samples violated the selected sign convention; negative "
                                               "values were clamped to zero.");
        m_notes.onceWarning(warning);
    }
    if (depths.invalidValues)
        rowWarning(QStringLiteral("Row %1 depth samples contained invalid entries; fallback depths were applied.")
                       .arg(rowNumber));
    if (depths.nonMonotonic)
        rowWarning(QStringLiteral("Row %1 depth samples were not monotonic; depth ordering was repaired.")
                       .arg(rowNumber));
    if (depths.negativeThickness)
        rowWarning(QStringLiteral("Row %1 depth samples produced negative thickness; values were clamped to zero.")
                       .arg(rowNumber));
    if (depths.inferredLastBottom)
        rowWarning(QStringLiteral("Row %1 depth series lacked a terminal thickness; the last layer was inferred.")
                       .arg(rowNumber));
    if (depths.aboveGround)
        rowWarning(QStringLiteral("Row %1 depth samples placed layers above ground; depths were clamped to the "
                                  "surface.")
                       .arg(rowNumber));
    bool reset = false;
    station.cdiLayers.front().depthBreaks = cdiDepthBreaks(depths, ground, &reset);
    if (reset)
        rowWarning(QStringLiteral("Row %1 depth samples yielded non-finite geometry; values were reset to ground.")
                       .arg(rowNumber));
}

// TEM samples and times, per component in the order the components first appear; false when
// the assembly stops the run.
bool RowInterpreter::readTemValues(const SourceRow& row, int rowNumber, StationPayload& station)
{
    const ImportColumnPlan& plan = m_context.plan;
    const ArchiveImportRequest& request = m_context.request;
    LineAccumulation& acc = m_context.accumulation;
    if (plan.temSampleGroups.isEmpty() && plan.temTimeGroups.isEmpty())
        return true;
    m_temRow.clear();
    // Cells go straight into the row's component lists; a group without columns adds none.
    for (const TemColumnGroup& group : plan.temSampleGroups) {
        if (group.columns.isEmpty())
            continue;
        const double factor = group.mapping.temFactor;
        const bool scale = std::isfinite(factor) && factor != 1.0;
        // Groups of the same component share one list. The size taken next marks where this group
        // begins, so its factor does not touch samples an earlier group has put there.
        std::vector<float>& samples = m_temRow.samplesOf(group.componentId, &group.mapping);
        const std::size_t first = samples.size();
        appendCells(row, group.columns, &group.mapping, samples, "TEM samples", rowNumber);
        // After the nulls are masked: a value is scaled only once it is known to be a reading.
        if (scale) {
            for (auto v = samples.begin() + std::ptrdiff_t(first); v != samples.end(); ++v) {
                if (std::isfinite(*v))
                    *v = static_cast<float>(*v * factor);
            }
        }
    }
    for (const TemColumnGroup& group : plan.temTimeGroups) {
        // Times are collected in scratch storage first, so a group that yields none never reaches
        // addTimes.
        m_floats.clear();
        appendCells(row, group.columns, &group.mapping, m_floats, "TEM time values", rowNumber);
        if (!m_floats.empty())
            m_temRow.addTimes(group.componentId, groupList(m_floats));
    }
    // The assembly's count warnings pass through the notes, in their order.
    m_temWarnings.warnings.clear();
    TemAssembly assembly{acc.temTimes, acc.temTimesIndex, m_temMetadata,
                         request.targetMode != ImportTargetMode::Overwrite, m_temWarnings};
    QString failure;
    const bool assembled = assembleTemComponents(m_temRow, rowNumber, assembly, station.temComponents, &failure);
    // Passed on before the result is checked, so the warnings of a row that ends the run are not
    // lost.
    for (const QString& warning : std::as_const(m_temWarnings.warnings))
        m_notes.warning(warning);
    if (!assembled)
        return m_notes.stop(failure);
    return true;
}

// Auxiliary channels, one per mapped column.
void RowInterpreter::readAuxiliaryChannels(const SourceRow& row, int rowNumber, StationPayload& station)
{
    const ImportColumnPlan& plan = m_context.plan;
    station.auxChannels.reserve(station.auxChannels.size() + std::size_t(plan.auxiliaryColumns.size()));
    // Each auxiliary column adds a channel even when its cell is empty or malformed, with NaN as
    // the value, so the channels of a payload keep the order of the columns.
    for (qsizetype i = 0; i < plan.auxiliaryColumns.size(); ++i) {
        const int column = plan.auxiliaryColumns[i];
        // The mapping list may be shorter than the column list; without a mapping, only the
        // source's null and dummies are masked.
        const ColumnMapping* mapping = i < plan.auxiliaryMappings.size() ? &plan.auxiliaryMappings[i] : nullptr;
        core::archive::AuxChannelPayload& channel = station.auxChannels.emplace_back();
        if (!appendCell(row, column, mapping, channel.values))
            malformed("auxiliary values", rowNumber, column);
        channel.name = m_auxiliaryNames[std::size_t(i)];
        channel.kind = 2;
    }
}

// One point of a single-point CDI series: the station grows by this row's layer.
void RowInterpreter::mergeIntoStation(StationPayload& target, StationPayload& station)
{
    // Only finite values replace what the station has, so a later row without an elevation does
    // not erase it. Where both are finite the later row wins.
    for (double StationPayload::*field :
         {&StationPayload::station, &StationPayload::easting, &StationPayload::northing, &StationPayload::elevation,
          &StationPayload::demElevation}) {
        if (std::isfinite(station.*field))
            target.*field = station.*field;
    }
    if (target.cdiLayers.empty())
        target.cdiLayers.resize(1);
    auto& into = target.cdiLayers.front();
    const auto& from = station.cdiLayers.front();
    // Layers are appended in the order of the rows and not sorted by depth. TEM components and
    // auxiliary channels are moved out of the row's payload, which must not be read afterwards.
    into.conductivity.insert(into.conductivity.end(), from.conductivity.begin(), from.conductivity.end());
    into.depthBreaks.insert(into.depthBreaks.end(), from.depthBreaks.begin(), from.depthBreaks.end());
    mergeTemComponentsByName(target.temComponents, std::move(station.temComponents));
    mergeAuxChannelsByName(target.auxChannels, std::move(station.auxChannels));
}

void RowInterpreter::addStation(const QString& identifier, StationPayload& station)
{
    LineAccumulation& acc = m_context.accumulation;
    // The payload is moved, so the caller's station is spent after this call.
    acc.stations.append(std::move(station));
    ++m_context.summary.stations;
    // Stores the position just appended, which interpretValues uses to find the station again. It
    // holds only while stations are appended at the end and not reordered or removed without
    // renewing the index.
    if (m_singlePoint)
        acc.stationIndexByText.insert(identifier, int(acc.stations.size() - 1));
}

}  // namespace qirdata
