#pragma once

// Profile series of a generated line: Z channels decaying with gate and varying along the line.

#include "core/Line.h"
#include "views/ProfileSeries.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <cmath>

namespace testsupport {

inline QList<ui::ProfileSeries> temChannelSeries(const core::Line& line, int channels)
{
    QList<ui::ProfileSeries> result;
    for (int gate = 0; gate < channels; ++gate) {
        ui::ProfileSeries s;
        s.kind = 1;
        s.component = s.componentLabel = QStringLiteral("Z");
        s.gateIndex = gate;
        s.gateTimeMs = 0.01 * std::pow(1.2, gate);
        s.hasGateTimes = true;
        s.units = QStringLiteral("pV/A/m^4");
        s.name = QStringLiteral("Z CH%1").arg(gate + 1);
        for (const core::Station& st : line.stations)
            s.points.append(QPointF(st.station, 1e4 * std::exp(-0.25 * gate) * (1.5 + std::sin(st.station / 200.0))));
        result.append(s);
    }
    return result;
}

}  // namespace testsupport
