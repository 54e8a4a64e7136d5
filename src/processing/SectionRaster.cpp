/*
 * Converts a section's heatmap cells into export values, either as CSV records or as a regular
 * grid painted cell by cell. Both conversions decode values through sectionCellValue and test
 * cells against a DoiLookup built once per call; a masked cell keeps its CSV row with a NaN value,
 * while in the grid it is simply not painted. clipSectionCellsToDepthLimit edits the cell list in
 * place, so it has to run before a conversion to affect its output. Throughout, x is the station
 * and y the RL, growing upwards.
 */
#include "processing/SectionRaster.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "core/NumberText.h"
#include "core/PairLookup.h"
#include "core/HeatmapCell.h"
#include "heatmap/SectionCells.h"
#include "processing/LineCatalog.h"
#include "processing/SectionGeometry.h"

#include <QCoreApplication>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace processing {

namespace {

constexpr double kSectionNaN = std::numeric_limits<double>::quiet_NaN();

QString trSection(const char* text)
{
    return QCoreApplication::translate("SectionRaster", text);
}

// The finite DOI points sorted by station, ready for repeated lookups.
class DoiLookup {
public:
    // A null limit and one with fewer than two finite points both leave the lookup empty, which
    // means no masking at all.
    explicit DoiLookup(const DoiLimit* limit)
    {
        if (!limit)
            return;
        for (const QPointF& p : *limit) {
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                m_points.push_back(p);
        }
        if (m_points.size() < 2) {
            m_points.clear();
            return;
        }
        // Points may arrive in any order, but at() does a binary search on the station. Points
        // sharing a station keep their given order.
        std::stable_sort(m_points.begin(), m_points.end(),
                         [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    }

    bool active() const { return !m_points.empty(); }

    std::optional<double> at(double station) const
    {
        if (m_points.empty() || !std::isfinite(station))
            return std::nullopt;
        // Finds the first point at or after the station. Before the first point or past the last
        // one, the nearest end's RL is held rather than extrapolated.
        const auto it = std::lower_bound(m_points.begin(), m_points.end(), station,
                                         [](const QPointF& p, double s) { return p.x() < s; });
        if (it == m_points.begin())
            return it->y();
        if (it == m_points.end())
            return m_points.back().y();
        const QPointF& a = *(it - 1);
        const QPointF& b = *it;
        const double span = b.x() - a.x();
        // Points (0, 50) and (100, 30) give 45 at station 25. When the two stations nearly
        // coincide, the earlier point's RL is used to avoid dividing by almost zero.
        if (std::isfinite(span) && std::abs(span) > 1e-9)
            return a.y() + (station - a.x()) / span * (b.y() - a.y());
        return a.y();
    }

    // The limit lies above the RL: the cell there is masked.
    bool masks(double station, double rl) const
    {
        // The comparison is strict: with the limit at RL 50 a cell centred at 40 is masked, and
        // one exactly at 50 is kept.
        const std::optional<double> limit = at(station);
        return limit && std::isfinite(*limit) && *limit > rl;
    }

private:
    std::vector<QPointF> m_points;
};

}  // namespace

QString sectionValueKindLabel(int kind)
{
    // Kind 2 has no case of its own and shares the default, so an unknown kind is also labelled as
    // conductivity. The units and token functions below follow the same pattern and should change
    // together with this one.
    switch (kind) {
    case 0: return trSection("Resistivity");
    case 1: return trSection("Log Resistivity");
    case 3: return trSection("Log Conductivity");
    default: return trSection("Conductivity");
    }
}

QString sectionValueKindUnits(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("ohm-m");
    case 1: return QStringLiteral("log10(ohm-m)");
    case 3: return QStringLiteral("log10(S/m)");
    default: return QStringLiteral("S/m");
    }
}

QString sectionValueKindToken(int kind)
{
    switch (kind) {
    case 0: return QStringLiteral("res");
    case 1: return QStringLiteral("logRes");
    case 3: return QStringLiteral("logCond");
    default: return QStringLiteral("cond");
    }
}

double sectionCellValue(double storedValue, int storageKind, int valueKind, double scalar)
{
    const double v = core::decodeCdiValue(storedValue, storageKind, scalar);
    if (!std::isfinite(v))
        return kSectionNaN;
    // The sign is dropped and the magnitude kept at 1e-12 or more, so the logarithms and the
    // reciprocal below stay finite. A decoded value of 100 gives 100, 2, 0.01 and -2 for kinds 0
    // to 3.
    const double m = std::max(std::abs(v), 1e-12);
    switch (valueKind) {
    case 0: return m;
    case 1: return std::log10(m);
    case 2: return std::max(1.0 / m, 1e-12);
    case 3: return std::log10(std::max(1.0 / m, 1e-12));
    default: return kSectionNaN;
    }
}

QRectF sectionCellBounds(const QList<heatmap::HeatmapCell>& cells)
{
    // Starting from opposite infinities lets the first usable cell set all four edges.
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double bottom = left;
    double top = -left;
    bool any = false;
    for (const heatmap::HeatmapCell& cell : cells) {
        if (!std::isfinite(cell.x) || !std::isfinite(cell.y) || !std::isfinite(cell.width) || !std::isfinite(cell.height))
            continue;
        any = true;
        // The horizontal centre comes from cellCentreX, whereas cell.y is already the vertical
        // centre. Sizes are taken as magnitudes, so a negative width or height still spans the
        // same area.
        left = std::min(left, heatmap::cellCentreX(cell) - std::abs(cell.width) / 2.0);
        right = std::max(right, heatmap::cellCentreX(cell) + std::abs(cell.width) / 2.0);
        bottom = std::min(bottom, cell.y - std::abs(cell.height) / 2.0);
        top = std::max(top, cell.y + std::abs(cell.height) / 2.0);
    }
    if (!any || !std::isfinite(left) || !std::isfinite(right) || !std::isfinite(bottom) || !std::isfinite(top))
        return {};
    return QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
}

std::optional<double> doiLimitAtStation(const DoiLimit* limit, double station)
{
    return DoiLookup(limit).at(station);
}

bool buildSectionCsvRecords(const core::Line& line, int lineIndex, const QList<heatmap::HeatmapCell>& cells,
                            int storageKind, int valueKind, QList<SectionCsvRecord>* out, QString* error,
                            const DoiLimit* doiLimit, double scalar)
{
    if (!out) {
        if (error)
            *error = QStringLiteral("Internal error: CSV record output is null.");
        return false;
    }
    const QString label = sectionLineLabel(line, lineIndex);
    const DoiLookup doi(doiLimit);
    QList<SectionCsvRecord> records;
    records.reserve(cells.size());
    for (const heatmap::HeatmapCell& cell : cells) {
        // Only the position is required here. A cell without a usable value still gets its row,
        // with the value left as NaN.
        if (!std::isfinite(cell.x) || !std::isfinite(cell.y))
            continue;
        SectionCsvRecord record;
        record.line = label;
        record.rl = cell.y;
        record.localEast = cell.x;
        if (!(doi.active() && doi.masks(cell.x, cell.y)) && std::isfinite(cell.value)) {
            const double v = sectionCellValue(cell.value, storageKind, valueKind, scalar);
            if (std::isfinite(v))
                record.value = v;
        }
        // The map position comes from the line's stations, so cells beyond either end take the
        // coordinates of that end. Without any located station, east and north remain NaN.
        const StationPosition position = sectionPositionAtStation(line, cell.x);
        if (position.valid) {
            record.east = position.east;
            record.north = position.north;
        }
        record.localNorth = core::localNorthAt(line.stationDefinition, record.east, record.north);
        records.append(std::move(record));
    }
    *out = std::move(records);
    if (error)
        error->clear();
    return true;
}

bool rasteriseSectionCells(const QList<heatmap::HeatmapCell>& cells, double cellWidth, double cellHeight,
                           float nullValue, int storageKind, int valueKind, SectionRaster* out, QString* error,
                           const DoiLimit* doiLimit, double scalar)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!out)
        return fail(QStringLiteral("Internal error: raster output is null."));
    if (!std::isfinite(cellWidth) || !std::isfinite(cellHeight) || cellWidth <= 0.0 || cellHeight <= 0.0)
        return fail(QStringLiteral("Invalid section grid cell size."));

    const QRectF bounds = sectionCellBounds(cells);
    // Cells that all have zero width or height leave nothing to paint, which is reported as a
    // failure instead of giving an empty grid.
    if (bounds.isNull() || !bounds.isValid() || !(bounds.width() > 0.0) || !(bounds.height() > 0.0))
        return fail(QStringLiteral("Invalid section bounds."));
    // The rectangle's y grows with RL: its top() is the lowest RL.
    const double left = bounds.left();
    // In QRectF terms bottom() is the larger y, which here is the highest RL and so the top edge
    // of row 0.
    const double top = bounds.bottom();
    const double boundsWidth = bounds.width();
    const double boundsHeight = bounds.height();

    // Counted in doubles so that a tiny cell size cannot wrap; a grid that would not fit is
    // refused rather than cut to its first cells.
    const double columnCount = std::ceil(boundsWidth / cellWidth);
    // Rounding up keeps the far edge covered: bounds 95 high at cell height 10 give 10 rows, the
    // last reaching 5 below the lowest cell.
    const double rowCount = std::ceil(boundsHeight / cellHeight);
    // Negated comparisons refuse a NaN count as well. The casts to int below rely on this check
    // having passed.
    if (!(columnCount <= kMaxSectionGridCells) || !(rowCount <= kMaxSectionGridCells))
        return fail(QStringLiteral("Section grid exceeds 12000 x 12000 cells at this cell size."));

    SectionRaster raster;
    raster.columns = std::max(1, int(columnCount));
    raster.rows = std::max(1, int(rowCount));
    raster.originX = left;
    raster.originY = top;
    raster.cellWidth = cellWidth;
    raster.cellHeight = cellHeight;
    raster.nullValue = nullValue;
    // The grid starts out as all null, so whatever no cell paints stays null.
    raster.values = QList<float>(qsizetype(raster.columns) * raster.rows, nullValue);
    float* values = raster.values.data();

    const DoiLookup doi(doiLimit);
    for (const heatmap::HeatmapCell& cell : cells) {
        if (!std::isfinite(cell.x) || !std::isfinite(cell.y) || !std::isfinite(cell.width)
            || !std::isfinite(cell.height) || !std::isfinite(cell.value))
            continue;
        if (doi.active() && doi.masks(cell.x, cell.y))
            continue;
        // The value is converted before painting, so the grid holds the requested kind and not the
        // stored one.
        const double k = sectionCellValue(cell.value, storageKind, valueKind, scalar);
        const double hw = std::abs(cell.width) / 2.0;
        const double hh = std::abs(cell.height) / 2.0;
        if (!std::isfinite(k) || !(hw > 0.0) || !(hh > 0.0))
            continue;
        const double cx = heatmap::cellCentreX(cell);
        // Flooring the left edge and rounding up the right one paints every column the cell
        // touches, even in part. With left 0 and cell width 10, a cell from 18 to 32 gives 1 and
        // 4, that is columns 1 to 3.
        const double c0 = std::floor((cx - hw - left) / cellWidth);
        const double c1 = std::ceil((cx + hw - left) / cellWidth);
        // Rows count downwards from the top, so the cell's upper edge gives the first row. With
        // top 100 and cell height 5, a cell from RL 85 to 95 covers rows 1 and 2.
        const double r0 = std::floor((top - (cell.y + hh)) / cellHeight);
        const double r1 = std::ceil((top - (cell.y - hh)) / cellHeight);
        if (c1 <= 0 || c0 >= raster.columns || r1 <= 0 || r0 >= raster.rows)
            continue;
        // Clamped while still in doubles, so the casts get values within the grid. The end indices
        // are exclusive.
        const int firstColumn = int(std::max(c0, 0.0));
        const int endColumn = int(std::min(c1, double(raster.columns)));
        const int firstRow = int(std::max(r0, 0.0));
        const int endRow = int(std::min(r1, double(raster.rows)));
        const float value = float(k);
        for (int r = firstRow; r < endRow; ++r)
            std::fill(values + qsizetype(r) * raster.columns + firstColumn,
                      values + qsizetype(r) * raster.columns + endColumn, value);
    }
    *out = std::move(raster);
    if (error)
        error->clear();
    return true;
}

