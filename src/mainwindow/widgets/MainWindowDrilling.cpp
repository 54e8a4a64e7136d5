/*
 * Ties one drilling model to the windows that draw or edit drill holes: section rasters, plan map,
 * grid, line context map, 3D viewer and the Drilling window. Edits from picks and drags go through
 * the Drilling window; the model's change signals then come back here to save the setup and redraw
 * the overlays. Placement mode and the selected hole are held here and pushed to the open views
 * when they change, and to a new view when it is attached. attach() has to run first, since the
 * model is parented to the window it stores. Section overlays are cached by line index, so a
 * change to holes, lines or selection has to clear that cache.
 */
#include "mainwindow/widgets/WindowDrilling.h"

#include "core/DataModel.h"
#include "digitising/AutoPick.h"
#include "drilling/DrillingModel.h"
#include "drilling/PlanOverlay.h"
#include "drilling/SectionOverlay.h"
#include "drilling/widgets/DrillingPanel.h"
#include "drilling/widgets/DrillingWindow.h"
#include "drilling/widgets/PlanMapDrillingSource.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/DrillingPlacement.h"
#include "mainwindow/commands/ProjectDialogCommands.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/SectionViewer3DController.h"
#include "settings/AppSettings.h"
#include "views/widgets/PlanMapWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

