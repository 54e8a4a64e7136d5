#pragma once

// Project > Snapshot: "Save..." keeps a named copy of the project settings beside them;
// "Restore..." puts one back and restarts the program on the project.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class SnapshotCommands : public QObject {
    Q_OBJECT
public:
    SnapshotCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntries(QMenu* snapshotMenu);
    void saveProjectSnapshot();
    void restoreProjectSnapshot();

private:
    // The project's folder, or empty after telling the user that none is open.
    QString snapshotFolder(const QString& title, const QString& missingText);

    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
