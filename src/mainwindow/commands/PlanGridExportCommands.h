#pragma once
// Export > "Plan Grids..." grids chosen channels of the open project through "Grid Export", one
// job per "Process", each leaving a run log and a request archive beside its grids; Export >
// "Flight path..." writes the survey lines as a GeoPackage or MapInfo TAB file.
#include "export/FlightPathExport.h"
#include "export/ui/GridExportDialog.h"
#include "mainwindow/commands/CommandContext.h"
#include "processing/PlanGridRecords.h"

#include <QObject>

#include <functional>
#include <utility>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

// The output file and format of a flight path export from the chosen name and file-type filter.
std::pair<QString, exporting::FlightPathFormat> flightPathOutputFor(const QString& chosen, const QString& filter);

class PlanGridExportCommands : public QObject {
    Q_OBJECT
public:
    using Runner = std::function<processing::plangrid::PlanGridExportRunnerResult(
        const processing::plangrid::PlanGridExportRunnerInput&, const processing::plangrid::PlanGridExportRunnerHooks&)>;

    PlanGridExportCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addPlanGridsEntry(QMenu* menu);
    QAction* addFlightPathEntry(QMenu* menu);

    void handleExportPlanGrids();
    void handleExportFlightPaths();

    // Tests put a fake behind the runner call; the real runner otherwise.
    void setRunner(Runner runner) { m_runner = std::move(runner); }

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    Runner m_runner;
};

}  // namespace mainwindow
