#pragma once
// Export > "CDI Slices...": every station's CDI model cut at depths or RLs into one CSV, with an
// optional station filter, DOI mask and the values kept as auxiliary fields for the session.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class PlanSliceCommands : public QObject {
    Q_OBJECT
public:
    PlanSliceCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleExportPlanSlices();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
};

}  // namespace mainwindow
