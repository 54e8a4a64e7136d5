/*
 * Shows lines of the dataset as a column of raster sections and keeps their renders, colours,
 * visible range and cursor in step with the main window. updateVisibleLines picks the line for
 * each slot; applyLineToPlot then takes its buffers from the cache or builds them on a worker, and
 * showSectionRender and installBuffers hand them to the raster. A view change in one slot spreads
 * to the other slots and to the profile, line plot and map, with guard flags to stop echoes.
 * attachSectionArea has to run first, as it sets the window, the layout and the dataset
 * connection. Views beside the sections may hold back their drawing until settleLeadingSection
 * finds the leading slot at rest.
 */
#include "mainwindow/widgets/SectionPipeline.h"

#include "mainwindow/CdiLineSelection.h"
#include "mainwindow/AuxiliaryCurves.h"

#include "core/DataModel.h"
#include "core/DataWorkPool.h"
#include "core/EnvFlag.h"
#include "core/Line.h"
#include "core/PerfLog.h"
#include "core/StationReassign.h"
#include "heatmap/SectionHelpers.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "heatmap/widgets/RasterWidgetFactory.h"
#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/SectionReadout.h"
#include "mainwindow/SectionSlotPlan.h"
#include "mainwindow/SectionViewExtents.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/SectionViewRect.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QTableWidget>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <tuple>
#include "mainwindow/widgets/WindowHelpers.h"

