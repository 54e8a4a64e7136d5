/*
 * Carries out the digitising commands that derive surface nodes from CDI data: setting the rule of
 * one node, applying one rule to many lines, turning interpolated nodes into manual ones, and
 * fitting a section's view. Each digitising command first checks that edit mode is on and the
 * service exists, then changes nodes through the service and rebuilds or fills the interpolated
 * nodes between the anchors. The runs over several lines hold view refreshes while they loop,
 * report progress, and can be cancelled between lines; lines already stored then stay stored. The
 * selection, the active surface and the line lookups belong to WindowDigitising, which this code
 * reads and updates. Dialogs and progress updates turn the event loop, so values needed afterwards
 * are copied first.
 */
#include "mainwindow/widgets/WindowDigitisingAutoPick.h"

#include "mainwindow/widgets/WindowDigitising.h"

#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "digitising/AutoPick.h"
#include "digitising/DigitisingService.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/AutoPickRuleDialog.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowTaskbar.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"

#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace mainwindow {

using namespace core::digitising;

namespace {

// RL tolerance for lookups that go by station alone. It is passed together with a NaN RL, which
// makes findOriginalNodeNear leave the RL untested.
constexpr double kAnyRl = std::numeric_limits<double>::max();

// Fixed notation with two decimals, so 1234.5 reads "1234.50" and a large station never turns into
// an exponent.
QString stationText(double station)
{
    return QString::number(station, 'f', 2);
}

// One hold of the deferred refresh, released on every way out so the views refresh once; the
// plan map and line plot skip the run's per-line updates and are refreshed by the command.
class RefreshHold {
public:
    // Takes the refresh hold in both cases and the view hold on request: the runs over several
    // lines pass true and refresh the plan map and line plot themselves, while a single node edit
    // passes false so those views follow the edit as usual.
    RefreshHold(MainWindow* window, WindowDigitising& digitising, bool holdViews)
        : m_window(window), m_digitising(digitising), m_holdViews(holdViews)
    {
        if (m_window)
            m_window->viewRefresh().acquireRefreshHold();
        if (m_holdViews)
            m_digitising.holdViewUpdates(true);
    }
    ~RefreshHold()
    {
        // Undone in the reverse order of the constructor, so a refresh set off by releasing the
        // refresh hold no longer finds the view updates held. The view hold is a counter, so each
        // +1 from the constructor needs exactly this one -1.
        if (m_holdViews)
            m_digitising.holdViewUpdates(false);
        if (m_window)
            m_window->viewRefresh().releaseRefreshHold(true);
    }
    RefreshHold(const RefreshHold&) = delete;
    RefreshHold& operator=(const RefreshHold&) = delete;

private:
    // Guarded because a run processes events and the window can be destroyed meanwhile. The
    // digitising object is a plain reference and must outlive the hold.
    QPointer<MainWindow> m_window;
    WindowDigitising& m_digitising;
    bool m_holdViews;
};

// The progress window, taskbar progress and wait cursor of a run over several lines.
class LineRunProgress {
public:
    LineRunProgress(MainWindow* window, int total, const QString& label, const QString& title, int minimumMs)
        : m_window(window)
    {
        // A run of one line gets no dialog, taskbar range or wait cursor. The other methods then
        // do nothing, and step() answers true, so such a run cannot be cancelled.
        if (total < 2)
            return;
        m_dialog = new QProgressDialog(label, MainWindow::tr("Cancel"), 0, total, window);
        m_dialog->setWindowTitle(title);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        // By default a QProgressDialog resets and hides itself when the value reaches the maximum.
        // With both switches off it stays up at total of total until close() or the destructor.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        // The dialog appears only when the work is expected to last longer than this many
        // milliseconds, so a quick run doesn't flash a window.
        m_dialog->setMinimumDuration(minimumMs);
        window->taskbar().setRange(0, total);
        window->taskbar().setValue(0);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Override cursors form a stack, so the destructor must pop one exactly when this
        // constructor pushed one. The flag records that independently of the dialog, which may be
        // gone by then.
        m_cursor = true;
    }
    ~LineRunProgress()
    {
        if (m_cursor)
            QApplication::restoreOverrideCursor();
        // The dialog is a child of the window, so it may already have been deleted with it. The
        // guarded pointer is then null and both the taskbar reset and the delete are skipped.
        if (m_dialog) {
            if (m_window)
                m_window->taskbar().clear();
            delete m_dialog.data();
        }
    }
    LineRunProgress(const LineRunProgress&) = delete;
    LineRunProgress& operator=(const LineRunProgress&) = delete;

    // Shows the line and the lines done; false when the user cancelled.
    bool step(const QString& name, int number, int total, int done)
    {
        if (!m_dialog)
            return true;
        m_dialog->setLabelText(MainWindow::tr("Processing %1 (%2/%3)...").arg(name).arg(number).arg(total));
        setDone(done);
        // Lets the label repaint and a click on Cancel arrive. Other handlers can run here too, so
        // the dialog pointer is tested again afterwards; a dialog that has vanished counts as a
        // cancel.
        QCoreApplication::processEvents();
        return m_dialog && !m_dialog->wasCanceled();
    }
    void setDone(int done)
    {
        if (!m_dialog)
            return;
        // On a modal QProgressDialog setValue() processes events itself, which is why the window
        // is tested after this call and not before it.
        m_dialog->setValue(done);
        if (m_window)
            m_window->taskbar().setValue(done);
    }
    // Takes the dialog off the screen before the command reports its result; the object itself
    // lives until the destructor. Closing a QProgressDialog also marks it cancelled, so the loops
    // take their cancelled state from step() before calling this.
    void close()
    {
        if (m_dialog)
            m_dialog->close();
    }

private:
    QPointer<MainWindow> m_window;
    QPointer<QProgressDialog> m_dialog;
    bool m_cursor = false;
};

}  // namespace

