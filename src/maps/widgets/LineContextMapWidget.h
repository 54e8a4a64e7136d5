/*
 * Keeps the map's input in plain members and hands out a Geometry value computed from them on
 * demand. Data flows one way: setters fill the members, computeGeometry turns them into a
 * Geometry, and several const drawing steps take that value as an argument instead of reading
 * scale or axes from the widget. World points travel as QPointF with easting in x and northing in
 * y, so a world QRectF has its lowest northing at top().
 */
#pragma once

// The small map beside the sections: the active line turned to run left to right at exactly the
// sections' station scale, with what lies around it. A passive view: the window feeds it.

#include "drilling/DrillingOverlay.h"
#include "maps/MapTiles.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <limits>
#include <optional>

class QPainter;

namespace maps {
// Declared by name only, which spares users of this header the renderer's own. That is enough for
// a pointer member and for a function that merely names QList<maps::OverlayLayer> as its return
// type; code that calls the function needs the full type.
class OverlayImage;
struct OverlayLayer;
}

namespace ui {

class MeasureCursor;
struct WorkspaceCursorView;

class LineContextMapWidget : public QWidget {
    Q_OBJECT
public:
    // A sample with a non-finite value is left out of the projection. A map needs at least two
    // usable samples, and their stations must differ.
    struct LineSample {
        double station = 0.0;
        double easting = 0.0;
        double northing = 0.0;
    };
    // Has no comparison operator, so setOtherLines does not look for an unchanged list and
    // rebuilds the bounds on each call.
    struct OtherLine {
        QString label;
        QString name;
        QList<QPointF> path;  // ordered by station
    };
    struct OverlayLayer {
        QString name;
        QList<QList<QPointF>> polylines;
        QList<QPointF> points;
        QColor colour;  // invalid: the palette's text colour
        // Compares all four fields, so a new name or colour alone counts as a change and sends the
        // layers to the renderer again.
        bool operator==(const OverlayLayer& other) const = default;
    };
    // A sample in the line's own frame, in metres from the line's origin. The signs follow the
    // final axes, after any half turn made to let stations rise to the right.
    struct Projected {
        double station = 0.0;
        double along = 0.0;
        double cross = 0.0;
    };
    // A snapshot for one rectangle that later setter calls do not touch. Check valid before using
    // it: a failed computation hands back these defaults, where metresPerPixel and stationSlope
    // are zero and must not be divided by.
    struct Geometry {
        // Upright world box enclosing the turned map, whereas mapWidth and mapHeight are measured
        // in metres along the map's own sides.
        QRectF mapBounds;
        double metresPerPixel = 0.0;
        double mapWidth = 0.0;
        double mapHeight = 0.0;
        // Both transforms work on absolute eastings and northings; the line's origin is already
        // part of the shift.
        QTransform worldToWidget;
        QTransform widgetToWorld;
        // Unit vectors that point right and up on the map. They have to stay perpendicular, with
        // cross equal to (-alongNorthing, alongEasting), because worldToWidget is built on that
        // relation.
        double alongEasting = 1.0;
        double alongNorthing = 0.0;
        double crossEasting = 0.0;
        double crossNorthing = 1.0;
        // The along value at the rectangle's left edge and the cross value at half its height;
        // together they fix where the map sits.
        double alongAtLeft = 0.0;
        double crossAtCentre = 0.0;
        // along = station * stationSlope + stationIntercept. The slope is above zero in a valid
        // geometry, which lets stationAtX divide by it.
        double stationSlope = 0.0;
        double stationIntercept = 0.0;
        // Holds only the samples with finite values, in the order given, so its indices need not
        // match those of m_samples.
        QList<Projected> projected;
        bool valid = false;
    };
    struct GridLabel {
        QString text;
        QPointF anchor;
        double angle = 0.0;
        QRectF textRect;
        QRectF backgroundRect;
    };
    struct GridLabelDiagnostics {
        struct Counters {
            int considered = 0;
            int placed = 0;
            int spacing = 0;
            int noSpace = 0;
            int flightPath = 0;
            int northArrow = 0;
            int occupied = 0;
        };
        struct Entry {
            QString text;
            QPointF anchor;
            double angle = 0.0;
            QPainterPath outline;
        };
        Counters east;
        Counters north;
        QList<Entry> labels;
    };