namespace mainwindow {

namespace {

// A function-local static, built on first use, so a factory can be set before a pipeline exists.
// It is one object for the whole process: setRasterFactory writes it and rebuildSectionSlots reads
// it, whichever pipeline is meant.
SectionPipeline::RasterFactory& rasterFactory()
{
    static SectionPipeline::RasterFactory factory;
    return factory;
}

// Refuses null, empty and inverted rectangles, and NaN sizes too because a comparison with NaN is
// false. A rectangle that may be inverted has to be normalized before it is asked about here.
bool usable(const QRectF& r)
{
    return r.isValid() && r.width() > 0.0 && r.height() > 0.0;
}

QString ms3(double ms)
{
    return QString::number(ms, 'f', 3);
}

using mainwindow::windowhelpers::store;

}  // namespace

// True when it fitted the line (no usable view or kept view for it).
bool applySectionView(heatmap::CdiRasterWidget& raster, const std::optional<QRectF>& viewRect, const QRectF& kept,
                      const QRectF& data, const QRectF& fitted);

// Everything the finished handler needs, captured when the render starts.
struct SectionPipeline::RenderRequest {
    int slotAtRequest = -1;
    int line = -1;
    QString linePath;
    int stationCount = 0;
    int cellCount = 0;
    QString lineName;
    QString displayName;
    QString caption;
    QString cacheKey;
    // Copy of the slot's renderGeneration when the render started. handleSectionRenderFinished
    // compares the two and drops a result that a newer render has overtaken.
    int generation = 0;
    // Null when the caller did not ask to keep the view; applySectionView then skips the step that
    // fits the kept view into the new data.
    QRectF keptRect;
    // Takes precedence over keptRect when both are set.
    std::optional<QRectF> viewRect;
    double sampleMs = 0.0;
    double prepMs = 0.0;
    double geomMs = 0.0;
    double lutMs = 0.0;
    QString lutMode;
    int visibleSlots = 0;
    // The colour limits, the caption, the cell count and lutMs are filled in by showSectionRender,
    // not at the start, since they depend on the finished cells and the resolved colour scale.
    double colourMin = 0.0;
    double colourMax = 1.0;
    int stationDecimation = 1;
    // Shared ownership keeps the line alive until the finished handler has drawn it, even if the
    // model has moved on to another dataset in the meantime.
    std::shared_ptr<const core::ProjectDataset> dataset;  // what an off-thread render reads
};

// Takes effect at the next rebuildSectionSlots; rasters already made stay as they are. With an
// empty factory, or one that returns null for a slot, that slot gets its raster from
// createSectionRasterWidget.
void SectionPipeline::setRasterFactory(RasterFactory factory)
{
    rasterFactory() = std::move(factory);
}

// One of the two flags is enough for a yes, while rebuildSectionSlots hands them on separately.
bool SectionPipeline::gpuRasterRequested()
{
    return envFlag("TESSARON_CDI_GPU", false) || envFlag("TESSARON_PLANMAP_GPU", false);
}

SectionPipeline::SectionPipeline(QObject* parent) : QObject(parent)
{
    // Made here and not on demand, because flushPendingViewRectSave and resetSectionViewState stop
    // it without a null check. It is single-shot and started anew by each queued view, so a drag
    // leads to one save 250 ms after its last change.
    m_viewRectSaveTimer = new QTimer(this);
    m_viewRectSaveTimer->setSingleShot(true);
    m_viewRectSaveTimer->setInterval(250);
    connect(m_viewRectSaveTimer, &QTimer::timeout, this, &SectionPipeline::flushPendingViewRectSave);
}

// Cancelling detaches the finished handlers from this object. A worker that is already running is
// not stopped; it carries on with its own reference to the dataset and its result goes nowhere.
SectionPipeline::~SectionPipeline()
{
    for (PlotWidget& slot : m_plots)
        cancelSlotRender(slot);
}

// --- Shell side ---------------------------------------------------------------------------------

void SectionPipeline::attachSectionArea(MainWindow& window, QWidget* panel)
{
    // The pipeline has no window before this point, and most methods return early without one. The
    // count and exaggeration come from the project settings here, so that the first
    // rebuildSectionSlots already uses them.
    m_window = &window;
    const settings::ProjectSettings project = store().projectGroup();
    m_sectionCount = clampSectionCount(project.sectionCount);
    m_verticalExaggeration = project.verticalExaggeration;
    // Without a panel there is no section layout, and rebuildSectionSlots then returns without
    // making slots.
    if (panel) {
        if (auto* placeholder = panel->findChild<QLabel*>(panel->objectName() + QStringLiteral("Placeholder")))
            placeholder->hide();
        m_sectionArea = new QWidget(panel);
        m_sectionArea->setObjectName(QStringLiteral("CdiSectionArea"));
        m_sectionLayout = new QVBoxLayout(m_sectionArea);
        m_sectionLayout->setContentsMargins(0, 0, 0, 0);
        m_sectionLayout->setSpacing(2);
        if (panel->layout())
            panel->layout()->addWidget(m_sectionArea);
    }
    // The pipeline is the context object of the connection, so the lambda is disconnected when the
    // pipeline is destroyed.
    QObject::connect(window.dataModel(), &core::DataModel::projectDatasetChanged, this, [this] {
        const core::ProjectDataset& dataset = m_window->dataModel()->dataset();
        // Another project: views of the previous one mean nothing here.
        const QStringList paths = dataset.linePaths();
        // A cursor of the old data is never published.
        m_pendingSectionCursor.reset();
        if (m_sectionCursorTimer)
            m_sectionCursorTimer->stop();
        // The same name with the same paths counts as the same project: an edit keeps the view
        // history, the last view and the cached renders. The line revision in the cache key is
        // what separates renders of a line before and after a change.
        if (dataset.name != m_datasetName || paths != m_datasetPaths) {
            m_datasetName = dataset.name;
            m_datasetPaths = paths;
            resetSectionViewState();
            clearSectionCaches();
        }
        // Until setSelectorLines is called the selector is the identity list: entry n stands for
        // line n of the dataset.
        if (m_selectorFollowsDataset) {
            QList<int> lines;
            for (int i = 0; i < m_window->dataModel()->lineCount(); ++i)
                lines.append(i);
            m_selectorLines = lines;
        }
        // Scheduled and not called directly, so the slots are not reassigned inside the model's
        // signal.
        m_window->viewRefresh().scheduleVisibleLinesUpdate();
    });
}

// Rebuilds when the number of slots really differs, because a rebuild discards the rasters and
// cancels their renders. At least one slot is asked for even if the count is lower. Before the
// area is attached the count is merely remembered.
void SectionPipeline::syncSectionSlotCount(int count)
{
    m_sectionCount = clampSectionCount(count);
    if (m_sectionLayout && std::max(1, m_sectionCount) != m_plots.size())
        rebuildSectionSlots(std::max(1, m_sectionCount));
}

bool SectionPipeline::renderInFlight() const
{
    for (const PlotWidget& slot : m_plots) {
        if (slot.pendingWatcher)
            return true;
    }
    return false;
}

// The finder is not const because other callers change the slot it returns; the cast lets this
// const method reuse it, and the slot is just read here. The result is empty while the section
// area is hidden, even if a raster still has content.
std::optional<SectionSlotView> SectionPipeline::firstPopulatedSlot() const
{
    auto* self = const_cast<SectionPipeline*>(this);
    const PlotWidget* slot = self->firstPopulatedSectionSlot();
    if (!slot)
        return std::nullopt;
    SectionSlotView view;
    view.viewRect = slot->raster->viewRect();
    view.plotAreaGlobal = slot->raster->plotAreaGlobalRect().toRect();
    view.metrics.plotSize = slot->raster->viewportMetrics().plotRect.size();
    view.metrics.widgetSize = slot->raster->size();
    view.metrics.verticalExaggeration = slot->raster->verticalExaggeration();
    const auto margins = slot->raster->axisMargins();
    view.insetLeft = margins.first;
    view.insetRight = margins.second;
    return view;
}

// Position i of the result is slot i: a slot without a raster adds an empty entry instead of being
// skipped.
QList<std::optional<SectionRasterMetrics>> SectionPipeline::slotRasters() const
{
    QList<std::optional<SectionRasterMetrics>> out;
    for (const PlotWidget& slot : m_plots) {
        if (!slot.raster) {
            out.append(std::nullopt);
            continue;
        }
        SectionRasterMetrics m;
        m.plotSize = slot.raster->viewportMetrics().plotRect.size();
        m.widgetSize = slot.raster->size();
        m.verticalExaggeration = slot.raster->verticalExaggeration();
        out.append(m);
    }
    return out;
}

std::optional<QRectF> SectionPipeline::lastAppliedViewRect() const
{
    return m_lastViewRect;
}

// A slot can still carry a line number of an earlier, longer dataset. If the dataset shrinks from
// 5 lines to 3, a slot with renderedLine 4 is left out until it is assigned again, and so is a
// slot whose render is under way, since its renderedLine is -1.
std::optional<QRectF> SectionPipeline::sectionSlotsDataBounds() const
{
    QList<std::optional<QRectF>> bounds;
    const int lines = m_window ? m_window->dataModel()->lineCount() : 0;
    for (const PlotWidget& slot : m_plots) {
        if (slot.raster && slot.renderedLine >= 0 && slot.renderedLine < lines && slot.raster->hasContent())
            bounds.append(slot.raster->dataBounds());
    }
    return unitedSectionBounds(bounds);
}

// --- Slots --------------------------------------------------------------------------------------

void SectionPipeline::rebuildSectionSlots(int count)
{
    if (!m_sectionLayout)
        return;
    // The first view found among the old rasters is carried over to the new ones at the end of the
    // rebuild.
    std::optional<QRectF> kept;
    for (const PlotWidget& slot : m_plots) {
        if (slot.raster && !slot.raster->viewRect().isNull()) {
            kept = slot.raster->viewRect();
            break;
        }
    }
    // Has to come before the old slots go: the save measures the first populated slot, and after
    // the teardown there is none to measure.
    flushPendingViewRectSave();
    // takeAt hands over the layout item but not the widget, so both are released here. The widget
    // goes through deleteLater because a rebuild may be running inside a call that came from that
    // widget.
    while (QLayoutItem* item = m_sectionLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The watchers are children of the pipeline, not of the slots, so clearing the list alone
    // would leave them alive and connected.
    for (PlotWidget& slot : m_plots)
        cancelSlotRender(slot);
    m_plots.clear();
    m_plots.reserve(count);

    const bool cdiGpu = envFlag("TESSARON_CDI_GPU", false);
    const bool planMapGpu = envFlag("TESSARON_PLANMAP_GPU", false);
    for (int i = 0; i < count; ++i) {
        auto* container = new QWidget(m_sectionArea);
        container->setObjectName(QStringLiteral("CdiSectionSlot_%1").arg(i));
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        heatmap::CdiRasterWidget* raster = rasterFactory() ? rasterFactory()(i, container) : nullptr;
        if (!raster)
            raster = heatmap::createSectionRasterWidget(i, cdiGpu, planMapGpu, container);
        raster->setObjectName(QStringLiteral("CdiRaster_%1").arg(i));
        raster->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        raster->setVerticalExaggeration(m_verticalExaggeration);
        // The line's caption gets a band of its own: drawn over the plot it hides the top of the
        // data wherever the section fills the height.
        raster->setCaptionBand(true);
        raster->setGridOverlayVisible(m_gridOverlay);
        raster->setGridEqualSpacing(false);
        raster->setGridTargetLineCounts(5, 5);
        raster->setGridMinimumLineCounts(4, 3);
        // Lets eventFilter see the raster's resizes, which may call for a new fit.
        raster->installEventFilter(this);
        layout->addWidget(raster, 1);
        PlotWidget slot;
        slot.container = container;
        slot.raster = raster;
        m_plots.append(slot);
        // Follows the append, because connectPlotInteractions looks up the raster by slot index in
        // m_plots.
        connectPlotInteractions(i);
        m_sectionLayout->addWidget(container, 1);
    }
    restretchSectionLayout();
    // The new rasters take their real sizes before any view reaches them: a raster keeps the
    // scale of its view when it is resized, so a view given at the passing size of a widget not
    // yet laid out would be stretched across the slot by the first layout.
    for (const PlotWidget& slot : std::as_const(m_plots))
        slot.container->show();
    // The outer layout goes first to give the containers their sizes; the inner layouts can then
    // size the rasters within them.
    m_sectionLayout->activate();
    for (const PlotWidget& slot : std::as_const(m_plots))
        slot.container->layout()->activate();
    applySectionColourSettings();
    if (kept && !m_plots.isEmpty()) {
        // The guard keeps handleSectionViewRectChanged from spreading the view by itself while the
        // first raster takes it; syncSectionViewRects then passes it to the other slots once.
        m_viewSyncGuard = true;
        m_plots.first().raster->setViewRect(*kept, true, 0);
        m_viewSyncGuard = false;
        syncSectionViewRects(0, *kept);
    }
}

// The handlers capture the raster and not the slot index, because updateVisibleLines moves slots
// about. The index is looked up from the raster pointer when a signal arrives.
void SectionPipeline::connectPlotInteractions(int slotIndex)
{
    heatmap::CdiRasterWidget* raster = m_plots[slotIndex].raster;
    connect(raster, &heatmap::CdiRasterWidget::viewRectChanged, this,
            [this, raster](QRectF rect) { handleSectionViewRectChanged(raster, rect); });
    connect(raster, &heatmap::CdiRasterWidget::interactionFinished, this,
            [this, raster] { handleSectionInteractionFinished(raster); });
    connect(raster, &heatmap::CdiRasterWidget::hoverDataChanged, this,
            [this, raster](QPointF point) { handleSectionHover(raster, point); });
    if (!m_window)
        return;
    m_window->neighbours().drilling->connectSectionRaster(raster);
    // The shared cursor controller publishes moves over the section and draws the linked line.
    ui::WorkspaceCursorView view;
    view.view = raster;
    view.kind = CursorSource::Section;
    view.widgets = [raster] { return QList<QWidget*>{raster}; };
    view.plotRect = [raster](QWidget*) { return raster->viewportMetrics().plotRect; };
    // The cursor controller keeps these callbacks, so the pipeline is held by a guarded pointer.
    // Once the pipeline is gone, or the raster no longer belongs to a slot, the index is -1 and an
    // empty payload is returned before the raster is used.
    QPointer<SectionPipeline> self(this);
    view.payloadAt = [self, raster](QWidget*, const QPointF& position) {
        const int index = self ? self->slotIndexOfRaster(raster) : -1;
        return index < 0 ? CursorPayload() : self->sectionCursorAt(index, raster->mapToData(position.toPoint()));
    };
    m_window->neighbours().cursor->registerCursorView(view, {});
}

// The store is written when the value differs, and with the clamped count, so an out-of-range
// request is not saved. updateVisibleLines runs even if the count is unchanged.
void SectionPipeline::setSectionCount(int count)
{
    const int clamped = clampSectionCount(count);
    if (store().sectionCount() != clamped)
        store().setSectionCount(clamped);
    m_sectionCount = clamped;
    // Compared before the rebuild, which changes the size of m_plots.
    const bool fewer = m_sectionCount < m_plots.size();
    if (m_sectionLayout && m_sectionCount != m_plots.size())
        rebuildSectionSlots(m_sectionCount);
    m_activeEntry = clampCdiSelectionIndex(m_activeEntry);
    updateVisibleLines();
    // The sections taken down leave their renders to the cache's bound.
    if (fewer)
        core::returnFreeHeapSoon();
}

// Zero can't match a real decimation, which is at least 1, so both skip tests in
// updateVisibleLines fail and the line is applied again. The raster goes on showing its old
// content until then.
void SectionPipeline::invalidateSectionSlots()
{
    for (PlotWidget& slot : m_plots)
        slot.renderedStationDecimation = 0;
}

// Returns a pointer into m_plots, from which callers derive the slot index by subtraction, so it
// must not outlive a rebuild or a move of slots. Visibility is asked relative to the window: a
// minimised window still counts as showing its sections, but a hidden section area gives null
// whatever the rasters hold.
SectionPipeline::PlotWidget* SectionPipeline::firstPopulatedSectionSlot()
{
    if (m_sectionArea && !m_sectionArea->isVisibleTo(m_window))
        return nullptr;
    for (PlotWidget& slot : m_plots) {
        if (slot.raster && slot.raster->hasContent())
            return &slot;
    }
    return nullptr;
}

// The assigned line counts before the rendered one, so a slot that is still loading or rendering
// is found under the line it is about to show. If two slots have the same line, the later slot
// replaces the earlier one in the map.
QHash<int, int> SectionPipeline::slotIndexByLine() const
{
    QHash<int, int> map;
    for (int i = 0; i < m_plots.size(); ++i) {
        const int line = m_plots[i].assignedLine >= 0 ? m_plots[i].assignedLine : m_plots[i].renderedLine;
        if (line >= 0)
            map.insert(line, i);
    }
    return map;
}

void SectionPipeline::restretchSectionLayout()
{
    if (!m_sectionLayout)
        return;
    for (int i = 0; i < m_sectionLayout->count(); ++i)
        m_sectionLayout->setStretch(i, 1);
}

int SectionPipeline::lineIndexForCdiSelection(int entry) const
{
    return entry >= 0 && entry < m_selectorLines.size() ? m_selectorLines.at(entry) : -1;
}

// The way back: the first entry that holds the line, or -1 if the selector does not list it.
int SectionPipeline::selectorEntryForLine(int line) const
{
    return m_selectorLines.indexOf(line);
}

int SectionPipeline::clampCdiSelectionIndex(int entry) const
{
    return clampSelectorEntry(entry, int(m_selectorLines.size()));
}

QString SectionPipeline::linePathAt(int line) const
{
    if (!m_window)
        return {};
    return m_window->dataModel()->dataset().linePathAt(line);
}

// From here on a dataset change leaves the list alone. The slots are not touched; they follow at
// the next updateVisibleLines.
void SectionPipeline::setSelectorLines(const QList<int>& lines)
{
    m_selectorLines = lines;
    m_selectorFollowsDataset = false;
}

// Accepts -1 and numbers past the end and answers null, so callers pass unchecked line numbers.
// The pointer refers to the model's current dataset and should not be kept past a dataset change.
const core::Line* SectionPipeline::lineAt(int line) const
{
    if (!m_window || line < 0 || line >= m_window->dataModel()->lineCount())
        return nullptr;
    return &m_window->dataModel()->dataset().lines.at(line);
}

QString SectionPipeline::displayNameFor(int line) const
{
    QString name;
    if (m_window)
        name = m_window->neighbours().projectLoad->lineDisplayName(*m_window, line);
    return name.isEmpty() ? tr("line %1").arg(line + 1) : name;
}

int SectionPipeline::slotIndexOfRaster(const heatmap::CdiRasterWidget* raster) const
{
    for (int i = 0; i < m_plots.size(); ++i) {
        if (m_plots[i].raster == raster)
            return i;
    }
    return -1;
}

// Gives each slot its line and starts the renders that are missing, while slots that already show
// or are already rendering the right line at the right decimation are left alone. One view is
// chosen for the lines applied: a pending go-to rectangle first, then the view of a slot with
// content, then the stored view.
void SectionPipeline::updateVisibleLines()
{
    if (!m_window)
        return;
    ViewWindowsPort& views = *m_window->neighbours().views;
    if (m_sectionArea && !m_sectionArea->isVisibleTo(m_window)) {
        // With the sections hidden nothing is rendered, but the profile or line plot still needs
        // the active line in memory.
        if (views.profileWindowVisible() || views.linePlotWindowVisible()) {
            const int line = lineIndexForCdiSelection(clampCdiSelectionIndex(m_activeEntry));
            if (line >= 0)
                m_window->neighbours().projectLoad->ensureLineLoaded(*m_window, line);
        }
        settleLeadingSection();
        return;
    }
    if (m_sectionLayout && std::max(1, m_sectionCount) != m_plots.size())
        rebuildSectionSlots(std::max(1, m_sectionCount));
    // The sections may show other lines now: a ghost line drawn for the old ones goes.
    if (auto* digitising = dynamic_cast<WindowDigitising*>(m_window->neighbours().digitising.get()))
        digitising->clearGhostLineProjection();
    const int lineCount = m_window->dataModel()->lineCount();
    PerfScope scope(QStringLiteral("ui.updateVisibleLines"), QStringLiteral("plots=%1 lines=%2").arg(m_plots.size()).arg(lineCount));

    const settings::SectionSettings section = store().sectionGroup();
    const int decimation = std::max(1, section.stnDecimation);
    m_activeEntry = lineCount > 0 ? clampCdiSelectionIndex(m_activeEntry) : 0;

    std::optional<QRectF> viewRect;
    // Taken once and dropped even if it proves unusable, so it can't steer a later update.
    if (m_pendingGoToRect) {
        const QRectF goTo = m_pendingGoToRect->normalized();
        m_pendingGoToRect.reset();
        if (usable(goTo))
            viewRect = goTo;
    }
    if (!viewRect) {
        for (const PlotWidget& slot : m_plots) {
            if (slot.raster && slot.raster->hasContent() && usable(slot.raster->viewRect())) {
                viewRect = slot.raster->viewRect();
                break;
            }
        }
    }
    if (!viewRect) {
        // Reached when nothing is on show yet. The stored view is read against the size and
        // exaggeration of the slot that is to show it, and the first slot that yields a usable one
        // decides.
        for (const PlotWidget& slot : m_plots) {
            if (!slot.raster)
                continue;
            SectionRasterMetrics m;
            m.plotSize = slot.raster->viewportMetrics().plotRect.size();
            m.widgetSize = slot.raster->size();
            m.verticalExaggeration = slot.raster->verticalExaggeration();
            if (const auto stored = mainwindow::storedSectionViewRect(settings::AppSettings::instance(), m); isUsableSectionRect(stored)) {
                viewRect = stored->normalized();
                break;
            }
        }
    }

    // The flag holds back settleLeadingSection while the slots are half assigned, and a nested
    // call recognises from it that the outer one will do the closing steps.
    const bool outermost = !m_updating;
    m_updating = true;
    const QList<int> wanted = wantedSectionLines(m_activeEntry, int(m_plots.size()), m_selectorLines, lineCount);
    for (int i = 0; i < m_plots.size(); ++i) {
        const int m = wanted.at(i);
        if (m >= 0) {
            const int from = slotIndexByLine().value(m, -1);
            if (from >= 0 && from != i) {
                // One move per position: the slot already showing the line comes here.
                QWidget* container = m_plots[from].container;
                // The layout and m_plots change together, so that position i in the layout stays
                // slot i in the list.
                m_sectionLayout->removeWidget(container);
                m_sectionLayout->insertWidget(i, container, 1);
                m_plots.move(from, i);
                restretchSectionLayout();
            }
        }
        PlotWidget& slot = m_plots[i];
        // Read before the assignment below; the test for a render under way needs to know whether
        // that render was for the same line.
        const int previous = slot.assignedLine;
        slot.assignedLine = m;
        if (m < 0) {
            clearSectionSlot(slot);
            continue;
        }
        if (m_window->neighbours().projectLoad->ensureLineLoaded(*m_window, m)) {
            // A render for this line and decimation is running already, so starting it again would
            // throw away its progress.
            if (slot.pendingWatcher && slot.renderedStationDecimation == decimation && previous == m)
                continue;
            // Already on show at this decimation. An empty line passes this test as well, because
            // showSectionRender sets renderedLine for it.
            if (slot.renderedLine == m && slot.renderedStationDecimation == decimation)
                continue;
            applyLineToPlot(i, m, true, viewRect);
        } else {
            // The line is still being loaded. The slot keeps it as its assigned line with a
            // decimation of 0, so an update after the load starts the render.
            showSlotLoading(slot, m, displayNameFor(m));
        }
    }
    // While a jump is being followed, the lines just installed may begin at another station. The
    // step is posted to run after this update has finished.
    if (m_jumpTimer && m_jumpTimer->isActive())
        QTimer::singleShot(0, this, &SectionPipeline::jumpToMinimumStationStep);
    // Clears the flag in the outermost call and leaves it set in a nested one.
    m_updating = !outermost;
    if (outermost) {
        m_window->viewRefresh().refreshGridWindowLines();
        settleLeadingSection();
    }
}

// Pages by the number of slots, so the next lines follow on from those shown: with 3 slots, entry
// 2 goes to 5, clamped at the end of the list. Renders arrive later from the workers, so the move
// to the first station is repeated up to 18 times at 110 ms, about two seconds.
void SectionPipeline::jumpAheadBySectionCount()
{
    if (!m_window || m_window->dataModel()->lineCount() == 0)
        return;
    const int step = m_plots.isEmpty() ? std::max(1, m_sectionCount) : int(m_plots.size());
    const int target = clampCdiSelectionIndex(m_activeEntry + step);
    if (target != m_activeEntry) {
        m_activeEntry = target;
        updateVisibleLines();
    }
    m_jumpCountdown = 18;
    if (!m_jumpTimer) {
        m_jumpTimer = new QTimer(this);
        m_jumpTimer->setInterval(110);
        connect(m_jumpTimer, &QTimer::timeout, this, &SectionPipeline::jumpToMinimumStationStep);
    }
    if (!m_jumpTimer->isActive())
        m_jumpTimer->start();
    QTimer::singleShot(0, this, &SectionPipeline::jumpToMinimumStationStep);
}

// Puts the left edge of the view at the smallest station of the sections on show and keeps its
// width. Calls posted from elsewhere use up the countdown too; when it reaches zero the timer is
// stopped, and a late call does nothing more.
void SectionPipeline::jumpToMinimumStationStep()
{
    if (m_jumpCountdown > 0) {
        --m_jumpCountdown;
        const PlotWidget* slot = firstPopulatedSectionSlot();
        const auto bounds = sectionSlotsDataBounds();
        if (slot && bounds) {
            QRectF view = slot->raster->viewRect();
            if (view.width() > 0.0 && view.height() > 0.0) {
                view.moveLeft(bounds->left());
                applySectionViewRect(int(slot - m_plots.constData()), view, 1);
            }
        }
        if (m_jumpCountdown > 0)
            return;
    }
    if (m_jumpTimer)
        m_jumpTimer->stop();
}

// --- Rendering ----------------------------------------------------------------------------------

void SectionPipeline::cancelSlotRender(PlotWidget& slot)
{
    if (!slot.pendingWatcher)
        return;
    // The pointer is copied because the slot's own is cleared first. Disconnecting drops the
    // finished handler and the view refresh alike, so a result that still arrives changes nothing;
    // the computation itself runs to its end.
    BuffersWatcher* watcher = slot.pendingWatcher;
    slot.pendingWatcher.clear();
    watcher->disconnect();
    watcher->deleteLater();
}

// Leaves the slot without a line: both line numbers are -1, so a later updateVisibleLines treats a
// line given to it as new. The numbers are reset before the drilling overlay is refreshed, so that
// the overlay is asked for a slot that shows no line.
void SectionPipeline::clearSectionSlot(PlotWidget& slot)
{
    if (!slot.raster)
        return;
    cancelSlotRender(slot);
    slot.renderedLine = -1;
    slot.assignedLine = -1;
    slot.renderedStationDecimation = 0;
    slot.valueMin = 0.0;
    slot.valueMax = 1.0;
    slot.valueRangeValid = false;
    refreshDrillingOverlay(slot);
    slot.raster->clear();
    slot.raster->setTitle(QString());
    slot.raster->setValueLabel(QString());
    slot.raster->clearDigitizedNodes();
    slot.raster->clearOverlayPolylines();
    slot.pickedPoint.reset();
    // An emptied slot may have been the one that other views were waiting for.
    settleLeadingSection();
}

// Unlike clearSectionSlot this keeps the assigned line, which lets leadingSectionPending see that
// the slot is waiting for its line and lets slotIndexByLine find it.
void SectionPipeline::showSlotLoading(PlotWidget& slot, int line, const QString& name)
{
    if (!slot.raster)
        return;
    cancelSlotRender(slot);
    slot.assignedLine = line;
    slot.renderedLine = -1;
    slot.renderedStationDecimation = 0;
    slot.valueMin = 0.0;
    slot.valueMax = 1.0;
    slot.valueRangeValid = false;
    slot.raster->clear();
    slot.raster->clearOverlayPolylines();
    slot.raster->setTitle(tr("Loading %1...").arg(name));
    slot.raster->setValueLabel(name);
}

void SectionPipeline::clearSectionCaches()
{
    m_cache.clear();
    core::returnFreeHeapSoon();
}

// Refreshes the drilling and the digitising overlay of the slot. The slot is identified by its
// raster, which gives its present position in m_plots.
void SectionPipeline::drawAuxiliaryOverlay(PlotWidget& slot)
{
    if (!slot.raster || !m_window)
        return;
    for (int i = 0; i < int(m_plots.size()); ++i)
        if (m_plots.at(i).raster == slot.raster) {
            m_window->neighbours().drilling->refreshSectionDrillingOverlay(i);
            m_window->neighbours().digitising->refreshSectionDigitisingOverlay(i);
        }
}

// The index comes from the address of the slot, so the argument has to be an element of m_plots
// and not a copy.
void SectionPipeline::refreshDrillingOverlay(PlotWidget& slot)
{
    // One builder of section overlays, with its per-line cache; without a window, none.
    if (m_window && m_window->neighbours().drilling)
        m_window->neighbours().drilling->refreshSectionDrillingOverlay(int(&slot - m_plots.data()));
    else
        slot.raster->setDrillingOverlay({});
}

// Works on a local copy of the window's records, into which the builder puts the scales and
// offsets it fits. If nothing was fitted, the window's records and its table stay untouched.
AuxiliaryCurves SectionPipeline::auxiliaryCurves(int slotIndex, const QColor& fallbackColour)
{
    if (!m_window || slotIndex < 0 || slotIndex >= int(m_plots.size()) || !m_plots.at(slotIndex).raster)
        return {};
    const PlotWidget& slot = m_plots.at(slotIndex);
    const core::Line* line = lineAt(slot.renderedLine);
    QList<AuxiliaryRecord> records = m_window->auxiliaryRecords();
    if (!line || records.isEmpty())
        return {};
    AuxiliaryCurves curves = buildAuxiliaryCurves(*line, records, slot.raster->viewRect(), fallbackColour);
    if (curves.fittedRecords.isEmpty())
        return curves;
    // Fitted scales and offsets are the records' own from now on, and the table shows them.
    m_window->setAuxiliaryRecords(records);
    auto* table = m_window->findChild<QTableWidget*>(QStringLiteral("AuxiliaryTable"));
    // Does nothing if the table or the cell's editor is missing. Numbers are written in the C
    // locale, with a decimal point and up to 12 significant digits, whatever the system language.
    const auto show = [table](int row, int column, double value) {
        if (auto* edit = table ? qobject_cast<QLineEdit*>(table->cellWidget(row, column)) : nullptr)
            edit->setText(QLocale::c().toString(value, 'g', 12));
    };
    for (const int row : curves.fittedRecords) {
        // The scale is shown for records in automatic style alone, while the offset is shown for
        // each fitted record.
        if (records.at(row).styleMode == AuxiliaryStyleMode::Auto)
            show(row, 5, records.at(row).scale);
        show(row, 6, records.at(row).offset);
    }
    return curves;
}

// Copies the cache and hides its type behind a void pointer, so the holder needs to know nothing
// about it. Later inserts into the live cache do not change the container that was copied.
std::shared_ptr<void> SectionPipeline::sectionCachesSnapshot() const
{
    return std::make_shared<SectionBufferCache>(m_cache);
}

// The cast is unchecked: pass what sectionCachesSnapshot returned and nothing else. Null leaves
// the cache as it is, and the snapshot can be restored more than once because it is copied back.
void SectionPipeline::restoreSectionCaches(const std::shared_ptr<void>& caches)
{
    if (caches)
        m_cache = *std::static_pointer_cast<SectionBufferCache>(caches);
}

void SectionPipeline::cancelSectionRenders()
{
    for (PlotWidget& slot : m_plots) {
        if (!slot.pendingWatcher)
            continue;
        cancelSlotRender(slot);
        slot.renderedStationDecimation = 0;  // stale: rendered again by the next update
    }
}

// Views queued while saving is suppressed are still remembered in m_pendingSaveRect. Lifting the
// suppression starts no timer; the remembered view is written by the next flush or after the next
// queued change.
void SectionPipeline::setViewRectSavesSuppressed(bool suppressed)
{
    m_saveSuppressed = suppressed;
    if (suppressed)
        m_viewRectSaveTimer->stop();
}

// Passes neither a kept view nor a new one, so lines are normally fitted again. A slot whose
// rendered line is missing or out of range uses its assigned line. Renders still come from the
// cache where the key matches.
void SectionPipeline::rerenderAllSectionSlots()
{
    if (!m_window)
        return;
    const int lines = m_window->dataModel()->lineCount();
    for (int i = 0; i < m_plots.size(); ++i) {
        if (!m_plots[i].raster)
            continue;
        const int line = m_plots[i].renderedLine >= 0 && m_plots[i].renderedLine < lines ? m_plots[i].renderedLine
                                                                                       : m_plots[i].assignedLine;
        if (line >= 0 && line < lines)
            applyLineToPlot(i, line, false, std::nullopt);
    }
}

// Runs on the GUI thread. With a cache hit the section is on show when this returns; otherwise the
// slot is marked as rendering and handleSectionRenderFinished completes it later. The viewRect
// argument wins over the view kept through keepView.
void SectionPipeline::applyLineToPlot(int slotIndex, int line, bool keepView, std::optional<QRectF> viewRect)
{
    if (!m_window || slotIndex < 0 || slotIndex >= m_plots.size() || !m_plots[slotIndex].raster)
        return;
    PlotWidget& slot = m_plots[slotIndex];
    const core::Line* data = lineAt(line);
    if (!data) {
        clearSectionSlot(slot);
        return;
    }
    const settings::SectionSettings section = store().sectionGroup();
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    SectionPrepSettings prep;
    prep.stationDecimation = std::max(1, section.stnDecimation);
    prep.sourceDataType = int(cdi.dataType);
    prep.displayDataType = int(section.displayDataType);
    prep.maxDepth = std::max(0.0, store().projectGroup().maxSectionDepth);
    prep.stationWidthAdjust = section.stationWidthAdjust;
    prep.dataScalar = cdi.dataScalar;

    SectionCacheKeyInputs key;
    // The six preparation settings above are repeated here with the line's path, index and
    // revision. A new setting that changes the cells must be added to the key as well, or the
    // cache would return cells made with the old value. Colour settings are left out because they
    // are applied when the section is shown.
    key.linePath = linePathAt(line);
    key.lineIndex = line;
    key.stationDecimation = prep.stationDecimation;
    key.sourceDataType = prep.sourceDataType;
    key.displayDataType = prep.displayDataType;
    key.maxDepth = prep.maxDepth;
    key.stationWidthAdjust = prep.stationWidthAdjust;
    key.dataScalar = prep.dataScalar;
    key.lineRevision = m_window->dataModel()->lineRevision(line);

    auto request = std::make_shared<RenderRequest>();
    request->slotAtRequest = slotIndex;
    request->line = line;
    request->linePath = key.linePath;
    request->stationCount = int(data->stations.size());
    request->cacheKey = sectionCacheKey(key);
    // Read now, while the raster still has the view of the line it is about to give up.
    request->keptRect = keepView ? slot.raster->viewRect() : QRectF();
    request->viewRect = viewRect;
    request->stationDecimation = prep.stationDecimation;
    request->lutMode = sectionLutModeText(section);
    request->visibleSlots = int(m_plots.size());
    request->lineName = data->name.trimmed();
    if (request->lineName.isEmpty())
        request->lineName = m_window->neighbours().projectLoad->lineDisplayName(*m_window, line);
    request->displayName = request->lineName.isEmpty() ? tr("line %1").arg(line + 1) : request->lineName;

    if (std::optional<heatmap::HeatmapBuffers> cached = m_cache.find(request->cacheKey)) {
        SectionRender render;
        render.prepared.range.minimum = cached->valueMin;
        render.prepared.range.maximum = cached->valueMax;
        // The cache holds just the buffers, so the range is rebuilt from them, and a limit that is
        // not finite marks it as invalid. hadCells can be set without a test, since
        // showSectionRender stores no render without cells.
        render.prepared.range.valid = std::isfinite(cached->valueMin) && std::isfinite(cached->valueMax);
        render.prepared.hadCells = true;
        render.cellCount = int(cached->cells.size());
        render.buffers = std::move(*cached);
        // A worker may still be busy with an earlier request for this slot; left connected, its
        // result would replace the cached one.
        cancelSlotRender(slot);
        showSectionRender(slot, *data, std::move(render), request, true);
        settleLeadingSection();
        return;
    }

    // The line's cells and their raster are made on a worker from a snapshot of the dataset; a
    // newer render of the slot supersedes this one.
    cancelSlotRender(slot);
    slot.assignedLine = line;
    // The old picture stays on the raster during the render, but with renderedLine at -1 the slot
    // no longer counts in the data bounds. The decimation is set already, so updateVisibleLines
    // can recognise this render and leave it running.
    slot.renderedLine = -1;
    slot.renderedStationDecimation = prep.stationDecimation;
    slot.raster->setTitle(tr("Rendering %1...").arg(request->displayName));
    request->dataset = m_window->dataModel()->sharedDataset();
    auto* watcher = new BuffersWatcher(this);
    slot.pendingWatcher = watcher;
    // Counted up for each new render, so a request carries the slot's latest number just as long
    // as no other has started.
    request->generation = ++slot.renderGeneration;
    // Queued, so the other views refresh after the finished handler below has put the section in
    // its slot.
    connect(watcher, &BuffersWatcher::finished, &m_window->viewRefresh(), &mainwindow::WindowViewRefresh::refreshVisibleViews, Qt::QueuedConnection);
    connect(watcher, &BuffersWatcher::finished, this,
            [this, watcher, request] {
                handleSectionRenderFinished(watcher, request);
                settleLeadingSection();
            });
    // The future is set after both connections, so a render that ends at once is still reported.
    // The worker gets copies of the settings and a shared reference to the dataset and does not
    // touch the pipeline or a widget.
    watcher->setFuture(QtConcurrent::run(heatmapRenderPool(), [dataset = request->dataset, line, prep] {
        SectionRender render;
        if (!dataset || line < 0 || line >= dataset->lines.size())
            return render;
        render.prepared = prepareSectionCells(dataset->lines.at(line), prep);
        // Counted before the cells are moved into the buffers, after which the vector can't be
        // asked.
        render.cellCount = int(render.prepared.cells.size());
        if (render.cellCount == 0)
            return render;
        const SectionValueRange& range = render.prepared.range;
        // An invalid range is replaced by 0 to 1, so the buffers are built with finite limits.
        render.buffers = heatmap::CdiRasterWidget::buildHeatmapBuffers(
            std::move(render.prepared.cells), range.valid ? range.minimum : 0.0, range.valid ? range.maximum : 1.0, 0.0);
        render.prepared.cells.clear();
        return render;
    }));
}

// The slot is searched for by watcher, because it may have moved since the render began.
void SectionPipeline::handleSectionRenderFinished(BuffersWatcher* watcher, const std::shared_ptr<RenderRequest>& request)
{
    int index = -1;
    for (int i = 0; i < m_plots.size(); ++i) {
        if (m_plots[i].pendingWatcher == watcher) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        watcher->deleteLater();
        return;
    }
    PlotWidget& slot = m_plots[index];
    slot.pendingWatcher.clear();
    watcher->deleteLater();
    // The result is dropped if a newer render has started, if the slot now waits for another line,
    // or if the dataset of the request does not hold the line.
    if (slot.renderGeneration != request->generation || !slot.raster || slot.assignedLine != request->line
        || !request->dataset || request->line >= request->dataset->lines.size())
        return;
    SectionRender render = watcher->result();
    // No cells at all: the slot loses its line, so the next updateVisibleLines will ask for it
    // again. A line whose cells were all left out is handled by showSectionRender instead and
    // counts as shown.
    if (!render.prepared.hadCells) {
        clearSectionSlot(slot);
        return;
    }
    // The line comes from the dataset the worker read and not from the model, so caption and
    // colours belong to the same data as the cells.
    showSectionRender(slot, request->dataset->lines.at(request->line), std::move(render), request, false);
}

// Shared by the cached and the fresh path. The colour scale is resolved first; without one the
// slot shows the reason. Next come lines with nothing to draw, and after that the buffers are
// cached and installed and the station range is passed on.
void SectionPipeline::showSectionRender(PlotWidget& slot, const core::Line& data, SectionRender render,
                                        const std::shared_ptr<RenderRequest>& request, bool cacheHit)
{
    const int line = request->line;
    const int slotIndex = int(&slot - m_plots.data());
    slot.assignedLine = line;
    // Stays -1 until the section is really in place. If the colour scale fails below, the slot
    // therefore counts as not rendered and the next update tries again.
    slot.renderedLine = -1;
    refreshDrillingOverlay(slot);
    slot.renderedStationDecimation = request->stationDecimation;
    const SectionValueRange& range = render.prepared.range;
    slot.valueRangeValid = range.valid && render.cellCount > 0;
    slot.valueMin = slot.valueRangeValid ? range.minimum : 0.0;
    slot.valueMax = slot.valueRangeValid ? range.maximum : 0.0;

    QString caption = request->displayName;
    if (const QString arrow = core::lineDirectionArrow(data); !arrow.isEmpty())
        caption += QLatin1Char(' ') + arrow;
    const bool cdiProduct = data.hasCdiSectionProduct();
    if (cdiProduct)
        caption += tr(" | DOI index pair median (dimensionless, linear)");
    else if (data.findSctSectionProduct())
        caption += tr(" | SCT grid values (original units)");

    QElapsedTimer lutTimer;
    lutTimer.start();
    QString error;
    // Undecimated cells, fresh or cached, carry the display range of the whole line.
    const bool wholeLine = request->stationDecimation == 1;
    // With a decimation above 1 the cells may miss the line's extreme values, so null is passed
    // and the scale is worked out without a known range. With a decimation of 1 the range found
    // while preparing the cells is reused.
    const std::optional<SectionColourScale> scale =
        resolveSectionColourMapping(data, &error, wholeLine ? &range : nullptr);
    const double lutMs = lutTimer.nsecsElapsed() / 1e6;
    if (!scale) {
        qWarning().noquote() << error;
        slot.raster->clear();
        slot.raster->setValueLabel(caption);
        slot.raster->setTitle(error);
        return;
    }
    if (cdiProduct)
        caption += tr(" | Colour range 0 to %1").arg(QString::number(scale->maximum, 'g', 6));
    slot.raster->setValueLabel(caption);
    slot.raster->setColourTable(scale->colours);

    // The bounds of the buffers are tested for fresh renders alone; cached ones passed this test
    // before they were stored.
    if (render.cellCount == 0 || (!cacheHit && (!render.buffers.hasBounds || render.buffers.cells.isEmpty()))) {
        slot.raster->clear();
        slot.raster->setValueLabel(caption);
        const bool depthLimited = render.cellCount == 0 && render.prepared.depthLimited;
        slot.raster->setTitle(depthLimited ? tr("No samples within depth limit for %1").arg(request->displayName)
                                           : tr("No samples for %1").arg(request->displayName));
        // An empty line counts as rendered: updateVisibleLines then does not render it again, and
        // the title tells the user why nothing is seen.
        slot.renderedLine = line;
        drawAuxiliaryOverlay(slot);
        return;
    }

    request->cellCount = render.cellCount;
    request->caption = caption;
    request->lutMs = lutMs;
    request->colourMin = scale->minimum;
    request->colourMax = scale->maximum;
    const double buildMs = cacheHit ? 0.0 : render.buffers.buildMs;
    // The cache gets its copy before the buffers are moved on to the raster.
    if (!cacheHit)
        m_cache.insert(request->cacheKey, render.buffers);
    installBuffers(slot, std::move(render.buffers), *request);
    if (!cacheHit)
        perf::logEvent(QStringLiteral("ui.applyLineToPlot"),
                       QStringLiteral("slot=%1 line=%2 stations=%3 cells=%4 file=%5")
                           .arg(slotIndex)
                           .arg(request->displayName)
                           .arg(request->stationCount)
                           .arg(request->cellCount)
                           .arg(request->linePath));
    perf::logEvent(QStringLiteral("ui.section.pipeline"),
                   QStringLiteral("line=%1 slot=%2 sample_ms=%3 prep_ms=%4 geom_ms=%5 lut_ms=%6 buffers_prep_ms=%7 "
                                  "cache_hit=%8 lut_mode=%9 visible_slots=%10")
                       .arg(request->displayName)
                       .arg(slotIndex)
                       .arg(ms3(render.prepared.sampleMs), ms3(render.prepared.prepMs), ms3(render.prepared.geomMs), ms3(lutMs),
                            ms3(buildMs))
                       .arg(cacheHit ? 1 : 0)
                       .arg(request->lutMode)
                       .arg(request->visibleSlots));
    // Sent once the raster has its data, view and caption, so that a receiver finds the finished
    // section.
    emit sectionInstalled(slotIndex, line, cacheHit);
    syncStationRangeFromSections();
}

void SectionPipeline::installBuffers(PlotWidget& slot, heatmap::HeatmapBuffers buffers, const RenderRequest& request)
{
    std::optional<QRectF> view = request.viewRect;
    // While the startup overlay is up, a line that comes without a view takes over that of the
    // first populated slot, so sections that appear one after another line up.
    if (!view && m_window && m_window->startup().startupOverlay()) {
        if (const PlotWidget* first = firstPopulatedSectionSlot())
            view = first->raster->viewRect();
    }
    slot.renderedLine = request.line;
    // Read before the buffers are moved to the raster. Normalized, because the corners may come in
    // either order, and null when the buffers have no bounds.
    const QRectF data = buffers.hasBounds ? QRectF(QPointF(buffers.x0, buffers.y0), QPointF(buffers.x1, buffers.y1)).normalized()
                                          : QRectF();
    slot.raster->setHeatmapBuffers(std::move(buffers));
    slot.raster->setValueRange(request.colourMin, request.colourMax);
    // A line shown afresh is fitted as F2 fits it, so that the profile and the line plot, which
    // show the stations under their own plot areas, cover the whole line too.
    const QRectF fitted = data.isValid() ? fitToSlot(slot, data) : QRectF();
    const bool fittedLine = applySectionView(*slot.raster, view, request.keptRect, data, fitted);
    // Before the first layout the plot areas are not all known: the fit is made again once they
    // are, also when a remembered view was refused for the line (stations redefined since).
    if (fittedLine && data.isValid())
        refitWhenLaidOut(int(&slot - m_plots.constData()), request.line, slot.raster->viewRect(), 40);
    // Removes the text that announced the render.
    slot.raster->setTitle(QString());
    slot.raster->setValueLabel(request.caption);
    drawAuxiliaryOverlay(slot);
}

// Tries the requested view, then the kept view fitted into the data, then a fit of the line. With
// levels that overlap, data from 0 to 1000 and a requested view from 1200 to 1500 the line is
// fitted instead, while a view from 900 to 1500 is used unchanged because it still shows some
// data. Touching edges count as overlap.
bool applySectionView(heatmap::CdiRasterWidget& raster, const std::optional<QRectF>& viewRect, const QRectF& kept,
                      const QRectF& data, const QRectF& fitted)
{
    const auto fitLine = [&raster, &fitted] {
        if (usable(fitted))
            raster.setViewRect(fitted, true, 0);
        else
            raster.resetView();
        return true;
    };
    if (viewRect) {
        const QRectF view = viewRect->normalized();
        // A remembered view on none of the line's stations or levels (stored before the stations
        // were redefined, or for another line) would show an empty section: fit the line instead.
        const bool showsData = !data.isValid()
                               || (view.left() <= data.right() && view.right() >= data.left()
                                   && view.top() <= data.bottom() && view.bottom() >= data.top());
        if (!usable(view) || !showsData)
            return fitLine();
        raster.setViewRect(view, true, 0);
        return false;
    }
    // A kept view belonged to the previous line, so it is first brought into the bounds of the new
    // one, which needs valid data bounds.
    if (usable(kept) && data.isValid()) {
        const QRectF inside = fitViewRectInto(kept, data);
        if (usable(inside)) {
            raster.setViewRect(inside, true, 0);
            return false;
        }
    }
    return fitLine();
}

// --- Colours ------------------------------------------------------------------------------------

std::optional<SectionColourScale> SectionPipeline::resolveSectionColourMapping(
    const core::Line& line, QString* error, const SectionValueRange* knownDisplayRange) const
{
    const settings::SectionSettings section = store().sectionGroup();
    const auto [projectMin, projectMax] = sectionProjectRange(section);
    return computeSectionColourScale(line, section, store().cdiDataGroup(), resolvedSectionPalette(section), projectMin,
                                     projectMax, error, knownDisplayRange);
}

// Zero for both limits stands for no project range. It is returned outside global mode, without a
// window, or while the global histogram is not valid.
std::pair<double, double> SectionPipeline::sectionProjectRange(const settings::SectionSettings& section) const
{
    // Global mode colours every line over the project-wide histogram's range.
    if (m_window && sectionHistogramGlobalMode(section)) {
        const heatmap::SectionHistogram& global = m_window->sectionHistogram().globalSectionHistogram(int(section.displayDataType), false);
        if (global.valid)
            return {global.minimum, global.maximum};
    }
    return {0.0, 0.0};
}

// m_sectionPalette is the one last loaded by applySectionColourSettings. A changed palette setting
// is therefore not seen here until that method has run again; before its first run the palette is
// loaded from the settings on each call.
LutColourTable SectionPipeline::resolvedSectionPalette(const settings::SectionSettings& section) const
{
    return m_sectionPalette.isEmpty() ? loadSectionPalette(section, store().defaultSectionLut()) : m_sectionPalette;
}

// Gathers settings, palette and project range by value, so the colour scales of several lines can
// be computed from one consistent state.
SectionColourInputs SectionPipeline::sectionColourInputs() const
{
    SectionColourInputs inputs;
    inputs.section = store().sectionGroup();
    inputs.cdi = store().cdiDataGroup();
    inputs.palette = resolvedSectionPalette(inputs.section);
    std::tie(inputs.projectMin, inputs.projectMax) = sectionProjectRange(inputs.section);
    return inputs;
}

QList<SectionColourOutcome> SectionPipeline::sectionColourMappings(const QList<int>& lines) const
{
    QList<const core::Line*> data;
    data.reserve(lines.size());
    // A line that can't be found is added as a null pointer and not skipped, which keeps the
    // positions in step with the requested lines.
    for (const int line : lines)
        data.append(lineAt(line));
    return computeSectionColourScales(data, sectionColourInputs(),
                                      tr("No displayed CDI section is available for its colourbar"));
}

// The palette is loaded first, because refreshSectionColourScales takes it from m_sectionPalette
// through resolvedSectionPalette. Slots without a line get the plain palette; those with one then
// get the table and limits resolved for it.
void SectionPipeline::applySectionColourSettings()
{
    const settings::SectionSettings section = store().sectionGroup();
    m_sectionPalette = loadSectionPalette(section, store().defaultSectionLut());
    for (PlotWidget& slot : m_plots) {
        if (slot.raster)
            slot.raster->setColourTable(m_sectionPalette);
    }
    applySectionBackgroundColours();
    refreshSectionColourScales();
    if (!m_window)
        return;
    // The histogram's bars are drawn in the sections' palette, and the profile's curves and the
    // 3D viewer's sections take it too: every view that shows it changes with the sections.
    m_window->sectionHistogram().refreshSectionHistogramPanel();
    m_window->viewRefresh().updateProfileCdiColourMapping();
    m_window->viewer3D().sendSectionViewer3DColours(std::nullopt);
}

// Changes the colour table and value limits of the sections on show without preparing their cells
// again. Where no scale can be resolved, the section is cleared and the reason becomes its title.
void SectionPipeline::refreshSectionColourScales()
{
    if (!m_window)
        return;
    for (PlotWidget& slot : m_plots) {
        const core::Line* line = lineAt(slot.renderedLine);
        if (!slot.raster || !line)
            continue;
        QString error;
        if (const auto scale = resolveSectionColourMapping(*line, &error)) {
            slot.raster->setColourTable(scale->colours);
            slot.raster->setValueRange(scale->minimum, scale->maximum);
        } else {
            qWarning().noquote() << error;
            slot.raster->clear();
            slot.raster->setTitle(error);
        }
    }
}

// The window's own colour is passed in as a base, or white when there is no window yet.
void SectionPipeline::applySectionBackgroundColours()
{
    const QColor window = m_window ? m_window->palette().color(QPalette::Active, QPalette::Window) : QColor(Qt::white);
    const SectionBackground colours = sectionBackgroundColours(store().sectionGroup(), window);
    for (PlotWidget& slot : m_plots) {
        if (slot.raster)
            slot.raster->setBackgroundColours(colours.top, colours.bottom);
    }
}

void SectionPipeline::applySectionGridOverlay(bool enabled)
{
    // Remembered for the rasters that a later rebuildSectionSlots will create.
    m_gridOverlay = enabled;
    for (PlotWidget& slot : m_plots) {
        if (!slot.raster)
            continue;
        slot.raster->setGridOverlayVisible(enabled);
        slot.raster->setGridEqualSpacing(false);
        slot.raster->setGridTargetLineCounts(5, 5);
        slot.raster->setGridMinimumLineCounts(4, 3);
    }
}

void SectionPipeline::applyVerticalExaggeration(double exaggeration)
{
    m_verticalExaggeration = exaggeration;
    std::optional<QRectF> applied;
    // A view whose top lies above the data (a fit of a long line leaves room there) keeps the
    // data's top instead: the new, shorter view would otherwise hold only air.
    const auto bounds = sectionSlotsDataBounds();
    for (PlotWidget& slot : m_plots) {
        if (!slot.raster)
            continue;
        // The view is read before the exaggeration changes, since the raster may alter its view
        // when that happens.
        QRectF before = slot.raster->viewRect();
        // The height stays as it is: with data up to RL 400, a view from 100 to 450 becomes 50 to
        // 400.
        if (bounds && usable(before) && before.bottom() > bounds->bottom())
            before.moveBottom(bounds->bottom());
        slot.raster->setVerticalExaggeration(exaggeration);
        const QSize area = slot.raster->plotAreaSize();
        // The exaggeration is read back from the raster and not taken from the argument, so the
        // view matches the value the raster has really adopted.
        if (const auto rect = exaggeratedViewRect(before, area.width(), area.height(),
                                                  slot.raster->verticalExaggeration())) {
            slot.raster->setViewRect(*rect, true, 0);
            applied = *rect;
        }
    }
    // One view is saved for the sections together, the one applied last.
    if (applied && usable(*applied))
        queueSectionViewRectPersist(*applied);
}

void SectionPipeline::publishAlignmentReport(const QString& report, bool resetMargins)
{
    if (m_plots.isEmpty() || !m_plots.first().raster)
        return;
    m_plots.first().raster->setPerfLabel(report);
    if (resetMargins)
        m_plots.first().raster->setAxisMargins(0, 0);
}

// --- Shared view --------------------------------------------------------------------------------

bool SectionPipeline::applySectionViewRect(int slotIndex, const QRectF& rect, int fitMode)
{
    // The common path for view changes made by commands: it records the old view for going back,
    // sets the raster, brings the other slots and the neighbouring views along and queues the
    // save. False means the slot, the rectangle or the resulting view was unusable.
    if (slotIndex < 0 || slotIndex >= m_plots.size() || !m_plots[slotIndex].raster || !usable(rect))
        return false;
    heatmap::CdiRasterWidget* raster = m_plots[slotIndex].raster;
    // Skipped while a view is being restored; otherwise going back would add the view just left
    // and the history could never be walked to its start.
    if (!m_restoringView && usable(raster->viewRect()))
        pushSectionViewHistory(m_viewHistory, raster->viewRect());
    notifyViewHistory();
    m_viewSyncGuard = true;
    raster->setViewRect(rect, false, fitMode);
    m_viewSyncGuard = false;
    // Read back because the raster may adjust the requested rectangle according to the fit mode.
    // The other slots and views get what is really shown.
    const QRectF v = raster->viewRect();
    if (!usable(v))
        return false;
    syncSectionViewRects(slotIndex, v);
    syncViewsToSectionRect(v);
    m_lastViewRect = v;
    queueSectionViewRectPersist(v);
    return true;
}

// A source index outside the list is allowed and means that no slot is left out. The guard is put
// back to its former value, not cleared, so a caller that had set it stays protected.
void SectionPipeline::syncSectionViewRects(int sourceSlot, const QRectF& rect)
{
    if (m_plots.isEmpty())
        return;
    const heatmap::CdiRasterWidget* source =
        sourceSlot >= 0 && sourceSlot < m_plots.size() ? m_plots[sourceSlot].raster : nullptr;
    const bool was = m_viewSyncGuard;
    m_viewSyncGuard = true;
    for (PlotWidget& slot : m_plots) {
        if (slot.raster && slot.raster != source)
            slot.raster->setViewRect(rect, false, 2);
    }
    m_viewSyncGuard = was;
}

// Answers changes made on the raster and those made by code. The guard stops just the spreading to
// other slots; the save and the neighbouring views are served in either case. The first usable
// view becomes the starting point for the history.
void SectionPipeline::handleSectionViewRectChanged(heatmap::CdiRasterWidget* raster, const QRectF& rect)
{
    if (!m_lastViewRect && usable(rect))
        m_lastViewRect = rect;
    if (!m_viewSyncGuard) {
        const int index = slotIndexOfRaster(raster);
        if (index >= 0)
            syncSectionViewRects(index, rect);
    }
    queueSectionViewRectPersist(rect);
    syncViewsToSectionRect(rect);
}

// During a pan or zoom m_lastViewRect still holds the view from before the gesture, so the whole
// gesture becomes a single history step however many changes it sent. The queued save is written
// now instead of waiting for the timer.
void SectionPipeline::handleSectionInteractionFinished(heatmap::CdiRasterWidget* raster)
{
    if (raster && !m_restoringView) {
        const QRectF v = raster->viewRect();
        if (usable(v)) {
            if (!m_lastViewRect) {
                m_lastViewRect = v;
            } else if (!viewRectsNearlyEqual(*m_lastViewRect, v)) {
                pushSectionViewHistory(m_viewHistory, *m_lastViewRect);
                notifyViewHistory();
                m_lastViewRect = v;
            }
        }
    }
    flushPendingViewRectSave();
}

// The entry is taken off the history, so each call goes one step further back. If no slot has
// content, slot 0 takes the view.
void SectionPipeline::restorePreviousSectionView()
{
    if (m_viewHistory.isEmpty())
        return;
    const QRectF rect = m_viewHistory.takeLast();
    notifyViewHistory();
    const PlotWidget* slot = firstPopulatedSectionSlot();
    const int index = slot ? int(slot - m_plots.constData()) : 0;
    m_restoringView = true;
    applySectionViewRect(index, rect, 0);
    m_restoringView = false;
}

// --- Station range shared with the profile and line plot ----------------------------------------

void SectionPipeline::syncStationRangeFromSections()
{
    // The sections lead when one has content; otherwise the last known station range is given to
    // the plots again.
    if (const PlotWidget* slot = firstPopulatedSectionSlot()) {
        syncViewsToSectionRect(slot->raster->viewRect());
        return;
    }
    if (m_stationRange)
        applyStationRangeToPlots(m_stationRange->first, m_stationRange->second);
}

// The first slot that has content or an assigned line decides for the whole area; later slots are
// not asked. Hidden sections are not waited for, so other views are not held up by something
// nobody sees.
bool SectionPipeline::leadingSectionPending() const
{
    if (!m_window || (m_sectionArea && !m_sectionArea->isVisibleTo(m_window)))
        return false;
    for (const PlotWidget& slot : m_plots) {
        if (!slot.raster)
            continue;
        // Drawn, but about to move to the fitted view: the views beside it would draw twice.
        if (slot.raster->hasContent())
            return slot.refitToken != 0 || (m_resizeRefitTimer && m_resizeRefitTimer->isActive());
        if (slot.assignedLine < 0)
            continue;
        // Rendering, or waiting for its line or for the update that starts its render; a line
        // in memory with nothing to show ends the wait.
        return slot.pendingWatcher || !lineInMemory(*m_window, slot.assignedLine)
               || m_window->viewRefresh().visibleLinesPending();
    }
    // No slot has a line yet: the update already scheduled gives them theirs.
    return !m_plots.isEmpty() && m_window->dataModel()->lineCount() > 0 && m_window->viewRefresh().visibleLinesPending();
}

// Called after steps that may end the wait, such as a finished render, a cleared slot, a refit or
// an update. During updateVisibleLines it does nothing, because a half-assigned slot could look
// settled.
void SectionPipeline::settleLeadingSection()
{
    if (m_window && !m_updating && !leadingSectionPending())
        m_window->viewFeeds().releaseHeldProfileDraw();
}

void SectionPipeline::applySectionStationRange(const QRectF& viewRect)
{
    syncViewsToSectionRect(viewRect);
}

// Gives the map, profile and line plot the stations that lie beneath them on screen. Windows that
// exist but are hidden are served too, so they are right when opened.
void SectionPipeline::syncViewsToSectionRect(const QRectF& rect)
{
    // While this method or applyStationRangeToPlots is setting the views, a range they report back
    // must not start another round.
    if (m_stationSyncGuard || !m_window)
        return;
    ViewWindowsPort& views = *m_window->neighbours().views;
    const bool profile = views.profileWindowExists();
    const bool linePlot = views.linePlotWindowExists();
    LineContextMapView* map = m_window->controlColumns().left().lineContextMap();
    if (!profile && !linePlot && !map)
        return;
    const QRectF r = rect.normalized();
    if (!r.isValid() || !std::isfinite(r.left()) || !std::isfinite(r.right()) || !(r.right() > r.left()))
        return;

    // The reference: the plot area of the slot that shows the range.
    const PlotWidget* slot = firstPopulatedSectionSlot();
    if (!slot && !m_plots.isEmpty() && m_plots.first().raster)
        slot = &m_plots.first();
    QRect reference;
    if (slot) {
        // A raster that is not laid out yet has no valid plot area; the whole widget then serves
        // as the reference.
        reference = slot->raster->plotAreaGlobalRect().toRect();
        if (!reference.isValid())
            reference = QRect(slot->raster->mapToGlobal(QPoint(0, 0)), slot->raster->size());
    }
    // Each view shows the stations under its own plot; a reversed result falls back to the range.
    const auto rangeFor = [&](const QRect& target) {
        const auto range = stationRangeForPlotArea(reference, r.left(), r.right(), target);
        return range.first < range.second ? range : std::make_pair(r.left(), r.right());
    };
    // The map spans the stations under its whole width; it never answers a range it is given.
    if (map) {
        const auto range = rangeFor(map->globalMapRect());
        map->setStationRange(range.first, range.second);
    }
    if (!profile && !linePlot)
        return;
    // What is remembered is the range of the view that leads: the visible profile, else the
    // visible line plot, else the sections themselves.
    m_stationRange = qMakePair(r.left(), r.right());

    m_stationSyncGuard = true;
    if (profile) {
        const auto range = rangeFor(views.profilePlotAreaGlobalRect());
        views.setProfileStationRange(range.first, range.second);
        if (views.profileWindowVisible())
            m_stationRange = qMakePair(range.first, range.second);
    }
    if (linePlot) {
        const auto range = rangeFor(views.linePlotAreaGlobalRect());
        views.setLinePlotStationRange(range.first, range.second);
        if (!views.profileWindowVisible() && views.linePlotWindowVisible())
            m_stationRange = qMakePair(range.first, range.second);
    }
    m_stationSyncGuard = false;
    // Not scheduled from within an alignment, which would otherwise keep asking for the next one.
    if (!m_window->shellPanels().aligningSidePanels())
        m_window->shellPanels().schedulePanelAlignment();
}

// The way from a station range to the views, used when no section has content. Reversed ends are
// swapped; equal or non-finite ends are ignored. Here just visible windows are served, unlike in
// syncViewsToSectionRect.
void SectionPipeline::applyStationRangeToPlots(double first, double last)
{
    if (!m_window || !std::isfinite(first) || !std::isfinite(last))
        return;
    if (first > last)
        std::swap(first, last);
    if (!(last > first))
        return;
    ViewWindowsPort& views = *m_window->neighbours().views;
    const bool profile = views.profileWindowVisible();
    const bool linePlot = views.linePlotWindowVisible();
    // The visible profile takes the range as it is; the line plot the stations under its plot.
    const QRect reference = profile ? views.profilePlotAreaGlobalRect()
                            : linePlot ? views.linePlotAreaGlobalRect()
                                       : QRect();
    m_stationSyncGuard = true;
    if (profile)
        views.setProfileStationRange(first, last);
    if (linePlot) {
        // If the profile is hidden, the reference is the line plot's own area, so source and
        // target are the same rectangle.
        const auto range = stationRangeForPlotArea(reference, first, last, views.linePlotAreaGlobalRect());
        views.setLinePlotStationRange(range.first, range.second);
    }
    m_stationSyncGuard = false;
    if (LineContextMapView* map = m_window->controlColumns().left().lineContextMap()) {
        const auto range = reference.isValid()
                               ? stationRangeForPlotArea(reference, first, last, map->globalMapRect())
                               : std::make_pair(first, last);
        map->setStationRange(range.first, range.second);
    }
    m_stationRange = qMakePair(first, last);
    if ((profile || linePlot) && !m_window->shellPanels().aligningSidePanels())
        m_window->shellPanels().schedulePanelAlignment();
}

// Returns the view the raster has really taken, which may differ from the one asked for, or
// nothing if no section has content or the rectangle is unusable.
std::optional<QRectF> SectionPipeline::setFirstSectionViewRect(const QRectF& rect)
{
    PlotWidget* slot = firstPopulatedSectionSlot();
    if (!slot)
        return std::nullopt;
    // The caller decides where the resulting range goes; nothing is pushed meanwhile.
    const bool was = m_stationSyncGuard;
    m_stationSyncGuard = true;
    const bool applied = applySectionViewRect(int(slot - m_plots.constData()), rect, 1);
    m_stationSyncGuard = was;
    if (!applied)
        return std::nullopt;
    return slot->raster->viewRect();
}

void SectionPipeline::resetSectionViews(const QString& title)
{
    syncSectionSlotCount(m_sectionCount);
    for (PlotWidget& slot : m_plots) {
        if (!slot.raster)
            continue;
        clearSectionSlot(slot);
        // Set after the slot is cleared, because clearSectionSlot empties the title.
        slot.raster->setTitle(title);
    }
}

void SectionPipeline::resetSectionViewState()
{
    m_viewHistory.clear();
    notifyViewHistory();
    m_lastViewRect.reset();
    // Dropped and not written: the waiting view belongs to the project being left.
    m_pendingSaveRect.reset();
    m_viewRectSaveTimer->stop();
}

void SectionPipeline::queueSectionViewRectPersist(const QRectF& rect)
{
    if (!usable(rect))
        return;
    // Just the latest view is kept. Starting a running timer begins its interval again, so the
    // save waits for a pause in the changes.
    m_pendingSaveRect = rect;
    if (!m_saveSuppressed)
        m_viewRectSaveTimer->start();
}

void SectionPipeline::flushPendingViewRectSave()
{
    m_viewRectSaveTimer->stop();
    // A view that can't be written now stays pending and is not lost.
    if (!m_pendingSaveRect || !m_window || m_saveSuppressed)
        return;
    std::optional<SectionRasterMetrics> metrics;
    // With no populated slot the view is saved without size and exaggeration.
    if (const auto first = firstPopulatedSlot())
        metrics = first->metrics;
    mainwindow::persistSectionViewRect(settings::AppSettings::instance(), *m_pendingSaveRect, metrics);
    m_pendingSaveRect.reset();
}

// True while a slot waits for its layout or the delayed refit after a resize has yet to run.
bool SectionPipeline::refitPending() const
{
    return (m_resizeRefitTimer && m_resizeRefitTimer->isActive())
           || std::any_of(m_plots.cbegin(), m_plots.cend(), [](const PlotWidget& slot) { return slot.refitToken != 0; });
}

// Asks again until the plot areas of the section and the visible neighbours are valid, then fits
// the line to them. Starting with 40 attempts, the first runs at once and the other 39 come 20 ms
// apart, so it gives up after about 780 ms.
void SectionPipeline::refitWhenLaidOut(int slotIndex, int line, const QRectF& unaligned, int attempts)
{
    if (slotIndex < 0 || slotIndex >= m_plots.size())
        return;
    // The newest fit of the slot is the one awaited; an older one ends unseen.
    const quint64 token = m_plots[slotIndex].refitToken = ++m_refitSerial;
    QTimer::singleShot(attempts >= 40 ? 0 : 20, this, [this, slotIndex, line, unaligned, attempts, token] {
        if (slotIndex >= m_plots.size() || m_plots[slotIndex].refitToken != token)
            return;
        PlotWidget& slot = m_plots[slotIndex];
        // However the wait ends, the views held for the leading section may draw.
        const auto settled = qScopeGuard([this, slotIndex, token] {
            // Runs on each way out of the callback. If another attempt was scheduled, the slot
            // carries a newer token by now and is left waiting; otherwise the wait ends here.
            if (slotIndex < m_plots.size() && m_plots[slotIndex].refitToken == token) {
                m_plots[slotIndex].refitToken = 0;
                settleLeadingSection();
            }
        });
        if (!m_window || !slot.raster || slot.renderedLine != line)
            return;
        // Only a view whose stations nobody has moved since (a resize may change its height): a
        // user's pan or zoom stays.
        const QRectF now = slot.raster->viewRect();
        // Scaled to the width of the view, with a floor for narrow ones, so rounding does not pass
        // for a move by the user.
        const double tolerance = 1e-9 * std::max(1.0, unaligned.width());
        if (std::abs(now.left() - unaligned.left()) > tolerance || std::abs(now.right() - unaligned.right()) > tolerance)
            return;
        const ViewWindowsPort& views = *m_window->neighbours().views;
        const bool laidOut = slot.raster->plotAreaGlobalRect().isValid()
                             && (!views.profileWindowVisible() || views.profilePlotAreaGlobalRect().isValid())
                             && (!views.linePlotWindowVisible() || views.linePlotAreaGlobalRect().isValid());
        if (!laidOut) {
            if (attempts > 1)
                refitWhenLaidOut(slotIndex, line, unaligned, attempts - 1);
            return;
        }
        const QRectF fitted = fitToSlot(slot, slot.raster->dataBounds());
        // The stations already sit where the fit would put them, so the views are not drawn again.
        if (!usable(fitted) || (std::abs(fitted.left() - now.left()) <= tolerance
                                && std::abs(fitted.right() - now.right()) <= tolerance))
            return;
        // The first populated slot leads: its new view goes to the other slots and the
        // neighbouring views. Another slot changes itself alone here.
        if (&slot == firstPopulatedSectionSlot())
            applySectionViewRect(slotIndex, fitted, 0);
        else
            slot.raster->setViewRect(fitted, true, 0);
    });
}

// A section that showed its whole line when its size changed is fitted again as F2 fits it,
// once the views beside it have their new plot areas too, so the profile and the line plot
// keep showing the whole line.
bool SectionPipeline::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const PlotWidget* slot = firstPopulatedSectionSlot();
        if (slot && slot->raster == watched && slot->raster->hasContent()) {
            const QRectF view = slot->raster->viewRect().normalized();
            const QRectF data = slot->raster->dataBounds().normalized();
            // For data 2000 wide the slack is 0.002, enough to let a fitted view with rounded
            // edges count as showing the whole line.
            const double slack = 1e-6 * std::max(1.0, data.width());
            if (usable(view) && data.isValid() && view.left() <= data.left() + slack
                && view.right() >= data.right() - slack) {
                if (!m_resizeRefitTimer) {
                    m_resizeRefitTimer = new QTimer(this);
                    m_resizeRefitTimer->setSingleShot(true);
                    m_resizeRefitTimer->setInterval(60);
                    connect(m_resizeRefitTimer, &QTimer::timeout, this, [this] {
                        const PlotWidget* first = firstPopulatedSectionSlot();
                        if (!first)
                            return;
                        const QRectF now = first->raster->viewRect().normalized();
                        const QRectF bounds = first->raster->dataBounds().normalized();
                        const double tolerance = 1e-6 * std::max(1.0, bounds.width());
                        // Asked again, because the view may have been panned or zoomed in the 60
                        // ms since the resize.
                        if (now.left() <= bounds.left() + tolerance && now.right() >= bounds.right() - tolerance) {
                            // Not a step of the user's view history.
                            const QScopedValueRollback<bool> quiet(m_restoringView, true);
                            fitVisibleSections();
                        }
                        settleLeadingSection();
                    });
                }
                // Restarted by each resize, so dragging a window edge leads to one refit after the
                // last change.
                m_resizeRefitTimer->start();
            }
        }
    }
    // The event is just observed; the raster still has to handle its own resize.
    return QObject::eventFilter(watched, event);
}

