// The grid window's map views: creation and wiring, the view array, titles, markers, overlays and
// the view-rectangle synchronisation.

#include "grid/widgets/TilvaneWindow.h"

#include "grid/widgets/GridProbeState.h"

#include "core/EnvFlag.h"
#include "core/PerfLog.h"
#include "grid/DigitisingEditor.h"
#include "grid/widgets/GridViewHandlers.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "heatmap/widgets/RasterWidgetFactory.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "maps/overlays/widgets/OverlayFileReads.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "views/widgets/PlanMapSpatialOverlays.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "views/widgets/PlanMapDrilling.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

// Shows warnings and worse by default, so the info line about the first painted grid needs the
// category to be switched on.
Q_LOGGING_CATEGORY(lcTilvaneView, "tessaron.tilvane.view", QtWarningMsg)

namespace {

// Lightness runs from 0 to 255, so 128 splits it in the middle: a window colour of 240 gives
// white, one of 40 gives black.
QColor themeBackground(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() >= 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// Compares with an absolute tolerance of one millionth, so rounding in a view does not pass for a
// move. Edges at 10 and 10.0000005 are equal, edges at 10 and 10.00001 are not.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return std::abs(a.left() - b.left()) <= 1e-6 && std::abs(a.top() - b.top()) <= 1e-6
           && std::abs(a.width() - b.width()) <= 1e-6 && std::abs(a.height() - b.height()) <= 1e-6;
}

}  // namespace

