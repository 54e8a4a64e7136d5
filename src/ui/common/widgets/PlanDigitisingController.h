#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

namespace heatmap {
class PlanMapRasterWidget;
}

namespace ui {

// One closed polygon drawn and edited on a plan-map raster widget: clicks add or insert nodes,
// nodes are selected by click, Ctrl-click or rubber band, dragged with a preview, and deleted.
// Coordinates and the hit tolerance are the widget's map units.
class PlanDigitisingController : public QObject {
    Q_OBJECT
public:
    struct Style {
        double nodeSize = 8.0;
        double lineWidth = 1.5;
        double hitTolerance = 12.0;  // below 0.1 acts as 0.1
        bool showNodes = true;
    };
    struct Options {
        bool allowMultiSelect = false;
        bool dragMovesSelection = false;
        bool insertOnEdge = false;
    };

    explicit PlanDigitisingController(heatmap::PlanMapRasterWidget* widget, QObject* parent = nullptr);

    QList<QPointF> polygon() const { return m_points; }
    void setPolygon(const QList<QPointF>& points);
    void clear();
    const QList<int>& selection() const { return m_selection; }

    void setFlightPaths(const QList<QList<QPointF>>& paths);
    void setEditEnabled(bool enabled);
    bool editEnabled() const { return m_editEnabled; }
    void setOptions(const Options& options) { m_options = options; }
    void setStyle(const Style& style);
    const Style& style() const { return m_style; }

    void selectNode(int index);
    void setSelection(const QList<int>& indices);
    void clickNode(int index, Qt::KeyboardModifiers modifiers);
    void selectNodesInRect(const QRectF& rect);

    void appendNode(const QPointF& point);
    void insertNode(int index, const QPointF& point);
    void moveNodes(const QPointF& position, const QPointF& original, bool preview);
    void deleteSelectedNodes();

    int nodeAt(const QPointF& point) const;
    int edgeInsertIndexAt(const QPointF& point) const;

    // Drops non-finite points, repeats of the previous point and a closing repeat of the first.
    static QList<QPointF> cleanPolygon(const QList<QPointF>& points);
    static bool samePoint(const QPointF& a, const QPointF& b);

signals:
    void polygonChanged();
    void selectionChanged();

private:
    QList<int> normalisedSelection(QList<int> indices) const;
    void refreshDisplay();
    void finishPolygonEdit();
    void stopPreview();
    double tolerance() const;

    void onPointActivated(const QPointF& point);
    void onNodeClicked(double x, double y, Qt::KeyboardModifiers modifiers);
    void onSelectionMade(const QRectF& rect);
    void onDragPreview(double originalX, double originalY, double previewX, double previewY);
    void onDragged(double originalX, double originalY, double newX, double newY);
    void onPreviewCleared();

    QPointer<heatmap::PlanMapRasterWidget> m_widget;
    QList<QList<QPointF>> m_flightPaths;
    QList<QPointF> m_points;
    QList<int> m_selection;
    QList<QPointF> m_previewPoints;
    bool m_previewActive = false;
    bool m_editEnabled = false;
    Style m_style;
    Options m_options;
};

}  // namespace ui
