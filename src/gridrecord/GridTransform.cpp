/*
 * Derives a new grid record from an existing one, either as the edge strength under a pair of 3 x
 * 3 kernels or as a thinned copy with fewer cells. Both read the raster through rasterValues, fill
 * a separate list of floats and find the finite range as they go. The result starts as a copy of
 * the source, gets the new cells and range, and is moved into `output` as the last step. A false
 * return therefore leaves `output` as it was.
 */
#include "gridrecord/GridTransform.h"

#include "gridrecord/GridLoad.h"
#include "gridrecord/GridRecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace grid {

namespace {

// Always false, so that a caller can set the message and return in one statement.
bool failTransform(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool completeRaster(const GridRecord& record)
{
    return record.rasterColumns > 0 && record.rasterRows > 0
           && record.rasterCells.size() == qsizetype(record.rasterColumns) * record.rasterRows;
}

// The raster's values row by row (NaN for empty cells), shared when it is stored as a lattice.
QList<float> rasterValues(const heatmap::CellArray& cells)
{
    // Sharing costs no copy, as long as the caller only reads the list.
    if (cells.isLattice() && !cells.isValidOnly())
        return cells.latticeValues();
    QList<float> values;
    values.reserve(cells.size());
    cells.forEach([&](const heatmap::HeatmapCell& cell) { values.append(float(cell.value)); });
    return values;
}

// The raster's cells with new values: a lattice keeps its geometry, a list its cells' places.
heatmap::CellArray withValues(const heatmap::CellArray& cells, QList<float> values)
{
    // `values` must have one entry per cell in the order rasterValues gives them, because they are
    // matched by position alone.
    if (cells.isLattice() && !cells.isValidOnly())
        return heatmap::CellArray::fromLattice(*cells.lattice(), std::move(values));
    QList<heatmap::HeatmapCell> list = cells.toList();
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].value = values[i];
    return heatmap::CellArray(std::move(list));
}

bool onGuiThread()
{
    // Without an application object there is no event loop to serve, so the answer is false.
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QString utcNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// Kernel weights row by row, from the window's upper left to its lower right: index 4 is the cell
// itself.
struct Weights {
    double x[9];
    double y[9];
};

// sqrt(gx^2 + gy^2) of one 3 x 3 window (a row above, b the cell's row, d below), the sums taken
// term by term in the weights' order. Float inputs times weights of at most 10 square far below
// the double limit: no overflow. An empty or infinite neighbour leaves NaN or infinity.
inline float magnitude(double a0, double a1, double a2, double b0, double b1, double b2, double d0, double d1,
                       double d2, const Weights& w)
{
    // The sums are not normalised or divided by the cell size. On values rising by 1 per column,
    // the Sobel weights give gx = 2 + 4 + 2 = 8 and gy = 0, so the result is 8; Scharr gives 32
    // and Prewitt 6.
    const double gx = a0 * w.x[0] + a1 * w.x[1] + a2 * w.x[2] + b0 * w.x[3] + b1 * w.x[4] + b2 * w.x[5]
                      + d0 * w.x[6] + d1 * w.x[7] + d2 * w.x[8];
    const double gy = a0 * w.y[0] + a1 * w.y[1] + a2 * w.y[2] + b0 * w.y[3] + b1 * w.y[4] + b2 * w.y[5]
                      + d0 * w.y[6] + d1 * w.y[7] + d2 * w.y[8];
    return float(std::sqrt(gx * gx + gy * gy));
}

// One output row from the rows above, at and below it (borders repeated).
void convolveRow(const float* __restrict up, const float* __restrict mid, const float* __restrict down, int columns,
                 const Weights& weights, float* __restrict target)
{
    const Weights w = weights;
    const auto at = [&](int left, int centre, int right) {
        return magnitude(up[left], up[centre], up[right], mid[left], mid[centre], mid[right], down[left],
                         down[centre], down[right], w);
    };
    // The two end cells are done apart so that the loop below needs no border test. With a single
    // column, all three positions are column 0 and gx comes out as 0.
    target[0] = at(0, 0, std::min(1, columns - 1));
    if (columns > 1)
        target[columns - 1] = at(columns - 2, columns - 1, columns - 1);
    for (int c = 1; c < columns - 1; ++c)
        target[c] = magnitude(up[c - 1], up[c], up[c + 1], mid[c - 1], mid[c], mid[c + 1], down[c - 1], down[c],
                              down[c + 1], w);
}

// Bit pattern of positive infinity. With the sign bit masked off, every finite float lies below it
// and every NaN above.
constexpr std::int32_t kInfinityBits = 0x7f800000;

// Empties every cell of the row that is not finite (one NaN for all) and widens the range of the
// finite ones in bit form; the number of finite cells.
qsizetype finishRow(float* __restrict row, int columns, std::int32_t* lowBits, std::int32_t* highBits)
{
    // Relies on the row holding no negative finite values, since their bits would compare as
    // negative integers and spoil the range.
    const std::int32_t nanBits = std::bit_cast<std::int32_t>(std::numeric_limits<float>::quiet_NaN());
    std::int32_t low = *lowBits;
    std::int32_t high = *highBits;
    std::int32_t count = 0;
    for (int c = 0; c < columns; ++c) {
        std::int32_t bits;
        // Copying the bytes is the permitted way to read a float's bits; a pointer cast would
        // break the aliasing rules.
        std::memcpy(&bits, row + c, sizeof bits);
        // All ones for a finite cell, masks instead of branches so the loop vectorises.
        const std::int32_t keep = -std::int32_t((bits & 0x7fffffff) < kInfinityBits);
        // For 1.0f `keep` is all ones and the bits stay; for infinity or NaN it is 0 and the one
        // NaN pattern replaces them.
        bits = (bits & keep) | (nanBits & ~keep);
        std::memcpy(row + c, &bits, sizeof bits);
        // An emptied cell offers infinity to the minimum and 0 to the maximum, so it changes
        // neither.
        low = std::min(low, (bits & keep) | (kInfinityBits & ~keep));
        high = std::max(high, bits & keep);
        // `keep` is -1 for a finite cell, so subtracting it counts one.
        count -= keep;
    }
    *lowBits = low;
    *highBits = high;
    return count;
}

}  // namespace

// Ensures a range has some width for later scaling: 5..5 becomes 5..6. Values within about one
// part in 10^12 count as equal too, so 1000 and 1000 + 1e-10 become 1000..1001.
void widenEqualRange(double* minimum, double* maximum)
{
    const double a = *minimum, b = *maximum;
    if (std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b)) || a == b)
        *maximum = a + 1.0;
}

