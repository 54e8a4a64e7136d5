#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <limits>
#include <optional>
#include <utility>

namespace core {
struct Line;
}
namespace heatmap {
struct HeatmapCell;
}

namespace processing {

// Refusal for sections that would need more cells than a section grid may hold.
inline constexpr int kMaxSectionGridCells = 12000;

// One CSV row of a section: a cell's position and value (NaN when masked or not computable).
struct SectionCsvRecord {
    QString line;
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double localEast = std::numeric_limits<double>::quiet_NaN();
    double localNorth = std::numeric_limits<double>::quiet_NaN();
    double value = std::numeric_limits<double>::quiet_NaN();
};

// A regular section grid: row 0 is the top (highest RL), each row left to right in station.
struct SectionRaster {
    int columns = 0;
    int rows = 0;
    double originX = 0.0;  // station of the left edge of column 0
    double originY = 0.0;  // RL of the top edge of row 0
    double cellWidth = 1.0;
    double cellHeight = 1.0;
    float nullValue = -99999.9f;
    QList<float> values;
};

// The depth-of-investigation limit: (station, RL) points in any order; null for none.
using DoiLimit = QList<QPointF>;

// Value kinds: 0 resistivity, 1 log resistivity, 2 conductivity, 3 log conductivity.
QString sectionValueKindLabel(int kind);
// The unit of a value kind's cells, as a legend states it: resistivity in ohm-m, conductivity
// (its inverse) in S/m, and their base-10 logarithms.
QString sectionValueKindUnits(int kind);
QString sectionValueKindToken(int kind);
// A stored CDI value in the requested kind; NaN when it cannot be decoded or the kind is unknown.
double sectionCellValue(double storedValue, int storageKind, int valueKind, double scalar);

// The union of the cells' rectangles (y = RL, growing upwards); null when no cell is usable.
QRectF sectionCellBounds(const QList<heatmap::HeatmapCell>& cells);

// RL of the DOI limit at a station, interpolated between its finite points; none with fewer
// than two finite points or a non-finite station.
std::optional<double> doiLimitAtStation(const DoiLimit* limit, double station);

// One record per cell with a finite centre; cells below the DOI limit keep a NaN value.
bool buildSectionCsvRecords(const core::Line& line, int lineIndex, const QList<heatmap::HeatmapCell>& cells,
                            int storageKind, int valueKind, QList<SectionCsvRecord>* out, QString* error,
                            const DoiLimit* doiLimit, double scalar);

// Paints the cells into a grid covering their union at the given cell size; later cells win.
// Refuses a grid that would need more than 12000 columns or rows.
bool rasteriseSectionCells(const QList<heatmap::HeatmapCell>& cells, double cellWidth, double cellHeight,
                           float nullValue, int storageKind, int valueKind, SectionRaster* out, QString* error,
                           const DoiLimit* doiLimit, double scalar);

// Cuts the cells at `depth` below the ground of their nearest station; cells left without
// height are removed. A depth not above 0 changes nothing.
void clipSectionCellsToDepthLimit(QList<heatmap::HeatmapCell>& cells, const core::Line& line, double depth);

// Median cell width and height of the line's section (1 when nothing can be measured).
std::pair<double, double> typicalSectionCellSize(const core::Line& line);

// Three decimals with trailing zeros dropped; "NA" when not finite.
QString formatCompactNumber(double value);
// The colour faded: saturation times 0.4, lightness moved 60 % towards white.
QColor mutedColour(const QColor& colour);

}  // namespace processing
