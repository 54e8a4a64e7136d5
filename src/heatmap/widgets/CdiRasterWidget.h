#pragma once

#include "drilling/DrillingOverlay.h"
#include "heatmap/DigitisedOverlay.h"
#include "heatmap/HeatmapBuffers.h"
#include "core/HeatmapCell.h"
#include "maps/DrillingOverlayPainter.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <limits>

class QPainter;

namespace heatmap {

// Whether any part of the segment lies in the rectangle (parametric clipping; on an axis the
// segment barely moves along, its coordinate must lie within the rectangle's range).
bool segmentIntersectsRect(const QPointF& p0, const QPointF& p1, const QRectF& rect);

// Colour-mapped raster in data coordinates (x right, y up) with the coordinate grid, digitised
// nodes, drilling collars and the linked cursor on top. Reports gestures through signals; the
// owner changes the data and hands it back.
class CdiRasterWidget : public QWidget {
    Q_OBJECT
public:
    using HeatmapBuffers = heatmap::HeatmapBuffers;

    struct ViewportMetrics {
        QRectF plotRect;
        double pixelsPerUnitX = 0.0;
        double pixelsPerUnitY = 0.0;
        bool isValid() const { return plotRect.isValid() && pixelsPerUnitX > 0.0 && pixelsPerUnitY > 0.0; }
    };

    enum InteractionMode { Idle = 0, Pan = 1, ZoomBox = 2, SelectBox = 3, EraserBox = 4, HoleDrag = 5 };

    struct CursorMarker {
        QPointF dataPoint;
        bool visible = false;
    };

    explicit CdiRasterWidget(QWidget* parent = nullptr);
    ~CdiRasterWidget() override;

    // Hooks for subclasses, in this order.
    virtual bool drawsSamples() const;
    virtual bool smoothRasterScaling() const;
    virtual bool isPlanView() const;

protected:
    virtual void drawUnderlay(QPainter& painter, const ViewportMetrics& metrics, const QRectF& viewRect);
    virtual bool isRasterVisible(const ViewportMetrics& metrics, const QRectF& visibleDataRect) const;
    virtual void drawSamples(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect);
    virtual void drawOverlays(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect);
    virtual void drawTopOverlays(QPainter& painter, const ViewportMetrics& metrics);

public:
    // Content.
    static HeatmapBuffers buildHeatmapBuffers(QList<HeatmapCell> cells, double valueMin, double valueMax,
                                              double rotationDeg);
    void setHeatmapBuffers(HeatmapBuffers&& buffers);
    void setCells(const QList<HeatmapCell>& cells, double valueMin, double valueMax, double rotationDeg);
    // What setCells builds from the cells, made on any thread for a view of the given kind
    // (drawsSamples()); installing it with setPreparedCells shows what setCells would.
    static HeatmapBuffers prepareCells(const QList<HeatmapCell>& cells, double valueMin, double valueMax,
                                       double rotationDeg, bool drawsSamples);
    void setPreparedCells(HeatmapBuffers&& buffers);
    void setRasterImage(const QImage& image, double xA, double xB, double yA, double yB, double rotationDeg);
    void clear();
    bool hasContent() const;
    const QList<HeatmapCell>& cells() const { return m_cells; }

    // Colour and texts.
    void setValueRange(double min, double max);
    void setColourTable(const QList<QRgb>& table);
    void setBackgroundColours(const QColor& top, const QColor& bottom);
    void setTitle(const QString& text);
    const QString& title() const { return m_message; }
    void setValueLabel(const QString& text);
    const QString& valueLabel() const { return m_caption; }
    // Keeps a band along the top for the value label, so the plot starts below it and no picture
    // lies under the text; without it the label is drawn over the plot. The band is kept while
    // no label is set too.
    void setCaptionBand(bool on);
    // Where the value label is drawn (widget coordinates); empty without one.
    QRectF captionRect() const;
    QPair<QColor, QColor> backgroundColours() const { return {m_backgroundTop, m_backgroundBottom}; }
    void setPerfLabel(const QString& text);
    QColor colourForValue(double value) const;

    QPair<double, double> valueRange() const { return {m_colourMin, m_colourMax}; }
    const QList<QRgb>& colourTable() const { return m_colourTable; }
    const QImage& colouredImage() const;
    bool isPreparedImage() const { return m_preparedImage; }
    double rotation() const { return m_rotation; }

