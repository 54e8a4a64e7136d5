/*
 * Puts the drilling entry into a menu through the command registry; choosing it opens the drilling
 * window, with no loaded project asked for.
 */
#include "mainwindow/commands/DrillingCommands.h"

#include "mainwindow/commands/CommandRegistry.h"

namespace mainwindow {

DrillingCommands::DrillingCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void DrillingCommands::addEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Drilling..."), {}, Needs::Nothing, [this] { m_context.showDrillingWindow(); });
}

}  // namespace mainwindow
