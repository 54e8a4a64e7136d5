#pragma once

// What the status bar reads out while the mouse is over a section.

#include "mainwindow/AuxiliaryRecord.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <optional>

namespace core {
struct Line;
}

namespace mainwindow {

// "n/a" when not finite, else fixed notation with the decimals.
QString formatReadoutNumber(double value, int decimals = 1);

// Linear interpolation over points sorted by x; nothing outside them.
std::optional<double> interpolateProfileAt(const QList<QPointF>& points, double x);

struct SectionReadout {
    QString lineText;
    double station = 0.0;
    double rl = 0.0;
    double east = 0.0;   // NaN when unknown, as are the others
    double north = 0.0;
    double depth = 0.0;
    QString depthText;
    QString valueText;
    bool valueFinite = false;
    QString auxText;
};

// "Line: name (Az a deg, Min m m, Max m m)"; the bracket only for a line with an azimuth.
QString cursorLineText(const core::Line* line, const QString& name);

// The readout at (station, rl) of the line (null: only the mouse position). displayType and the
// stored type and scalar are the section and CDI settings.
SectionReadout buildSectionReadout(const core::Line* line, const QString& lineName, double station, double rl,
                                   int displayType, int storedType, double scalar,
                                   const QList<AuxiliaryRecord>& auxiliary);

}  // namespace mainwindow
