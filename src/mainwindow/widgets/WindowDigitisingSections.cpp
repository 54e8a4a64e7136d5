// Digitising on the sections: a click adds a node at the nearest CDI station, a drop moves one,
// a rubber band selects (or with the eraser deletes) nodes, Delete removes the selection.
#include "mainwindow/widgets/WindowDigitising.h"
#include "mainwindow/widgets/WindowAnnotations.h"
#include "mainwindow/widgets/WindowDigitisingAutoPick.h"

#include "core/CdiValues.h"
#include "core/DataModel.h"
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "digitising/AutoPick.h"
#include "digitising/DigitisingService.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QMessageBox>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

// An invalid sample changes nothing, so a new node keeps its default values and a moved node keeps
// the position and resistivity values it already carried.
void fillFromSample(core::digitising::Node& node, const core::SectionSample& sample)
{
    if (!sample.valid)
        return;
    node.east = sample.east;
    node.north = sample.north;
    node.resistivity = sample.value;
    node.depth = sample.depth;
}

// The nearest station with CDI values; the station itself outside their range.
double snapToCdiStation(const core::Line& line, double station)
{
    const core::Station* at = core::digitising::findAutoPickStation(line, station, true);
    return at && std::isfinite(at->station) ? at->station : station;
}

}  // namespace

// Joins one raster's signals to the digitising and annotation handlers. Each lambda captures the
// raster, so a handler can find which section, and so which line, the signal came from.
void WindowDigitising::connectSectionRaster(heatmap::CdiRasterWidget* raster)
{
    // Marked on the widget itself: the window's children outlive this object when it closes.
    static const char* const connected = "digitisingConnected";
    // A second call for the same raster stops here. Without the mark each signal would run its
    // handler twice, and one click would be handled as two edits.
    if (!raster || raster->property(connected).toBool())
        return;
    raster->setProperty(connected, true);
    // A finished pan or zoom ends the ghost line as an edit does.
    QObject::connect(raster, &heatmap::CdiRasterWidget::interactionFinished, m_window,
                     [this] { clearGhostLineUnlessSticky(); });
    // The ghost line is cleared after the edit, so the click is fully handled before the sections
    // are redrawn without it.
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizePointActivated, m_window,
                     [this, raster](QPointF point, Qt::KeyboardModifiers) {
                         handleSectionPointActivated(raster, point);
                         clearGhostLineUnlessSticky();
                     });
    QObject::connect(raster, &heatmap::CdiRasterWidget::middleClickActivated, m_window,
                     [this, raster](QPointF, Qt::KeyboardModifiers) { projectGhostLine(raster); });
    // The mode is read when the signal arrives, so one connection serves both kinds of drag.
    // Annotations receive the original RL as well; nodes are looked up by station alone, so it is
    // dropped for them.
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeNodeDragged, m_window,
                     [this, raster](double os, double orl, double ns, double nrl) {
                         if (annotationMode())
                             m_annotations->moveAnnotation(raster, os, orl, ns, nrl);
                         else
                             handleSectionNodeDragged(raster, os, ns, nrl);
                         clearGhostLineUnlessSticky();
                     });
    // A preview leaves the ghost line alone because the drag is still under way; the drop clears
    // it.
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeNodeDragPreview, m_window,
                     [this, raster](double os, double orl, double ps, double prl) {
                         if (annotationMode())
                             m_annotations->previewAnnotationDrag(raster, os, orl, ps, prl);
                         else
                             previewSectionNodeDrag(raster, os, ps, prl);
                     });
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeDragPreviewCleared, m_window,
                     [this, raster] { restoreSectionOverlays(sectionLinePath(raster)); });
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeNodeClicked, m_window,
                     [this, raster](double station, double rl, Qt::KeyboardModifiers) {
                         m_annotations->selectAnnotationAt(raster, station, rl);
                     });
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeNodeContextMenuRequested, m_window,
                     [this, raster](double station, QPoint screenPos, Qt::KeyboardModifiers) {
                         m_autoPick->showNodeContextMenu(raster, station, screenPos);
                     });
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeSelectionMade, m_window,
                     [this, raster](QRectF rect) { handleSectionSelection(raster, rect, false); });
    // The eraser band erases only while the current mode's own eraser is on. Annotations and nodes
    // have separate eraser flags, and with the relevant one off the band merely selects.
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeEraserSelectionMade, m_window,
                     [this, raster](QRectF rect) {
                         handleSectionSelection(raster, rect, annotationMode() ? annotationEraserMode() : m_eraserMode);
                     });
    // Outside both modes the key deletes nothing, and the mode test here also keeps it from
    // raising the edit mode message box of deleteSelectedDigitisingNodes. The ghost line is
    // cleared in every case.
    QObject::connect(raster, &heatmap::CdiRasterWidget::digitizeDeleteRequested, m_window,
                     [this](Qt::KeyboardModifiers) {
                         if (annotationMode())
                             deleteSelectedAnnotations();
                         else if (m_editMode)
                             deleteSelectedDigitisingNodes();
                         clearGhostLineUnlessSticky();
                     });
}

