/*
 * Saves the section view to the project settings and rebuilds it for a plot that may have another
 * size. Saving writes the four edges with a valid flag and, when a raster is given, the units per
 * pixel in both directions. Loading anchors the rectangle at the stored first station and largest
 * RL, then prefers the stored scales to the stored spans, so a resized plot shows more or less
 * ground at the same scale.
 */
#include "mainwindow/SectionViewRect.h"

#include "settings/AppSettings.h"

#include <QVariant>

#include <cmath>
#include <limits>

namespace mainwindow {

namespace {

const QString kStationScaleKey = QStringLiteral("section/viewStationUnitsPerPixel");
const QString kRlScaleKey = QStringLiteral("section/viewRlUnitsPerPixel");

bool finitePositive(double value)
{
    return std::isfinite(value) && value > 0.0;
}

// A missing or unreadable value comes back as NaN, which finitePositive rejects, so callers need
// just that one test.
double storedScale(const settings::AppSettings& store, const QString& key)
{
    bool ok = false;
    const double value = store.io()
                             .value(settings::Scope::Project, key, std::numeric_limits<double>::quiet_NaN())
                             .toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

bool isUsableSectionRect(const std::optional<QRectF>& rect)
{
    return rect && rect->isValid() && rect->width() > 0.0 && rect->height() > 0.0;
}

void persistSectionViewRect(settings::AppSettings& store, const QRectF& rect,
                            const std::optional<SectionRasterMetrics>& raster)
{
    // A non-finite edge would be stored as 0 and still marked valid.
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.width())
        || !std::isfinite(rect.height()) || !isUsableSectionRect(rect))
        return;
    {
        settings::AppSettings::UpdateGuard batch(store);
        store.setViewMinStation(rect.left());
        store.setViewMaxStation(rect.right());
        store.setViewMinRl(rect.top());
        store.setViewMaxRl(rect.bottom());
        store.setViewStateValid(true);
    }
    // Without a usable plot size, the scales already in the settings are left as they are.
    if (!raster || !(raster->plotSize.width() > 0.0) || !(raster->plotSize.height() > 0.0))
        return;
    // A width of 1000 over 500 pixels stores 2; a plot 800 pixels wide later gets a span of 1600.
    const double stationScale = rect.width() / raster->plotSize.width();
    if (finitePositive(stationScale))
        store.io().setValue(settings::Scope::Project, kStationScaleKey, stationScale);
    const double rlScale = rect.height() / raster->plotSize.height();
    if (finitePositive(rlScale))
        store.io().setValue(settings::Scope::Project, kRlScaleKey, rlScale);
}

std::optional<QRectF> storedSectionViewRect(const settings::AppSettings& store,
                                            const std::optional<SectionRasterMetrics>& raster)
{
    const settings::ProjectSettings project = store.projectGroup();
    // The stored station span must be usable even when a scale is about to replace it.
    double span = project.viewMaxStation - project.viewMinStation;
    if (!project.viewStateValid || !finitePositive(span))
        return std::nullopt;
    const double stationScale = storedScale(store, kStationScaleKey);
    const double rlScale = storedScale(store, kRlScaleKey);
    double rlSpan = project.viewMaxRl - project.viewMinRl;
    if (raster) {
        if (finitePositive(stationScale) && raster->plotSize.width() > 0.0)
            span = raster->plotSize.width() * stationScale;
        if (finitePositive(rlScale) && raster->plotSize.height() > 0.0)
            rlSpan = raster->plotSize.height() * rlScale;
        // With neither a scale nor a stored RL span, the height follows from the widget's shape:
        // 800 x 400 at exaggeration 2 gives ratio 4, so a span of 1600 gets 400 of RL.
        if (!finitePositive(rlSpan)) {
            const double ratio = raster->widgetSize.width() * raster->verticalExaggeration
                                 / std::max(raster->widgetSize.height(), 1);
            if (finitePositive(ratio))
                rlSpan = span / ratio;
        }
    }
    if (!finitePositive(rlSpan))
        return std::nullopt;
    // Top is derived from the largest RL, so a changed RL span moves the lower limit and leaves
    // the largest RL in place.
    return QRectF(project.viewMinStation, project.viewMaxRl - rlSpan, span, rlSpan);
}

}  // namespace mainwindow
