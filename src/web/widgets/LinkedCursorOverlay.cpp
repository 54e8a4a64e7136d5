/*
 * Paints the cursor mark on a see-through strip above a plot and hides it when it would go stale.
 * Whoever places the strip sets point in the strip's own coordinates but clipRect in the plot's.
 * The filter on the plot only ever hides; showing again is left to the next placement.
 */
#include "web/widgets/LinkedCursorOverlay.h"

#include <QMouseEvent>
#include <QPainter>

namespace ui {

LinkedCursorOverlay::LinkedCursorOverlay(QWidget* plot) : QWidget(plot)
{
    setObjectName(QStringLiteral("LinkedCursorOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    plot->installEventFilter(this);
}

void LinkedCursorOverlay::drawMark(QPainter& painter, const QRect& area, QPoint at, bool cross)
{
    // The wide dark pen goes first and the thin white one over it, so the mark keeps an edge on
    // light and dark plots alike.
    const QPen pens[] = {QPen(QBrush(QColor(0, 0, 0, 180)), 3.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
                         QPen(QBrush(Qt::white), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)};
    for (const QPen& pen : pens) {
        painter.setPen(pen);
        if (cross) {
            painter.drawLine(at.x() - 5, at.y(), at.x() + 5, at.y());
            painter.drawLine(at.x(), at.y() - 5, at.x(), at.y() + 5);
        } else {
            painter.drawLine(at.x(), area.top(), at.x(), area.bottom());
        }
    }
}

void LinkedCursorOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawMark(painter, QRect(0, 0, width(), height()), point, sourceMode);
}

bool LinkedCursorOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Hide:
        case QEvent::Wheel:
            hide();
            break;
        case QEvent::Leave:
            if (sourceMode)
                hide();
            break;
        case QEvent::MouseMove:
            // The event was sent to the plot, so its position and clipRect share one coordinate
            // system.
            if (sourceMode && !clipRect.contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
                hide();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace ui
