/*
 * Turns grid cells or a ready-made picture into a coloured raster and keeps the rectangle of data
 * the widget shows. Cells become a grey value image, a coverage mask and per-pixel values;
 * recolour() turns these into m_image, but only when colouredImage() asks, because setters merely
 * mark the colours as pending. The view half works on m_viewRect, in data units with y growing
 * upwards, so its bottom() is the largest y; viewportMetrics() derives scale and plot rectangle
 * from it, and the mapping methods build on that. m_automaticFit records that the view is a fit to
 * the data: setViewRect() clears it and resetView() sets it afterwards, so resizes and margin
 * changes know whether to fit again.
 */
#include "heatmap/widgets/CdiRasterWidget.h"

#include "core/PerfLog.h"
#include "heatmap/ColourTable.h"
#include "heatmap/RowBands.h"
#include "maps/widgets/MeasureCursor.h"

#include <QColor>
#include <QElapsedTimer>
#include <QResizeEvent>

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace heatmap {

namespace {

double clamp01(double t)
{
    // Written as a negated comparison so that NaN, which compares false with everything, ends up
    // as 0 instead of passing through.
    if (!(t > 0.0))
        return 0.0;
    return t < 1.0 ? t : 1.0;
}

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.left()) && std::isfinite(r.top()) && std::isfinite(r.width())
        && std::isfinite(r.height());
}

// Below this many pixels per band, threads cost more than they save.
constexpr qint64 kPixelsPerBandThread = 1 << 20;

// Rounds to the nearest entry: with last = 255, t = 0.5 gives 127.5 + 0.5 = 128. The clamps keep
// the index within 0..last.
int tableIndex(double t, int last)
{
    return std::min(last, std::max(0, static_cast<int>(t * last + 0.5)));
}

// The premultiplied image needs premultiplied entries; opaque ones are unchanged.
QRgb premultipliedEntry(QRgb c)
{
    return qPremultiply(c);
}

// Takes and returns premultiplied colours, so the HSL step works on the unpremultiplied one.
// Strength 1 leaves the colour as it is and 0 turns it white, so a smaller value fades more: at
// 0.25, saturation 200 becomes 50 and lightness 100 becomes 155 * 0.75 + 100, rounded to 216.
// Alpha is kept.
QRgb fadeColour(QRgb c, double strength)
{
    const QColor colour = QColor::fromRgba(qUnpremultiply(c));
    int h, s, l, a;
    colour.getHsl(&h, &s, &l, &a);
    const double f = std::clamp(strength, 0.0, 1.0);
    const int saturation = std::clamp(static_cast<int>(std::round(s * f)), 0, 255);
    const int lightness = std::clamp(static_cast<int>(std::round((255 - l) * (1.0 - f) + l)), 0, 255);
    return qPremultiply(QColor::fromHsl(h, saturation, lightness, a).rgba());
}

}  // namespace

CdiRasterWidget::CdiRasterWidget(QWidget* parent) : QWidget(parent)
{
    // Without tracking, Qt delivers mouse moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_colourTable = buildDefaultColourTable();
    m_frameTimer.start();
    m_rateTimer.start();
    new ui::MeasureCursor(
        this,
        [this]() {
            ui::MeasureCursorMetrics metrics;
            // Read each time the callback runs, so the scale handed over is that of the view at
            // that moment; without a valid viewport the default metrics are returned.
            const ViewportMetrics vm = viewportMetrics();
            if (vm.isValid()) {
                metrics.pixelsPerUnitX = vm.pixelsPerUnitX;
                metrics.pixelsPerUnitY = vm.pixelsPerUnitY;
                metrics.unitSuffix = QStringLiteral(" m");
                metrics.azimuthMode = isPlanView();
            }
            return metrics;
        },
        300);
}

CdiRasterWidget::~CdiRasterWidget() = default;

bool CdiRasterWidget::drawsSamples() const
{
    return false;
}

bool CdiRasterWidget::smoothRasterScaling() const
{
    // An unrotated raster (normalised angle below 1e-6) or one with a non-finite angle gets no
    // smoothing.
    if (!std::isfinite(m_rotation))
        return false;
    return normaliseRotation(m_rotation) >= 1e-6;
}

bool CdiRasterWidget::isPlanView() const
{
    return false;
}

void CdiRasterWidget::drawUnderlay(QPainter&, const ViewportMetrics&, const QRectF&) {}

bool CdiRasterWidget::isRasterVisible(const ViewportMetrics&, const QRectF&) const
{
    return m_rasterVisible;
}

void CdiRasterWidget::drawSamples(QPainter&, const ViewportMetrics&, const QRectF&) {}

void CdiRasterWidget::drawOverlays(QPainter& painter, const ViewportMetrics& metrics, const QRectF&)
{
    drawGridOverlay(painter, metrics);
}

void CdiRasterWidget::drawTopOverlays(QPainter&, const ViewportMetrics&) {}

// ---- content ----

CdiRasterWidget::HeatmapBuffers CdiRasterWidget::buildHeatmapBuffers(QList<HeatmapCell> cells, double valueMin,
                                                                     double valueMax, double rotationDeg)
{
    return heatmap::buildHeatmapBuffers(cells, valueMin, valueMax, rotationDeg);
}

void CdiRasterWidget::recordImageStats(qint64 cellCount)
{
    m_stats.cellCount = cellCount;
    // The value image gives the size when there is one, since m_image may be empty until the first
    // colouring; a ready-made picture has only m_image.
    const QImage& sized = m_valueImage.isNull() ? m_image : m_valueImage;
    m_stats.textureWidth = sized.width();
    m_stats.textureHeight = sized.height();
    m_stats.uploadBytes = m_mask.sizeInBytes() + m_image.sizeInBytes() + m_valueImage.sizeInBytes();
}

