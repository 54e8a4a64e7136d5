/*
 * Writes a record's full raster to a file, taking either the band lists of a colour composite or
 * the single value raster. Both sources fill one GdalGridWrite description, so the output step
 * does not depend on which was used. That step writes directly through GDAL, or builds an
 * in-memory dataset first when the Geosoft writer or the square-cell GeoTIFF export needs one to
 * read from.
 */
#include "gridrecord/GridRecordRaster.h"

#include "grid/GdalFileGuard.h"
#include "grid/GridWriters.h"
#include "grid/RasterWriters.h"
#include "gridrecord/GridExportGeometry.h"
#include "gridrecord/GridRecord.h"

#include <gdal.h>

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace grid {

namespace {

bool refuse(QString* error, const QString& text)
{
    // Returns false in every case, so a caller can set the message and leave in one statement.
    if (error)
        *error = text;
    return false;
}

}  // namespace

bool writeGridRecordRaster(const GridRecord& record, const QString& outputPath, const QByteArray& driver,
                           const QByteArray& wkt, QString* error, QString* warning)
{
    if (error)
        error->clear();
    if (warning)
        warning->clear();
    const bool geosoft = driver == "GEOSOFT";
    // Passing a warning pointer also selects the square-cell route for GeoTIFF; with null the grid
    // is written as it stands.
    const bool squareCells = driver == "GTiff" && warning;

    GdalGridWrite write;
    write.outputPath = outputPath;
    write.driver = driver;
    write.wkt = wkt;
    write.stampSoftwareTag = true;
    write.plainGdalMessages = true;
    GridExportGeometry geometry;
    if (record.rgbComposite && record.bandValues.size() >= 3 && record.columns > 0 && record.rows > 0) {
        const qsizetype lists = record.bandValues.size();
        // A positive band count caps the lists: four lists with a count of 3 write three bands,
        // while a count of 0 writes all four.
        const qsizetype count = record.rasterBandCount > 0 ? std::min<qsizetype>(lists, record.rasterBandCount) : lists;
        if (geosoft && count > 1)
            return refuse(error, QStringLiteral("Geosoft export supports single-band rasters only."));
        write.columns = record.columns;
        write.rows = record.rows;
        if (record.hasGeoTransform)
            write.geoTransform = record.geoTransform;
        for (qsizetype i = 0; i < count; ++i) {
            const QList<float>& values = record.bandValues[i];
            // Each list must hold one value per cell, since the band receives a bare pointer with
            // no length. The product is widened first so that large grids do not overflow int.
            if (values.size() != qsizetype(record.columns) * record.rows)
                return refuse(error, QStringLiteral("Failed to write raster values."));
            GdalGridBand band;
            band.values = values.constData();
            band.description = i < record.bandNames.size() ? record.bandNames[i] : QString();
            const bool ownNull = i < record.bandNullValues.size() && std::isfinite(record.bandNullValues[i]);
            band.noData = ownNull ? record.bandNullValues[i] : double(kRasterEmptyValue);
            // GDAL numbers red, green and blue consecutively, so bands 0, 1 and 2 map to them in
            // order.
            if (driver == "GTiff" && count == 3)
                band.colourInterpretation = int(GCI_RedBand) + int(i);
            write.bands << band;
        }
    } else {
        if (!computeExportGeometry(record, &geometry, nullptr))
            return refuse(error, QStringLiteral("In-memory grid does not have a complete sampled raster."));
        write.columns = geometry.columns;
        write.rows = geometry.rows;
        write.geoTransform = geometry.geoTransform;
        const heatmap::CellArray& cells = record.rasterCells;
        // A full lattice is read straight from its float array; other storage goes through at()
        // for each cell.
        const bool lattice = cells.isLattice() && !cells.isValidOnly();
        const float* latticeValues = lattice ? cells.latticeValues().constData() : nullptr;
        const int columns = geometry.columns;
        const int rows = geometry.rows;
        GdalGridBand band;
        band.noData = double(kRasterEmptyValue);
        band.fillRow = [&, latticeValues](int row, float* out) {
            // Flips mirror the source index: with 4 rows and 5 columns both flipped, output row 0,
            // column 1 reads row 3, column 3, which is index 18.
            const qsizetype sourceRow = geometry.flipRows ? rows - 1 - row : row;
            const qsizetype base = sourceRow * columns;
            for (int c = 0; c < columns; ++c) {
                const qsizetype index = base + (geometry.flipColumns ? columns - 1 - c : c);
                const double value = latticeValues ? double(latticeValues[index]) : cells.at(index).value;
                // Null cells are NaN in the raster and must become the value declared as the
                // band's noData.
                out[c] = std::isfinite(value) ? float(value) : kRasterEmptyValue;
            }
            return true;
        };
        write.bands << band;
    }

    if (!geosoft && !squareCells)
        return writeGdalGrid(write, error);
    GDALDatasetH memory = createMemoryGdalGrid(write, error);
    if (!memory)
        return false;
    const bool ok = geosoft ? writeDatasetAsGeosoftGrid(memory, outputPath, error)
                            : exportSquareCellGeoTiff(memory, outputPath, warning, error);
    // Reached whether or not the export succeeded, so the memory dataset is released on both
    // outcomes.
    GDALClose(memory);
    return ok;
}

}  // namespace grid
