#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace settings {
class AppSettings;
}

namespace mainwindow {

// What the stored rectangle is rebuilt for: a section raster's plot size (its plot area, or the
// widget itself when that has no area), its own size and vertical exaggeration.
struct SectionRasterMetrics {
    QSizeF plotSize;
    QSize widgetSize;
    double verticalExaggeration = 1.0;
};

// Stores a section view rectangle (left/right = stations, top/bottom = smallest/largest RL) and,
// with a raster, the units per pixel it was shown at. Rectangles with no area or a non-finite
// edge are not stored.
void persistSectionViewRect(settings::AppSettings& store, const QRectF& rect,
                            const std::optional<SectionRasterMetrics>& raster = std::nullopt);

// The stored rectangle rebuilt for a raster's current plot size: anchored at the stored first
// station and largest RL, spans from the stored scale where there is one.
std::optional<QRectF> storedSectionViewRect(const settings::AppSettings& store,
                                            const std::optional<SectionRasterMetrics>& raster = std::nullopt);

// A candidate a section rectangle may be taken from: valid with positive width and height.
bool isUsableSectionRect(const std::optional<QRectF>& rect);

}  // namespace mainwindow
