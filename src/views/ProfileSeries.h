#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <limits>

namespace ui {

// One curve of the profile window along a line: the elevation profile (kind 0) or one TEM
// gate series (kind 1) against station.
struct ProfileSeries {
    QString name;
    QList<QPointF> points;  // (station, value), ascending station
    QColor colour;
    int kind = 0;
    double linearLimitHint = 1.0;  // the linear limit this series' own amplitudes suggest
    double gateTimeMs = std::numeric_limits<double>::quiet_NaN();
    bool hasGateTimes = false;
    QString component;       // upper case
    QString componentLabel;  // as stored
    QString units;
    QString signalType;
    int gateIndex = -1;
};

}  // namespace ui