    // View geometry.
    QRectF dataBounds() const;
    QRectF viewRect() const { return m_viewRect; }
    ViewportMetrics viewportMetrics() const;
    void setViewRect(const QRectF& rect, bool emitSignal, int mode);
    // Fits the data; until a view is set, the fit is redone whenever the widget's size changes.
    void resetView();
    bool viewIsAutomaticFit() const { return m_automaticFit; }
    QRectF zoomRectAround(const QRectF& rect, QPointF centre, double factor, double minSpanFraction = 1e-4) const;
    void setVerticalExaggeration(double value);
    double verticalExaggeration() const { return m_verticalExaggeration; }
    void setFitMode(int mode);
    void setAxisMargins(int left, int right);
    QPair<int, int> axisMargins() const { return {m_leftMargin, m_rightMargin}; }
    // Strips at the sides hidden under a panel that slides over the view: the plot refits to the
    // rest, and the caption and the message keep to it. 0 and 0 when nothing covers the view.
    void setCoveredSides(int left, int right);
    QPair<int, int> coveredSides() const { return {m_coveredLeft, m_coveredRight}; }
    QPointF mapToData(QPoint widgetPos) const;
    QPointF mapFromData(const QPointF& dataPoint, const ViewportMetrics& metrics) const;
    QRectF plotAreaGlobalRect() const;
    // The room the view is fitted into: the widget less the axis margins and the caption band.
    QSize plotAreaSize() const;

    // Display layers.
    void setRasterVisible(bool visible);
    void setCursorMarker(const CursorMarker& marker);
    const CursorMarker& cursorMarker() const { return m_cursorMarker; }
    void setDrillingOverlay(const core::drilling::DrillingOverlay& overlay);
    const core::drilling::DrillingOverlay& drillingOverlay() const { return m_drilling; }
    void setFadeBoundary(const QList<QPointF>& points);
    void clearFadeBoundary();
    const QList<QPointF>& fadeBoundary() const { return m_fadeBoundary; }
    QList<QString> visibleDrillingHoleIds() const;

    // Coordinate grid.
    void setAxisLabels(const QString& xLabel, const QString& yLabel);
    void setGridLabelEdges(bool top, bool bottom, bool left, bool right);
    void setGridTargetLineCounts(int x, int y);
    void setGridMinimumLineCounts(int x, int y);
    void setGridEqualSpacing(bool equal);
    void setGridOverlayVisible(bool visible);

    // Digitised layers.
    void setOverlayPolylines(const QList<OverlayPolyline>& polylines);
    void clearOverlayPolylines();
    const QList<OverlayPolyline>& overlayPolylines() const { return m_overlayPolylines; }
    void setDigitizeStyle(double nodeSize, double lineWidth, const QColor& nodeColour, const QColor& highlightColour);
    double digitizeNodeSize() const { return m_nodeSize; }
    double digitizeLineWidth() const { return m_lineWidth; }
    QColor digitizeNodeColour() const { return m_nodeColour; }
    QColor digitizeHighlightColour() const { return m_highlightColour; }
    void setDigitizeNodesVisible(bool visible);
    void setDigitizeLineVisible(bool visible);
    void setInterpolatedNodesVisible(bool visible);
    bool digitizeNodesVisible() const { return m_showManualNodes; }
    bool digitizeLineVisible() const { return m_showJoiningLine; }
    bool interpolatedNodesVisible() const { return m_showInterpolatedNodes; }
    bool digitizeEditEnabled() const { return m_nodeEditing; }
    bool nodePickEnabled() const { return m_nodePick; }
    bool drillingHoleDragEnabled() const { return m_holeDragEnabled; }
    bool rasterVisible() const { return m_rasterVisible; }

