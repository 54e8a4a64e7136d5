/*
 * Turns the column mappings of an import request and the labels of a source into a plan of column
 * indexes, and works out whether a survey line runs along easting or northing. buildColumnPlan
 * resets the plan and sorts the mappings by role in one pass; the checks and derived lists after
 * it read what that pass has set, so they have to stay behind it. When stations follow the line
 * direction it sets one of two flags by source kind. LineAxisClassifier works apart from the plan:
 * it gathers positions per line from rows fed one at a time and classifies them when asked.
 */
#include "import/ColumnPlan.h"

#include "core/ColumnLabels.h"
#include "import/ImportLogging.h"
#include "import/CellNumbers.h"
#include "import/RowTokens.h"
#include "import/SourceColumns.h"

#include <cmath>
#include <limits>
#include "core/ErrorOut.h"

namespace qirdata {

using core::archive::ColumnMapping;
using core::archive::ImportRole;

namespace {

using core::fail;

// A valid stored index wins without comparing its label with the field name. The name is looked up
// only when the index is outside the labels, so a mapping can also be given by name alone.
int resolvePlanColumn(const ColumnMapping& m, const QStringList& labels)
{
    if (m.column >= 0 && m.column < labels.size())
        return m.column;
    return core::findColumnByName(m.fieldName, labels);
}

// The mapping's channel run, or the column alone when the run is empty and the column valid.
QList<int> runOrColumn(int column, const QStringList& labels)
{
    QList<int> run = findChannelRun(column, labels);
    if (run.isEmpty() && column >= 0 && column < labels.size())
        run.append(column);
    return run;
}

// With one point per record the mapped column stands alone, even when its neighbours look like
// channels of the same array. Otherwise the whole channel run is taken. A column that was not
// resolved gives an empty list in both cases.
QList<int> cdiColumns(int column, const QStringList& labels, bool singlePoint)
{
    QList<int> columns;
    if (singlePoint) {
        if (column >= 0)
            columns.append(column);
        return columns;
    }
    return runOrColumn(column, labels);
}

TemColumnGroup temGroup(const ColumnMapping& m, int column, const QStringList& labels, const QList<qint32>& arrayEnds)
{
    TemColumnGroup group;
    group.mapping = m;
    group.columns = findChannelRun(column, labels);
    const bool valid = column >= 0 && column < labels.size();
    // The run is found from labels and can go on into a neighbouring field with similar names. The
    // declared array end cuts it: with a run of columns 5 to 9 and arrayEnds[5] = 7, columns 8 and
    // 9 are dropped. A negative end sets no limit.
    if (!arrayEnds.isEmpty() && valid && column < arrayEnds.size() && arrayEnds[column] >= 0) {
        while (!group.columns.isEmpty() && group.columns.back() > arrayEnds[column])
            group.columns.removeLast();
    }
    if (group.columns.isEmpty() && valid)
        group.columns.append(column);
    group.lastChannel = m.temLastChannel.trimmed();
    // The user's last channel is applied after the array end and the single-column fallback, so it
    // works on the final run.
    truncateChannelRun(group.columns, m.temLastChannelColumn);

    // The component id comes from the mapping if given, else from the array base name of the
    // field, else from the whole field name. The column's label stands in for a blank field name.
    QString id = m.temComponentId.trimmed();
    if (id.isEmpty()) {
        QString name = m.fieldName;
        if (name.trimmed().isEmpty() && valid)
            name = labels[column];
        const std::optional<ChannelArrayName> parsed = parseChannelArrayName(name);
        id = (parsed ? parsed->base : name).trimmed();
    }
    if (id.isEmpty() && valid)
        id = labels[column].trimmed();
    group.componentId = id;
    return group;
}

bool definitionsContain(const ArchiveImportRequest& request, qint32 mode)
{
    if (!request.stationDefinition)
        return false;
    for (const core::StationDefinition& d : *request.stationDefinition) {
        if (d.mode == mode)
            return true;
    }
    return false;
}

}  // namespace

bool buildColumnPlan(const ArchiveImportRequest& request, ImportSourceKind kind, const QStringList& labels,
                     const QList<qint32>& arrayEnds, ImportColumnPlan& plan, QString* error)
{
    // Nothing of an earlier plan survives. After a failure the plan is partly filled, so its
    // contents count only when the function returns true.
    plan = ImportColumnPlan{};
    plan.labels = labels;
    const bool singlePoint = request.cdiInputLayout == CdiInputLayout::SinglePointPerRecord;

    QList<ColumnMapping> demMappings;
    // For roles that hold a single column, a later mapping of the same role replaces the earlier
    // one. Dem, CDI, TEM and auxiliary mappings accumulate in request order.
    for (const ColumnMapping& m : request.columnMappings) {
        const int column = resolvePlanColumn(m, labels);
        switch (m.role) {
        case ImportRole::LineId:
            plan.lineMapping = m;
            plan.lineColumn = column;
            break;
        case ImportRole::Station:
            plan.stationMapping = m;
            plan.stationColumn = column;
            break;
        case ImportRole::Easting:
            plan.eastingMapping = m;
            plan.eastingColumn = column;
            break;
        case ImportRole::Northing:
            plan.northingMapping = m;
            plan.northingColumn = column;
            break;
        case ImportRole::CdiRl:
            plan.rlMapping = m;
            break;
        case ImportRole::Dem:
            // Held back because the RL decision below needs to know whether the request maps any
            // elevation at all.
            demMappings.append(m);
            break;
        case ImportRole::CdiConductivity:
            plan.cdiConductivityMappings.append(m);
            break;
        case ImportRole::CdiDepth:
            plan.cdiDepthMappings.append(m);
            break;
        case ImportRole::Auxiliary:
            plan.auxiliaryMappings.append(m);
            break;
        case ImportRole::Fiducial:
            plan.fiducialColumn = column;
            break;
        case ImportRole::TemComponent:
            plan.temSampleGroups.append(temGroup(m, column, labels, arrayEnds));
            break;
        case ImportRole::TemTime:
            plan.temTimeGroups.append(temGroup(m, column, labels, arrayEnds));
            break;
        }
    }

    // Stations follow the line direction without definitions when asked, or under an auto definition.
    const bool noDefinitions = !request.stationDefinition || request.stationDefinition->isEmpty();
    // The request's own flag counts only without definitions. Once definitions exist, one of them
    // must be in auto mode for stations to follow the line.
    const bool followDirection = (noDefinitions && request.useLineDirectionForStation)
        || definitionsContain(request, core::StationDefinition::ModeAuto);
    if (followDirection) {
        if (kind == ImportSourceKind::GeosoftDatabase)
            plan.useLineAzimuths = true;
        else
            plan.useLineAxes = true;
    }

    const bool stationFromColumn = request.stationFromColumn();
    // A missing mapping and a mapping that matches no column are reported separately. The station
    // column is required only when the request takes stations from a column.
    if (!plan.lineMapping || (stationFromColumn && !plan.stationMapping))
        return fail(error, QStringLiteral("Import mapping requires a line and station distance column"));
    if (plan.lineColumn < 0 || (stationFromColumn && plan.stationColumn < 0))
        return fail(error, QStringLiteral("Unable to resolve mandatory line/station distance columns"));
    logImportInfo(QStringLiteral("Resolved mandatory columns: line=%1 station=%2")
                      .arg(plan.lineColumn)
                      .arg(plan.stationColumn < 0 ? QStringLiteral("<derived>") : QString::number(plan.stationColumn)));

    // Hints with a blank name or a non-finite azimuth are passed over. When two hints carry the
    // same trimmed name, the later azimuth stays.
    if (plan.useLineAzimuths) {
        for (const LineEndpointHint& hint : request.lineEndpoints) {
            const QString name = hint.lineName.trimmed();
            if (!name.isEmpty() && std::isfinite(hint.azimuthDegrees))
                plan.lineAzimuths.insert(name, hint.azimuthDegrees);
        }
    }

    if (request.stationDefinition) {
        using SD = core::StationDefinition;
        // Each definition is checked, not just the first. Auto, custom and along-line distance
        // need both coordinates, while the easting and northing modes need only their own.
        for (const SD& d : *request.stationDefinition) {
            const bool needsEasting = d.mode == SD::ModeEasting || d.mode == SD::ModeAuto || d.mode == SD::ModeCustom
                || d.mode == SD::ModeAlongLineDistance;
            const bool needsNorthing = d.mode == SD::ModeNorthing || d.mode == SD::ModeAuto
                || d.mode == SD::ModeCustom || d.mode == SD::ModeAlongLineDistance;
            if ((needsEasting && plan.eastingColumn < 0) || (needsNorthing && plan.northingColumn < 0))
                return fail(error, QStringLiteral("The station definition requires mapped Easting/Northing columns."));
        }
    }

    for (const ColumnMapping& m : demMappings) {
        const int column = resolvePlanColumn(m, labels);
        // An elevation mapping without a column is dropped silently; it does not fail the import.
        if (column < 0)
            continue;
        plan.elevationColumns.append(column);
        plan.mappingByColumn.insert(column, m);
    }

    // Elevation is derived only if no Dem mapping was requested. The test looks at the mappings
    // and not at the resolved columns, so a Dem mapping that found no column still turns it off.
    plan.deriveElevationFromRl = request.cdiDepthMode == CdiDepthMode::Field
        && request.depthFieldType == DepthFieldType::BottomDepthWithRl && demMappings.isEmpty();
    if (plan.deriveElevationFromRl) {
        if (!plan.rlMapping || plan.cdiDepthMappings.isEmpty() || plan.cdiConductivityMappings.isEmpty())
            return fail(error, QStringLiteral("Depth (bottom of layer), secondary is RL requires primary depth, "
                                              "secondary RL and CDI conductivity fields when Elevation is not mapped."));
        const int column = resolvePlanColumn(*plan.rlMapping, labels);
        plan.rlColumns = cdiColumns(column, labels, singlePoint);
    } else {
        // Clearing the mapping keeps a rule for readers of the plan: rlMapping is set only
        // together with deriveElevationFromRl.
        plan.rlMapping.reset();
    }

    // One list is appended per mapping, even an empty one, so entry i of the columns belongs to
    // entry i of the mappings. The depth lists below keep the same rule.
    for (const ColumnMapping& m : plan.cdiConductivityMappings)
        plan.cdiConductivityColumns.append(cdiColumns(resolvePlanColumn(m, labels), labels, singlePoint));
    for (const ColumnMapping& m : plan.cdiDepthMappings)
        plan.cdiDepthColumns.append(cdiColumns(resolvePlanColumn(m, labels), labels, singlePoint));

    // The mappings are rebuilt from a copy, so that those without a column drop out and columns,
    // names and mappings stay parallel by index.
    const QList<ColumnMapping> auxiliary = plan.auxiliaryMappings;
    plan.auxiliaryMappings.clear();
    for (const ColumnMapping& m : auxiliary) {
        const int column = resolvePlanColumn(m, labels);
        // The group tag names the auxiliary value first, then the field name, and the column's
        // label only when both are blank.
        QString name = m.groupTag.trimmed();
        if (name.isEmpty())
            name = m.fieldName.trimmed();
        if (name.isEmpty())
            name = column >= 0 && column < labels.size() ? labels[column] : core::defaultColumnLabel(column);
        if (column < 0)
            continue;
        plan.auxiliaryColumns.append(column);
        plan.auxiliaryNames.append(name);
        plan.auxiliaryMappings.append(m);
    }
    return true;
}

LineAxisClassifier::LineAxisClassifier(int lineColumn, int eastingColumn, int northingColumn, bool lineIdAsInteger,
                                       LineFilter filter)
    : m_lineColumn(lineColumn),
      m_eastingColumn(eastingColumn),
      m_northingColumn(northingColumn),
      m_lineIdAsInteger(lineIdAsInteger),
      m_filter(std::move(filter))
{
}

void LineAxisClassifier::addRow(const QStringList& row)
{
    addRow(SourceRow(row));
}

// Only finite positions that differ from the last stored one are kept. An empty filter accepts
// each line, and a row whose line key is empty is ignored.
void LineAxisClassifier::addRow(const SourceRow& row)
{
    const QString key = normaliseLineKey(row.value(m_lineColumn), m_lineIdAsInteger);
    if (key.isEmpty() || (m_filter && !m_filter(key)))
        return;
    // The entry is created before the position is read, so a line without usable coordinates is
    // still present, with no points and axis 0.
    QList<Point>& points = m_points[key];
    // A full line returns before its coordinates are parsed, which keeps the remaining rows of a
    // long line cheap.
    if (points.size() >= kMaxPointsPerLine)
        return;
    const std::optional<double> east = cellNumber(row, m_eastingColumn);
    const std::optional<double> north = cellNumber(row, m_northingColumn);
    // Rows repeating the position before (one row per layer of a station) say nothing of the
    // direction; they must not use up the points that decide it.
    if (east && north && std::isfinite(*east) && std::isfinite(*north)
        && (points.isEmpty() || points.back().east != *east || points.back().north != *north))
        points.append(Point{*east, *north});
}

// Once this is true, further rows cannot change the line's axis, since addRow stores no more
// points for it. The key must be in the normalised form that addRow uses.
bool LineAxisClassifier::hasAllPoints(const QString& lineKey) const
{
    const auto it = m_points.constFind(lineKey);
    return it != m_points.cend() && it->size() >= kMaxPointsPerLine;
}

// Returns 1 for easting, 2 for northing and 0 when undecided. Take 20 steps that swing 10 in
// easting while each advances 5 in northing: the steps sum to 200 against 100, but the extents are
// 10 against 100, so the answer is 2.
int LineAxisClassifier::classify(const QList<Point>& points)
{
    if (points.size() < 2)
        return 0;
    double sumE = 0.0;
    double sumN = 0.0;
    double minE = points[0].east;
    double maxE = minE;
    double minN = points[0].north;
    double maxN = minN;
    for (qsizetype i = 1; i < points.size(); ++i) {
        sumE += std::abs(points[i].east - points[i - 1].east);
        sumN += std::abs(points[i].north - points[i - 1].north);
        minE = std::min(minE, points[i].east);
        maxE = std::max(maxE, points[i].east);
        minN = std::min(minN, points[i].north);
        maxN = std::max(maxN, points[i].north);
    }
    // The line's own extent decides, as the line-direction scan does: the sum of steps alone
    // lets a zig-zag across a north-south line (positioning noise) pass for an east-west one.
    if (std::isfinite(minE) && std::isfinite(maxE) && std::isfinite(minN) && std::isfinite(maxN)) {
        // One extent must exceed the other by more than 5 percent. Extents of 104 and 100 are too
        // close, since 104 is below 105, and the decision passes to the step sums.
        if (maxE - minE > (maxN - minN) * 1.05)
            return 1;
        if (maxN - minN > (maxE - minE) * 1.05)
            return 2;
    }
    if (sumE > sumN * 1.05)
        return 1;
    if (sumN > sumE * 1.05)
        return 2;
    return 0;
}

// A line that was never seen gives 0, just like one that cannot be classified.
int LineAxisClassifier::axisOf(const QString& lineKey) const
{
    const auto it = m_points.constFind(lineKey);
    return it == m_points.cend() ? 0 : classify(*it);
}

// Undecided lines are left out, so a key missing from the result means no known direction.
QHash<QString, int> LineAxisClassifier::axes() const
{
    QHash<QString, int> result;
    for (auto it = m_points.cbegin(); it != m_points.cend(); ++it) {
        const int axis = classify(it.value());
        if (axis != 0)
            result.insert(it.key(), axis);
    }
    return result;
}

QHash<QString, int> detectLineAxes(const QList<QStringList>& rows, int lineColumn, int eastingColumn,
                                   int northingColumn, bool lineIdAsInteger, const LineFilter& filter)
{
    LineAxisClassifier classifier(lineColumn, eastingColumn, northingColumn, lineIdAsInteger, filter);
    for (const QStringList& row : rows)
        classifier.addRow(row);
    return classifier.axes();
}

}  // namespace qirdata
