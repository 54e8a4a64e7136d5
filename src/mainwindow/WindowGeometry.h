#pragma once

#include <QList>
#include <QRect>
#include <QRectF>

#include <optional>

namespace settings {
class AppSettings;
}

namespace mainwindow {

// A stored placement is usable when it is valid, at least 50 by 50 pixels and meets the
// available area of one of the screens.
bool isPlacementOnScreen(const QRect& rect, const QList<QRect>& availableScreens);
// The same against the screens attached now.
bool isPlacementOnScreen(const QRect& rect);

// Stored placements of the floating and embedded view windows (project scope). Empty when
// nothing usable is stored; the caller then keeps the window's own default.
std::optional<QRect> savedProfileWindowGeometry(settings::AppSettings& store);
bool savedProfileWindowMaximized(settings::AppSettings& store);
std::optional<QRect> savedGridWindowGeometry(settings::AppSettings& store);
bool savedGridWindowMaximized(settings::AppSettings& store);
std::optional<QRect> savedPlanMapWindowGeometry(settings::AppSettings& store);
bool savedPlanMapWindowMaximized(settings::AppSettings& store);
void saveProfileWindowGeometry(settings::AppSettings& store, const QRect& rect, bool maximized);
void saveGridWindowGeometry(settings::AppSettings& store, const QRect& rect, bool maximized);
void savePlanMapWindowGeometry(settings::AppSettings& store, const QRect& rect, bool maximized);

// Last data rectangles of the plan map and the grid window.
std::optional<QRectF> savedPlanMapViewRect(settings::AppSettings& store);
std::optional<QRectF> savedGridViewRect(settings::AppSettings& store);
// A rectangle that is empty or has a non-finite edge is not stored: restoring it would put the
// view nowhere.
bool storePlanMapViewRect(settings::AppSettings& store, const QRectF& rect);
bool storeGridViewRect(settings::AppSettings& store, const QRectF& rect);

}  // namespace mainwindow
