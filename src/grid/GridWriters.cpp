/*
 * Turns 32-bit float grids, held in memory or produced row by row, into georeferenced files.
 * exportGridWithEpsg checks a request, hands format 2 to the Geosoft writer and describes the rest
 * as a GdalGridWrite. writeGdalGrid creates that dataset in a staging folder, lets fillGdalGrid
 * set the georeferencing and send the rows, closes it, checks what publishing would replace and
 * then publishes. createMemoryGdalGrid runs the same fill on an in-memory dataset. ER Mapper grids
 * also need a dictionary of coordinate names, built once per process and registered with GDAL in
 * each thread that asks for it.
 */
#include "grid/GridWriters.h"
#include "gdalenv/GdalDataPaths.h"

#include "core/Paths.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "grid/GridFileSets.h"
#include "grid/GeosoftGrid.h"
#include "grid/PublishStagedOutputs.h"
#include "platform/PrivateFolder.h"
#include "platform/PublishFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include "platform/SafeWrite.h"
#include "platform/WriteBehind.h"
#include <QTemporaryDir>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

QString number(double v)
{
    return QLocale::c().toString(v, 'g', 17);
}

// Asks for WKT on a single line, because the dictionary holds one entry per line. The result is
// empty when GDAL does not know the code or cannot export it, and the dictionary then leaves that
// datum out.
QByteArray geogcsWkt(int epsg)
{
    OGRSpatialReference srs;
    if (srs.importFromEPSG(epsg) != OGRERR_NONE)
        return {};
    char* wkt = nullptr;
    const char* options[] = {"FORMAT=WKT1", "MULTILINE=NO", nullptr};
    if (srs.exportToWkt(&wkt, options) != OGRERR_NONE || !wkt)
        return {};
    QByteArray text(wkt);
    // exportToWkt allocates the text with GDAL's allocator, so it goes back through CPLFree once
    // the QByteArray has its own copy.
    CPLFree(wkt);
    return text;
}

// The projection part of an ER Mapper dictionary entry: GDAL inserts the datum's GEOGCS itself.
QByteArray transverseMercatorEntry(const char* name, int epsg)
{
    OGRSpatialReference srs;
    if (srs.importFromEPSG(epsg) != OGRERR_NONE)
        return {};
    // GetNormProjParm gives angles in degrees and lengths in metres whatever units the definition
    // uses, which is why the entry can end in a fixed metre unit. A parameter the definition lacks
    // is written as 0.
    const auto parm = [&](const char* key) { return number(srs.GetNormProjParm(key, 0.0)).toLatin1(); };
    return QByteArray("PROJCS[\"") + name + "\",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\","
           + parm(SRS_PP_LATITUDE_OF_ORIGIN) + "],PARAMETER[\"central_meridian\"," + parm(SRS_PP_CENTRAL_MERIDIAN)
           + "],PARAMETER[\"scale_factor\"," + parm(SRS_PP_SCALE_FACTOR) + "],PARAMETER[\"false_easting\","
           + parm(SRS_PP_FALSE_EASTING) + "],PARAMETER[\"false_northing\"," + parm(SRS_PP_FALSE_NORTHING)
           + "],UNIT[\"Metre\",1.0]]";
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Lets a unique_ptr close its dataset through GDALClose. GDAL writes what it still holds on
// closing, so resetting the pointer is a step of the write and not just a clean-up.
struct DatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(GDALDataset::ToHandle(d)); }
};

// Stores the message if the caller asked for one and returns false, so that a failed check can
// leave with one return statement.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

