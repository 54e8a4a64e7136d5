#pragma once

#include <qcustomplot.h>

namespace ui {

// A curve drawn as separate straight pieces. A wide antialiased polyline over thousands of noisy
// stations crosses itself everywhere and stroking it whole costs seconds; separate pieces take the
// raster engine's fast line path and draw the same picture a hundred times faster. Dash patterns
// are cut into their solid pieces here for the same reason (the engine would restart a pattern on
// every piece).
//
// On a plot drawing into images (QPlotWidget::setImagePaintBuffers), a run of such curves lying
// next to each other on a layer is drawn at once in bands of columns on several threads. Each band
// draws, under the plot's own clip and in the plot's order, every piece that reaches its columns
// into a private copy of the picture and keeps only its own columns: each pixel sees the same
// strokes in the same order as when drawn on one thread. (A painter clipped to its band would cut
// the strokes crossing its edge, which the raster engine then draws a little differently.)
class SegmentCurveGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

    // Off draws every curve on the calling thread (for comparing the two).
    static void setBandedDrawingEnabled(bool enabled);
    static bool bandedDrawingEnabled();
    // How many runs were drawn in bands since the program started.
    static quint64 bandedRuns();

protected:
    void draw(QCPPainter* painter) override;
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    struct Member;
    struct BandWork;
    QPen piecePen(QList<qreal>* pattern) const;
    void appendPieces(const QVector<QPointF>& lines, const QList<qreal>& pattern, QVector<QLineF>& out) const;
    bool plainLine() const;
    bool collectPieces(Member& member) const;
    bool drawRunInBands(QCPPainter* painter);

    // Set on the curves a run has drawn, until the plot reaches them with the same painter.
    const QCPPainter* m_drawnWith = nullptr;
    const QCPPainter* m_plainWith = nullptr;
};

}  // namespace ui