// Builds one map view and brings it to the window's present state, so a view added late behaves
// like the earlier ones. The caller has to append it to m_mapViews; until then recordIndexForView
// does not know it and refreshes that walk the array pass it by.
heatmap::PlanMapRasterWidget* TilvaneWindow::createMapView(QWidget* parent)
{
    using View = heatmap::PlanMapRasterWidget;
    View* view = heatmap::createGridWindowRasterWidget(envFlag("TESSARON_TILVANE_GPU", false),
                                                       envFlag("TESSARON_PLANMAP_GPU", false), parent);
    view->setObjectName(QStringLiteral("TilvaneMap"));
    // The grid's title sits above its picture, never over it.
    view->setCaptionBand(true);

    connect(view, &View::drillingHoleActivated, this, &TilvaneWindow::drillingHoleActivated);
    // Drags are passed on only while holes are being placed, even though the view may report them
    // at other times.
    connect(view, &View::drillingHoleDragged, this, [this](const QString& id, QPointF point, bool finished) {
        if (m_designPlacementMode)
            emit drillingDesignHoleDragged(id, point, finished);
    });
    connect(view, &View::drillingHoleDragCancelled, this, [this] {
        if (m_drillingSource)
            m_drillingSource->clearDesignPreview();
    });
    connect(view, &View::viewRectChanged, this, [this, view](QRectF rect) { handleViewRectChanged(view, rect); });
    connect(view, &View::hoverDataChanged, this, [this, view](QPointF point) {
        // setCursorMarkerOnViews raises this flag while it sets markers. A hover report caused by
        // that is ignored here, or markers and hover handling could set each other off.
        if (m_cursorMarkerUpdating)
            return;
        handleGridHover(view, point);
        m_viewHandlers->handleGridHover(view, point);
    });
    // Hole placement and digitising share this click signal, and placement goes first.
    connect(view, &View::digitizePointActivated, this, [this, view](QPointF point, Qt::KeyboardModifiers) {
        if (m_designPlacementMode)
            emit drillingDesignPointActivated(point);
        else
            m_viewHandlers->handleDigitisingMapClick(view, point);
    });
    connect(view, &View::digitizeSelectionMade, this,
            [this](QRectF rect) { m_viewHandlers->selectDigitisingNodesInRect(rect); });
    connect(view, &View::digitizeEraserSelectionMade, this,
            [this](QRectF rect) { m_viewHandlers->eraseDigitisingNodesInRect(rect); });
    connect(view, &View::digitizeNodeDragged, this, [this](double ox, double oy, double nx, double ny) {
        m_viewHandlers->moveDigitisingNode(ox, oy, nx, ny);
    });
    connect(view, &View::digitizeNodeDragPreview, this, [this](double ox, double oy, double px, double py) {
        m_viewHandlers->previewDigitisingNodeDrag(ox, oy, px, py);
    });
    // The view clearing its drag preview is taken as the end of the edit.
    connect(view, &View::digitizeDragPreviewCleared, this, [this] { m_viewHandlers->finishDigitisingEdit(); });
    connect(view, &View::digitizeNodeClicked, this, [this](double x, double y, Qt::KeyboardModifiers modifiers) {
        m_viewHandlers->handleDigitisingNodeClicked(x, y, modifiers);
    });
    connect(view, &View::digitizeDeleteRequested, this,
            [this](Qt::KeyboardModifiers) { m_viewHandlers->deleteDigitisingNodes(); });

    // Equal scales on both axes.
    view->setFitMode(1);
    view->update();
    view->setVerticalExaggeration(1.0);
    // Needed at creation, because refreshDrillingOverlay reaches only views already in the array.
    if (m_drillingSource)
        view->setDrillingOverlay(drillingOverlay());
    const QColor background = themeBackground(palette());
    view->setBackgroundColours(background, background);
    // Lets eventFilter see this view's resizes, clicks and first paint.
    view->installEventFilter(this);
    view->setDigitizeLineVisible(false);
    view->setDigitizeStyle(m_digitiseNodeSize, m_digitiseLineWidth, QColor(QStringLiteral("#f97316")),
                           QColor(QStringLiteral("#00e5ff")));
    view->setDigitizeNodesVisible(m_showDigitiseNodes && m_digitising->editMode);
    // Placing a designed hole relies on the same point picking as digitising, so either mode turns
    // it on. The click handler connected above tells the two apart.
    view->setDigitizeEditEnabled(m_digitising->editMode || m_designPlacementMode);
    view->setDigitizeEraserEnabled(m_digitising->eraserMode);
    if (!m_digitisingNodes.isEmpty())
        view->setDigitizedNodes(m_digitisingNodes);
    view->setDrillingHoleDragEnabled(m_designPlacementMode);
    view->setNodePickEnabled(m_digitisingSelectionMode);
    view->setGridOverlayVisible(m_showGridOverlay);
    applySpatialOverlaysToView(view);

    // The views paint themselves, so the highlight border of their style sheet is drawn by a
    // child that inherits the sheet and lets the pointer through.
    auto* highlight = new QWidget(view);
    // eventFilter finds the child by this name when the view is resized, so the two strings must
    // stay the same.
    highlight->setObjectName(QStringLiteral("TilvaneMapHighlight"));
    highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    highlight->setAttribute(Qt::WA_StyledBackground);
    highlight->setGeometry(view->rect());
    highlight->show();
    return view;
}

// Joins two parallel lists: entry i of m_viewRecordIndex belongs to view i. Gives -1 for an
// unknown view and for a spare view beyond the assigned panels. The index is not checked against
// m_records, so callers test its range themselves.
int TilvaneWindow::recordIndexForView(const QWidget* view) const
{
    for (int i = 0; i < m_mapViews.size(); ++i) {
        if (m_mapViews[i] == view)
            return i < m_viewRecordIndex.size() ? m_viewRecordIndex[i] : -1;
    }
    return -1;
}

// Notes the rectangle a view has moved to and leaves passing it on to the sync timer. Each further
// change restarts the 8 ms, so changes that follow more closely share one timeout. Without a timer
// the other views follow at once.
void TilvaneWindow::handleViewRectChanged(heatmap::PlanMapRasterWidget* view, const QRectF& rect)
{
    // zoomToRect moves the views with these flags up. Without the test, a view's own change report
    // would start the next round of syncing.
    if (m_syncingViews || m_applyingViewRect)
        return;
    const QRectF r = rect.normalized();
    // Written as "not greater than zero" so that NaN sides are refused too.
    if (!r.isValid() || !(r.width() > 0) || !(r.height() > 0))
        return;
    // A report of the rectangle already noted starts nothing, which also stops echoes that differ
    // only by rounding.
    if (m_viewRect.isValid() && sameRect(m_viewRect, r))
        return;
    m_viewRect = r;
    m_viewRectSource = view;
    m_viewRectPending = true;
    const int index = recordIndexForView(view);
    // The record's id is kept and not its index, since the list may change before the timer fires.
    // An id of -1 stands for no record.
    m_viewRectRecordId = (index >= 0 && index < m_records.size()) ? m_records[index].recordId : -1;
    if (m_viewSyncTimer)
        m_viewSyncTimer->start(8);
    else
        zoomToRect(r, view, true);
}

