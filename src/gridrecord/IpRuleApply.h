#pragma once

// What applying the IP rules does to the grid records, without the window: styling one record from
// its first matching rule, and one pass over the records with their visibility and IPD points.

#include "grid/IpPresets.h"
#include "gridrecord/GridRecord.h"

#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace grid {

// The record's cell values in cell order without non-finite values, values at or below its null
// threshold and values within tolerance of its null values; every value for a limit of 0 or less,
// else every step-th value for about `limit` of them. Empty when no cells are loaded.
QList<double> gridRecordValues(const GridRecord& record, int limit);
// ui::computeCentralPercentileRange over gridRecordValues(record, 0), the same two ends; a
// lattice's values are selected in place instead of copied.
std::optional<std::pair<double, double>> centralPercentileRangeOfRecord(const GridRecord& record, double percentage);

// An RGB composite read from a TIFF whose first three bands lie within 0..255: shown as its bytes
// are, never equalised or shaded.
bool isByteRgbComposite(const GridRecord& record);

// Stretch, inversion and range from `rule`: a "clipPercent" strictly between 0 and 100 on a
// record with loaded values sets the central range, otherwise the range goes back to automatic.
void applyIpRuleToRecord(GridRecord* record, const IpRule& rule);
// The first usable rule matching the record's file name applied to it; its index, -1 when none
// (the record is then unchanged).
int applyIpRulesToRecord(GridRecord* record, const QList<IpRule>& rules);

struct IpApplyPass {
    QList<IpRule> rules;
    bool autoShowIpd = false;
    // Absent: every record, and records without a match are hidden. Given: only these records,
    // and none is hidden.
    std::optional<QSet<int>> recordIds;
    int currentIndex = -1;
    bool sunShadingCheckExists = false;
    bool sunShading = false;  // the check box's state before the pass
    // Shows record i once its rule is applied, for a pass over given records.
    std::function<void(int index)> showRecord;
    // The IPD points of a grid's folder; called at most once per folder in a pass.
    std::function<QList<QPointF>(const QString& gridPath)> readPoints;
};

struct IpApplyOutcome {
    bool matched = false;         // a processed record matched a rule
    bool currentMatched = false;  // the current record did, while the sun-shading check exists
    bool sunShading = false;      // the state the sun-shading check box should take
};

IpApplyOutcome applyIpRulesToRecords(QList<GridRecord>* records, const IpApplyPass& pass);

}  // namespace grid