    explicit LineContextMapWidget(QWidget* parent = nullptr);
    ~LineContextMapWidget() override;

    void setLine(const QString& label, const QList<LineSample>& samples, double originEasting, double originNorthing,
                 double directionEasting, double directionNorthing);
    void clearLine(const QString& message);
    void setStationRange(double stationMin, double stationMax);
    void setViewedRanges(const QList<QList<QPointF>>& ranges);
    void setOtherLines(const QList<OtherLine>& lines);
    void setSpatialOverlays(const QList<OverlayLayer>& layers);
    void clearSpatialOverlays();
    void setDrillingOverlay(const core::drilling::DrillingOverlay& overlay);
    void setAnnotationPoints(const QList<QPointF>& points, const QList<QString>& labels, double size,
                             const QColor& colour);
    void setAnnotationPaths(const QList<QList<QPointF>>& paths);
    void setTiles(const QList<MapTile>& tiles, double opacity);
    void clearTiles();
    void setTileOpacity(double opacity);
    void setTileAttribution(const QString& text, const QString& link);
    void setWhiteBackground(bool on);
    void setShowGrid(bool on);
    void setShowFlightPath(bool on);
    void setShowViewedRanges(bool on);
    void setShowMultipleLines(bool on);
    void setShowAnnotations(bool on);
    void setShowAnnotationLabels(bool on);
    void setCursorStation(double station);
    void setCursorMapPoint(double easting, double northing);

    // Goes through all samples on each call and caches nothing. A caller that needs several values
    // does better to take one Geometry than to call mapBounds and tileRequestSize in turn, as each
    // of them computes its own. On success error is emptied.
    Geometry computeGeometry(const QRectF& rect, QString* error = nullptr) const;
    std::optional<QRectF> mapBounds() const;
    std::optional<QRectF> mapBoundsFor(const QRectF& rect) const;
    QRectF globalMapRect() const;
    std::optional<QSize> tileRequestSize() const;
    // The widget's rectangle, empty below one pixel either way.
    QRectF mapRect() const;

    // Painter and rectangle come from the caller, so the map can be drawn at a size other than the
    // widget's.
    void paintMap(QPainter& painter, const QRectF& rect, bool drawNorthArrow, bool drawCursor, double scale,
                  GridLabelDiagnostics* diagnostics = nullptr) const;

    QString drillingHoleAt(const QPointF& point) const;
    QString lineLabelAt(const QPointF& point) const;
    void openTileAttributionLink() const;
    WorkspaceCursorView cursorView();

    // Read back for the window and tests.
    QString message() const { return m_message; }
    double tileOpacity() const { return m_tileOpacity; }
    double cursorStation() const { return m_cursorStation; }
    bool cursorPointValid() const { return m_cursorPointValid; }
    bool stationRangeValid() const { return m_stationRangeValid; }
    double stationMin() const { return m_stationMin; }
    double stationMax() const { return m_stationMax; }
    bool showMultipleLines() const { return m_showMultipleLines; }
    MeasureCursor* measureCursor() const { return m_measure; }

    static QString coordinateLabel(double value, QChar letter);
    static double niceStep(double x);

signals:
    void drillingHoleActivated(const QString& id);
    void mapPointActivated(const QPointF& projectPoint);
    void stationRangeChanged(double stationMin, double stationMax);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Being private and hiding the QWidget function of the same name, it cannot be called from
    // outside through this type.
    void repaint();
    bool attributionHit(const QPointF& point) const;
    double stationAtX(const Geometry& g, double x, const QRectF& rect) const;

