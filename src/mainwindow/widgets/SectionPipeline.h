#pragma once

#include "heatmap/HeatmapBuffers.h"
#include "mainwindow/SectionHeatmapTask.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "ui/common/LutColourMath.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>

#include <functional>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace core {
struct Line;
}
namespace heatmap {
class CdiRasterWidget;
}

namespace mainwindow {

struct AuxiliaryCurves;

// The main window's stacked section slots: which line each shows, their off-thread renders and
// render cache, their colours and their shared view.
class SectionPipeline : public QObject, public SectionPipelinePort {
    Q_OBJECT
public:
    // A line's render: its raster and what its cells told (range, whether there were any).
    struct SectionRender {
        heatmap::HeatmapBuffers buffers;
        PreparedSectionCells prepared;  // its cells moved into the buffers
        int cellCount = 0;
    };
    using BuffersWatcher = QFutureWatcher<SectionRender>;

    // One section slot. Records are copied and moved freely; the widgets belong to Qt parents.
    struct PlotWidget {
        QWidget* container = nullptr;
        heatmap::CdiRasterWidget* raster = nullptr;
        int renderedLine = -1;
        int assignedLine = -1;
        int renderedStationDecimation = 1;  // 0: stale
        double valueMin = 0.0;
        double valueMax = 1.0;
        bool valueRangeValid = false;
        QPointer<BuffersWatcher> pendingWatcher;
        int renderGeneration = 0;
        quint64 refitToken = 0;  // the fit made again once laid out, while awaited (0: none)
        std::optional<QPointF> pickedPoint;
    };

    // Where section cursors go once coalesced; the window's shared cursor by default.
    using CursorPublisher = std::function<void(const CursorPayload&)>;
    void setCursorPublisher(CursorPublisher publisher) { m_publishCursor = std::move(publisher); }

    // Makes a slot's raster; the default is the CPU raster, the GPU-style one when the
    // renderer switches ask for it and one is available.
    using RasterFactory = std::function<heatmap::CdiRasterWidget*(int slot, QWidget* parent)>;
    static void setRasterFactory(RasterFactory factory);
    // The renderer switches: "TESSARON_CDI_GPU", else "TESSARON_PLANMAP_GPU".
    static bool gpuRasterRequested();

    explicit SectionPipeline(QObject* parent = nullptr);
    ~SectionPipeline() override;

    // The shell's side.
    void attachSectionArea(MainWindow& window, QWidget* panel) override;
    void syncSectionSlotCount(int count) override;
    int slotCount() const override { return int(m_plots.size()); }
    bool renderInFlight() const override;
    std::optional<SectionSlotView> firstPopulatedSlot() const override;
    QList<std::optional<SectionRasterMetrics>> slotRasters() const override;
    std::optional<QRectF> lastAppliedViewRect() const override;
    std::optional<QRectF> sectionSlotsDataBounds() const override;
    void updateVisibleLines() override;
    void flushPendingViewRectSave() override;
    void zoomSections(double factor) override;
    void fitVisibleSections() override;
    void fitCurrentSection() override;
    void applySectionGridOverlay(bool enabled) override;
    void applySectionBackgroundColours() override;
    void publishAlignmentReport(const QString& report, bool resetMargins) override;
    void refreshPlanMapData() override;
    void recalculateSectionHistogram() override;
    void selectSectionHistogramFile() override;
    void refreshLineContextMap() override;
    void focusLine(int datasetLine, const std::optional<QRectF>& goToRect) override;
    void resetSectionViews(const QString& title) override;

    // The station range the sections, the profile and the line plot share.
    void syncStationRangeFromSections() override;
    bool leadingSectionPending() const override;
    void applySectionStationRange(const QRectF& viewRect) override;
    void applyStationRangeToPlots(double first, double last) override;
    bool stationRangePushInProgress() const override { return m_stationSyncGuard; }
    std::optional<QRectF> setFirstSectionViewRect(const QRectF& rect) override;