// Takes over the buffers and leaves m_viewRect alone; setPreparedCells() is the caller that also
// fits the view. Buffers without bounds, or with neither cells nor a value image, empty the
// widget, and clear() then also resets the colour range and rotation written just above.
void CdiRasterWidget::setHeatmapBuffers(HeatmapBuffers&& buffers)
{
    m_colourMin = buffers.valueMin;
    m_colourMax = buffers.valueMax;
    m_stats.prepMs = buffers.buildMs;
    m_rotation = normaliseRotation(buffers.rotation);
    m_message.clear();
    if (!buffers.hasBounds || (buffers.cells.isEmpty() && buffers.valueImage.isNull())) {
        clear();
        return;
    }
    m_cells = std::move(buffers.cells);
    m_rasterPending = false;
    // The encoding range says which values grey 0 and 255 stand for and stays tied to this raster.
    // The colour range starts out equal but can be moved by setValueRange() without rebuilding
    // anything.
    m_encodingMin = buffers.valueMin;
    m_encodingMax = buffers.valueMax;
    m_x0 = buffers.x0;
    m_x1 = buffers.x1;
    m_y0 = buffers.y0;
    m_y1 = buffers.y1;
    m_hasBounds = true;
    m_valueImage = std::move(buffers.valueImage);
    m_mask = std::move(buffers.coverageMask);
    m_pixelValues = std::move(buffers.pixelValues);
    // Per-pixel values are only usable with exactly one per image pixel; otherwise recolour()
    // falls back to the 256 grey levels.
    if (m_pixelValues.size() != static_cast<qsizetype>(m_valueImage.width()) * m_valueImage.height())
        m_pixelValues.clear();
    // Must be reset before invalidateColours(), which ignores the request while a ready-made
    // picture is shown.
    m_preparedImage = false;
    // The coloured image's buffer is kept for the next colouring when the size stays.
    if (m_image.size() != m_valueImage.size())
        m_image = QImage();
    invalidateColours();
    recordImageStats(m_cells.size());
    update();
}

void CdiRasterWidget::setCells(const QList<HeatmapCell>& cells, double valueMin, double valueMax,
                               double rotationDeg)
{
    // The work is split in two: prepareCells() uses nothing but its arguments, and
    // setPreparedCells() puts its result into the widget.
    setPreparedCells(prepareCells(cells, valueMin, valueMax, rotationDeg, drawsSamples()));
}

CdiRasterWidget::HeatmapBuffers CdiRasterWidget::prepareCells(const QList<HeatmapCell>& cells, double valueMin,
                                                              double valueMax, double rotationDeg,
                                                              bool drawsSamples)
{
    // A view that draws its cells needs only their bounds now; the images follow on demand.
    return drawsSamples ? heatmap::buildHeatmapBounds(cells, valueMin, valueMax, rotationDeg)
                        : heatmap::buildHeatmapBuffers(cells, valueMin, valueMax, rotationDeg);
}

// Stricter than setHeatmapBuffers(): it needs cells as well as bounds, and it always fits the view
// to the new data.
void CdiRasterWidget::setPreparedCells(HeatmapBuffers&& buffers)
{
    m_message.clear();
    // Bounds without images: the raster is built when it is first drawn.
    const bool deferRaster = buffers.valueImage.isNull();
    if (buffers.hasBounds && !buffers.cells.isEmpty()) {
        setHeatmapBuffers(std::move(buffers));
        // Set after setHeatmapBuffers(), which resets the flag, and from a copy taken before the
        // move, which leaves the buffers' image unreliable to ask.
        m_rasterPending = deferRaster;
        resetView();
    } else {
        clear();
    }
}

void CdiRasterWidget::setRasterImage(const QImage& image, double xA, double xB, double yA, double yB,
                                     double rotationDeg)
{
    // The corners may come in either order. A NaN corner never gets past the check below: it
    // either stays NaN or makes both ends equal, and both are rejected like an empty span.
    const double x0 = std::min(xA, xB), x1 = std::max(xA, xB);
    const double y0 = std::min(yA, yB), y1 = std::max(yA, yB);
    if (image.isNull() || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)
        || !(x1 > x0) || !(y1 > y0)) {
        clear();
        return;
    }
    m_cells.clear();
    // A colouring still pending from earlier cells has to be dropped: recolour() finds no value
    // image here and would replace the picture with an empty one.
    m_rasterPending = m_colourPending = false;
    m_valueImage = QImage();
    m_mask = QImage();
    m_pixelValues.clear();
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_x0 = x0;
    m_x1 = x1;
    m_y0 = y0;
    m_y1 = y1;
    m_hasBounds = true;
    m_rotation = normaliseRotation(rotationDeg);
    m_encodingMin = m_colourMin = 0.0;
    m_encodingMax = m_colourMax = 255.0;
    // From here on the value range, colour table and fade boundary setters return without effect,
    // since there are no values behind the pixels to colour again.
    m_preparedImage = true;
    m_message.clear();
    recordImageStats(0);
    // A view that already has an area is kept, so replacing one picture by another does not move
    // it; only an empty view is fitted to the new bounds.
    const QRectF view = m_viewRect.normalized();
    if (view.isValid() && view.width() > 0.0 && view.height() > 0.0)
        update();
    else
        resetView();
}

// Drops the content but keeps settings such as colour table, margins, fit mode and vertical
// exaggeration. The title and value label texts go too, so they have to be set after a clear, not
// before.
void CdiRasterWidget::clear()
{
    m_cells.clear();
    m_rasterPending = m_colourPending = false;
    m_image = QImage();
    m_valueImage = QImage();
    m_mask = QImage();
    m_pixelValues.clear();
    m_x0 = m_x1 = m_y0 = m_y1 = 0.0;
    m_hasBounds = false;
    m_preparedImage = false;
    // Collars, labels and lines are drawn in the same view, so the rectangle survives while there
    // are any of them.
    const bool drillingContent = !m_drilling.collars.isEmpty() || !m_drilling.labels.isEmpty()
        || !m_drilling.lines.isEmpty();
    if (!drillingContent) {
        m_viewRect = QRectF();
        m_automaticFit = false;
    }
    m_rasterVisible = true;
    m_rotation = 0.0;
    m_colourMin = m_encodingMin = 0.0;
    m_colourMax = m_encodingMax = 1.0;
    m_mode = Idle;
    m_message.clear();
    m_caption.clear();
    m_fadeBoundary.clear();
    update();
}