    // The steps of paintMap, in the order it draws.
    struct GridPlacement;
    void drawTiles(QPainter& painter, const Geometry& g) const;
    QPolygonF flightPolyline(const Geometry& g, const QRectF& rect) const;
    GridPlacement placeGrid(QPainter& painter, const Geometry& g, const QRectF& rect, double s,
                            const QPolygonF& flightLine, bool drawNorthArrow, const QRectF& arrowBox,
                            double arrowRotation, GridLabelDiagnostics* diagnostics) const;
    QList<QPolygonF> otherLinePieces(const QTransform& worldToWidget, const QRectF& area) const;
    struct AnnotationMarks;
    AnnotationMarks annotationMarks(const QPainter& painter, const QTransform& worldToWidget, const QRectF& rect,
                                    double s) const;
    // Static, so it has no access to the widget's state and works from the marks and the band it
    // is given.
    static void drawAnnotationMarks(QPainter& painter, const AnnotationMarks& marks, const QRect& band);
    struct MapStrokes;
    MapStrokes mapStrokes(const QPainter& painter, const Geometry& g, const QRectF& rect, double s,
                          const QPolygonF& flightLine) const;
    void paintCursor(QPainter& painter, const Geometry& g, const QRectF& rect) const;
    void paintNorthArrow(QPainter& painter, const QPointF& arrowCentre, double arrowW, double arrowH,
                         double arrowRotation) const;
    void paintAttribution(QPainter& painter, const QRectF& rect, double s) const;

    QString m_lineLabel;
    QString m_message;
    QList<LineSample> m_samples;
    double m_originEasting = 0.0;
    double m_originNorthing = 0.0;
    // A unit vector while m_directionValid is true; otherwise the pair may hold whatever setLine
    // was last given.
    double m_directionEasting = 1.0;
    double m_directionNorthing = 0.0;
    bool m_directionValid = false;
    // The pair can hold an unusable range, so read it together with m_stationRangeValid.
    double m_stationMin = 0.0;
    double m_stationMax = 0.0;
    bool m_stationRangeValid = false;
    bool m_showGrid = true;
    bool m_showFlightPath = true;
    bool m_showViewedRanges = false;
    bool m_showMultipleLines = false;
    bool m_showAnnotations = true;
    bool m_showAnnotationLabels = false;
    QList<QList<QPointF>> m_viewedRanges;
    QList<QPointF> m_annotationPoints;
    QList<QString> m_annotationLabels;
    double m_annotationSize = 10.0;
    QColor m_annotationColour;
    QList<QList<QPointF>> m_annotationPaths;
    double m_cursorEasting = 0.0;
    double m_cursorNorthing = 0.0;
    // setCursorMapPoint raises this only while several lines are shown; clearLine and a switch of
    // that mode lower it.
    bool m_cursorPointValid = false;
    QList<OtherLine> m_otherLines;
    // World bounds of each other line's runs of kOtherLineChunk segments, NaN where a run has no finite point.
    QList<QList<QRectF>> m_otherLineBounds;
    // Counts segments, not points: a full run covers 65 points, and the last of them is the first
    // of the next run.
    static constexpr qsizetype kOtherLineChunk = 64;
    QList<OverlayLayer> m_overlayLayers;
    core::drilling::DrillingOverlay m_drillingOverlay;
    QList<MapTile> m_tiles;
    // Within 0 to 1, because setTiles and setTileOpacity both clamp what they store.
    double m_tileOpacity = 1.0;
    bool m_whiteBackground = false;
    QString m_attributionText;
    QString m_attributionLink;
    // NaN stands for no station, so the first finite one that setCursorStation accepts counts as a
    // change.
    double m_cursorStation = std::numeric_limits<double>::quiet_NaN();
    // While this is true, setCursorStation ignores its argument.
    bool m_cursorViewActive = false;
    bool m_pressed = false;
    int m_pressButton = 0;
    bool m_panning = false;
    QPointF m_lastPosition;
    // The MeasureCursor makes this widget its QObject parent, so Qt deletes it and no delete
    // belongs in the destructor.
    MeasureCursor* m_measure = nullptr;
    // The overlay files as the renderer's layers, sharing their points.
    QList<maps::OverlayLayer> overlayLayers() const;
    QImage m_frame;  // what paintEvent draws into, wholly painted on every paint
    // The overlay files' image, drawn on a worker for what the screen shows; pictures drawn
    // elsewhere draw the files themselves.
    maps::OverlayImage* m_overlayImage = nullptr;
    bool m_paintingScreen = false;
};

}  // namespace ui
