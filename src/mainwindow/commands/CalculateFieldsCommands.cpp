/*
 * Opens the field calculation window and puts its results back into the loaded dataset. The window
 * reaches the main window through a host object, which tests a guarded pointer to the commands
 * object before it touches the context, so calls made after the commands are gone do nothing or
 * return an empty answer. Results come back with the load generation they were computed for. The
 * install copies the current dataset, swaps in the lines that still match, and gives the model the
 * whole copy at once.
 */
#include "mainwindow/commands/CalculateFieldsCommands.h"

#include "core/DataModel.h"
#include "export/ui/CalculateFieldsDialog.h"
#include "export/ui/CalculateFieldsHost.h"
#include "core/DataWorkPool.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "core/WorkerThreads.h"

#include <QMenu>
#include <QPointer>

namespace mainwindow {
namespace {

bool sameLine(const core::Line& a, const core::Line& b)
{
    // Compares identity, not content: a line whose stations were recalculated still matches, while
    // another line that has moved to the same index does not.
    return a.name == b.name && a.id == b.id;
}

// The tool window's view of the main window; it may outlive the commands' owner.
class ContextCalculateFieldsHost : public CalculateFieldsHost {
public:
    ContextCalculateFieldsHost(CommandContext& context, CalculateFieldsCommands& commands)
        : m_context(context), m_commands(&commands)
    {
    }

    QWidget* hostWindow() const override { return m_commands ? m_context.dialogParent() : nullptr; }

    std::shared_ptr<const core::ProjectDataset> projectDataset() const override
    {
        if (!m_commands || !m_context.dataModel())
            return nullptr;
        return m_context.dataModel()->sharedDataset();
    }

    QString lineDisplayName(int lineIndex) const override
    {
        return m_commands ? m_context.lineDisplayName(lineIndex) : QString();
    }

    QString projectFolder() const override { return m_commands ? m_context.loadedProjectFolder() : QString(); }

    void showStatusMessage(const QString& text, int timeoutMs) override
    {
        if (m_commands)
            m_context.showStatus(text, timeoutMs);
    }

    // With the commands gone this gives -1, and the host's install call then refuses whatever
    // generation it is passed.
    int projectGeneration() const override { return m_commands ? m_context.projectLoadGeneration() : -1; }

    bool loadLines(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                   QString* error) override
    {
        if (!m_commands) {
            if (error)
                *error = QStringLiteral("No project is open.");
            return false;
        }
        return m_context.loadLines(lineIndices, progress, error);
    }

    bool installCalculatedLines(int generation, const core::ProjectDataset& computed, const QList<int>& lineIndices,
                                const std::function<void(int, int, const QString&)>& step) override
    {
        return m_commands && m_commands->installCalculatedLines(generation, computed, lineIndices, step);
    }

    void runInParts(qint64 stations, const std::function<void(int)>& work,
                    const std::function<void()>& waiting) override
    {
        // Uses neither the context nor the commands, so it needs no guard and calculation can go
        // on after the commands are gone.
        core::runOnWorkerThreads(core::workerThreadsFor(stations, kCalculateStationsPerThread), work, waiting);
    }

    void setCalculatedFieldsInMemory() override
    {
        if (m_commands)
            m_context.setCalculatedFieldsInMemory();
    }

    void appendProjectHistory(const QString& action, const QString& details) override
    {
        if (m_commands)
            m_context.appendProjectHistory(action, details);
    }

    void setTaskbarProgress(int value, int maximum) override
    {
        if (m_commands)
            m_context.setTaskbarProgress(value, maximum);
    }

    void clearTaskbarProgress() override
    {
        if (m_commands)
            m_context.clearTaskbarProgress();
    }

private:
    CommandContext& m_context;
    // Turns null when the commands object is destroyed. The context is a plain reference that
    // gives no such sign, so test this pointer before each use of it.
    QPointer<CalculateFieldsCommands> m_commands;
};

}  // namespace

CalculateFieldsCommands::CalculateFieldsCommands(CommandContext& context, CommandRegistry& registry, QObject* parent)
    : QObject(parent), m_context(context), m_registry(registry)
{
}

void CalculateFieldsCommands::addEntry(QMenu* menu)
{
    m_registry.add(menu, tr("Calculate Fields..."), {}, Needs::Nothing, [this] { openCalculateFields(); });
}

void CalculateFieldsCommands::openCalculateFields()
{
    QWidget* window = m_context.dialogParent();
    // The search covers direct children of the main window only, so the open window is found again
    // just as long as it is parented there.
    if (auto* open = window->findChild<CalculateFieldsDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    CalculateFieldsDialog::open(std::make_unique<ContextCalculateFieldsHost>(m_context, *this));
}

bool CalculateFieldsCommands::installCalculatedLines(int loadGeneration, const core::ProjectDataset& computed,
                            const QList<int>& lineIndices, const std::function<void(int, int, const QString&)>& step)
{
    core::DataModel* model = m_context.dataModel();
    // The indices belong to the project the calculation began with; after another load they could
    // point at unrelated lines.
    if (!model || m_context.projectLoadGeneration() != loadGeneration)
        return false;
    // The callback may be empty. The scale ends at 9, and the values reported here run from 0 to
    // 6.
    const auto report = [&step](int value, const QString& label) {
        if (step)
            step(value, 9, label);
    };
    report(0, QObject::tr("Applying calculated values..."));
    core::ProjectDataset current = model->dataset();
    bool changed = false;
    for (int index : lineIndices) {
        // Either dataset may be the shorter one: with 10 computed lines and 8 current ones, index
        // 9 is skipped and the rest are still installed.
        if (index < 0 || index >= computed.lines.size() || index >= current.lines.size())
            continue;
        const core::Line& line = computed.lines.at(index);
        if (!sameLine(current.lines.at(index), line))
            continue;
        current.lines[index] = line;
        changed = true;
    }
    // Without a single match the model is left alone, so no change signal makes the views refresh
    // for nothing.
    if (!changed)
        return false;
    // Every subscriber of the change signal (geometry, station index, section caches, plan map,
    // 3D scene, status) refreshes from it. The replaced lines are freed on a data worker: the last
    // copy of a survey's worth of stations takes the GUI thread far too long to free.
    core::ProjectDataset previous = model->dataset();
    // The old dataset is copied before this call because the model holds the new one afterwards.
    model->replaceDataset(current);
    core::releaseOnDataWorker(std::move(previous));
    report(1, QObject::tr("Clearing cached sections..."));
    report(2, QObject::tr("Rebuilding line geometry cache..."));
    report(3, QObject::tr("Refreshing profile series..."));
    report(4, QObject::tr("Refreshing archive summary..."));
    report(5, QObject::tr("Refreshing TEM attachment state..."));
    report(6, QObject::tr("Refreshing auxiliary field controls..."));
    // Has to follow the replacement, since the names are gathered from the loaded lines.
    m_context.refreshAuxChannelNames();
    return true;
}

}  // namespace mainwindow