// Hands the plot areas of the visible neighbours to the fit, so the whole line is covered in them
// too and not just in the section. The slot must have a raster.
QRectF SectionPipeline::fitToSlot(const PlotWidget& slot, const QRectF& data) const
{
    // Fitted so that a station sits at the same screen x as in the profile window.
    const QRectF plot = slot.raster->plotAreaGlobalRect();
    QList<QRect> shared;
    if (m_window) {
        ViewWindowsPort& views = *m_window->neighbours().views;
        if (views.profileWindowVisible())
            shared.append(views.profilePlotAreaGlobalRect());
        if (views.linePlotWindowVisible())
            shared.append(views.linePlotAreaGlobalRect());
    }
    return fitDataRectToPlot(data, plot.left(), plot.width(), plot.height(), slot.raster->verticalExaggeration(),
                             shared);
}

// Fits the combined bounds of the sections on show, so a short line shares the view of a longer
// one. If that view is refused, the first populated section's own data is used.
void SectionPipeline::fitVisibleSections()
{
    const PlotWidget* slot = firstPopulatedSectionSlot();
    const auto bounds = sectionSlotsDataBounds();
    if (!slot || !bounds)
        return;
    const int index = int(slot - m_plots.constData());
    if (!applySectionViewRect(index, fitToSlot(*slot, *bounds), 0))
        applySectionViewRect(index, fitToSlot(*slot, slot->raster->dataBounds()), 0);
}