core::digitising::DigitisingService* WindowDigitisingAutoPick::editableService() const
{
    return m_digitising.editableService();
}

// Lists the line paths a run covers, dataset lines first in dataset order. With slotsWhenEmpty the
// lines open in the sections stand in when the dataset gives none; with alsoSlots they are added
// in any case.
QStringList WindowDigitisingAutoPick::digitisingRunPaths(bool slotsWhenEmpty, bool alsoSlots) const
{
    QStringList paths;
    // Drops empty paths and repeats, so a line that is both in the dataset and open in a section
    // is processed once.
    const auto add = [&paths](const QString& path) {
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    };
    if (const core::DataModel* model = m_window ? m_window->dataModel() : nullptr)
        for (const QString& path : model->dataset().linePaths())
            add(path);
    if (alsoSlots || (slotsWhenEmpty && paths.isEmpty())) {
        const SectionPipeline* pipe = m_digitising.pipeline();
        for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
            add(m_digitising.slotLinePath(slot));
    }
    return paths;
}

// Name for progress and messages: the dataset's line name, else the file name without its last
// suffix, else the path itself. For a path ending in "L100.v2.cdi" with no line name this gives
// "L100.v2".
QString WindowDigitisingAutoPick::lineDisplayName(const QString& path) const
{
    if (const core::DataModel* model = m_window ? m_window->dataModel() : nullptr) {
        const int index = int(model->dataset().linePaths().indexOf(path));
        if (index >= 0 && index < model->lineCount() && !model->dataset().lines.at(index).name.isEmpty())
            return model->dataset().lines.at(index).name;
    }
    const QString base = QFileInfo(path).completeBaseName();
    return base.isEmpty() ? path : base;
}

// Gives a copy of the line, loading it first if it has no stations in memory. Null means no model,
// a path outside the dataset, or a failed load; only the load can fill the error text, so it may
// stay empty on a null result.
std::optional<core::Line> WindowDigitisingAutoPick::loadLineForAutoPick(const QString& path, QString* error)
{
    core::DataModel* model = m_window ? m_window->dataModel() : nullptr;
    if (!model)
        return std::nullopt;
    const int index = int(model->dataset().linePaths().indexOf(path));
    if (index < 0)
        return std::nullopt;
    // The project's own line loading: the archive for archive lines, the CDI file otherwise.
    if (index >= model->lineCount() || model->dataset().lines.at(index).stations.isEmpty()) {
        mainwindow::project::ProjectController* controller = m_window->projectController();
        if (!controller || !controller->ensureAllLinesLoaded({}, error, {index}))
            return std::nullopt;
    }
    // The path list can be longer than the list of loaded lines, so the index is checked again
    // after loading and before at() is used.
    if (index >= model->lineCount())
        return std::nullopt;
    // A copy: the dataset may be replaced while the run turns the event loop.
    return model->dataset().lines.at(index);
}

// Shared gate of the digitising commands. After true the caller may use m_window and
// editableService() without testing them again; after false the user has been told why, except
// when there is no window to show a message on.
bool WindowDigitisingAutoPick::readyForDigitisingCommand(const QString& title, const QString& editModeText) const
{
    if (!m_window)
        return false;
    if (!m_digitising.digitisingEditMode()) {
        QMessageBox::information(m_window, title, editModeText);
        return false;
    }
    if (!editableService()) {
        QMessageBox::information(m_window, title, MainWindow::tr("Digitising service is not ready yet."));
        return false;
    }
    return true;
}

