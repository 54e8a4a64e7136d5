#include "views/TerrariumRendering.h"

#include "ui/common/LutColourMath.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace ui {

namespace {

QString trTerrariumRendering(const char* text)
{
    return QCoreApplication::translate("ui::TerrariumRendering", text);
}

using core::kNaN;
constexpr qint64 kMaxMosaicPixels = 32000000;

double magnitude(float x, float y)
{
    return std::sqrt(double(x) * x + double(y) * y);
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

TerrainSlope TerrainPointGrid::gradientAt(int row, int column, int rowStep, int columnStep) const
{
    const auto usable = [this](int r, int c) {
        return r >= 0 && r < m_rows && c >= 0 && c < m_columns && std::isfinite(m_points[c + qsizetype(r) * m_columns].elevation);
    };
    const bool firstOk = usable(row - rowStep, column - columnStep);
    const bool secondOk = usable(row + rowStep, column + columnStep);
    if (!firstOk && !secondOk)
        return {};
    const TerrainPoint& centre = m_points[column + qsizetype(row) * m_columns];
    const TerrainPoint& a = firstOk ? m_points[(column - columnStep) + qsizetype(row - rowStep) * m_columns] : centre;
    const TerrainPoint& b = secondOk ? m_points[(column + columnStep) + qsizetype(row + rowStep) * m_columns] : centre;
    const double ex = b.easting - a.easting;
    const double ny = b.northing - a.northing;
    const double dist = std::sqrt(ex * ex + ny * ny);
    if (!(dist > 0) || !std::isfinite(dist))
        return {};
    const double slope = (b.elevation - a.elevation) / dist;
    if (!std::isfinite(slope))
        return {};
    return {ex / dist, ny / dist, slope, true};
}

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
    const TerrainPointGrid view(grid, width, height);
    float* gx = gradientX->data();
    float* gy = gradientY->data();
    char* mask = validMask->data();
    bool any = false;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const qsizetype i = column + qsizetype(row) * width;
            if (!std::isfinite(grid[i].elevation))
                continue;
            any = true;
            mask[i] = 1;
            const TerrainSlope a = view.gradientAt(row, column, 0, 1);
            const TerrainSlope b = view.gradientAt(row, column, 1, 0);
            const double d = a.dx * b.dy - a.dy * b.dx;
            double x = 0.0;
            double y = 0.0;
            if (a.valid && b.valid && std::abs(d) > 1e-12) {
                x = (a.slope * b.dy - b.slope * a.dy) / d;
                y = (b.slope * a.dx - a.slope * b.dx) / d;
            } else if (a.valid) {
                x = a.slope * a.dx;
                y = a.slope * a.dy;
            } else if (b.valid) {
                x = b.slope * b.dx;
                y = b.slope * b.dy;
            }
            const float fx = float(x);
            const float fy = float(y);
            if (std::isfinite(fx) && std::isfinite(fy)) {
                gx[i] = fx;
                gy[i] = fy;
            }
        }
    }
    return any;
}

double slopeMagnitudeP90(const QList<float>& gradientX, const QList<float>& gradientY, const QByteArray& validMask)
{
    const qsizetype n = gradientX.size();
    if (n <= 0 || gradientY.size() != n || validMask.size() != n)
        return 0.0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double m = magnitude(gradientX[i], gradientY[i]);
        count += validMask[i] && std::isfinite(m) && m > 0 ? 1 : 0;
    }
    if (count == 0)
        return 0.0;
    const qsizetype stride = std::max<qsizetype>(1, (count + 65535) / 65536);
    std::vector<double> kept;
    kept.reserve(size_t(count / stride + 1));
    qsizetype seen = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double m = magnitude(gradientX[i], gradientY[i]);
        if (!(validMask[i] && std::isfinite(m) && m > 0))
            continue;
        if (seen++ % stride == 0)
            kept.push_back(m);
    }
    const size_t at = (kept.size() - 1) * 9 / 10;
    std::nth_element(kept.begin(), kept.begin() + qsizetype(at), kept.end());
    return kept[at];
}

std::array<float, 4096> makeShadingGammaTable(double gamma)
{
    std::array<float, 4096> table{};
    for (int i = 0; i < 4096; ++i)
        table[size_t(i)] = float(std::pow(i / 4095.0, gamma));
    return table;
}

