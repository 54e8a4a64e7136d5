/*
 * Turns Terrarium elevation tiles into coloured, optionally sun-shaded relief, and provides
 * gradient and point-sampling helpers. Rendering lays the tiles out as one mosaic, decodes their
 * pixels into shared floats with NaN for gaps, takes a slope scale from a sample of cells, and
 * then paints each tile from that mosaic. Sharing the mosaic lets a slope at a tile's border use
 * the neighbouring tile's heights. The order matters: layout fixes the sizes, and the cell steps
 * and elevations must be ready before slopes are taken. The tile images are replaced only at the
 * end, so an earlier failure leaves them as they were.
 */
#include "views/TerrariumRendering.h"

#include "ui/common/LutColourMath.h"
#include "ui/common/TerrainGradientRule.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

QString trTerrariumRendering(const char* text)
{
    return QCoreApplication::translate("ui::TerrariumRendering", text);
}

// Limits the rectangle around all tiles, gaps included, not just the tiles present. At four bytes
// per elevation the largest mosaic takes 128 MB, and with 256-pixel tiles it spans at most 488
// positions.
constexpr qint64 kMaxMosaicPixels = 32000000;

// Widening to double before multiplying keeps the squares of large floats from overflowing.
double magnitude(float x, float y)
{
    return std::sqrt(double(x) * x + double(y) * y);
}

// The 90th percentile of the kept magnitudes (reordered); 0 for none.
double ninetiethPercentile(std::vector<double>& kept)
{
    if (kept.empty())
        return 0.0;
    // The index rounds down: ten values give 9 * 9 / 10 = 8, the ninth smallest, and a single
    // value gives 0.
    const size_t at = (kept.size() - 1) * 9 / 10;
    std::nth_element(kept.begin(), kept.begin() + qsizetype(at), kept.end());
    return kept[at];
}

// Returning false lets callers report and leave in one statement; a null error pointer just drops
// the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

namespace {

// Stays empty at mosaic positions where no tile lies, so it may be indexed only for a cell of an
// existing tile.
struct TileSteps {
    std::vector<CellStep> alongRow;     // per row of the tile
    std::vector<CellStep> alongColumn;  // per column of the tile
};

// A row-major grid of positioned elevations held in full.
struct PointGrid {
    // Held by reference, so the list must outlive this view.
    const QList<TerrainPoint>& points;
    int columns;
    int rows;

    const TerrainPoint& at(int r, int c) const { return points[c + qsizetype(r) * columns]; }
    // The bounds are tested before the point is read, so neighbours beyond the grid may be asked
    // about, negative indices included.
    bool usable(int r, int c) const
    {
        return r >= 0 && r < rows && c >= 0 && c < columns && std::isfinite(at(r, c).elevation);
    }
    void position(int r, int c, double* x, double* y) const
    {
        *x = at(r, c).easting;
        *y = at(r, c).northing;
    }
    double elevation(int r, int c) const { return at(r, c).elevation; }
};

}  // namespace

// The outputs are cleared before the grid is checked, so a wrong size leaves them empty. A grid
// without one finite elevation also returns false, but then with zero-filled outputs of full
// length.
bool computeTerrainGradients(const QList<TerrainPoint>& grid, int width, int height, QList<float>* gradientX,
                             QList<float>* gradientY, QByteArray* validMask)
{
    if (!gradientX || !gradientY || !validMask)
        return false;
    gradientX->clear();
    gradientY->clear();
    validMask->clear();
    if (width <= 1 || height <= 1 || grid.size() != qsizetype(width) * height)
        return false;
    const qsizetype n = grid.size();
    gradientX->fill(0.0f, n);
    gradientY->fill(0.0f, n);
    validMask->fill('\0', n);
    const PointGrid view{grid, width, height};
    float* gx = gradientX->data();
    float* gy = gradientY->data();
    char* mask = validMask->data();
    bool any = false;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (!view.usable(row, column))
                continue;
            const qsizetype i = column + qsizetype(row) * width;
            any = true;
            // The mask records that the cell's own elevation is finite and says nothing about its
            // gradient, which is why slopeMagnitudeP90 tests the gradients again.
            mask[i] = 1;
            cellGradient(view, row, column, gx + i, gy + i);
        }
    }
    return any;
}

