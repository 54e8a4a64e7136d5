/*
 * Turns a value grid into a picture: each pixel takes the palette colour of one cell and is
 * lightened or darkened by how that cell's slope faces the sun. Gradients and their scale are
 * worked out on first use and stored in the record, while the optional cache keeps what stays the
 * same as the sun moves. The two workload functions at the end do no drawing; they estimate the
 * cost of a refresh and turn it into a delay. Picture sizes come from shadedImageSize in both
 * parts, so estimate and drawing agree.
 */
#include "gridrecord/GridShading.h"

#include "gridrecord/GridComputations.h"
#include "gridrecord/GridLoad.h"
#include "ui/common/ColourRangeMath.h"
#include "ui/common/LutColourMath.h"
#include "views/TerrariumRendering.h"

#include <algorithm>
#include <cmath>

namespace grid {

// 3000 x 1000 with a largest side of 512 gives 512 x 171. The lower bound of 1 matters for thin
// grids: 10000 x 1 would otherwise round to a height of 0.
QSize shadedImageSize(int columns, int rows, int largestSide)
{
    const int larger = std::max(columns, rows);
    if (largestSide <= 0 || largestSide >= larger)
        return QSize(columns, rows);
    const double scale = double(largestSide) / larger;
    return QSize(std::max(1, int(std::lround(columns * scale))), std::max(1, int(std::lround(rows * scale))));
}

QImage renderShadedRecordImage(GridRecord* record, const QList<QRgb>& table, const ui::SunShadingSettings& sun,
                               int largestSide)
{
    return renderShadedRecordImage(record, table, sun, largestSide, nullptr);
}

QImage renderShadedRecordImage(GridRecord* record, const QList<QRgb>& table, const ui::SunShadingSettings& sun,
                               int largestSide, ShadedNormalCache* cache)
{
    if (!record || record->imageRaster || table.isEmpty())
        return {};
    const int columns = record->rasterColumns;
    const int rows = record->rasterRows;
    const heatmap::CellArray& cells = record->rasterCells;
    if (columns <= 1 || rows <= 1 || cells.size() != qsizetype(columns) * rows)
        return {};
    // If the gradients cannot be worked out, the scale below becomes 0 and the picture shows the
    // plain palette colours.
    if (!record->gradientsValid || record->gradientX.size() != cells.size())
        computeGradientField(false, columns, rows, cells, &record->gradientsValid, &record->gradientX,
                             &record->gradientY, &record->gradientMask);
    if (!record->gradientScale)
        record->gradientScale = record->gradientsValid
                                    ? ui::slopeMagnitudeP90(record->gradientX, record->gradientY, record->gradientMask)
                                    : 0.0;
    const double w = *record->gradientScale;

    // A direction that is not finite falls back to 90 degrees azimuth and 45 elevation, as
    // std::clamp would let NaN through.
    const double azimuth = std::isfinite(sun.azimuth) ? sun.azimuth : 90.0;
    const double elevation = std::clamp(std::isfinite(sun.elevation) ? sun.elevation : 45.0, 0.0, 90.0);
    const double strength = std::clamp(sun.strength, 0.0, 1.0);
    const double ambient = std::clamp(sun.ambient, 0.0, 1.0);
    const double relief = std::clamp(sun.relief, 1.0, 100.0);
    const double gamma = std::clamp(sun.gamma, 0.6, 1.2);
    const double vibrance = std::clamp(sun.vibrance, 0.0, 0.6);
    const auto [lo, hi] = record->autoRange ? ui::makeIncreasingRange(record->dataMin, record->dataMax)
                                            : ui::makeIncreasingRange(record->rangeMin, record->rangeMax);
    // Keeps the division by the span defined when the range is practically empty.
    const double span = std::max(hi - lo, 1e-12);

    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    // Unit vector towards the sun, with azimuth clockwise from the y axis: azimuth 90 and
    // elevation 45 give about (0.707, 0, 0.707).
    double lx = std::sin(azimuth * kDegree) * std::cos(elevation * kDegree);
    double ly = std::cos(azimuth * kDegree) * std::cos(elevation * kDegree);
    double lz = std::sin(elevation * kDegree);
    const double length = std::sqrt(lx * lx + ly * ly + lz * lz);
    if (length <= 1e-12) {
        lx = ly = 0.0;
        lz = 1.0;
    } else {
        lx /= length;
        ly /= length;
        lz /= length;
    }
    // Relief 20 leaves the scaled gradients as they are; the allowed 1..100 become factors
    // 0.05..5.
    const double f = relief / 20.0;
    const std::array<float, 4096> curve = ui::makeShadingGammaTable(gamma);
    // A positive scale is required because the gradients are divided by it in both loops below.
    const bool shade = w > 0 && strength > 0 && record->gradientsValid;
    // Only relief above 20 adds strength here. Relief 60, ambient 0.25 and strength 0.8 give (2 *
    // 0.2 + 1) * (0.75 * 0.8) = 0.84.
    const double shadeScale = (std::max(f - 1.0, 0.0) * 0.2 + 1.0) * ((1.0 - ambient) * strength);
    const bool interpolate = sun.snowCap > 0;
    const int last = std::max(int(table.size()) - 1, 1);

    const QSize size = shadedImageSize(columns, rows, largestSide);
    QImage image(size, QImage::Format_RGBA8888);
    // Empty cells are skipped by the drawing loop, so this fill is what makes them transparent.
    image.fill(Qt::transparent);
    const bool lattice = cells.isLattice();
    const float* values = lattice ? cells.latticeValues().constData() : nullptr;
    // Rows are shared out to the cores; each writes only its own lines, the rest is read-only.
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const float* gradientX = record->gradientX.constData();
    const float* gradientY = record->gradientY.constData();
    // The cell under the pixel's centre: 10 columns drawn in 4 pixels read cells 1, 3, 6 and 8,
    // and at full size pixel i reads cell i. The drawing loop repeats this formula, and both must
    // stay equal or the cached lengths belong to other cells.
    const auto cellOf = [&](int i, int j) {
        const qsizetype row = qsizetype(rows) * (2 * i + 1) / (2 * size.height());
        const qsizetype column = qsizetype(columns) * (2 * j + 1) / (2 * size.width());
        return row * columns + column;
    };
    // The normal lengths depend on the gradients, their scale and the relief, not on the sun.
    const double* lengths = nullptr;
    if (cache && shade) {
        // Comparing addresses is enough because the lists share their data: while the cache holds
        // its share, a write to the record's list moves that list to a new buffer. Only X is
        // compared, which relies on X and Y being replaced together.
        const bool kept = cache->gradientX.constData() == record->gradientX.constData()
                          && cache->gradientX.size() == record->gradientX.size() && cache->size == size
                          && cache->scale == w && cache->relief == f;
        if (!kept) {
            cache->gradientX = record->gradientX;
            cache->size = size;
            cache->scale = w;
            cache->relief = f;
            cache->lengths.resize(qsizetype(size.width()) * size.height());
            // Taken once before the rows are shared out, since data() on a shared list may detach
            // it.
            double* out = cache->lengths.data();
            forRowBands(size.height(), size.width(), [&](int firstRow, int endRow) {
                for (int i = firstRow; i < endRow; ++i) {
                    for (int j = 0; j < size.width(); ++j) {
                        const qsizetype cell = cellOf(i, j);
                        const double gx = gradientX[cell] / w * f;
                        const double gy = gradientY[cell] / w * f;
                        out[qsizetype(i) * size.width() + j] = std::hypot(std::hypot(gx, gy), 1.0);
                    }
                }
            });
        }
        lengths = cache->lengths.constData();
    }
    forRowBands(size.height(), size.width(), [&](int firstRow, int endRow) {
        for (int i = firstRow; i < endRow; ++i) {
            uchar* line = bits + qsizetype(i) * stride;
            const qsizetype row = qsizetype(rows) * (2 * i + 1) / (2 * size.height());
            for (int j = 0; j < size.width(); ++j) {
                const qsizetype column = qsizetype(columns) * (2 * j + 1) / (2 * size.width());
                const qsizetype cell = row * columns + column;
                const double value = lattice ? double(values[cell]) : cells.at(cell).value;
                if (!std::isfinite(value))
                    continue;
                // Values outside the range take the first or last colour.
                const double t = std::clamp((value - lo) / span, 0.0, 1.0);
                // Nearest entry: 5 colours and t = 0.6 give int(2.9) = 2. With a single colour
                // `last` is 1, and the remainder brings the index back to 0.
                const QRgb colour = interpolate ? lutColourAt(table, t).rgb()
                                                : table[std::min(last, std::max(0, int(last * t + 0.5)))
                                                        % int(table.size())];
                double F = 0.0;
                if (shade) {
                    const double gx = gradientX[cell] / w * f;
                    const double gy = gradientY[cell] / w * f;
                    const double m =
                        lengths ? lengths[qsizetype(i) * size.width() + j] : std::hypot(std::hypot(gx, gy), 1.0);
                    // Cosine between the surface normal (-gx, -gy, 1) and the sun. Subtracting the
                    // flat-ground value lz makes s zero on level cells, positive on those turned
                    // to the sun and negative on those turned away. With the sun at 90/45, gx = -1
                    // and gy = 0 give c = 1 and s = 0.293, entry 1199 of the curve.
                    const double c = (-gx * lx - gy * ly + lz) / m;
                    const double s = std::max(c, 0.0) - lz;
                    const double k = std::copysign(double(curve[size_t(std::clamp(std::abs(s), 0.0, 1.0) * 4095 + 0.5)]), s);
                    F = std::clamp(shadeScale * k, -1.0, 1.0);
                }
                double ch[3] = {double(qRed(colour)), double(qGreen(colour)), double(qBlue(colour))};
                // Negative F blends towards black and positive F towards white: 100 becomes 50 at
                // -0.5 and 177.5 at 0.5.
                for (double& v : ch)
                    v = F < 0 ? v * (1 + F) : v + (255 - v) * F;
                const double mean = (ch[0] + ch[1] + ch[2]) / 3.0;
                // Spreads the channels away from their mean, by up to 1.6 times at full shading,
                // to offset the greying of the blend. It can leave 0..255, hence the clamp before
                // the conversion to a byte.
                const double g = std::abs(F) * vibrance + 1.0;
                uchar* px = line + 4 * j;
                for (int k = 0; k < 3; ++k)
                    px[k] = uchar(std::lround(std::clamp((ch[k] - mean) * g + mean, 0.0, 255.0)));
                px[3] = 255;
            }
        }
    });
    return image;
}

// A 10000 x 10000 grid adds 262144 of work for its 512 x 512 preview, or all 100 million cells
// when grouped. `grouped` must therefore be set before the first grid is added.
void addToShadingWorkload(ShadingWorkload* workload, int columns, int rows)
{
    const qint64 cells = qint64(columns) * rows;
    const QSize preview = shadedImageSize(columns, rows, 512);
    const qint64 work = workload->grouped ? cells : std::min(cells, qint64(preview.width()) * preview.height());
    workload->totalCells += cells;
    workload->totalWork += std::max<qint64>(work, 4096);
    ++workload->records;
}

int sunShadingDelayMs(const ShadingWorkload& workload, double observedPreviewMs,
                      std::optional<quint64> availableBytes, int idealThreads)
{
    // Gives 0.5 to 2, so a load of 1 means 262144 units of work or 4 million cells at four
    // threads.
    const double threads = std::clamp(idealThreads, 2, 8) * 0.25;
    double load = std::max(double(workload.totalWork) / (threads * 262144.0),
                           double(workload.totalCells) / (threads * 4000000.0));
    // Sets 8 bytes per cell against a sixteenth of the free memory; the inner maximum avoids
    // dividing by zero.
    if (availableBytes)
        load = std::max(load, double(workload.totalCells) * 8.0 / std::max(double(*availableBytes) / 16.0, 1.0));
    // Both must hold: a light load still waits if previews have been measured at 40 ms or more.
    if (load <= 1.0 && observedPreviewMs < 40.0)
        return 0;
    // A load of 2 with 100 ms previews gives max(200, 360) = 360 ms.
    return std::clamp(int(std::ceil(std::max(2.0 * observedPreviewMs, 180.0 * load))), 180, 500);
}

}  // namespace grid
