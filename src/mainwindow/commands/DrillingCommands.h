#pragma once

// Project > "Drilling...": the drilling window, where drill-hole sources are set up and loaded.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>

class QMenu;

namespace mainwindow {

class CommandRegistry;

class DrillingCommands : public QObject {
    Q_OBJECT
public:
    DrillingCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* menu);

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
};

}  // namespace mainwindow
