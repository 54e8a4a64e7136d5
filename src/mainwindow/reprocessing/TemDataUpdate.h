#pragma once

// Whole-component TEM corrections: sign, signal type and units, line by line.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>

namespace core {
class DataModel;
struct Line;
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

// Applies the changes to the model's lines one at a time, each line installed whole as soon as
// it is edited: the old line's storage goes (when no view holds it) before the next line is
// copied, so the heap never holds a second copy of the project. Views holding a line keep
// their copy; the dataset is only ever made of whole old and whole new lines.
class TemDataLineEdit {
public:
    // `revision` is the model's revision the changes were chosen against.
    TemDataLineEdit(core::DataModel& model, quint64 revision, QHash<QString, TemDataChange> changes);

    // Edits and installs the line; false, with nothing done, when the model was replaced by
    // anything else since the edit began or since its last line.
    bool apply(int lineIndex);
    // Puts back the old values on every line this edit installed that the model still holds,
    // newest first; `step(lineIndex)` runs after each. The tally is left as it was.
    void revert(const std::function<void(int)>& step = {});
    // Tells the views once about the lines installed or put back.
    void announce();

    const TemDataTally& tally() const { return m_tally; }

private:
    struct Installed {
        int index = -1;
        quint64 lineRevision = 0;
        QList<QVariantMap> metadata;  // the edited series' maps before the edit, in walk order
    };

    core::DataModel& m_model;
    quint64 m_revision = 0;
    QHash<QString, TemDataChange> m_changes;
    bool m_keepMetadata = false;  // some change edits metadata, which a revert must put back
    TemDataTally m_tally;
    QList<Installed> m_installed;
    bool m_announce = false;
};

// The description lines, at most eight followed by "... and %1 more component updates".
QString temDataUpdateDetails(const QStringList& descriptions);

}  // namespace mainwindow