// Fits the first populated section's own data; the other slots still follow, since
// applySectionViewRect passes the view on.
void SectionPipeline::fitCurrentSection()
{
    if (const PlotWidget* slot = firstPopulatedSectionSlot())
        applySectionViewRect(int(slot - m_plots.constData()), fitToSlot(*slot, slot->raster->dataBounds()), 0);
}

// The zoom is anchored at the point last hovered in the leading slot, else at one in another slot,
// else at the centre of the view. The test on the factor is written so that NaN is refused along
// with zero and negative values.
void SectionPipeline::zoomSections(double factor)
{
    const PlotWidget* slot = firstPopulatedSectionSlot();
    if (!slot || !(factor > 0.0))
        return;
    const QRectF view = slot->raster->viewRect();
    if (!usable(view))
        return;
    std::optional<QPointF> picked = slot->pickedPoint;
    for (const PlotWidget& other : m_plots) {
        if (picked)
            break;
        picked = other.pickedPoint;
    }
    const QPointF anchor = picked && std::isfinite(picked->x()) && std::isfinite(picked->y()) ? *picked : view.center();
    const QRectF zoomed = slot->raster->zoomRectAround(view, anchor, factor, 0.002);
    if (usable(zoomed))
        applySectionViewRect(int(slot - m_plots.constData()), zoomed, 2);
}

