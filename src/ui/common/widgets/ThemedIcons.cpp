/*
 * Turns an icon resource into a QIcon in the palette's text colour, by one of two routes. The
 * first replaces "currentColor" in the SVG text and renders it at fixed sizes; the second lets Qt
 * load the icon and repaints each pixmap as a silhouette. icon() picks the route and caches the
 * result, and setPalette() empties that cache when a colour changes. setPalette() has to run
 * before the first icon(), because both colours start out invalid.
 */
#include "ui/common/widgets/ThemedIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtDebug>

#include <array>
#include <climits>
#include <cmath>

namespace ui {
namespace {

// Logical sizes; the device pixel ratio is applied when the pixmaps are made.
constexpr std::array<int, 8> kDefaultSizes{16, 18, 20, 24, 28, 32, 40, 48};

qreal currentDevicePixelRatio()
{
    // For the application this is the highest ratio of its screens, so icons stay sharp on each of
    // them.
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

int devicePixels(int size, qreal ratio)
{
    // Example: 18 at ratio 1.25 is 22.5 and gives 23. The limits are tested as doubles because
    // converting an out-of-range double to int is undefined.
    const double pixels = std::round(double(size) * ratio);  // halves away from zero
    if (pixels >= double(INT_MAX))
        return INT_MAX;
    if (pixels <= double(INT_MIN))
        return INT_MIN;
    return int(pixels);
}

QList<QSize> defaultSizes()
{
    QList<QSize> sizes;
    for (int size : kDefaultSizes)
        sizes.append(QSize(size, size));
    return sizes;
}

// Every visible pixel of the source takes the colour at its own alpha.
QPixmap tintedPixmap(const QIcon& source, const QSize& size, const QColor& colour, QIcon::Mode mode)
{
    // Three attempts, each asking for less: the mode at the screen's ratio, the mode alone, then
    // the normal icon.
    const qreal ratio = currentDevicePixelRatio();
    QPixmap pixmap = source.pixmap(size, ratio, mode, QIcon::Off);
    if (pixmap.isNull())
        pixmap = source.pixmap(size, mode, QIcon::Off);
    if (pixmap.isNull())
        pixmap = source.pixmap(size, QIcon::Normal);
    if (pixmap.isNull())
        return {};
    QImage image(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixmap.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(0, 0, pixmap);
    // SourceIn multiplies the fill by the alpha already in the image, so transparent pixels stay
    // transparent and edges stay smooth.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units once the image has a ratio: 32 pixels at ratio 2 are
    // filled as 16 by 16.
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), colour);
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

ThemedIcons& ThemedIcons::instance()
{
    static ThemedIcons icons;
    return icons;
}

void ThemedIcons::setPalette(const QPalette& palette)
{
    QColor iconColour = palette.color(QPalette::WindowText);
    if (!iconColour.isValid())
        iconColour = palette.color(QPalette::Text);
    // Last resort when the palette has no text colour: white on a window darker than 128 in
    // lightness, otherwise black.
    if (!iconColour.isValid())
        iconColour = palette.color(QPalette::Window).lightness() < 128 ? QColor(Qt::white)
                                                                       : QColor(Qt::black);
    QColor disabledColour = palette.color(QPalette::Disabled, QPalette::WindowText);
    if (!disabledColour.isValid()) {
        disabledColour = iconColour;
        disabledColour.setAlphaF(0.4f);
    }
    // Equal colours keep the cache, so callers can pass the palette before every icon at little
    // cost.
    if (iconColour == m_iconColour && disabledColour == m_disabledColour)
        return;
    m_iconColour = iconColour;
    m_disabledColour = disabledColour;
    m_cache.clear();
}

QIcon ThemedIcons::icon(const QString& path, int style)
{
    if (path.isEmpty())
        return {};
    // The style number in front keeps the two drawings of one path apart: ":/a.svg" is cached as
    // "0:/a.svg" and "1:/a.svg".
    const QString key = QString::number(style) + path;
    if (const auto it = m_cache.constFind(key); it != m_cache.constEnd())
        return it.value();
    const QIcon built = style == CurrentColor ? buildCurrentColor(path) : buildTinted(path);
    m_cache.insert(key, built);
    return built;
}

QIcon ThemedIcons::buildCurrentColor(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Could not load themed SVG icon" << path << file.errorString();
        return {};
    }
    const QByteArray svg = file.readAll();
    const qreal ratio = currentDevicePixelRatio();

    QIcon result;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled}) {
        const bool disabled = mode == QIcon::Disabled;
        const QColor colour = disabled ? m_disabledColour : m_iconColour;
        QByteArray text = svg;
        // HexRgb drops the alpha, so the faded look of the disabled mode comes from the painter's
        // opacity below.
        text.replace("currentColor", colour.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(text);
        // Fails in the first mode already, since only the colour differs between modes; the result
        // is a null icon, not a partial one.
        if (!renderer.isValid()) {
            qWarning() << "Invalid themed SVG icon" << path;
            return {};
        }
        for (int size : kDefaultSizes) {
            // Example: size 16 at ratio 1.5 makes a pixmap of 24 pixels that still counts as 16
            // logical units.
            const int pixels = devicePixels(size, ratio);
            QPixmap pixmap(pixels, pixels);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setOpacity(disabled ? 0.4 : 1.0);
            renderer.render(&painter, QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()));
            painter.end();
            result.addPixmap(pixmap, mode, QIcon::Off);
        }
    }
    return result;
}

QIcon ThemedIcons::buildTinted(const QString& path) const
{
    const QIcon source(path);
    if (source.isNull())
        return source;
    QIcon result;
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled}) {
        const QColor colour = mode == QIcon::Disabled ? m_disabledColour : m_iconColour;
        QList<QSize> sizes = source.availableSizes(mode, QIcon::Off);
        // An icon may report no sizes for a mode. The normal mode's sizes are tried next, then the
        // default ones.
        if (sizes.isEmpty())
            sizes = source.availableSizes(QIcon::Normal);
        if (sizes.isEmpty())
            sizes = defaultSizes();
        for (const QSize& size : sizes) {
            if (!size.isValid())
                continue;
            const QPixmap pixmap = tintedPixmap(source, size, colour, mode);
            if (!pixmap.isNull())
                result.addPixmap(pixmap, mode, QIcon::Off);
        }
    }
    return result;
}

}  // namespace ui
