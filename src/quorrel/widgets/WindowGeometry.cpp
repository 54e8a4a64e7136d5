/*
 * Captures a window's position and size, loads and stores them through optional callbacks, and
 * pulls a rectangle back onto the screens. A rectangle without width or height counts as missing:
 * fitting gives a null one and writing leaves the stored position and size alone. fitRectToScreens
 * gathers the available area and leaves the clamping to fitRectToArea.
 */
#include "quorrel/widgets/WindowGeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quorrel {

namespace {
constexpr int kKeepVisible = 80;
}

QRect fitRectToArea(const QRect& rect, const QRect& area)
{
    if (!rect.isValid() || rect.width() <= 0 || rect.height() <= 0)
        return {};
    if (!area.isValid())
        return rect;
    QRect fitted = rect;
    // A window larger than the screens fills them from their edge.
    if (fitted.width() > area.width()) {
        fitted.setWidth(area.width());
        fitted.moveLeft(area.left());
    }
    if (fitted.height() > area.height()) {
        fitted.setHeight(area.height());
        fitted.moveTop(area.top());
    }
    if (fitted.right() < area.left() + kKeepVisible)
        fitted.moveLeft(area.left());
    // right() is left() + width() - 1, hence the + 1 that lines up the right edges. In an area
    // from 0 to 1919, a window 800 wide at x 1900 lies beyond 1919 - 80 and moves to 1120.
    if (fitted.left() > area.right() - kKeepVisible)
        fitted.moveLeft(std::max(area.left(), area.right() + 1 - fitted.width()));
    if (fitted.bottom() < area.top() + kKeepVisible)
        fitted.moveTop(area.top());
    if (fitted.top() > area.bottom() - kKeepVisible)
        fitted.moveTop(std::max(area.top(), area.bottom() + 1 - fitted.height()));
    // The top-left corner has to end inside the area; one coordinate outside is enough to move
    // both.
    if (!area.contains(fitted.topLeft()))
        fitted.moveTopLeft(area.topLeft());
    return fitted;
}

QRect fitRectToScreens(const QRect& rect)
{
    QRect area;
    for (const QScreen* screen : QGuiApplication::screens())
        area = area.united(screen->availableGeometry());
    if (!rect.isValid() || rect.width() <= 0 || rect.height() <= 0)
        return {};
    return area.isValid() ? fitRectToArea(rect, area) : rect;
}

WindowGeometryState captureWindowGeometry(const QWidget* window)
{
    WindowGeometryState state;
    if (!window)
        return state;
    state.maximized = window->isMaximized();
    state.rect = state.maximized ? window->frameGeometry() : window->geometry();
    if (!state.rect.isValid() || state.rect.width() <= 0 || state.rect.height() <= 0)
        state.rect = window->frameGeometry();
    return state;
}

WindowGeometryState readWindowGeometry(const WindowGeometryAccessors& accessors)
{
    WindowGeometryState state;
    // The move calls shift the rectangle and setWidth and setHeight keep its top-left corner, so
    // no value disturbs another. Without a size callback that dimension stays 0.
    if (accessors.getX)
        state.rect.moveLeft(accessors.getX());
    if (accessors.getY)
        state.rect.moveTop(accessors.getY());
    if (accessors.getWidth)
        state.rect.setWidth(accessors.getWidth());
    if (accessors.getHeight)
        state.rect.setHeight(accessors.getHeight());
    state.maximized = accessors.getMaximized ? accessors.getMaximized() : false;
    return state;
}

void writeWindowGeometry(const WindowGeometryAccessors& accessors, const WindowGeometryState& state)
{
    // Stored first, so that the flag is kept even when the rectangle is unusable.
    if (accessors.setMaximized)
        accessors.setMaximized(state.maximized);
    const QRect& r = state.rect;
    if (!r.isValid() || r.width() <= 0 || r.height() <= 0)
        return;
    if (accessors.setX)
        accessors.setX(r.left());
    if (accessors.setY)
        accessors.setY(r.top());
    if (accessors.setWidth)
        accessors.setWidth(r.width());
    if (accessors.setHeight)
        accessors.setHeight(r.height());
}

}  // namespace quorrel
