#pragma once

// Georeferenced grid files written from computed 32-bit float grids.

#include "grid/GridRegion.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

struct GridWriteRequest {
    QString outputPath;
    quint32 format = 0;  // exporting::GridExportFormat: 0 ERS, 1 netCDF ("GRD"), 2 Geosoft grid
    processing::plangrid::GridRegion region;
    double noData = -99999.0;
    qint32 epsg = 0;  // required for ERS and netCDF
    const QList<float>* values = nullptr;  // nx * ny values, northern row first; not owned
};

// Writes the grid under a temporary name beside the target (both files of an ER Mapper grid)
// and moves it into place only when complete, so a failure leaves an existing grid as it was.
bool exportGridWithEpsg(const GridWriteRequest& request, QString* error);

// One band of a GDAL grid write: either all values (north row first) or a row filler that writes
// `columns` floats of output row `row`, false when it cannot (the write fails, nothing published).
struct GdalGridBand {
    const float* values = nullptr;
    std::function<bool(int row, float* out)> fillRow;
    std::optional<double> noData;
    QString description;
    int colourInterpretation = 0;  // GDALColorInterp; 0 leaves the driver's choice
};

// A 32-bit float grid written through a GDAL driver ("ERS", "netCDF", "GTiff", ...).
struct GdalGridWrite {
    QString outputPath;
    QByteArray driver;
    int columns = 0;
    int rows = 0;
    std::optional<std::array<double, 6>> geoTransform;
    QByteArray wkt;  // empty: no coordinate reference
    QList<GdalGridBand> bands;
    QStringList creationOptions;  // "KEY=VALUE"
    bool stampSoftwareTag = false;  // GeoTIFF software tag
    // A raw format whose rows of every band follow each other (ER Mapper): written in the file's
    // order, a block of rows of every band at a time, each block leaving GDAL's cache once written
    // and starting its way to the disk, so the write holds one block rather than the grid and its
    // publishing sync has little left to wait for (a tiled or compressed format would write its
    // blocks more than once).
    bool flushEachBlock = false;
    // Messages of the record writers: GDAL's own text, else "Unable to create output raster." (with
    // why, when its staging folder could not be made) or
    // "Failed to write raster values."; otherwise the "Failed to ...: <GDAL text>" forms.
    bool plainGdalMessages = false;
};

// The one GDAL grid write: the file is made in a staging folder beside the target and published
// in one step (an ER Mapper grid's header and data file together); any failure leaves an existing
// file as it was and no partial file behind.
bool writeGdalGrid(const GdalGridWrite& write, QString* error);

// The same grid in GDAL's in-memory driver, for writers that copy from a dataset; the caller
// closes it. Null with the message on failure.
typedef void* GDALDatasetH;
GDALDatasetH createMemoryGdalGrid(const GdalGridWrite& write, QString* error);

// Makes GDAL find the ER Mapper coordinate names (GDA94/MGA, AGD, WGS84/UTM) that Debian's
// gdal-data lacks, so the .ers grids we write read back with their coordinate system.
// Idempotent; any thread. The dictionary is kept in erMapperDictionaryFolder(), shared by every
// run of the user's programs and rewritten when its text is not exactly ours.
void ensureErMapperDictionary();
// The user's own cache folder for it ("tessaron-er-mapper"); empty when there is none.
QString erMapperDictionaryFolder();
