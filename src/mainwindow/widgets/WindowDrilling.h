#pragma once

// The window's drilling: one model for every view, the drilling window made on first need, the
// project's drilling.json read when a project opens and rewritten after every change, the
// drilling overlays of the sections and the line context map, and planned-hole placement.

#include "drilling/DrillingOverlay.h"
#include "mainwindow/DrillingPlacement.h"
#include "mainwindow/commands/ShellNeighbours.h"

#include <QHash>
#include <QRectF>
#include <QSize>
#include <QStringList>

#include <memory>
#include <optional>
#include <QPointer>

namespace core::drilling {
class SectionOverlayReuse;
}

namespace core {
struct Line;
}
namespace ui {
class PlanMapDrillingSource;
}

namespace mainwindow {

class SectionPipeline;

class WindowDrilling : public DrillingPort {
public:
    WindowDrilling();
    ~WindowDrilling() override;

    void attach(MainWindow& window) override;
    void attachView(ToolPanelView& view) override;
    void connectSectionRaster(heatmap::CdiRasterWidget* raster) override;
    void activateDrillingHole(const QString& id) override;
    core::drilling::Model* ensureDrillingModel() override;
    ui::DrillingWindow* ensureDrillingWindow() override;
    void showDrillingWindow() override;
    void loadDrillingSetup(const QString& projectFolder) override;
    void saveDrillingSetup() override;

    void setDesignPlacementMode(bool enabled) override;
    bool designPlacementActive() const override { return m_placementActive; }
    QString selectedDesignedHoleId() const override { return m_selectedHoleId; }
    void setSelectedDesignedHole(const QString& id);
    void placeDesignedHoleAtSectionPick(heatmap::CdiRasterWidget* raster, QPointF dataPoint) override;
    void moveDesignedHoleFromSectionDrag(heatmap::CdiRasterWidget* raster, const QString& holeId, QPointF dataPoint,
                                         bool finished);
    void moveDesignedHoleFromMapDrag(const QString& id, QPointF mapPoint, bool finished);
    void moveSelectedDesignedHoleToMapPoint(QPointF mapPoint);

    void refreshDrillingOverlays() override;
    void refreshSectionDrillingOverlay(int slot) override;
    void refreshLineContextDrillingOverlay() override;
    void publishVisibleSectionHoleIds();
    // Section overlays held, one per line index, and how many were built since the window opened.
    int cachedSectionOverlayCount() const { return int(m_sectionOverlayCache.size()); }
    int sectionOverlayBuilds() const { return m_sectionOverlayBuilds; }
    // Holes the last section build took over from that line's build before.
    int lastReusedSectionHoles() const { return m_lastReusedSectionHoles; }

private:
    SectionPipeline* pipeline() const;
    // The dataset line a section raster shows; -1 when none.
    int sectionLineIndex(const heatmap::CdiRasterWidget* raster) const;
    bool pickReady(const heatmap::CdiRasterWidget* raster) const;
    // The station nearest to a section pick and where its collar goes; none, with the message
    // shown, when that station has no finite position.
    struct SectionCollar {
        const core::Line* line = nullptr;
        double station = 0.0;
        StationPosition position;
        // The line's name, else its key.
        QString lineLabel() const;
    };
    std::optional<SectionCollar> sectionCollarAt(heatmap::CdiRasterWidget* raster, QPointF dataPoint,
                                                 const QString& unresolved) const;
    bool finiteMapPoint(QPointF mapPoint) const;
    void showMapMoveResult(bool moved, QPointF mapPoint, const QString& error) const;
    void clearCacheAndRefresh();
    // Drops the kept builds of lines no section shows.
    void pruneSectionOverlayReuse();
    void showStatus(const QString& text, int timeoutMs) const;

    MainWindow* m_window = nullptr;
    QPointer<core::drilling::Model> m_model;
    QPointer<ui::DrillingWindow> m_drillingWindow;
    QPointer<ui::PlanMapDrillingSource> m_planSource;
    QPointer<ui::PlanMapDrillingSource> m_gridSource;
    QMetaObject::Connection m_autosave;
    QList<QMetaObject::Connection> m_modelConnections;
    bool m_suppressAutosave = false;
    bool m_placementActive = false;
    QString m_selectedHoleId;
    QHash<int, core::drilling::DrillingOverlay> m_sectionOverlayCache;
    // Each shown line's last build by hole, kept past the cache so that a rebuild after a drag
    // step builds the dragged hole alone.
    QHash<int, std::shared_ptr<core::drilling::SectionOverlayReuse>> m_sectionOverlayReuse;
    // What each section raster reported last, kept while its view, size and overlay stay.
    struct VisibleHoles {
        QRectF view;
        QSize size;
        quint64 overlayGeneration = 0;
        QStringList ids;
    };
    QHash<const heatmap::CdiRasterWidget*, VisibleHoles> m_visibleHoles;
    quint64 m_overlayGeneration = 0;
    int m_lastReusedSectionHoles = 0;
    int m_sectionOverlayBuilds = 0;
};

}  // namespace mainwindow