// Hands the noted rectangle to its record and to the other views. Does nothing when no change is
// waiting, for instance after zoomToRect has cancelled it.
void TilvaneWindow::applyPendingView()
{
    if (!m_viewRectPending)
        return;
    m_viewRectPending = false;
    const QRectF rect = m_viewRect;
    if (!rect.isValid() || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    for (GridRecord& record : m_records) {
        if (record.recordId == m_viewRectRecordId) {
            record.viewStateValid = true;
            record.viewRect = rect;
            // Restarts the delay, so a run of view changes ends in one timeout and not one for
            // each change.
            m_recordSaveTimer->start(250);
        }
    }
    // Stays up for the whole call, including the viewRectChanged signal that zoomToRect emits
    // after it has dropped m_syncingViews. A listener that moves a view in reply therefore does
    // not set off another sync.
    m_applyingViewRect = true;
    zoomToRect(rect, m_viewRectSource, true);
    m_applyingViewRect = false;
}

// Shows the rectangle in the views that are not hidden and have content, apart from `except`, the
// view it came from. An empty or invalid rectangle is ignored and emits nothing.
void TilvaneWindow::zoomToRect(const QRectF& rect, const QWidget* except, bool emitSignal)
{
    const QRectF r = rect.normalized();
    if (!r.isValid() || !(r.width() > 0) || !(r.height() > 0))
        return;
    // Without a source view this is a command from outside, and it overrides a sync still waiting.
    // Otherwise the timer could bring the older rectangle back a moment later.
    if (!except) {
        if (m_viewSyncTimer)
            m_viewSyncTimer->stop();
        m_viewRectPending = false;
        m_viewRectSource = nullptr;
        m_viewRectRecordId = -1;
    }
    m_syncingViews = true;
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        if (view == except || view->isHidden() || !view->hasContent())
            continue;
        view->setViewRect(r, false, 1);
    }
    m_syncingViews = false;
    if (emitSignal)
        emit viewRectChanged(r);
}

// Shows `count` panels, at least one. Missing views are created, and surplus ones are hidden and
// kept, so a later increase can use them again with their state.
void TilvaneWindow::setPanelCount(int count)
{
    if (!m_viewGridLayout)
        return;
    count = std::max(count, 1);
    const auto [rows, columns] = grid::gridTileShape(m_layoutMode, m_layoutCount, count);
    while (m_mapViews.size() < count)
        m_mapViews.append(createMapView(m_viewArea));
    if (m_drillingSource)
        refreshDrillingOverlay();
    // The layout already has this shape, so only visibility is set and the costlier rebuild is
    // skipped.
    if (count == m_laidOutCount && rows == m_laidOutRows && columns == m_laidOutColumns) {
        for (int i = 0; i < m_mapViews.size(); ++i)
            m_mapViews[i]->setVisible(i < count);
        // Panels that are new get record 0 until someone assigns another, and entries of removed
        // panels are cut off.
        m_viewRecordIndex.resize(count, 0);
        return;
    }
    while (QLayoutItem* item = m_viewGridLayout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->hide();
        // Deletes only the layout's item. The widget belongs to its parent and stays in
        // m_mapViews.
        delete item;
    }
    // A grid layout remembers stretch factors even for rows and columns that are now empty. Going
    // from two by two to a single view would otherwise leave half the width and height blank.
    for (int i = 0; i < m_mapViews.size(); ++i) {
        m_viewGridLayout->setRowStretch(i, 0);
        m_viewGridLayout->setColumnStretch(i, 0);
    }
    // Fills row by row: with three columns, view 4 goes to row 1, column 1.
    for (int i = 0; i < count; ++i) {
        m_viewGridLayout->addWidget(m_mapViews[i], i / columns, i % columns);
        m_mapViews[i]->show();
    }
    for (int r = 0; r < rows; ++r)
        m_viewGridLayout->setRowStretch(r, 1);
    for (int c = 0; c < columns; ++c)
        m_viewGridLayout->setColumnStretch(c, 1);
    m_viewRecordIndex.resize(count, 0);
    m_laidOutCount = count;
    m_laidOutRows = rows;
    m_laidOutColumns = columns;
    // Lays the views out now and not at the next layout event, so code that follows finds their
    // final sizes.
    m_viewGridLayout->activate();
}

