/*
 * Rasterises cells into a grey value image and a matching coverage mask. buildHeatmapBounds()
 * drops unusable cells and finds the data extent; buildHeatmapBuffers() starts from that result,
 * sizes the images and paints. Unrotated cells are filled as pixel rectangles through a
 * column-major buffer, where a later cell replaces an earlier one. Rotated cells are stroked as
 * thick antialiased segments, where the larger byte wins. Both paths share ImageMapping for
 * positions and normalisedValue() for greys.
 */
#include "heatmap/HeatmapBuffers.h"

#include "heatmap/CellArray.h"

#include <QElapsedTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace heatmap {

namespace {

double clamp01(double t)
{
    // Written as a negation so that NaN gives 0.
    if (!(t > 0.0))
        return 0.0;
    return t < 1.0 ? t : 1.0;
}

struct ImageMapping {
    double x0 = 0.0;
    double y0 = 0.0;
    double spanX = 1.0;
    double spanY = 1.0;
    int width = 0;
    int height = 0;

    // The low end of the span lands on 0 and the high end on width - 1; anything outside is pulled
    // to the nearest end.
    double column(double x) const { return clamp01((x - x0) / std::max(spanX, 1e-6)) * (width - 1); }
    // Image rows grow downwards while y grows upwards, so the largest y maps to row 0.
    double row(double y) const { return (1.0 - clamp01((y - y0) / std::max(spanY, 1e-6))) * (height - 1); }
    QPointF pixel(double x, double y) const { return {column(x), row(y)}; }
};

int imageSide(double span, double unitsPerPixel, int factor)
{
    // A span of 100 at 0.25 units per pixel gives 400 * 1.1 = 440 pixels, or 1760 with factor 4.
    const double raw = std::max(span / std::max(unitsPerPixel, 1e-6), 64.0) * factor * 1.1;
    // Also catches NaN and infinity, which must not reach the cast to int.
    if (!(raw < 4096.0))
        return 4096;
    return std::clamp(static_cast<int>(raw), 64, 4096);
}

// Turns column-major cover codes (0: uncovered, else grey + 1) into the two row-major images.
// Works in square tiles: image rows and buffer columns are often a page apart each, and a tile
// keeps the pages it touches few enough for the address cache and its lines in the data cache.
void transposeInto(const std::vector<quint16>& columns, QImage& valueImage, QImage& mask)
{
    const int width = valueImage.width();
    const int height = valueImage.height();
    const qsizetype valueStride = valueImage.bytesPerLine();
    const qsizetype maskStride = mask.bytesPerLine();
    uchar* values = valueImage.bits();
    uchar* cover = mask.bits();
    constexpr int kTile = 64;
    for (int r0 = 0; r0 < height; r0 += kTile) {
        const int r1 = std::min(r0 + kTile, height);
        for (int c0 = 0; c0 < width; c0 += kTile) {
            const int c1 = std::min(c0 + kTile, width);
            for (int r = r0; r < r1; ++r) {
                uchar* valueRow = values + r * valueStride;
                uchar* coverRow = cover + r * maskStride;
                // Pixel (r, c) sits at c * height + r in the buffer, so stepping one column to the
                // right advances the source by height.
                const quint16* src = columns.data() + static_cast<size_t>(c0) * height + r;
                for (int c = c0; c < c1; ++c, src += height) {
                    const quint16 code = *src;
                    // Code 1 is a covered pixel of grey 0 and code 0 an uncovered one. Both write
                    // 0 to the value image, and just the mask tells them apart.
                    valueRow[c] = code ? static_cast<uchar>(code - 1) : 0;
                    coverRow[c] = code ? 0xff : 0;
                }
            }
        }
    }
}

}  // namespace

// Half-open span [first, last) of the pixels an edge pair touches. Every touched pixel is
// painted, so neighbouring cells that leave a sliver of less than a pixel between them (centred
// cells on irregular station spacing) show no hairline gap; later cells paint over earlier ones.
void pixelSpan(double a, double b, int limit, int& first, int& last)
{
    // The edges may come in either order, which matters for rows because the mapping flips y.
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    // Edges 2.3 and 5.1 give [2, 6). The 1e-6 tolerance keeps an edge at 5.0000001, which is 5
    // apart from rounding, from claiming pixel 5 as well.
    first = static_cast<int>(std::floor(lo + 1e-6));
    last = static_cast<int>(std::ceil(hi - 1e-6));
    // A cell thinner than the tolerance still gets one pixel.
    if (last <= first)
        last = first + 1;
    // A span wholly outside the image collapses to first == last, which callers must treat as
    // empty.
    first = std::clamp(first, 0, limit);
    last = std::clamp(last, 0, limit);
}

double normaliseRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return 0.0;
    // fmod keeps the sign of its input, so -90 stays -90 here and becomes 270 below.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0)
        r += 360.0;
    // A tiny negative angle such as -1e-20 rounds to exactly 360 after the addition, which would
    // break the range [0, 360).
    if (r >= 360.0)
        r = 0.0;
    return r;
}

bool isUnrotated(double degrees)
{
    if (!std::isfinite(degrees))
        return true;
    return normaliseRotation(degrees) < 1e-6;
}

double normalisedValue(double value, double valueMin, double valueMax)
{
    // A range of no width would divide by zero; every value then maps to the low end.
    if (qFuzzyCompare(valueMin, valueMax))
        return 0.0;
    return clamp01((value - valueMin) / (valueMax - valueMin));
}

// Axis-aligned box around a cell in data units. top() holds the smallest y and bottom() the
// largest, because QRectF takes its origin as the top. A result that is not finite becomes a null
// rectangle, which buildHeatmapBounds() skips.
QRectF cellFootprint(const HeatmapCell& cell, double rotationDeg)
{
    QRectF r;
    if (isUnrotated(rotationDeg)) {
        r = QRectF(cellLeft(cell), cell.y - cell.height / 2.0, cell.width, cell.height);
    } else {
        // The minus sign makes positive degrees turn clockwise when y points up. At 90 degrees a
        // cell 4 wide and 2 high gets a box 2 wide and 4 high.
        const double theta = -rotationDeg * M_PI / 180.0;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (const double sx : {-0.5, 0.5}) {
            for (const double sy : {-0.5, 0.5}) {
                const double cx = sx * cell.width;
                const double cy = sy * cell.height;
                const double px = cellCentreX(cell) + cx * c - cy * s;
                const double py = cell.y + cx * s + cy * c;
                minX = std::min(minX, px);
                maxX = std::max(maxX, px);
                minY = std::min(minY, py);
                maxY = std::max(maxY, py);
            }
        }
        r = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    }
    if (!std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top())
        || !std::isfinite(r.bottom()))
        return QRectF();
    return r;
}

// Draws a thick segment by testing 16 sample points in each pixel near it. The stroke reaches half
// its width beyond both end points, with square ends. Nothing is drawn for unexpected image
// formats, a width that is not positive or a segment too short to have a direction.
void drawCoverageSegment(QImage& valueImage, QImage& mask, QPointF p0, QPointF p1, double strokeWidth, int grey)
{
    if (valueImage.format() != QImage::Format_Grayscale8 || mask.format() != QImage::Format_Alpha8
        || !(strokeWidth > 0.0) || valueImage.isNull() || mask.isNull())
        return;
    const double dxs = p1.x() - p0.x();
    const double dys = p1.y() - p0.y();
    const double length = std::hypot(dxs, dys);
    if (!(length > 1e-6))
        return;
    const int width = std::min(valueImage.width(), mask.width());
    const int height = std::min(valueImage.height(), mask.height());
    const double r = strokeWidth / 2.0;
    const double ux = dxs / length;
    const double uy = dys / length;
    // The window is the segment's box grown by the half width plus one pixel, then clipped to the
    // image so the scan lines are never overrun.
    const int c0 = std::max(0, static_cast<int>(std::floor(std::min(p0.x(), p1.x()) - r - 1.0)));
    const int c1 = std::min(width - 1, static_cast<int>(std::ceil(std::max(p0.x(), p1.x()) + r + 1.0)));
    const int w0 = std::max(0, static_cast<int>(std::floor(std::min(p0.y(), p1.y()) - r - 1.0)));
    const int w1 = std::min(height - 1, static_cast<int>(std::ceil(std::max(p0.y(), p1.y()) + r + 1.0)));
    static constexpr double kOffsets[4] = {0.125, 0.375, 0.625, 0.875};
    for (int w = w0; w <= w1; ++w) {
        uchar* values = valueImage.scanLine(w);
        uchar* cover = mask.scanLine(w);
        for (int c = c0; c <= c1; ++c) {
            int inside = 0;
            for (const double a : kOffsets) {
                for (const double b : kOffsets) {
                    const double dx = c + a - p0.x();
                    const double dy = w + b - p0.y();
                    // The unit vector (ux, uy) splits the offset from p0 into a distance along the
                    // segment and, by the cross product below, a distance across it.
                    const double along = dx * ux + dy * uy;
                    if (along < -r || along > length + r)
                        continue;
                    if (std::abs(dy * ux - dx * uy) <= r)
                        ++inside;
                }
            }
            if (inside == 0)
                continue;
            // The value is scaled by coverage too: grey 200 with 8 of 16 samples inside writes 100
            // to the image and 128 to the mask.
            const int v = static_cast<int>(std::min(255.0, grey * inside / 16.0) + 0.5);
            const int m = static_cast<int>(std::min(255.0, 255.0 * inside / 16.0) + 0.5);
            // Keeping the larger byte makes the result independent of drawing order and stops a
            // faint edge from darkening a neighbour already drawn.
            if (v > values[c])
                values[c] = static_cast<uchar>(v);
            if (m > cover[c])
                cover[c] = static_cast<uchar>(m);
        }
    }
}