namespace {

// The dictionary's text, the same in every run: written from the EPSG definitions.
QByteArray erMapperDictionaryText()
{
    // Zones EPSG does not define are skipped without noise.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    QByteArray dictionary = "# ER Mapper coordinate names written by Tessaron from the EPSG definitions\n";
    // Datum entries hold a whole GEOGCS, while the projection entries further down hold a PROJCS
    // without one; a projected grid needs one entry of each kind.
    const struct {
        const char* name;
        int epsg;
    } datums[] = {{"GDA94", 4283}, {"WGS84", 4326}, {"AGD66", 4202}, {"AGD84", 4203}};
    for (const auto& d : datums) {
        const QByteArray wkt = geogcsWkt(d.epsg);
        if (!wkt.isEmpty())
            dictionary += QByteArray(d.name) + ',' + wkt + '\n';
    }
    // The zone number is added to a base code: zone 7 gives NUTM07 from EPSG:32607 and SUTM07 from
    // EPSG:32707. Zones 1 to 9 are padded to two digits in the name.
    for (int zone = 1; zone <= 60; ++zone) {
        const QByteArray z = QByteArray::number(zone).rightJustified(2, '0');
        dictionary += "NUTM" + z + ',' + transverseMercatorEntry(("NUTM" + z).constData(), 32600 + zone) + '\n';
        dictionary += "SUTM" + z + ',' + transverseMercatorEntry(("SUTM" + z).constData(), 32700 + zone) + '\n';
    }
    // Here the base is 28300, so MGA55 comes from EPSG:28355. Which zones exist is left to the
    // installed EPSG data: an unknown one yields an empty entry and gets no line.
    for (int zone = 46; zone <= 59; ++zone) {
        const QByteArray z = QByteArray::number(zone);
        const QByteArray entry = transverseMercatorEntry(("MGA" + z).constData(), 28300 + zone);
        if (!entry.isEmpty())
            dictionary += "MGA" + z + ',' + entry + '\n';
    }
    // Undoes the push at the top. Handlers form a stack, so a return added between the two would
    // leave GDAL's messages silenced for this thread.
    CPLPopErrorHandler();
    return dictionary;
}

// True when `path` is a regular file (no link) holding exactly `text`.
bool holdsExactly(const QString& path, const QByteArray& text)
{
    const QFileInfo info(path);
    // The size is compared before the file is opened, so a file of another length is turned down
    // without being read. A link is refused even when it leads to the right text.
    if (info.isSymLink() || !info.isFile() || info.size() != text.size())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == text;
}

// Writes the dictionary whole beside its name and renames it into place. The staged name carries
// the writer's process id, so that one a killed run left is known and removed by the next.
bool writeDictionary(const QString& folder, const QByteArray& text)
{
    const QDir dir(folder);
    const QString prefix = QStringLiteral(".ecw_cs.wkt.");
    for (const QString& name : dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&number);
        // Signal 0 sends nothing and just tests whether the process exists. ESRCH means it is
        // gone; a running process of another user gives EPERM instead, and its file stays. The id
        // must be positive because kill takes 0 and negative numbers as process groups.
        if (number && pid > 0 && pid != qint64(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
    const QString staged = dir.filePath(prefix + QString::number(::getpid()));
    QFile file(staged);
    // flush hands Qt's buffer to the system and fsync puts it on the disk. Both must succeed
    // before the rename, or a power cut could leave the final name on an empty or short file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush()
        || ::fsync(file.handle()) != 0) {
        file.close();
        QFile::remove(staged);
        return false;
    }
    file.close();
    // An empty result from publishFiles means success. On failure the staged file is removed here,
    // because other runs leave it alone for as long as this process lives.
    if (!platform::publishFiles({{staged, dir.filePath(QStringLiteral("ecw_cs.wkt"))}}, {}, nullptr).isEmpty()) {
        QFile::remove(staged);
        return false;
    }
    return true;
}

}  // namespace

QString erMapperDictionaryFolder()
{
    return platform::privateCacheFolder(QStringLiteral("tessaron-er-mapper"));
}

void ensureErMapperDictionary()
{
    // call_once makes other threads wait for the first to finish, so they can read the location
    // without a lock. It stays empty if no folder could be filled, and this process does not try
    // again.
    static std::once_flag once;
    static QByteArray location;
    std::call_once(once, [] {
        // Kept in the user's cache folder, where every later run finds it: a run that is killed
        // leaves nothing behind. Used only when it holds exactly this text, else written whole
        // again by rename; a temporary folder of the run's own only when there is no cache folder.
        const QByteArray dictionary = erMapperDictionaryText();
        const QString cache = erMapperDictionaryFolder();
        const QString cached = cache.isEmpty() ? QString() : QDir(cache).filePath(QStringLiteral("ecw_cs.wkt"));
        // A matching file is used without being rewritten. A fresh one is read back before use, so
        // a cache folder that does not return the same text falls through to the temporary folder.
        if (!cached.isEmpty()
            && (holdsExactly(cached, dictionary)
                || (writeDictionary(cache, dictionary) && holdsExactly(cached, dictionary)))) {
            location = QFile::encodeName(cache);
            return;
        }
        // Static because the folder is deleted with its object, while GDAL may look into it for as
        // long as the process runs.
        static QTemporaryDir folder;
        if (!folder.isValid())
            return;
        platform::SafeFile file(folder.filePath(QStringLiteral("ecw_cs.wkt")));
        if (file.open(QIODevice::WriteOnly) && file.write(dictionary) == dictionary.size() && file.commit())
            location = QFile::encodeName(folder.path());
    });
    // GDAL keeps its file-finder locations per thread: every thread that reads grids needs its own.
    thread_local bool pushed = false;
    // The flag keeps repeated calls in one thread from stacking the same location again.
    if (!pushed && !location.isEmpty()) {
        CPLPushFinderLocation(location.constData());
        pushed = true;
    }
}

bool exportGridWithEpsg(const GridWriteRequest& request, QString* error)
{
    const processing::plangrid::GridRegion& r = request.region;
    // The range tests are negated comparisons so that NaN is refused too: !(xmin < xmax) holds for
    // NaN, while xmin >= xmax would not.
    if (!request.values || r.nx <= 0 || r.ny <= 0 || !(r.xmin < r.xmax) || !(r.ymax > r.ymin) || !(r.cellSize > 0))
        return fail(error, QStringLiteral("Invalid raster data request."));
    // Multiplied in 64 bits, as 50,000 by 50,000 cells is 2.5 billion and overflows an int. The
    // GDAL write below reads the values by row and column without another size check, so it relies
    // on this one.
    if (qint64(request.values->size()) != qint64(r.nx) * qint64(r.ny))
        return fail(error, QStringLiteral("Grid dimensions and value count do not match."));

    if (request.format == 2) {
        GeosoftRaster raster;
        raster.columns = r.nx;
        raster.rows = r.ny;
        // The region's limits are outer cell edges, while the raster's origin is the centre of the
        // lower-left cell, hence the half cell. With xmin 1000 and a cell size of 50, originX is
        // 1025.
        raster.originX = r.xmin + r.cellSize / 2.0;
        raster.originY = r.ymin + r.cellSize / 2.0;
        raster.cellSizeX = r.cellSize;
        raster.cellSizeY = r.cellSize;
        raster.noDataValue = float(request.noData);
        raster.values = *request.values;
        QString message;
        const bool ok = writeGeosoftGrid(request.outputPath, raster, &message);
        if (error)
            *error = ok ? QString() : message;
        return ok;
    }
    // Tested after the Geosoft branch has returned, so a Geosoft grid can be written without a
    // code.
    if (request.epsg <= 0)
        return fail(error, QStringLiteral("A valid EPSG code is required for grid export."));

    GDALAllRegister();
    const bool ers = request.format == 0;
    if (!GetGDALDriverManager()->GetDriverByName(ers ? "ERS" : "netCDF"))
        return fail(error, ers ? QStringLiteral("GDAL ERS driver is unavailable.")
                               : QStringLiteral("GDAL netCDF driver is unavailable for GRD export."));
    OGRSpatialReference srs;
    if (srs.importFromEPSG(request.epsg) != OGRERR_NONE)
        return fail(error, QStringLiteral("Failed to import EPSG:%1").arg(request.epsg));
    char* wkt = nullptr;
    if (srs.exportToWkt(&wkt) != OGRERR_NONE || !wkt || !*wkt) {
        CPLFree(wkt);
        return fail(error, QStringLiteral("Failed to export CRS WKT."));
    }
    GdalGridWrite write;
    write.outputPath = request.outputPath;
    write.driver = ers ? "ERS" : "netCDF";
    write.columns = r.nx;
    write.rows = r.ny;
    // GDAL counts from the outer top-left corner downwards, which fits values stored northern row
    // first and makes the row height negative. With ymax 5000 and a cell size of 50, row 2 starts
    // at 5000 - 2 * 50 = 4900.
    write.geoTransform = std::array<double, 6>{r.xmin, r.cellSize, 0.0, r.ymax, 0.0, -r.cellSize};
    write.wkt = QByteArray(wkt);
    CPLFree(wkt);
    if (!ers)
        write.creationOptions << QStringLiteral("FORMAT=NC4");
    GdalGridBand band;
    // Borrowed from the caller's list without a copy; the list has to stay unchanged until
    // writeGdalGrid returns.
    band.values = request.values->constData();
    band.noData = request.noData;
    write.bands << band;
    if (!writeGdalGrid(write, error))
        return false;
    if (error)
        error->clear();
    return true;
}

namespace {

// GDAL's last message in the write's style: alone (else `plain`), or inside `prefixed`.
QString writeFailureText(const GdalGridWrite& write, const QString& plain, const QString& prefixed)
{
    const QString gdal = lastGdalErrorMessage();
    if (write.plainGdalMessages)
        return gdal.isEmpty() ? plain : gdal;
    return prefixed.arg(gdal.isEmpty() ? QStringLiteral("Unknown GDAL error") : gdal);
}

// Georeferencing and every band's values; a null string on success, else the message. A raw
// write (flushEachBlock) hears after each block of rows of every band how many rows are out.
QString fillGdalGrid(GDALDataset* dataset, const GdalGridWrite& write,
                     const std::function<void(int rowsOut)>& blockOut = {})
{
    const auto gdalText = [&](const QString& plain, const QString& prefixed) {
        return writeFailureText(write, plain, prefixed);
    };
    if (write.geoTransform) {
        std::array<double, 6> transform = *write.geoTransform;
        if (dataset->SetGeoTransform(transform.data()) != CE_None)
            return gdalText(QStringLiteral("Failed to write raster values."),
                        QStringLiteral("Failed to set geotransform: %1"));
    }
    // netCDF defines its coordinate variables when the projection is set; left to the first
    // write, that comes after the header is closed and moves every value already laid out.
    const bool defineNow = write.driver == "netCDF";
    // As a result netCDF gets this call even with an empty reference, while for other drivers a
    // blank reference skips it.
    if ((defineNow || !write.wkt.trimmed().isEmpty())
        && dataset->SetProjection(write.wkt.trimmed().constData()) != CE_None)
        return gdalText(QStringLiteral("Failed to write raster values."),
                        QStringLiteral("Failed to set projection: %1"));
    // No-data value, description and colour are set on all bands before the first value goes out,
    // since some formats close their header at that point. GDAL numbers bands from 1, the list
    // from 0.
    for (int b = 0; b < write.bands.size(); ++b) {
        const GdalGridBand& bandWrite = write.bands[b];
        GDALRasterBand* band = dataset->GetRasterBand(b + 1);
        if (!band)
            return write.plainGdalMessages ? QStringLiteral("Failed to write raster values.")
                                            : QStringLiteral("Failed to access raster band.");
        if (bandWrite.noData && band->SetNoDataValue(*bandWrite.noData) != CE_None)
            return gdalText(QStringLiteral("Failed to write raster values."),
                        QStringLiteral("Failed to set NODATA: %1"));
        if (!bandWrite.description.isEmpty())
            band->SetDescription(bandWrite.description.toUtf8().constData());
        if (bandWrite.colourInterpretation != 0)
            band->SetColorInterpretation(GDALColorInterp(bandWrite.colourInterpretation));
    }
    // Rows go out in blocks: a row filler never needs the whole grid in memory twice.
    const int blockRows = std::max(1, std::min(write.rows, int((4 << 20) / (qint64(write.columns) * 4) + 1)));
    // Reused from block to block, and left empty for bands that bring all their values. A block
    // takes about 4 MiB: 1000 columns give 4194304 / 4000 + 1 = 1049 rows, and a row wider than 4
    // MiB still goes out one at a time.
    QList<float> block;
    const auto writeBlock = [&](int b, int row0) {
        const GdalGridBand& bandWrite = write.bands[b];
        GDALRasterBand* band = dataset->GetRasterBand(b + 1);
        // The last block is shorter: 2500 rows in blocks of 1049 start at 0, 1049 and 2098, and
        // the last one has 402 rows.
        const int count = std::min(blockRows, write.rows - row0);
        float* data = nullptr;
        if (bandWrite.values) {
            // RasterIO takes a non-const buffer for both directions, but with GF_Write it reads
            // from it, so the cast does not expose the caller's values to change. The offset is
            // widened first because row times columns can exceed an int.
            data = const_cast<float*>(bandWrite.values) + qsizetype(row0) * write.columns;
        } else {
            block.resize(qsizetype(count) * write.columns);
            for (int i = 0; i < count; ++i) {
                // A filler that returns false ends the whole write. It need not have raised a GDAL
                // error, in which case the message falls back to the plain or unknown-error text.
                if (!bandWrite.fillRow(row0 + i, block.data() + qsizetype(i) * write.columns))
                    return gdalText(QStringLiteral("Failed to write raster values."),
                                    QStringLiteral("Failed to write raster values: %1"));
            }
            data = block.data();
        }
        // Buffer and window have the same size, so nothing is resampled, and the two zeros at the
        // end mean tightly packed values.
        if (band->RasterIO(GF_Write, 0, row0, write.columns, count, data, write.columns, count, GDT_Float32, 0, 0)
            != CE_None)
            return gdalText(QStringLiteral("Failed to write raster values."),
                            QStringLiteral("Failed to write raster values: %1"));
        // Moves the block out of GDAL's cache into the file, so that the row count reported to
        // blockOut stands for bytes really handed over.
        if (write.flushEachBlock && band->FlushCache(false) != CE_None)
            return gdalText(QStringLiteral("Failed to write raster values."),
                            QStringLiteral("Failed to write raster values: %1"));
        return QString();
    };
    if (write.flushEachBlock) {
        // The raw file's order: a block of rows of every band, then the next block.
        for (int row0 = 0; row0 < write.rows; row0 += blockRows) {
            for (int b = 0; b < write.bands.size(); ++b) {
                if (const QString failed = writeBlock(b, row0); !failed.isNull())
                    return failed;
            }
            // Called after the last band of the block, because the byte count made from it covers
            // the rows of all bands.
            if (blockOut)
                blockOut(std::min(write.rows, row0 + blockRows));
        }
        return QString();
    }
    // Without flushEachBlock each band is finished before the next begins, and GDAL's cache
    // decides when blocks reach the file.
    for (int b = 0; b < write.bands.size(); ++b) {
        for (int row0 = 0; row0 < write.rows; row0 += blockRows) {
            if (const QString failed = writeBlock(b, row0); !failed.isNull())
                return failed;
        }
    }
    return QString();
}

// The data file GDAL writes beside a raw format's header, open for its write-behind.
class RawFileWriteBehind {
public:
    RawFileWriteBehind() = default;
    // Copying is ruled out because two objects holding one descriptor would both close it.
    RawFileWriteBehind(const RawFileWriteBehind&) = delete;
    RawFileWriteBehind& operator=(const RawFileWriteBehind&) = delete;
    ~RawFileWriteBehind()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Takes the first file GDAL lists other than the header, comparing absolute paths since the
    // list may spell the header differently. If none can be opened the descriptor stays -1. Must
    // run while the dataset is open, as the list comes from it.
    void open(GDALDataset* dataset, const QString& header)
    {
        char** files = dataset->GetFileList();
        const QString headerPath = QFileInfo(header).absoluteFilePath();
        for (char** f = files; f && *f && m_fd < 0; ++f) {
            const QString path = QFileInfo(QFile::decodeName(*f)).absoluteFilePath();
            if (path != headerPath)
                m_fd = ::open(*f, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        CSLDestroy(files);
    }
    void advance(qint64 written) { m_behind.advance(m_fd, written); }

private:
    int m_fd = -1;
    platform::WriteBehind m_behind;
};

}  // namespace

// Bands with a row filler are run through completely here, so the returned dataset holds all
// values and no longer needs the filler. It needs as much memory as the whole grid.
GDALDatasetH createMemoryGdalGrid(const GdalGridWrite& write, QString* error)
{
    if (error)
        error->clear();
    if (write.columns <= 0 || write.rows <= 0 || write.bands.isEmpty()) {
        fail(error, QStringLiteral("Invalid raster data request."));
        return nullptr;
    }
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MEM");
    if (!driver) {
        fail(error, QStringLiteral("Missing GDAL MEM driver for temporary raster export."));
        return nullptr;
    }
    // Clears older messages so that the text read after a failed Create belongs to that call.
    CPLErrorReset();
    GDALDataset* dataset = driver->Create("", write.columns, write.rows, int(write.bands.size()), GDT_Float32, nullptr);
    if (!dataset) {
        const QString gdal = gdalMessageText(CPLGetLastErrorMsg()).trimmed();
        fail(error, gdal.isEmpty() ? QStringLiteral("Unable to create output raster.") : gdal);
        return nullptr;
    }
    const QString filled = fillGdalGrid(dataset, write);
    if (!filled.isNull()) {
        GDALClose(GDALDataset::ToHandle(dataset));
        fail(error, filled);
        return nullptr;
    }
    return GDALDataset::ToHandle(dataset);
}

bool writeGdalGrid(const GdalGridWrite& write, QString* error)
{
    const FirstGdalFailure failures;
    const auto gdalText = [&](const QString& plain, const QString& prefixed) {
        return writeFailureText(write, plain, prefixed);
    };
    if (write.columns <= 0 || write.rows <= 0 || write.bands.isEmpty())
        return fail(error, QStringLiteral("Invalid raster data request."));
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(write.driver.constData());
    if (!driver)
        return fail(error, QStringLiteral("Missing GDAL driver for output format."));
    const bool ers = write.driver == "ERS";
    // Has to come before the dataset is created, because GDAL looks the coordinate names up in
    // this thread's finder locations.
    if (ers)
        ensureErMapperDictionary();

    // An ER Mapper grid is a header "<name>.ers" and a data file "<name>" beside it; GDAL adds
    // ".ers" to a header name without it.
    const QFileInfo target(write.outputPath);
    // The suffix test ignores case: "mag" becomes the header "mag.ers", while "mag.ERS" is kept as
    // given. The file is staged under its final name, so the names the header refers to stay right
    // after publishing.
    const bool ersSuffix = target.suffix().compare(QLatin1String("ers"), Qt::CaseInsensitive) == 0;
    const QString headerName = ers && !ersSuffix ? target.fileName() + QStringLiteral(".ers") : target.fileName();
    const QString headerTarget = target.absolutePath() + QLatin1Char('/') + headerName;
    platform::StagingFolder staging(target.absolutePath(), QStringLiteral(".tessaron-stage-"));
    QString reason;
    if (!staging.mark(&reason)) {
        return fail(error, write.plainGdalMessages
                               ? QStringLiteral("Unable to create output raster: %1").arg(reason)
                               : QStringLiteral("Failed to create %1: %2").arg(nativePath(write.outputPath), reason));
    }
    const QString staged = staging.filePath(headerName);

    char** options = nullptr;
    for (const QString& option : write.creationOptions) {
        // Split at the first equals sign, so "FORMAT=NC4" gives FORMAT and NC4, and a value may
        // itself contain an equals sign. CSLSetNameValue may move the list, hence the
        // reassignment.
        const qsizetype eq = option.indexOf(QLatin1Char('='));
        options = CSLSetNameValue(options, option.left(eq).toUtf8().constData(), option.mid(eq + 1).toUtf8().constData());
    }
    CPLErrorReset();
    std::unique_ptr<GDALDataset, DatasetCloser> dataset(driver->Create(
        QFile::encodeName(nativePath(staged)).constData(), write.columns, write.rows, int(write.bands.size()),
        GDT_Float32, options));
    // Freed before the result is tested, which covers success and failure alike.
    CSLDestroy(options);
    if (!dataset)
        return fail(error, gdalText(QStringLiteral("Unable to create output raster."),
                                    QStringLiteral("Failed to create %1: %2").arg(nativePath(write.outputPath))));
    // Closes the dataset before the staging folder goes away. The text was built before the call,
    // so errors raised by closing cannot replace the first cause.
    const auto failOpen = [&](const QString& text) {
        dataset.reset();
        return fail(error, text);
    };
    // A raw data file goes to the disk behind the writer, so the sync that publishes it has
    // little left to wait for.
    RawFileWriteBehind behind;
    std::function<void(int)> blockOut;
    if (write.flushEachBlock) {
        behind.open(dataset.get(), staged);
        // The bytes one row takes across all bands: 1000 columns and 2 bands make 8000, so after
        // 1049 rows advance is told 8,392,000. This holds for a raw file where the rows of all
        // bands follow each other, which is what flushEachBlock requires.
        const qint64 rowBytes = qint64(write.columns) * qint64(sizeof(float)) * write.bands.size();
        blockOut = [&behind, rowBytes](int rowsOut) { behind.advance(rowsOut * rowBytes); };
    }
    const QString filled = fillGdalGrid(dataset.get(), write, blockOut);
    if (!filled.isNull())
        return failOpen(filled);
    // The stamp needs the open dataset, so it goes in before the final flush and close.
    if (write.stampSoftwareTag) {
        QString stampError;
        if (!stampGeoTiffSoftwareTag(GDALDataset::ToHandle(dataset.get()), &stampError))
            return failOpen(stampError);
    }
    // The flush is judged by GDAL's error state, so that state is emptied first. Warnings rank
    // below CE_Failure and do not stop the write.
    CPLErrorReset();
    dataset->FlushCache();
    if (CPLGetLastErrorType() >= CE_Failure)
        return failOpen(gdalText(QStringLiteral("Failed to write raster values."),
                                 QStringLiteral("Failed to finalize output: %1")));
    // Closing can still write, and fail, so the error state is tested a second time. Nothing may
    // be published before this point, as the files could be incomplete.
    dataset.reset();
    if (CPLGetLastErrorType() >= CE_Failure)
        return fail(error, gdalText(QStringLiteral("Failed to write raster values."),
                                    QStringLiteral("Failed to finalize output: %1")));
    // Side files GDAL keeps for what the format cannot hold stay with the grid; an empty one goes.
    const QString aux = staged + QStringLiteral(".aux.xml");
    // Runs after the close because GDAL may write the .aux.xml file that late. With several bands
    // or a description the file is kept.
    if (QFileInfo(aux).isFile() && write.bands.size() == 1 && write.bands.first().description.isEmpty())
        QFile::remove(aux);
    // A file GDAL writes beside the named one (an ER Mapper data file) may replace only a part
    // of the earlier grid of that name, never another file that happens to share the name.
    // The header's .aux.xml belongs to an earlier grid only when that grid's header is there.
    const bool earlierHeader = QFileInfo(headerTarget).isFile() && !QFileInfo(headerTarget).isSymLink();
    std::optional<QStringList> earlier;
    // Goes through all staged names before anything is moved, so a refusal leaves the folder as it
    // was. Exporting "mag.ers" beside an unrelated file called "mag" ends here. isSymLink is asked
    // as well because exists is false for a link whose target is gone.
    for (const QString& name : QDir(staging.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QFileInfo destination(target.absolutePath() + QLatin1Char('/') + name);
        if (name == headerName || (earlierHeader && name == headerName + QStringLiteral(".aux.xml"))
            || name == platform::kWriterMarkerName
            || !(destination.exists() || destination.isSymLink()))
            continue;
        // The earlier grid's files are looked up at the first clash and kept for the rest of the
        // loop; most of the work is spared when the names are free.
        if (!earlier)
            earlier = grid::gridDatasetFiles(headerTarget);
        if (!earlier->contains(core::resolvedAbsolutePath(destination.absoluteFilePath())))
            return fail(error, grid::strayGridFileRefusal(destination.absoluteFilePath()));
    }
    QString message;
    // The staging folder's contents go out together under the header's name. The error text is
    // left untouched on success, which is why exportGridWithEpsg clears it itself.
    if (!processing::polygonclip::publishStagedOutputs(QDir(staging.path()), headerTarget, nullptr, &message,
                                                       processing::polygonclip::OutputSides::Grid))
        return fail(error, write.plainGdalMessages ? message : QStringLiteral("Failed to finalize output: %1").arg(message));
    return true;
}