void TilvaneWindow::applyPanelBackgroundForTheme()
{
    const QColor colour = themeBackground(palette());
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews))
        view->setBackgroundColours(colour, colour);
}

// Gives each view that is not hidden its title and marks the panels of the current grid with a
// border. The rules come from the editor if it exists, so text not yet saved counts too; otherwise
// the stored setting is used.
void TilvaneWindow::updatePanelTitles()
{
    const auto* rulesEdit = findChild<QPlainTextEdit*>(QStringLiteral("TilvaneSectionExportRulesEdit"));
    const QString rulesText = rulesEdit ? rulesEdit->toPlainText()
                                        : settingValue(QStringLiteral("tilvane/sectionExport/descriptionRules")).toString();
    const QList<grid::DescriptionRule> rules = grid::parseDescriptionRules(rulesText);
    const QColor highlight = palette().color(QPalette::Highlight);
    for (int i = 0; i < m_mapViews.size(); ++i) {
        heatmap::PlanMapRasterWidget* view = m_mapViews[i];
        if (view->isHidden())
            continue;
        // Checked against both lists, because a panel may have no entry and an entry may point
        // past the end of the records. Such a panel gets an empty title and no border.
        const int r = i < m_viewRecordIndex.size() ? m_viewRecordIndex[i] : -1;
        const bool hasRecord = r >= 0 && r < m_records.size();
        const QString name = hasRecord ? m_records[r].name : QString();
        const QString description =
            hasRecord ? grid::describeByRules(QFileInfo(m_records[r].path).fileName(), rules) : QString();
        // Reads "name | description" when both are present, and just the name when the rules give
        // no description.
        const QString title = (!name.isEmpty() && !description.isEmpty())
                                  ? QStringLiteral("%1 | %2").arg(name, description)
                                  : name;
        // The sheet is set on the view, but it is the highlight child from createMapView that
        // paints the border.
        view->setStyleSheet(hasRecord && r == m_currentIndex
                                ? QStringLiteral("border: 3px solid rgba(%1,%2,%3,255);")
                                      .arg(highlight.red())
                                      .arg(highlight.green())
                                      .arg(highlight.blue())
                                : QString());
        view->setValueLabel(title);
    }
}

// Puts a marker at the same map point in the other visible views; the source view has the pointer
// itself. Passing no marker sends a default one to each visible view in place of the earlier one.
void TilvaneWindow::setCursorMarkerOnViews(const std::optional<QPointF>& marker, const QWidget* source)
{
    m_cursorMarkerUpdating = true;
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        if (view->isHidden())
            continue;
        heatmap::CdiRasterWidget::CursorMarker m;
        if (marker && view != source) {
            m.dataPoint = *marker;
            m.visible = true;
        }
        view->setCursorMarker(m);
    }
    m_cursorMarkerUpdating = false;
}

// Builds the view's own overlay type from the window's stored layers. It reads no files, so it is
// cheap enough to call for each new view and after the window is shown.
void TilvaneWindow::applySpatialOverlaysToView(heatmap::PlanMapRasterWidget* view)
{
    if (!view)
        return;
    QList<heatmap::PlanMapRasterWidget::VectorOverlay> layers;
    layers.reserve(m_spatialOverlayLayers.size());
    for (const OverlayLayer& layer : std::as_const(m_spatialOverlayLayers))
        layers.append({layer.polylines, layer.points, layer.colour});
    view->setVectorOverlays(layers);
}