// Works in two passes, counting the sloping cells first so that the second can pick an even sample
// of them. Flat cells are left out, as they would pull the percentile towards zero. Lists of
// unequal length give 0.
double slopeMagnitudeP90(const QList<float>& gradientX, const QList<float>& gradientY, const QByteArray& validMask)
{
    const qsizetype n = gradientX.size();
    if (n <= 0 || gradientY.size() != n || validMask.size() != n)
        return 0.0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // Squared: the same test as on the magnitude, without a root per cell.
        const double x = gradientX[i];
        const double y = gradientY[i];
        const double m2 = x * x + y * y;
        count += validMask[i] && std::isfinite(m2) && m2 > 0 ? 1 : 0;
    }
    if (count == 0)
        return 0.0;
    // Division rounding up keeps at most 65536 values: 65536 cells give a stride of 1, while 65537
    // give 2 and keep 32769.
    const qsizetype stride = std::max<qsizetype>(1, (count + 65535) / 65536);
    std::vector<double> kept;
    kept.reserve(size_t(count / stride + 1));
    qsizetype seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double x = gradientX[i];
        const double y = gradientY[i];
        const double m2 = x * x + y * y;
        // Must stay the same test as in the counting loop, or the stride would no longer match the
        // number of cells sampled.
        if (!(validMask[i] && std::isfinite(m2) && m2 > 0))
            continue;
        if (seen++ % stride == 0)
            kept.push_back(magnitude(gradientX[i], gradientY[i]));
    }
    return ninetiethPercentile(kept);
}

// Entry i stands for the input i / 4095, so the last entry is exactly 1. With a gamma of 2, entry
// 2048 holds about 0.25.
std::array<float, 4096> makeShadingGammaTable(double gamma)
{
    std::array<float, 4096> table{};
    for (int i = 0; i < 4096; ++i)
        table[size_t(i)] = float(std::pow(i / 4095.0, gamma));
    return table;
}

// Coordinates outside the world are clamped to its border pixels rather than rejected. The size
// test has to come first, because clamping to an upper bound below zero is undefined.
std::optional<float> TerrariumTileSampler::elevationAt(qint64 pixelX, qint64 pixelY) const
{
    if (worldSize <= 0 || tileSize <= 0)
        return std::nullopt;
    pixelX = std::clamp<qint64>(pixelX, 0, worldSize - 1);
    pixelY = std::clamp<qint64>(pixelY, 0, worldSize - 1);
    // Splits a global pixel into tile and offset: with 256-pixel tiles, pixel 300 lies in tile 1
    // at offset 44.
    const auto it = tiles.constFind(terrariumTileKey(int(pixelX / tileSize), int(pixelY / tileSize)));
    if (it == tiles.constEnd())
        return std::nullopt;
    // Tiles are stored as ARGB32 by their users; pixel() handles any other format.
    const int px = int(pixelX % tileSize);
    const int py = int(pixelY % tileSize);
    const QRgb pixel = it->format() == QImage::Format_ARGB32 ? reinterpret_cast<const QRgb*>(it->constScanLine(py))[px]
                                                              : it->pixel(px, py);
    const int alpha = qAlpha(pixel);
    if (alpha == 255)
        return float(terrariumElevation(pixel));
    // Blended colour channels no longer encode a height, so the message is set and the no-value
    // marker is still returned. A fully transparent pixel gives the marker without a message.
    if (alpha != 0 && error)
        *error = trTerrariumRendering("A tile contains partially transparent pixels; elevation values cannot be decoded reliably.");
    return -99999.0f;
}

namespace {

// The tiles laid out as one mosaic, by their columns and rows at one zoom.
struct TerrariumMosaic {
    int b = 0;  // tile size in pixels
    int minX = 0;
    int minY = 0;
    int tileColumns = 0;
    int tileRows = 0;
    // The mosaic size is 64-bit so that cell indices computed from it are too.
    qint64 w = 0;
    qint64 h = 0;
    // Terrarium values are multiples of 1/256 below 2^15 in size: a float holds each exactly.
    std::vector<float> elevation;
    // Per tile (by mosaic position) the steps between its cell centres; tiles are placed by their
    // corners, and a cell beside a tile edge takes its own tile's step for the neighbour across it.
    std::vector<TileSteps> steps;

    // The entries are filled by measureTileSteps, which runs only when shading is on; paint() asks
    // for them only then.
    const TileSteps& stepsOf(const MapTile& t) const
    {
        return steps[size_t((t.row - minY) * tileColumns + (t.column - minX))];
    }

