#pragma once
// Processing > "Reassign Stations...": station values of chosen lines derived again from one
// source, assessed before they are applied, then written back into the project archive and read
// anew by a restart.
#include "mainwindow/commands/CommandContext.h"
#include "mainwindow/reprocessing/StationAxisReassign.h"

#include <QObject>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class ReassignStationsCommands : public QObject {
    Q_OBJECT
public:
    ReassignStationsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleReassignStations();
    void handleReassignStationAxis(StationAxis axis, const QList<int>& lines, const QString& auxField,
                                   const std::optional<CustomStationAxisInput>& custom, double alongLineStart);

private:
    void inform(const QString& text);

    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
};

}  // namespace mainwindow