namespace {
const QString kSpatialOverlaysKey = QStringLiteral("tilvane/spatialOverlays");
}

// Project-scoped lists store paths relative to the project folder; application-scoped ones absolute.
static QString overlayBaseFolder(int settingsScope)
{
    return settingsScope == 0 ? settings::AppSettings::instance().io().projectFolder() : QString();
}

// Reads the overlay list from the settings only if this window owns it. A model owned elsewhere
// keeps its contents and is merely drawn again.
void TilvaneWindow::restoreSpatialOverlays()
{
    if (!m_spatialOverlayModel)
        return;
    if (m_spatialOverlayPanel) {
        QString folder = m_options.workingFolder.trimmed();
        if (folder.isEmpty() && m_options.settingsScope != 1)
            folder = settings::AppSettings::instance().startupProjectPath().trimmed();
        m_spatialOverlayPanel->setBrowseFolder(folder);
    }
    if (m_ownsSpatialOverlays) {
        // Loading alters the model piece by piece. With the flag up, saveSpatialOverlays and
        // applySpatialOverlays return at once, so a half-read list is neither stored nor drawn;
        // the call at the end draws it complete.
        m_restoringSpatialOverlays = true;
        m_spatialOverlayModel->loadFromJson(settingValue(kSpatialOverlaysKey).toString(),
                                            overlayBaseFolder(m_options.settingsScope));
        m_restoringSpatialOverlays = false;
    }
    applySpatialOverlays();
}

void TilvaneWindow::saveSpatialOverlays()
{
    if (!m_spatialOverlayModel || !m_ownsSpatialOverlays || m_restoringSpatialOverlays)
        return;
    // Must use the same base folder as restoreSpatialOverlays, or relative paths would be resolved
    // against another place when read back.
    setSettingValue(kSpatialOverlaysKey, m_spatialOverlayModel->toJson(overlayBaseFolder(m_options.settingsScope)));
}

// Clears the held file reads first, so that the pass that follows goes back to the files. An owned
// list is also read from the settings again.
void TilvaneWindow::reloadSpatialOverlays()
{
    if (m_spatialOverlaySource)
        m_spatialOverlaySource->reads()->clear();
    if (m_ownsSpatialOverlays)
        restoreSpatialOverlays();
    else
        applySpatialOverlays();
}

// Loads the overlays' shapes, turns them into the window's layers and hands those to the views.
// The layers are kept in m_spatialOverlayLayers, from which createMapView serves views that are
// added later.
void TilvaneWindow::applySpatialOverlays()
{
    if (!m_spatialOverlaySource || m_restoringSpatialOverlays)
        return;
    const std::optional<QList<planmap::LoadedSpatialOverlay>> loaded =
        m_spatialOverlayCache->load(*m_spatialOverlaySource, [this](const QString& text) { showStatus(text, 8000); });
    // An incomplete pass marked a file unavailable; the pass that notification runs draws.
    if (!loaded)
        return;
    m_spatialOverlayLayers.clear();
    m_spatialOverlayLayers.reserve(loaded->size());
    for (const planmap::LoadedSpatialOverlay& overlay : *loaded)
        m_spatialOverlayLayers.append({{overlay.shapes->lines.cbegin(), overlay.shapes->lines.cend()},
                                       overlay.shapes->points, overlay.colour});
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews))
        applySpatialOverlaysToView(view);
}

