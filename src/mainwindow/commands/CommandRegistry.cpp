/*
 * Builds menu actions whose enabled state follows a set of needs tested against the context's
 * state. add stores an action with its needs and sets its first state; refresh tests the stored
 * entries again and has to be called after the state changes, since nothing here watches for that.
 */
#include "mainwindow/commands/CommandRegistry.h"

#include <QAction>
#include <QMenu>

namespace mainwindow {

bool needsMet(Needs needs, const CommandState& state)
{
    const auto has = [needs](Needs need) { return (unsigned(needs) & unsigned(need)) != 0; };
    // Each clause reads "not needed, or fulfilled", so Needs::Nothing is met by every state, while
    // Project | Lines (3) fails as soon as one of the two flags is false.
    return (!has(Needs::Project) || state.projectLoaded) && (!has(Needs::Lines) || state.linesLoaded)
        && (!has(Needs::Idle) || !state.running) && (!has(Needs::Line) || state.lineSelected)
        && (!has(Needs::SeveralLines) || state.severalLines) && (!has(Needs::SubProjects) || state.subProjectsListed);
}

CommandRegistry::CommandRegistry(CommandContext& context, QObject* parent) : QObject(parent), m_context(context) {}

QAction* CommandRegistry::add(QMenu* menu, const QString& text, const QKeySequence& shortcut, Needs needs,
                              std::function<void()> run)
{
    QAction* action = menu->addAction(text);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    m_entries.append({action, needs});
    // A trigger that races a state change still finds the command refused rather than half run.
    connect(action, &QAction::triggered, this, [this, needs, run = std::move(run)] {
        if (needsMet(needs, m_context.state()))
            run();
    });
    action->setEnabled(needsMet(needs, m_context.state()));
    return action;
}

void CommandRegistry::refresh()
{
    const CommandState state = m_context.state();
    for (const Entry& entry : std::as_const(m_entries))
        if (entry.action)
            entry.action->setEnabled(needsMet(entry.needs, state));
}

}  // namespace mainwindow
