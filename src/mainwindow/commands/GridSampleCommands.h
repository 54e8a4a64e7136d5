#pragma once
// Processing > "Grid Sample...": the value of a georeferenced grid under every station written
// into the station's RL or a scalar auxiliary channel, then back into the project archive.
#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class GridSampleCommands : public QObject {
    Q_OBJECT
public:
    GridSampleCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);
    QAction* addEntry(QMenu* menu);

    void handleGridSample();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    bool m_running = false;
};

}  // namespace mainwindow
