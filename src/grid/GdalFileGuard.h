#pragma once

#include <QByteArray>
#include <QString>

typedef void* GDALDatasetH;

// Files named by users or projects are opened by GDAL only as local regular files and only with
// the drivers listed here, so a received project cannot reach the network or an OGR VRT.

// The raster drivers that project grids and DEMs may use (null-terminated, for GDALOpenEx).
const char* const* projectRasterDrivers();
// The vector drivers of polygon files (null-terminated).
const char* const* polygonVectorDrivers();

// True when the path is a local regular file GDAL may open; otherwise why not.
bool isOpenableGdalFile(const QString& path, QString* why);

// Why a raster GDAL would open must not be read: an ER Mapper header that does not describe its
// data file (grid::ersHeaderDataFault), which GDAL would read as other values, or a file of the
// dataset GDAL would wait on (below). Empty otherwise. Every reader of grids asks it before
// opening one (the opener below does).
QString rasterHeaderFault(const QString& path);
// Why GDAL must not open the raster at all, even to list its files: a file of the dataset that
// is not a regular file, which GDAL would wait on: an ER Mapper header's data file, or the .aux,
// overviews (.ovr) or mask (.msk) GDAL looks for beside any raster ("<path> is not read: its
// companion file <file> is not a regular file.").
QString rasterFilesFault(const QString& path);

// The one way grids are opened for reading: a local regular file, the raster drivers above only,
// every driver registered first, a header that does not describe its data refused. Null when
// refused or unreadable (lastGdalErrorMessage says why
// GDAL failed); the caller closes the handle. `refusal`, when given, gets the header check's own
// refusal ("<path> does not describe its data: …"), empty when GDAL itself failed or opened it.
GDALDatasetH openGdalRasterWithFallbackDrivers(const QByteArray& utf8Path, QString* refusal = nullptr);
// The same without the header check, only to list the files a dataset consists of (a damaged
// grid's data file is still that grid's file); never for reading values. A dataset with a file
// GDAL would wait on (rasterFilesFault) is refused all the same.
GDALDatasetH openGdalRasterForItsFiles(const QByteArray& utf8Path);

// The one way polygon and overlay files are opened for reading, with the vector drivers above;
// the caller has checked the path with isOpenableGdalFile and closes the handle. A DXF with a
// lone CR line ending anywhere is read with LF endings: GDAL loops for ever on such a file when
// it is damaged, while the same text with LF endings reads, or fails, at once. No time limit
// applies: a large valid file reads to the end, and windows read on a worker they can cancel
// between features.
GDALDatasetH openGdalVectorFile(const QString& path);

// Whether a DXF ends with its closing "0 / EOF" group (text with any line endings, or binary),
// whitespace after it aside. GDAL reads a DXF cut short without a word up to where it stops;
// true for a file that cannot be read here (its reader reports that).
bool dxfEndsWithEofGroup(const QString& path);
// The one text of a vector file whose reading stopped short: "<file> is damaged: reading stopped
// after N of M features (cause)." , without "of M" when `expected` is not above `read`, without
// the parenthesis when `cause` is empty.
QString damagedVectorFileText(const QString& path, qint64 read, qint64 expected, const QString& cause);
// The cause named when a DXF lacks its closing group.
QString dxfWithoutEofCause();
// A quick look, without reading the features, at whether a vector file is cut short: a shapefile
// whose .shp, .shx or .dbf is shorter than its header declares, or a DXF without its closing
// group. "<file> is damaged: …" saying so, empty when nothing shows.
QString vectorFileDamage(const QString& path);