// Edits the rule of the selected node in the full dialog. It works on the surface the node was
// selected on, which need not be the active surface.
void WindowDigitisingAutoPick::handleEditAutoPickRule()
{
    const QString title = MainWindow::tr("Auto pick");
    if (!readyForDigitisingCommand(title, MainWindow::tr("Enable digitising edit mode to edit auto-pick rules.")))
        return;
    if (!m_digitising.selectedNode() || m_digitising.selectedNode()->linePath.isEmpty() || !std::isfinite(m_digitising.selectedNode()->station)) {
        QMessageBox::information(m_window, title, MainWindow::tr("Select a node to edit its auto-pick rule."));
        return;
    }
    // Copied because the dialog below runs an event loop in which the selection can change; the
    // rule must go back to the node the dialog was opened for.
    const WindowDigitising::SelectedNode selected = *m_digitising.selectedNode();
    const DigitisedSurface* surface = editableService()->surface(selected.linePath, selected.surfaceIndex);
    if (!surface) {
        QMessageBox::warning(m_window, title, MainWindow::tr("Unable to load the selected surface."));
        return;
    }
    // Filled by value, so nothing after the dialog depends on the surface pointer still being
    // valid.
    Node node;
    if (!findOriginalNodeNear(surface, selected.station, std::numeric_limits<double>::quiet_NaN(), m_digitising.stationTolerance(),
                              kAnyRl, &node)) {
        QMessageBox::warning(m_window, title, MainWindow::tr("No node found near station %1.").arg(stationText(selected.station)));
        return;
    }
    AutoPickRuleDialog dialog(node, m_window, true, false);
    // Accepting the dialog with an unchanged rule ends here like a cancel, without writing to the
    // surface.
    if (dialog.exec() != QDialog::Accepted || sameAutoPickRule(dialog.rule(), node.autoPickRule))
        return;
    node.autoPickRule = dialog.rule();
    m_digitising.rememberEditedSurface(selected.linePath, selected.surfaceIndex);
    // The rule is stored on the anchor first and the interpolated nodes are rebuilt from it
    // afterwards; in the other order they would be computed from the old rule.
    if (editableService()->upsertNode(selected.linePath, selected.surfaceIndex, node, true)) {
        m_digitising.reinterpolateSurface(selected.linePath, selected.surfaceIndex);
        m_digitising.showStatus(MainWindow::tr("Auto-pick rule updated."), 3000);
    } else {
        QMessageBox::warning(m_window, title, MainWindow::tr("Failed to store the auto-pick rule."));
    }
}

// Offers the pick modes for the original node nearest the click's reach on the active surface.
// Without edit mode, a line path or an original node within the station tolerance no menu appears.
void WindowDigitisingAutoPick::showNodeContextMenu(heatmap::CdiRasterWidget* raster, double station, QPoint screenPos)
{
    if (!m_digitising.digitisingEditMode() || !editableService() || !std::isfinite(station) || !raster)
        return;
    const QString path = m_digitising.sectionLinePath(raster);
    if (path.isEmpty())
        return;
    const int n = m_digitising.activeSurfaceIndex();
    Node node;
    if (!findOriginalNodeNear(editableService()->surface(path, n), station, std::numeric_limits<double>::quiet_NaN(),
                              m_digitising.stationTolerance(), kAnyRl, &node))
        return;
    // Selected before the menu opens, because the custom rule entry runs handleEditAutoPickRule(),
    // which takes its node from the selection and not from an argument.
    m_digitising.selectDigitisingNode(path, n, node.station);

    QMenu menu(m_window);
    menu.setObjectName(QStringLiteral("DigitisingNodeMenu"));
    // An action group is exclusive by default, so a single mode carries the check mark. Choosing
    // the mode already checked still triggers its action; applyQuickAutoPickMode() then reports it
    // as already assigned.
    auto* modes = new QActionGroup(&menu);
    for (const int mode : autoPickModeOrder()) {
        QAction* action = menu.addAction(autoPickModeLabel(mode));
        action->setCheckable(true);
        action->setChecked(mode == node.autoPickRule.mode);
        modes->addAction(action);
        // The path, surface, station and mode are captured by value. The handler looks the node up
        // again by station rather than holding a pointer into the surface.
        QObject::connect(action, &QAction::triggered, m_window,
                         [this, path, n, at = node.station, mode] { applyQuickAutoPickMode(path, n, at, mode); });
    }
    menu.addSeparator();
    const bool stop = node.autoPickStop;
    QAction* stopAction = menu.addAction(stop ? MainWindow::tr("Allow propagation past here")
                                              : MainWindow::tr("Stop propagation after here"));
    QObject::connect(stopAction, &QAction::triggered, m_window,
                     [this, path, n, node, stop] { toggleAutoPickStop(path, n, node, stop); });
    QAction* custom = menu.addAction(MainWindow::tr("Custom rule…"));
    QObject::connect(custom, &QAction::triggered, m_window, [this] { handleEditAutoPickRule(); });
    // Blocks until the menu closes. The menu is on the stack and owns its actions and the group,
    // so they are all released on return.
    menu.exec(screenPos);
}