std::optional<float> TerrariumTileSampler::elevationAt(qint64 pixelX, qint64 pixelY) const
{
    if (worldSize <= 0 || tileSize <= 0)
        return std::nullopt;
    pixelX = std::clamp<qint64>(pixelX, 0, worldSize - 1);
    pixelY = std::clamp<qint64>(pixelY, 0, worldSize - 1);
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
    if (alpha != 0 && error)
        *error = trTerrariumRendering("A tile contains partially transparent pixels; elevation values cannot be decoded reliably.");
    return -99999.0f;
}

bool renderTerrariumTiles(QList<MapTile>& tiles, const TerrariumDisplayOptions& options,
                          TerrariumHistogramData* histogram, QString* error)
{
    if (error)
        error->clear();
    if (tiles.isEmpty() || options.colours.size() < 2)
        return fail(error, trTerrariumRendering("No elevation tiles or colour palette available."));
    const int b = tiles.first().image.width();
    const int zoom = tiles.first().zoom;
    int minX = std::numeric_limits<int>::max();
    int maxX = std::numeric_limits<int>::min();
    int minY = minX;
    int maxY = maxX;
    for (const MapTile& t : std::as_const(tiles)) {
        if (t.image.isNull() || b <= 0 || t.image.width() != b || t.image.height() != b || t.zoom != zoom)
            return fail(error, trTerrariumRendering("Elevation tiles are incomplete or have inconsistent sizes."));
        minX = std::min(minX, t.column);
        maxX = std::max(maxX, t.column);
        minY = std::min(minY, t.row);
        maxY = std::max(maxY, t.row);
    }
    const qint64 w = qint64(b) * (qint64(maxX) - minX + 1);
    const qint64 h = qint64(b) * (qint64(maxY) - minY + 1);
    if (w <= 0 || h <= 0 || w > kMaxMosaicPixels || h > kMaxMosaicPixels || w * h > kMaxMosaicPixels)
        return fail(error, trTerrariumRendering("Elevation tile display exceeds the raster size limit."));
    const SunShadingSettings& sun = options.shading;
    const bool shading = sun.enabled && sun.strength > 0;
    const bool wantSamples = histogram || options.equalised;
    const qint64 stride = std::max<qint64>(1, (w * h + 65535) / 65536);

    // Elevations alone for the colouring; the positioned cells only when shading needs them.
    std::vector<double> elevation(size_t(w * h), kNaN);
    QList<TerrainPoint> cells;
    if (shading)
        cells.resize(w * h, TerrainPoint{0.0, 0.0, kNaN});
    QList<double> samples;
    qint64 validCount = 0;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    for (const MapTile& t : std::as_const(tiles)) {
        const QImage image = t.image.toImage().convertToFormat(QImage::Format_ARGB32);
        const qint64 top = qint64(b) * (t.row - minY);
        const qint64 left = qint64(b) * (t.column - minX);
        for (int i = 0; i < b; ++i) {
            const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(i));
            double* row = elevation.data() + (top + i) * w + left;
            const double v = (i + 0.5) / b;
            for (int j = 0; j < b; ++j) {
                const int alpha = qAlpha(line[j]);
                if (alpha == 0)
                    continue;
                if (alpha != 255)
                    return fail(error, trTerrariumRendering("Elevation tiles contain partially transparent pixels."));
                const double z = terrariumElevation(line[j]);
                row[j] = z;
                if (shading) {
                    const double u = (j + 0.5) / b;
                    const QPointF north = t.topLeft + u * (t.topRight - t.topLeft);
                    const QPointF south = t.bottomLeft + u * (t.bottomRight - t.bottomLeft);
                    const QPointF p = north + v * (south - north);
                    cells[(top + i) * w + left + j] = {p.x(), p.y(), z};
                }
                if (wantSamples && validCount % stride == 0)
                    samples.append(z);
                ++validCount;
                minimum = std::min(minimum, z);
                maximum = std::max(maximum, z);
            }
        }
    }
    if (!std::isfinite(minimum))
        return fail(error, trTerrariumRendering("The elevation tiles contain no valid values."));
    double low = minimum;
    double high = maximum;
    if (options.manualRange) {
        low = options.manualRange->first;
        high = options.manualRange->second;
    }
    if (!(low < high))
        high = std::nextafter(low, std::numeric_limits<double>::infinity());

    QList<QRgb> table = options.colours;
    const bool snowCap = sun.enabled && sun.snowCap > 0;
    if (snowCap)
        table = fadeLutToWhite(table, sun.snowCap);
    if (options.inverted)
        std::reverse(table.begin(), table.end());
    const QList<QRgb> lut = options.equalised ? equaliseLut(table, samples, low, high) : table;

    QList<float> gradientX;
    QList<float> gradientY;
    QByteArray mask;
    double q = 0.0;
    if (shading) {
        if (!computeTerrainGradients(cells, int(w), int(h), &gradientX, &gradientY, &mask))
            return fail(error, trTerrariumRendering("Cannot calculate elevation shading."));
        q = slopeMagnitudeP90(gradientX, gradientY, mask);
    }
    const std::array<float, 4096> gammaTable = makeShadingGammaTable(sun.gamma);
    constexpr double kDegree = 3.14159265358979323846 / 180.0;
    const double sx = std::sin(sun.azimuth * kDegree) * std::cos(sun.elevation * kDegree);
    const double sy = std::cos(sun.azimuth * kDegree) * std::cos(sun.elevation * kDegree);
    const double sz = std::sin(sun.elevation * kDegree);
    const bool shade = shading && q > 0 && sun.strength > 0;
    const double k = sun.relief / 20.0;
    const double shadeScale = (1.0 + 0.2 * std::max(k - 1.0, 0.0)) * (1.0 - sun.ambient) * sun.strength;
    const double span = high - low;
    const int n = int(lut.size());
    const QRgb* lutData = lut.constData();
    // The interpolated snow-capped table, sampled finely once instead of per pixel.
    constexpr int kFine = 4096;
    std::vector<QRgb> fine;
    if (snowCap) {
        fine.resize(kFine);
        for (int i = 0; i < kFine; ++i)
            fine[size_t(i)] = lutColourAt(lut, i / double(kFine - 1)).rgb();
    }
    const float* gradX = gradientX.constData();
    const float* gradY = gradientY.constData();

    QList<QPixmap> rendered;
    rendered.reserve(tiles.size());
    for (int ti = 0; ti < tiles.size(); ++ti) {
        const MapTile& t = tiles[ti];
        QImage out(b, b, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        const qint64 top = qint64(b) * (t.row - minY);
        const qint64 left = qint64(b) * (t.column - minX);
        for (int i = 0; i < b; ++i) {
            QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(i));
            const qint64 base = (top + i) * w + left;
            for (int j = 0; j < b; ++j) {
                const double z = elevation[size_t(base + j)];
                if (!std::isfinite(z))
                    continue;
                const double tt = std::clamp((z - low) / span, 0.0, 1.0);
                QRgb colour;
                if (snowCap)
                    colour = fine[size_t(tt * (kFine - 1) + 0.5)];
                else
                    colour = lutData[std::min(int((n - 1) * tt + 0.5), n - 1)];
                double o = 0.0;
                if (shade) {
                    const double p = gradX[base + j] / q * k;
                    const double qq = gradY[base + j] / q * k;
                    const double c = std::max((-p * sx - qq * sy + sz) / std::sqrt(p * p + qq * qq + 1.0), 0.0) - sz;
                    const double g = std::copysign(double(gammaTable[size_t(std::min(std::abs(c), 1.0) * 4095.0 + 0.5)]), c);
                    o = std::clamp(shadeScale * g, -1.0, 1.0);
                }
                if (o == 0.0) {
                    line[j] = colour | 0xff000000u;
                    continue;
                }
                double ch[3] = {double(qRed(colour)), double(qGreen(colour)), double(qBlue(colour))};
                for (double& v : ch)
                    v = o < 0 ? v * (1.0 + o) : v + (255.0 - v) * o;
                const double m = (ch[0] + ch[1] + ch[2]) / 3.0;
                const double f = 1.0 + std::abs(o) * sun.vibrance;
                int out3[3];
                for (int c = 0; c < 3; ++c)
                    out3[c] = int(std::clamp(m + (ch[c] - m) * f, 0.0, 255.0) + 0.5);
                line[j] = qRgba(out3[0], out3[1], out3[2], 255);
            }
        }
        rendered.append(QPixmap::fromImage(std::move(out)));
    }
    // Only the list handed in changes: a cached elevation set given as a copy keeps its raw tiles.
    for (int ti = 0; ti < tiles.size(); ++ti)
        tiles[ti].image = rendered[ti];
    if (histogram) {
        samples.append(minimum);
        if (maximum != minimum)
            samples.append(maximum);
        histogram->values = samples;
        histogram->low = low;
        histogram->high = high;
        histogram->colours = table;
    }
    return true;
}

}  // namespace ui