namespace mainwindow {

namespace {

// Before the page's closing stretch, when it has one.
void addToToolPage(QWidget* page, QWidget* panel)
{
    auto* layout = page ? qobject_cast<QVBoxLayout*>(page->layout()) : nullptr;
    if (!layout)
        return;
    // With three widgets and a stretch the count is 4, so last is 3: the panel goes in at index 3
    // and the stretch moves to 4. An empty layout gives last = -1 and falls through to addWidget.
    const int last = layout->count() - 1;
    if (last >= 0 && layout->itemAt(last)->spacerItem())
        layout->insertWidget(last, panel);
    else
        layout->addWidget(panel);
}

}  // namespace

WindowDrilling::WindowDrilling() = default;
WindowDrilling::~WindowDrilling()
{
    // The window's children (the model among them) outlive its neighbours.
    QObject::disconnect(m_autosave);
    // The lambdas behind these connections capture this, but their context objects are the window
    // and the model, so Qt would not cut them when this object goes.
    for (const QMetaObject::Connection& connection : std::as_const(m_modelConnections))
        QObject::disconnect(connection);
    // A model with a parent is deleted by that parent. Only one created before a window was
    // attached has none and is deleted here.
    if (m_model && !m_model->parent())
        delete m_model;
}

void WindowDrilling::attach(MainWindow& window)
{
    // Must be set before the model is ensured, because the model takes m_window as its parent.
    m_window = &window;
    core::drilling::Model* model = ensureDrillingModel();
    // Overlays are cached by line index, and after a dataset change the same index can mean
    // another line, so the whole cache is dropped.
    if (core::DataModel* data = window.dataModel())
        m_modelConnections.append(QObject::connect(data, &core::DataModel::projectDatasetChanged, &window,
                                                   [this] { clearCacheAndRefresh(); }));
    // Dock changes show or hide sections: the holes they show are told once the layout settled.
    m_modelConnections.append(QObject::connect(&window, &MainWindow::dockPanelVisibilityChanged, &window,
                                               [this] { publishVisibleSectionHoleIds(); }, Qt::QueuedConnection));
    LeftColumn* column = window.controlColumns().left().controlColumn();
    if (!column)
        return;
    // The number is handed to the panel as its view and also picks the object name below: 3 gives
    // SectionDrillingPanel, 2 gives LineContextDrillingPanel. A page that is null is skipped.
    const std::pair<QWidget*, int> pages[] = {{column->sectionPage, 3}, {column->lineContextPage, 2}};
    for (const auto& [page, view] : pages) {
        if (!page)
            continue;
        auto* panel = new ui::DrillingPanel(model, view, page);
        panel->setObjectName(view == 3 ? QStringLiteral("SectionDrillingPanel") : QStringLiteral("LineContextDrillingPanel"));
        QObject::connect(panel, &ui::DrillingPanel::setupRequested, &window, [this] { showDrillingWindow(); });
        addToToolPage(page, panel);
    }
}

// Accepts any tool panel view: the signals are connected for all of them, and the casts below then
// add what a grid or a plan map needs. The view is the context of its connections, so they end
// with it.
void WindowDrilling::attachView(ToolPanelView& view)
{
    QObject::connect(&view, &ToolPanelView::drillingSetupRequested, &view, [this] { showDrillingWindow(); });
    QObject::connect(&view, &ToolPanelView::drillingHoleActivated, &view,
                     [this](const QString& id) { activateDrillingHole(id); });
    QObject::connect(&view, &ToolPanelView::drillingDesignPointActivated, &view,
                     [this](const QPointF& point) { moveSelectedDesignedHoleToMapPoint(point); });
    QObject::connect(&view, &ToolPanelView::drillingDesignHoleDragged, &view,
                     [this](const QString& id, const QPointF& point, bool finished) {
                         moveDesignedHoleFromMapDrag(id, point, finished);
                     });
    // The setters are otherwise called only when selection or mode changes, so a view opened in
    // the middle of placement has to be given the current state here.
    view.setDrillingDesignPath(m_selectedHoleId);
    if (auto* grid = qobject_cast<GridView*>(&view)) {
        grid->setDesignPlacementMode(m_placementActive);
        // m_gridSource is created together with the model, so the model has to be ensured before
        // the source is read.
        ensureDrillingModel();
        grid->setDrillingSource(m_gridSource);
    }
    auto* map = qobject_cast<PlanMapView*>(&view);
    if (!map)
        return;
    map->setDrillingDesignEnabled(m_placementActive);
    auto* planMap = qobject_cast<PlanMapWindowView*>(map);
    if (!planMap || !planMap->planMap())
        return;
    // Same order as for the grid: m_planSource is only set once the model exists.
    ensureDrillingModel();
    planMap->planMap()->setDrillingModel(m_planSource);
}

// The raster is the context of every connection here, so the raw pointer captured by the drag
// lambda cannot be used after the raster is destroyed.
void WindowDrilling::connectSectionRaster(heatmap::CdiRasterWidget* raster)
{
    if (!raster)
        return;
    raster->setDrillingHoleDragEnabled(m_placementActive);
    // Queued, so the hole ids are read after the raster has finished the work during which it
    // emitted the signal.
    QObject::connect(raster, &heatmap::CdiRasterWidget::drillingVisibilityChanged, raster,
                     [this] { publishVisibleSectionHoleIds(); }, Qt::QueuedConnection);
    QObject::connect(raster, &heatmap::CdiRasterWidget::drillingHoleActivated, raster,
                     [this](const QString& id) { activateDrillingHole(id); });
    QObject::connect(raster, &heatmap::CdiRasterWidget::drillingHoleDragged, raster,
                     [this, raster](const QString& id, QPointF point, bool finished) {
                         moveDesignedHoleFromSectionDrag(raster, id, point, finished);
                     });
    // A cancelled drag gets no finishing step, so the preview left by its earlier steps is cleared
    // here.
    QObject::connect(raster, &heatmap::CdiRasterWidget::drillingHoleDragCancelled, raster, [this] {
        if (m_model)
            m_model->clearDesignPreview();
    });
}

// Tries the id as a designed hole first. If the Drilling window does not know it as one, the
// design selection is dropped and the hole is only inspected. The window is created when needed
// but not shown.
void WindowDrilling::activateDrillingHole(const QString& id)
{
    ui::DrillingWindow* window = ensureDrillingWindow();
    if (window->selectDesignedHole(id))
        return;
    setSelectedDesignedHole(QString());
    window->inspectHole(id);
}

// Creates the model and both map adapters on first use and returns the same model afterwards.
// Callers that read m_planSource or m_gridSource call this first.
core::drilling::Model* WindowDrilling::ensureDrillingModel()
{
    if (m_model)
        return m_model;
    m_model = new core::drilling::Model(m_window);
    // One adapter per map window over the model for the window's life.
    m_planSource = new ui::PlanMapDrillingSource(m_model, 0, m_model);
    m_gridSource = new ui::PlanMapDrillingSource(m_model, 1, m_model);
    // Every committed change is saved and then sent to the 3D viewer, if there is one. Preview
    // changes have their own connection below, which redraws but writes nothing.
    m_autosave = QObject::connect(m_model, &core::drilling::Model::changed, m_model, [this] {
        saveDrillingSetup();
        if (m_window)
            if (SectionViewer3DController* viewer = m_window->viewer3D().controller())
                viewer->sendSectionViewer3DDrilling();
    });
    // Kept with the connections the destructor cuts, since the lambda uses this while the model
    // may live longer.
    m_modelConnections.append(QObject::connect(m_model, &core::drilling::Model::designPreviewChanged, m_model,
                                               [this] { clearCacheAndRefresh(); }));
    return m_model;
}

ui::DrillingWindow* WindowDrilling::ensureDrillingWindow()
{
    if (m_drillingWindow)
        return m_drillingWindow;
    m_drillingWindow = new ui::DrillingWindow(ensureDrillingModel(), m_window);
    // The check box reports back through this signal, which is the second half of the exchange in
    // setDesignPlacementMode.
    QObject::connect(m_drillingWindow, &ui::DrillingWindow::designPlacementModeChanged, m_drillingWindow,
                     [this](bool enabled) { setDesignPlacementMode(enabled); });
    QObject::connect(m_drillingWindow, &ui::DrillingWindow::selectedDesignedHoleChanged, m_drillingWindow,
                     [this](const QString& id) { setSelectedDesignedHole(id); });
    if (m_window) {
        MainWindow* window = m_window;
        QObject::connect(m_drillingWindow, &ui::DrillingWindow::projectDemRequested, window,
                         [window] { window->commandModules().projectDialogCommands().editProjectDem(); });
    }
    // Publishing does nothing while there is no Drilling window, so a new one has missed all
    // earlier calls and is told the visible holes now.
    publishVisibleSectionHoleIds();
    return m_drillingWindow;
}

void WindowDrilling::showDrillingWindow()
{
    ui::DrillingWindow* window = ensureDrillingWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

// Points the model at the project's folder and starts loading the hole sources only when the
// folder is a new one. A blank path gives an empty folder, and saveDrillingSetup then writes
// nothing.
void WindowDrilling::loadDrillingSetup(const QString& projectFolder)
{
    core::drilling::Model* model = ensureDrillingModel();
    // Normalised so that different spellings of one folder compare equal: on Unix, " /data/a/../b/
    // " becomes "/data/b".
    const QString folder =
        projectFolder.trimmed().isEmpty() ? QString() : QDir::cleanPath(QFileInfo(projectFolder.trimmed()).absoluteFilePath());
    // Has to be read before setProjectFolder replaces the old folder.
    const bool sameFolder = model->projectFolder() == folder;
    // If setting the folder emits changed, the handler would write the setup just being loaded
    // back to disk. The flag stops the save, while the overlays are still refreshed.
    m_suppressAutosave = true;
    model->setProjectFolder(folder);
    m_suppressAutosave = false;
    clearCacheAndRefresh();
    const QString error = model->loadResult().error;
    if (!error.isEmpty()) {
        qWarning().noquote() << error;
        if (m_window)
            m_window->statusBar()->showMessage(QStringLiteral("Drilling setup: %1").arg(error), 10000);
    }
    // Reopening the same folder does not start another load, and neither does a setup without
    // sources. The Drilling window runs the load and is created for it if necessary.
    if (!sameFolder && !model->configuration().sources.isEmpty())
        ensureDrillingWindow()->startLoad();
}

// Runs on every change of the model. The overlays are refreshed first, because they are out of
// date even when one of the checks below prevents the save.
void WindowDrilling::saveDrillingSetup()
{
    clearCacheAndRefresh();
    if (!m_model || m_suppressAutosave || m_model->projectFolder().isEmpty())
        return;
    // A drilling.json that could not be read stays as the user left it until a Load or an
    // opened JSON replaces the setup.
    if (!m_model->setupError().isEmpty())
        return;
    const QString target = QDir(m_model->projectFolder()).filePath(QStringLiteral("drilling.json"));
    QString error;
    if (m_model->saveConfigurationJson(target, &error)) {
        // Clears the message an earlier failed save may have left in the Drilling window.
        if (m_drillingWindow)
            m_drillingWindow->setSetupSaveError(QString());
        if (m_window)
            m_window->project().appendProjectHistory(QStringLiteral("Drilling"),
                                           QStringLiteral("Saved drilling setup to %1").arg(target));
        return;
    }
    qWarning().noquote() << error;
    const QString message = QStringLiteral("Could not save drilling setup: %1").arg(error);
    // Shown where the user works: the Drilling window, when it is open, hides the main window.
    if (m_drillingWindow)
        m_drillingWindow->setSetupSaveError(message);
    if (m_window)
        m_window->statusBar()->showMessage(message, 10000);
}

// Example with the check box off and a call with true: the box is ticked and this call returns,
// the box's signal calls again with true, both values now agree, and the rest runs once.
void WindowDrilling::setDesignPlacementMode(bool enabled)
{
    // The drilling window's check box leads: it answers with this call again.
    if (m_drillingWindow && m_drillingWindow->designPlacementModeEnabled() != enabled) {
        m_drillingWindow->setDesignPlacementModeEnabled(enabled);
        return;
    }
    // Placement excludes annotation editing and digitising, so both are switched off before it
    // starts.
    if (enabled && m_window) {
        auto* annotate = m_window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEditToggle"));
        if (annotate && annotate->isChecked()) {
            annotate->setChecked(false);
            // A toggle that is still checked has refused to switch off. Placement is then refused
            // as well, and the drilling check box is set back so it does not show a mode that is
            // not active.
            if (annotate->isChecked()) {  // its pending edits could not be applied
                if (m_drillingWindow)
                    m_drillingWindow->setDesignPlacementModeEnabled(false);
                return;
            }
        }
        m_window->neighbours().digitising->setDigitisingEditMode(false);
    }
    // Set before the views are told and before the selection is cleared, since
    // setSelectedDesignedHole reads it. Rasters and views connected later take their starting
    // state from it.
    m_placementActive = enabled;
    if (!m_window)
        return;
    if (PlanMapView* map = m_window->viewFeeds().planMapWindow())
        map->setDrillingDesignEnabled(enabled);
    if (GridView* grid = m_window->viewFeeds().tilvaneWindow())
        grid->setDesignPlacementMode(enabled);
    if (const SectionPipeline* pipe = pipeline())
        for (const SectionPipeline::PlotWidget& slot : pipe->plots())
            if (slot.raster)
                slot.raster->setDrillingHoleDragEnabled(enabled);
    m_window->neighbours().digitising->syncPlanMapInteractionMode();
    if (!enabled)
        setSelectedDesignedHole(QString());
}

// Outside placement mode any id is treated as empty, so no designed hole stays highlighted there.
// Ids are compared without case: "dh01" after "DH01" changes nothing and redraws nothing.
void WindowDrilling::setSelectedDesignedHole(const QString& id)
{
    const QString value = m_placementActive ? id.trimmed() : QString();
    if (value.compare(m_selectedHoleId, Qt::CaseInsensitive) == 0)
        return;
    m_selectedHoleId = value;
    if (m_window) {
        if (PlanMapView* map = m_window->viewFeeds().planMapWindow())
            map->setDrillingDesignPath(value);
        if (GridView* grid = m_window->viewFeeds().tilvaneWindow())
            grid->setDrillingDesignPath(value);
    }
    // The highlighted id is stored inside each cached overlay, so a plain refresh would show the
    // old selection again.
    clearCacheAndRefresh();
}

// Null without a window or when the sections neighbour is another type; callers treat both as
// having no sections.
SectionPipeline* WindowDrilling::pipeline() const
{
    return m_window ? dynamic_cast<SectionPipeline*>(m_window->neighbours().sections.get()) : nullptr;
}

// Finds the line drawn in the slot that owns this raster. Gives -1 for an unknown raster and for
// an index the data no longer has: with 5 lines, a slot still holding 5 gives -1.
int WindowDrilling::sectionLineIndex(const heatmap::CdiRasterWidget* raster) const
{
    const SectionPipeline* pipe = pipeline();
    core::DataModel* data = m_window ? m_window->dataModel() : nullptr;
    if (!pipe || !data || !raster)
        return -1;
    for (const SectionPipeline::PlotWidget& slot : pipe->plots())
        if (slot.raster == raster)
            return slot.renderedLine >= 0 && slot.renderedLine < data->lineCount() ? slot.renderedLine : -1;
    return -1;
}

// The common precondition for placing and dragging on a section. The Drilling window must be
// visible, not merely created, because it carries out the edit.
bool WindowDrilling::pickReady(const heatmap::CdiRasterWidget* raster) const
{
    return m_placementActive && m_drillingWindow && m_drillingWindow->isVisible() && m_model && m_window
        && m_window->dataModel() && raster;
}

// Turns a pick into a collar on the ground surface. Without a valid line it returns nothing and
// says nothing; without a position it shows the caller's text. The collar points at a line in the
// dataset, so it is used within the call and not kept.
std::optional<WindowDrilling::SectionCollar> WindowDrilling::sectionCollarAt(heatmap::CdiRasterWidget* raster,
                                                                             QPointF dataPoint,
                                                                             const QString& unresolved) const
{
    const int lineIndex = sectionLineIndex(raster);
    if (lineIndex < 0)
        return std::nullopt;
    const core::Line& line = m_window->dataModel()->dataset().lines.at(lineIndex);
    SectionCollar collar{&line, dataPoint.x(), {}};
    // A station found with a finite value replaces the picked x. For a pick at 103.2 and a found
    // station 100 the collar goes to 100; with none found it stays at 103.2.
    if (const core::Station* nearest = core::digitising::findAutoPickStation(line, dataPoint.x(), true);
        nearest && std::isfinite(nearest->station))
        collar.station = nearest->station;
    // The collar sits on the station's surface, whatever the RL of the pick.
    collar.position = stationPositionAt(line, collar.station);
    if (!collar.position.found) {
        showStatus(unresolved, 4500);
        return std::nullopt;
    }
    return collar;
}

// A name of blanks only counts as missing and the id is used. A real name is returned untrimmed,
// and the result is empty when the id is empty too.
QString WindowDrilling::SectionCollar::lineLabel() const
{
    return line->name.trimmed().isEmpty() ? line->id : line->name;
}

void WindowDrilling::placeDesignedHoleAtSectionPick(heatmap::CdiRasterWidget* raster, QPointF dataPoint)
{
    if (!pickReady(raster))
        return;
    // Checked here although sectionCollarAt checks it again, because that method gives no message
    // for a missing line.
    if (sectionLineIndex(raster) < 0) {
        showStatus(QStringLiteral("Select a section line before placing a drill collar."), 3500);
        return;
    }
    const std::optional<SectionCollar> collar =
        sectionCollarAt(raster, dataPoint, QStringLiteral("Could not resolve a finite surface RL for this section pick."));
    if (!collar)
        return;
    const core::Line& line = *collar->line;
    // The azimuth comes from the line's course at the station, else from the line's own value,
    // else it stays 0. Values that are not finite are passed over at both steps.
    double azimuth = 0.0;
    if (const std::optional<double> local = sectionAzimuthAtStation(line, collar->station); local && std::isfinite(*local))
        azimuth = *local;
    else if (std::isfinite(line.azimuthDegrees))
        azimuth = line.azimuthDegrees;
    const QString label = collar->lineLabel();
    const StationPosition& at = collar->position;
    QString error;
    // The label goes to the new hole as it is, even when empty; "(unnamed)" appears only in the
    // status text.
    if (m_drillingWindow->addDesignedHoleAt(label, at.east, at.north, at.rl, azimuth, &error))
        showStatus(QStringLiteral("Added planned hole at station %1 on line %2.")
                       .arg(QString::number(collar->station, 'f', 2), label.isEmpty() ? QStringLiteral("(unnamed)") : label),
                   3000);
    else
        showStatus(QStringLiteral("Drill design placement failed: %1").arg(error), 5000);
}

// Resolves the collar afresh at each drag step, so the hole follows the line's surface and the
// height of the pointer has no effect. Failures are reported at every step, success only at the
// last.
void WindowDrilling::moveDesignedHoleFromSectionDrag(heatmap::CdiRasterWidget* raster, const QString& holeId,
                                                     QPointF dataPoint, bool finished)
{
    if (!pickReady(raster))
        return;
    const std::optional<SectionCollar> collar =
        sectionCollarAt(raster, dataPoint, QStringLiteral("Could not resolve a finite surface RL for this section drag."));
    if (!collar)
        return;
    const StationPosition& at = collar->position;
    QString error;
    if (!m_drillingWindow->moveDesignedHole(holeId, at.east, at.north, at.rl, std::nullopt, QString(), &error,
                                            !finished)) {
        showStatus(QStringLiteral("Drill design move failed: %1").arg(error), 5000);
        return;
    }
    if (finished)
        showStatus(QStringLiteral("Moved planned hole at station %1 on line %2.")
                       .arg(QString::number(collar->station, 'f', 2), collar->lineLabel()),
                   3000);
}

// Also shows the message, so the callers test it last: a bad point is reported only when a move
// was possible otherwise.
bool WindowDrilling::finiteMapPoint(QPointF mapPoint) const
{
    if (std::isfinite(mapPoint.x()) && std::isfinite(mapPoint.y()))
        return true;
    showStatus(QStringLiteral("Plan move requires a finite map position."), 3500);
    return false;
}

void WindowDrilling::showMapMoveResult(bool moved, QPointF mapPoint, const QString& error) const
{
    if (moved)
        showStatus(QStringLiteral("Moved planned hole to map position (%1, %2).")
                       .arg(QString::number(mapPoint.x(), 'f', 2), QString::number(mapPoint.y(), 'f', 2)),
                   3000);
    else
        showStatus(QStringLiteral("Drill design move failed: %1").arg(error), 5000);
}

void WindowDrilling::moveDesignedHoleFromMapDrag(const QString& id, QPointF mapPoint, bool finished)
{
    if (!m_placementActive || !m_drillingWindow || !m_drillingWindow->isVisible() || !finiteMapPoint(mapPoint))
        return;
    QString error;
    // Only east and north come from the map, so no RL is passed, whereas a section drag passes the
    // surface RL. The last argument is true for every step before the drag ends.
    const bool moved = m_drillingWindow->moveDesignedHole(id, mapPoint.x(), mapPoint.y(), std::nullopt, std::nullopt,
                                                          QString(), &error, !finished);
    // Drag steps report only a refusal.
    if (!moved || finished)
        showMapMoveResult(moved, mapPoint, error);
}

// Moves the selected hole in one step to a point activated on a map. Without a selection it does
// nothing and shows no message.
void WindowDrilling::moveSelectedDesignedHoleToMapPoint(QPointF mapPoint)
{
    if (!m_placementActive || !m_drillingWindow || !m_drillingWindow->isVisible()
        || !m_drillingWindow->hasSelectedDesignedHole() || !finiteMapPoint(mapPoint))
        return;
    QString error;
    const bool moved = m_drillingWindow->moveSelectedDesignedHole(mapPoint.x(), mapPoint.y(), std::nullopt,
                                                                  std::nullopt, QString(), &error);
    showMapMoveResult(moved, mapPoint, error);
}

void WindowDrilling::clearCacheAndRefresh()
{
    // Only the finished overlays are dropped. m_sectionOverlayReuse is kept, so the next build for
    // a line can draw on its previous one.
    m_sectionOverlayCache.clear();
    refreshDrillingOverlays();
}

void WindowDrilling::refreshDrillingOverlays()
{
    if (const SectionPipeline* pipe = pipeline())
        for (int slot = 0; slot < pipe->slotCount(); ++slot)
            refreshSectionDrillingOverlay(slot);
    refreshLineContextDrillingOverlay();
    // Comes last because it asks the rasters which holes they show, which depends on the overlays
    // set just above.
    publishVisibleSectionHoleIds();
}

void WindowDrilling::refreshSectionDrillingOverlay(int slot)
{
    const SectionPipeline* pipe = pipeline();
    if (!pipe || slot < 0 || slot >= pipe->slotCount() || !pipe->plots().at(slot).raster)
        return;
    heatmap::CdiRasterWidget* raster = pipe->plots().at(slot).raster;
    const int lineIndex = pipe->plots().at(slot).renderedLine;
    core::DataModel* data = m_window->dataModel();
    // Raised before any overlay is set, also the empty one, so that publishVisibleSectionHoleIds
    // discards the ids it remembered.
    ++m_overlayGeneration;
    if (!m_model || !data || !m_model->configuration().showSection || lineIndex < 0 || lineIndex >= data->lineCount()) {
        // An empty overlay wipes the holes drawn before, for example after the section view was
        // switched off or the slot lost its line.
        raster->setDrillingOverlay({});
        return;
    }
    auto cached = m_sectionOverlayCache.constFind(lineIndex);
    if (cached == m_sectionOverlayCache.constEnd()) {
        QString error;
        std::shared_ptr<core::drilling::SectionOverlayReuse>& reuse = m_sectionOverlayReuse[lineIndex];
        if (!reuse)
            reuse = std::make_shared<core::drilling::SectionOverlayReuse>();
        core::drilling::DrillingOverlay overlay = core::drilling::buildSectionOverlay(
            m_model->holes(), m_model->configuration(), data->dataset().lines.at(lineIndex), &error, reuse.get());
        overlay.highlightedHoleId = m_selectedHoleId;
        ++m_sectionOverlayBuilds;
        m_lastReusedSectionHoles = reuse->reusedHoleCount();
        if (!error.isEmpty()) {
            qWarning().noquote() << error;
            showStatus(QStringLiteral("Drilling section: %1").arg(error), 10000);
        }
        // An overlay built with an error is cached too, so the message is not repeated for each
        // slot or refresh until the cache is cleared.
        cached = m_sectionOverlayCache.insert(lineIndex, std::move(overlay));
        // With 3 slots, the fourth line visited makes the size 4 and triggers pruning. It follows
        // the last use of reuse, a reference into the container that removal could invalidate.
        if (m_sectionOverlayReuse.size() > pipe->slotCount())
            pruneSectionOverlayReuse();
    }
    raster->setDrillingOverlay(*cached);
}

void WindowDrilling::pruneSectionOverlayReuse()
{
    QSet<int> shown;
    if (const SectionPipeline* pipe = pipeline())
        for (const SectionPipeline::PlotWidget& slot : pipe->plots())
            shown.insert(slot.renderedLine);
    // A slot without a line may add -1 to the set, which is harmless: keys are only made for valid
    // line indices.
    m_sectionOverlayReuse.removeIf([&](const auto& entry) { return !shown.contains(entry.key()); });
}

// Built anew at each call, without the cache the sections use, since there is just one such map.
void WindowDrilling::refreshLineContextDrillingOverlay()
{
    LineContextMapView* map = m_window ? m_window->controlColumns().left().lineContextMap() : nullptr;
    if (!map)
        return;
    if (!m_model || !m_model->configuration().showContext) {
        map->setDrillingOverlay({});
        return;
    }
    core::drilling::DrillingOverlay overlay = core::drilling::buildPlanOverlay(m_model->holes(), m_model->configuration());
    overlay.highlightedHoleId = m_selectedHoleId;
    map->setDrillingOverlay(overlay);
}

// Collects the hole ids of all visible sections for the Drilling window. A hole crossing two
// sections can be listed twice, as the lists are simply joined.
void WindowDrilling::publishVisibleSectionHoleIds()
{
    if (!m_drillingWindow)
        return;
    QStringList ids;
    QHash<const heatmap::CdiRasterWidget*, VisibleHoles> current;
    if (const SectionPipeline* pipe = pipeline())
        for (const SectionPipeline::PlotWidget& slot : pipe->plots())
            if (slot.raster && slot.raster->isVisible() && slot.renderedLine >= 0) {
                VisibleHoles known = m_visibleHoles.value(slot.raster);
                // Asks the raster again only if an overlay was set, the view moved or the widget
                // was resized. The generation is common to all rasters, so refreshing one slot
                // makes every visible one be asked again.
                if (known.overlayGeneration != m_overlayGeneration || known.view != slot.raster->viewRect()
                    || known.size != slot.raster->size()) {
                    known = {slot.raster->viewRect(), slot.raster->size(), m_overlayGeneration,
                             slot.raster->visibleDrillingHoleIds()};
                }
                ids += known.ids;
                current.insert(slot.raster, std::move(known));
            }
    // Only the sections there now are remembered.
    m_visibleHoles = std::move(current);
    m_drillingWindow->setVisibleSectionHoleIds(ids);
}

void WindowDrilling::showStatus(const QString& text, int timeoutMs) const
{
    if (m_window && m_window->statusBar())
        m_window->statusBar()->showMessage(text, timeoutMs);
}

}  // namespace mainwindow
