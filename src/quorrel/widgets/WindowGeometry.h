#pragma once

#include <QRect>

#include <functional>

class QWidget;

namespace quorrel {

struct WindowGeometryState {
    QRect rect;
    bool maximized = false;
};

// Optional callbacks, one per stored value.
struct WindowGeometryAccessors {
    std::function<int()> getX, getY, getWidth, getHeight;
    std::function<bool()> getMaximized;
    std::function<void(int)> setX, setY, setWidth, setHeight;
    std::function<void(bool)> setMaximized;
};

// Keeps at least 80 pixels of the rectangle inside `area` in each direction and never lets it
// grow beyond the area; a rectangle without area gives a null rectangle.
QRect fitRectToArea(const QRect& rect, const QRect& area);
// fitRectToArea over the union of the screens' available areas (unchanged without screens).
QRect fitRectToScreens(const QRect& rect);
WindowGeometryState captureWindowGeometry(const QWidget* window);
WindowGeometryState readWindowGeometry(const WindowGeometryAccessors& accessors);
void writeWindowGeometry(const WindowGeometryAccessors& accessors, const WindowGeometryState& state);

}  // namespace quorrel