// The name is matched without regard to case or surrounding blanks. An unknown one returns the
// kernel without setting `valid`, which the caller has to test.
CustomConvolutionKernel customConvolutionKernel(const QString& method)
{
    CustomConvolutionKernel k;
    const QString m = method.trimmed().toLower();
    if (m == QLatin1String("custom-convolution-sobel")) {
        k.label = QStringLiteral("Sobel");
        k.x = {-1, 0, 1, -2, 0, 2, -1, 0, 1};
        k.y = {1, 2, 1, 0, 0, 0, -1, -2, -1};
    } else if (m == QLatin1String("custom-convolution-scharr")) {
        k.label = QStringLiteral("Scharr");
        k.x = {-3, 0, 3, -10, 0, 10, -3, 0, 3};
        k.y = {3, 10, 3, 0, 0, 0, -3, -10, -3};
    } else if (m == QLatin1String("custom-convolution-prewitt")) {
        k.label = QStringLiteral("Prewitt");
        k.x = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
        k.y = {1, 1, 1, 0, 0, 0, -1, -1, -1};
    } else {
        return k;
    }
    k.method = m;
    k.valid = true;
    return k;
}

// A cancelled run returns false with an empty error, which tells it from a failure. The trace is
// filled only once all rows are done, so it stays empty after a cancel or a refused input.
// `error`, `trace` and `cancel` may be null.
bool runCustomConvolution(const GridRecord& source, const QString& method, GridRecord* output, QString* error,
                          QString* trace, const std::atomic_bool* cancel)
{
    if (error)
        error->clear();
    if (trace)
        trace->clear();
    if (!output)
        return failTransform(error, QStringLiteral("Internal error: missing output record."));
    const CustomConvolutionKernel kernel = customConvolutionKernel(method);
    if (!kernel.valid)
        return failTransform(error, QStringLiteral("Unsupported convolution method: %1").arg(method));
    if (!completeRaster(source))
        return failTransform(error, QStringLiteral("Selected grid does not have a complete sampled raster."));
    const int columns = source.rasterColumns;
    const int rows = source.rasterRows;
    QStringList lines{QStringLiteral("start=%1").arg(utcNow()), QStringLiteral("method=%1").arg(kernel.method),
                      QStringLiteral("path=custom"), QStringLiteral("kernel=%1").arg(kernel.label),
                      QStringLiteral("cols=%1").arg(columns), QStringLiteral("rows=%1").arg(rows)};

    // Results go to a separate list because each row still needs the unchanged values of the row
    // above it.
    const QList<float> in = rasterValues(source.rasterCells);
    QList<float> out(in.size());
    const float* v = in.constData();
    float* o = out.data();
    const bool yield = onGuiThread();
    QElapsedTimer clock;
    clock.start();
    // Finite magnitudes are never negative, so their bit patterns order as their values do.
    std::int32_t lowBits = kInfinityBits;
    std::int32_t highBits = 0;
    qsizetype finite = 0;
    Weights w;
    std::copy(kernel.x.begin(), kernel.x.end(), w.x);
    std::copy(kernel.y.begin(), kernel.y.end(), w.y);
    // Rows come in blocks of about a quarter of a million cells between event-loop and cancel checks.
    const int blockRows = std::max(1, 262144 / columns);
    // 1000 columns give blocks of 262 rows; a grid wider than 262144 still advances one row at a
    // time.
    for (int blockStart = 0; blockStart < rows; blockStart += blockRows) {
        // Only the GUI thread handles events, at most about every 40 ms. Handlers can run
        // arbitrary slots here, so `source` and `output` must stay alive throughout.
        if (yield && clock.elapsed() >= 40) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            clock.restart();
        }
        if (cancel && cancel->load())
            return false;
        const int blockEnd = std::min(rows, blockStart + blockRows);
        for (int r = blockStart; r < blockEnd; ++r) {
            float* target = o + qsizetype(r) * columns;
            // The row above the first and the row below the last are clamped to the border row, as
            // the columns are in convolveRow.
            convolveRow(v + qsizetype(std::max(r - 1, 0)) * columns, v + qsizetype(r) * columns,
                        v + qsizetype(std::min(r + 1, rows - 1)) * columns, columns, w, target);
            // Has to follow the convolution of the same row, because it turns infinite sums into
            // empty cells before they can reach the range.
            finite += finishRow(target, columns, &lowBits, &highBits);
        }
    }
    double lo = std::bit_cast<float>(lowBits);
    double hi = std::bit_cast<float>(highBits);
    const auto handBack = [&] {
        lines << QStringLiteral("end=%1").arg(utcNow());
        if (trace)
            *trace = lines.join(QLatin1Char('\n'));
    };
    // Tested before the range is used: with no finite cell, the low end is still infinity.
    if (finite == 0) {
        lines << QStringLiteral("result=empty");
        handBack();
        return failTransform(error, QStringLiteral("Convolution did not produce any finite output cells."));
    }
    widenEqualRange(&lo, &hi);
    GridRecord result = source;
    result.rasterCells = withValues(source.rasterCells, std::move(out));
    result.cells = result.rasterCells.validCells();
    // The copy brought along everything worked out from the old values. Gradients, their scale,
    // statistics and clip limits are dropped so that they are worked out again from the new ones.
    result.gradientsValid = false;
    result.gradientX.clear();
    result.gradientY.clear();
    result.gradientMask.clear();
    result.gradientScale.reset();
    result.statisticsValid = false;
    result.percentClipCache = {};
    result.dataMin = result.rangeMin = lo;
    result.dataMax = result.rangeMax = hi;
    applyCellPreview(&result);
    lines << QStringLiteral("result=ok finite_cells=%1").arg(result.cells.size());
    handBack();
    *output = std::move(result);
    return true;
}

