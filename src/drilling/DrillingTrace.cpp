#include "drilling/DrillingTrace.h"

#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"

#include "core/Paths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GridGdal.h"

#include <gdal.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace core::drilling {

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

double dot(const Direction& a, const Direction& b)
{
    return a.east * b.east + a.north * b.north + a.up * b.up;
}

}  // namespace

Direction directionOf(double azimuth, double dip)
{
    const double a = azimuth * kDegree;
    const double d = dip * kDegree;
    return {std::sin(a) * std::cos(d), std::cos(a) * std::cos(d), -std::sin(d)};
}

double angleBetween(const Direction& a, const Direction& b)
{
    return std::acos(std::clamp(dot(a, b), -1.0, 1.0));
}

Direction slerpDirection(const Direction& a, const Direction& b, double t)
{
    const double angle = angleBetween(a, b);
    if (angle < 1e-8)
        return {(1 - t) * a.east + t * b.east, (1 - t) * a.north + t * b.north, (1 - t) * a.up + t * b.up};
    const double s = std::sin(angle);
    if (std::abs(s) < 1e-10)
        return a;
    const double wa = std::sin((1 - t) * angle) / s;
    const double wb = std::sin(t * angle) / s;
    return {wa * a.east + wb * b.east, wa * a.north + wb * b.north, wa * a.up + wb * b.up};
}

TracePoint positionAtDepth(const Hole& hole, double depth)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (!std::isfinite(depth) || depth < 0.0)
        return {nan, nan, nan};
    Direction current = directionOf(hole.azimuth, hole.dip);
    double f = 0.0;
    double dE = 0.0;
    double dN = 0.0;
    double dZ = 0.0;
    bool reached = false;
    for (const SurveyStation& station : hole.surveys) {
        const Direction s = directionOf(station.azimuth, station.dip);
        const double m = station.depth;
        if (m > f) {
            const double g = std::min(depth - f, m - f);
            const Direction r = slerpDirection(current, s, g / (m - f));
            const double angle = angleBetween(current, r);
            const double rf = angle < 1e-5 ? 1.0 + angle * angle / 12.0 : 2.0 * std::tan(angle / 2.0) / angle;
            const double k = g / 2.0 * rf;
            dE += k * (current.east + r.east);
            dN += k * (current.north + r.north);
            dZ += k * (current.up + r.up);
            f = m;
            if (depth <= f) {
                reached = true;
                break;
            }
        }
        current = s;
    }
    if (!reached) {
        const double rest = depth - f;
        dE += rest * current.east;
        dN += rest * current.north;
        dZ += rest * current.up;
    }
    return {hole.east + dE, hole.north + dN, hole.rl + dZ};
}

void applyTerrainElevation(const Configuration& configuration, LoadResult& result)
{
    const ElevationPolicy policy = configuration.elevationPolicy;
    if (policy == ElevationPolicy::File)
        return;
    const QString path = configuration.terrainPath;
    const QString openError =
        path + QStringLiteral(": terrain could not be opened or has no invertible raster geotransform.");

    GDALDatasetH dataset = nullptr;
    if (isOpenableGdalFile(path, nullptr)) {
        initialiseGridGdal();
        const std::string native = core::toFsPath(path).string();
        dataset = GDALOpenEx(native.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, projectRasterDrivers(), nullptr,
                             nullptr);
    }
    double transform[6];
    double inverse[6];
    if (!dataset || GDALGetGeoTransform(dataset, transform) != CE_None || !GDALInvGeoTransform(transform, inverse)
        || GDALGetRasterCount(dataset) < 1) {
        result.error = openError;
        result.addDiagnostic(openError);
        if (dataset)
            GDALClose(dataset);
        return;
    }

    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    GDALRasterBandH mask = GDALGetMaskBand(band);
    const bool useMask = mask && (GDALGetMaskFlags(band) & GMF_ALL_VALID) == 0;
    const int width = GDALGetRasterXSize(dataset);
    const int height = GDALGetRasterYSize(dataset);

    for (Hole& hole : result.holes) {
        if (policy == ElevationPolicy::FileThenTerrain && std::isfinite(hole.rl))
            continue;
        hole.rl = std::numeric_limits<double>::quiet_NaN();
        const double px = inverse[0] + inverse[1] * hole.east + inverse[2] * hole.north;
        const double py = inverse[3] + inverse[4] * hole.east + inverse[5] * hole.north;
        if (std::isfinite(px) && std::isfinite(py) && px >= 0 && px < width && py >= 0 && py < height) {
            const int x = static_cast<int>(std::floor(px));
            const int y = static_cast<int>(std::floor(py));
            double value = 0.0;
            GByte maskByte = 255;
            const bool readOk =
                GDALRasterIO(band, GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Float64, 0, 0) == CE_None
                && (!useMask || GDALRasterIO(mask, GF_Read, x, y, 1, 1, &maskByte, 1, 1, GDT_Byte, 0, 0) == CE_None);
            if (!readOk) {
                result.error = path + QStringLiteral(": terrain raster read failed for hole ") + hole.id
                               + QLatin1Char('.');
                result.addDiagnostic(result.error);
                break;
            }
            if (maskByte != 0 && std::isfinite(value) && (!hasNoData || value != noData)) {
                hole.rl = value;
                continue;
            }
        }
        result.addDiagnostic(QStringLiteral("Hole %1: terrain nodata or outside coverage; collar remains map-visible "
                                            "without RL.")
                                 .arg(hole.id));
    }
    GDALClose(dataset);
}

}  // namespace core::drilling
