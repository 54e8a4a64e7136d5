/*
 * Paints a plan map through the drawing hooks of the base raster widget: map tiles go underneath,
 * then the cells, then paths, vector overlays, point crosses and markers, and last the overlay
 * shapes and the tile credit. Setters store the content, several of them after filtering and
 * comparing it, and ask for a repaint; the hooks read it during the next one. Cells and
 * translucent thin lines are collected in an image first and laid over the target in one go.
 * Bounds kept for runs of cells and stretches of paths let a zoomed view skip what lies outside
 * it. The variants near the end leave the cells to the image of the base widget and share the
 * overlay drawing.
 */
#include "heatmap/widgets/PlanMapRasterWidget.h"

#include "heatmap/ColourTable.h"
#include "heatmap/HeatmapBuffers.h"
#include "heatmap/RowBands.h"
#include "maps/OverlayRenderer.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>
#include "heatmap/widgets/FinitePoint.h"

namespace heatmap {

namespace {


// Order is kept, and the neighbours of a dropped point become adjacent: A, NaN, B turns into A, B
// and is later drawn as one segment.
QList<QPointF> finitePoints(const QList<QPointF>& points)
{
    QList<QPointF> kept;
    kept.reserve(points.size());
    for (const QPointF& p : points) {
        if (finitePoint(p))
            kept.append(p);
    }
    return kept;
}

// Inclusive overlap: a vertical or horizontal path has an empty bounding box but still shows.
bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

// The edges count as inside, also for a rectangle without width or height, in which
// QRectF::contains finds nothing. The rectangle has to be normalised.
bool contains(const QRectF& r, const QPointF& p)
{
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// Expects finite points, because a NaN in the first one would survive all the comparisons. An
// empty list gives a null rectangle.
QRectF boundsOf(const QList<QPointF>& points)
{
    if (points.isEmpty())
        return QRectF();
    double x0 = points.first().x(), x1 = x0, y0 = points.first().y(), y1 = y0;
    for (const QPointF& p : points) {
        x0 = std::min(x0, p.x());
        x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y());
        y1 = std::max(y1, p.y());
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

// Floor of a value known to be well inside the int range; std::floor is a library call on the
// baseline instruction set, and this runs for every station of every line.
inline int floorToInt(double v)
{
    // The cast cuts towards zero, so negative fractions need one less: -2.3 becomes -2 and then
    // -3, while -2.0 and 2.7 give -2 and 2 straight away.
    const int i = static_cast<int>(v);
    return v < i ? i - 1 : i;
}

double clampOpacity(double opacity)
{
    // The negated comparison also sends NaN to 0, which a plain `opacity <= 0.0` would let
    // through.
    if (!(opacity > 0.0))
        return 0.0;
    return std::min(opacity, 1.0);
}

// Draws opaque strokes into a layer the size of the plot and lays it over the target once at
// the colour's alpha: every covered pixel gets the colour blended exactly once, and opaque
// one-pixel lines are far cheaper for the raster engine than blended ones.
template <typename Draw>
void drawBlendedOnce(QPainter& painter, const QRectF& plot, const QColor& colour, Draw draw)
{
    // A cosmetic pen stays one pixel wide whatever transform the painter carries.
    const auto pen = [](const QColor& c) {
        QPen p(c, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setCosmetic(true);
        return p;
    };
    // Opaque strokes may cross without the crossing turning darker, so they need no layer. They go
    // straight to the caller's painter, which keeps this pen afterwards.
    if (colour.alpha() == 255) {
        painter.setPen(pen(colour));
        draw(painter);
        return;
    }
    if (colour.alpha() == 0)
        return;
    const QRect area = plot.toAlignedRect();
    if (area.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is measured in device pixels: an area of 300 by 200 at a ratio of 2 needs 600 by
    // 400, and the ratio set on the image makes it cover 300 by 200 again when drawn.
    QImage layer((QSizeF(area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        // The strokes arrive in widget coordinates, so the area's corner has to be moved to the
        // layer's origin.
        p.translate(-area.topLeft());
        p.setRenderHint(QPainter::Antialiasing, false);
        QColor opaque = colour;
        opaque.setAlpha(255);
        p.setPen(pen(opaque));
        p.setBrush(Qt::NoBrush);
        draw(p);
    }
    painter.save();
    // Multiplied rather than set, so an opacity the caller already uses still counts. A colour of
    // alpha 195 lays the layer over at about 0.76 of it.
    painter.setOpacity(painter.opacity() * colour.alphaF());
    painter.drawImage(area.topLeft(), layer);
    painter.restore();
}

}  // namespace

PlanMapRasterWidget::PlanMapRasterWidget(QWidget* parent) : CdiRasterWidget(parent)
{
    setGridEqualSpacing(true);
    setGridTargetLineCounts(5, 5);
    setGridMinimumLineCounts(2, 2);
    setAxisLabels(QStringLiteral("E"), QStringLiteral("N"));
    setGridLabelEdges(true, true, true, true);
    m_overlayImage = new maps::OverlayImage(this);
    // The image reports by signal when it is ready; the repaint this causes reaches its paint call
    // again through drawVectorOverlays.
    connect(m_overlayImage, &maps::OverlayImage::ready, this, qOverload<>(&QWidget::update));
}

PlanMapRasterWidget::~PlanMapRasterWidget() = default;

// Selects drawSamples for the cells. The variants further down return false and show a prepared
// image instead.
bool PlanMapRasterWidget::drawsSamples() const
{
    return true;
}

bool PlanMapRasterWidget::isPlanView() const
{
    return true;
}

// ---- setters ----

void PlanMapRasterWidget::setRasterOverlayHidden(bool hidden)
{
    if (hidden == m_rasterOverlayHidden)
        return;
    m_rasterOverlayHidden = hidden;
    update();
}

void PlanMapRasterWidget::setLineColour(const QColor& colour)
{
    if (colour == m_lineColour)
        return;
    m_lineColour = colour;
    // Paths and point crosses use it whether or not the data layer shows.
    update();
}

// Keeps the finite points of each path, drops paths left without points and measures the bounds
// drawLinePaths skips by. m_linePaths, m_linePathBounds and m_linePathChunkBounds match index for
// index, so a change to one has to be carried through to the other two.
void PlanMapRasterWidget::setLinePaths(const QList<Path>& paths)
{
    // Dialogs refresh with their one list of tracks on every edit; a large survey's tracks are
    // not filtered and compared again for that.
    if (!paths.isEmpty() && paths.isSharedWith(m_givenLinePaths))
        return;
    // Remembered before the comparison below, so the same list returns at once next time even if
    // filtering changed nothing. Holding this copy makes a caller's later edit detach its own
    // list, which is why a shared buffer proves unchanged content.
    m_givenLinePaths = paths;
    QList<Path> kept;
    kept.reserve(paths.size());
    for (const Path& path : paths) {
        Path finite = finitePoints(path);
        if (!finite.isEmpty())
            kept.append(std::move(finite));
    }
    if (kept == m_linePaths)
        return;
    m_linePaths = std::move(kept);
    m_linePathBounds.clear();
    m_linePathChunkBounds.clear();
    m_linePathBounds.reserve(m_linePaths.size());
    m_linePathChunkBounds.reserve(m_linePaths.size());
    for (const Path& path : std::as_const(m_linePaths)) {
        m_linePathBounds.append(boundsOf(path));
        QList<QRectF> chunks;
        const qsizetype last = path.size() - 1;
        // Each chunk also takes the first point of the next, so the segment joining them lies
        // within the bounds of one. With a chunk length of 4, ten points give 0 to 4, 4 to 8 and 8
        // to 9. The test for start 0 gives a path of a single point its one chunk.
        for (qsizetype start = 0; start == 0 || start < last; start += kPathChunk)
            chunks.append(boundsOf(path.mid(start, std::min<qsizetype>(kPathChunk, last - start) + 1)));
        m_linePathChunkBounds.append(std::move(chunks));
    }
    update();
}

void PlanMapRasterWidget::setPoints(const QList<QPointF>& points)
{
    QList<QPointF> kept = finitePoints(points);
    if (kept == m_points)
        return;
    m_points = std::move(kept);
    update();
}

void PlanMapRasterWidget::clearPoints()
{
    if (m_points.isEmpty())
        return;
    m_points.clear();
    update();
}

void PlanMapRasterWidget::clearLinePathsAndPoints()
{
    // Must be forgotten before the early return: if setLinePaths were given the same list again
    // after a clear, it would take it for unchanged and the paths would stay away.
    m_givenLinePaths.clear();
    if (m_linePaths.isEmpty() && m_points.isEmpty())
        return;
    m_linePaths.clear();
    m_linePathBounds.clear();
    m_linePathChunkBounds.clear();
    m_points.clear();
    update();
}

void PlanMapRasterWidget::setMarkers(const QList<Marker>& markers)
{
    // QPointF compares with a relative tolerance of about 1e-12, so rounding noise causes no
    // repaint. A marker with a NaN position equals nothing, not even itself, and such a list is
    // stored again on each call.
    const bool same = markers.size() == m_markers.size()
        && std::equal(markers.cbegin(), markers.cend(), m_markers.cbegin(), [](const Marker& a, const Marker& b) {
               return a.position == b.position && a.label == b.label;
           });
    if (same)
        return;
    m_markers = markers;
    update();
}

void PlanMapRasterWidget::setMarkerPaths(const QList<Path>& paths)
{
    if (paths == m_markerPaths)
        return;
    // Stored unfiltered; drawMarkers leaves out the non-finite points as it maps them.
    m_markerPaths = paths;
    update();
}

// The marker paths stay; they are removed by giving setMarkerPaths an empty list.
void PlanMapRasterWidget::clearMarkers()
{
    if (m_markers.isEmpty())
        return;
    m_markers.clear();
    update();
}

// A dropped point takes its label with it, so both lists keep the same length and order. Missing
// labels become empty: points A, NaN, C with labels "a", "b" give A, C with "a" and an empty
// label.
std::pair<QList<QPointF>, QStringList> finitePointsWithLabels(const QList<QPointF>& points, const QStringList& labels)
{
    std::pair<QList<QPointF>, QStringList> kept;
    kept.first.reserve(points.size());
    kept.second.reserve(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y()))
            continue;
        kept.first.append(points[i]);
        kept.second.append(labels.value(i));
    }
    return kept;
}

// A size that is zero, negative or not finite becomes 8. An invalid colour becomes the palette's
// Text colour, or white if that is invalid too.
std::pair<double, QColor> normalisedMarkerStyle(double size, const QColor& colour, const QPalette& palette)
{
    QColor c = colour.isValid() ? colour : palette.color(QPalette::Text);
    if (!c.isValid())
        c = QColor(Qt::white);
    return {std::isfinite(size) && size > 0.0 ? size : 8.0, c};
}

void PlanMapRasterWidget::setMarkerStyle(double size, const QColor& colour, bool showLabels)
{
    const auto [s, c] = normalisedMarkerStyle(size, colour, palette());
    // A relative comparison: for 8 and 8 + 1e-12 the difference scaled by 1e12 is about 1, below
    // 8, so the sizes count as equal. The style is normalised first, so that two different
    // unusable sizes also compare equal.
    const bool sameSize = std::abs(s - m_markerSize) * 1e12 <= std::min(std::abs(s), std::abs(m_markerSize));
    if (sameSize && c == m_markerColour && showLabels == m_showMarkerLabels)
        return;
    m_markerSize = s;
    m_markerColour = c;
    m_showMarkerLabels = showLabels;
    update();
}

void PlanMapRasterWidget::setVectorOverlays(const QList<VectorOverlay>& overlays)
{
    const bool same = overlays.size() == m_vectorOverlays.size()
        && std::equal(overlays.cbegin(), overlays.cend(), m_vectorOverlays.cbegin(),
                      [](const VectorOverlay& a, const VectorOverlay& b) {
                          return a.colour == b.colour && a.paths == b.paths && a.points == b.points;
                      });
    if (same)
        return;
    m_vectorOverlays = overlays;
    QList<maps::OverlayLayer> layers;
    layers.reserve(overlays.size());
    // The palette is read once, while the layers are built. Layers made from an overlay without a
    // valid colour therefore keep this one through a later palette change.
    const QColor fallback = palette().color(QPalette::Text);
    for (const VectorOverlay& overlay : overlays) {
        auto shapes = std::make_shared<maps::OverlayShapes>();
        shapes->lines.reserve(overlay.paths.size());
        for (const Path& path : overlay.paths)
            shapes->lines.append(QPolygonF(path));  // shares the path's points
        shapes->points = overlay.points;
        layers.append({std::move(shapes), overlay.colour.isValid() ? overlay.colour : fallback});
    }
    m_overlayImage->setLayers(std::move(layers));
    update();
}

// The way back from setVectorOverlays: a polygon is itself a list of points, so each line goes
// into the paths as it is, sharing its points.
PlanMapRasterWidget::VectorOverlay vectorOverlayOf(const maps::OverlayShapes& shapes, const QColor& colour)
{
    PlanMapRasterWidget::VectorOverlay overlay;
    overlay.paths.reserve(shapes.lines.size());
    for (const QPolygonF& line : shapes.lines)
        overlay.paths.append(line);
    overlay.points = shapes.points;
    overlay.colour = colour;
    return overlay;
}

void PlanMapRasterWidget::clearVectorOverlays()
{
    if (m_vectorOverlays.isEmpty())
        return;
    m_vectorOverlays.clear();
    m_overlayImage->setLayers({});
    update();
}

void PlanMapRasterWidget::setGridOverlayVisible(bool visible)
{
    CdiRasterWidget::setGridOverlayVisible(visible);
}

// The tiles are not compared with the current ones, so each call repaints.
void PlanMapRasterWidget::setMapTiles(const QList<ui::MapTile>& tiles, double opacity)
{
    m_tiles = tiles;
    m_tileOpacity = clampOpacity(opacity);
    update();
}

void PlanMapRasterWidget::setMapTileOpacity(double opacity)
{
    // Compared after clamping: 1.5 following 1.0 changes nothing and causes no repaint.
    const double clamped = clampOpacity(opacity);
    if (clamped == m_tileOpacity)
        return;
    m_tileOpacity = clamped;
    update();
}

void PlanMapRasterWidget::clearMapTiles()
{
    if (m_tiles.isEmpty())
        return;
    m_tiles.clear();
    update();
}

void PlanMapRasterWidget::setOverlayShapes(const QList<Path>& shapes)
{
    if (shapes == m_overlayShapes)
        return;
    m_overlayShapes = shapes;
    update();
}

void PlanMapRasterWidget::setTileAttribution(const QString& text, const QString& link)
{
    m_attribution.text = text;
    m_attribution.link = link;
    update();
}

void PlanMapRasterWidget::setWhiteBackground(bool on)
{
    if (on == m_whiteBackground)
        return;
    m_whiteBackground = on;
    update();
}

// ---- pointer ----

bool PlanMapRasterWidget::isOverTileAttribution(const QPointF& position) const
{
    // The credit is drawn only while there are tiles, and without a link a click on it has nothing
    // to open.
    if (m_tiles.isEmpty() || m_attribution.link.isEmpty())
        return false;
    const QRectF global = plotAreaGlobalRect();
    if (global.isNull())
        return false;
    // The plot area comes in global coordinates, so its corner is taken back to the widget's,
    // where the pointer position is given. The rectangle then has to be worked out with the same
    // scale of 1.0 as in drawTopOverlays, or the clickable box would differ from the drawn one.
    const QRectF plot(QPointF(mapFromGlobal(global.topLeft().toPoint())), global.size());
    return tileAttributionRect(m_attribution, plot, 1.0).contains(position);
}

void PlanMapRasterWidget::mousePressEvent(QMouseEvent* event)
{
    // Only a plain left press opens the link. Other buttons, and presses with a modifier key,
    // reach the base widget even over the credit.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier
        && isOverTileAttribution(event->position())) {
        ui::openTileAttributionLink(m_attribution);
        event->accept();
        return;
    }
    CdiRasterWidget::mousePressEvent(event);
}

void PlanMapRasterWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first press of the pair has already opened the link; the double click is consumed here
    // so that the base widget does not act on it as one on the plot.
    if (isOverTileAttribution(event->position())) {
        event->accept();
        return;
    }
    CdiRasterWidget::mouseDoubleClickEvent(event);
}

// ---- drawing ----

QColor PlanMapRasterWidget::effectiveLineColour() const
{
    // Until a valid colour is set, paths and point crosses are white at alpha 190, which sends
    // them through the layer in drawBlendedOnce.
    return m_lineColour.isValid() ? m_lineColour : QColor(255, 255, 255, 190);
}

void PlanMapRasterWidget::drawUnderlay(QPainter& painter, const ViewportMetrics& metrics, const QRectF& viewRect)
{
    if (m_whiteBackground)
        painter.fillRect(metrics.plotRect, Qt::white);
    if (m_tiles.isEmpty() || !(m_tileOpacity > 0.0))
        return;
    const QRectF visible = viewRect.normalized();
    painter.save();
    if (m_tileOpacity < 1.0)
        painter.setOpacity(m_tileOpacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Each tile sets its own transform on top of this one and puts it back afterwards, so the
    // mappings of successive tiles do not add up.
    const QTransform base = painter.transform();
    for (const ui::MapTile& tile : std::as_const(m_tiles)) {
        if (tile.image.isNull() || !overlaps(tile.bounds.normalized(), visible))
            continue;
        // The order, clockwise from the top left, has to match the image corners below. All four
        // are mapped since a tile need not be an upright rectangle on the map; its bounds serve
        // only to decide whether it shows.
        const QPointF corners[4] = {mapFromData(tile.topLeft, metrics), mapFromData(tile.topRight, metrics),
                                    mapFromData(tile.bottomRight, metrics), mapFromData(tile.bottomLeft, metrics)};
        if (!std::all_of(std::begin(corners), std::end(corners), finitePoint))
            continue;
        const double w = tile.image.width();
        const double h = tile.image.height();
        QTransform mapping;
        if (QTransform::quadToQuad(QPolygonF({QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}),
                                   QPolygonF({corners[0], corners[1], corners[2], corners[3]}), mapping)) {
            // Image pixels go through the tile's mapping first and through the painter's own
            // transform second; the reverse order would misplace tiles on a scaled or shifted
            // painter.
            painter.setTransform(mapping * base);
            painter.drawPixmap(QPointF(0, 0), tile.image);
            painter.setTransform(base);
        } else {
            // No transform exists when the corners collapse, for example onto one line. The tile
            // then fills the upright box between its top left and bottom right corners.
            const QRect target = QRectF(corners[0], corners[2]).normalized().toRect();
            painter.drawPixmap(target, tile.image);
        }
    }
    painter.restore();
}

// False means nothing has been painted and the caller has to draw the cells one by one; true means
// the work is done, also when no cell can show. The way there: check the painter, find the device
// pixels the view covers, renew the bounds of the cell runs if the list changed, fill the layer
// band by band and copy it over.
bool PlanMapRasterWidget::fillSamplesInOneImage(QPainter& painter, const ViewportMetrics& metrics,
                                                const QRectF& visible)
{
    // One image of opaque cells laid over the target is what one aliased fillRect per cell
    // paints, as long as the painter only scales and translates and blends plainly.
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || painter.opacity() < 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver || !painter.device())
        return false;
    // Painting itself, the widget may be redirected into a larger image at an offset (a grab of
    // its window): its own rectangle through the device transform is where it lands.
    const QRect deviceArea = painter.device() == this
        ? device.mapRect(QRectF(rect())).toAlignedRect()
        : QRect(0, 0, painter.device()->width() * painter.device()->devicePixelRatio(),
                painter.device()->height() * painter.device()->devicePixelRatio());
    // The pixels the visible data can reach, with a pixel to spare for the cells' widening.
    const QRectF reach = device.mapRect(QRectF(mapFromData(visible.topLeft(), metrics),
                                               mapFromData(visible.bottomRight(), metrics))
                                            .normalized());
    // An overflowing mapping has no usable pixel rectangle, so the conversion to integers below
    // has to be avoided.
    if (!finitePoint(reach.topLeft()) || !finitePoint(reach.bottomRight()))
        return false;
    const QRect area = reach.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(deviceArea);
    // Nothing of the view lands on the device, which counts as done; false would start the slower
    // loop for no pixel at all.
    if (area.isEmpty())
        return true;
    const QList<HeatmapCell>& current = cells();
    if (current.constData() != m_chunkedCells.constData() || current.size() != m_chunkedCells.size()) {
        // Holding the list keeps its buffer, so an equal pointer means the same cells.
        m_chunkedCells = current;
        // Entry k covers the cells from k * kCellChunk up to the start of the next run. fillRows
        // finds its cells by the same rule and in the same kept list.
        m_cellChunkBounds.clear();
        for (qsizetype start = 0; start < current.size(); start += kCellChunk) {
            double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
            const qsizetype end = std::min<qsizetype>(start + kCellChunk, current.size());
            for (qsizetype i = start; i < end; ++i) {
                const HeatmapCell& c = current.at(i);
                const double l = c.x - c.width / 2.0, t = c.y - c.height / 2.0;
                // The old bound has to come first: std::min and std::max then keep it when the new
                // value is NaN, so one unusable cell does not spoil the bounds of its run.
                x0 = std::min(x0, l);
                x1 = std::max(x1, l + c.width);
                y0 = std::min(y0, t);
                y1 = std::max(y1, t + c.height);
            }
            // A run with a non-finite edge is never skipped.
            if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
                x0 = y0 = -INFINITY, x1 = y1 = INFINITY;
            m_cellChunkBounds.append(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
        }
    }
    // The layer is kept between paints and allocated again only for another size or format.
    if (m_sampleLayer.size() != area.size() || m_sampleLayer.format() != QImage::Format_ARGB32_Premultiplied)
        m_sampleLayer = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    if (m_sampleLayer.isNull())
        return false;
    // Old content has to go, and pixels no cell covers must be transparent so that tiles and
    // background show through.
    m_sampleLayer.fill(0);

    QList<QRgb> table = colourTable();
    if (table.size() < 2)
        table = buildDefaultColourTable();
    const int n = int(table.size());
    // The fill below overwrites pixels in a premultiplied image, where an opaque colour has the
    // same value as in the plain format. A translucent table entry would be read wrongly there, so
    // its alpha is replaced by full opacity.
    for (QRgb& c : table)
        c = qRgb(qRed(c), qGreen(c), qBlue(c));
    const QRgb* colours = table.constData();
    const auto [lo, hi] = valueRange();
    // A range without extent would divide by zero; its cells all take the first colour of the
    // table.
    const bool flat = qFuzzyCompare(lo, hi);
    const double span = hi - lo;

    // Mapped as mapFromData and the painter map them, each edge rounded to the nearest pixel.
    const double left = metrics.plotRect.left(), top = metrics.plotRect.top();
    // Data y points up, so the rectangle's bottom() is its largest y and lies at the top of the
    // plot. With the plot at 20, a bottom of 500 and 2 pixels per unit, y = 490 lands at 20 + 10 *
    // 2 = 40.
    const double viewLeft = viewRect().left(), viewBottom = viewRect().bottom();
    const double sx = metrics.pixelsPerUnitX, sy = metrics.pixelsPerUnitY;
    const bool identity = device.isIdentity();
    const int width = area.width();
    const int height = area.height();
    // Edges are limited just beyond the layer before rounding, which keeps every cell's span
    // within it the same and the conversion to int in range.
    const auto edge = [](double v, int origin, int limit) {
        // For an origin of 100 and a limit of 50, an edge at 1000 is held at 152 and becomes 52,
        // and one at -5 becomes -2. The loops below then cut these to 50 and 0.
        return qRound(std::clamp(v, origin - 2.0, origin + limit + 2.0)) - origin;
    };
    // bits() may detach the image, so it is called once before the bands start. They share this
    // pointer and each writes only to its own rows.
    uchar* bits = m_sampleLayer.bits();
    const qsizetype stride = m_sampleLayer.bytesPerLine();
    const HeatmapCell* all = m_chunkedCells.constData();
    const double m22 = device.m22(), dy = device.dy();
    // Paints the layer's rows [rowBegin, rowEnd); every band takes the cells in list order, so
    // later cells still cover earlier ones and bands can run side by side.
    const auto fillRows = [&](int rowBegin, int rowEnd) {
        // The data heights the band's rows can show, two pixels wider, for skipping runs.
        const auto dataY = [&](double row) { return viewBottom - ((row + area.top() - dy) / m22 - top) / sy; };
        // The inverse of the row mapping: with an untransformed painter, the plot at 20, a bottom
        // of 500 and 2 pixels per unit, row 40 gives 500 - (40 - 20) / 2 = 490. Data y normally
        // falls as rows grow, so the two heights are sorted, which also serves a mirrored painter.
        const double yA = dataY(rowBegin - 2.0), yB = dataY(rowEnd + 2.0);
        const double bandLow = std::min(yA, yB), bandHigh = std::max(yA, yB);
        for (qsizetype k = 0; k < m_cellChunkBounds.size(); ++k) {
            // Cells come along lines, so a run of them covers a small area a zoomed view skips.
            const QRectF& chunk = m_cellChunkBounds.at(k);
            if (!overlaps(chunk, visible) || chunk.top() > bandHigh || chunk.bottom() < bandLow)
                continue;
            const qsizetype end = std::min<qsizetype>((k + 1) * kCellChunk, m_chunkedCells.size());
            for (qsizetype i = k * kCellChunk; i < end; ++i) {
                const HeatmapCell& cell = all[i];
                // A cell without a finite value stays blank. The negated comparisons reject zero,
                // negative and NaN sizes alike.
                if (!std::isfinite(cell.value) || !(cell.width > 0.0) || !(cell.height > 0.0))
                    continue;
                // The rectangle as QRectF holds it: corner and size, right = left + width.
                const double rl = cell.x - cell.width / 2.0, rt = cell.y - cell.height / 2.0;
                const double rr = rl + cell.width, rb = rt + cell.height;
                if (rl > visible.right() || visible.left() > rr || rt > visible.bottom() || visible.top() > rb)
                    continue;
                const double ax = left + (rl - viewLeft) * sx, ay = top + (viewBottom - rt) * sy;
                const double bx = left + (rr - viewLeft) * sx, by = top + (viewBottom - rb) * sy;
                if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
                    continue;
                // QRectF(a, b).normalized().adjusted(-0.6, -0.6, 0.6, 0.6), step by step.
                double px = ax, pw = bx - ax, py = ay, ph = by - ay;
                if (pw < 0.0) {
                    px += pw;
                    pw = -pw;
                }
                if (ph < 0.0) {
                    py += ph;
                    ph = -ph;
                }
                // The 0.6 pixel on each side closes the seams rounding would leave between
                // neighbours. A cell from 10.0 to 12.4 grows to 9.4 to 13.0 and fills pixels 9 to
                // 12; the next, from 12.4 to 14.8, starts at 11.8 and fills from 12, so they
                // overlap instead of leaving a gap.
                QRectF d(px - 0.6, py - 0.6, pw + 1.2, ph + 1.2);
                if (!identity)
                    d = device.mapRect(d);
                // The end row is exclusive. Cutting to the band's rows keeps bands out of each
                // other's memory, and a cell that crosses a border is completed by the
                // neighbouring band.
                const int y0 = std::max(edge(d.top(), area.top(), height), rowBegin);
                const int y1 = std::min(edge(d.bottom(), area.top(), height), rowEnd);
                if (y1 <= y0)
                    continue;
                const int x0 = std::max(edge(d.left(), area.left(), width), 0);
                const int x1 = std::min(edge(d.right(), area.left(), width), width);
                if (x1 <= x0)
                    continue;
                // For a range of 0 to 50, a value of 20 gives t = 0.4; with 256 colours, 0.4 * 255
                // + 0.5 = 102.5 picks entry 102. Values outside the range take the end colours,
                // and a NaN, failing the first comparison, ends at 0.
                double t = flat ? 0.0 : (cell.value - lo) / span;
                t = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
                const QRgb colour = colours[std::min(n - 1, std::max(0, static_cast<int>(t * (n - 1) + 0.5)))];
                for (int y = y0; y < y1; ++y)
                    std::fill_n(reinterpret_cast<QRgb*>(bits + y * stride) + x0, x1 - x0, colour);
            }
        }
    };
    // Large lists are split into bands of rows side by side.
    forEachRowBand(height, m_chunkedCells.size(), kCellsPerBandThread, fillRows);

    // Drawn in device pixels at a whole-pixel offset: a plain copy, no resampling.
    painter.save();
    // The device transform is the world transform followed by the painter's remaining mapping.
    // Undoing all of it and applying the world part again leaves, once that remainder follows,
    // just the shift to the area's corner: one layer pixel on one device pixel.
    painter.setWorldTransform(QTransform::fromTranslate(area.left(), area.top()) * device.inverted()
                              * painter.worldTransform());
    painter.drawImage(QPointF(0.0, 0.0), m_sampleLayer);
    painter.restore();
    return true;
}

// Unrotated cells are tried as one image first. The loop below serves rotated cells and painters
// that fillSamplesInOneImage turns down, and for unrotated cells it has to paint the same
// rectangles, so a change to the widening or the skipping belongs in both places.
void PlanMapRasterWidget::drawSamples(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect)
{
    painter.save();
    if (!m_rasterOverlayHidden && isUnrotated(rotation())) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        if (fillSamplesInOneImage(painter, metrics, visibleDataRect.normalized())) {
            painter.restore();
            return;
        }
    }
    if (!m_rasterOverlayHidden) {
        const QRectF visible = visibleDataRect.normalized();
        const double theta = rotation();
        const bool unrotated = isUnrotated(theta);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The angle is negated, after which (c, s) is the direction of a cell's width and (-s, c)
        // that of its height, in data coordinates. At a rotation of 90, c is 0 and s is -1: the
        // width runs along y and the height along x.
        const double radians = -theta * std::numbers::pi / 180.0;
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        if (unrotated)
            painter.setPen(Qt::NoPen);
        else
            painter.setBrush(Qt::NoBrush);
        for (const HeatmapCell& cell : cells()) {
            if (!std::isfinite(cell.value) || !(cell.width > 0.0) || !(cell.height > 0.0))
                continue;
            const QRectF r(cell.x - cell.width / 2.0, cell.y - cell.height / 2.0, cell.width, cell.height);
            if (!overlaps(r, visible))
                continue;
            const QColor colour = colourForValue(cell.value);
            if (!colour.isValid())
                continue;
            if (unrotated) {
                const QPointF a = mapFromData(r.topLeft(), metrics);
                const QPointF b = mapFromData(r.bottomRight(), metrics);
                if (!finitePoint(a) || !finitePoint(b))
                    continue;
                painter.fillRect(QRectF(a, b).normalized().adjusted(-0.6, -0.6, 0.6, 0.6), colour);
                continue;
            }
            const double x = cell.x, y = cell.y, w = cell.width, h = cell.height;
            // A rotated cell is drawn as one thick line through its centre along its height. from
            // and to are the middles of the two ends; e0 and e1 are the middles of the long sides,
            // whose distance in pixels gives the pen its width.
            const QPointF from = mapFromData({x + s * h / 2.0, y - c * h / 2.0}, metrics);
            const QPointF to = mapFromData({x - s * h / 2.0, y + c * h / 2.0}, metrics);
            const QPointF e0 = mapFromData({x + c * w / 2.0, y + s * w / 2.0}, metrics);
            const QPointF e1 = mapFromData({x - c * w / 2.0, y - s * w / 2.0}, metrics);
            double p = std::hypot(e1.x() - e0.x(), e1.y() - e0.y());
            // When the two points fall together or overflow, the width is estimated from the
            // horizontal scale, with at least one pixel.
            if (!std::isfinite(p) || !(p > 0.0))
                p = std::max(metrics.pixelsPerUnitX * w, 1.0);
            // Rounded up with some excess so that neighbouring lines leave no gap: 4.3 pixels
            // become 5.05 and then 6. The square cap also carries the line half a pen width past
            // both ends.
            const double width = std::max(std::ceil(p + 0.75), 1.0);
            painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap));
            painter.drawLine(from, to);
        }
    }
    painter.restore();
}

// Later layers cover earlier ones, so the markers end on top. The painter's state is not
// preserved: brush, antialiasing and possibly the pen are changed on return.
void PlanMapRasterWidget::drawOverlays(QPainter& painter, const ViewportMetrics& metrics, const QRectF& visibleDataRect)
{
    CdiRasterWidget::drawOverlays(painter, metrics, visibleDataRect);
    drawLinePaths(painter, metrics);
    drawVectorOverlays(painter, metrics);
    drawPoints(painter, metrics);
    drawMarkers(painter, metrics);
}

// Work is cut down in three steps: whole paths by their bounds, chunks by theirs, and single
// segments by outcodes. What remains is drawn as polylines in whole pixels.
void PlanMapRasterWidget::drawLinePaths(QPainter& painter, const ViewportMetrics& metrics)
{
    if (m_linePaths.isEmpty())
        return;
    const QRectF plot = metrics.plotRect;
    const QRectF view = viewRect().normalized();
    const double sx = metrics.pixelsPerUnitX;
    const double sy = metrics.pixelsPerUnitY;
    // A pixel of slack so paths on the view's edge still draw their last pixel.
    const QRectF reach = view.adjusted(-1.0 / sx, -1.0 / sy, 1.0 / sx, 1.0 / sy);
    // The fixed part of the mapping is worked out once, leaving one multiplication and one
    // addition for each coordinate. With the plot at 10, a view from 100 and 2 pixels per unit,
    // left is -190, and x = 130 lands at -190 + 260 = 70.
    const double left = plot.left() - view.left() * sx;
    const double top = plot.top() + view.bottom() * sy;
    const QRect clip = plot.toAlignedRect().adjusted(-2, -2, 2, 2);
    // Outcode of a pixel against the clip, to drop segments wholly to one side of it.
    const auto outcode = [&clip](const QPoint& q) {
        return (q.x() < clip.left() ? 1 : 0) | (q.x() > clip.right() ? 2 : 0) | (q.y() < clip.top() ? 4 : 0)
            | (q.y() > clip.bottom() ? 8 : 0);
    };

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    drawBlendedOnce(painter, plot, effectiveLineColour(), [&](QPainter& p) {
        QList<QPoint> run;
        run.reserve(4096);
        // A single pixel is drawn as a dot only when the whole path shrank to it. After a break, a
        // lone pixel is the rest of a path with other parts elsewhere and would show as a stray
        // dot.
        const auto flush = [&](bool wholePath) {
            if (run.size() >= 2)
                p.drawPolyline(run.constData(), int(run.size()));
            else if (run.size() == 1 && wholePath)
                p.drawPoint(run.first());
            run.clear();
        };
        for (qsizetype k = 0; k < m_linePaths.size(); ++k) {
            if (!overlaps(m_linePathBounds.at(k), reach))
                continue;
            const Path& path = m_linePaths.at(k);
            const QList<QRectF>& chunks = m_linePathChunkBounds.at(k);
            const qsizetype last = path.size() - 1;
            QPoint previous;
            int previousCode = 0;
            bool havePrevious = false;
            bool brokenUp = false;
            for (qsizetype c = 0; c < chunks.size(); ++c) {
                const qsizetype chunkStart = c * kPathChunk;
                if (!overlaps(chunks.at(c), reach)) {
                    // Every segment of this chunk lies outside the view.
                    flush(false);
                    // The next chunk that shows has to map its own first point again, since the
                    // points in between were never looked at.
                    havePrevious = false;
                    brokenUp = true;
                    continue;
                }
                // Chunks share their end points; a point already seen is not mapped again.
                const qsizetype from = havePrevious ? chunkStart + 1 : chunkStart;
                const qsizetype to = std::min<qsizetype>(chunkStart + kPathChunk, last);
                for (qsizetype i = from; i <= to; ++i) {
                    const QPointF& d = path.at(i);
                    const double fx = left + d.x() * sx;
                    const double fy = top - d.y() * sy;
                    // The limit keeps the conversion to int in floorToInt within range, and the
                    // negated form catches NaN as well. Such a point breaks the line instead of
                    // bending it.
                    if (!(std::abs(fx) < 1e9) || !(std::abs(fy) < 1e9)) {
                        flush(false);
                        havePrevious = false;
                        brokenUp = true;
                        continue;
                    }
                    const QPoint q(floorToInt(fx), floorToInt(fy));
                    const int code = outcode(q);
                    if (!havePrevious) {
                        // A first point outside the clip is not stored yet, only remembered as
                        // previous; it joins the run if the next segment may cross the plot.
                        if (code == 0)
                            run.append(q);
                    } else if (q == previous) {
                        continue;  // several stations per pixel at wide views
                    } else if (previousCode & code) {
                        // A shared bit puts both ends beyond the same side, so the segment cannot
                        // show: codes 1 and 5 are both left of the clip. Codes 1 and 4 share none;
                        // that segment is kept, although it may still pass outside the corner.
                        flush(false);
                        brokenUp = true;
                    } else {
                        // The run is empty here when the previous point lay outside, so the
                        // segment's start has to be added before its end.
                        if (run.isEmpty())
                            run.append(previous);
                        run.append(q);
                    }
                    previous = q;
                    previousCode = code;
                    havePrevious = true;
                }
            }
            flush(!brokenUp);
        }
    });
    // Switched on for the layers drawn next, whatever the setting was on entry.
    painter.setRenderHint(QPainter::Antialiasing, true);
}

void PlanMapRasterWidget::drawVectorOverlays(QPainter& painter, const ViewportMetrics& metrics)
{
    if (m_vectorOverlays.isEmpty() || !metrics.isValid())
        return;
    // mapFromData as a transform: the kept image is drawn for it.
    const QRectF view = viewRect();
    const double kx = metrics.pixelsPerUnitX, ky = metrics.pixelsPerUnitY;
    // The same offsets as in drawLinePaths, with -ky turning data y, which points up, into widget
    // y. It has to agree with mapFromData, or the overlays would shift against points and markers.
    const QTransform toWidget(kx, 0.0, 0.0, -ky, metrics.plotRect.left() - view.left() * kx,
                              metrics.plotRect.top() + view.bottom() * ky);
    m_overlayImage->paint(painter, toWidget, metrics.plotRect);
}

void PlanMapRasterWidget::drawPoints(QPainter& painter, const ViewportMetrics& metrics)
{
    if (m_points.isEmpty())
        return;
    const QRectF view = viewRect().normalized();
    // The arms reach 4 pixels from the centre, so a point slightly outside the view can still show
    // one; 5 pixels of slack in data units let it through.
    const double reachX = 5.0 / metrics.pixelsPerUnitX, reachY = 5.0 / metrics.pixelsPerUnitY;
    const QRectF reach = view.adjusted(-reachX, -reachY, reachX, reachY);
    painter.setRenderHint(QPainter::Antialiasing, false);
    drawBlendedOnce(painter, metrics.plotRect, effectiveLineColour(), [&](QPainter& p) {
        QList<QLine> strokes;
        strokes.reserve(2 * m_points.size());
        for (const QPointF& d : std::as_const(m_points)) {
            if (!contains(reach, d))
                continue;
            const QPointF px = mapFromData(d, metrics);
            if (!finitePoint(px))
                continue;
            // Rounded down as in drawLinePaths, so a cross sits on the same pixel as a path vertex
            // at that point. A plain cast would move negative positions: -0.5 must give -1, not 0.
            const QPoint c(int(std::floor(px.x())), int(std::floor(px.y())));
            strokes.append(QLine(c.x() - 4, c.y(), c.x() + 4, c.y()));
            strokes.append(QLine(c.x(), c.y() - 4, c.x(), c.y() + 4));
        }
        if (!strokes.isEmpty())
            p.drawLines(strokes.constData(), int(strokes.size()));
    });
    painter.setRenderHint(QPainter::Antialiasing, true);
}

void PlanMapRasterWidget::drawMarkers(QPainter& painter, const ViewportMetrics& metrics)
{
    if (m_markers.isEmpty() && m_markerPaths.isEmpty())
        return;
    const QRectF view = viewRect().normalized();
    const QColor colour = m_markerColour.isValid() ? m_markerColour : QColor(Qt::white);
    // The default size of 8 gives arms of 6.8 pixels and a pen of 1.5, as 0.14 * 8 = 1.12 is below
    // the minimum. Sizes under about 7 stop shrinking the arms.
    const double a = std::max(0.85 * m_markerSize, 6.0);
    const QPen pen(colour, std::max(0.14 * m_markerSize, 1.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const Path& path : std::as_const(m_markerPaths)) {
        QPolygonF mapped;
        for (const QPointF& d : path) {
            const QPointF px = mapFromData(d, metrics);
            // Non-finite points are left out and their neighbours joined, so they make no gap in a
            // marker path.
            if (finitePoint(d) && finitePoint(px))
                mapped.append(px);
        }
        if (mapped.size() >= 2)
            painter.drawPolyline(mapped);
    }
    const QFontMetricsF fm(painter.font());
    for (const Marker& marker : std::as_const(m_markers)) {
        // A marker is dropped as soon as its centre leaves the view, label included; unlike in
        // drawPoints there is no slack for the arms.
        if (!finitePoint(marker.position) || !contains(view, marker.position))
            continue;
        const QPointF c = mapFromData(marker.position, metrics);
        if (!finitePoint(c))
            continue;
        painter.drawLine(QPointF(c.x() - a, c.y()), QPointF(c.x() + a, c.y()));
        painter.drawLine(QPointF(c.x(), c.y() - a), QPointF(c.x(), c.y() + a));
        const QString label = marker.label.trimmed();
        if (!m_showMarkerLabels || label.isEmpty())
            continue;
        const double textWidth = fm.horizontalAdvance(label);
        // The baseline lies below the lower arm: with arms of 6.8 pixels, 12.8 is rounded to 13
        // under the centre. The dark box behind the text starts one ascent above it.
        const double baseline = c.y() + std::round(a + 6.0);
        const double x = c.x() - textWidth / 2.0;
        painter.fillRect(QRectF(x - 4.0, baseline - fm.ascent(), textWidth + 8.0, fm.height()), QColor(0, 0, 0, 140));
        painter.setPen(Qt::white);
        painter.drawText(QPointF(x, baseline), label);
        // The label changed the pen to white, and the next marker's cross needs the marker pen
        // again.
        painter.setPen(pen);
    }
    painter.restore();
}

void PlanMapRasterWidget::drawTopOverlays(QPainter& painter, const ViewportMetrics& metrics)
{
    const QRectF plot = metrics.plotRect;
    painter.save();
    // Shapes may reach outside the view, and their wide strokes must not run over the margins.
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    QColor highlight = palette().color(QPalette::Highlight);
    if (!highlight.isValid())
        highlight = Qt::white;
    QColor shapeColour = highlight.lighter(120);
    shapeColour.setAlpha(235);
    painter.setPen(QPen(shapeColour, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Path& shape : std::as_const(m_overlayShapes)) {
        QPolygonF run;
        // Ends the current run at a gap: a shape of A, B, NaN, C gives the segment from A to B and
        // a dot at C.
        const auto flush = [&] {
            if (run.size() == 1)
                painter.drawPoint(run.first());
            else if (run.size() > 1)
                painter.drawPolyline(run);
            run.clear();
        };
        for (const QPointF& d : shape) {
            const QPointF px = finitePoint(d) ? mapFromData(d, metrics) : QPointF();
            if (!finitePoint(d) || !finitePoint(px)) {
                flush();
                continue;
            }
            run.append(px);
        }
        // The last run has no gap after it to end it.
        flush();
    }

    // The credit belongs to the tiles and goes away with them. Its box has to stay the one
    // isOverTileAttribution tests.
    if (!m_tiles.isEmpty()) {
        const QRectF box = tileAttributionRect(m_attribution, plot, 1.0);
        if (!box.isEmpty()) {
            painter.save();
            // This replaces the clip to the plot while the text is drawn; the inner restore brings
            // the plot's clip, the font and the pen back.
            painter.setClipRect(box);
            painter.setFont(tileAttributionFont(m_attribution, 1.0));
            painter.fillRect(box, QColor(0, 0, 0, 140));
            painter.setPen(Qt::white);
            painter.drawText(box.adjusted(2.0, 1.0, -2.0, -1.0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextWordWrap,
                             m_attribution.text.trimmed());
            painter.restore();
        }
    }
    painter.restore();
}

// ---- variants that draw one prepared image ----

bool PlanMapRasterWidget::preparedRasterVisible(const ViewportMetrics& metrics, const QRectF& visibleDataRect) const
{
    // drawSamples looks at the hidden switch itself. Variants that show a prepared image do not
    // use it, so the switch has to take effect here.
    return CdiRasterWidget::isRasterVisible(metrics, visibleDataRect) && !m_rasterOverlayHidden;
}

void PlanMapRasterWidget::drawOverlaysKeepingState(QPainter& painter, const ViewportMetrics& metrics,
                                                   const QRectF& visibleDataRect)
{
    painter.save();
    // The call names the class to bypass virtual dispatch: the variants override drawOverlays to
    // call this method, so a virtual call would come back here without end.
    PlanMapRasterWidget::drawOverlays(painter, metrics, visibleDataRect);
    painter.restore();
}

// The cells come from the prepared image, so whether they show is decided in isRasterVisible below
// instead of in drawSamples.
bool GpuPlanMapRasterWidget::drawsSamples() const
{
    return false;
}

// Scaling without smoothing keeps the borders between cells sharp when the image is enlarged.
bool GpuPlanMapRasterWidget::smoothRasterScaling() const
{
    return false;
}

bool GpuPlanMapRasterWidget::isRasterVisible(const ViewportMetrics& metrics, const QRectF& visibleDataRect) const
{
    return preparedRasterVisible(metrics, visibleDataRect);
}

void GpuPlanMapRasterWidget::drawOverlays(QPainter& painter, const ViewportMetrics& metrics,
                                          const QRectF& visibleDataRect)
{
    drawOverlaysKeepingState(painter, metrics, visibleDataRect);
}

bool UniformGridPlanMapRasterWidget::drawsSamples() const
{
    return false;
}

bool UniformGridPlanMapRasterWidget::smoothRasterScaling() const
{
    return false;
}

bool UniformGridPlanMapRasterWidget::isRasterVisible(const ViewportMetrics& metrics,
                                                     const QRectF& visibleDataRect) const
{
    return preparedRasterVisible(metrics, visibleDataRect);
}

// Neither the white ground nor the tiles are painted in this variant, whatever setWhiteBackground
// and setMapTiles were given.
void UniformGridPlanMapRasterWidget::drawUnderlay(QPainter&, const ViewportMetrics&, const QRectF&) {}

void UniformGridPlanMapRasterWidget::drawOverlays(QPainter& painter, const ViewportMetrics& metrics,
                                                  const QRectF& visibleDataRect)
{
    drawOverlaysKeepingState(painter, metrics, visibleDataRect);
}

bool GpuCdiRasterWidget::smoothRasterScaling() const
{
    return false;
}

}  // namespace heatmap

namespace ui {

PlanMapPreviewWidget::PlanMapPreviewWidget(QWidget* parent) : heatmap::PlanMapRasterWidget(parent)
{
    setVerticalExaggeration(1.0);
    setFitMode(1);
    update();
    setGridOverlayVisible(true);
}

// The data is fitted again at each show event, so a zoom or pan from before the widget was hidden
// is lost. The base handles the event first.
void PlanMapPreviewWidget::showEvent(QShowEvent* event)
{
    heatmap::PlanMapRasterWidget::showEvent(event);
    resetView();
}

}  // namespace ui