void clipSectionCellsToDepthLimit(QList<heatmap::HeatmapCell>& cells, const core::Line& line, double depth)
{
    // Negating the test makes a NaN depth leave the cells unchanged too.
    if (!(depth > 0.0))
        return;
    QList<std::pair<double, double>> ground;
    // Stations without a finite RL give no ground level. One without a station value is placed by
    // its index in the list.
    for (qsizetype i = 0; i < line.stations.size(); ++i) {
        const core::Station& s = line.stations[i];
        if (std::isfinite(s.rl))
            ground.append({std::isfinite(s.station) ? s.station : double(i), s.rl});
    }
    // Without any ground level there is nothing to measure the depth from, so the cells are
    // returned as they came.
    if (ground.isEmpty())
        return;
    std::stable_sort(ground.begin(), ground.end(),
                     [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                         return a.first < b.first;
                     });
    for (heatmap::HeatmapCell& cell : cells) {
        if (!std::isfinite(cell.x) || !std::isfinite(cell.y) || !std::isfinite(cell.height))
            continue;
        const std::optional<double> elevation = core::nearestPairValue(ground, cell.x);
        if (!elevation)
            continue;
        // With ground at 100 and depth 30 the limit is RL 70. A cell centred at 72 with height 10
        // spans 67 to 77 and is cut to height 7, centred at 73.5, so its top edge does not move.
        const double limit = *elevation - depth;
        const double hh = std::max(cell.height, 0.0) / 2.0;
        if (cell.y - hh >= limit)
            continue;
        const double cellTop = cell.y + hh;
        if (limit >= cellTop) {
            // Marks a cell lying wholly below the limit for the removal at the end.
            cell.height = 0.0;
        } else {
            cell.height = cellTop - limit;
            cell.y = limit + (cellTop - limit) / 2.0;
        }
    }
    // This also drops cells that arrived with a zero, negative or non-finite height, whatever
    // their depth.
    cells.removeIf([](const heatmap::HeatmapCell& cell) { return !std::isfinite(cell.height) || !(cell.height > 0.0); });
}

