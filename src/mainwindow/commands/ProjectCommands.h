#pragma once

// The project's own entries: "Folder Explorer", "Open Project...", "Rebuild index..." and the
// sub-project steps "Prior Project" (F6) and "Next Project" (F7).

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class ProjectCommands : public QObject {
    Q_OBJECT
public:
    ProjectCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addFolderExplorerEntry(QMenu* menu);
    void addOpenProjectEntry(QMenu* menu);
    void addRebuildIndexEntry(QMenu* menu);
    void addSubProjectStepEntries(QMenu* menu);

    // Shows the project folder in the file manager, or says why it cannot.
    void openProjectFolder();
    // Asks for a project: another one restarts the program into it, the open one is loaded again.
    void openProject();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