// Assigns a mode in one step, filling in the parameters the mode needs. The node is looked up
// afresh, the rule is completed from its present values, defaults or the node's position, and it
// is stored only if it differs.
void WindowDigitisingAutoPick::applyQuickAutoPickMode(const QString& path, int surfaceIndex, double x, int mode)
{
    if (!editableService() || path.isEmpty() || surfaceIndex < 1 || !std::isfinite(x) || !m_window)
        return;
    const DigitisedSurface* surface = editableService()->surface(path, surfaceIndex);
    if (!surface)
        return;
    Node node;
    if (!findOriginalNodeNear(surface, x, std::numeric_limits<double>::quiet_NaN(), m_digitising.stationTolerance(), kAnyRl, &node)) {
        m_digitising.showStatus(MainWindow::tr("No node found near station %1.").arg(stationText(x)), 3000);
        return;
    }
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Starts from the node's present rule, so each mode below decides which parameters to keep.
    // Those a mode does not use are set to NaN, which marks them as unset.
    AutoPickRule rule = node.autoPickRule;
    rule.mode = mode;
    switch (mode) {
    case AutoPickResistiveBasementTop:
    case AutoPickConductiveTop:
        // A finite value is kept and only a missing one gets the default: a primary of 2.0 stays
        // 2.0, while NaN becomes 1.5.
        rule.primary = std::isfinite(rule.primary) ? rule.primary : 1.5;
        rule.secondary = rule.tertiary = nan;
        break;
    case AutoPickLocalMinimum:
    case AutoPickLocalMaximum:
        rule.primary = std::isfinite(rule.primary) ? rule.primary : 3.0;
        rule.secondary = std::isfinite(rule.secondary) ? rule.secondary : 0.5;
        rule.tertiary = nan;
        break;
    case AutoPickCdiThreshold: {
        // The old value is reused only if the node already had a threshold rule, because the
        // primary of another mode means something else. A fixed-depth node with a primary of 35
        // thus opens the dialog at 0.2 and not at 35.
        const bool keep = node.autoPickRule.mode == AutoPickCdiThreshold && std::isfinite(node.autoPickRule.primary) && node.autoPickRule.primary >= 0.0;
        rule.primary = keep ? node.autoPickRule.primary : 0.2;
        rule.secondary = rule.tertiary = nan;
        // The dialog reads its starting values from a node, so the proposed rule is placed in a
        // copy. Cancelling leaves the real node and its rule unchanged.
        Node seeded = node;
        seeded.autoPickRule = rule;
        AutoPickRuleDialog dialog(seeded, m_window, true, false);
        if (dialog.exec() != QDialog::Accepted)
            return;
        rule = dialog.rule();
        break;
    }
    default:
        // Clears the parameters for the remaining modes. Fixed RL and fixed depth also pass
        // through here and get their primary from the node's position below.
        rule.primary = rule.secondary = rule.tertiary = nan;
        break;
    }
    // Pins the rule to where the node is now: a node at RL 312 gets a primary of 312.
    if (mode == AutoPickFixedRl)
        rule.primary = node.rl;
    // The depth is measured from the ground RL of the line's station to the node, positive
    // downwards: ground at 350 and a node at 312 give 38. The line may have to be loaded first to
    // find that station.
    if (mode == AutoPickFixedDepth) {
        double value = nan;
        core::DataModel* model = m_window->dataModel();
        const int index = model ? int(model->dataset().linePaths().indexOf(path)) : -1;
        if (index >= 0 && m_window->project().ensureLineLoaded(index) && index < model->lineCount()) {
            const core::Station* at = findAutoPickStation(model->dataset().lines.at(index), node.station, true);
            if (at && std::isfinite(at->rl) && std::isfinite(node.rl))
                value = at->rl - node.rl;
        }
        // Still NaN when the line cannot be loaded, no station matches, or either RL is not
        // finite. Nothing is stored then, since a fixed-depth rule needs its depth.
        if (!std::isfinite(value)) {
            m_digitising.showStatus(MainWindow::tr("Unable to derive a valid rule for station %1. Try adjusting the node or use \"Custom rule…\".")
                           .arg(stationText(node.station)),
                       3500);
            return;
        }
        rule.primary = value;
    }
    // Comparing the completed rules, not just the modes, means that choosing fixed RL again after
    // the node has moved still updates it.
    if (sameAutoPickRule(rule, node.autoPickRule)) {
        m_digitising.showStatus(MainWindow::tr("%1 already assigned at station %2.").arg(autoPickModeLabel(mode), stationText(node.station)),
                   2500);
        return;
    }
    // Spans the store, the selection and the rebuild, so their deferred refreshes are released
    // together when the function returns.
    RefreshHold hold(m_window, m_digitising, false);
    node.autoPickRule = rule;
    m_digitising.rememberEditedSurface(path, surfaceIndex);
    if (!editableService()->upsertNode(path, surfaceIndex, node, true)) {
        QMessageBox::warning(m_window, MainWindow::tr("Auto pick"), MainWindow::tr("Failed to store the auto-pick rule."));
        return;
    }
    m_digitising.selectDigitisingNode(path, surfaceIndex, node.station);
    m_digitising.reinterpolateSurface(path, surfaceIndex);
    m_digitising.showStatus(MainWindow::tr("Applied %1 at station %2.").arg(autoPickModeLabel(mode), stationText(node.station)), 3500);
}

// Flips the stop mark. The stop argument is the state the menu showed, so the node receives its
// opposite; the rest of the node is written back as it was when the menu opened.
void WindowDigitisingAutoPick::toggleAutoPickStop(const QString& path, int surfaceIndex, const Node& node, bool stop)
{
    if (!editableService())
        return;
    Node copy = node;
    copy.autoPickStop = !stop;
    m_digitising.rememberEditedSurface(path, surfaceIndex);
    if (!editableService()->upsertNode(path, surfaceIndex, copy, true)) {
        QMessageBox::warning(m_window, MainWindow::tr("Auto pick"), MainWindow::tr("Failed to update propagation stop."));
        return;
    }
    m_digitising.selectDigitisingNode(path, surfaceIndex, node.station);
    m_digitising.reinterpolateSurface(path, surfaceIndex);
    m_digitising.showStatus((copy.autoPickStop ? MainWindow::tr("Propagation will stop after station %1.")
                                  : MainWindow::tr("Propagation can continue past station %1."))
                   .arg(stationText(node.station)),
               3500);
}

