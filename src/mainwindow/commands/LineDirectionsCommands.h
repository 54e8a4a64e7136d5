#pragma once

// Processing > "Line Directions...": sets the azimuths of chosen lines of an archive project from a
// second source or a project field, in "project.archive" and in the lines in memory.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class LineDirectionsCommands : public QObject {
    Q_OBJECT
public:
    LineDirectionsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* processing);
    void handleLineDirections();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
