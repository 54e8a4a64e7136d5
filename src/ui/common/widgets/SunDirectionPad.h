#pragma once

// The round pad that shows and picks a sun direction (azimuth clockwise from north at the top,
// elevation 90 at the centre and 0 on the rim), and an azimuth spin box that wraps at 360.

#include <QDoubleSpinBox>
#include <QWidget>

#include <functional>

namespace ui {

class SunDirectionPadWidget : public QWidget {
    Q_OBJECT
public:
    explicit SunDirectionPadWidget(QWidget* parent = nullptr);

    void setDirection(double azimuth, double elevation);
    int azimuth() const { return m_azimuth; }
    int elevation() const { return m_elevation; }

    // Called when a mouse pick changes the direction, and when the left button is released.
    std::function<void(int azimuth, int elevation)> directionChanged;
    std::function<void()> released;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF disc() const;
    void pick(const QPointF& position);

    int m_azimuth = 90;
    int m_elevation = 45;
    bool m_dragging = false;
};

class SunAzimuthSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    void stepBy(int steps) override;
};

}  // namespace ui
