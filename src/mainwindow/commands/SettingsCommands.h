#pragma once

// Project ▸ "Settings...": the settings dialog, and what the views take from it afterwards.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class SettingsCommands : public QObject {
    Q_OBJECT
public:
    SettingsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addSettingsEntry(QMenu* menu);
    // Runs the dialog; the views, sections and controls follow what it changed.
    void openSettings();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
