#pragma once
// The plan map's "Export plan data to CSV...": the map's points with the chosen fields as one CSV.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

namespace mainwindow {

class PlanDataExportCommands : public QObject {
    Q_OBJECT
public:
    explicit PlanDataExportCommands(CommandContext& context, QObject* parent = nullptr);

    void handleExportPlanData();

private:
    CommandContext& m_context;
    bool m_running = false;
};

// "<base folder>/map_export/<project>_plan_data.csv", the base folder found as the GDF export's.
QString defaultPlanDataOutputPath(const QString& projectFolder, const QString& startupProject,
                                  const QString& settingsFolder);

// A seam for tests: the staged CSV is dropped before its commit, as a full disk at the rename would.
void setPlanDataCommitFailureForTests(bool fail);

}  // namespace mainwindow
