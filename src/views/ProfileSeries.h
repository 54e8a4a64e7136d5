#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <limits>

namespace ui {

// One curve of the profile window along a line: the elevation profile (kind 0) or one TEM
// channel (kind 1) against station.
struct ProfileSeries {
    QString name;
    QList<QPointF> points;
    QColor colour;
    int kind = 0;
    double scale = 1.0;
    double timeMs = std::numeric_limits<double>::quiet_NaN();
    bool hasGateTimes = false;
    QString componentKey;
    QString component;
    QString units;
    QString signalType;
    int gateIndex = -1;
};

}  // namespace ui
