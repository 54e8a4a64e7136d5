#pragma once

// Painting a large image in bands side by side on the data workers. Each band paints through its own
// image over the target's pixels, so nothing is copied.

#include <QRect>

#include <functional>

class QImage;
class QPainter;

namespace maps {

// Calls draw once per band with a painter in the target's coordinates clipped to the band, which is
// passed too so that draw can leave out what lies elsewhere. The clip is all that keeps bands apart:
// draw may narrow it but never replace or drop it. Bands run on core::dataWorkPool() and the calling
// thread, so draw must only read shared state (no shared QPainter, caching mapper or lazily filled
// member). Bands give the same pixels as one painter, with two exceptions where a band's edge cuts
// a shape: an antialiased rectangle fill can differ by one level there (draw should cut such fills
// to its band), and an antialiased transformed image's edge by up to four. bands 0 picks a count
// from the image's size and the workers; small images, indexed images, fractional pixel ratios and
// calls from inside another band's draw paint on the calling thread in one band. Column bands
// start at columnPhase plus whole multiples of 64 pixels (the first takes what lies before), so a
// caller drawing in 64-pixel strips from any whole column keeps each strip in one band.
void paintInBands(QImage& target, const std::function<void(QPainter&, const QRect& band)>& draw, int bands = 0,
                  int columnPhase = 0);

}  // namespace maps