// --- Hover readout and linked cursor ------------------------------------------------------------

void SectionPipeline::handleSectionHover(heatmap::CdiRasterWidget* raster, QPointF point)
{
    const int index = slotIndexOfRaster(raster);
    if (index < 0)
        return;
    PlotWidget& slot = m_plots[index];
    // Coordinates that are not finite are how the raster reports that the pointer has left the
    // data.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        slot.pickedPoint.reset();
        // The pointer left the section: its readout ends, and neither a move still waiting nor a
        // redraw of the line brings it back.
        if (m_hoverRaster == raster) {
            m_hoverRaster = nullptr;
            m_lastReadout.reset();
            if (m_window)
                m_window->titleStatus().setDigitisingCursorStatus(std::nullopt);
        }
        if (m_window)
            m_window->sectionHistogram().endSectionHover();
        return;
    }
    // Kept for zoomSections, which uses it as its anchor.
    slot.pickedPoint = point;
    // The histogram panel shows the hovered section's line while the mouse is over it.
    if (m_window)
        m_window->sectionHistogram().hoverSectionLine(slot.renderedLine);
    m_hoverRaster = raster;
    // One cursor per 16 ms reaches the readout (and, without a cursor controller, the other
    // views): always the latest.
    m_pendingSectionCursor = sectionCursorAt(index, point);
    if (!m_sectionCursorTimer) {
        m_sectionCursorTimer = new QTimer(this);
        m_sectionCursorTimer->setSingleShot(true);
        m_sectionCursorTimer->setInterval(16);
        connect(m_sectionCursorTimer, &QTimer::timeout, this, &SectionPipeline::flushPendingSectionCursor);
    }
    // A running timer is not restarted, unlike the one that saves views: during a steady move the
    // readout is refreshed at intervals instead of waiting for the pointer to stop.
    if (!m_sectionCursorTimer->isActive())
        m_sectionCursorTimer->start();
}