// The setting is read from the store on each call, so switching it takes effect at the next click,
// drop or pan.
void WindowDigitising::clearGhostLineUnlessSticky()
{
    if (!windowhelpers::store().sectionGroup().ghostLineSticky)
        clearGhostLineProjection();
}

// Shows the active surface of the clicked section on the other visible sections. A click on a
// section without a rendered line ends the present ghost line instead.
void WindowDigitising::projectGhostLine(heatmap::CdiRasterWidget* raster)
{
    int lineIndex = -1;
    const QString path = raster && m_service ? sectionLinePath(raster, &lineIndex) : QString();
    if (path.isEmpty() || lineIndex < 0) {
        clearGhostLineProjection();
        return;
    }
    buildGhostLineProjection(path, activeSurfaceIndex());
    // Redraws even when the build found nothing to project: the build has already dropped the
    // previous ghost line, which would otherwise stay on screen.
    redrawAllSections();
    const int count = int(m_ghost.projections.size());
    showStatus(count > 0 ? MainWindow::tr("Ghost line projected to %1 visible section(s)").arg(count)
                         : MainWindow::tr("Ghost line projection not available for visible sections"),
               4000);
}

// Fills m_ghost and draws nothing; the caller redraws. Stations and RLs are carried over
// unchanged, so a source node at station 120 appears at station 120 on every target section,
// whatever the lines' positions on the ground.
void WindowDigitising::buildGhostLineProjection(const QString& path, int surfaceIndex)
{
    // Reset before the checks, so that each early return leaves a ghost line with no source and no
    // projections rather than the previous one.
    m_ghost = GhostLine{};
    m_ghost.surfaceIndex = surfaceIndex;
    if (!m_service || !m_window || !m_window->dataModel() || path.isEmpty() || surfaceIndex < 1)
        return;
    const std::optional<core::digitising::DigitisedLine> surface = service()->surface(path, surfaceIndex);
    if (!surface)
        return;
    const QList<QPointF> points = ghostLinePoints(surface->nodes);
    if (points.size() < 2)
        return;
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot) {
        // A slot with no raster or no rendered line yields an empty target and is skipped below,
        // as is any slot that shows the source line itself.
        const QString target = pipe->plots().at(slot).raster && pipe->plots().at(slot).renderedLine >= 0
                                 ? slotLinePath(slot)
                                 : QString();
        if (!target.isEmpty() && target != path)
            m_ghost.projections.insert(target, points);
    }
    // The source path is set only when some section received the line. A build without targets
    // therefore looks the same as no ghost line to clearGhostLineProjection.
    if (!m_ghost.projections.isEmpty())
        m_ghost.sourcePath = path;
}

void WindowDigitising::clearGhostLineProjection()
{
    // This runs after most interactions on a section, so the early return spares a redraw of all
    // sections when there is no ghost line.
    if (m_ghost.sourcePath.isEmpty() && m_ghost.projections.isEmpty())
        return;
    m_ghost = GhostLine{};
    redrawAllSections();
}

void WindowDigitising::redrawAllSections()
{
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (pipe->plots().at(slot).raster)
            drawSectionDigitisingOverlays(slot, sectionDisplayStyle(slot));
}

// Turns nodes into a line of rising stations, or an empty list when fewer than two distinct
// stations remain. Original and interpolated nodes both count. For example (10, 100), (10.0005,
// 98), (20, 95) gives (10, 98), (20, 95).
QList<QPointF> ghostLinePoints(const QList<core::digitising::Node>& nodes)
{
    QList<QPointF> points;
    for (const core::digitising::Node& n : nodes)
        if (std::isfinite(n.station) && std::isfinite(n.rl))
            points.append(QPointF(n.station, n.rl));
    if (points.size() < 2)
        return {};
    // The sort must be stable: nodes at equal stations keep their list order, and the merge below
    // lets the later one decide the RL.
    std::stable_sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    QList<QPointF> kept;
    for (const QPointF& p : std::as_const(points)) {
        // A node this close to the last kept one moves its RL, not its station.
        if (!kept.isEmpty() && std::abs(p.x() - kept.last().x()) <= 0.001)
            kept.last().setY(p.y());
        else
            kept.append(p);
    }
    // Checked again because merging can reduce several nodes at one station to a single point,
    // which makes no line.
    return kept.size() > 1 ? kept : QList<QPointF>{};
}