// Rebuilds the active surface on each line of the run from one rule. Everything that can be
// declined, the rule dialog and the replacement question, comes before the first write.
void WindowDigitisingAutoPick::handleAutoPickAllLines()
{
    const QString title = MainWindow::tr("Auto pick");
    if (!readyForDigitisingCommand(title, MainWindow::tr("Enable digitising edit mode to edit auto-pick rules.")))
        return;
    const int n = m_digitising.activeSurfaceIndex();
    // The lines open in the sections are used only when the project has none of its own.
    QStringList run = digitisingRunPaths(true, false);
    if (run.isEmpty()) {
        QMessageBox::information(m_window, title,
                                 MainWindow::tr("Load a project with CDI lines or open at least one line before applying "
                                                "auto-pick rules."));
        return;
    }

    const QString activeLine = windowhelpers::store().activeLine();
    QString seedPath;
    const std::optional<Node> seed = autoPickSeed(run, n, activeLine, &seedPath);
    AutoPickRuleDialog dialog(seedRuleNode(seed, activeLine), m_window, false, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const AutoPickRule rule = dialog.rule();
    // The selected node may be on a line outside the run. Its line is added so that the line which
    // supplied the rule is rebuilt too, and before the question below so that the count includes
    // it.
    if (seed && !seedPath.isEmpty() && !run.contains(seedPath))
        run.append(seedPath);
    if (!confirmReplacingPicks(run, n, title))
        return;

    // Declared before the progress object and therefore destroyed after it: the dialog and wait
    // cursor are gone before the held refresh is released.
    RefreshHold hold(m_window, m_digitising, true);
    // Read once, so the whole run uses the same data type and scalar even if the settings change
    // while events are processed.
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    const int total = int(run.size());
    LineRunProgress progress(m_window, total, MainWindow::tr("Applying auto-pick rules..."), title, 500);
    AutoPickRunOutcome out;
    for (int i = 0; i < total; ++i) {
        const QString path = run.at(i);
        const QString name = lineDisplayName(path);
        // Checked before a line is started, so a cancel never leaves a line half written and the
        // count names the lines completed.
        if (!progress.step(name, i + 1, total, out.processed)) {
            out.cancelled = true;
            break;
        }
        autoPickLine(path, name, n, rule, cdi, out);
        // Counts skipped lines as well, because it drives the progress and the cancel message;
        // out.updated counts the lines actually stored.
        ++out.processed;
        progress.setDone(out.processed);
    }
    progress.setDone(out.processed);
    progress.close();

    // Done once after the loop, for a cancelled run as well, since the lines finished before the
    // cancel are kept.
    editableService()->flushAll();
    // The hold kept the plan map and line plot from following each line, so they must be refreshed
    // explicitly here.
    m_window->refreshPlanMapData();
    m_window->viewRefresh().scheduleLinePlotRefresh();
    if (out.focus)
        m_digitising.selectDigitisingNode(out.focus->first, n, out.focus->second);
    if (const SurfaceDescriptor* d = editableService()->findDescriptor(n)) {
        // Only an empty description or one made by an earlier run is replaced. "Auto: ..." is
        // rewritten to match the new rule, while a text such as "Base of clay" stays.
        const QString description = d->description.trimmed();
        if (description.isEmpty() || description.startsWith(QLatin1String("Auto:")))
            editableService()->setSurfaceDescription(n, autoPickSurfaceDescription(rule));
    }
    m_digitising.showStatus(autoPickSummary(out, rule, total), 7000);
}

// The rule starts from a node of the surface: the selected one, else the first on the active line or the run.
std::optional<Node> WindowDigitisingAutoPick::autoPickSeed(const QStringList& run, int n, const QString& activeLine,
                                                           QString* seedPath) const
{
    std::optional<Node> seed;
    if (m_digitising.selectedNode() && std::isfinite(m_digitising.selectedNode()->station)) {
        Node found;
        // Looks on the selected line but in the active surface n. A selection made on another
        // surface still helps if surface n has an original node near the same station.
        if (findOriginalNodeNear(editableService()->surface(m_digitising.selectedNode()->linePath, n), m_digitising.selectedNode()->station,
                                 std::numeric_limits<double>::quiet_NaN(), m_digitising.stationTolerance(), kAnyRl, &found)) {
            seed = found;
            *seedPath = m_digitising.selectedNode()->linePath;
        }
    }
    // Interpolated nodes are passed over, since the rule to start from is the one set on an
    // anchor.
    const auto firstOriginal = [this, n](const QString& path) -> std::optional<Node> {
        const DigitisedSurface* surface = path.isEmpty() ? nullptr : editableService()->surface(path, n);
        if (surface)
            for (const Node& node : surface->nodes)
                if (node.original && std::isfinite(node.station))
                    return node;
        return std::nullopt;
    };
    // The assignment inside the condition is intended: it stores the result and tests it. seedPath
    // is written only along with a seed, so it stays empty when none is found.
    if (!seed && (seed = firstOriginal(activeLine)))
        *seedPath = activeLine;
    for (int i = 0; !seed && i < run.size(); ++i)
        if ((seed = firstOriginal(run.at(i))))
            *seedPath = run.at(i);
    return seed;
}

// The node the dialog opens on: the seed, else a fixed-depth rule; a fixed-depth rule on an
// active line with calculated DOI becomes a CDI threshold.
Node WindowDigitisingAutoPick::seedRuleNode(const std::optional<Node>& seed, const QString& activeLine) const
{
    Node seedNode = seed.value_or(Node{});
    if (!seed) {
        seedNode.autoPickRule = AutoPickRule{};
        seedNode.autoPickRule.mode = AutoPickFixedDepth;
    }
    // Applies to a seed's own fixed-depth rule as well as to the default one. If the active line
    // is not in memory, resolveLineByName() gives null and the dialog opens with fixed depth. This
    // only sets the starting values; the user can change them.
    if (seedNode.autoPickRule.mode == AutoPickFixedDepth && !activeLine.isEmpty())
        if (const core::Line* line = m_digitising.resolveLineByName(activeLine))
            if (std::any_of(line->stations.cbegin(), line->stations.cend(),
                            [](const core::Station& s) { return findCalculatedDoiArray(s) != nullptr; })) {
                seedNode.autoPickRule.mode = AutoPickCdiThreshold;
                seedNode.autoPickRule.primary = 0.7;
            }
    return seedNode;
}

// Picks already made are not replaced without asking. The run rewrites the surface on every line
// of the run, so that is the count the question gives.
bool WindowDigitisingAutoPick::confirmReplacingPicks(const QStringList& run, int n, const QString& title) const
{
    // Lines holding nothing but interpolated nodes do not raise the question, as no pick is lost
    // there. The scan stops at the first line with an original node, and without one the run
    // proceeds unasked.
    const bool anyPicked = std::any_of(run.cbegin(), run.cend(), [this, n](const QString& path) {
        const std::optional<DigitisedLine> held = m_digitising.service()->surface(path, n);
        return held && std::any_of(held->nodes.cbegin(), held->nodes.cend(), [](const Node& node) { return node.original; });
    });
    return !anyPicked
        || QMessageBox::question(m_window, title,
                                 MainWindow::tr("Replace the picks of surface %1 on %2 line(s)?").arg(n).arg(run.size()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               == QMessageBox::Yes;
}

// One line of the run: its surface rebuilt from the rule, or the reason it was skipped.
void WindowDigitisingAutoPick::autoPickLine(const QString& path, const QString& name, int n, const AutoPickRule& rule,
                                            const settings::CdiDataSettings& cdi, AutoPickRunOutcome& out)
{
    // The outcome goes into out: a stored line raises updated, a line that could not be handled
    // adds a reason to skipped, and a remark goes to warnings. One failing line does not stop the
    // run.
    QString loadError;
    const std::optional<core::Line> line = loadLineForAutoPick(path, &loadError);
    if (!line) {
        if (!loadError.isEmpty())
            qWarning().noquote() << "Failed to load" << path << loadError;
        out.skipped.append(MainWindow::tr("%1: unable to load CDI data").arg(name));
    } else if (line->stations.isEmpty()) {
        out.skipped.append(MainWindow::tr("%1: no station data").arg(name));
    } else if (rule.mode == AutoPickCdiThreshold) {
        // The threshold mode picks along the whole line, so its nodes are stored directly. The
        // other modes below compute just the two end anchors and fill the nodes between them.
        const LineThresholdPick pick = pickCdiThresholdAlongLine(*line, rule.primary);
        if (pick.nodes.isEmpty()) {
            out.skipped.append(MainWindow::tr("%1: no usable station positions").arg(name));
        } else {
            m_digitising.rememberEditedSurface(path, n);
            if (editableService()->replaceNodes(path, n, pick.nodes, false))
                ++out.updated;
            else
                out.warnings.append(MainWindow::tr("%1: boundary was unchanged or could not be saved. %2").arg(name, QString()));
            // Independent of whether the store succeeded. With 40 nodes of which 3 found no
            // crossing, the line is kept and the warning names the 3 that have no depth.
            if (pick.withoutCrossing > 0)
                out.warnings.append(MainWindow::tr("%1: %2 picked, %3 without a crossing (saved as blank depths). %4")
                                    .arg(name)
                                    .arg(pick.picked)
                                    .arg(pick.withoutCrossing)
                                    .arg(pick.messages.join(QStringLiteral("; "))));
            // The first line with a usable node supplies the selection shown after the run. Nodes
            // without a crossing have no finite RL and are passed over, so the selection lands on
            // a visible point.
            if (!out.focus)
                for (const Node& node : pick.nodes)
                    if (std::isfinite(node.rl)) {
                        out.focus = std::pair{path, node.station};
                        break;
                    }
        }
    } else {
        QString failure;
        const QList<Node> anchors = boundaryNodes(*line, path, rule, cdi, &failure);
        // An empty failure text is the sign of success. The anchors then hold one or two nodes,
        // which is what makes anchors.first() below valid.
        if (!failure.isEmpty()) {
            out.skipped.append(MainWindow::tr("%1: %2").arg(name, failure));
        } else {
            // Filled before storing: one write and one undo step per line.
            QList<Node> filled = anchors;
            const bool interpolated = m_digitising.interpolateNodes(*line, path, filled);
            m_digitising.rememberEditedSurface(path, n);
            if (editableService()->replaceNodes(path, n, filled, false)) {
                if (!interpolated)
                    out.warnings.append(MainWindow::tr("%1: interpolation rebuild skipped").arg(name));
                ++out.updated;
                if (!out.focus && std::isfinite(anchors.first().station))
                    out.focus = std::pair{path, anchors.first().station};
            } else {
                out.skipped.append(MainWindow::tr("%1: unable to store boundary nodes").arg(name));
            }
        }
    }
}

// Builds the status text from the outcome. With three lines stored and one skipped it names the
// three and the mode, then the skipped line with its reason; with none stored it gives the reasons
// alone.
QString WindowDigitisingAutoPick::autoPickSummary(const AutoPickRunOutcome& out, const AutoPickRule& rule, int total)
{
    const QString joinedSkipped = out.skipped.join(QStringLiteral("; "));
    QString message;
    if (out.updated == 0) {
        message = out.skipped.isEmpty() ? MainWindow::tr("No lines were updated.")
                                        : MainWindow::tr("Failed to rebuild lines: %1").arg(joinedSkipped);
    } else {
        message = MainWindow::tr("Rebuilt %1 line(s) with %2 boundary anchors.").arg(out.updated).arg(autoPickModeLabel(rule.mode));
        if (!out.warnings.isEmpty())
            message += MainWindow::tr(" Warnings: %1.").arg(out.warnings.join(QStringLiteral("; ")));
        if (!out.skipped.isEmpty())
            message += MainWindow::tr(" Skipped: %1.").arg(joinedSkipped);
    }
    // A cancel wraps the message built so far instead of replacing it, so the text still tells
    // what was stored: "cancelled after 2 of 5 line(s)" followed by the account of those two.
    if (out.cancelled)
        message = MainWindow::tr("Auto-pick cancelled after %1 of %2 line(s). %3").arg(out.processed).arg(total).arg(message);
    return message;
}

// Evaluates the rule at the lowest and highest usable stations and returns those nodes as anchors.
// If either end fails, the list is empty and failure holds the reason, so a line is never anchored
// at one end only.
QList<Node> WindowDigitisingAutoPick::boundaryNodes(const core::Line& line, const QString& path, const AutoPickRule& rule,
                                            const settings::CdiDataSettings& cdi, QString* failure) const
{
    // Stations without a usable layer are ignored as ends only if some station has one. When none
    // has, all finite stations stay eligible and the rule's own message explains the failure.
    const bool anyUsable = std::any_of(line.stations.cbegin(), line.stations.cend(),
                                       [](const core::Station& s) { return stationHasUsableLayer(s); });
    const core::Station* lowest = nullptr;
    const core::Station* highest = nullptr;
    for (const core::Station& s : line.stations) {
        if (!std::isfinite(s.station) || (anyUsable && !stationHasUsableLayer(s)))
            continue;
        // Compared by value, since the stations need not be in order. With stations 0, 25, 50 and
        // 75, and no usable layer at 0, the ends are 25 and 75.
        if (!lowest || s.station < lowest->station)
            lowest = &s;
        if (!highest || s.station > highest->station)
            highest = &s;
    }
    // Both pointers are set by the first accepted station, so testing one covers both.
    if (!lowest) {
        *failure = MainWindow::tr("missing finite stations");
        return {};
    }
    const QString label = line.id.isEmpty() ? core::digitising::resolveLineKey(&line, path) : line.id;
    // Makes one anchor from a station. The tag names the end of the line in the failure text, and
    // out is written only on success.
    const auto boundary = [&](const core::Station& s, const QString& tag, Node* out) {
        const double ground = std::isfinite(s.rl) ? s.rl : std::numeric_limits<double>::quiet_NaN();
        const AutoPickResult result = evaluateAutoPickRule(s, rule, {int(cdi.dataType), cdi.dataScalar, ground});
        // A rule's result is taken only if it is finite. The resistive basement top alone has a
        // fallback, the ground RL, which puts the anchor at depth 0 instead of failing the line.
        double rl = std::numeric_limits<double>::quiet_NaN();
        if (result.ok && std::isfinite(result.rl))
            rl = result.rl;
        else if (rule.mode == AutoPickResistiveBasementTop && std::isfinite(ground))
            rl = ground;
        if (!std::isfinite(rl)) {
            *failure = MainWindow::tr("%1: %2").arg(tag, result.message.isEmpty() ? MainWindow::tr("auto-pick failed")
                                                                                  : result.message);
            return false;
        }
        Node node;
        node.station = s.station;
        node.east = s.easting;
        node.north = s.northing;
        node.rl = rl;
        // Positive below ground: ground at 350 and a pick at 312 give 38. Without a ground RL the
        // anchor keeps its RL and the depth stays unknown.
        node.depth = std::isfinite(ground) ? ground - rl : std::numeric_limits<double>::quiet_NaN();
        node.line = label;
        node.endPoint = false;
        node.original = true;
        // The rule travels with the anchor, so interpolation and later edits of the node find the
        // rule it was made with.
        node.autoPickRule = rule;
        node.autoPickStop = false;
        *out = node;
        return true;
    };
    QList<Node> nodes(1);
    if (!boundary(*lowest, QStringLiteral("min station"), &nodes[0]))
        return {};
    // A line with a single eligible station has the same station as both ends and gets one anchor,
    // not two at the same place.
    if (highest != lowest) {
        Node last;
        if (!boundary(*highest, QStringLiteral("max station"), &last))
            return {};
        nodes.append(last);
    }
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.station < b.station; });
    return nodes;
}

// Makes the interpolated nodes of the active surface manual ones at their present positions. A
// rebuild then treats them as anchors instead of recomputing them.
void WindowDigitisingAutoPick::handleConvertInterpolatedNodes()
{
    const QString title = MainWindow::tr("Digitising");
    if (!readyForDigitisingCommand(title, MainWindow::tr("Enable digitising edit mode to convert nodes.")))
        return;
    // Lines open in the sections are included even when the dataset has others, so what the user
    // sees is converted too.
    const QStringList lines = digitisingRunPaths(false, true);
    if (lines.isEmpty()) {
        QMessageBox::information(m_window, title, MainWindow::tr("Load a project with CDI lines before converting nodes."));
        return;
    }
    RefreshHold hold(m_window, m_digitising, true);
    const int n = m_digitising.activeSurfaceIndex();
    const int total = int(lines.size());
    LineRunProgress progress(m_window, total, MainWindow::tr("Converting interpolated nodes..."), title, 400);
    QStringList failures;
    int converted = 0, updatedLines = 0;
    bool cancelled = false;
    for (int i = 0; i < total; ++i) {
        const QString& path = lines.at(i);
        if (!progress.step(lineDisplayName(path), i + 1, total, i)) {
            cancelled = true;
            break;
        }
        // Fetched after step() has processed events, and the nodes are copied before they are
        // changed, so the surface itself changes only through replaceNodes().
        const DigitisedSurface* surface = editableService()->surface(path, n);
        if (surface && !surface->nodes.isEmpty()) {
            QList<Node> nodes = surface->nodes;
            int changed = 0;
            for (Node& node : nodes) {
                // Nodes that are already original keep their rule and stop mark.
                if (node.original)
                    continue;
                node.original = true;
                // A converted node stands for its position alone, so the rule it carried and its
                // parameters are cleared.
                node.autoPickRule.mode = AutoPickNone;
                node.autoPickRule.primary = node.autoPickRule.secondary = node.autoPickRule.tertiary = std::numeric_limits<double>::quiet_NaN();
                node.autoPickStop = false;
                ++changed;
            }
            // A line with nothing to convert is not written.
            if (changed > 0) {
                m_digitising.rememberEditedSurface(path, n);
                if (editableService()->replaceNodes(path, n, nodes, false)) {
                    converted += changed;
                    ++updatedLines;
                } else {
                    failures.append(lineDisplayName(path));
                }
            }
        }
        progress.setDone(i + 1);
    }
    progress.close();
    // The views were held during the loop. They need refreshing if at least one line was stored,
    // which can also be the case after a cancel.
    if (updatedLines > 0) {
        m_window->refreshPlanMapData();
        m_window->viewRefresh().scheduleLinePlotRefresh();
    }
    if (!failures.isEmpty())
        QMessageBox::warning(m_window, title,
                             MainWindow::tr("Some surfaces could not be updated:\n%1").arg(failures.join(QLatin1Char('\n'))));
    if (cancelled)
        m_digitising.showStatus(MainWindow::tr("Conversion cancelled after updating %1 node(s).").arg(converted), 5000);
    else if (converted == 0 && failures.isEmpty())
        QMessageBox::information(m_window, title, MainWindow::tr("No interpolated nodes were found for the active surface."));
    else
        m_digitising.showStatus(MainWindow::tr("Converted %1 interpolated node(s) across %2 line(s).").arg(converted).arg(updatedLines), 5000);
}

// Resets the view of one section and passes the resulting rectangle on to the others. The section
// showing the active line is preferred, else the first section is used if it has a raster.
void WindowDigitisingAutoPick::handleAutoFitActiveSurface()
{
    SectionPipeline* pipe = m_digitising.pipeline();
    if (!pipe || pipe->slotCount() == 0)
        return;
    const QString active = windowhelpers::store().activeLine();
    int chosen = -1;
    // The search ends at the first match, so with the active line open in two sections the lower
    // slot is the one reset.
    for (int slot = 0; slot < pipe->slotCount() && chosen < 0; ++slot)
        if (pipe->plots().at(slot).raster && !active.isEmpty() && m_digitising.slotLinePath(slot) == active)
            chosen = slot;
    if (chosen < 0 && pipe->plots().first().raster)
        chosen = 0;
    if (chosen < 0)
        return;
    heatmap::CdiRasterWidget* raster = pipe->plots().at(chosen).raster;
    // The view is reset before its rectangle is read, since that rectangle is what the other
    // sections receive.
    raster->resetView();
    const QRectF rect = raster->viewRect();
    // Written as a negated comparison so that a NaN width or height is rejected as well as zero or
    // negative ones.
    if (rect.isNull() || !(rect.width() > 0.0) || !(rect.height() > 0.0))
        return;
    // The view change itself queues the shared section view.
    pipe->syncSectionViewRects(chosen, rect);
}

}  // namespace mainwindow