// Replaces the drilling model: the old connections and panel go first, then the new ones are set
// up. The window does not delete the model itself. A null source leaves the window without panel
// and holes.
void TilvaneWindow::setDrillingSource(planmap::DrillingSource* source)
{
    // Cuts only the connections from the old model to this window; its other listeners keep
    // theirs.
    if (m_drillingSource)
        disconnect(m_drillingSource, nullptr, this, nullptr);
    delete m_drillingPanel;
    m_drillingSource = source;
    if (source) {
        if (m_drillingPanelHost) {
            m_drillingPanel = source->createPlanPanel(m_drillingPanelHost);
            if (m_drillingPanel) {
                m_drillingPanelHost->layout()->addWidget(m_drillingPanel);
                // Not each panel has this signal. The string-based connect is checked only at run
                // time and would print a warning, so the meta-object is asked first.
                if (m_drillingPanel->metaObject()->indexOfSignal("setupRequested()") >= 0)
                    connect(m_drillingPanel, SIGNAL(setupRequested()), this, SIGNAL(drillingSetupRequested()));
            }
        }
        connect(source, &planmap::DrillingSource::changed, this, &TilvaneWindow::refreshDrillingOverlay);
        connect(source, &planmap::DrillingSource::designPreviewChanged, this, &TilvaneWindow::refreshDrillingOverlay);
        connect(source, &planmap::DrillingSource::projectChanged, this, &TilvaneWindow::refreshDrillingOverlay);
        // A model that goes first takes its panel and holes with it.
        connect(source, &QObject::destroyed, this, [this] { setDrillingSource(nullptr); });
    }
    if (m_drillingPanelHost)
        m_drillingPanelHost->setVisible(source != nullptr && m_drillingPanel);
    // Runs for a null source as well: the empty overlay it then builds takes the old holes off the
    // views.
    refreshDrillingOverlay();
}

// The hole selected in this window replaces the model's own highlight; without a selection the
// model's choice stands.
core::drilling::DrillingOverlay TilvaneWindow::drillingOverlay() const
{
    core::drilling::DrillingOverlay overlay =
        m_drillingSource ? m_drillingSource->planOverlay() : core::drilling::DrillingOverlay{};
    if (!m_selectedDesignedHole.isEmpty())
        overlay.highlightedHoleId = m_selectedDesignedHole;
    return overlay;
}

// applyDigitisingModes brings the existing views in line, while new views read the flag in
// createMapView.
void TilvaneWindow::setDesignPlacementMode(bool on)
{
    m_designPlacementMode = on;
    applyDigitisingModes();
}

void TilvaneWindow::setSelectedDesignedHole(const QString& id)
{
    const QString trimmed = id.trimmed();
    // Compared after trimming, so the same id with stray spaces does not redraw the views.
    if (trimmed == m_selectedDesignedHole)
        return;
    m_selectedDesignedHole = trimmed;
    refreshDrillingOverlay();
}

void TilvaneWindow::refreshDrillingOverlay()
{
    const core::drilling::DrillingOverlay overlay = drillingOverlay();
    const QRectF extent = core::drilling::overlayViewExtent(overlay);
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        view->setDrillingOverlay(overlay);
        // A view that has no rectangle yet is zoomed to the holes, so they can be seen before a
        // grid is shown. A view that already has a rectangle is not moved.
        if (view->viewRect().isNull() && !extent.isNull())
            view->setViewRect(extent, false, 0);
    }
}

bool TilvaneWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Show) {
        // Waits until the show event has been dealt with. With `this` as context the call is
        // dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this] {
            for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews))
                applySpatialOverlaysToView(view);
        });
    }
    // Colours and icons that were set by hand do not follow the palette on their own. The event
    // still goes on to the base class.
    if (ui::handleThemeChangeEvent(this, event)) {
        applyPanelBackgroundForTheme();
        applyVisibleColumnHeaderIcon(m_gridTable);
        updatePanelToggleIcons();
    }
    return QMainWindow::event(event);
}

