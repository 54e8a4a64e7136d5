#pragma once

#include "core/ProjectDataset.h"

#include <QByteArray>
#include <QList>

namespace testsupport {

// Per line, every sample's bits and every series' metadata: two lines hold the same TEM data
// exactly when their entries are equal.
inline QList<QByteArray> temValueStates(const core::ProjectDataset& dataset)
{
    QList<QByteArray> states;
    for (const core::Line& line : dataset.lines) {
        QByteArray bytes;
        for (const core::Station& station : line.stations)
            for (const core::StationSeries& series : station.series) {
                const QList<QPointF> points = series.samples.toList();
                bytes.append(reinterpret_cast<const char*>(points.constData()), points.size() * qsizetype(sizeof(QPointF)));
                for (auto it = series.metadata.cbegin(); it != series.metadata.cend(); ++it)
                    bytes.append(it.key().toUtf8()).append('=').append(it.value().toString().toUtf8()).append(';');
            }
        states.append(bytes);
    }
    return states;
}

}  // namespace testsupport
