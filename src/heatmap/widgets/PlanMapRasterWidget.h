#pragma once

#include "heatmap/widgets/CdiRasterWidget.h"
#include "maps/MapTiles.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <utility>

namespace maps {
class OverlayImage;
struct OverlayShapes;
}

namespace heatmap {

// Annotation points with finite coordinates, each with its label (empty past the labels); the
// labels of dropped points go with them.
std::pair<QList<QPointF>, QStringList> finitePointsWithLabels(const QList<QPointF>& points, const QStringList& labels);
// A marker size that is not a positive number is 8; an invalid colour is the palette's text
// colour, else white.
std::pair<double, QColor> normalisedMarkerStyle(double size, const QColor& colour, const QPalette& palette);

// The raster widget for plan views (easting right, northing up): map tiles under the data, the
// samples or grid, then survey lines, vector overlays, points, labelled markers, overlay shapes
// and the tile attribution with its link.
class PlanMapRasterWidget : public CdiRasterWidget {
    Q_OBJECT
public:
    using Path = QList<QPointF>;

    struct Marker {
        QPointF position;
        QString label;
    };

    struct VectorOverlay {
        QList<Path> paths;
        QList<QPointF> points;
        QColor colour;  // invalid: the palette's text colour
    };

    explicit PlanMapRasterWidget(QWidget* parent = nullptr);
    ~PlanMapRasterWidget() override;


    bool drawsSamples() const override;
    bool isPlanView() const override;

    virtual void setRasterOverlayHidden(bool hidden);
    virtual void setLineColour(const QColor& colour);
    virtual void setLinePaths(const QList<Path>& paths);
    virtual void setPoints(const QList<QPointF>& points);
    virtual void clearPoints();
    virtual void clearLinePathsAndPoints();
    virtual void setMarkers(const QList<Marker>& markers);
    virtual void setMarkerPaths(const QList<Path>& paths);
    virtual void clearMarkers();
    virtual void setMarkerStyle(double size, const QColor& colour, bool showLabels);
    virtual void setVectorOverlays(const QList<VectorOverlay>& overlays);
    virtual void clearVectorOverlays();
    virtual void setGridOverlayVisible(bool visible);
    virtual void setMapTiles(const QList<ui::MapTile>& tiles, double opacity);
    virtual void setMapTileOpacity(double opacity);
    virtual void clearMapTiles();

    void setOverlayShapes(const QList<Path>& shapes);
    void setTileAttribution(const QString& text, const QString& link);
    void setWhiteBackground(bool on);
    // Widget position over the attribution box while tiles are shown and the link is set.
    bool isOverTileAttribution(const QPointF& position) const;

