#pragma once

// Tools > "Tile diagnostics...": a live table of the map tile services, refreshed twice a second.

#include "mainwindow/commands/CommandContext.h"

#include <QObject>
#include <QPointer>

class QDialog;
class QMenu;

namespace mainwindow {

class CommandRegistry;

class TileDiagnosticsCommands : public QObject {
    Q_OBJECT
public:
    TileDiagnosticsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent = nullptr);

    void addEntry(QMenu* menu);
    // Opens the table; a second request brings the open one forward.
    void showTileDiagnostics();

private:
    CommandContext& m_context;
    CommandRegistry& m_registry;
    QPointer<QDialog> m_dialog;
};

}  // namespace mainwindow
