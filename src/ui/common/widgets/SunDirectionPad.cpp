/*
 * Draws a sun direction as a dot on a disc and turns mouse positions back into whole degrees.
 * Presses, drags and releases all go through pick, which stores the angles, repaints and calls
 * directionChanged; paintEvent applies the inverse mapping. The spin box steps an azimuth around
 * the circle.
 */
#include "ui/common/widgets/SunDirectionPad.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

namespace {

// Rounds before wrapping, so 359.6 gives 0 and not 360; -90 gives 270.
int wrappedDegrees(double degrees)
{
    int a = int(std::lround(degrees)) % 360;
    return a < 0 ? a + 360 : a;
}

}  // namespace

SunDirectionPadWidget::SunDirectionPadWidget(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(true);
}

// Does not call directionChanged, so a handler may set the pad without starting a loop.
void SunDirectionPadWidget::setDirection(double azimuth, double elevation)
{
    const int a = wrappedDegrees(azimuth);
    const int e = std::clamp(int(std::lround(elevation)), 0, 90);
    if (a == m_azimuth && e == m_elevation)
        return;
    m_azimuth = a;
    m_elevation = e;
    update();
}

QRectF SunDirectionPadWidget::disc() const
{
    return QRectF(rect()).adjusted(6, 6, -6, -6);
}

// With a radius of 50, a point 25 to the right of the centre gives azimuth 90 and elevation 45.
// Points beyond the rim count as on it, so a drag outside still turns the azimuth at elevation 0.
void SunDirectionPadWidget::pick(const QPointF& position)
{
    const QRectF d = disc();
    const QPointF c = d.center();
    const double radius = std::max(1.0, std::min(d.width(), d.height()) / 2.0);
    const QPointF delta = position - c;
    // c.y - p.y rather than -dy: no negative zero, so the centre itself reads as north.
    const int a = wrappedDegrees(std::atan2(delta.x(), c.y() - position.y()) * 180.0 / std::numbers::pi);
    const double distance = std::hypot(delta.x(), delta.y());
    const int e = std::clamp(int(std::lround(90.0 * (1.0 - std::min(distance, radius) / radius))), 0, 90);
    if (a == m_azimuth && e == m_elevation)
        return;
    m_azimuth = a;
    m_elevation = e;
    update();
    if (directionChanged)
        directionChanged(a, e);
}

void SunDirectionPadWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    pick(event->position());
}

void SunDirectionPadWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pick(event->position());
    m_dragging = false;
    if (released)
        released();
}

void SunDirectionPadWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        pick(event->position());
}

void SunDirectionPadWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF d = disc();
    const QPointF c = d.center();
    const double radius = std::max(1.0, std::min(d.width(), d.height()) / 2.0);
    painter.setPen(QPen(QColor(18, 45, 62), 2));
    painter.setBrush(QColor(37, 108, 143));
    painter.drawEllipse(c, radius, radius);
    const double r = radius * std::clamp(1.0 - m_elevation / 90.0, 0.0, 1.0);
    const double a = m_azimuth * std::numbers::pi / 180.0;
    const QPointF sun(c.x() + std::sin(a) * r, c.y() - std::cos(a) * r);
    painter.setPen(QPen(QColor(50, 60, 20), 2));
    painter.setBrush(QColor(244, 239, 23));
    painter.drawEllipse(sun, 11.0, 11.0);
}

// With a single step of 10, one step up from 355 gives 5 and one down from 5 gives 355. setValue
// still clamps to the box's range, which must therefore cover the wrapped values.
void SunAzimuthSpinBox::stepBy(int steps)
{
    double v = std::fmod(value() + steps * singleStep(), 360.0);
    if (v < 0.0)
        v += 360.0;
    setValue(v);
}

}  // namespace ui