    // The gradient of the cell at mosaic (row, column), inside tile ts at (i, j).
    __attribute__((always_inline)) void gradientAt(const TileSteps& ts, qint64 row, qint64 column, int i, int j,
                                                   float* gx, float* gy) const
    {
        const float* zs = elevation.data();
        const float noValue = std::numeric_limits<float>::quiet_NaN();
        const qint64 at = row * w + column;
        const float centre = zs[at];
        // A neighbour beyond the mosaic becomes NaN, the same value as an empty pixel, so the
        // slope code meets just one kind of missing height.
        const float west = column > 0 ? zs[at - 1] : noValue;
        const float east = column + 1 < w ? zs[at + 1] : noValue;
        const float north = row > 0 ? zs[at - w] : noValue;
        const float south = row + 1 < h ? zs[at + w] : noValue;
        combineSlopes(slopeAcross(ts.alongRow[size_t(i)], west, centre, east),
                      slopeAcross(ts.alongColumn[size_t(j)], north, centre, south), gx, gy);
    }
};

// The mosaic's extent; false, with the reason, for tiles that do not fit together or a mosaic
// too large.
bool layOutMosaic(const QList<MapTile>& tiles, TerrariumMosaic& m, QString* error)
{
    // The list must not be empty, which renderTerrariumTiles checks beforehand. The first tile
    // sets the size and zoom that the others have to match.
    const int b = tiles.first().image.width();
    const int zoom = tiles.first().zoom;
    int minX = std::numeric_limits<int>::max();
    int maxX = std::numeric_limits<int>::min();
    int minY = minX;
    int maxY = maxX;
    for (const MapTile& t : std::as_const(tiles)) {
        // Columns and rows share one numbering only within a zoom level, and the mosaic's index
        // arithmetic needs square tiles of equal size.
        if (t.image.isNull() || b <= 0 || t.image.width() != b || t.image.height() != b || t.zoom != zoom)
            return fail(error, trTerrariumRendering("Elevation tiles are incomplete or have inconsistent sizes."));
        minX = std::min(minX, t.column);
        maxX = std::max(maxX, t.column);
        minY = std::min(minY, t.row);
        maxY = std::max(maxY, t.row);
    }
    // Widened before subtracting, so columns far apart cannot overflow int. Columns 10 to 12 of
    // 256-pixel tiles give a width of 768.
    const qint64 w = qint64(b) * (qint64(maxX) - minX + 1);
    const qint64 h = qint64(b) * (qint64(maxY) - minY + 1);
    // Each side is limited before the product is formed, which keeps w * h within 64 bits. The int
    // subtractions below also rely on this limit.
    if (w <= 0 || h <= 0 || w > kMaxMosaicPixels || h > kMaxMosaicPixels || w * h > kMaxMosaicPixels)
        return fail(error, trTerrariumRendering("Elevation tile display exceeds the raster size limit."));
    m.b = b;
    m.minX = minX;
    m.minY = minY;
    m.tileColumns = maxX - minX + 1;
    m.tileRows = maxY - minY + 1;
    m.w = w;
    m.h = h;
    return true;
}

// Needs the layout from layOutMosaic. A tile need not be an exact rectangle in project
// coordinates, so each pixel row and column gets a step of its own.
void measureTileSteps(const QList<MapTile>& tiles, TerrariumMosaic& m)
{
    const int b = m.b;
    m.steps.resize(size_t(m.tileColumns) * size_t(m.tileRows));
    for (const MapTile& t : std::as_const(tiles)) {
        TileSteps& ts = m.steps[size_t((t.row - m.minY) * m.tileColumns + (t.column - m.minX))];
        ts.alongRow.resize(size_t(b));
        ts.alongColumn.resize(size_t(b));
        for (int i = 0; i < b; ++i) {
            // The relative position of the pixel centre, used to blend two opposite edges. With
            // 256 pixels, a top edge 2560 long and a bottom edge 2816 long, the step along a row
            // grows from about 10.002 in the first to 10.998 in the last.
            const double v = (i + 0.5) / b;
            ts.alongRow[size_t(i)] = cellStep(((t.topRight - t.topLeft) * (1.0 - v) + (t.bottomRight - t.bottomLeft) * v) / b);
            // Here i counts columns, so the same fraction runs from the left edge to the right.
            ts.alongColumn[size_t(i)] =
                cellStep(((t.bottomLeft - t.topLeft) * (1.0 - v) + (t.bottomRight - t.topRight) * v) / b);
        }
    }
}

struct ElevationSummary {
    QList<double> samples;  // every stride-th valid value, when asked for
    qint64 validCount = 0;
    // The infinite start values remain if no pixel is valid, and renderTerrariumTiles recognises
    // an empty tile set by that.
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
};

// Decodes every tile's pixels into the mosaic; false for a partially transparent pixel.
bool decodeElevations(const QList<MapTile>& tiles, TerrariumMosaic& m, bool wantSamples, qint64 stride,
                      ElevationSummary& summary, QString* error)
{
    const int b = m.b;
    const qint64 w = m.w;
    for (const MapTile& t : std::as_const(tiles)) {
        // Opaque and empty pixels read the same premultiplied or not, so only other formats convert.
        QImage image = t.image.toImage();
        if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied
            && image.format() != QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        // The tile's first pixel within the mosaic; rows and columns are counted from the smallest
        // ones present.
        const qint64 top = qint64(b) * (t.row - m.minY);
        const qint64 left = qint64(b) * (t.column - m.minX);
        for (int i = 0; i < b; ++i) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(i));
            float* row = m.elevation.data() + (top + i) * w + left;
            for (int j = 0; j < b; ++j) {
                const int alpha = qAlpha(line[j]);
                // The cell keeps the NaN it was filled with before decoding.
                if (alpha == 0)
                    continue;
                if (alpha != 255)
                    return fail(error, trTerrariumRendering("Elevation tiles contain partially transparent pixels."));
                const double z = terrariumElevation(line[j]);
                row[j] = float(z);
                // The count is tested before it is raised, so the first valid value is always
                // sampled, then every stride-th one across tile borders.
                if (wantSamples && summary.validCount % stride == 0)
                    summary.samples.append(z);
                ++summary.validCount;
                summary.minimum = std::min(summary.minimum, z);
                summary.maximum = std::max(summary.maximum, z);
            }
        }
    }
    return true;
}

