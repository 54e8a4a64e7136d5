#pragma once

// Processing > "Update Digitising...": recomputes the Station column of chosen digitising CSV
// files from the lines' plan geometry, writes the changed files in place and restarts the program
// so every view reads them.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class UpdateDigitisingCommands : public QObject {
    Q_OBJECT
public:
    UpdateDigitisingCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* processing);
    void handleUpdateDigitising();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