    // Interaction.
    void setDigitizeEditEnabled(bool enabled);
    void setDigitizePointsExternal(bool external);
    void setNodePickEnabled(bool enabled);
    void setDigitizeEraserEnabled(bool enabled);
    void setDrillingHoleDragEnabled(bool enabled);
    void setDigitizedNodes(const QList<DigitisedNode>& nodes);
    void clearDigitizedNodes();
    const QList<DigitisedNode>& digitizedNodes() const { return m_nodes; }
    bool wheelZoomRequiresCtrl() const;
    InteractionMode interactionMode() const { return m_mode; }

signals:
    void drillingVisibilityChanged();
    void drillingHoleActivated(QString holeId);
    void drillingHoleDragged(QString holeId, QPointF dataPoint, bool finished);
    void drillingHoleDragCancelled();
    void viewRectChanged(QRectF rect);
    void hoverDataChanged(QPointF dataPoint);
    void middleClickActivated(QPointF dataPoint, Qt::KeyboardModifiers modifiers);
    void digitizeSelectionMade(QRectF dataRect);
    void digitizeEraserSelectionMade(QRectF dataRect);
    void interactionFinished();
    void digitizePointActivated(QPointF dataPoint, Qt::KeyboardModifiers modifiers);
    void digitizeNodeClicked(double stationValue, double rlValue, Qt::KeyboardModifiers modifiers);
    void digitizeNodeDragged(double originalStation, double originalRl, double newStation, double newRl);
    void digitizeNodeDragPreview(double originalStation, double originalRl, double previewStation,
                                 double previewRl);
    void digitizeDeleteRequested(Qt::KeyboardModifiers modifiers);
    void digitizeNodeContextMenuRequested(double stationValue, QPoint screenPos, Qt::KeyboardModifiers modifiers);
    void digitizeDragPreviewCleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    // Grid and digitised layers, drawn at fixed points of the paint pass.
    void drawGridOverlay(QPainter& painter, const ViewportMetrics& metrics);
    void drawDigitisedOverlay(QPainter& painter, const ViewportMetrics& metrics);
    void drawDragPreview(QPainter& painter, const ViewportMetrics& metrics);

private:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    void recolour();
    // Rasterising and colouring wait until an image is needed (paint or colouredImage()), so a
    // rebuild followed by range and table changes colours once, and views that draw their
    // cells themselves never rasterise.
    void invalidateColours();
    void ensureColouredImage();
    void ensureColourTable();
    QPointF dataToImagePixel(const QPointF& dataPoint) const;
    QRectF fitViewRect(const QRectF& rect, int mode) const;
    double targetAspect() const;
    int plotWidthFor(int width) const;
    int topMargin() const;
    int plotHeightFor(int height) const;
    void refitForPlotSize();
    // Works out the caption band's height again (caption, band or font changed) and refits.
    void updateTopMargin();
    QRectF rasterSourceRect(const QRectF& visible) const;
    // Steps of a paint pass, in their order.
    void startFrameStats();
    void paintBackground(QPainter& painter);
    void paintCells(QPainter& painter, const ViewportMetrics& metrics);
    void paintGeometry(QPainter& painter, const ViewportMetrics& metrics);
    void paintSelectionBox(QPainter& painter);
    double paintTexts(QPainter& painter);
    void finishFrameStats();
    void drawCursorMarker(QPainter& painter, const ViewportMetrics& metrics);
    void drawPerfOverlay(QPainter& painter);
    void logFrame();

    // Steps of a mouse press, each for one kind of press.
    void activateHoleAt(const QPointF& position, const ViewportMetrics& metrics);
    bool pressDesignedHole(QMouseEvent* event, const QPointF& data, const ViewportMetrics& metrics);
    bool pressEditedNodes(QMouseEvent* event, const QPointF& data, const ViewportMetrics& metrics);
    void pressRight(QMouseEvent* event);
    void pressLeftBox(QMouseEvent* event);
    int nodeIndexAt(QPoint pos, QPointF* dataOut = nullptr) const;
    void selectNode(int index);
    void endNodeDrag(bool removeInserted);
    void rebuildDragPreview();
    void moveDragPreviewPoint(double station, double rl);
    void relocateDraggedNode();
    QRect selectionRect() const;
    QRectF widgetRectToData(const QRect& r) const;
    void updateCursorShape();

    // Content.
    QList<HeatmapCell> m_cells;
    QImage m_image;       // ARGB32 premultiplied
    QImage m_valueImage;  // Grayscale8
    QImage m_mask;        // Alpha8
    QList<float> m_pixelValues;
    bool m_preparedImage = false;
    bool m_rasterPending = false;  // cells kept, images not built yet
    bool m_colourPending = false;  // m_image is behind the values, range, table or fade
    double m_x0 = 0.0, m_x1 = 0.0, m_y0 = 0.0, m_y1 = 0.0;
    bool m_hasBounds = false;
    double m_rotation = 0.0;

    // Colour.
    QList<QRgb> m_colourTable;
    double m_colourMin = 0.0, m_colourMax = 1.0;
    double m_encodingMin = 0.0, m_encodingMax = 1.0;
    QList<QPointF> m_fadeBoundary;
    double m_fadeStrength = 0.4;

