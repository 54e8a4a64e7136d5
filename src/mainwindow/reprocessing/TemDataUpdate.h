#pragma once

// Whole-component TEM corrections: sign, signal type and units, line by line.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace core {
struct ProjectDataset;
struct StationSeries;
}

namespace mainwindow {

// The "component" text simplified and lower-cased, else the label's, else "tem": inner blanks
// and punctuation stay part of the key.
QString temDataComponentKey(const core::StationSeries& series);

struct TemDataRow {
    QString key;
    QString label;
    QSet<QString> lineKeys;
    qint64 seriesCount = 0;
    qint64 sampleCount = 0;
};
// One row per key over the TEM series holding samples, sorted by label (case-blind, then cased).
QList<TemDataRow> collectTemDataRows(const core::ProjectDataset& dataset);

struct TemDataChange {
    bool flipSign = false;
    QString signalType;  // empty keeps
    QString units;       // empty keeps
};

struct TemDataTally {
    qint64 series = 0;
    qint64 flippedSamples = 0;
    qint64 signalSeries = 0;
    qint64 unitsSeries = 0;
    qint64 lines = 0;
};

// Applies the changes to the line's matching series; returns whether any series changed.
bool applyTemDataToLine(core::ProjectDataset& dataset, int lineIndex, const QHash<QString, TemDataChange>& changes,
                        TemDataTally& tally);

// The description lines, at most eight followed by "... and %1 more component updates".
QString temDataUpdateDetails(const QStringList& descriptions);

}  // namespace mainwindow
