/*
 * Saves and restores window placements and view rectangles in the project settings. Placement
 * reads end in onScreen, so the caller gets a rectangle only if it meets a screen attached now.
 * The grid and the plan map first need some stored trace of a placement, then read key by key with
 * the project group's values as defaults; the profile window has fixed defaults instead. View
 * rectangles are separate from placements and count only when their valid flag is set.
 */
#include "mainwindow/WindowGeometry.h"

#include "settings/AppSettings.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace mainwindow {

namespace {

// Smallest width and height, in pixels, of a placement that counts as usable.
constexpr int kMinimumPlacement = 50;
// Stands in for a width or height below 1.
constexpr int kFallbackExtent = 800;

QVariant projectValue(settings::AppSettings& store, const QString& key, const QVariant& def)
{
    return store.io().value(settings::Scope::Project, key, def);
}

int projectInt(settings::AppSettings& store, const QString& key, int def)
{
    // A text that holds no number reads as 0.
    return projectValue(store, key, def).toInt();
}

std::optional<QRect> onScreen(const QRect& rect)
{
    if (isPlacementOnScreen(rect))
        return rect;
    return std::nullopt;
}

// Grid and plan map: a missing extent replaces both width and height.
std::optional<QRect> floatingGeometry(settings::AppSettings& store, const QString& group, int x, int y, int width,
                                      int height)
{
    // Each key falls back by itself: a group holding only "/x" takes its x from there and the
    // other three values from the arguments.
    x = projectInt(store, group + QStringLiteral("/x"), x);
    y = projectInt(store, group + QStringLiteral("/y"), y);
    width = projectInt(store, group + QStringLiteral("/width"), width);
    height = projectInt(store, group + QStringLiteral("/height"), height);
    if (width < 1 || height < 1)
        width = height = kFallbackExtent;
    return onScreen(QRect(x, y, width, height));
}

std::optional<QRectF> viewRect(bool valid, double minX, double minY, double maxX, double maxY)
{
    if (!valid)
        return std::nullopt;
    // Swapped edges are put right: minX 10 and maxX 2 give a left of 2 and a width of 8. What
    // remains to reject is a rectangle without extent.
    const QRectF rect = QRectF(QPointF(minX, minY), QPointF(maxX, maxY)).normalized();
    // Written as negated comparisons so that a NaN extent fails too.
    if (!rect.isValid() || !(rect.width() > 0.0) || !(rect.height() > 0.0))
        return std::nullopt;
    return rect;
}

bool usableViewRect(const QRectF& rect)
{
    // An infinite width is still greater than zero, so the edges need their own finite test.
    return rect.isValid() && rect.width() > 0.0 && rect.height() > 0.0 && std::isfinite(rect.left())
        && std::isfinite(rect.right()) && std::isfinite(rect.top()) && std::isfinite(rect.bottom());
}

}  // namespace

bool isPlacementOnScreen(const QRect& rect, const QList<QRect>& availableScreens)
{
    // A 49 by 600 rectangle fails here wherever it lies.
    if (!rect.isValid() || rect.width() < kMinimumPlacement || rect.height() < kMinimumPlacement)
        return false;
    for (const QRect& screen : availableScreens) {
        // Any overlap is enough; the rectangle may lie mostly off the screen.
        if (screen.intersects(rect))
            return true;
    }
    return false;
}

bool isPlacementOnScreen(const QRect& rect)
{
    QList<QRect> screens;
    // The available geometry leaves out areas such as taskbars, so a window lying wholly under one
    // counts as off screen.
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return isPlacementOnScreen(rect, screens);
}

std::optional<QRect> savedProfileWindowGeometry(settings::AppSettings& store)
{
    const int x = projectInt(store, QStringLiteral("profileWindow/x"), 0);
    const int y = projectInt(store, QStringLiteral("profileWindow/y"), 0);
    int width = projectInt(store, QStringLiteral("profileWindow/width"), kFallbackExtent);
    int height = projectInt(store, QStringLiteral("profileWindow/height"), kFallbackExtent);
    // Width and height are repaired separately: 0 by 600 becomes 800 by 600 here, while
    // floatingGeometry would make it 800 by 800.
    if (width < 1)
        width = kFallbackExtent;
    if (height < 1)
        height = kFallbackExtent;
    return onScreen(QRect(x, y, width, height));
}

bool savedProfileWindowMaximized(settings::AppSettings& store)
{
    // Read without looking at the geometry, so a window can be reported as maximised even when its
    // placement is rejected.
    return projectValue(store, QStringLiteral("profileWindow/maximized"), false).toBool();
}

namespace {

// Whether the project ever stored where that floating window goes, in its own keys or the older
// "project/" ones (prefix "tilvane" or "planMap").
bool placementStored(settings::AppSettings& store, const QString& group, const QString& legacy)
{
    const settings::SettingsIO& io = store.io();
    // One key is enough. "/maximized" is in the list because saveWindowPlacement writes that key
    // alone when the rectangle is off every screen.
    for (const char* key : {"/x", "/y", "/width", "/height", "/maximized"}) {
        if (io.contains(settings::Scope::Project, group + QLatin1String(key)))
            return true;
    }
    for (const char* key : {"WindowX", "WindowY", "WindowWidth", "WindowHeight", "Maximized"}) {
        // The prefix joins without a separator: "planMap" and "WindowX" give
        // "project/planMapWindowX".
        if (io.contains(settings::Scope::Project, QStringLiteral("project/") + legacy + QLatin1String(key)))
            return true;
    }
    return false;
}

}  // namespace