bool CdiRasterWidget::hasContent() const
{
    // Cells count on their own, because with a deferred raster both images are still empty.
    return !m_cells.isEmpty() || !m_valueImage.isNull() || !m_image.isNull();
}

// ---- colour ----

void CdiRasterWidget::ensureColourTable()
{
    if (m_colourTable.size() < 2)
        m_colourTable = buildDefaultColourTable();
}

// Maps the bounds onto pixel centres with row 0 at the largest y. For a 101 x 51 image over x
// 0..100 and y 0..50, the point (25, 40) lands at column 25 and row (1 - 0.8) * 50 = 10. Points
// outside the bounds are moved to the nearest edge; without an image or bounds the result is a NaN
// pair.
QPointF CdiRasterWidget::dataToImagePixel(const QPointF& p) const
{
    const QImage& image = m_valueImage.isNull() ? m_image : m_valueImage;
    if (image.isNull() || !m_hasBounds)
        return {kNaN, kNaN};
    const double spanX = m_x1 - m_x0;
    const double spanY = m_y1 - m_y0;
    return {clamp01((p.x() - m_x0) / std::max(spanX, 1e-6)) * (image.width() - 1),
            (1.0 - clamp01((p.y() - m_y0) / std::max(spanY, 1e-6))) * (image.height() - 1)};
}

// Only sets a flag, so several setter calls before the next drawing cost a single recolouring.
void CdiRasterWidget::invalidateColours()
{
    if (!m_preparedImage)
        m_colourPending = true;
}

// Catches up on deferred work in its fixed order: the raster first, because building it produces
// the images that the colouring reads and makes a new colouring necessary.
void CdiRasterWidget::ensureColouredImage()
{
    if (m_rasterPending) {
        m_rasterPending = false;
        // Built with the encoding range and not the colour range: setValueRange() may have moved
        // the latter since the cells arrived, and recolour() decodes the grey levels with the
        // former.
        HeatmapBuffers built = heatmap::buildHeatmapBuffers(m_cells, m_encodingMin, m_encodingMax, m_rotation);
        m_stats.prepMs = built.buildMs;
        m_valueImage = std::move(built.valueImage);
        m_mask = std::move(built.coverageMask);
        m_pixelValues = std::move(built.pixelValues);
        if (m_pixelValues.size() != static_cast<qsizetype>(m_valueImage.width()) * m_valueImage.height())
            m_pixelValues.clear();
        if (m_image.size() != m_valueImage.size())
            m_image = QImage();
        m_colourPending = true;
        recordImageStats(m_cells.size());
    }
    if (m_colourPending) {
        m_colourPending = false;
        recolour();
    }
}

const QImage& CdiRasterWidget::colouredImage() const
{
    // Colouring on demand changes no visible state; the widget itself is never a const object.
    const_cast<CdiRasterWidget*>(this)->ensureColouredImage();
    return m_image;
}