    // Slots and the visible-lines update.
    void rebuildSectionSlots(int count);
    void setSectionCount(int count) override;
    int sectionCount() const { return m_sectionCount; }
    void invalidateSectionSlots() override;
    PlotWidget* firstPopulatedSectionSlot();
    // The view that shows `data` in the slot, lined up with the profile window.
    QRectF fitToSlot(const PlotWidget& slot, const QRectF& data) const;
    // Fits the slot's line again once the plot areas are laid out, unless its stations moved meanwhile.
    void refitWhenLaidOut(int slotIndex, int line, const QRectF& unaligned, int attempts);
    // A section's view is still to be fitted again (once laid out, or after a resize).
    bool refitPending() const;
    QHash<int, int> slotIndexByLine() const;
    void restretchSectionLayout();
    int lineIndexForCdiSelection(int entry) const;
    int selectorEntryForLine(int line) const;
    int clampCdiSelectionIndex(int entry) const;
    QString linePathAt(int line) const;
    void jumpAheadBySectionCount() override;
    // The line selector's entries (dataset line indices) and the active one.
    void setSelectorLines(const QList<int>& lines) override;
    const QList<int>& selectorLines() const { return m_selectorLines; }
    int activeSelectorIndex() const override { return m_activeEntry; }
    void setActiveSelectorIndex(int entry) override { m_activeEntry = entry; }
    const QList<PlotWidget>& plots() const { return m_plots; }
    QWidget* sectionArea() const { return m_sectionArea; }

    // Rendering.
    void applyLineToPlot(int slotIndex, int line, bool keepView, std::optional<QRectF> viewRect);
    void rerenderAllSectionSlots();
    void clearSectionSlot(PlotWidget& slot);
    // Once the leading section is no longer awaited, the profile's first curves, held back for
    // its range, are drawn.
    void settleLeadingSection();
    void cancelSlotRender(PlotWidget& slot);
    void showSlotLoading(PlotWidget& slot, int line, const QString& name);
    void clearSectionCaches() override;
    // Redraws what the slot shows over its raster (the window's digitising draws it).
    void drawAuxiliaryOverlay(PlotWidget& slot);
    void refreshDrillingOverlay(PlotWidget& slot);
    // The auxiliary curves and the DOI line of the slot's line, from the window's auxiliary
    // records; fitted scales and offsets are written back to the records and their table.
    AuxiliaryCurves auxiliaryCurves(int slot, const QColor& fallbackColour);
    std::shared_ptr<void> sectionCachesSnapshot() const override;
    void restoreSectionCaches(const std::shared_ptr<void>& caches) override;
    void cancelSectionRenders() override;
    void setViewRectSavesSuppressed(bool suppressed) override;
    SectionBufferCache& sectionBufferCache() { return m_cache; }

    // Colours.
    void applySectionColourSettings() override;
    void refreshSectionColourScales() override;
    std::optional<SectionColourScale> resolveSectionColourMapping(const core::Line& line, QString* error,
                                                                  const SectionValueRange* knownDisplayRange = nullptr) const;
    // The project range global mode colours every line over (else 0, 0) and the palette.
    std::pair<double, double> sectionProjectRange(const settings::SectionSettings& section) const;
    LutColourTable resolvedSectionPalette(const settings::SectionSettings& section) const;
    void applyVerticalExaggeration(double exaggeration) override;
    const LutColourTable& sectionPalette() const { return m_sectionPalette; }

    // The shared view of the slots.
    bool applySectionViewRect(int slotIndex, const QRectF& rect, int fitMode);
    void syncSectionViewRects(int sourceSlot, const QRectF& rect);
    void handleSectionViewRectChanged(heatmap::CdiRasterWidget* raster, const QRectF& rect);
    void handleSectionInteractionFinished(heatmap::CdiRasterWidget* raster);
    void restorePreviousSectionView() override;
    const QList<QRectF>& sectionViewHistory() const { return m_viewHistory; }
    // What the sections show, per line, as plan polylines for the map views.
    QList<QList<QPointF>> collectViewedRanges() const override;
    void refreshViewedRangeOverlays() override;

    // View commands on the first populated slot.
    void pageSectionsLeft() override;
    void pageSectionsRight() override;
    void snapSectionsToMinimumStation() override;
    void snapSectionsToMaximumStation() override;
    void alignSectionsToHighestRl() override;
    void setStationDecimation(int n) override;

    // The section controls' side.
    void rerenderSectionSlots() override { rerenderAllSectionSlots(); }
    void previewSectionValueRange(double minimum, double maximum) override;
    void setViewHistoryListener(std::function<void(bool)> listener) override;
    std::optional<int> firstDisplayedSectionLine() const override;
    bool sectionColourMapping(int line, QList<QRgb>* colours, double* minimum, double* maximum,
                              QString* error) const override;
    QList<SectionColourOutcome> sectionColourMappings(const QList<int>& lines) const override;
    SectionColourInputs sectionColourInputs() const override;

