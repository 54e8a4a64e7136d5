#pragma once

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointF>
#include <QString>

namespace core {
struct Line;
}

namespace ui {

// One auxiliary channel along a line; a null value is a NaN point, a gap in the curve.
struct AuxiliaryPlotSeries {
    QString field;
    QString units;
    QColor colour;
    bool rightAxis = false;
    QList<QPointF> points;
};

struct AuxiliaryPlotData {
    QList<AuxiliaryPlotSeries> series;
    double leftMin = 0.0;
    double leftMax = 1.0;
    double rightMin = 0.0;
    double rightMax = 1.0;
    bool hasLeft = false;
    bool hasRight = false;
};

// The channels of an auxiliary item (its "channels" specs) read from the line's stations, in
// metres along the line when scaled. The error is cleared on entry; out is written on success.
bool buildAuxiliaryPlotData(const core::Line& line, const QJsonArray& channels, bool scaled, AuxiliaryPlotData* out,
                            QString* error = nullptr);

// "field", or "field (units)"; " [RHS]" added for a right-axis series when asked.
QString auxiliarySeriesLabel(const AuxiliaryPlotSeries& series, bool markRightAxis);

// The transmitter's elevation along the line (height above ground plus the station's ground)
// from a section item's txHeight options; empty without a field.
bool buildTxHeightSeries(const core::Line& line, const QJsonObject& sectionOptions, bool scaled,
                         QList<QPointF>* points, QString* error = nullptr);

}  // namespace ui
