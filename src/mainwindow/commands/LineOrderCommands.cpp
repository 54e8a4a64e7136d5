/*
 * Moves the line selector one entry back or forward and, if the user wants it, fits the sections
 * to the line that was reached. A step records a fit request, selects the entry and starts a
 * timer. The timer's handler polls the section panel until the render is finished, then fits the
 * sections and refreshes the line context map. The request flag and the wait count are shared by
 * the steps and the polling, so a new step restarts the wait.
 */
#include "mainwindow/commands/LineOrderCommands.h"

#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace mainwindow {

namespace {

// The entry a step lands on, or -1 when the step goes nowhere.
int steppedLineEntry(int current, int count, int step)
{
    if (count <= 0)
        return -1;
    // With nothing selected, a step in either direction lands on the first entry.
    if (current < 0)
        return 0;
    if (step < 0)
        return current == 0 ? -1 : current - 1;
    // With 3 entries the last index is 2: a step forward from 1 gives 2, and from 2 gives -1.
    const int last = count > 1 ? count - 1 : 0;
    return current >= last ? -1 : current + 1;
}

// How long a requested fit waits for the new line's render, in 50 ms checks.
constexpr int kAutoFitChecks = 200;

}  // namespace

LineOrderCommands::LineOrderCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void LineOrderCommands::addStepEntries(QMenu* menu)
{
    m_registry.add(menu, tr("Previous Line"), QKeySequence(Qt::Key_F3), Needs::Nothing, [this] { selectPreviousLine(); });
    m_registry.add(menu, tr("Next Line"), QKeySequence(Qt::Key_F4), Needs::Nothing, [this] { selectNextLine(); });
    // The handler is empty because stepActiveLine reads the checked state when a step is taken.
    m_autoFit = m_registry.add(menu, tr("Auto fit"), {}, Needs::Nothing, [] {});
    m_autoFit->setCheckable(true);
    m_autoFit->setToolTip(
        tr("When enabled, F3/F4 line changes apply Fit All Sections to the new line before linked views update."));
}

void LineOrderCommands::addReorderEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Reorder Lines..."), {}, Needs::SeveralLines,
                   [this] { m_context.lineOrder().handleReorderLines(); });
}

void LineOrderCommands::selectPreviousLine()
{
    stepActiveLine(-1);
}

void LineOrderCommands::selectNextLine()
{
    stepActiveLine(1);
}

void LineOrderCommands::stepActiveLine(int step)
{
    const int target = steppedLineEntry(m_context.currentLineEntry(), m_context.lineEntryCount(), step);
    if (target < 0) {
        // A step that goes nowhere also cancels a fit still waiting from an earlier step.
        m_autoFitRequested = false;
        return;
    }
    // Set before the selection, so code that runs during it already sees the new request and a
    // fresh count.
    m_autoFitRequested = m_autoFit && m_autoFit->isChecked();
    m_autoFitWaits = 0;
    m_context.selectLineEntry(target);  // the selection shows the line
    if (m_autoFitRequested)
        QTimer::singleShot(0, this, [this] { applyPendingAutoFit(); });
}

bool LineOrderCommands::applyPendingAutoFit()
{
    if (!m_autoFitRequested)
        return false;
    SectionPipelinePort& sections = m_context.sections();
    // Without a visible panel there is nothing to fit, but the line context map still has to
    // follow the new line.
    if (!m_context.sectionPanelShown()) {
        m_autoFitRequested = false;
        sections.refreshLineContextMap();
        return false;
    }
    // The fit waits until the sections show the new line.
    if (sections.renderInFlight() || !sections.firstPopulatedSlot()) {
        // One chain of checks gives up on its 200th failed check, roughly 10 s after the step.
        if (++m_autoFitWaits < kAutoFitChecks)
            QTimer::singleShot(50, this, [this] { applyPendingAutoFit(); });
        else
            m_autoFitRequested = false;
        return false;
    }
    // Cleared before the fit, so a timer left over from an earlier step finds nothing to do.
    m_autoFitRequested = false;
    sections.fitVisibleSections();
    sections.refreshLineContextMap();
    return true;
}

}  // namespace mainwindow
