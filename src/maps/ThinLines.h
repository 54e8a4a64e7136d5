#pragma once

// Antialiased thin polylines drawn straight into an image's pixels. Qt strokes a polyline by
// building its outline and filling that with its general rasteriser, which is most of the cost of a
// busy map; for pens of a few pixels each pixel's coverage follows from where it lies across and
// along the segments near it.

#include <QPolygonF>
#include <QRect>
#include <QRgb>
#include <QTransform>

#include <optional>
#include <span>

class QColor;
class QImage;
class QPainter;

namespace maps {

enum class ThinCap { Flat, Square, Round };

// An image a painter paints, its mapping from the painter's coordinates to pixels and the pixels
// its clip leaves.
struct ThinTarget {
    QImage* image = nullptr;
    QTransform toDevice;
    QRect clip;  // device pixels, within the image
    double opacity = 1.0;

    // How wide a pen of width in the painter's coordinates draws in pixels.
    double deviceWidth(double width) const;
};

// The painter's target when drawThinPolylines draws what its antialiased strokes would: a raster
// image of premultiplied or opaque 32-bit pixels, source-over, no clip or a rectangular one, and a
// mapping that scales evenly and moves. Anything else (recordings, vector files, other formats,
// turned or sheared painters, other clips) has none and keeps Qt's own strokes.
std::optional<ThinTarget> thinTargetOf(const QPainter& painter);

// Draws each polyline, in the target's painter coordinates, with a pen width device pixels wide:
// cap at both ends, round joins, colour over what is there. Each pixel takes the share of it the
// stroke covers and is blended once per polyline: joins, and a line turning back over itself, are
// inked once; where a polyline crosses itself, the two runs' edges add up, as in Qt's fill of the
// stroke's outline. A polyline back at its start joins there. A polyline of one point (or of one
// place) is a dot, round with round caps and square otherwise. Only pixels inside target.clip change.
void drawThinPolylines(const ThinTarget& target, std::span<const QPolygonF> polylines, const QColor& colour,
                       double width, ThinCap cap);

}  // namespace maps
