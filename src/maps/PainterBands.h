#pragma once

// Painting through a caller's painter in bands when it paints a plain raster image.

#include <QRect>

#include <functional>

class QPainter;

namespace maps {

// A band that holds everything: what draw gets when it paints through the caller's painter.
QRect everywhere();

// When painter paints a raster image unclipped, untransformed, opaque-over and unshared by another
// band, draw runs through maps::paintInBands on that image's pixels with band painters set up like
// painter (font, pen, brush, hints, background); otherwise draw runs once with painter itself and
// everywhere(). Either way painter's state is as it was afterwards. columnPhase as for paintInBands,
// in painter's coordinates.
void paintThroughBands(QPainter& painter, const std::function<void(QPainter&, const QRect& band)>& draw,
                       int columnPhase = 0);

}  // namespace maps