// Finds the slot that holds the raster and returns its line path. For a raster in no slot the
// result is empty and *lineIndex is not written, so callers set it to -1 beforehand. A found slot
// can still report a negative index when no line is rendered.
QString WindowDigitising::sectionLinePath(const heatmap::CdiRasterWidget* raster, int* lineIndex) const
{
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (pipe->plots().at(slot).raster == raster) {
            if (lineIndex)
                *lineIndex = pipe->plots().at(slot).renderedLine;
            return slotLinePath(slot);
        }
    return {};
}

// Read from the panel on each call, with 12 when the column or its input does not exist. The drag
// and preview code raises smaller results to 1e-4 before matching nodes.
double WindowDigitising::stationTolerance() const
{
    const RightColumn* column = m_window ? m_window->controlColumns().right().rightColumn() : nullptr;
    return column && column->digitisingSnap ? column->digitisingSnap->value(0.0) : 12.0;
}

// A click has three possible meanings, tested in order: the collar of a planned hole, an
// annotation, then a node. The first two return before the edit mode test, so they work with node
// editing off.
void WindowDigitising::handleSectionPointActivated(heatmap::CdiRasterWidget* raster, QPointF point)
{
    // While a planned hole is being placed the pick is its collar, not a node.
    if (m_window && m_window->neighbours().drilling->designPlacementActive()) {
        m_window->neighbours().drilling->placeDesignedHoleAtSectionPick(raster, point);
        return;
    }
    if (annotationMode()) {
        m_annotations->placeAnnotationAt(raster, point);
        return;
    }
    if (!m_editMode || !m_service || !m_window || !m_window->dataModel())
        return;
    int lineIndex = -1;
    const QString path = sectionLinePath(raster, &lineIndex);
    core::DataModel* model = m_window->dataModel();
    if (path.isEmpty() || lineIndex < 0 || lineIndex >= model->lineCount())
        return;
    const core::Line& line = model->dataset().lines.at(lineIndex);
    // Snapping comes before sampling, so the stored values belong to the station the node will
    // have. Only the station snaps: with CDI stations at 100 and 105, a click at 103.2 gives a
    // node at 105 with the RL as clicked.
    const double station = snapToCdiStation(line, point.x());
    const double rl = point.y();
    const int n = activeSurfaceIndex();
    core::digitising::DigitisedSurface* surface = m_service->surface(path, n);
    if (!surface)
        return;
    core::digitising::Node existing;
    // Looked up before the upsert, while the surface is still unchanged. The result matters only
    // if the upsert changes nothing: the click then selects the node already there.
    const bool near = findOriginalNodeNear(surface, station, rl, stationTolerance(),
                                           sectionRlTolerance(raster->viewRect(), raster->height()), &existing);
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    core::digitising::Node node;
    node.station = station;
    node.rl = rl;
    node.original = true;
    node.line = line.id.isEmpty() ? path : line.id;
    fillFromSample(node, core::sampleSectionValueAt(line, station, rl, int(cdi.dataType), cdi.dataScalar));
    // Each edit in these handlers calls this before its service call; keep that order, so that it
    // runs while the surface still has its old nodes.
    rememberEditedSurface(path, n);
    if (m_service->upsertNode(path, n, node, true)) {
        selectDigitisingNode(path, n, node.station);
        reinterpolateSurface(path, n);
    } else if (near) {
        selectDigitisingNode(path, n, existing.station);
    }
}

