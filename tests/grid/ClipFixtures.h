/*
 * Writes small vector and raster files straight through GDAL and reads rasters back, so that tests
 * can prepare input and look at output independently of the clip code. The GDAL drivers have to be
 * registered before the GDAL helpers run, since drivers are looked up by name. Writers throw
 * std::runtime_error when a file cannot be created or written, while readers report failure in
 * their result. Bands count from 1 as in GDAL, rows and columns from 0.
 */
#pragma once

// Small grids and polygon files made with GDAL for the clip tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_spatialref.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace clipfixtures {

// Each WKT text becomes one feature, written in list order.
struct Layer {
    QByteArray name;
    QStringList wkts;
};

// With epsg 0 the layers get no coordinate reference; otherwise they all share the same one.
inline void writeVectorFile(const QString& path, const char* driverName, const std::vector<Layer>& layers, int epsg = 0)
{
    GDALDriverH driver = GDALGetDriverByName(driverName);
    // Zero size, zero bands and GDT_Unknown are how GDAL is asked for a dataset that holds only
    // vector layers.
    GDALDatasetH dataset = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!dataset)
        throw std::runtime_error("cannot create vector fixture");
    OGRSpatialReference reference;
    if (epsg)
        reference.importFromEPSG(epsg);
    for (const Layer& layer : layers) {
        // wkbUnknown lets one layer mix geometry types, for example lines and a point.
        OGRLayerH handle = GDALDatasetCreateLayer(dataset, layer.name.constData(),
                                                  epsg ? OGRSpatialReference::ToHandle(&reference) : nullptr,
                                                  wkbUnknown, nullptr);
        for (const QString& wkt : layer.wkts) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(handle));
            OGRGeometryH geometry = nullptr;
            const QByteArray text = wkt.toUtf8();
            // The parser moves this pointer along the text, so it gets a separate cursor, and text
            // has to stay alive until the call returns.
            char* cursor = const_cast<char*>(text.constData());
            OGR_G_CreateFromWkt(&cursor, nullptr, &geometry);
            // The feature takes ownership of the geometry, so OGR_F_Destroy frees both; destroying
            // the geometry as well would free it twice.
            OGR_F_SetGeometryDirectly(feature, geometry);
            const OGRErr written = OGR_L_CreateFeature(handle, feature);
            OGR_F_Destroy(feature);
            if (written != OGRERR_NONE)
                throw std::runtime_error("cannot write vector fixture");
        }
    }
    // Closing flushes the data to disk, so the file is complete only after this.
    GDALClose(dataset);
}

inline void writeGpkg(const QString& path, const std::vector<Layer>& layers, int epsg = 0)
{
    writeVectorFile(path, "GPKG", layers, epsg);
}

// By default a north-up grid of 10 by 10 unit cells that covers 0 to 10 in both x and y.
struct GridFixture {
    int columns = 10;
    int rows = 10;
    // GDAL order: left edge, cell width, row skew, top edge, column skew, negative cell height.
    // The centre of row 2, column 3 is x = 3.5 and y = 10 - 2.5 = 7.5.
    std::array<double, 6> transform{0.0, 1.0, 0.0, 10.0, 0.0, -1.0};
    GDALDataType type = GDT_Float32;
    int bands = 1;
    // Bands past the end of the list, and entries without a value, get no no-data value.
    std::vector<std::optional<double>> noData;  // per band
    int epsg = 0;
    const char* driver = "GTiff";
    // Called with the band number from 1. The default gives each cell its own value while there
    // are at most 100 columns: row 3, column 7 holds 307.
    std::function<double(int band, int row, int column)> value = [](int, int row, int column) {
        return row * 100.0 + column;
    };
};