// The slope scale from a spread sample of the cells; gradients are computed again, cell by
// cell, while shading, which is cheaper than holding the whole mosaic's.
double slopeScale(const TerrariumMosaic& m, qint64 validCount)
{
    // Rounds up as in slopeMagnitudeP90, so at most 65536 gradients are computed here.
    const qint64 every = std::max<qint64>(1, (validCount + 65535) / 65536);
    std::vector<double> kept;
    kept.reserve(size_t(validCount / every + 1));
    qint64 seen = 0;
    const float* zs = m.elevation.data();
    const int b = m.b;
    for (qint64 row = 0; row < m.h; ++row) {
        const float* zr = zs + row * m.w;
        for (qint64 column = 0; column < m.w; ++column) {
            // Only finite cells advance the counter, because the first test cuts the second short.
            // Flat cells do count towards the spacing, though they are not kept below.
            if (!std::isfinite(zr[column]) || seen++ % every != 0)
                continue;
            float gx = 0.0f;
            float gy = 0.0f;
            // A finite cell proves that a tile lies here, so its steps have been measured. With
            // 256-pixel tiles, mosaic row 300 belongs to tile row 1 and pixel row 44.
            const TileSteps& ts = m.steps[size_t((row / b) * m.tileColumns + column / b)];
            m.gradientAt(ts, row, column, int(row % b), int(column % b), &gx, &gy);
            const double mag = magnitude(gx, gy);
            if (std::isfinite(mag) && mag > 0)
                kept.push_back(mag);
        }
    }
    return ninetiethPercentile(kept);
}