// Applies a finished drag. Either station or the RL may arrive as a non-finite number, and the
// missing one is filled from the dragged node where possible; if no usable position results,
// nothing changes.
void WindowDigitising::handleSectionNodeDragged(heatmap::CdiRasterWidget* raster, double originalStation,
                                                double newStation, double newRl)
{
    if (annotationMode() || !m_editMode || !m_service || !m_window || !m_window->dataModel())
        return;
    int lineIndex = -1;
    const QString path = sectionLinePath(raster, &lineIndex);
    const int n = activeSurfaceIndex();
    core::DataModel* model = m_window->dataModel();
    core::digitising::DigitisedSurface* surface = m_service->surface(path, n);
    if (!surface || lineIndex < 0 || lineIndex >= model->lineCount())
        return;
    const core::Line& line = model->dataset().lines.at(lineIndex);
    // The floor lets a node still be matched at its own station, despite rounding, when the
    // tolerance is set to zero.
    const double t = std::max(stationTolerance(), 1e-4);

    // The dragged original node when there is one, else a new node at the drop.
    core::digitising::Node node;
    node.original = true;
    node.line = line.id.isEmpty() ? path : line.id;
    double oldStation = originalStation;
    double moveTolerance = t;
    if (std::isfinite(originalStation)) {
        const int i = nearestOriginalNodeIndex(surface->nodes, originalStation, t);
        if (i >= 0) {
            // The whole node is copied, so whatever else it carries, such as its auto-pick rule
            // and stop, survives the move. Only position, sampled values and an empty line key are
            // replaced afterwards.
            node = surface->nodes.at(i);
            // The stored station replaces the reported one, because the move below searches within
            // only 1e-4 and the raster's value may be further off than that.
            oldStation = node.station;
            // The service moves the first node within the tolerance; on closely spaced
            // stations that may be a neighbour, so name this node exactly.
            moveTolerance = 1e-4;
        } else {
            node.station = originalStation;
        }
    } else {
        node.station = newStation;
    }
    // The drop station comes first, then the node's own, then the reported original. The chosen
    // one is snapped to a CDI station as for a click.
    double s = std::isfinite(newStation) ? newStation : (std::isfinite(node.station) ? node.station : originalStation);
    const double r = std::isfinite(newRl) ? newRl : node.rl;  // a drop without an RL keeps the node's
    s = std::isfinite(s) ? snapToCdiStation(line, s) : s;
    if (!std::isfinite(s) || !std::isfinite(r))
        return;
    node.station = s;
    node.rl = r;
    if (node.line.isEmpty())
        node.line = line.id.isEmpty() ? path : line.id;
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    fillFromSample(node, core::sampleSectionValueAt(line, s, r, int(cdi.dataType), cdi.dataScalar));
    rememberEditedSurface(path, n);
    // Without a finite original station there is nothing to move from, so the drop adds a node
    // instead.
    const bool changed = std::isfinite(oldStation) ? m_service->moveNode(path, n, oldStation, node, moveTolerance)
                                                   : m_service->upsertNode(path, n, node, true);
    // Selected even when nothing changed, so a node dropped back where it was ends up selected.
    selectDigitisingNode(path, n, s);
    if (changed)
        reinterpolateSurface(path, n);
}

