#pragma once
// The rows of the plan slice CSV: per station the location, then per level the other
// coordinate, log10 resistivity, conductance to the surface and to the neighbouring level,
// blanked below the DOI line; and the station filter on one auxiliary field.

#include "processing/PlanSlices.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>

namespace core {
struct Line;
struct Station;
}  // namespace core

namespace processing {

// Conditions: 0 <, 1 <=, 2 >, 3 >=, 4 == (within 1e-9), 5 != (beyond 1e-9).
struct PlanSliceFilter {
    bool enabled = false;
    QString field;
    int condition = 0;
    double threshold = 0.0;
};
QString planSliceConditionSymbol(int condition);
// The first non-TEM channel named like the field (any case) must hold exactly one finite value
// that meets the condition.
bool planSliceFilterPasses(const core::Station& station, const PlanSliceFilter& filter);

// The station's DEM elevation; its RL where the survey has no DEM.
double stationDemElevation(const core::Station& station);

// The DOI elevation at x along points sorted by x: constant beyond the ends, linear between.
double doiElevationAlong(const QList<QPointF>& points, double x);

struct PlanSliceSettings {
    bool rlMode = false;
    QList<double> levels;
    int cdiValueKind = 0;
    double cdiScale = 1.0;
};

// One station's samples, interval conductances filled; masked ones (below the DOI line, when
// it has two points or more) are all NaN.
QList<PlanSliceSample> planSliceStationSamples(const core::Line& line, const core::Station& station, int stationIndex,
                                               const PlanSliceSettings& settings, const QList<QPointF>& doiLine);

// The station's CSV row, line ending included; labels quoted where they need it.
void appendPlanSliceRow(QByteArray* out, const QString& lineLabel, const core::Line& line,
                        const core::Station& station, int stationIndex, const QList<PlanSliceSample>& samples,
                        bool rlMode);

// One line's CSV rows, and per station its samples when asked (empty for a skipped station).
struct PlanSliceLineRows {
    QByteArray rows;
    QList<QList<PlanSliceSample>> samples;
    qsizetype exported = 0;
    qsizetype skipped = 0;
};
PlanSliceLineRows planSliceLineRows(const core::Line& line, const PlanSliceSettings& settings,
                                    const PlanSliceFilter& filter, const QList<QPointF>& doiLine, bool keepSamples);

}  // namespace processing