// Fills in the usable cells, the normalised rotation and the data extent, without making any
// image. Callers must check hasBounds before using the extent, since the early returns leave
// before it is set.
HeatmapBuffers buildHeatmapBounds(const QList<HeatmapCell>& cells, double valueMin, double valueMax,
                                  double rotationDeg)
{
    QElapsedTimer timer;
    timer.start();
    HeatmapBuffers out;
    out.valueMin = valueMin;
    out.valueMax = valueMax;
    out.rotation = normaliseRotation(rotationDeg);

    // The value is not tested, so a null cell is kept and still widens the extent, though it is
    // never painted.
    const auto accepted = [](const HeatmapCell& cell) {
        return std::isfinite(cell.x) && std::isfinite(cell.y) && std::isfinite(cell.width)
            && std::isfinite(cell.height) && cell.width > 0.0 && cell.height > 0.0;
    };
    // Usually every cell is usable: then the list is shared, not copied.
    if (std::all_of(cells.cbegin(), cells.cend(), accepted)) {
        out.cells = cells;
    } else {
        out.cells.reserve(cells.size());
        std::copy_if(cells.cbegin(), cells.cend(), std::back_inserter(out.cells), accepted);
    }
    // The inverted infinities let the first cell set all four limits; if none contributes they
    // stay infinite and the check below returns early.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    const bool unrotatedFootprints = isUnrotated(out.rotation);
    for (const HeatmapCell& cell : std::as_const(out.cells)) {
        if (unrotatedFootprints) {
            x0 = std::min(x0, cellLeft(cell));
            x1 = std::max(x1, cellRight(cell));
            y0 = std::min(y0, cell.y - cell.height / 2.0);
            y1 = std::max(y1, cell.y + cell.height / 2.0);
            continue;
        }
        const QRectF fp = cellFootprint(cell, out.rotation);
        if (fp.isNull())
            continue;
        x0 = std::min(x0, fp.left());
        x1 = std::max(x1, fp.right());
        y0 = std::min(y0, fp.top());
        y1 = std::max(y1, fp.bottom());
    }
    const auto finish = [&]() {
        out.buildMs = timer.nsecsElapsed() / 1e6;
        return out;
    };
    if (out.cells.isEmpty() || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0)
        || !std::isfinite(y1))
        return finish();

    // An extent with no width would leave nothing to scale by, so 5 to 5 becomes 4.5 to 5.5.
    if (qFuzzyCompare(x0, x1)) {
        x0 -= 0.5;
        x1 += 0.5;
    }
    if (qFuzzyCompare(y0, y1)) {
        y0 -= 0.5;
        y1 += 0.5;
    }
    out.x0 = x0;
    out.x1 = x1;
    out.y0 = y0;
    out.y1 = y1;
    // Can still fail after the widening: near 1e17 adding half a unit is lost to rounding.
    if (!(x0 < x1 && y0 < y1))
        return finish();
    out.hasBounds = true;
    return finish();
}