// Shows what a drop here would give, working on a copy of the nodes. The service is only read, so
// an abandoned drag is undone by restoreSectionOverlays redrawing the section, with no data to put
// back.
void WindowDigitising::previewSectionNodeDrag(heatmap::CdiRasterWidget* raster, double originalStation,
                                              double previewStation, double previewRl)
{
    if (annotationMode() || !m_editMode || !m_service || !m_window || !m_window->dataModel()
        || !std::isfinite(previewStation) || !std::isfinite(previewRl))
        return;
    const QString path = sectionLinePath(raster);
    const int n = activeSurfaceIndex();
    const core::digitising::DigitisedSurface* surface = path.isEmpty() ? nullptr : m_service->surface(path, n);
    const core::Line* line = surface ? resolveLineByName(path) : nullptr;
    if (!line || surface->nodes.isEmpty())
        return;
    QList<core::digitising::Node> copy = surface->nodes;
    const double t = std::max(stationTolerance(), 1e-4);
    const QString lineKey = line->id.isEmpty() ? path : line->id;
    const double p = snapToCdiStation(*line, previewStation);
    int index = nearestOriginalNodeIndex(copy, std::isfinite(originalStation) ? originalStation : p, t);
    // A finite original station means an existing node was grabbed. If none matches, the preview
    // stops rather than showing an added node; only a drag without an original station may add
    // one.
    if (index < 0 && std::isfinite(originalStation))
        return;
    if (index < 0) {
        // A new node takes its rule from the original neighbour on the left, else on the right.
        core::digitising::Node added;
        added.original = true;
        const core::digitising::Node* left = nullptr;
        const core::digitising::Node* right = nullptr;
        // With originals at 100 and 200, a new node at 150 takes its rule from 100, and one at 80
        // takes it from 200. Interpolated nodes are passed over.
        for (const core::digitising::Node& node : std::as_const(copy)) {
            if (!node.original || !std::isfinite(node.station))
                continue;
            if (node.station < p && (!left || node.station > left->station))
                left = &node;
            if (node.station > p && (!right || node.station < right->station))
                right = &node;
        }
        // The rule must be read before the append: left and right point into copy, and appending
        // can move its elements.
        if (const core::digitising::Node* from = left ? left : right) {
            added.autoPickRule = from->autoPickRule;
            added.autoPickStop = from->autoPickStop;
        }
        copy.append(added);
        index = int(copy.size()) - 1;
    }
    // Taken after any append for the same reason. Do not use this reference once the rebuild below
    // has run, since that call may alter the list.
    core::digitising::Node& dragged = copy[index];
    dragged.station = p;
    dragged.rl = previewRl;
    dragged.line = lineKey;
    const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
    fillFromSample(dragged, core::sampleSectionValueAt(*line, p, previewRl, int(cdi.dataType), cdi.dataScalar));
    // Interpolated nodes are recomputed from the originals with the dragged one in its new place,
    // so the line between nodes follows the pointer.
    core::digitising::rebuildInterpolatedNodes(*line, copy, t, int(cdi.dataType), cdi.dataScalar,
                                               line->name.isEmpty() ? path : line->name);

    QList<heatmap::DigitisedNode> nodes = buildRasterNodes(copy, path, n);
    // The rebuild may have reordered the list, so the dragged node is found again by station. A
    // quarter of the tolerance limits the match: 12 gives 3, and very small tolerances are held at
    // 0.001.
    const double near = std::max(t * 0.25, 0.001);
    for (heatmap::DigitisedNode& node : nodes)
        if (node.manual && std::isfinite(node.dataPoint.x()) && std::abs(node.dataPoint.x() - p) <= near) {
            node.selected = true;
            break;
        }
    const SectionPipeline* pipe = pipeline();
    // No break after a match: the same line can be open in several slots, and each must show the
    // same preview.
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (pipe->plots().at(slot).raster && slotLinePath(slot) == path)
            pipe->plots().at(slot).raster->setDigitizedNodes(nodes);
}

// An empty path redraws nothing; without that test it would match every slot whose own path is
// empty.
void WindowDigitising::restoreSectionOverlays(const QString& linePath)
{
    const SectionPipeline* pipe = pipeline();
    for (int slot = 0; pipe && slot < pipe->slotCount(); ++slot)
        if (pipe->plots().at(slot).raster && !linePath.isEmpty() && slotLinePath(slot) == linePath)
            drawSectionDigitisingOverlays(slot, sectionDisplayStyle(slot));
}

// Selects the original nodes inside a band, and deletes them when erase is set. The band is in
// data coordinates, with station along x and RL along y.
void WindowDigitising::handleSectionSelection(heatmap::CdiRasterWidget* raster, QRectF rect, bool erase)
{
    // isValid already refuses a band with zero or negative width or height, so a mere click never
    // replaces the selection here.
    if (!(m_editMode || annotationMode()) || !rect.isValid())
        return;
    if (annotationMode()) {
        m_annotations->selectAnnotationsInside(raster, rect, erase);
        return;
    }
    const QString path = sectionLinePath(raster);
    const int n = activeSurfaceIndex();
    const core::digitising::DigitisedSurface* surface = m_service && !path.isEmpty() ? m_service->surface(path, n) : nullptr;
    if (!surface)
        return;
    const QRectF r = rect.normalized();
    if (!(r.width() > 0.0) || !(r.height() > 0.0))
        return;
    QList<double> stations;
    // The edges count as inside: a band over stations 100 to 150 and RLs 20 to 60 takes a node at
    // (150, 60). After normalising, top is the lower RL, whichever way the section is drawn.
    for (const core::digitising::Node& node : surface->nodes)
        if (node.original && std::isfinite(node.station) && std::isfinite(node.rl) && r.left() <= node.station
            && node.station <= r.right() && r.top() <= node.rl && node.rl <= r.bottom())
            stations.append(node.station);
    QStatusBar* status = m_window->statusBar();
    // An empty band also drops the former selection, so a following Delete cannot remove nodes
    // selected earlier.
    if (stations.isEmpty()) {
        clearDigitisingNodeSelection();
        status->showMessage(MainWindow::tr("No manual nodes inside selection."), 2500);
        return;
    }
    // Must precede the deletion, which takes its nodes from the stored selection and not from this
    // list.
    setDigitisingNodeSelection(path, n, stations);
    if (erase)
        deleteSelectedDigitisingNodes();
    else if (m_nodeSelection)
        status->showMessage(MainWindow::tr("Selected %1 node(s). Press Delete to remove.").arg(m_nodeSelection->stations.size()), 4000);
}

