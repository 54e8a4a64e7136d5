#pragma once
// The decay run's result files: one CSV file per selected component with its rows, and beside
// each a JSON sidecar with the run's parameters. Each file is committed whole or not at all.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace ui {
struct DecayAnalysisOptions;
}

namespace mainwindow {

struct DecayScan;

// The text naming a component in a file name: letters, digits, "_" and "-" kept, every other
// character "_", runs of "_" made one; "component" for a blank label.
QString sanitizeComponentFileName(const QString& label);

// The CSV file of one component: the path as typed when one component is selected, else
// "<base>-<label>.csv" beside it ("decay-analysis" when the path has no base name).
QString decayCsvPathFor(const QString& csvPath, int selectedCount, const QString& componentLabel);
// "<folder>/<complete base name>.params.json"
QString decaySidecarPathFor(const QString& csvFile);

struct DecayCsvOutcome {
    enum Failure { None, Cancelled, OpenFailed, CommitFailed, SidecarCommitFailed };
    Failure failure = None;
    QString failedPath;  // the file the failure names
    QStringList saved;   // committed CSV files, in the order written
};

// Writes the files for the scan's sorted rows; `integratedChannel` is empty when no channels were
// written. `rowDone` runs on the calling thread as each component starts and after each block of
// rows, and the work stops at the next block once `cancel` is set (the open file is discarded).
DecayCsvOutcome writeDecayCsvFiles(const DecayScan& scan, const ui::DecayAnalysisOptions& options,
                                   const QString& integratedChannel, const std::atomic_bool& cancel,
                                   const std::function<void(qint64 done, int component)>& rowDone = {});

}  // namespace mainwindow