// The index must be valid; it is not checked here. East and north are those of the nearest
// station, not interpolated, and keep their defaults if the line or its stations are missing.
CursorPayload SectionPipeline::sectionCursorAt(int slotIndex, QPointF point) const
{
    const PlotWidget& slot = m_plots[slotIndex];
    CursorPayload cursor;
    cursor.kind = int(CursorSource::Section);
    cursor.sourcePath = linePathAt(slot.renderedLine);
    cursor.lineName = lineLabelForPath(cursor.sourcePath);
    cursor.station = point.x();
    cursor.rl = point.y();
    if (const core::Line* line = lineAt(slot.renderedLine); line && std::isfinite(point.x())) {
        if (const core::Station* nearest = line->nearestStation(point.x())) {
            cursor.east = nearest->easting;
            cursor.north = nearest->northing;
        }
    }
    return cursor;
}

void SectionPipeline::flushPendingSectionCursor()
{
    if (!m_pendingSectionCursor)
        return;
    // Taken out and cleared before it is published, so a move that arrives while the receivers run
    // is kept for the next tick.
    const CursorPayload cursor = *m_pendingSectionCursor;
    m_pendingSectionCursor.reset();
    // Registered sections reach the shared cursor through the controller, once per move.
    if (m_publishCursor)
        m_publishCursor(cursor);
    else if (m_window && !m_window->neighbours().cursor->hasViewOfKind(int(CursorSource::Section)))
        m_window->neighbours().cursor->publishCursor(*m_window, cursor);
    // After the shared cursor has run: its handler clears the hover status of other views.
    const int index = slotIndexOfRaster(m_hoverRaster);
    if (index >= 0)
        updateSectionHoverReadout(index, cursor.station, cursor.rl);
}