// Fills m_image in one of two ways. With one value per pixel, each value is looked up directly.
// Otherwise the 256 grey levels are translated to colours once and pixels are copied from that
// table, which limits the detail: with values encoded over 0..100 and colours spanning 0..10, only
// levels 0 to 25 fall inside the colour range.
void CdiRasterWidget::recolour()
{
    QElapsedTimer timer;
    timer.start();
    if (m_valueImage.isNull()) {
        m_image = QImage();
        m_stats.colourMs = 0.0;
        return;
    }
    ensureColourTable();
    const int width = m_valueImage.width();
    const int height = m_valueImage.height();
    if (m_image.size() != m_valueImage.size() || m_image.format() != QImage::Format_ARGB32_Premultiplied)
        m_image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    // A mask of another size cannot be matched to the pixels and is ignored, which makes every
    // pixel count as covered.
    const bool useMask = !m_mask.isNull() && m_mask.size() == m_valueImage.size();
    const bool useValues = m_pixelValues.size() == static_cast<qsizetype>(width) * height;

    QList<QRgb> table;
    table.reserve(m_colourTable.size());
    for (const QRgb c : std::as_const(m_colourTable))
        table.append(premultipliedEntry(c));
    // Never below 1, even for a shorter table, which is why entryFor caps the index again at the
    // table's real last entry.
    const int last = std::max<int>(table.size() - 1, 1);
    double e0 = m_encodingMin, e1 = m_encodingMax;
    // An empty, reversed or non-finite encoding range cannot be decoded, so the grey levels are
    // then taken to span the colour range.
    if (!(std::isfinite(e0) && std::isfinite(e1) && e0 < e1)) {
        e0 = m_colourMin;
        e1 = m_colourMax;
    }
    const double c0 = m_colourMin;
    // The floor keeps the division defined when both ends of the colour range are equal.
    const double span = std::max(m_colourMax - c0, 1e-12);
    const auto entryFor = [&](double t) { return table.at(std::min<int>(tableIndex(t, last), table.size() - 1)); };

    QRgb lookup[256];
    QRgb fadedLookup[256];
    if (!useValues) {
        for (int k = 0; k < 256; ++k) {
            // Decodes the grey level to a value, then places it in the colour range. With encoding
            // 0..10 and colours 0..5, level 51 is the value 2, so t = 0.4, which in a 256-entry
            // table is entry 102.
            const double v = k / 255.0 * std::max(e1 - e0, 1e-12) + e0;
            lookup[k] = entryFor(clamp01((v - c0) / span));
        }
    }

    // Per column, the image row of the fade boundary; pixels below it are faded.
    QList<double> limits;
    bool anyLimit = false;
    if (!m_fadeBoundary.isEmpty() && width > 0 && height > 0) {
        // NaN marks a column the boundary does not cross; such a column is not faded.
        limits.fill(kNaN, width);
        QList<QPointF> pts;
        for (const QPointF& p : std::as_const(m_fadeBoundary)) {
            const QPointF ip = dataToImagePixel(p);
            if (std::isfinite(ip.x()) && std::isfinite(ip.y()))
                pts.append(ip);
        }
        // Where several segments cross one column, the smallest row wins, which is the highest
        // point of the boundary, so fading starts there.
        const auto offer = [&](int column, double row) {
            double& limit = limits[column];
            if (std::isnan(limit) || row < limit)
                limit = row;
            anyLimit = true;
        };
        for (qsizetype i = 1; i < pts.size(); ++i) {
            const double xa = pts[i - 1].x(), ya = pts[i - 1].y();
            const double xb = pts[i].x(), yb = pts[i].y();
            // A nearly vertical segment would divide by almost nothing below; it gives its middle
            // row to the nearest column instead.
            if (std::abs(xb - xa) <= 1e-9) {
                offer(std::clamp(static_cast<int>(std::round(xa)), 0, width - 1), (ya + yb) / 2.0);
                continue;
            }
            // The range is rounded outwards and the test on s drops columns beyond the segment's
            // ends. From (2.5, 10) to (4.5, 14), columns 2 to 5 are tried: 2 and 5 give s = -0.25
            // and 1.25 and are skipped, while 3 and 4 get rows 11 and 13.
            const int from = std::clamp(static_cast<int>(std::floor(std::min(xa, xb))), 0, width - 1);
            const int to = std::clamp(static_cast<int>(std::ceil(std::max(xa, xb))), 0, width - 1);
            for (int c = from; c <= to; ++c) {
                const double s = (c - xa) / (xb - xa);
                if (std::isfinite(s) && s >= -1e-6 && s <= 1.000001)
                    offer(c, ya + s * (yb - ya));
            }
        }
        // Fading goes through HSL, which is slow per pixel; with grey levels it is needed just 256
        // times.
        if (anyLimit && !useValues) {
            for (int k = 0; k < 256; ++k)
                fadedLookup[k] = fadeColour(lookup[k], m_fadeStrength);
        }
    }

    // Fetched once before the bands start: the non-const bits() may detach the image's shared
    // data, which must not happen while several threads write rows.
    uchar* const outBits = m_image.bits();
    const qsizetype outStride = m_image.bytesPerLine();
    const double* limitAt = limits.constData();
    // Rows are independent: large images are coloured in bands side by side.
    const auto colourRows = [&](int rowBegin, int rowEnd) {
        for (int w = rowBegin; w < rowEnd; ++w) {
            const uchar* grey = m_valueImage.constScanLine(w);
            const uchar* cover = useMask ? m_mask.constScanLine(w) : nullptr;
            QRgb* out = reinterpret_cast<QRgb*>(outBits + w * outStride);
            if (useValues) {
                const float* values = m_pixelValues.constData() + static_cast<qsizetype>(w) * width;
                for (int c = 0; c < width; ++c) {
                    // Pixels outside the mask or without a finite value become fully transparent,
                    // which in premultiplied form is plain 0.
                    if ((cover && cover[c] == 0) || !std::isfinite(values[c])) {
                        out[c] = 0;
                        continue;
                    }
                    QRgb colour = entryFor(clamp01((values[c] - c0) / span));
                    // Strictly below the boundary: with a limit of 10.0, row 10 keeps its colour
                    // and row 11 is the first to fade.
                    if (anyLimit && std::isfinite(limitAt[c]) && limitAt[c] < w)
                        colour = fadeColour(colour, m_fadeStrength);
                    out[c] = colour;
                }
                continue;
            }
            if (cover) {
                for (int c = 0; c < width; ++c)
                    out[c] = cover[c] ? lookup[grey[c]] : 0u;
            } else {
                for (int c = 0; c < width; ++c)
                    out[c] = lookup[grey[c]];
            }
            if (anyLimit) {
                for (int c = 0; c < width; ++c) {
                    // No NaN test is needed, as the comparison is false for a column without a
                    // limit. Uncovered pixels are skipped so that they stay transparent.
                    if ((!cover || cover[c]) && limitAt[c] < w)
                        out[c] = fadedLookup[grey[c]];
                }
            }
        }
    };
    // Eight bands a thread: on a busy machine the GUI thread colours what its helpers have not reached.
    forEachRowBand(height, qint64(width) * height, kPixelsPerBandThread, colourRows, 8);
    m_stats.colourMs = timer.nsecsElapsed() / 1e6;
    m_stats.textureWidth = width;
    m_stats.textureHeight = height;
    m_stats.uploadBytes = m_mask.sizeInBytes() + m_image.sizeInBytes() + m_valueImage.sizeInBytes();
}

// Changes the colour range only; the value image keeps its encoding, so a recolouring is enough.
// Reversed ends are swapped, and equal ends are widened by one, so (5, 5) becomes 5..6.
void CdiRasterWidget::setValueRange(double min, double max)
{
    if (m_preparedImage || !std::isfinite(min) || !std::isfinite(max))
        return;
    if (min > max)
        std::swap(min, max);
    if (qFuzzyCompare(min, max))
        max = min + 1.0;
    if (qFuzzyCompare(min, m_colourMin) && qFuzzyCompare(max, m_colourMax))
        return;
    m_colourMin = min;
    m_colourMax = max;
    invalidateColours();
    update();
}

void CdiRasterWidget::setColourTable(const QList<QRgb>& table)
{
    if (m_preparedImage || table == m_colourTable)
        return;
    m_colourTable = table;
    // A table with fewer than two entries is replaced by the default one here.
    ensureColourTable();
    invalidateColours();
    update();
}

void CdiRasterWidget::setBackgroundColours(const QColor& top, const QColor& bottom)
{
    // Invalid colours are replaced before the comparison, so passing them repeatedly causes no
    // repaint.
    const QColor t = top.isValid() ? top : QColor(192, 220, 192);
    const QColor b = bottom.isValid() ? bottom : QColor(192, 248, 192);
    if (t == m_backgroundTop && b == m_backgroundBottom)
        return;
    m_backgroundTop = t;
    m_backgroundBottom = b;
    update();
}

void CdiRasterWidget::setTitle(const QString& text)
{
    if (text == m_message)
        return;
    // The text shares m_message with the content methods, which empty it whenever a raster is set
    // or cleared; a title therefore has to be set after the content.
    m_message = text;
    update();
}