std::pair<double, double> typicalSectionCellSize(const core::Line& line)
{
    // Cells already held by the line are preferred; they are built from the line only when it has
    // none.
    const QList<heatmap::HeatmapCell> cells = line.cells.isEmpty() ? heatmap::buildSectionCells(line).cells : line.cells;
    QList<double> widths;
    QList<double> heights;
    widths.reserve(cells.size());
    heights.reserve(cells.size());
    for (const heatmap::HeatmapCell& cell : cells) {
        widths.append(std::abs(cell.width));
        heights.append(std::abs(cell.height));
    }
    return {positiveMedian(std::move(widths), 1.0), positiveMedian(std::move(heights), 1.0)};
}

QString formatCompactNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("NA");
    return core::formatFixedTrimmed(value, 3);
}

QColor mutedColour(const QColor& colour)
{
    int h = 0;
    int s = 0;
    int l = 0;
    int a = 0;
    colour.getHsl(&h, &s, &l, &a);
    // Saturation 200 becomes 80 and lightness 100 becomes 193. Hue and alpha pass through
    // unchanged, including the hue of -1 that Qt reports for greys.
    const int saturation = int(std::lround(s * 0.4));
    const int lightness = int(std::lround(l + (255 - l) * 0.6));
    return QColor::fromHsl(h, std::clamp(saturation, 0, 255), std::clamp(lightness, 0, 255), a);
}

}  // namespace processing
