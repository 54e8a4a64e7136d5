#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace core {
struct ProjectDataset;
}

// What the Calculate Fields window needs from the program window that opened it.
class CalculateFieldsHost {
public:
    virtual ~CalculateFieldsHost() = default;

    virtual QWidget* hostWindow() const = 0;
    // The project's current dataset; null when no project is open.
    virtual std::shared_ptr<const core::ProjectDataset> projectDataset() const = 0;
    virtual QString lineDisplayName(int lineIndex) const = 0;
    virtual QString projectFolder() const = 0;
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;

    // Changes whenever another project (or a reload of it) replaces the loaded one.
    virtual int projectGeneration() const = 0;
    // Waits until every listed line is in memory. `progress` (done, total) returns false to
    // cancel. False with the reason (naming a line that failed) in *error.
    virtual bool loadLines(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                           QString* error) = 0;
    // Installs the listed lines of `computed` into the current dataset, leaving every other line
    // as it is now. False, with nothing installed, when the project changed since `generation`.
    // `step` (value, maximum, label) reports each refresh step.
    virtual bool installCalculatedLines(int generation, const core::ProjectDataset& computed,
                                        const QList<int>& lineIndices,
                                        const std::function<void(int, int, const QString&)>& step) = 0;
    // Runs work(part) for parts 0 .. n - 1 side by side, part 0 on the calling thread, for a pass
    // over this many stations; once part 0 returns, `waiting` runs there about every 10 ms until
    // the others are done. The host picks n; the parts that run must be able to take all the work.
    virtual void runInParts(qint64 stations, const std::function<void(int)>& work,
                            const std::function<void()>& waiting) = 0;
    virtual void setCalculatedFieldsInMemory() = 0;
    virtual void appendProjectHistory(const QString& action, const QString& details) = 0;

    virtual void setTaskbarProgress(int value, int maximum) = 0;
    virtual void clearTaskbarProgress() = 0;
};