void CdiRasterWidget::setValueLabel(const QString& text)
{
    if (text == m_caption)
        return;
    m_caption = text;
    updateTopMargin();
}

void CdiRasterWidget::setCaptionBand(bool on)
{
    if (on == m_captionBand)
        return;
    m_captionBand = on;
    updateTopMargin();
}

void CdiRasterWidget::updateTopMargin()
{
    // Kept whether a label is set or not: the plot area does not change when a label comes or
    // goes, so a view fitted before it arrives still fits after.
    const int margin = m_captionBand ? int(std::ceil(QFontMetricsF(font()).height())) + 6 : 0;
    if (margin != m_topMargin) {
        // Stored before refitting, because the fit reads the plot height through topMargin().
        m_topMargin = margin;
        refitForPlotSize();
    }
    update();
}

void CdiRasterWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateTopMargin();
    QWidget::changeEvent(event);
}

int CdiRasterWidget::topMargin() const
{
    return m_topMargin;
}

// The plot keeps at least one pixel whatever the margin: with a margin of 21, a height of 100
// leaves 79 and a height of 10 leaves 1. Callers can therefore divide by the result.
int CdiRasterWidget::plotHeightFor(int h) const
{
    return std::max(h - std::clamp(topMargin(), 0, std::max(h - 1, 0)), 1);
}

QSize CdiRasterWidget::plotAreaSize() const
{
    return {plotWidthFor(width()), plotHeightFor(height())};
}

QRectF CdiRasterWidget::captionRect() const
{
    // A blank caption takes no room of its own, although the band's margin stays reserved.
    if (m_caption.trimmed().isEmpty())
        return {};
    if (m_captionBand)
        return QRectF(0, 0, width(), topMargin());
    const QFontMetricsF fm(font());
    // Without a band the caption lies over the plot, inset from the edges and at least two text
    // lines high.
    QRectF r = QRectF(rect()).adjusted(12, 2, -12, -12);
    r.setHeight(std::max(2.0 * fm.lineSpacing(), fm.leading() + fm.height()));
    return r;
}

// The plot's height changed with the widget's size untouched: an automatic fit is made again,
// any other view keeps its scale.
void CdiRasterWidget::refitForPlotSize()
{
    if (m_automaticFit && m_hasBounds && !size().isEmpty()) {
        // resetView() does not emit viewRectChanged, so the old rectangle is compared here and
        // listeners hear only of a real change.
        const QRectF before = m_viewRect;
        resetView();
        if (m_viewRect != before)
            emit viewRectChanged(m_viewRect);
    } else if (m_hasBounds && !m_viewRect.isNull()) {
        setViewRect(m_viewRect, true, 1);
    }
}

void CdiRasterWidget::setPerfLabel(const QString& text)
{
    if (text == m_perfLabel)
        return;
    m_perfLabel = text;
    if (perf::consoleEnabled())
        update();
}

// Uses the same mapping and rounding as recolour(), so its colours match the raster outside faded
// areas. NaN and an empty range give the first entry; alpha is dropped.
QColor CdiRasterWidget::colourForValue(double value) const
{
    const QList<QRgb> table = m_colourTable.size() < 2 ? buildDefaultColourTable() : m_colourTable;
    const int n = table.size();
    if (n == 0)
        return QColor();
    double t = 0.0;
    if (!qFuzzyCompare(m_colourMin, m_colourMax))
        t = clamp01((value - m_colourMin) / (m_colourMax - m_colourMin));
    const int index = std::min(n - 1, std::max(0, static_cast<int>(t * (n - 1) + 0.5)));
    return QColor::fromRgb(qRed(table.at(index)), qGreen(table.at(index)), qBlue(table.at(index)));
}

