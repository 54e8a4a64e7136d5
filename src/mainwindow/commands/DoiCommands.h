#pragma once

// Processing > "DOI Analysis...": runs the DOI dialog on the parent project and lists the
// subproject it publishes beside the others.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;
class SubProjectCommands;

class DoiCommands : public QObject {
    Q_OBJECT
public:
    DoiCommands(CommandContext& context, CommandRegistry& registry, SubProjectCommands& subProjects,
                QObject* parent = nullptr);

    void addEntry(QMenu* menu);
    void handleDoiAnalysis();
    // Appends the folder, relative to the project, to the parent's subproject list; false (with
    // a warning, the list as it was) when the settings cannot be saved.
    bool registerDoiOutputSubproject(const QString& outputPath);

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    SubProjectCommands& m_subProjects;
};

}  // namespace mainwindow
