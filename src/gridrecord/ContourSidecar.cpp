/*
 * Reads contour lines from the binary ".con" file beside a grid and moves them into map
 * coordinates when they turn out to be stored as pixel positions. The reader walks the file record
 * by record and returns the lines it collected together with a message for the user. The
 * adjustment is a separate step on such lines: it compares their bounding box with the grid's
 * extent, tries two pixel-to-map conversions and keeps whichever placement overlaps the extent
 * best. Nothing is cached, and the input lines are never modified.
 */
#include "gridrecord/ContourSidecar.h"

#include "gridrecord/GridRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace grid {

// Returns false and leaves *value untouched when fewer than four bytes remain. Subtracting the
// offset from the size, instead of adding 4 to it, avoids overflow for large offsets.
bool readInt32LE(const QByteArray& bytes, qsizetype offset, qint32* value)
{
    if (offset < 0 || bytes.size() - offset < 4)
        return false;
    *value = qFromLittleEndian<qint32>(bytes.constData() + offset);
    return true;
}

bool readFloat32LE(const QByteArray& bytes, qsizetype offset, float* value)
{
    if (offset < 0 || bytes.size() - offset < 4)
        return false;
    // The bytes are put in host order as an integer first, then copied bit for bit into the float;
    // a plain conversion would change the number.
    const quint32 raw = qFromLittleEndian<quint32>(bytes.constData() + offset);
    std::memcpy(value, &raw, sizeof raw);
    return true;
}

ContourSidecar readContourSidecar(const QString& gridPath)
{
    ContourSidecar result;
    const QFileInfo grid(gridPath);
    const QString path = QDir(grid.path()).filePath(grid.completeBaseName() + QStringLiteral(".con"));
    const QFileInfo info(path);
    // A grid without a sidecar is a normal case, so both lines and message stay empty. The later
    // failures set a message.
    if (!info.exists() || !info.isFile())
        return result;
    QFile file(path);
    // Opened without the Text flag, since newline translation could drop bytes and shift the fixed
    // offsets used below.
    if (!file.open(QIODevice::ReadOnly)) {
        result.message = QStringLiteral("Contour sidecar exists but could not be opened");
        return result;
    }
    const QByteArray bytes = file.readAll();
    // At least 92 bytes are guaranteed from here on, which covers the header words and the first
    // count at 62, so the results of those reads need no check.
    if (bytes.size() <= 91) {
        result.message = QStringLiteral("Contour sidecar exists but is too small");
        return result;
    }
    qint32 w[4] = {};
    for (int i = 0; i < 4; ++i)
        readInt32LE(bytes, i * 4, &w[i]);
    if (w[0] != 22 || w[1] != 0 || w[2] != 0 || w[3] != 0) {
        result.message = QStringLiteral("Contour sidecar format is not recognised");
        return result;
    }
    constexpr qint32 kMaxLines = 500000;
    constexpr qint32 kMaxPoints = 500000;
    qint32 count = 0;
    readInt32LE(bytes, 62, &count);
    // Points start 26 bytes after their count, here 62 + 26 = 88. A first line of 3 points ends at
    // 124, the next count is at 124 + 12 = 136 and its points start at 124 + 38 = 162.
    qsizetype pos = 88;
    qint64 lineNumber = 1;
    // A count of 1 or less ends the list. The breaks inside the loop keep the lines read so far,
    // so a result can carry both lines and a message.
    while (count > 1) {
        if (lineNumber > kMaxLines) {
            result.message = QStringLiteral("Contour sidecar appears to contain too many contour lines");
            break;
        }
        // Must come before the reserve below, because the count is taken straight from the file
        // and sets how much memory is requested.
        if (count > kMaxPoints) {
            result.message = QStringLiteral("Contour sidecar contains an invalid contour point count");
            break;
        }
        QList<QPointF> line;
        line.reserve(count);
        bool truncated = false;
        for (qint32 p = 0; p < count; ++p) {
            // pos may already lie past the end after the jump of 38; the difference is then
            // negative and the line counts as truncated.
            if (bytes.size() - pos < 12) {
                truncated = true;
                break;
            }
            float x = 0.0f;
            float y = 0.0f;
            readFloat32LE(bytes, pos, &x);
            readFloat32LE(bytes, pos + 4, &y);
            // Each point takes 12 bytes, of which the first 8 are used. pos moves on even when the
            // point is dropped as non-finite, so the following points stay aligned.
            pos += 12;
            if (std::isfinite(x) && std::isfinite(y))
                line.append(QPointF(x, y));
        }
        if (truncated) {
            result.message = QStringLiteral("Contour sidecar ended unexpectedly while reading points");
            break;
        }
        if (line.size() >= 2)
            result.lines.append(line);
        // Too few bytes for another count is accepted as the end of the file once at least one
        // line has been kept.
        if (bytes.size() - pos < 16) {
            if (result.lines.isEmpty())
                result.message = QStringLiteral("Contour sidecar ended unexpectedly after line data");
            break;
        }
        readInt32LE(bytes, pos + 12, &count);
        pos += 38;
        ++lineNumber;
    }
    if (result.lines.isEmpty() && result.message.isEmpty())
        result.message = QStringLiteral("Contour sidecar loaded but contained no renderable contours");
    return result;
}

