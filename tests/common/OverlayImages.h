#pragma once

// Overlays are drawn on a worker into an image each map view keeps: a picture of a view is taken
// once every such image inside it is drawn for the frame the view shows.

#include "maps/OverlayRenderer.h"

#include <QImage>
#include <QTest>
#include <QWidget>

namespace testsupport {

// Paints the widget until every overlay image in it is current; false when one never is.
inline bool waitForOverlayImages(QWidget& widget, int timeoutMs = 20000)
{
    QImage scratch(widget.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    return QTest::qWaitFor(
        [&] {
            // Painting asks for the image of the frame shown; it is current once the worker is done.
            widget.render(&scratch);
            for (const maps::OverlayImage* image : widget.findChildren<maps::OverlayImage*>())
                if (!image->isCurrent())
                    return false;
            return true;
        },
        timeoutMs);
}

// What the widget shows once its overlay images are drawn.
inline QImage grabWithOverlays(QWidget& widget)
{
    waitForOverlayImages(widget);
    return widget.grab().toImage();
}

}  // namespace testsupport
