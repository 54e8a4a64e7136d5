/*
 * Adds a press-and-hold measuring tool to a widget from outside, by filtering its events. A middle
 * press moves the state from Idle to Armed and starts a timer; if the timer runs out, the state
 * becomes Measuring and a see-through overlay draws rings, line and readout until the button is
 * released. A press that turns out to be a click or a drag is sent on to the target after all. The
 * scale is fetched once per hold and kept in the overlay.
 */
#include "maps/widgets/MeasureCursor.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>

#include <cmath>

namespace ui {

namespace {

const QColor kRingColours[3] = {QColor(1, 73, 123), QColor(0, 127, 92), QColor(105, 115, 121)};

QPen measurePen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

void drawTag(QPainter& painter, const QString& text, const QPointF& point, const QRectF& area)
{
    const QFontMetricsF metrics(painter.font(), painter.device());
    const QRectF box = MeasureCursor::tagRect(metrics, text, point, area);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(Qt::white);
    // The offsets 3 and 1 match the padding added by tagRect, and the descent lifts the baseline
    // so that the text sits inside the box.
    painter.drawText(QPointF(box.left() + 3.0, box.bottom() - 1.0 - metrics.descent()), text);
    painter.restore();
}

}  // namespace

// Mouse events pass through to the target, so the filter goes on seeing them while the overlay
// lies on top. It starts hidden, as a child would otherwise appear together with its parent.
MeasureCursor::Overlay::Overlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void MeasureCursor::Overlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The overlay is laid over the target's whole rectangle, so mouse positions of the target can
    // be used here unchanged.
    paintMeasurement(painter, QRectF(rect()), anchor, current, hasCurrent, metrics);
}

MeasureCursor::MeasureCursor(QWidget* target, std::function<MeasureCursorMetrics()> metricsProvider, int holdMs)
    : QObject(target), m_target(target), m_metricsProvider(std::move(metricsProvider))
{
    m_overlay = new Overlay(target);
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(holdMs);
    connect(&m_holdTimer, &QTimer::timeout, this, &MeasureCursor::holdElapsed);
    if (target)
        target->installEventFilter(this);
}

// Both scales serve as divisors, so zero, negative and non-finite ones are ruled out before a
// measurement starts or is drawn.
bool MeasureCursor::isValid(const MeasureCursorMetrics& metrics)
{
    return std::isfinite(metrics.pixelsPerUnitX) && std::isfinite(metrics.pixelsPerUnitY)
        && metrics.pixelsPerUnitX > 0.0 && metrics.pixelsPerUnitY > 0.0;
}

// Returning true keeps an event from the target. A replayed press has to pass untouched, or it
// would arm the tool again and never arrive.
bool MeasureCursor::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_target || m_replaying)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton)
            return false;
        cancel();
        m_state = Armed;
        m_pressPosition = mouse->position();
        m_pressGlobalPosition = mouse->globalPosition();
        m_pressButtons = mouse->buttons();
        m_pressModifiers = mouse->modifiers();
        m_holdTimer.start();
        // The target has not seen this press; it gets it only if abortAndReplay sends it later.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::MiddleButton)
            return false;
        if (m_state == Measuring) {
            cancel();
            return true;
        }
        // A release before the hold time makes an ordinary click. The stored press goes out first
        // and the release follows through the false below, so the target gets them in the right
        // order.
        abortAndReplay();
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_state == Armed) {
            const QPointF d = mouse->position() - m_pressPosition;
            // The distance is the sum of both axes: a move of (3, 3) makes 6 and keeps waiting,
            // while (4, 3) makes 7 and hands the press over as a drag.
            if (std::abs(d.x()) + std::abs(d.y()) > 6.0)
                abortAndReplay();
            return false;
        }
        if (m_state == Measuring) {
            m_overlay->current = mouse->position();
            m_overlay->hasCurrent = true;
            m_overlay->update();
            return true;
        }
        return false;
    }
    case QEvent::Resize:
        if (m_state == Measuring)
            m_overlay->setGeometry(m_target->rect());
        return false;
    case QEvent::Hide:
        // The release may not arrive once the target is hidden, so the hold or the measurement
        // ends here.
        cancel();
        return false;
    case QEvent::Wheel:
        // Held back during a measurement, since the overlay keeps the metrics taken at the start
        // and would not follow a change of scale.
        return m_state == Measuring;
    default:
        return false;
    }
}