inline void writeGrid(const QString& path, const GridFixture& grid)
{
    GDALDriverH driver = GDALGetDriverByName(grid.driver);
    GDALDatasetH dataset =
        GDALCreate(driver, path.toUtf8().constData(), grid.columns, grid.rows, grid.bands, grid.type, nullptr);
    if (!dataset)
        throw std::runtime_error("cannot create grid fixture");
    GDALSetGeoTransform(dataset, const_cast<double*>(grid.transform.data()));
    if (grid.epsg) {
        OGRSpatialReference reference;
        reference.importFromEPSG(grid.epsg);
        char* wkt = nullptr;
        // GDAL allocates the text, so it has to be released with CPLFree.
        reference.exportToWkt(&wkt);
        GDALSetProjection(dataset, wkt);
        CPLFree(wkt);
    }
    // The cast comes before the multiplication, so the product is formed in size_t and not in int.
    // The one buffer is refilled for each band.
    std::vector<double> values(size_t(grid.columns) * grid.rows);
    for (int b = 1; b <= grid.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        if (size_t(b - 1) < grid.noData.size() && grid.noData[size_t(b - 1)])
            GDALSetRasterNoDataValue(band, *grid.noData[size_t(b - 1)]);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c)
                values[size_t(r) * grid.columns + c] = grid.value(b, r, c);
        // The buffer holds doubles whatever the band type; GDAL converts on writing, so an integer
        // band does not keep fractions. Zero spacing means tightly packed values, row after row.
        if (GDALRasterIO(band, GF_Write, 0, 0, grid.columns, grid.rows, values.data(), grid.columns, grid.rows,
                         GDT_Float64, 0, 0)
            != CE_None)
            throw std::runtime_error("cannot write grid fixture");
    }
    GDALClose(dataset);
}

// A grid read back with GDAL.
struct ReadGrid {
    // False also when the file opened but a band could not be read; the other fields then have
    // their defaults.
    bool opened = false;
    QByteArray driver;
    int columns = 0;
    int rows = 0;
    int bands = 0;
    // Set anew for each band, so it holds the type of the last one.
    GDALDataType type = GDT_Unknown;
    std::array<double, 6> transform{};
    std::vector<std::optional<double>> noData;
    std::vector<std::vector<double>> values;  // per band, row by row
    QByteArray projection;
    QByteArray software;

    // No range check, so it may only be used on a grid that opened. With 10 columns, at(1, 2, 3)
    // reads values[0][23].
    double at(int band, int row, int column) const { return values[size_t(band - 1)][size_t(row) * columns + column]; }
};

// openOptions, when given, is a null-terminated list of NAME=VALUE strings, as GDALOpenEx takes
// it.
inline ReadGrid readGrid(const QString& path, const char* const* openOptions = nullptr)
{
    ReadGrid grid;
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_RASTER, nullptr, openOptions, nullptr);
    if (!dataset)
        return grid;
    grid.opened = true;
    grid.driver = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
    grid.columns = GDALGetRasterXSize(dataset);
    grid.rows = GDALGetRasterYSize(dataset);
    grid.bands = GDALGetRasterCount(dataset);
    GDALGetGeoTransform(dataset, grid.transform.data());
    grid.projection = GDALGetProjectionRef(dataset);
    // GDAL returns null when the item is absent; software then stays empty.
    if (const char* software = GDALGetMetadataItem(dataset, "TIFFTAG_SOFTWARE", nullptr))
        grid.software = software;
    for (int b = 1; b <= grid.bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(dataset, b);
        grid.type = GDALGetRasterDataType(band);
        int has = 0;
        // The returned number means something only when has is set, so the flag decides whether it
        // is kept.
        const double noData = GDALGetRasterNoDataValue(band, &has);
        grid.noData.push_back(has ? std::optional<double>(noData) : std::nullopt);
        std::vector<double> values(size_t(grid.columns) * grid.rows);
        if (GDALRasterIO(band, GF_Read, 0, 0, grid.columns, grid.rows, values.data(), grid.columns, grid.rows,
                         GDT_Float64, 0, 0) != CE_None) {
            GDALClose(dataset);
            return ReadGrid();  // unreadable: as if it had not opened
        }
        grid.values.push_back(std::move(values));
    }
    GDALClose(dataset);
    return grid;
}

// The marker keeps a file that cannot be opened apart from an empty one when contents are
// compared.
inline QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces existing content. A short write counts as a failure too, so a test does not go on with
// half a fixture.
inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture file");
}

}  // namespace clipfixtures