// Serves several watched widgets in turn: the grid table, the histogram, the map views, the probe
// plot and the probe window. Returning true keeps the event from the widget; what falls through to
// the end reaches it as usual.
bool TilvaneWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The table would toggle only its current row; Space toggles every selected one.
    if (watched == m_gridTable && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space
        && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
        toggleSelectedRowsVisibility();
        return true;
    }
    // A histogram that was hidden (a folded panel, a dock slid away) while the grid changed is
    // drawn for the current grid when it shows again.
    if (m_colour && watched == m_colour->histogram && event->type() == QEvent::Show)
        updateHistogramPanel();
    auto* view = qobject_cast<heatmap::PlanMapRasterWidget*>(watched);
    // The cast would accept a map widget from elsewhere too; only those in the array have a panel
    // and a record here.
    if (view && m_mapViews.contains(view)) {
        if (event->type() == QEvent::Resize) {
            // The highlight child is in no layout, so its size has to follow the view by hand.
            if (auto* highlight = view->findChild<QWidget*>(QStringLiteral("TilvaneMapHighlight"),
                                                           Qt::FindDirectChildrenOnly))
                highlight->setGeometry(view->rect());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // endProbeLine acts as well as answers, so it must stay last in the condition, where
            // it is reached only by a plain left double-click.
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier && endProbeLine()) {
                event->accept();
                return true;
            }
            if (mouse->button() == Qt::LeftButton && !m_digitising->editMode && m_showFlightPathOverlay) {
                const QPointF data = view->mapToData(mouse->position().toPoint());
                // A double-click without a finite map position activates nothing, yet it is still
                // consumed below.
                if (std::isfinite(data.x()) && std::isfinite(data.y())) {
                    activateViewGrid(view);
                    // Only the map point is known here, so both texts are empty and both numbers
                    // are NaN.
                    emit sampleActivated(QString(), QString(), std::nan(""), std::nan(""), data);
                }
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A press taken as a probe line node ends here, without changing the current grid.
            // Like endProbeLine above, addProbeLineNode does its work inside the condition and has
            // to come last.
            if (mouse->button() == Qt::LeftButton && mouse->modifiers() == Qt::NoModifier
                && addProbeLineNode(view->mapToData(mouse->position().toPoint()))) {
                event->accept();
                return true;
            }
            // Makes this view's grid the current one but does not consume the press, so the view
            // still gets it for its own use.
            if (mouse->button() == Qt::LeftButton)
                activateViewGrid(view);
        } else if (event->type() == QEvent::Paint && !m_firstGridViewPainted) {
            noteFirstGridViewPaint(view);
        }
    }
    if (m_probe->plot && watched == m_probe->plot) {
        // The plot re-themes its axes after this filter; the series' colours go back on after it.
        if (event->type() == QEvent::PaletteChange)
            QTimer::singleShot(0, this, [this] {
                styleProbeAxes();
                // A queued replot is merged with others already waiting for the next pass of the
                // event loop.
                m_probe->plot->replot(QCustomPlot::rpQueuedReplot);
            });
        else if (event->type() == QEvent::MouseMove)
            handleProbePlotMouseMove(static_cast<QMouseEvent*>(event));
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            clearProbeHoverMarker();
    }
    if (m_probe->window && watched == m_probe->window) {
        // Without the plot in sight nothing would move or clear the marker any more.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            clearProbeHoverMarker();
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Close:
            saveProbeWindowGeometry();
            // Moving or resizing only stores the geometry; showing, hiding and closing also
            // refresh the digitising views.
            if (event->type() != QEvent::Move && event->type() != QEvent::Resize)
                refreshDigitisingViews();
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Raises the flag at the first paint of a view that has a loaded, renderable grid. Paints of empty
// views return early and do not use it up.
void TilvaneWindow::noteFirstGridViewPaint(const QWidget* view)
{
    const int index = recordIndexForView(view);
    if (index < 0 || index >= m_records.size() || !m_records[index].loaded || !m_records[index].hasRenderableData())
        return;
    // Set before the logging test, so eventFilter stops calling this on each paint even when
    // nothing is logged.
    m_firstGridViewPainted = true;
    // Either log being on is enough to continue. The grid's name is copied into the queued call,
    // since the record may be gone by the time it runs.
    if (!perf::enabled() && !lcTilvaneView().isInfoEnabled())
        return;
    // Queued: the row is written once this paint has finished.
    QTimer::singleShot(0, this, [name = m_records[index].name] {
        perf::logProcessSnapshot(QStringLiteral("ui.tilvane.firstGridView"), QStringLiteral("grid=%1").arg(name));
        qCInfo(lcTilvaneView).noquote() << "first grid view painted:" << name;
    });
}
