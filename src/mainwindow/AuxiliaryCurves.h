#pragma once

// The auxiliary channels of the auxiliary table drawn as curves over a section, and the DOI line
// below which the section is paled.

#include "heatmap/DigitisedOverlay.h"
#include "mainwindow/AuxiliaryRecord.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace core {
struct Line;
struct Station;
}  // namespace core

namespace mainwindow {

// The record's value at one station: the first finite value of the first auxiliary channel
// whose label is `name`; nothing when that channel has none or holds its own or the record's
// null value.
std::optional<double> auxiliaryValueAt(const core::Station& station, const QString& name,
                                       const AuxiliaryRecord& record);

// The upper RL of the first CDI layer when finite, else the ground RL.
double stationTopElevation(const core::Station& station);

// A record whose curve is the depth of investigation below the top elevation.
bool isDoiRecord(const AuxiliaryRecord& record);

struct AuxiliaryCurves {
    QList<heatmap::OverlayPolyline> polylines;  // in record order
    QList<QPointF> doiLine;                     // sorted by station; empty when no DOI record draws
    QList<int> fittedRecords;                   // Auto and Scale & float records fitted to the view
};

// The curves of the visible records over the line. Auto and Scale & float records take their
// scale and offset from `view` (the section's view), and keep them in `records`. A record
// without a valid colour is drawn in `fallbackColour`.
AuxiliaryCurves buildAuxiliaryCurves(const core::Line& line, QList<AuxiliaryRecord>& records, const QRectF& view,
                                     const QColor& fallbackColour);

}  // namespace mainwindow