// A node selection takes precedence over the single selected node, and one call handles only one
// of them. The two paths differ: the first rebuilds a copy and replaces all nodes at once, the
// second deletes through the service and reinterpolates afterwards.
void WindowDigitising::deleteSelectedDigitisingNodes()
{
    if (!m_window)
        return;
    if (!m_service) {
        QMessageBox::information(m_window, MainWindow::tr("Digitising"), MainWindow::tr("Digitising service is not ready yet."));
        return;
    }
    if (!m_editMode) {
        QMessageBox::information(m_window, MainWindow::tr("Digitising"), MainWindow::tr("Enable edit mode to delete nodes."));
        return;
    }
    QStatusBar* status = m_window->statusBar();
    if (hasDigitisingNodeSelection()) {
        // A copy, because the selection is cleared further down and its path and stations are
        // needed until then.
        const NodeSelection selection = *m_nodeSelection;
        const core::digitising::DigitisedSurface* surface = m_service->surface(selection.linePath, selection.surfaceIndex);
        // The surface may have gone since the selection was made; such a stale selection is
        // dropped without a message.
        if (!surface) {
            clearDigitisingSelections();
            return;
        }
        QList<core::digitising::Node> copy = surface->nodes;
        rememberEditedSurface(selection.linePath, selection.surfaceIndex);
        // Exactly the selected originals: a node beside the band, within the snap tolerance of a
        // selected one, is not the user's selection.
        const auto selected = [&selection](const core::digitising::Node& node) {
            // With a snap tolerance of 12 and originals at 100 and 105, selecting 100 removes only
            // 100, because 105 is 5 away and the limit is 1e-4.
            return node.original && std::isfinite(node.station)
                && std::any_of(selection.stations.cbegin(), selection.stations.cend(),
                               [&node](double s) { return std::isfinite(s) && std::abs(node.station - s) <= 1e-4; });
        };
        const auto removed = copy.removeIf(selected);
        if (removed == 0) {
            status->showMessage(MainWindow::tr("No nodes found inside the selection."), 3000);
            clearDigitisingSelections();
            return;
        }
        // The interpolated nodes in the copy still follow the removed originals, so they are
        // rebuilt before the copy is handed over. If the path resolves to no line they go in as
        // they are.
        if (const core::Line* line = resolveLineByName(selection.linePath)) {
            const settings::CdiDataSettings cdi = windowhelpers::store().cdiDataGroup();
            core::digitising::rebuildInterpolatedNodes(*line, copy, stationTolerance(), int(cdi.dataType), cdi.dataScalar,
                                                       line->name.isEmpty() ? selection.linePath : line->name);
        }
        if (m_service->replaceNodes(selection.linePath, selection.surfaceIndex, copy, false))
            status->showMessage(MainWindow::tr("Deleted %1 node(s).").arg(removed), 3000);
        else
            status->showMessage(MainWindow::tr("Failed to delete the selected nodes."), 4000);
        clearDigitisingSelections();
        return;
    }
    if (m_selectedNode && !m_selectedNode->linePath.isEmpty() && std::isfinite(m_selectedNode->station)) {
        // Copied so that the path and station stay usable whatever the calls below do to the
        // current selection.
        const SelectedNode node = *m_selectedNode;
        rememberEditedSurface(node.linePath, node.surfaceIndex);
        // The selected node by its own station first: a neighbour may lie within the tolerance.
        if (m_service->deleteNode(node.linePath, node.surfaceIndex, node.station, 1e-4, true)
            || m_service->deleteNode(node.linePath, node.surfaceIndex, node.station, stationTolerance(), true)) {
            reinterpolateSurface(node.linePath, node.surfaceIndex);
            clearDigitisingSelections();
        } else {
            // The selection is kept when no node was found; only a successful deletion clears it.
            status->showMessage(MainWindow::tr("No node found near station %1.").arg(node.station, 0, 'f', 2), 3000);
        }
        return;
    }
    // Reached only with no node selection and no usable single node, which needs both a line path
    // and a finite station.
    QMessageBox::information(m_window, MainWindow::tr("Digitising"), MainWindow::tr("Select a node to delete first."));
}

}  // namespace mainwindow
