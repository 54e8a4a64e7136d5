/*
 * Opens the field calculation dialog over the main window and merges its results into the window's
 * dataset. The dialog works through a host object that holds a guarded window pointer and gives an
 * empty or failing answer once the window is gone. Results come back as a computed dataset plus
 * line indices; matching lines are copied into a copy of the current dataset, which then replaces
 * the model's in one step. The load generation ties the two ends together: it has to be the one
 * that applied when the computation began.
 */
#include "mainwindow/widgets/CalculateFieldsCommand.h"

#include "core/DataModel.h"
#include "export/ui/CalculateFieldsDialog.h"
#include "export/ui/CalculateFieldsHost.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/ShellNeighbours.h"

#include <QPointer>
#include <QStatusBar>

namespace mainwindow {
namespace {

// An index alone does not prove that two datasets mean the same line. Requiring name and id to
// match keeps a result from overwriting a different line that now sits at that index.
bool sameLine(const core::Line& a, const core::Line& b)
{
    return a.name == b.name && a.id == b.id;
}

class WindowCalculateFieldsHost : public CalculateFieldsHost {
public:
    explicit WindowCalculateFieldsHost(MainWindow& window) : m_window(&window) {}

    QWidget* hostWindow() const override { return m_window; }

    // The caller shares ownership, so the dataset it reads stays alive even if the model moves on
    // to another one meanwhile.
    std::shared_ptr<const core::ProjectDataset> projectDataset() const override
    {
        if (!m_window || !m_window->dataModel())
            return nullptr;
        return m_window->dataModel()->sharedDataset();
    }

    QString lineDisplayName(int lineIndex) const override
    {
        if (!m_window || !m_window->neighbours().projectLoad)
            return {};
        return m_window->neighbours().projectLoad->lineDisplayName(*m_window, lineIndex);
    }

    QString projectFolder() const override
    {
        return m_window ? m_window->projectController()->projectFolder() : QString();
    }

    void showStatusMessage(const QString& text, int timeoutMs) override
    {
        if (m_window)
            m_window->statusBar()->showMessage(text, timeoutMs);
    }

    // Gives -1 once the window is gone; installCalculatedLines below tests the window itself
    // before it passes any generation on.
    int projectGeneration() const override { return m_window ? m_window->projectController()->loadGeneration() : -1; }

    bool loadLines(const QList<int>& lineIndices, const std::function<bool(int, int)>& progress,
                   QString* error) override
    {
        if (!m_window) {
            if (error)
                *error = QStringLiteral("No project is open.");
            return false;
        }
        return m_window->projectController()->ensureAllLinesLoaded(progress, error, lineIndices);
    }

    bool installCalculatedLines(int generation, const core::ProjectDataset& computed, const QList<int>& lineIndices,
                                const std::function<void(int, int, const QString&)>& step) override
    {
        // The namespace qualifier is needed, because the unqualified name would find this member
        // and hide the free function. The pointer is tested first since the free function takes a
        // reference.
        return m_window && mainwindow::installCalculatedLines(*m_window, generation, computed, lineIndices, step);
    }

    void setCalculatedFieldsInMemory() override
    {
        if (m_window)
            m_window->setCalculatedFieldsInMemory(true);
    }

    void appendProjectHistory(const QString& action, const QString& details) override
    {
        if (m_window)
            m_window->appendProjectHistory(action, details);
    }

    void setTaskbarProgress(int value, int maximum) override
    {
        if (!m_window)
            return;
        m_window->setTaskbarProgressRange(0, maximum);
        m_window->setTaskbarProgressValue(value);
    }

    void clearTaskbarProgress() override
    {
        if (m_window)
            m_window->clearTaskbarProgress();
    }

private:
    // QPointer turns null by itself when the window is destroyed, which the checks in the methods
    // above rely on.
    QPointer<MainWindow> m_window;
};

}  // namespace

void openCalculateFields(MainWindow& window)
{
    // One window at a time: a second request brings the open one forward.
    if (auto* open = window.findChild<CalculateFieldsDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
        // show() also covers an open dialog that was hidden; raise() changes only the stacking
        // order and activateWindow() asks for the focus.
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    CalculateFieldsDialog::open(std::make_unique<WindowCalculateFieldsHost>(window));
}

bool installCalculatedLines(MainWindow& window, int loadGeneration, const core::ProjectDataset& computed,
                            const QList<int>& lineIndices, const std::function<void(int, int, const QString&)>& step)
{
    core::DataModel* model = window.dataModel();
    // After another project load the indices would point into unrelated lines, so nothing is
    // touched.
    if (!model || window.projectController()->loadGeneration() != loadGeneration)
        return false;
    // Calling an empty std::function throws, so the optional callback is tested here once for all
    // the reports below.
    const auto report = [&step](int value, const QString& label) {
        if (step)
            step(value, 9, label);
    };
    report(0, QObject::tr("Applying calculated values..."));
    // Work happens on a copy, so a false return further down leaves the model as it was.
    core::ProjectDataset current = model->dataset();
    bool changed = false;
    for (int index : lineIndices) {
        // The index must fit both datasets, which can differ in length: with 5 computed and 7
        // current lines, index 5 is skipped.
        if (index < 0 || index >= computed.lines.size() || index >= current.lines.size())
            continue;
        const core::Line& line = computed.lines.at(index);
        if (!sameLine(current.lines.at(index), line))
            continue;
        current.lines[index] = line;
        changed = true;
    }
    // With no line accepted the model is not replaced, so its subscribers are spared a pointless
    // refresh.
    if (!changed)
        return false;
    // Every subscriber of the change signal (geometry, station index, section caches, plan map,
    // 3D scene, status) refreshes from it.
    model->replaceDataset(current);
    report(1, QObject::tr("Clearing cached sections..."));
    report(2, QObject::tr("Rebuilding line geometry cache..."));
    report(3, QObject::tr("Refreshing profile series..."));
    report(4, QObject::tr("Refreshing archive summary..."));
    report(5, QObject::tr("Refreshing TEM attachment state..."));
    report(6, QObject::tr("Refreshing auxiliary field controls..."));
    window.refreshAuxChannelNames();
    return true;
}

}  // namespace mainwindow
