/*
 * Derives output names beside an input file, tests points against polygon sets, and merges
 * directories into a PATH variable. pointInPolygons answers for one point, pointInPolygonsRow for
 * a whole row of them by collecting the crossings once per polygon. Both use the same edge rule
 * and the same crossing expression, so a change to one must be made in the other or their answers
 * part at the edges. The functions share no state and can be called in any order.
 */
#include "gridrecord/GridUtilities.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace grid {

// Only the last suffix is dropped, and a run of other characters becomes a single "_": "a.b.grd"
// with the tag " RTP 2nd " gives "a.b_rtp_2nd.nc".
QString timestampedNetcdfPath(const QString& inputPath, const QString& tag)
{
    const QFileInfo input(inputPath);
    if (!input.isFile())
        return {};
    static const QRegularExpression other(QStringLiteral("[^a-z0-9_]+"));
    const QString cleanTag = tag.trimmed().toLower().replace(other, QStringLiteral("_"));
    const QString base = QStringLiteral("%1_%2").arg(input.completeBaseName(), cleanTag);
    const QDir folder = input.absoluteDir();
    const QString candidate = folder.filePath(base + QStringLiteral(".nc"));
    if (!QFileInfo::exists(candidate))
        return candidate;
    // A transform replaces what lies at its output name, so a taken stamped name is not reused.
    const QString stamped =
        QStringLiteral("%1_%2").arg(base, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString path = folder.filePath(stamped + QStringLiteral(".nc"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(QStringLiteral("%1_%2.nc").arg(stamped).arg(n));
    return path;
}

void pointInPolygonsRow(double y, double x0, double dx, int n, const QList<QList<QPointF>>& polygons,
                        unsigned char* inside)
{
    std::fill(inside, inside + std::max(n, 0), 0);
    if (!std::isfinite(y) || n <= 0)
        return;
    std::vector<double> crossings;
    for (const QList<QPointF>& polygon : polygons) {
        const qsizetype count = polygon.size();
        if (count <= 2)
            continue;
        crossings.clear();
        for (qsizetype i = 0, j = count - 1; i < count; j = i++) {
            const double xi = polygon[i].x(), yi = polygon[i].y();
            const double xj = polygon[j].x(), yj = polygon[j].y();
            // The half-open test counts a vertex lying on the row for only one of two edges
            // passing through it, and skips horizontal edges, so yj - yi is not zero here. The
            // edge from (0, 0) to (4, 2) crosses y = 1 at x = 2.
            if ((y < yi) != (y < yj))
                crossings.push_back((xj - xi) * (y - yi) / (yj - yi + 1e-18) + xi);
        }
        if (crossings.empty())
            continue;
        std::sort(crossings.begin(), crossings.end());
        // A point is inside when an odd number of crossings lie strictly to its right.
        for (int c = 0; c < n; ++c) {
            // A cell set by an earlier polygon stays set, so overlapping polygons form a union and
            // do not cancel out.
            if (inside[c])
                continue;
            const double x = x0 + (c + 0.5) * dx;
            if (!std::isfinite(x))
                continue;
            // upper_bound skips crossings equal to x, which matches the strict x < crossing of
            // pointInPolygons. With crossings 2 and 6, x = 4 has one to its right and is inside; x
            // = 1 has two and is outside.
            const auto right = crossings.end() - std::upper_bound(crossings.begin(), crossings.end(), x);
            inside[c] = (right & 1) ? 1 : 0;
        }
    }
}

bool pointInPolygons(double x, double y, const QList<QList<QPointF>>& polygons)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    for (const QList<QPointF>& polygon : polygons) {
        const qsizetype n = polygon.size();
        if (n <= 2)
            continue;
        bool inside = false;
        for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
            const double xi = polygon[i].x(), yi = polygon[i].y();
            const double xj = polygon[j].x(), yj = polygon[j].y();
            if ((y < yi) != (y < yj) && x < (xj - xi) * (y - yi) / (yj - yi + 1e-18) + xi)
                inside = !inside;
        }
        if (inside)
            return true;
    }
    return false;
}

void prependPathEntries(QProcessEnvironment* environment, const QStringList& directories)
{
    if (!environment)
        return;
    const QChar separator = QDir::listSeparator();
    QStringList entries;
    for (const QString& d : directories) {
        if (!d.isEmpty() && !entries.contains(d))
            entries.append(d);
    }
    const QStringList current =
        environment->value(QStringLiteral("PATH")).split(separator, Qt::SkipEmptyParts);
    // A directory that is already on the PATH moves to the front: "/a:/b" with "/b" and "/c"
    // becomes "/b:/c:/a".
    for (const QString& d : current) {
        if (!entries.contains(d))
            entries.append(d);
    }
    environment->insert(QStringLiteral("PATH"), entries.join(separator));
}

}  // namespace grid