// The factor applies to each side, so cells shrink by its square: 10 million need ceil(sqrt(2.5))
// = 2 and become 2.5 million.
int transformSubsampleFactor(qint64 cells)
{
    constexpr qint64 kLimit = 4000000;
    if (cells <= kLimit)
        return 1;
    int factor = std::max(1, int(std::ceil(std::sqrt(double(cells) / double(kLimit)))));
    // The square root of a double can land a hair low; the factor must bring the cells to the limit.
    while (qint64(factor) * factor * kLimit < cells)
        ++factor;
    return factor;
}

// Takes one source cell per block of factor x factor without averaging. An empty sample thus stays
// empty even if its neighbours hold values.
bool subsampleGridRecord(const GridRecord& source, int factor, GridRecord* output, QString* error)
{
    const auto refuse = [&] {
        return failTransform(error, QStringLiteral("Unable to build a subsampled raster for transform."));
    };
    if (!completeRaster(source) || factor < 1 || !output)
        return refuse();
    const int columns = source.rasterColumns;
    const int rows = source.rasterRows;
    const heatmap::CellArray& cells = source.rasterCells;
    const heatmap::HeatmapCell first = cells.at(0);
    // Steps between cell centres along a row and down a column.
    const heatmap::HeatmapCell right = cells.at(columns > 1 ? 1 : 0);
    const heatmap::HeatmapCell below = cells.at(rows > 1 ? qsizetype(columns) : 0);
    // A single column or row has no neighbour to measure a step from, so the cell's own size is
    // used, or 1 when that is not finite. The row step is negative, which places further rows at
    // lower y.
    const double colX = columns > 1 ? right.x - first.x : (std::isfinite(first.width) ? first.width : 1.0);
    const double colY = columns > 1 ? right.y - first.y : 0.0;
    const double rowX = rows > 1 ? below.x - first.x : 0.0;
    const double rowY = rows > 1 ? below.y - first.y : -(std::isfinite(first.height) ? first.height : 1.0);
    // Rounds up so that a partial block at the edge keeps a cell: 10 columns at factor 4 give 3.
    // The new lattice then spans 12 old widths, a little past the source.
    const int outColumns = (columns + factor - 1) / factor;
    const int outRows = (rows + factor - 1) / factor;
    heatmap::CellLattice lattice;
    // Cell positions are centres, so the corner lies half a step back along both directions. It
    // uses the unscaled steps, which keeps the outer corner where the source has it.
    lattice.cornerX = first.x - 0.5 * (colX + rowX);
    lattice.cornerY = first.y - 0.5 * (colY + rowY);
    lattice.columnStepX = colX * factor;
    lattice.columnStepY = colY * factor;
    lattice.rowStepX = rowX * factor;
    lattice.rowStepY = rowY * factor;
    // A size that is not finite or not positive is passed on unchanged, since multiplying it would
    // give it no meaning.
    const auto scaled = [&](double size) { return std::isfinite(size) && size > 0 ? size * factor : size; };
    lattice.cellWidth = scaled(first.width);
    lattice.cellHeight = scaled(first.height);
    lattice.columns = outColumns;
    lattice.rows = outRows;

    const QList<float> in = rasterValues(cells);
    QList<float> values(qsizetype(outColumns) * outRows);
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    const int middle = factor / 2;
    for (int r = 0; r < outRows; ++r) {
        // 10 rows at factor 4 read rows 2, 6 and 9: the last would be 10 and is held at the
        // border.
        const int sourceRow = std::min(rows - 1, r * factor + middle);
        for (int c = 0; c < outColumns; ++c) {
            const int sourceColumn = std::min(columns - 1, c * factor + middle);
            const float value = in[qsizetype(sourceRow) * columns + sourceColumn];
            if (std::isfinite(value)) {
                lo = std::min(lo, double(value));
                hi = std::max(hi, double(value));
                values[qsizetype(r) * outColumns + c] = value;
            } else {
                values[qsizetype(r) * outColumns + c] = std::numeric_limits<float>::quiet_NaN();
            }
        }
    }
    // Also refuses when the source has values but none of the sampled cells does.
    if (values.isEmpty() || !std::isfinite(lo) || !std::isfinite(hi))
        return refuse();
    widenEqualRange(&lo, &hi);
    GridRecord result = source;
    result.rasterCells = heatmap::CellArray::fromLattice(lattice, std::move(values));
    result.cells = result.rasterCells.validCells();
    // Both pairs of dimensions must match the new cell list, because completeRaster and the
    // renderer compare its length with their product.
    result.rasterColumns = result.columns = outColumns;
    result.rasterRows = result.rows = outRows;
    result.dataMin = result.rangeMin = lo;
    result.dataMax = result.rangeMax = hi;
    result.gradientsValid = false;
    result.statisticsValid = false;
    *output = std::move(result);
    return true;
}

}  // namespace grid