// Colours tiles from the mosaic's elevations, shaded by the sun when asked.
class TerrariumTilePainter {
public:
    // Keeps a reference to the mosaic and a pointer into the palette, so both must outlive the
    // painter and stay unchanged. Shading is dropped when the slope scale q is 0, since there is
    // nothing to scale by.
    TerrariumTilePainter(const TerrariumMosaic& mosaic, const SunShadingSettings& sun, bool shading, double q,
                         const QList<QRgb>& lut, bool snowCap, double low, double high)
        : m_(mosaic), gammaTable_(makeShadingGammaTable(sun.gamma)), shade_(shading && q > 0 && sun.strength > 0),
          snowCap_(snowCap), low_(low), span_(high - low), n_(int(lut.size())), lutData_(lut.constData())
    {
        constexpr double kDegree = 3.14159265358979323846 / 180.0;
        // Unit vector towards the sun, with the azimuth turning from the y axis towards x. Azimuth
        // 315 and elevation 45 give about (-0.5, 0.5, 0.71).
        const double sx = std::sin(sun.azimuth * kDegree) * std::cos(sun.elevation * kDegree);
        const double sy = std::cos(sun.azimuth * kDegree) * std::cos(sun.elevation * kDegree);
        const double sz = std::sin(sun.elevation * kDegree);
        const double k = sun.relief / 20.0;
        // Dividing by q makes the look independent of how steep the terrain is: at relief 20 a
        // slope equal to q is shaded as a gradient of 1, or 45 degrees.
        reliefScale_ = q > 0 ? float(k / q) : 0.0f;
        sunX_ = float(sx);
        sunY_ = float(sy);
        sunZ_ = float(sz);
        vibrance_ = float(sun.vibrance);
        // Relief above 20 strengthens the shading slightly, while ambient light weakens it. Relief
        // 40, ambient 0.2 and strength 1 give 1.2 * 0.8 = 0.96.
        const double shadeScale = (1.0 + 0.2 * std::max(k - 1.0, 0.0)) * (1.0 - sun.ambient) * sun.strength;
        shadeScaleF_ = float(shadeScale);
        // The interpolated snow-capped table, sampled finely once instead of per pixel.
        if (snowCap) {
            fine_.resize(kFine);
            for (int i = 0; i < kFine; ++i)
                fine_[size_t(i)] = lutColourAt(lut, i / double(kFine - 1)).rgb();
        }
    }

    QImage paint(const MapTile& t) const
    {
        const int b = m_.b;
        const qint64 w = m_.w;
        QImage out(b, b, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        const qint64 top = qint64(b) * (t.row - m_.minY);
        const qint64 left = qint64(b) * (t.column - m_.minX);
        // Without shading the steps were never measured, so they must not be looked up.
        const TileSteps* ts = shade_ ? &m_.stepsOf(t) : nullptr;
        for (int i = 0; i < b; ++i) {
            QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(i));
            const qint64 base = (top + i) * w + left;
            for (int j = 0; j < b; ++j) {
                const double z = m_.elevation[size_t(base + j)];
                if (!std::isfinite(z))
                    continue;
                // Heights outside the range take the end colours. For a range of 100 to 300, a
                // height of 150 gives 0.25, which is entry 64 of a 256-colour palette.
                const double tt = std::clamp((z - low_) / span_, 0.0, 1.0);
                QRgb colour;
                if (snowCap_)
                    colour = fine_[size_t(tt * (kFine - 1) + 0.5)];
                else
                    colour = lutData_[std::min(int((n_ - 1) * tt + 0.5), n_ - 1)];
                // Single precision from here: the result is 8 bits per channel.
                float o = 0.0f;
                if (shade_) {
                    float gx = 0.0f;
                    float gy = 0.0f;
                    m_.gradientAt(*ts, top + i, left + j, i, j, &gx, &gy);
                    const float p = gx * reliefScale_;
                    const float qq = gy * reliefScale_;
                    // Cosine of the angle between surface normal and sun, cut at 0 for slopes
                    // facing away, less the value for level ground. With the sun above the
                    // horizon, flat cells thus get 0 and keep their palette colour.
                    const float c = std::max((-p * sunX_ - qq * sunY_ + sunZ_) / std::sqrt(p * p + qq * qq + 1.0f), 0.0f) - sunZ_;
                    // The table covers only 0 to 1, so the size is looked up and the sign put back
                    // afterwards.
                    const float g = std::copysign(gammaTable_[size_t(std::min(std::abs(c), 1.0f) * 4095.0f + 0.5f)], c);
                    o = std::clamp(shadeScaleF_ * g, -1.0f, 1.0f);
                }
                if (o == 0.0f) {
                    line[j] = colour | 0xff000000u;
                    continue;
                }
                float ch[3] = {float(qRed(colour)), float(qGreen(colour)), float(qBlue(colour))};
                // Negative shade scales towards black and positive shade moves towards white: a
                // channel of 100 becomes 50 at -0.5 and 177.5 at 0.5.
                for (float& v : ch)
                    v = o < 0 ? v * (1.0f + o) : v + (255.0f - v) * o;
                const float m = (ch[0] + ch[1] + ch[2]) * (1.0f / 3.0f);
                // Shading dulls colours, so channels are spread around their mean in proportion to
                // the shade. For 200, 100 and 150 with shade 0.5 and vibrance 0.4 the factor is
                // 1.2, giving 210, 90 and 150.
                const float f = 1.0f + std::abs(o) * vibrance_;
                int out3[3];
                for (int c = 0; c < 3; ++c)
                    out3[c] = int(std::clamp(m + (ch[c] - m) * f, 0.0f, 255.0f) + 0.5f);
                line[j] = qRgba(out3[0], out3[1], out3[2], 255);
            }
        }
        return out;
    }

private:
    static constexpr int kFine = 4096;
    const TerrariumMosaic& m_;
    const std::array<float, 4096> gammaTable_;
    const bool shade_;
    const bool snowCap_;
    const double low_;
    const double span_;
    const int n_;
    const QRgb* lutData_;
    float reliefScale_ = 0.0f;
    float sunX_ = 0.0f;
    float sunY_ = 0.0f;
    float sunZ_ = 0.0f;
    float vibrance_ = 0.0f;
    float shadeScaleF_ = 0.0f;
    std::vector<QRgb> fine_;
};

}  // namespace

