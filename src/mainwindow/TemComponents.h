#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace core {
struct ProjectDataset;
struct Station;
struct StationSeries;
}  // namespace core

namespace mainwindow {

// One TEM component across the whole project, as the TEM commands offer it.
struct TemComponentSummary {
    QString key;               // temSeriesComponentKey of its series
    QString label;             // label of the first series met with this key; never empty
    qint64 lineCount = 0;      // distinct line keys holding one of its series
    qint64 stationCount = 0;   // distinct station keys holding one of its series
    qint64 seriesCount = 0;
    QList<int> sampleCounts;   // distinct sample counts, ascending
};

// A TEM series (kind 0) holding samples: the series the TEM commands work on.
bool temSeriesTakesPart(const core::StationSeries& series);
// Line path, else id, else name (each trimmed), else "line_<index + 1>".
QString temLineKey(const core::ProjectDataset& dataset, int lineIndex);
// "<line key>|<station value>" for a finite value, else "<line key>|station_<n>" with n the
// 1-based position (negative position: the rounded sequence index).
QString temStationKey(const QString& lineKey, const core::Station& station, int position);
QString temStationLabel(const core::Station& station);
// normalizeKey of the "component" metadata, else of the name; "tem" when nothing is left.
QString temSeriesComponentKey(const core::StationSeries& series);
// The trimmed "component" metadata, else the trimmed name, else "TEM".
QString temSeriesComponentLabel(const core::StationSeries& series);

// One summary per component key over the TEM series that hold samples, in the order the
// components are first met (line, station, series order).
QList<TemComponentSummary> collectTemComponents(const core::ProjectDataset& dataset);

}  // namespace mainwindow
