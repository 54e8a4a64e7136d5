#pragma once

#include <qcustomplot.h>

// The plot canvas of the profile, line plot, decay and XY windows: colours from the widget
// palette (following theme switches), optional right-button panning of the bottom and left axes,
// and the user's wheel-zoom preferences.
class QPlotWidget : public QCustomPlot {
    Q_OBJECT
public:
    explicit QPlotWidget(QWidget* parent = nullptr);

    void applyPalette(const QPalette& palette);

    void setRightButtonPanEnabled(bool enabled) { m_rightButtonPan = enabled; }
    void setRightButtonPanOrientations(Qt::Orientations orientations) { m_panOrientations = orientations; }
    bool rightButtonPanEnabled() const { return m_rightButtonPan; }
    // Middle-button measuring over the axis rectangle while both axes are linear.
    void enableMeasureCursor();
    Qt::Orientations rightButtonPanOrientations() const { return m_panOrientations; }
    // Draws into images instead of pixmaps (the same pixels), which lets curves drawn in pieces
    // (ui::SegmentCurveGraph) draw in bands on several threads.
    void setImagePaintBuffers(bool enabled);

protected:
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void adoptImagePaintBuffers();

    bool m_imageBuffers = false;
    bool m_rightButtonPan = false;
    Qt::Orientations m_panOrientations = Qt::Horizontal;
    bool m_panning = false;
    QPointF m_lastPanPos;
};

namespace ui {
// Lays the plot out for its current data, ranges and size (tick labels, margins, axis rectangle)
// without drawing it: what a redraw would do first, at a fraction of its cost.
void layOutPlot(QCustomPlot& plot);

// What a redraw frames the data in: the viewport, each axis rectangle and every axis range. Two
// equal frames of a plot whose data did not change draw the same picture.
struct PlotFrame {
    QList<QRect> rects;
    QList<QCPRange> ranges;
    bool operator==(const PlotFrame&) const = default;
};
PlotFrame plotFrame(const QCustomPlot& plot);
}  // namespace ui
