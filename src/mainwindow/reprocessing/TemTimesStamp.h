#pragma once

// Gate times stamped into the metadata of chosen TEM components, line by line.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

struct TemTimesStamp {
    QSet<QString> keys;               // temSeriesComponentKey of the chosen components
    QHash<QString, QString> labels;   // key -> label shown in messages
    QList<double> centresMs;
    QList<double> startsMs;           // empty for centres only
    QList<double> endsMs;
    int signalType = 0;               // 0 keep, 1 dB/dt, 2 B-field
};

// "dbdt", "b_field", or "unknown" for keep.
QString temSignalTypeText(int signalType);

struct GateCountMismatch {
    QString component;
    QString lineKey;
    QString station;
    int samples = 0;
};

// Chosen series whose sample count differs from the number of gate times, in walk order.
QList<GateCountMismatch> findGateCountMismatches(const core::ProjectDataset& dataset, const TemTimesStamp& stamp);
// The warning listing at most six mismatches (numbers in the user's locale).
QString gateCountWarning(const QList<GateCountMismatch>& mismatches, int gateCount);

struct TemTimesTally {
    qint64 series = 0;
    QSet<QString> components;
    QSet<QString> stations;  // line key + "|" + station label
    QSet<QString> lines;
};

// Writes the times (and windows, signal type) on the line's chosen series; samples untouched.
void stampTemTimesOnLine(core::ProjectDataset& dataset, int lineIndex, const TemTimesStamp& stamp, TemTimesTally& tally);

}  // namespace mainwindow
