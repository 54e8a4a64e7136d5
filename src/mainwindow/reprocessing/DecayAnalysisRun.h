#pragma once
// The project-wide decay scan behind Processing > "Decay Analysis...": one result row per
// analysed TEM series, the flags of the stations, the ordering and the summary, and the two
// session-only auxiliary channels. No widgets; the command drives it off the GUI thread.

#include "mainwindow/DecayAnalysisRow.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <vector>

class QLocale;

namespace core {
struct ProjectDataset;
}
namespace ui {
struct DecayAnalysisOptions;
}

namespace mainwindow {

struct DecayComponent {
    QString key;
    QString label;  // the key when the component has no label
};

// One analysed series, kept small: line and component are indices into the scan's tables.
struct DecayScanRow {
    int line = 0;       // index into DecayScan::lineKeys (the dataset's line index)
    int component = 0;  // index into DecayScan::components
    int finiteSamples = 0;
    int strongSamples = 0;
    int maxRun = 0;
    bool matched = false;
    double station = 0.0;
    double easting = 0.0;
    double northing = 0.0;
    double minimumAmplitude = 0.0;
    double maxStrongMagnitude = 0.0;
    double integrated = 0.0;
    double firstStrongTimeMs = 0.0;
    double lastStrongTimeMs = 0.0;
};
// Six million rows of a large survey must stay in memory at once.
static_assert(sizeof(DecayScanRow) <= 128);

struct DecayStationFlags {
    bool analysed = false;
    bool matched = false;
    double value = 0.0;       // largest strong magnitude of the station's matching series
    double integrated = 0.0;  // largest integrated magnitude of the station's matching series
};

struct DecayScan {
    QStringList lineKeys;                 // temLineKey per line index
    QList<DecayComponent> components;     // every TEM component met, in the order first met
    QStringList selectedKeys;             // the selection, repeats merged, in selection order
    std::vector<DecayScanRow> rows;
    // Per line index, per station index; empty for a line without an analysed station.
    std::vector<std::vector<DecayStationFlags>> stations;
    qint64 inspected = 0;
    qint64 matched = 0;
    qint64 skippedNoTimes = 0;
    qint64 skippedMismatchedTimes = 0;
    qint64 skippedNoSamplesInWindow = 0;

    qint64 stationEntries() const;
    // The row as the results list and the files show it.
    DecayAnalysisRow expanded(const DecayScanRow& row) const;
};

// Scans every line in the order of the line keys, a large survey on several threads with the
// result of one pass. `lineDone(k)` runs on the calling thread once k + 1 lines are scanned and
// returns false to stop (then false).
bool scanDecaySeries(const core::ProjectDataset& dataset, const ui::DecayAnalysisOptions& options, DecayScan* scan,
                     const std::function<bool(int)>& lineDone = {});

// Puts the rows in decayMatchLess's order; line and component texts are collated once each.
void sortDecayRows(DecayScan& scan);

// The summary lines and, when any series matched, the first twelve matched rows as "Top matches".
QString decaySummaryText(const DecayScan& scan, const ui::DecayAnalysisOptions& options, const QLocale& locale);
// The summary lines alone (shown when nothing was analysed).
QString decaySummaryLines(const DecayScan& scan, const ui::DecayAnalysisOptions& options, const QLocale& locale);

struct DecayChannelTally {
    qint64 changed = 0;
    qint64 matchedStations = 0;
    qint64 skipped = 0;
    qint64 integratedChanged = 0;
    qint64 integratedSkipped = 0;
};

// "<name>_Integrated"
QString decayIntegratedChannelName(const QString& channel);
// The finite values a run writing `channel` would replace that no decay analysis wrote: those of
// the one-value channels of that name or its integrated name (ignoring case) from another source,
// an imported "DOI" for one.
qint64 countDecayChannelOverwrites(const core::ProjectDataset& dataset, const QString& channel);
// Writes the flag channel and the integrated channel on every analysed station of the copy (0 on
// a station without a match), a large survey on several threads by line. `stationDone(done,
// total)` runs on the calling thread after lines it wrote and returns false to stop (then false).
bool applyDecayChannels(core::ProjectDataset& dataset, const DecayScan& scan, const QString& channel,
                        DecayChannelTally* tally, const std::function<bool(qint64, qint64)>& stationDone = {});

}  // namespace mainwindow