// Shows the last readout again, for instance after the line was drawn anew. The path is turned
// back into an index of the current dataset, and a line that is no longer there is left alone.
void SectionPipeline::refreshHoverReadout()
{
    // The slot may have been cleared for a redraw meanwhile: the readout names its line by path.
    if (!m_lastReadout || !m_window)
        return;
    const int index = int(m_window->dataModel()->dataset().linePaths().indexOf(m_lastReadout->linePath));
    if (index >= 0 && lineAt(index))
        showHoverReadout(index, m_lastReadout->station, m_lastReadout->rl);
}

// The path of the first slot with a rendered line, or empty while none is rendered.
QString SectionPipeline::currentLineKey() const
{
    for (const PlotWidget& slot : m_plots) {
        if (slot.renderedLine >= 0)
            return linePathAt(slot.renderedLine);
    }
    return {};
}

QString SectionPipeline::lineLabelForPath(const QString& linePath) const
{
    if (linePath.isEmpty() || !m_window)
        return {};
    const core::ProjectDataset& dataset = m_window->dataModel()->dataset();
    const int index = int(dataset.linePaths().indexOf(linePath));
    if (const core::Line* line = lineAt(index); line && !line->name.isEmpty())
        return line->name;
    // Removes the last extension alone: a file named L100.v2.xyz gives L100.v2.
    return QFileInfo(linePath).completeBaseName();
}

void SectionPipeline::updateSectionHoverReadout(int slotIndex, double station, double rl)
{
    if (!m_window || slotIndex < 0 || slotIndex >= m_plots.size() || !std::isfinite(station) || !std::isfinite(rl))
        return;
    showHoverReadout(m_plots[slotIndex].renderedLine, station, rl);
}

// Needs the window; both callers have checked it. Writes to the status labels if their group
// exists, and otherwise joins the same values into one status text.
void SectionPipeline::showHoverReadout(int lineIndex, double station, double rl)
{
    const core::Line* line = lineAt(lineIndex);
    // Stored before anything is shown, so refreshHoverReadout can repeat the readout. The line is
    // remembered by path, because its slot and index may change.
    m_lastReadout = LastReadout{line ? linePathAt(lineIndex) : QString(), station, rl};
    const settings::SectionSettings section = store().sectionGroup();
    const settings::CdiDataSettings cdi = store().cdiDataGroup();
    const QString name = line ? m_window->neighbours().projectLoad->lineDisplayName(*m_window, lineIndex) : QString();
    const SectionReadout r = buildSectionReadout(line, name, station, rl,
                                                 int(section.displayDataType), int(cdi.dataType), cdi.dataScalar,
                                                 m_window->auxiliaryRecords());
    auto label = [this](const char* name) { return m_window->findChild<QLabel*>(QLatin1String(name)); };
    QWidget* group = m_window->findChild<QWidget*>(QStringLiteral("DigitisingCursorStatusWidget"));
    if (!group) {
        QStringList parts = {r.lineText,
                             tr("Station: %1").arg(formatReadoutNumber(station)),
                             tr("RL: %1").arg(formatReadoutNumber(rl)),
                             tr("East: %1").arg(formatReadoutNumber(r.east)),
                             tr("North: %1").arg(formatReadoutNumber(r.north)),
                             r.depthText,
                             r.valueText};
        if (!r.auxText.isEmpty())
            parts.append(r.auxText);
        m_window->titleStatus().setDigitisingCursorStatus(parts.join(QStringLiteral("   ")));
        return;
    }
    // Skips missing labels and unchanged text, which spares repaints while the pointer moves.
    const auto set = [](QLabel* target, const QString& text) {
        if (target && target->text() != text)
            target->setText(text);
    };
    if (QLabel* message = label("ProfileHoverStatusLabel")) {
        message->clear();
        message->hide();
    }
    if (line || !r.lineText.isEmpty())
        set(label("DigitisingCursorLineLabel"), r.lineText);
    set(label("DigitisingCursorStationLabel"), tr("Station: %1").arg(formatReadoutNumber(station)));
    set(label("DigitisingCursorRlLabel"), tr("RL: %1").arg(formatReadoutNumber(rl)));
    // East, north, depth and value are written when there is a finite number to show; otherwise
    // the label keeps its last text.
    if (std::isfinite(r.east))
        set(label("DigitisingCursorEastLabel"), tr("East: %1").arg(formatReadoutNumber(r.east)));
    if (std::isfinite(r.north))
        set(label("DigitisingCursorNorthLabel"), tr("North: %1").arg(formatReadoutNumber(r.north)));
    for (const char* name : {"DigitisingCursorDepthLabel", "DigitisingCursorValueLabel", "DigitisingCursorAuxLabel"}) {
        if (QLabel* l = label(name))
            l->show();
    }
    if (std::isfinite(r.depth))
        set(label("DigitisingCursorDepthLabel"), r.depthText);
    if (r.valueFinite)
        set(label("DigitisingCursorValueLabel"), r.valueText);
    if (QLabel* auxLabel = label("DigitisingCursorAuxLabel")) {
        set(auxLabel, r.auxText);
        auxLabel->setVisible(!r.auxText.isEmpty());
    }
    // An empty text and not an empty optional: the latter is what handleSectionHover sends when
    // the pointer leaves the section.
    m_window->titleStatus().setDigitisingCursorStatus(QString());
}