std::optional<QRectF> contourPathsBounds(const QList<QList<QPointF>>& lines)
{
    // The inverted infinities let the first finite point set all four limits. If x0 is still
    // infinite afterwards, there was no finite point and no bounds are returned.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const QList<QPointF>& line : lines) {
        for (const QPointF& p : line) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                continue;
            x0 = std::min(x0, p.x());
            x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y());
            y1 = std::max(y1, p.y());
        }
    }
    if (!std::isfinite(x0))
        return std::nullopt;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized();
}

double rectOverlapFraction(const QRectF& a, const QRectF& b)
{
    const double left = std::max(a.left(), b.left());
    const double right = std::min(a.right(), b.right());
    const double top = std::max(a.top(), b.top());
    const double bottom = std::min(a.bottom(), b.bottom());
    if (!(right > left) || !(bottom > top))
        return 0.0;
    // The share is measured against b alone, so the argument order matters. With a 10 by 10 and b
    // 20 by 10, sharing a 5 by 10 strip, the result is 50 / 200 = 0.25.
    return (right - left) * (bottom - top) / std::max(b.width() * b.height(), 1e-12);
}

QList<QList<QPointF>> pixelPathsToMap(const GridRecord& record, const QList<QList<QPointF>>& lines, double offset)
{
    const auto& gt = record.geoTransform;
    QList<QList<QPointF>> out;
    for (const QList<QPointF>& line : lines) {
        QList<QPointF> mapped;
        mapped.reserve(line.size());
        for (const QPointF& p : line) {
            const double c = p.x() + offset;
            const double r = p.y() + offset;
            // x counts columns and y counts rows. With gt = {1000, 10, 0, 5000, 0, -10} and offset
            // 0.5, the point (2, 3) maps to (1025, 4965).
            const QPointF m(gt[0] + c * gt[1] + r * gt[2], gt[3] + c * gt[4] + r * gt[5]);
            if (std::isfinite(m.x()) && std::isfinite(m.y()))
                mapped.append(m);
        }
        // Lines left with fewer than two finite points are dropped, so positions in the result
        // need not match those in the input.
        if (mapped.size() >= 2)
            out.append(mapped);
    }
    return out;
}

QList<QList<QPointF>> adjustErsContourCoordinates(const GridRecord& record, const QList<QList<QPointF>>& lines,
                                                  QString* note)
{
    if (note)
        note->clear();
    // Other grid flavours, and grids without a transform or size, get their lines back unchanged
    // with an empty note.
    if (lines.isEmpty() || record.grdFlavor != GrdFlavor::ErMapper || !record.hasGeoTransform || record.columns <= 0
        || record.rows <= 0)
        return lines;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    const auto widen = [&](const heatmap::HeatmapCell& c) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.width) || !std::isfinite(c.height))
            return;
        // Cell coordinates are treated as centres, so half a cell is added on each side; abs keeps
        // the limits in order for negative sizes.
        x0 = std::min(x0, c.x - std::abs(c.width) / 2);
        x1 = std::max(x1, c.x + std::abs(c.width) / 2);
        y0 = std::min(y0, c.y - std::abs(c.height) / 2);
        y1 = std::max(y1, c.y + std::abs(c.height) / 2);
    };
    (record.rasterCells.isEmpty() ? record.cells : record.rasterCells).forEach(widen);
    if (!std::isfinite(x0))
        return lines;
    const QRectF extent(QPointF(x0, y0), QPointF(x1, y1));
    const std::optional<QRectF> bounds = contourPathsBounds(lines);
    if (!bounds)
        return lines;
    const QRectF box = *bounds;
    const double overlap = rectOverlapFraction(box, extent);
    // One cell of slack is allowed around the grid. Lines are converted only if they fit this
    // frame and also cover less than 85% of the map extent.
    const bool inPixelFrame = box.left() >= -1 && box.right() <= record.columns + 1 && box.top() >= -1
                              && box.bottom() <= record.rows + 1;
    if (overlap >= 0.85 || !inPixelFrame)
        return lines;
    const auto overlapOf = [&extent](const QList<QList<QPointF>>& converted) {
        const std::optional<QRectF> b = contourPathsBounds(converted);
        return b ? rectOverlapFraction(*b, extent) : 0.0;
    };
    const QList<QList<QPointF>> atCorner = pixelPathsToMap(record, lines, 0.0);
    const QList<QList<QPointF>> atCentre = pixelPathsToMap(record, lines, 0.5);
    const double cornerOverlap = overlapOf(atCorner);
    const double centreOverlap = overlapOf(atCentre);
    // A conversion has to beat the stored coordinates strictly; on a tie the lines stay as they
    // are. Between the two conversions, a tie goes to the one without the half-cell offset.
    if (overlap >= cornerOverlap && overlap >= centreOverlap)
        return lines;
    if (centreOverlap > cornerOverlap) {
        if (note)
            *note = QStringLiteral("Adjusted ERS contour coordinates from pixel space (0.5-cell offset).");
        return atCentre;
    }
    if (note)
        *note = QStringLiteral("Adjusted ERS contour coordinates from pixel space.");
    return atCorner;
}

}  // namespace grid