// Ends either state without a replay, so a press still waiting is dropped.
void MeasureCursor::cancel()
{
    m_holdTimer.stop();
    m_state = Idle;
    m_overlay->hide();
}

void MeasureCursor::abortAndReplay()
{
    m_holdTimer.stop();
    if (m_state != Armed)
        return;
    // The state is reset before sending because sendEvent runs the target's handlers at once, and
    // they may lead back into this class. Being delivered at once, the event can live on the
    // stack.
    m_state = Idle;
    QMouseEvent press(QEvent::MouseButtonPress, m_pressPosition, m_pressGlobalPosition, Qt::MiddleButton,
                      m_pressButtons, m_pressModifiers, QPointingDevice::primaryPointingDevice());
    m_replaying = true;
    QCoreApplication::sendEvent(m_target, &press);
    m_replaying = false;
}

void MeasureCursor::holdElapsed()
{
    if (m_state != Armed)
        return;
    MeasureCursorMetrics metrics = currentMetrics();
    // Without a usable scale nothing can be measured, so the press goes back to the target as it
    // would for a drag.
    if (!isValid(metrics)) {
        abortAndReplay();
        return;
    }
    m_state = Measuring;
    if (!metrics.colour.isValid())
        metrics.colour = m_target->palette().color(QPalette::Window).lightness() < 128 ? QColor(Qt::white)
                                                                                       : QColor(Qt::black);
    m_overlay->metrics = metrics;
    m_overlay->anchor = m_pressPosition;
    // Both ends coincide at first, so the overlay shows a distance of zero until the mouse moves.
    m_overlay->current = m_pressPosition;
    m_overlay->hasCurrent = true;
    m_overlay->setGeometry(m_target->rect());
    m_overlay->show();
    m_overlay->raise();
    m_overlay->update();
}

// Rounds down to 1, 2 or 5 times a power of ten: 37 has the ratio 3.7 and gives 20, 0.07 has the
// ratio 7 and gives 0.05. Input that is not finite and positive gives 1, since its logarithm would
// be of no use.
double MeasureCursor::ringStep(double v)
{
    if (!std::isfinite(v) || !(v > 0.0))
        return 1.0;
    const double e = std::pow(10.0, std::floor(std::log10(v)));
    const double ratio = v / e;
    return ratio >= 5.0 ? 5.0 * e : ratio >= 2.0 ? 2.0 * e : e;
}

// Screen y grows downward, so dy is negated. At one pixel per unit, going from (0, 0) to (30, -40)
// gives a distance of 50 and an angle of 36.9 degrees clockwise from up; with a rotation of -90
// that is -53.1, lifted to 306.9 because fmod keeps the sign. Outside azimuth mode the angle is a
// slope between -90 and 90, here 53.1, the same to the left as to the right.
QString MeasureCursor::readout(const QPointF& anchor, const QPointF& current, const MeasureCursorMetrics& m)
{
    const double dx = (current.x() - anchor.x()) / m.pixelsPerUnitX;
    const double dy = -(current.y() - anchor.y()) / m.pixelsPerUnitY;
    const double distance = std::hypot(dx, dy);
    const QLocale locale;
    QString direction;
    if (m.azimuthMode) {
        const double rotation = std::isfinite(m.rotationDegrees) ? m.rotationDegrees : 0.0;
        double az = std::fmod(std::atan2(dx, dy) * 180.0 / M_PI + rotation, 360.0);
        if (az < 0.0)
            az += 360.0;
        direction = QStringLiteral("Az %1°").arg(locale.toString(az, 'f', 1));
    } else {
        direction = QStringLiteral("%1°").arg(locale.toString(std::atan2(dy, std::abs(dx)) * 180.0 / M_PI, 'f', 1));
    }
    return locale.toString(distance, 'g', 6) + m.unitSuffix + QStringLiteral("  ") + direction;
}