// Marks the position in the slots whose rendered line has this path. The others receive a default
// marker, which takes away the one from the previous move, and if nothing matches the markers are
// cleared altogether.
void SectionPipeline::showSectionCursor(const QString& linePath, double station, double rl)
{
    bool matched = false;
    if (std::isfinite(station) && std::isfinite(rl)) {
        for (PlotWidget& slot : m_plots) {
            if (!slot.raster)
                continue;
            const QString path = linePathAt(slot.renderedLine);
            heatmap::CdiRasterWidget::CursorMarker marker;
            if (!path.isEmpty() && path == linePath) {
                marker.dataPoint = QPointF(station, rl);
                marker.visible = true;
                matched = true;
            }
            slot.raster->setCursorMarker(marker);
        }
    }
    if (!matched)
        clearSectionCursorMarkers();
}

void SectionPipeline::clearSectionCursorMarkers()
{
    for (PlotWidget& slot : m_plots) {
        if (slot.raster)
            slot.raster->setCursorMarker({});
    }
}

// --- Viewed ranges and view commands -------------------------------------------------------------

void SectionPipeline::refreshViewedRangeOverlays()
{
    if (!m_window)
        return;
    ViewWindowsPort& views = *m_window->neighbours().views;
    const bool planMap = views.planMapExists() && views.planMapVisible();
    const bool grid = views.gridWindowVisible();
    MapServicesPort& maps = *m_window->neighbours().maps;
    const bool lineContext = maps.lineContextMapVisible();
    // Collecting the ranges is skipped when no visible view would show them.
    if (!planMap && !grid && !lineContext)
        return;
    const QList<QList<QPointF>> ranges = collectViewedRanges();
    if (planMap)
        views.setPlanMapViewedRanges(ranges);
    if (grid)
        views.setGridViewedRanges();
    if (lineContext)
        maps.setLineContextViewedRanges(ranges);
}

QList<QList<QPointF>> SectionPipeline::collectViewedRanges() const
{
    if (!m_window || m_window->dataModel()->lineCount() == 0)
        return {};
    const bool hidden = m_sectionArea && !m_sectionArea->isVisibleTo(m_window);
    std::optional<std::pair<double, double>> window;
    if (!hidden) {
        for (const PlotWidget& slot : m_plots) {
            const QRectF v = slot.raster ? slot.raster->viewRect().normalized() : QRectF();
            if (v.isValid() && v.width() > 0.0 && std::isfinite(v.left()) && std::isfinite(v.right())) {
                window = std::make_pair(v.left(), v.right());
                break;
            }
        }
    }
    // With the sections hidden or still without a view, the range waiting to be saved stands in
    // for it.
    if (!window && m_pendingSaveRect)
        window = std::make_pair(m_pendingSaveRect->left(), m_pendingSaveRect->right());
    if (!window)
        return {};
    QList<ViewedRangeInput> inputs;
    QList<int> lines;
    if (!hidden) {
        for (const PlotWidget& slot : m_plots) {
            const int line = slot.renderedLine >= 0 ? slot.renderedLine : slot.assignedLine;
            const core::Line* data = lineAt(line);
            if (!data)
                continue;
            std::optional<std::pair<double, double>> own;
            const QRectF v = slot.raster ? slot.raster->viewRect().normalized() : QRectF();
            if (v.isValid() && std::isfinite(v.left()) && std::isfinite(v.right()))
                own = std::make_pair(v.left(), v.right());
            // A line shown in two slots is entered once, and the window of the later slot replaces
            // that of the earlier one if it is valid.
            const int at = int(lines.indexOf(line));
            if (at < 0) {
                lines.append(line);
                inputs.append({data, own});
            } else if (own) {
                inputs[at].ownWindow = own;
            }
        }
    }
    // No slot has a line to offer, so the lines are taken from the selector, starting at the
    // active entry. Entries past its end yield no line and are skipped.
    if (inputs.isEmpty()) {
        const int count = hidden ? 1 : std::max(1, m_sectionCount);
        for (int i = 0; i < count; ++i) {
            if (const core::Line* data = lineAt(lineIndexForCdiSelection(clampCdiSelectionIndex(m_activeEntry) + i)))
                inputs.append({data, std::nullopt});
        }
    }
    // The window may come from a pending rectangle that was not normalized, so its ends are put in
    // order here.
    return mainwindow::collectViewedRanges(inputs, std::min(window->first, window->second),
                                           std::max(window->first, window->second));
}

// Moves by nine tenths of the width, so a tenth of the old view stays in sight. A view from 1000
// to 2000 goes to 100 to 1100; if the data begin at 300 it stops at 300 to 1300.
void SectionPipeline::pageSectionsLeft()
{
    const PlotWidget* slot = firstPopulatedSectionSlot();
    const auto bounds = sectionSlotsDataBounds();
    if (!slot || !bounds)
        return;
    QRectF v = slot->raster->viewRect();
    if (!(v.width() > 0.0))
        return;
    v.translate(-0.9 * v.width(), 0.0);
    if (v.left() < bounds->left())
        v.moveLeft(bounds->left());
    applySectionViewRect(int(slot - m_plots.constData()), v, 1);
}

// The mirror of pageSectionsLeft: from 1000 to 2000 the view goes to 1900 to 2900, and with data
// ending at 2500 it stops at 1500 to 2500.
void SectionPipeline::pageSectionsRight()
{
    const PlotWidget* slot = firstPopulatedSectionSlot();
    const auto bounds = sectionSlotsDataBounds();
    if (!slot || !bounds)
        return;
    QRectF v = slot->raster->viewRect();
    if (!(v.width() > 0.0))
        return;
    v.translate(0.9 * v.width(), 0.0);
    if (v.right() > bounds->right())
        v.moveRight(bounds->right());
    applySectionViewRect(int(slot - m_plots.constData()), v, 1);
}

// The callback changes a copy of the leading slot's view, given the combined bounds of the
// sections on show. The result takes the common path, so the other slots, the history and the save
// follow.
void SectionPipeline::moveFirstSlotView(const std::function<void(QRectF&, const QRectF&)>& move)
{
    const PlotWidget* slot = firstPopulatedSectionSlot();
    const auto bounds = sectionSlotsDataBounds();
    if (!slot || !bounds || !usable(slot->raster->viewRect()))
        return;
    QRectF v = slot->raster->viewRect();
    move(v, *bounds);
    applySectionViewRect(int(slot - m_plots.constData()), v, 1);
}

void SectionPipeline::snapSectionsToMinimumStation()
{
    moveFirstSlotView([](QRectF& v, const QRectF& bounds) { v.moveLeft(bounds.left()); });
}

void SectionPipeline::snapSectionsToMaximumStation()
{
    moveFirstSlotView([](QRectF& v, const QRectF& bounds) { v.moveRight(bounds.right()); });
}

void SectionPipeline::alignSectionsToHighestRl()
{
    // bottom() is the largest RL.
    moveFirstSlotView([](QRectF& v, const QRectF& bounds) { v.moveBottom(bounds.bottom()); });
}

// The request is clamped before it is compared and stored: 0 becomes 1 and 50 becomes 20. The
// slots are invalidated before the update, which would otherwise find nothing to do for lines
// still on show.
void SectionPipeline::setStationDecimation(int n)
{
    n = std::clamp(n, 1, 20);
    if (n == store().sectionGroup().stnDecimation)
        return;
    store().setStnDecimation(n);
    invalidateSectionSlots();
    updateVisibleLines();
}

// --- Section controls ---------------------------------------------------------------------------

void SectionPipeline::previewSectionValueRange(double minimum, double maximum)
{
    for (PlotWidget& slot : m_plots) {
        if (slot.raster)
            slot.raster->setValueRange(minimum, maximum);
    }
}

void SectionPipeline::setViewHistoryListener(std::function<void(bool)> listener)
{
    m_viewHistoryListener = std::move(listener);
    // Tells a new listener the present state at once, so it does not have to wait for the next
    // change. The listener gets true while there is a view to go back to.
    notifyViewHistory();
}

void SectionPipeline::notifyViewHistory()
{
    if (m_viewHistoryListener)
        m_viewHistoryListener(!m_viewHistory.isEmpty());
}

std::optional<int> SectionPipeline::firstDisplayedSectionLine() const
{
    // Any shown section has a colour bar, not only one made by DOI Analysis.
    for (const PlotWidget& slot : m_plots) {
        if (slot.raster && lineAt(slot.renderedLine) && slot.raster->hasContent())
            return slot.renderedLine;
    }
    return std::nullopt;
}

// Each output may be null if the caller does not need it. On failure the colours and limits are
// not written, and the error receives the reason; a scale that exists but is not marked valid
// counts as a failure too.
bool SectionPipeline::sectionColourMapping(int line, QList<QRgb>* colours, double* minimum, double* maximum,
                                           QString* error) const
{
    const core::Line* data = lineAt(line);
    if (!data) {
        if (error)
            *error = tr("No displayed CDI section is available for its colourbar");
        return false;
    }
    QString reason;
    const auto scale = resolveSectionColourMapping(*data, &reason);
    if (!scale || !scale->valid) {
        if (error)
            *error = reason;
        return false;
    }
    if (colours)
        *colours = scale->colours;
    if (minimum)
        *minimum = scale->minimum;
    if (maximum)
        *maximum = scale->maximum;
    return true;
}

}  // namespace mainwindow

namespace mainwindow {

void SectionPipeline::refreshPlanMapData()
{
    if (m_window)
        m_window->refreshPlanMapData();
}

void SectionPipeline::recalculateSectionHistogram()
{
    if (m_window)
        m_window->sectionHistogram().recalculateSectionHistogram();
}

void SectionPipeline::selectSectionHistogramFile()
{
    if (m_window)
        m_window->sectionHistogram().selectSectionHistogramFile();
}

void SectionPipeline::refreshLineContextMap()
{
    if (m_window)
        m_window->refreshLineContextMap();
}

// Takes a line of the dataset, not a selector entry. If the selector does not list the line,
// nothing happens and the rectangle is dropped with it.
void SectionPipeline::focusLine(int datasetLine, const std::optional<QRectF>& goToRect)
{
    if (!m_window)
        return;
    const int entry = selectorEntryForLine(datasetLine);
    if (entry < 0)
        return;
    // Has to be stored before updateVisibleLines, which uses it once as the view for the lines it
    // applies.
    if (goToRect)
        m_pendingGoToRect = goToRect;
    m_activeEntry = clampCdiSelectionIndex(entry);
    updateVisibleLines();
}

}  // namespace mainwindow
