#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

#include <limits>
#include <tuple>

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

// One TEM component's decay at a picked station: the points are (time ms, amplitude, 0-based
// gate), in gate order, finite amplitudes only.
struct StationTemDecay {
    QString id;  // unique per line, station and component
    QString component;
    QString componentKey;  // upper case
    QString label;
    QString units;
    QString signalType;
    QList<std::tuple<double, double, int>> samples;
};

}  // namespace ui
