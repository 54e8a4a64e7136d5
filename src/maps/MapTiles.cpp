/*
 * Lays out a tile server's attribution, picks its font and opens its link. The box is measured
 * with the font tileAttributionFont returns, so drawn text fits it only at the same scale.
 */
#include "maps/MapTiles.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFont>
#include <QFontMetricsF>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ui {

QRectF tileAttributionRect(const TileAttribution& attribution, const QRectF& plotRect, double scale)
{
    const QString text = attribution.text.trimmed();
    if (text.isEmpty() || !std::isfinite(scale) || !(scale > 0.0))
        return QRectF();
    const double inset = 4.0 * scale;
    const QRectF shrunk = plotRect.normalized().adjusted(inset, inset, -inset, -inset);
    // Negated comparisons also turn NaN sizes away. At scale 1 a plot 100 wide shrinks to 92,
    // leaving 88 for the text.
    if (!(shrunk.width() > 4.0 * scale) || !(shrunk.height() > 2.0 * scale))
        return QRectF();
    const QFontMetricsF metrics(tileAttributionFont(attribution, scale));
    const double wrapWidth = shrunk.width() - 4.0 * scale;
    const QRectF textRect =
        metrics.boundingRect(QRectF(0.0, 0.0, wrapWidth, 1e6), Qt::AlignRight | Qt::TextWordWrap, text);
    // A word too long to wrap can exceed wrapWidth, so the box is capped to stay inside the plot.
    const double w = std::min(textRect.width() + 4.0 * scale, shrunk.width());
    const double h = std::min(textRect.height() + 2.0 * scale, shrunk.height());
    return QRectF(shrunk.right() - w, shrunk.bottom() - h, w, h);
}

QFont tileAttributionFont(const TileAttribution& attribution, double scale)
{
    QFont font(QStringLiteral("Arial"));
    const double px = std::isfinite(scale) ? std::round(12.0 * scale) : 12.0;
    // Capped before the cast, as converting an out-of-range double to int is undefined. Scale 0.01
    // rounds to 0 and becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::min(px, 4096.0))));
    font.setUnderline(!attribution.link.isEmpty());
    return font;
}

bool openTileAttributionLink(const TileAttribution& attribution)
{
    // Only web links: a server's attribution must not start local programs or open files.
    const QUrl url(attribution.link.trimmed(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // openUrl stands last, so it runs only after the checks pass.
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && QDesktopServices::openUrl(url))
        return true;
    qWarning().noquote() << "Cannot open tile attribution link:" << attribution.link;
    return false;
}

}  // namespace ui