    // View.
    QRectF m_viewRect;
    bool m_automaticFit = false;  // m_viewRect is resetView()'s fit, not a view set since
    int m_fitMode = 0;
    double m_verticalExaggeration = 1.0;
    int m_leftMargin = 0, m_rightMargin = 0;
    int m_coveredLeft = 0, m_coveredRight = 0;

    // Texts and background.
    QString m_message;
    QString m_caption;
    bool m_captionBand = false;
    int m_topMargin = 0;  // the caption band's height; 0 without a band
    QString m_perfLabel;
    QString m_xAxisLabel = QStringLiteral("Stn");
    QString m_yAxisLabel = QStringLiteral("RL");
    QColor m_backgroundTop = QColor(192, 220, 192);
    QColor m_backgroundBottom = QColor(192, 248, 192);
    bool m_rasterVisible = true;

    // Coordinate grid.
    bool m_gridVisible = false;
    bool m_gridEqualSpacing = false;
    int m_gridTargetX = 5, m_gridTargetY = 3;
    int m_gridMinimumX = 4, m_gridMinimumY = 2;
    bool m_gridLabelTop = false, m_gridLabelBottom = true, m_gridLabelLeft = true, m_gridLabelRight = true;

    // Digitising.
    QList<DigitisedNode> m_nodes;
    QList<DragPreviewPoint> m_preview;
    QList<OverlayPolyline> m_overlayPolylines;
    double m_nodeSize = 8.0;
    double m_lineWidth = 1.5;
    QColor m_nodeColour = QColor(QStringLiteral("#f97316"));
    QColor m_highlightColour = QColor(QStringLiteral("#ffffff"));
    bool m_showManualNodes = true;
    bool m_showJoiningLine = true;
    bool m_showInterpolatedNodes = false;
    double m_interpolatedNodeScale = 0.5;
    bool m_nodeEditing = false;
    bool m_pointsExternal = false;
    bool m_nodePick = false;
    bool m_eraser = false;
    int m_dragIndex = -1;
    bool m_dragMoved = false;
    QPoint m_dragPressPos;
    bool m_dragInserted = false;
    double m_originalStation = kNaN, m_originalRl = kNaN;
    double m_previewStation = kNaN, m_previewRl = kNaN;
    int m_previewIndex = -1;

    // Drilling.
    core::drilling::DrillingOverlay m_drilling;
    // The overlay's reach, measured here when the overlay came without it.
    mutable core::drilling::OverlayReach m_drillingReach;
    const core::drilling::OverlayReach& drillingReach() const;
    // The drilling vertices the last paint placed, for clicks on the same view.
    ui::DrillingPlacement m_drillingPlacement;
    // Everything mapFromData depends on.
    QList<double> drillingViewKey(const ViewportMetrics& metrics) const;
    // mapFromData as a transform, to within rounding.
    QTransform drillingTransform(const ViewportMetrics& metrics) const;
    bool m_holeDragEnabled = false;
    QString m_dragHoleId;
    QPointF m_holeDragData;
    bool m_holeDragMoved = false;

    // Linked cursor marker.
    CursorMarker m_cursorMarker;
    QColor m_cursorInnerColour = QColor(Qt::white);
    QColor m_cursorOutlineColour = QColor(0, 0, 0, 180);
    double m_cursorArmLength = 8.0;
    double m_cursorPenWidth = 2.0;

    // Pointer gestures.
    InteractionMode m_mode = Idle;
    QPoint m_pressPos, m_currentPos, m_panAnchor;

    // Frame statistics.
    struct FrameStats {
        double prepMs = 0.0, colourMs = 0.0, compMs = 0.0, geomMs = 0.0, paintMs = 0.0;
        double presentWaitEstMs = 0.0, frameDeltaMs = 0.0, fps = 0.0, fpsInstant = 0.0;
        bool droppedFrame = false;
        qint64 frameSeq = 0;
        qint64 cellCount = 0, uploadBytes = 0, overlayVertexCount = 0;
        int textureWidth = 0, textureHeight = 0;
        int mouseEvents = 0, wheelEvents = 0, dragEvents = 0;
        double mouseHz = 0.0, wheelHz = 0.0, dragHz = 0.0;
        // Per-frame accumulators.
        double heatmapDraw = 0.0, overlay = 0.0, digitisingOverlay = 0.0, dragPreview = 0.0;
        double crosshair = 0.0, caption = 0.0, message = 0.0, perfOverlay = 0.0;
    };
    void recordImageStats(qint64 cellCount);
    FrameStats m_stats;
    QElapsedTimer m_frameTimer;
    QElapsedTimer m_rateTimer;
};

}  // namespace heatmap