HeatmapBuffers buildHeatmapBuffers(const QList<HeatmapCell>& cells, double valueMin, double valueMax,
                                   double rotationDeg)
{
    QElapsedTimer timer;
    timer.start();
    HeatmapBuffers out = buildHeatmapBounds(cells, valueMin, valueMax, rotationDeg);
    // Replaces the time stored by buildHeatmapBounds() with the total, which includes that call.
    const auto finish = [&]() {
        out.buildMs = timer.nsecsElapsed() / 1e6;
        return out;
    };
    if (!out.hasBounds)
        return finish();
    const bool unrotated = isUnrotated(out.rotation);
    const double x0 = out.x0, x1 = out.x1, y0 = out.y0, y1 = out.y1;
    double minWidth = INFINITY, minHeight = INFINITY;
    for (const HeatmapCell& cell : std::as_const(out.cells)) {
        minWidth = std::min(minWidth, cell.width);
        minHeight = std::min(minHeight, cell.height);
    }
    const double spanX = x1 - x0;
    const double spanY = y1 - y0;
    const double count = std::max<double>(1.0, out.cells.size());
    if (!std::isfinite(minWidth))
        minWidth = spanX / count;
    if (!std::isfinite(minHeight))
        minHeight = spanY / count;

    // Aims at four pixels across the narrowest cell but no finer than 1/4096 of the span: a span
    // of 100 with a narrowest cell of 1 gives 0.25.
    const double pw = std::max({spanX / 4096.0, 1e-6, minWidth * 0.25});
    const double ph = std::max({spanY / 4096.0, 1e-6, minHeight * 0.25});
    const int factor = unrotated ? 1 : 4;
    ImageMapping map;
    map.x0 = x0;
    map.y0 = y0;
    map.spanX = spanX;
    map.spanY = spanY;
    map.width = imageSide(spanX, pw, factor);
    map.height = imageSide(spanY, ph, factor);

    out.valueImage = QImage(map.width, map.height, QImage::Format_Grayscale8);
    out.coverageMask = QImage(map.width, map.height, QImage::Format_Alpha8);

    const auto greyOf = [&](double v) {
        // Adding 0.5 rounds to the nearest grey, so the middle of the range, 127.5, becomes 128.
        return static_cast<int>(normalisedValue(v, valueMin, valueMax) * 255.0 + 0.5);
    };

    if (unrotated) {
        // Cells are painted column by column into a transposed buffer, so each cell's run of rows
        // is contiguous memory, then turned into the row-major images.
        const size_t H = static_cast<size_t>(map.height);
        std::vector<quint16> columns(static_cast<size_t>(map.width) * H, 0);
        for (const HeatmapCell& cell : std::as_const(out.cells)) {
            // Has to come before greyOf(), which would turn NaN into grey 0 and show a null cell
            // as the lowest value.
            if (!std::isfinite(cell.value))
                continue;
            int c0, c1, r0, r1;
            pixelSpan(map.column(cellLeft(cell)), map.column(cellRight(cell)), map.width,
                      c0, c1);
            pixelSpan(map.row(cell.y + cell.height / 2.0), map.row(cell.y - cell.height / 2.0), map.height, r0,
                      r1);
            if (c1 <= c0 || r1 <= r0)
                continue;
            // Greys 0 to 255 become codes 1 to 256, which no longer fit a byte.
            const quint16 code = static_cast<quint16>(greyOf(cell.value) + 1);
            for (int c = c0; c < c1; ++c)
                std::fill_n(columns.data() + c * H + r0, r1 - r0, code);
        }
        transposeInto(columns, out.valueImage, out.coverageMask);
    } else {
        // Strokes only raise bytes: start from nothing covered. (The transposition above writes
        // every pixel, so the unrotated images need no clearing.)
        out.valueImage.fill(0);
        out.coverageMask.fill(0);
        // Must be the same angle as in cellFootprint(), or the strokes would not match the extent
        // computed from it.
        const double theta = -out.rotation * M_PI / 180.0;
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        for (const HeatmapCell& cell : std::as_const(out.cells)) {
            if (!std::isfinite(cell.value))
                continue;
            // Each cell is stroked as wide as its own mapped width.
            const double cx = cellCentreX(cell);
            // The two ends of the cell's width axis are mapped to pixels before measuring, because
            // x and y can have different scales and the stroke width then depends on the
            // direction.
            const QPointF wa = map.pixel(cx + cell.width / 2.0 * c, cell.y + cell.width / 2.0 * s);
            const QPointF wb = map.pixel(cx - cell.width / 2.0 * c, cell.y - cell.width / 2.0 * s);
            double stroke = std::hypot(wa.x() - wb.x(), wa.y() - wb.y());
            // Both ends can land on the same pixel position, and drawCoverageSegment() would draw
            // nothing at width 0.
            if (!std::isfinite(stroke) || !(stroke > 0.0))
                stroke = 1.0;
            // The segment runs along the cell's height axis: (s, -c) is perpendicular to the width
            // direction (c, s).
            const QPointF p1 = map.pixel(cx + cell.height / 2.0 * s, cell.y - cell.height / 2.0 * c);
            const QPointF p2 = map.pixel(cx - cell.height / 2.0 * s, cell.y + cell.height / 2.0 * c);
            if (!std::isfinite(p1.x()) || !std::isfinite(p1.y()) || !std::isfinite(p2.x())
                || !std::isfinite(p2.y()))
                continue;
            drawCoverageSegment(out.valueImage, out.coverageMask, p1, p2, stroke, greyOf(cell.value));
        }
    }
    return finish();
}

HeatmapBuffers buildHeatmapBuffers(const CellArray& cells, double valueMin, double valueMax, double rotationDeg)
{
    // A lattice is expanded into one HeatmapCell per cell here, so a valid-only view leaves null
    // cells out of both the list and the extent.
    return buildHeatmapBuffers(cells.toList(), valueMin, valueMax, rotationDeg);
}

}  // namespace heatmap