bool renderTerrariumTiles(QList<MapTile>& tiles, const TerrariumDisplayOptions& options,
                          TerrariumHistogramData* histogram, QString* error)
{
    if (error)
        error->clear();
    if (tiles.isEmpty() || options.colours.size() < 2)
        return fail(error, trTerrariumRendering("No elevation tiles or colour palette available."));
    TerrariumMosaic mosaic;
    if (!layOutMosaic(tiles, mosaic, error))
        return false;
    const SunShadingSettings& sun = options.shading;
    const bool shading = sun.enabled && sun.strength > 0;
    const bool wantSamples = histogram || options.equalised;
    // The number of valid pixels is unknown before decoding, so the stride comes from the whole
    // mosaic: 1024 by 1024 pixels give 16. Gaps therefore make the sample smaller.
    const qint64 stride = std::max<qint64>(1, (mosaic.w * mosaic.h + 65535) / 65536);

    // Decoding skips empty pixels and never visits missing tiles, so both depend on this NaN fill.
    mosaic.elevation.assign(size_t(mosaic.w * mosaic.h), std::numeric_limits<float>::quiet_NaN());
    if (shading)
        measureTileSteps(tiles, mosaic);
    ElevationSummary summary;
    if (!decodeElevations(tiles, mosaic, wantSamples, stride, summary, error))
        return false;
    if (!std::isfinite(summary.minimum))
        return fail(error, trTerrariumRendering("The elevation tiles contain no valid values."));
    double low = summary.minimum;
    double high = summary.maximum;
    if (options.manualRange) {
        low = options.manualRange->first;
        high = options.manualRange->second;
    }
    // An equal or reversed range would make the painter divide by zero or a negative span. The
    // smallest possible step up keeps it positive, so heights up to low get the first colour and
    // higher ones the last.
    if (!(low < high))
        high = std::nextafter(low, std::numeric_limits<double>::infinity());

    QList<QRgb> table = options.colours;
    const bool snowCap = sun.enabled && sun.snowCap > 0;
    if (snowCap)
        table = fadeLutToWhite(table, sun.snowCap);
    // Reversing after the fade carries the faded colours along to the other end.
    if (options.inverted)
        std::reverse(table.begin(), table.end());
    // Only the painter uses the equalised palette; the histogram gets the plain table.
    const QList<QRgb> lut = options.equalised ? equaliseLut(table, summary.samples, low, high) : table;

    double q = 0.0;
    if (shading) {
        if (mosaic.w <= 1 || mosaic.h <= 1)
            return fail(error, trTerrariumRendering("Cannot calculate elevation shading."));
        q = slopeScale(mosaic, summary.validCount);
    }
    const TerrariumTilePainter painter(mosaic, sun, shading, q, lut, snowCap, low, high);
    QList<QPixmap> rendered;
    rendered.reserve(tiles.size());
    for (int ti = 0; ti < tiles.size(); ++ti)
        rendered.append(QPixmap::fromImage(painter.paint(tiles[ti])));
    // Only the list handed in changes: a cached elevation set given as a copy keeps its raw tiles.
    for (int ti = 0; ti < tiles.size(); ++ti)
        tiles[ti].image = rendered[ti];
    if (histogram) {
        // Sampling with a stride can miss the extremes, so they are added, once if they are equal.
        // This comes after equalisation, which therefore works on the plain sample.
        summary.samples.append(summary.minimum);
        if (summary.maximum != summary.minimum)
            summary.samples.append(summary.maximum);
        histogram->values = summary.samples;
        histogram->low = low;
        histogram->high = high;
        histogram->colours = table;
    }
    return true;
}

}  // namespace ui
