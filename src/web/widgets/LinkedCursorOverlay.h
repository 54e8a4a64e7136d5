#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

namespace ui {

// The shared cursor drawn over one plot widget: a vertical line, or a small cross in the widget
// under the pointer. A transparent child of the plot; only the controller creates and places it.
class LinkedCursorOverlay : public QWidget {
    Q_OBJECT
public:
    explicit LinkedCursorOverlay(QWidget* plot);

    QPoint point;
    QRect clipRect;  // plot area in the parent's coordinates
    bool sourceMode = false;

    // The mark with the shared pens; the line context map draws the same in its own painting.
    static void drawMark(QPainter& painter, const QRect& area, QPoint point, bool cross);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ui