// A project that never placed the grid or the map leaves them to the workspace's first place
// beside the main window, not maximised over it.
std::optional<QRect> savedGridWindowGeometry(settings::AppSettings& store)
{
    if (!placementStored(store, QStringLiteral("gridWindow"), QStringLiteral("tilvane")))
        return std::nullopt;
    // These values are only defaults; a key under "gridWindow/" wins over its counterpart here.
    const settings::ProjectSettings p = store.projectGroup();
    return floatingGeometry(store, QStringLiteral("gridWindow"), p.tilvaneWindowX, p.tilvaneWindowY,
                            p.tilvaneWindowWidth, p.tilvaneWindowHeight);
}

bool savedGridWindowMaximized(settings::AppSettings& store)
{
    if (!placementStored(store, QStringLiteral("gridWindow"), QStringLiteral("tilvane")))
        return false;
    // The project group's flag is used only when "gridWindow/maximized" is missing.
    return projectValue(store, QStringLiteral("gridWindow/maximized"), store.projectGroup().tilvaneMaximized).toBool();
}

std::optional<QRect> savedPlanMapWindowGeometry(settings::AppSettings& store)
{
    if (!placementStored(store, QStringLiteral("planMapWindow"), QStringLiteral("planMap")))
        return std::nullopt;
    const settings::ProjectSettings p = store.projectGroup();
    return floatingGeometry(store, QStringLiteral("planMapWindow"), p.planMapWindowX, p.planMapWindowY,
                            p.planMapWindowWidth, p.planMapWindowHeight);
}

bool savedPlanMapWindowMaximized(settings::AppSettings& store)
{
    if (!placementStored(store, QStringLiteral("planMapWindow"), QStringLiteral("planMap")))
        return false;
    return projectValue(store, QStringLiteral("planMapWindow/maximized"), store.projectGroup().planMapMaximized)
        .toBool();
}

namespace {

// The maximised state is always kept; a placement off every screen is not.
void saveWindowPlacement(settings::AppSettings& store, const QString& group, const QRect& rect, bool maximized)
{
    // Lives to the end of the function, so it spans the maximised flag and the four extents, and
    // also ends properly on the early return.
    settings::AppSettings::UpdateGuard batch(store);
    settings::SettingsIO& io = store.io();
    // Written before the rectangle is checked, so an unusable placement still updates the flag
    // while the x, y, width and height saved earlier stay as they were.
    io.setValue(settings::Scope::Project, group + QStringLiteral("/maximized"), maximized);
    if (!rect.isValid() || rect.width() <= 0 || rect.height() <= 0 || !isPlacementOnScreen(rect))
        return;
    io.setValue(settings::Scope::Project, group + QStringLiteral("/x"), rect.x());
    io.setValue(settings::Scope::Project, group + QStringLiteral("/y"), rect.y());
    io.setValue(settings::Scope::Project, group + QStringLiteral("/width"), rect.width());
    io.setValue(settings::Scope::Project, group + QStringLiteral("/height"), rect.height());
}

}  // namespace

void saveProfileWindowGeometry(settings::AppSettings& store, const QRect& rect, bool maximized)
{
    saveWindowPlacement(store, QStringLiteral("profileWindow"), rect, maximized);
}

void saveGridWindowGeometry(settings::AppSettings& store, const QRect& rect, bool maximized)
{
    saveWindowPlacement(store, QStringLiteral("gridWindow"), rect, maximized);
}

void savePlanMapWindowGeometry(settings::AppSettings& store, const QRect& rect, bool maximized)
{
    saveWindowPlacement(store, QStringLiteral("planMapWindow"), rect, maximized);
}

std::optional<QRectF> savedPlanMapViewRect(settings::AppSettings& store)
{
    const settings::ProjectSettings p = store.projectGroup();
    // With the flag unset the four edges are ignored, whatever they hold.
    return viewRect(p.planMapViewStateValid, p.planMapViewMinX, p.planMapViewMinY, p.planMapViewMaxX,
                    p.planMapViewMaxY);
}

std::optional<QRectF> savedGridViewRect(settings::AppSettings& store)
{
    const settings::ProjectSettings p = store.projectGroup();
    return viewRect(p.tilvaneViewStateValid, p.tilvaneViewMinX, p.tilvaneViewMinY, p.tilvaneViewMaxX,
                    p.tilvaneViewMaxY);
}

bool storePlanMapViewRect(settings::AppSettings& store, const QRectF& rect)
{
    // Tested before any write, so a bad rectangle leaves the last good view and its flag
    // untouched.
    if (!usableViewRect(rect))
        return false;
    settings::AppSettings::UpdateGuard batch(store);
    store.setPlanMapViewMinX(rect.left());
    store.setPlanMapViewMaxX(rect.right());
    // QRectF's top is the smaller y when the height is positive, so top goes to the minimum and
    // bottom to the maximum. savedPlanMapViewRect then rebuilds the same rectangle.
    store.setPlanMapViewMinY(rect.top());
    store.setPlanMapViewMaxY(rect.bottom());
    // Without this flag savedPlanMapViewRect would return empty despite the stored edges.
    store.setPlanMapViewStateValid(true);
    return true;
}

bool storeGridViewRect(settings::AppSettings& store, const QRectF& rect)
{
    // The same rule as for the plan map, with fields of its own, so the two views never overwrite
    // each other.
    if (!usableViewRect(rect))
        return false;
    settings::AppSettings::UpdateGuard batch(store);
    store.setTilvaneViewMinX(rect.left());
    store.setTilvaneViewMaxX(rect.right());
    store.setTilvaneViewMinY(rect.top());
    store.setTilvaneViewMaxY(rect.bottom());
    store.setTilvaneViewStateValid(true);
    return true;
}

}  // namespace mainwindow
