#pragma once

// Project > "Packager...": everything the window holds is written, the packager dialog runs on
// the project and its enabled subprojects, and a project packaged in place is reopened afresh.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class PackagerCommands : public QObject {
    Q_OBJECT
public:
    PackagerCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    QAction* addPackagerEntry(QMenu* menu);
    void handleProjectPackager();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
