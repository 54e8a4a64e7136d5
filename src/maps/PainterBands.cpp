#include "maps/PainterBands.h"

#include "maps/BandPainting.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <limits>

namespace maps {

namespace {

// The image painter paints when its state lets a band painter reproduce it; null otherwise.
const QImage* bandableImage(const QPainter& painter)
{
    if (!painter.isActive() || !painter.paintEngine() || painter.paintEngine()->type() != QPaintEngine::Raster)
        return nullptr;
    const QPaintDevice* device = painter.device();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto* image = static_cast<const QImage*>(device);
    const double dpr = image->devicePixelRatio();
    if (painter.hasClipping() || !painter.worldTransform().isIdentity()
        || painter.deviceTransform() != QTransform::fromScale(dpr, dpr) || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    return image;
}

}  // namespace

QRect everywhere()
{
    constexpr int reach = std::numeric_limits<int>::max() / 4;
    return QRect(QPoint(-reach, -reach), QPoint(reach, reach));
}

void paintThroughBands(QPainter& painter, const std::function<void(QPainter&, const QRect& band)>& draw,
                       int columnPhase)
{
    const QImage* image = bandableImage(painter);
    if (!image) {
        painter.save();
        draw(painter, everywhere());
        painter.restore();
        return;
    }
    // The bands paint through an image of their own over the same pixels: the caller's painter keeps
    // the device, and a band call nested in another band's draw paints on one thread through it.
    QImage view(const_cast<uchar*>(image->constBits()), image->width(), image->height(), image->bytesPerLine(),
                image->format());
    view.setDotsPerMeterX(image->dotsPerMeterX());
    view.setDotsPerMeterY(image->dotsPerMeterY());
    view.setDevicePixelRatio(image->devicePixelRatio());
    const QFont font = painter.font();
    const QPen pen = painter.pen();
    const QBrush brush = painter.brush();
    const QBrush background = painter.background();
    const Qt::BGMode backgroundMode = painter.backgroundMode();
    const QPoint brushOrigin = painter.brushOrigin();
    const Qt::LayoutDirection direction = painter.layoutDirection();
    const QPainter::RenderHints hints = painter.renderHints();
    paintInBands(view, [&](QPainter& band, const QRect& rect) {
        band.setFont(font);
        band.setPen(pen);
        band.setBrush(brush);
        band.setBackground(background);
        band.setBackgroundMode(backgroundMode);
        band.setBrushOrigin(brushOrigin);
        band.setLayoutDirection(direction);
        band.setRenderHints(hints, true);
        band.setRenderHints(~hints, false);
        draw(band, rect);
    }, 0, columnPhase);
}

}  // namespace maps