void CdiRasterWidget::setFadeBoundary(const QList<QPointF>& points)
{
    // A prepared image has no values to recolour from; fading it would wipe it.
    if (m_preparedImage)
        return;
    // Points are kept in data coordinates and converted at each colouring, so a boundary stays
    // valid when a raster with other bounds or another size arrives.
    QList<QPointF> kept;
    for (const QPointF& p : points) {
        if (std::isfinite(p.x()) && std::isfinite(p.y()))
            kept.append(p);
    }
    // Stable, so points sharing an x keep their given order, which decides how the segments
    // between them run. A single remaining point forms no segment and counts as no boundary.
    std::stable_sort(kept.begin(), kept.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    if (kept.size() < 2)
        kept.clear();
    if (kept.size() == m_fadeBoundary.size()) {
        bool same = true;
        for (qsizetype i = 0; i < kept.size() && same; ++i) {
            // qFuzzyCompare is relative and practically useless next to zero; adding 1 to both
            // sides lets coordinates around 0 compare as equal too.
            same = qFuzzyCompare(kept[i].x() + 1.0, m_fadeBoundary[i].x() + 1.0)
                && qFuzzyCompare(kept[i].y() + 1.0, m_fadeBoundary[i].y() + 1.0);
        }
        if (same)
            return;
    }
    m_fadeBoundary = kept;
    invalidateColours();
    update();
}

void CdiRasterWidget::clearFadeBoundary()
{
    if (m_preparedImage || m_fadeBoundary.isEmpty())
        return;
    m_fadeBoundary.clear();
    invalidateColours();
    update();
}

// ---- view geometry ----

QRectF CdiRasterWidget::dataBounds() const
{
    if (!m_hasBounds)
        return QRectF();
    // The smallest y goes into top(), so in all data rectangles bottom() is the largest y and lies
    // at the upper edge of the plot.
    return QRectF(m_x0, m_y0, m_x1 - m_x0, m_y1 - m_y0);
}

// One scale serves both axes, with y multiplied by the exaggeration, and the tighter axis decides
// it. For an 800 x 400 plot, a view of 200 x 50 and exaggeration 2, both 800 / 200 and 400 / (50 *
// 2) give 4, so x gets 4 and y 8 pixels per unit. Without a usable view or size the default
// metrics come back, hence the callers' isValid() checks.
CdiRasterWidget::ViewportMetrics CdiRasterWidget::viewportMetrics() const
{
    ViewportMetrics m;
    const int W = width();
    const int top = height() >= 1 ? height() - plotHeightFor(height()) : 0;
    const int H = plotHeightFor(height());
    if (m_viewRect.isNull() || W < 1 || height() < 1 || !(m_viewRect.width() > 0.0) || !(m_viewRect.height() > 0.0))
        return m;
    // The left side takes its share first and at least one pixel remains. plotWidthFor() repeats
    // this clamping, and the two must agree or fitted views would no longer fill the plot.
    const int left = std::clamp(m_leftMargin + m_coveredLeft, 0, W - 1);
    const int right = std::clamp(m_rightMargin + m_coveredRight, 0, W - 1 - left);
    const double plotWidth = std::max(W - left - right, 1);
    const double s = std::min(plotWidth / m_viewRect.width(), H / (m_viewRect.height() * m_verticalExaggeration));
    if (!(s > 0.0) || !std::isfinite(s))
        return m;
    m.pixelsPerUnitX = s;
    m.pixelsPerUnitY = s * m_verticalExaggeration;
    double dx = 0.0, dy = 0.0;
    // Fit mode 1 centres the leftover space; otherwise the plot stays at the left and top. A view
    // using 400 of 800 pixels is thus moved right by 200.
    if (m_fitMode == 1) {
        dx = std::max((plotWidth - s * m_viewRect.width()) / 2.0, 0.0);
        dy = std::max((H - m.pixelsPerUnitY * m_viewRect.height()) / 2.0, 0.0);
    }
    m.plotRect = QRectF(left + dx, top + dy, s * m_viewRect.width(), m.pixelsPerUnitY * m_viewRect.height());
    return m;
}

double CdiRasterWidget::targetAspect() const
{
    const QSize area = plotAreaSize();
    // The width-to-height ratio in data units that fills the plot exactly: 800 x 400 pixels with
    // exaggeration 2 gives 4, the ratio of a 200 x 50 view.
    return area.width() * m_verticalExaggeration / area.height();
}

int CdiRasterWidget::plotWidthFor(int w) const
{
    const int wp = std::max(w, 1);
    const int left = std::clamp(m_leftMargin + m_coveredLeft, 0, wp - 1);
    const int right = std::clamp(m_rightMargin + m_coveredRight, 0, wp - 1 - left);
    return std::max(wp - left - right, 1);
}

// Adapts a rectangle to the plot's shape. Mode 0 grows it around its centre, mode 1 grows it from
// its left edge and largest y, mode 2 keeps the width and sets the height, and other modes return
// it unchanged. Fit mode 1 overrides them all with growth around the centre.
QRectF CdiRasterWidget::fitViewRect(const QRectF& rect, int mode) const
{
    if (rect.isNull() || width() < 1 || height() < 1)
        return rect;
    const double a = targetAspect();
    if (!(a > 0.0))
        return rect;
    const auto growAroundCentre = [a](QRectF r) {
        const QPointF centre = r.center();
        // Only the side that is too short is extended, so nothing visible is lost. With a = 4, 100
        // x 50 becomes 200 x 50, while 300 x 50 becomes 300 x 75.
        if (a > r.width() / r.height())
            r.setWidth(r.height() * a);
        else
            r.setHeight(r.width() / a);
        r.moveCenter(centre);
        return r;
    };
    if (m_fitMode == 1)
        return growAroundCentre(rect);
    switch (mode) {
    case 0:
        if (qFuzzyCompare(rect.width() / rect.height(), a))
            return rect;
        return growAroundCentre(rect);
    case 1: {
        if (!(rect.width() > 0.0) || !(rect.height() > 0.0) || !std::isfinite(m_verticalExaggeration)
            || !(m_verticalExaggeration > 0.0))
            return rect;
        const double plotWidth = plotWidthFor(width());
        const double H = plotHeightFor(height());
        const double s = std::min(plotWidth / rect.width(), H / (rect.height() * m_verticalExaggeration));
        if (!(s > 0.0) || !std::isfinite(s))
            return rect;
        QRectF r = rect;
        const double newWidth = plotWidth / s;
        // The tiny tolerance stops rounding errors from enlarging the view a little at each
        // repeated call.
        if (newWidth > r.width() * 1.000000001)
            r.setWidth(newWidth);
        const double newHeight = H / (s * m_verticalExaggeration);
        if (newHeight > r.height() * 1.000000001) {
            // setHeight() keeps the smallest y and moves bottom(), so the largest y is put back
            // and the added height extends downwards.
            const double top = r.bottom();
            r.setHeight(newHeight);
            r.moveBottom(top);
        }
        return r;
    }
    case 2: {
        QRectF r = rect;
        const QPointF centre = r.center();
        r.setHeight(r.width() / a);
        r.moveCenter(centre);
        return r;
    }
    default:
        return rect;
    }
}

// Every change of the view goes through here except emptying it. An empty rectangle means the data
// bounds, if there are any; without bounds only a usable rectangle is accepted. viewRectChanged is
// emitted on request, drillingVisibilityChanged on each real change.
void CdiRasterWidget::setViewRect(const QRectF& rect, bool emitSignal, int mode)
{
    // Cleared even when the rectangle turns out unchanged: an explicitly set view is not refitted
    // automatically from then on.
    m_automaticFit = false;
    const bool usable = rect.isValid() && rect.width() > 0.0 && rect.height() > 0.0 && finiteRect(rect);
    if (!m_hasBounds && !usable)
        return;
    QRectF r = rect;
    if (r.isNull() || !(r.width() > 0.0) || !(r.height() > 0.0))
        r = dataBounds();
    r = fitViewRect(r, mode);
    if (!m_viewRect.isNull() && std::abs(m_viewRect.left() - r.left()) < 1e-6
        && std::abs(m_viewRect.top() - r.top()) < 1e-6 && std::abs(m_viewRect.width() - r.width()) < 1e-6
        && std::abs(m_viewRect.height() - r.height()) < 1e-6)
        return;
    m_viewRect = r;
    update();
    emit drillingVisibilityChanged();
    if (emitSignal)
        emit viewRectChanged(m_viewRect);
}

void CdiRasterWidget::resetView()
{
    if (!m_hasBounds) {
        m_viewRect = QRectF();
        m_automaticFit = false;
        update();
        return;
    }
    // The flag has to follow the call, because setViewRect() clears it. No viewRectChanged is
    // sent, so callers that need it compare the rectangle before and after.
    setViewRect(dataBounds(), false, 0);
    m_automaticFit = true;
}

QRectF CdiRasterWidget::zoomRectAround(const QRectF& rect, QPointF centre, double factor,
                                       double minSpanFraction) const
{
    if (rect.isNull() || !(rect.width() > 0.0) || !(rect.height() > 0.0) || !m_hasBounds || !(factor > 0.0)
        || !std::isfinite(factor))
        return rect;
    if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        centre = rect.center();
    const double cx = std::clamp(centre.x(), rect.left(), rect.right());
    const double cy = std::clamp(centre.y(), rect.top(), rect.bottom());
    double fx = std::min((cx - rect.left()) / rect.width(), 1.0);
    double fy = std::min((rect.bottom() - cy) / rect.height(), 1.0);
    if (!(minSpanFraction > 0.0) || !std::isfinite(minSpanFraction))
        minSpanFraction = 1e-4;
    const double dataWidth = (m_x1 - m_x0) > 0.0 ? m_x1 - m_x0 : rect.width();
    const double dataHeight = (m_y1 - m_y0) > 0.0 ? m_y1 - m_y0 : rect.height();
    const auto newSpan = [&](double data, double current) {
        // Limits zooming in relative to the data, not to the current view: with the default
        // fraction, data 1000 wide never shows less than 0.1.
        const double minimum = data * minSpanFraction;
        return minimum > 0.0 ? std::max(minimum, current * factor) : current * factor;
    };
    const double newWidth = newSpan(dataWidth, rect.width());
    const double newHeight = newSpan(dataHeight, rect.height());
    if (!(newWidth > 0.0) || !(newHeight > 0.0) || !std::isfinite(newWidth) || !std::isfinite(newHeight))
        return rect;
    if (std::isnan(fx))
        fx = 0.5;
    if (std::isnan(fy))
        fy = 0.5;
    const double left = cx - std::max(fx, 0.0) * newWidth;
    const double top = cy + std::max(fy, 0.0) * newHeight;  // largest y
    QRectF r(left, top - newHeight, newWidth, newHeight);
    if (width() >= 1 && height() >= 1) {
        const double a = targetAspect();
        const double current = r.width() / r.height();
        if (a > 0.0 && !qFuzzyCompare(a, current)) {
            // The shape is corrected by growing only, and the extra length is split in the point's
            // proportions. If the width 50 from above must become 80, the left edge moves by 0.25
            // * 30 to 5, and 25 is still a quarter along.
            if (a > current) {
                const double added = r.height() * a - r.width();
                r.setWidth(r.height() * a);
                r.moveLeft(r.left() - clamp01(fx) * added);
            } else {
                const double added = r.width() / a - r.height();
                // Worked out before setHeight(), which moves bottom().
                const double largestY = r.bottom() + clamp01(fy) * added;
                r.setHeight(r.width() / a);
                r.moveBottom(largestY);
            }
        }
    }
    return finiteRect(r) ? r : rect;
}

void CdiRasterWidget::setVerticalExaggeration(double value)
{
    // NaN would pass through std::clamp, so it is caught first. The view rectangle is not
    // refitted; viewportMetrics() simply applies the new factor.
    const double v = std::isnan(value) ? 0.1 : std::clamp(value, 0.1, 10.0);
    if (qFuzzyCompare(v, m_verticalExaggeration))
        return;
    m_verticalExaggeration = v;
    update();
    emit drillingVisibilityChanged();
}

void CdiRasterWidget::setFitMode(int mode)
{
    m_fitMode = mode;
    update();
}

void CdiRasterWidget::setAxisMargins(int left, int right)
{
    // Each margin may take at most half the width, and anything below one pixel counts as none.
    const int half = width() >= 1 ? width() / 2 : 0;
    left = std::min(left, half);
    if (left < 1)
        left = 0;
    right = std::min(right, half);
    if (right < 1)
        right = 0;
    if (left == m_leftMargin && right == m_rightMargin)
        return;
    if (m_automaticFit && m_hasBounds && !size().isEmpty()) {
        // The margins must be in place before resetView(), as the fit depends on the plot width
        // they leave.
        const QRectF before = m_viewRect;
        m_leftMargin = left;
        m_rightMargin = right;
        resetView();
        if (m_viewRect != before)
            emit viewRectChanged(m_viewRect);
        return;
    }
    if (m_hasBounds && m_viewRect.isValid() && m_viewRect.width() > 0.0 && m_viewRect.height() > 0.0
        && !size().isEmpty()) {
        // The scale is measured with the old margins, then the view width is chosen to keep it. At
        // 4 pixels per unit, a plot shrinking from 800 to 700 pixels shows 175 units instead of
        // 200, with the same left edge.
        const double oldPlotWidth = plotWidthFor(width());
        const double s = std::min(oldPlotWidth / m_viewRect.width(),
                                  plotHeightFor(height()) / (m_viewRect.height() * std::max(m_verticalExaggeration, 0.1)));
        const int oldLeft = m_leftMargin, oldRight = m_rightMargin;
        m_leftMargin = left;
        m_rightMargin = right;
        const double newPlotWidth = plotWidthFor(width());
        if (s > 0.0 && std::isfinite(s) && newPlotWidth > 0.0 && std::isfinite(newPlotWidth / s)
            && newPlotWidth / s > 0.0) {
            setViewRect(QRectF(m_viewRect.left(), m_viewRect.top(), newPlotWidth / s, m_viewRect.height()), true, 1);
            update();
            return;
        }
        m_leftMargin = oldLeft;
        m_rightMargin = oldRight;
    }
    m_leftMargin = left;
    m_rightMargin = right;
    update();
}

void CdiRasterWidget::setCoveredSides(int left, int right)
{
    // A quarter of the view stays for the plot however wide the panel.
    const int most = std::max(width() * 3 / 4, 0);
    // The left side has priority: for a width of 1000 the limit is 750, so 600 and 300 become 600
    // and 150.
    left = std::clamp(left, 0, most);
    right = std::clamp(right, 0, most - left);
    if (left == m_coveredLeft && right == m_coveredRight)
        return;
    const QRectF before = m_viewRect;
    m_coveredLeft = left;
    m_coveredRight = right;
    // Only an automatic fit changes the rectangle. Any other view keeps it, so its scale follows
    // the new plot width, unlike in setAxisMargins().
    if (m_automaticFit && m_hasBounds && !size().isEmpty()) {
        resetView();
        if (m_viewRect != before)
            emit viewRectChanged(m_viewRect);
    }
    update();
}

// Positions outside the plot are moved to its edge, so the result lies within the view. With a
// plot of 800 x 400 at the origin showing x 0..200 and y 0..100, the pixel (200, 100) gives (50,
// 75), y being counted down from the largest value. Without bounds or a valid viewport the result
// is a NaN pair.
QPointF CdiRasterWidget::mapToData(QPoint widgetPos) const
{
    if (!m_hasBounds || m_viewRect.isNull())
        return {kNaN, kNaN};
    const ViewportMetrics m = viewportMetrics();
    if (!m.isValid())
        return {kNaN, kNaN};
    const double u = clamp01((widgetPos.x() - m.plotRect.left()) / std::max(m.plotRect.width(), 1.0));
    const double v = clamp01((widgetPos.y() - m.plotRect.top()) / std::max(m.plotRect.height(), 1.0));
    return {m_viewRect.left() + m_viewRect.width() * u, m_viewRect.bottom() - m_viewRect.height() * v};
}

// The reverse of mapToData() but without clamping, so points outside the view land outside the
// plot. The metrics are passed in so that many points can share one calculation; invalid metrics
// give (0, 0), not NaN.
QPointF CdiRasterWidget::mapFromData(const QPointF& p, const ViewportMetrics& m) const
{
    if (!m.isValid() || m_viewRect.isNull())
        return {0.0, 0.0};
    return {m.plotRect.left() + (p.x() - m_viewRect.left()) * m.pixelsPerUnitX,
            m.plotRect.top() + (m_viewRect.bottom() - p.y()) * m.pixelsPerUnitY};
}

QRectF CdiRasterWidget::plotAreaGlobalRect() const
{
    const ViewportMetrics m = viewportMetrics();
    if (!m.isValid())
        return QRectF();
    // The corner is rounded to whole pixels, while the size keeps its fractions.
    const QPoint topLeft = mapToGlobal(m.plotRect.topLeft().toPoint());
    return QRectF(QPointF(topLeft), m.plotRect.size());
}

void CdiRasterWidget::resizeEvent(QResizeEvent* event)
{
    const QSize oldSize = event->oldSize();
    const QSize newSize = event->size();
    if (m_automaticFit && m_hasBounds && newSize.width() > 0 && newSize.height() > 0) {
        // A fit made before layout (hidden, or at a passing size) is made again at the real size.
        const QRectF before = m_viewRect;
        resetView();
        if (m_viewRect != before)
            emit viewRectChanged(m_viewRect);
    } else if (m_fitMode == 1 && m_hasBounds && !m_viewRect.isNull()) {
        // Fit mode 1 reshapes the current view around its centre, without telling listeners.
        setViewRect(m_viewRect, false, 0);
    } else if (m_fitMode == 0 && m_hasBounds && m_viewRect.width() > 0.0 && m_viewRect.height() > 0.0) {
        const bool oldValid = oldSize.width() > 0 && oldSize.height() > 0;
        const bool newValid = newSize.width() > 0 && newSize.height() > 0;
        // A view that showed all of the data (a splitter or a dock moved) shows all of it again;
        // one zoomed in keeps its scale.
        const QRectF data = dataBounds();
        // The slack is relative to the data size, so rounding does not make a full view look
        // zoomed in: data 2000 wide allows 0.002.
        const double slackX = 1e-6 * std::max(1.0, data.width());
        const double slackY = 1e-6 * std::max(1.0, data.height());
        const bool showedAll = data.isValid() && m_viewRect.left() <= data.left() + slackX
                               && m_viewRect.right() >= data.right() - slackX && m_viewRect.top() <= data.top() + slackY
                               && m_viewRect.bottom() >= data.bottom() - slackY;
        if (oldValid && newValid && showedAll && oldSize != newSize) {
            const QRectF before = m_viewRect;
            // Fitting the bounds and not the old view lets the rectangle shrink again; growing the
            // old one each time would add more empty space at every resize.
            setViewRect(data, false, 0);
            if (m_viewRect != before)
                emit viewRectChanged(m_viewRect);
        } else if (oldValid && newValid) {
            const double ve = std::max(m_verticalExaggeration, 0.1);
            // Recovers the scale from the old size. At 4 pixels per unit, a plot widened from 800
            // to 1000 pixels shows 250 units instead of 200; the left edge and the largest y stay,
            // so the content does not shift on screen.
            const double s = std::min(plotWidthFor(oldSize.width()) / m_viewRect.width(),
                                      plotHeightFor(oldSize.height()) / (m_viewRect.height() * ve));
            if (s > 0.0 && std::isfinite(s)) {
                const double newWidth = plotWidthFor(newSize.width()) / s;
                const double newHeight = plotHeightFor(newSize.height()) / (ve * s);
                if (newWidth > 0.0 && newHeight > 0.0 && std::isfinite(newWidth) && std::isfinite(newHeight))
                    setViewRect(QRectF(m_viewRect.left(), m_viewRect.bottom() - newHeight, newWidth, newHeight),
                                true, 1);
            }
        } else if (newValid) {
            // Without a valid old size there is no scale to keep, so the view is only extended to
            // fill the plot.
            setViewRect(m_viewRect, true, 1);
        }
    }
    QWidget::resizeEvent(event);
    update();
    emit drillingVisibilityChanged();
}

}  // namespace heatmap