    // A project load forgets the view history, the last view and the station range.
    void resetSectionViewState();

    // The hover readout and the linked cursor of the sections.
    void handleSectionHover(heatmap::CdiRasterWidget* raster, QPointF point);
    // The shared cursor at a station and RL of a slot's section.
    CursorPayload sectionCursorAt(int slotIndex, QPointF point) const;
    void flushPendingSectionCursor();
    void updateSectionHoverReadout(int slotIndex, double station, double rl);
    void showHoverReadout(int lineIndex, double station, double rl);
    void showSectionCursor(const QString& linePath, double station, double rl) override;
    void clearSectionCursorMarkers() override;
    void refreshHoverReadout() override;
    QString currentLineKey() const override;
    QString lineLabelForPath(const QString& linePath) const;

signals:
    // A slot received its line's buffers (from the cache or a finished render).
    void sectionInstalled(int slotIndex, int line, bool cacheHit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RenderRequest;
    void handleSectionRenderFinished(BuffersWatcher* watcher, const std::shared_ptr<RenderRequest>& request);
    // Shows a render in the slot: caption, colours and buffers, or why there is nothing to show.
    void showSectionRender(PlotWidget& slot, const core::Line& data, SectionRender render,
                           const std::shared_ptr<RenderRequest>& request, bool cacheHit);
    void installBuffers(PlotWidget& slot, heatmap::HeatmapBuffers buffers, const RenderRequest& request);
    void connectPlotInteractions(int slotIndex);
    void queueSectionViewRectPersist(const QRectF& rect);
    // Moves the first populated slot's view against the sections' data bounds (mode 1).
    void moveFirstSlotView(const std::function<void(QRectF&, const QRectF&)>& move);
    void jumpToMinimumStationStep();
    const core::Line* lineAt(int line) const;
    QString displayNameFor(int line) const;
    int slotIndexOfRaster(const heatmap::CdiRasterWidget* raster) const;

    MainWindow* m_window = nullptr;
    QWidget* m_sectionArea = nullptr;
    QVBoxLayout* m_sectionLayout = nullptr;
    QList<PlotWidget> m_plots;
    QList<int> m_selectorLines;
    bool m_selectorFollowsDataset = true;
    QString m_datasetName;
    QStringList m_datasetPaths;
    int m_activeEntry = 0;
    int m_sectionCount = 1;
    bool m_viewSyncGuard = false;
    // Raised while a station range goes out to the profile and line plot (or comes in from them).
    bool m_stationSyncGuard = false;
    std::optional<QPair<double, double>> m_stationRange;
    bool m_updating = false;
    double m_verticalExaggeration = 1.0;
    bool m_gridOverlay = false;
    std::optional<QRectF> m_pendingGoToRect;
    SectionBufferCache m_cache;
    LutColourTable m_sectionPalette;
    QList<QRectF> m_viewHistory;
    std::optional<QRectF> m_lastViewRect;
    bool m_restoringView = false;
    std::optional<QRectF> m_pendingSaveRect;
    bool m_saveSuppressed = false;
    QTimer* m_viewRectSaveTimer = nullptr;
    QTimer* m_resizeRefitTimer = nullptr;  // a fit kept whole after a resize, once laid out
    QTimer* m_jumpTimer = nullptr;
    QTimer* m_sectionCursorTimer = nullptr;
    std::optional<CursorPayload> m_pendingSectionCursor;
    QPointer<heatmap::CdiRasterWidget> m_hoverRaster;
    // What the section readout last showed: its line (empty for none) and position.
    struct LastReadout {
        QString linePath;
        double station = 0.0;
        double rl = 0.0;
    };
    std::optional<LastReadout> m_lastReadout;
    CursorPublisher m_publishCursor;
    int m_jumpCountdown = 0;
    quint64 m_refitSerial = 0;
    std::function<void(bool)> m_viewHistoryListener;
    void notifyViewHistory();
    // Lines the profile and line plot up with a section view, each at the stations under its plot.
    void syncViewsToSectionRect(const QRectF& rect);
};

}  // namespace mainwindow
