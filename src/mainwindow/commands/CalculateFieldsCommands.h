#pragma once

// Processing > "Calculate Fields...": the tool window over the main window, and the install of
// its results into the current dataset.

#include "mainwindow/commands/CommandContext.h"

#include <QList>
#include <QObject>

#include <functional>

class QMenu;

namespace core {
struct ProjectDataset;
}

namespace mainwindow {

class CommandRegistry;

// A Calculate run takes one more thread for each this many stations (a few milliseconds of work).
inline constexpr qint64 kCalculateStationsPerThread = 4000;

class CalculateFieldsCommands : public QObject {
    Q_OBJECT
public:
    CalculateFieldsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* menu);
    // Opens the tool window; a second request brings the open one forward.
    void openCalculateFields();

    // Installs the listed lines of a dataset computed from an earlier copy into the current
    // dataset (same index and identity), so lines loaded meanwhile stay loaded. Nothing is
    // installed, and false returned, when another project was loaded since `loadGeneration`.
    // `step` (value, maximum, label) reports each refresh step.
    bool installCalculatedLines(int loadGeneration, const core::ProjectDataset& computed, const QList<int>& lineIndices,
                                const std::function<void(int, int, const QString&)>& step = {});

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
