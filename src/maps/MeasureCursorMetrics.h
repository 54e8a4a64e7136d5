#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

namespace ui {

// What a host tells the measuring cursor about its current view. Valid when both scales are
// finite and above 0.
struct MeasureCursorMetrics {
    double pixelsPerUnitX = 0.0;
    double pixelsPerUnitY = 0.0;  // screen y grows downwards, data y upwards
    QRectF plotRect;              // empty: the whole host
    QString unitSuffix;
    bool azimuthMode = false;     // a map azimuth instead of a slope angle
    double rotationDegrees = 0.0; // map azimuth of screen up
    QColor colour;                // invalid: chosen when measuring starts
};

}  // namespace ui