// Places the box with its lower left corner at the point, then pushes it into the area: a 40 wide
// box at x = 80 in an area ending at 100 moves to 60. The order decides what happens to a box too
// large for the area: its left and bottom edges stay inside.
QRectF MeasureCursor::tagRect(const QFontMetricsF& fontMetrics, const QString& text, const QPointF& point,
                              const QRectF& area)
{
    QRectF box = fontMetrics.boundingRect(text).adjusted(-3.0, -1.0, 3.0, 1.0);
    box.moveBottomLeft(point);
    if (box.right() > area.right())
        box.moveRight(area.right());
    if (box.left() < area.left())
        box.moveLeft(area.left());
    if (box.top() < area.top())
        box.moveTop(area.top());
    if (box.bottom() > area.bottom())
        box.moveBottom(area.bottom());
    return box;
}

void MeasureCursor::paintMeasurement(QPainter& painter, const QRectF& rect, const QPointF& anchor,
                                     const QPointF& current, bool hasCurrent, const MeasureCursorMetrics& m)
{
    if (!isValid(m))
        return;
    const QRectF area = m.plotRect.isEmpty() ? rect : m.plotRect.intersected(rect);
    if (area.isEmpty())
        return;
    // A tenth of the shorter side in units, rounded down, so the third ring's radius is at most
    // 0.3 of that side. With 400 by 300 pixels at one pixel per unit, 30 becomes 20 and the rings
    // lie at 20, 40 and 60.
    const double d =
        ringStep(std::min(area.height() / m.pixelsPerUnitY, area.width() / m.pixelsPerUnitX) * 0.3 / 3.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(area);
    const double rotation = std::isfinite(m.rotationDegrees) ? m.rotationDegrees : 0.0;
    const QLocale locale;
    // Rings and compass lines read true only if both axes share a scale, so they are left out when
    // the scales differ by one percent or more.
    if (std::abs(m.pixelsPerUnitX / m.pixelsPerUnitY - 1.0) < 0.01) {
        painter.setPen(measurePen(m.colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        for (int i = 0; i < 4; ++i) {
            // Angles run clockwise from up. Subtracting the rotation that readout adds makes the
            // first line point to azimuth zero; the diagonals end on the outer ring and the main
            // axes reach half a step beyond it.
            const double a = (i * 45.0 - rotation) * M_PI / 180.0;
            const double length = (i % 2 == 0 ? 3.5 : 3.0) * d;
            const QPointF half(std::sin(a) * length * m.pixelsPerUnitX, -std::cos(a) * length * m.pixelsPerUnitY);
            painter.drawLine(anchor - half, anchor + half);
        }
        for (int k = 1; k <= 3; ++k) {
            const double r = k * d;
            painter.setPen(measurePen(kRingColours[k - 1], 3.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(anchor, r * m.pixelsPerUnitX, r * m.pixelsPerUnitY);
            const double labelAngle = 65.0 * M_PI / 180.0;
            drawTag(painter, locale.toString(r, 'g', 6) + m.unitSuffix,
                    anchor + QPointF(r * std::cos(labelAngle) * m.pixelsPerUnitX,
                                     -r * std::sin(labelAngle) * m.pixelsPerUnitY),
                    area);
        }
    }
    if (hasCurrent) {
        painter.setPen(measurePen(m.colour, 1.5));
        painter.drawLine(anchor, current);
        drawTag(painter, readout(anchor, current, m), QPointF(current.x() + 10.0, current.y() - 8.0), area);
    }
    painter.restore();
}

}  // namespace ui