    bool isRasterOverlayHidden() const { return m_rasterOverlayHidden; }
    QColor lineColour() const { return m_lineColour; }
    const QList<Path>& linePaths() const { return m_linePaths; }
    const QList<QPointF>& points() const { return m_points; }
    const QList<Marker>& markers() const { return m_markers; }
    const QList<Path>& markerPaths() const { return m_markerPaths; }
    const QList<VectorOverlay>& vectorOverlays() const { return m_vectorOverlays; }
    // The overlays' image, drawn on a worker.
    maps::OverlayImage* overlayImage() const { return m_overlayImage; }
    double markerSize() const { return m_markerSize; }
    QColor markerColour() const { return m_markerColour; }
    bool showMarkerLabels() const { return m_showMarkerLabels; }
    const QList<ui::MapTile>& mapTiles() const { return m_tiles; }
    double mapTileOpacity() const { return m_tileOpacity; }
    bool whiteBackground() const { return m_whiteBackground; }
    const ui::TileAttribution& tileAttribution() const { return m_attribution; }
    const QList<Path>& overlayShapes() const { return m_overlayShapes; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void drawUnderlay(QPainter& painter, const ViewportMetrics& metrics, const QRectF& viewRect) override;
    void drawSamples(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect) override;
    void drawOverlays(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect) override;
    void drawTopOverlays(QPainter& painter, const ViewportMetrics& metrics) override;

    // For the variants that draw one prepared image: the image shows unless the data layer is hidden,
    // and the overlays keep the painter's state.
    bool preparedRasterVisible(const ViewportMetrics& metrics, const QRectF& visibleDataRect) const;
    void drawOverlaysKeepingState(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect);

private:
    void drawLinePaths(QPainter& painter, const ViewportMetrics& metrics);
    void drawVectorOverlays(QPainter& painter, const ViewportMetrics& metrics);
    void drawPoints(QPainter& painter, const ViewportMetrics& metrics);
    void drawMarkers(QPainter& painter, const ViewportMetrics& metrics);
    QColor effectiveLineColour() const;
    // The unrotated cells as one image; false when the painter's state needs the cell-by-cell path.
    bool fillSamplesInOneImage(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visible);

    bool m_rasterOverlayHidden = false;
    QColor m_lineColour;
    QList<Path> m_linePaths;
    // The list last given, so a caller passing the same list again costs nothing.
    QList<Path> m_givenLinePaths;
    // Per path, its bounds and those of runs of kPathChunk segments, so that a zoomed-in view
    // maps only the parts of long lines near it.
    static constexpr int kPathChunk = 64;
    QList<QRectF> m_linePathBounds;
    QList<QList<QRectF>> m_linePathChunkBounds;
    QList<QPointF> m_points;
    QList<Marker> m_markers;
    QList<Path> m_markerPaths;
    QList<VectorOverlay> m_vectorOverlays;
    maps::OverlayImage* m_overlayImage = nullptr;
    double m_markerSize = 8.0;
    QColor m_markerColour;
    bool m_showMarkerLabels = false;
    QList<ui::MapTile> m_tiles;
    double m_tileOpacity = 1.0;
    bool m_whiteBackground = false;
    ui::TileAttribution m_attribution;
    QList<Path> m_overlayShapes;
    QImage m_sampleLayer;  // kept between paints: same size, no fresh allocation
    // Bounds of each run of kCellChunk cells of the list they were taken from.
    static constexpr qsizetype kCellChunk = 256;
    static constexpr qsizetype kCellsPerBandThread = 200000;
    QList<HeatmapCell> m_chunkedCells;
    QList<QRectF> m_cellChunkBounds;
};

// A file's shapes as an overlay, sharing their points.
PlanMapRasterWidget::VectorOverlay vectorOverlayOf(const maps::OverlayShapes& shapes, const QColor& colour);

// Draws the data layer as one prepared image scaled without smoothing.
class GpuPlanMapRasterWidget : public PlanMapRasterWidget {
    Q_OBJECT
public:
    using PlanMapRasterWidget::PlanMapRasterWidget;
    bool drawsSamples() const override;
    bool smoothRasterScaling() const override;

protected:
    bool isRasterVisible(const ViewportMetrics& metrics, const QRectF& visibleDataRect) const override;
    void drawOverlays(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect) override;
};

// A regular grid shown as one image; nothing is drawn under it.
class UniformGridPlanMapRasterWidget : public PlanMapRasterWidget {
    Q_OBJECT
public:
    using PlanMapRasterWidget::PlanMapRasterWidget;
    bool drawsSamples() const override;
    bool smoothRasterScaling() const override;

protected:
    bool isRasterVisible(const ViewportMetrics& metrics, const QRectF& visibleDataRect) const override;
    void drawUnderlay(QPainter& painter, const ViewportMetrics& metrics, const QRectF& viewRect) override;
    void drawOverlays(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect) override;
};

// A section whose raster image is scaled without smoothing.
class GpuCdiRasterWidget : public CdiRasterWidget {
    Q_OBJECT
public:
    using CdiRasterWidget::CdiRasterWidget;
    bool smoothRasterScaling() const override;
};

}  // namespace heatmap

namespace ui {

// The small map of dialogs: centred fit at true scale with the grid on, showing the whole data
// each time it is shown.
class PlanMapPreviewWidget : public heatmap::PlanMapRasterWidget {
    Q_OBJECT
public:
    explicit PlanMapPreviewWidget(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace ui
