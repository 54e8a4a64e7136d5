// Grids made from grids: the difference of two visible grids, and stacking grids into a
// multiband raster or splitting one into single-band grids.

#include "grid/widgets/TilvaneWindow.h"

#include "core/Paths.h"
#include "gdalenv/GdalDataPaths.h"
#include "grid/GdalFileGuard.h"
#include "grid/GridFileSets.h"
#include "grid/GridGdal.h"
#include "grid/GridWriters.h"
#include "grid/RasterWriters.h"
#include "grid/widgets/GridToolPrompts.h"
#include "gridrecord/GridDifference.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/MultibandBand.h"
#include "gridrecord/MultibandNames.h"
#include "settings/AppSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

const QString kDiffTitle = QStringLiteral("Grid difference");

// Lets a caller store its message and leave in one statement, `return fail(error, ...)`. A null
// `error` means the caller does not want the text.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Keeps messages that end in a colon and a reason from ending in nothing when a loader gave no
// text.
QString orUnknown(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("unknown error") : text.trimmed();
}

// Down to the millisecond and free of separators, so it fits in a file name: 5 March 2024,
// 06:07:08.009 UTC gives 20240305060708009.
QString utcStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

// GDAL allocates the text and the caller must release it, so it is copied into the byte array
// first. The result is empty when the export fails.
QByteArray wktOf(OGRSpatialReferenceH srs)
{
    char* wkt = nullptr;
    QByteArray out;
    if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
        out = QByteArray(wkt);
    CPLFree(wkt);
    return out;
}

// An unknown code gives an empty result, which callers treat as the failure. The handle is
// destroyed on both paths.
QByteArray wktFromEpsg(int code)
{
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    const QByteArray wkt = OSRImportFromEPSG(srs, code) == OGRERR_NONE ? wktOf(srs) : QByteArray();
    OSRDestroySpatialReference(srs);
    return wkt;
}

// The output folder of a multiband write: the source's folder, else where the window browses.
QString outputFolder(const QString& sourcePath, const QString& browse)
{
    QString folder = sourcePath.trimmed().isEmpty() ? QString() : QFileInfo(sourcePath).absolutePath().trimmed();
    // Grids made in memory carry a label such as "[Diff] A - B" where others have a path.
    // absolutePath() would turn that label into the current directory, so the folder is cleared
    // and the browse folder gets its turn.
    if (sourcePath.trimmed().isEmpty() || sourcePath.startsWith(QLatin1Char('[')))
        folder.clear();
    if (folder.isEmpty())
        folder = QDir::cleanPath(browse.trimmed());
    // "." says no more than the current directory, so it is replaced by the full path of that
    // directory.
    if (folder.isEmpty() || folder == QLatin1String("."))
        folder = QDir::currentPath();
    return folder;
}

}  // namespace

// Difference needs exactly two visible grids, the same condition createDifferenceGrid checks
// again. Transform needs a current index that lies inside the list.
void TilvaneWindow::updateDifferenceAndTransformButtons()
{
    if (m_diffButton) {
        const auto visible = std::count_if(m_records.cbegin(), m_records.cend(), [](const GridRecord& r) { return r.visible; });
        m_diffButton->setEnabled(visible == 2);
    }
    if (m_transformButton)
        m_transformButton->setEnabled(m_currentIndex >= 0 && m_currentIndex < m_records.size());
}

// Loads the two visible grids, plans their overlap, samples it in slices that let the window
// repaint, and adds the result as a grid with no file. The first visible grid in list order is the
// one subtracted from, as the "A - B" label says, and its frame carries the result.
void TilvaneWindow::createDifferenceGrid(bool keepOneSided)
{
    // Static, so one run at a time across every window. Sampling handles events, and one of them
    // could ask for another difference.
    static bool running = false;
    if (running)
        return;
    QList<int> visible;
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].visible)
            visible << i;
    }
    if (visible.size() != 2) {
        grid::gridToolMessage(this, QMessageBox::Information, kDiffTitle,
                              QStringLiteral("Show exactly two grids to create a difference grid."));
        updateGridActionStates();
        return;
    }
    // Ids are kept instead of positions: each position is looked up again after a load, in case
    // the list changed meanwhile.
    const int idA = m_records[visible[0]].recordId;
    const int idB = m_records[visible[1]].recordId;
    QString error;
    if (!hydrateGridRecord(visible[0], &error)) {
        grid::gridToolMessage(this, QMessageBox::Warning, kDiffTitle,
                              QStringLiteral("Could not load first grid for diff: %1").arg(error));
        return;
    }
    const int indexB = indexOfRecordId(idB);
    if (indexB < 0 || !hydrateGridRecord(indexB, &error)) {
        grid::gridToolMessage(this, QMessageBox::Warning, kDiffTitle,
                              QStringLiteral("Could not load second grid for diff: %1").arg(error));
        return;
    }
    // Copies share the cells with the list; events handled during the run may change the list.
    const int indexA = indexOfRecordId(idA);
    if (indexA < 0)
        return;
    const GridRecord a = m_records[indexA];
    const GridRecord b = m_records[indexOfRecordId(idB)];
    grid::DifferencePlan plan;
    // Bounds and overlap are settled here, before memory is spent on samples. `plan` is used
    // further down only when the answer is None.
    switch (grid::planGridDifference(a, b, &plan)) {
    case grid::DifferencePlanError::NoBounds:
        grid::gridToolMessage(this, QMessageBox::Warning, kDiffTitle,
                              QStringLiteral("Could not determine grid bounds for one or both grids."));
        return;
    case grid::DifferencePlanError::NoOverlap:
        grid::gridToolMessage(this, QMessageBox::Information, kDiffTitle,
                              QStringLiteral("The two visible grids do not overlap."));
        return;
    case grid::DifferencePlanError::None:
        break;
    }
    const qint64 cells = plan.cells();
    // Counted in 64 bits. An 8000 x 8000 overlap has 64,000,000 cells and is refused; 7000 x 7000
    // has 49,000,000 and goes on to the question below; 3000 x 3000 has 9,000,000 and runs without
    // asking.
    if (cells > 60000000) {
        grid::gridToolMessage(this, QMessageBox::Warning, kDiffTitle,
                              QStringLiteral("Difference grid is too large to process safely (%1 x %2). Please reduce "
                                             "overlap or coarsen inputs.")
                                  .arg(plan.columns)
                                  .arg(plan.rows));
        return;
    }
    if (cells > 10000000) {
        // The estimate takes 48 bytes a cell: 20,000,000 cells give about 916 MB, and half as much
        // again, 1373 MB, as the upper figure.
        const double estimate = double(cells) * 48.0 / 1048576.0;
        const QString text =
            QStringLiteral("Large difference grid requested (%1 x %2, %3 cells).\n\nEstimated memory use is roughly "
                           "%4 MB to %5 MB and processing can take a while.\n\nContinue anyway?")
                .arg(plan.columns)
                .arg(plan.rows)
                .arg(cells)
                .arg(estimate, 0, 'f', 0)
                .arg(estimate * 1.5, 0, 'f', 0);
        // No is the default button, so pressing Enter by reflex does not start a long run.
        if (grid::gridToolMessage(this, QMessageBox::Question, kDiffTitle, text, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No)
            != QMessageBox::Yes)
            return;
    }
    // Set only around the sampling, after the last early return, so no refusal above can leave it
    // on.
    running = true;
    QElapsedTimer sinceSlice;
    sinceSlice.start();
    const int interval = grid::differencePaintInterval();
    // The sampler calls back as it works. Events are handled only once the interval has passed,
    // for about 2 ms at a time, and user input stays queued, so the window repaints without clicks
    // being acted on halfway.
    grid::DifferenceSamples samples = grid::sampleGridDifference(a, b, plan, keepOneSided, [&] {
        if (sinceSlice.elapsed() >= interval) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 2);
            sinceSlice.restart();
        }
    });
    running = false;
    // The rectangles can overlap while no cell has a value to subtract, for example where one grid
    // is null wherever the other has data.
    if (!samples.hasFinite) {
        grid::gridToolMessage(this, QMessageBox::Information, kDiffTitle,
                              QStringLiteral("The overlap region exists, but there were no shared finite samples to diff."));
        return;
    }
    GridRecord result = grid::differenceGridRecord(plan, std::move(samples));
    // The leading "[" marks a grid without a file. outputFolder and checkErsOutputFiles test for
    // it before treating the text as a path.
    result.path = QStringLiteral("[Diff] %1 - %2").arg(a.name, b.name);
    // The difference is sampled on the first grid's frame.
    result.referenceWkt = grid::recordReferenceWkt(a);
    result.name = tr("Diff: %1 - %2").arg(a.name, b.name);
    result.loadNote = tr("Difference grid from overlap using finer resolution (%1 x %2)").arg(plan.columns).arg(plan.rows);
    addGridRecord(std::move(result), true);
    showStatus(tr("Created temporary difference grid: %1 - %2").arg(a.name, b.name), 5000);
}

namespace {

// The asked order without repeats or bad indices, else the selection, else the visible grids.
QList<int> combineCandidates(const QList<grid::GridRecord>& records, const QList<int>* order,
                             const std::function<QList<int>()>& selected)
{
    // With five grids, an order of 3, 1, 3, 9 becomes 3, 1: the repeat and the bad index drop out
    // and the asked sequence is kept. An order of 2, 2 leaves a single grid and is discarded, so
    // the selection decides.
    QList<int> chosen;
    if (order && order->size() > 1) {
        QSet<int> seen;
        for (int i : *order) {
            if (i >= 0 && i < records.size() && !seen.contains(i)) {
                seen.insert(i);
                chosen << i;
            }
        }
        if (chosen.size() < 2)
            chosen.clear();
    }
    if (chosen.isEmpty()) {
        // The selection is sorted into list order, so the order of clicking does not decide the
        // order of the bands. The result may still hold fewer than two grids, which combineGrids
        // refuses.
        chosen = selected();
        std::sort(chosen.begin(), chosen.end());
        if (chosen.size() < 2) {
            chosen.clear();
            for (int i = 0; i < records.size(); ++i) {
                if (records[i].visible)
                    chosen << i;
            }
        }
    }
    return chosen;
}

// Every band is compared with the first, and an empty text means they line up. The list must not
// be empty; combineGrids makes sure of two bands before calling.
QString checkBandsAlign(const QList<grid::MultibandBand>& bands)
{
    const grid::MultibandBand& first = bands.first();
    for (qsizetype i = 1; i < bands.size(); ++i) {
        const grid::MultibandBand& b = bands[i];
        if (b.width != first.width || b.height != first.height)
            return QStringLiteral("Selected grids do not share the same dimensions.");
        if (b.hasGeoTransform != first.hasGeoTransform)
            return QStringLiteral("Selected grids do not share compatible georeferencing.");
        if (b.hasGeoTransform) {
            for (int k = 0; k < 6; ++k) {
                const double x = first.geoTransform[k], y = b.geoTransform[k];
                // The tolerance is relative with a fixed floor, as coordinates and cell sizes
                // differ widely in scale: an origin of 500000 may differ by 0.0005, a cell size of
                // 25 by 0.000000025, and a zero rotation term by 0.000000001.
                if (std::abs(x - y) > std::max(std::max(std::abs(x), std::abs(y)) * 1e-9, 1e-9))
                    return QStringLiteral("Selected grids do not share the same geotransform.");
            }
        }
    }
    return {};
}

// Keeps one name per band in band order, as later steps pair names with bands by position. A third
// band whose name cleans away to nothing becomes "Band3".
QStringList cleanedBandNames(const QList<grid::MultibandBand>& bands)
{
    QStringList cleaned;
    for (qsizetype i = 0; i < bands.size(); ++i) {
        const QString name = grid::cleanGridLabelForFileName(bands[i].name);
        cleaned << (name.isEmpty() ? QStringLiteral("Band%1").arg(i + 1) : name);
    }
    return cleaned;
}

// Names are made distinct first and sanitised after. Sanitising can leave nothing, so the numbered
// fallback has to come last.
QStringList bandDescriptions(const QStringList& cleaned, bool prefixOnly)
{
    QStringList descriptions = grid::distinctBandNames(cleaned, prefixOnly);
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        descriptions[i] = grid::sanitizeBandDescription(descriptions[i]);
        if (descriptions[i].isEmpty())
            descriptions[i] = QStringLiteral("Band%1").arg(i + 1);
    }
    return descriptions;
}

// The first band's projection, else the first band that has one.
QByteArray bandsProjection(const QList<grid::MultibandBand>& bands)
{
    // Stays empty when no band has a projection, and that is what makes chooseErsProjection look
    // for one.
    QByteArray wkt;
    for (const grid::MultibandBand& b : bands) {
        if (!b.projectionWkt.isEmpty()) {
            wkt = b.projectionWkt.toUtf8();
            break;
        }
    }
    if (!bands.first().projectionWkt.isEmpty())
        wkt = bands.first().projectionWkt.toUtf8();
    return wkt;
}

// With no path given, the name is built from what the bands have in common. Otherwise "stack" in
// the folder /data becomes /data/stack.ers, while a name that already has a suffix keeps it and an
// absolute path ignores the folder.
QString ersCombinePath(const QString& folder, const QString& outputPath, const QStringList& cleaned)
{
    if (outputPath.trimmed().isEmpty())
        return grid::uniqueNumberedFilePath(folder, grid::commonMultibandBaseName(cleaned) + QStringLiteral("_multiband"),
                                            QStringLiteral(".ers"));
    QString path = outputPath.trimmed();
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ers");
    if (QFileInfo(path).isRelative())
        path = QDir(folder).filePath(path);
    return QDir::cleanPath(path);
}

// Replacing any file of the grids being combined (GDAL writes the data file beside the
// header) would destroy the data while it is read; any other file that is there must be
// an earlier combine's.
QString checkErsOutputFiles(const QString& path, const QList<grid::MultibandBand>& bands)
{
    const QStringList outputs = grid::ersOutputFiles(path);
    QStringList inputs;
    for (const grid::MultibandBand& b : bands) {
        // A path starting with "[" is the label of a grid in memory and has no files to protect.
        if (!b.sourcePath.startsWith(QLatin1Char('[')))
            inputs << grid::gridDatasetFiles(b.sourcePath);
    }
    for (const QString& output : outputs) {
        // Outputs are resolved before the comparison, so the same file reached by another spelling
        // of its path is still recognised.
        if (inputs.contains(core::resolvedAbsolutePath(output)))
            return QStringLiteral("The output file is one of the combined grids.");
    }
    for (const QString& output : outputs) {
        const QFileInfo existing(output);
        // exists() follows links and says no for one whose target is missing, so links are asked
        // about separately. The first output is the one the other files are judged against.
        if ((existing.exists() || existing.isSymLink()) && !grid::isFileOfErsGrid(outputs.first(), output))
            return grid::strayGridFileRefusal(output, QStringLiteral("ER Mapper grid"));
    }
    return {};
}

// A projection for an ER Mapper output whose bands carry none: the given EPSG code, else the user's choice.
QString chooseErsProjection(QWidget* parent, std::optional<int> epsgCode, QByteArray& wkt)
{
    // The code is used only when the bands brought no projection of their own, so it never
    // overrides one. A bad code ends the combine instead of falling back to the question.
    if (wkt.isEmpty() && epsgCode) {
        wkt = wktFromEpsg(*epsgCode);
        if (wkt.isEmpty())
            return QStringLiteral("Unable to derive output projection from EPSG:%1.").arg(*epsgCode);
    }
    if (!wkt.isEmpty())
        return {};
    const std::optional<ui::ExportCoordinateReference> choice = grid::chooseCombineCoordinateReference(
        parent, settings::AppSettings::instance().coordinateReference().trimmed());
    // Closing the question without a choice is reported as an error text, which stops the combine
    // before anything is written.
    if (!choice)
        return QStringLiteral("Combine cancelled while choosing output projection.");
    // The two modes handled here must yield a projection or fail. With any other mode `wkt` stays
    // empty, the call still succeeds, and the raster is written without one.
    if (choice->mode == ui::ExportCrsMode::LocalMetres) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRSetLocalCS(srs, "Local Metres");
        OSRSetLinearUnits(srs, "metre", 1.0);
        wkt = wktOf(srs);
        OSRDestroySpatialReference(srs);
        if (wkt.isEmpty())
            return QStringLiteral("Failed to export CRS WKT.");
    } else if (choice->mode == ui::ExportCrsMode::Epsg) {
        if (!choice->epsgCode)
            return QStringLiteral("Invalid EPSG code for output projection.");
        wkt = wktFromEpsg(*choice->epsgCode);
        if (wkt.isEmpty())
            return QStringLiteral("Invalid EPSG code for output projection.");
    }
    return {};
}

// ER Mapper and GeoTIFF hold one null value for all bands: cells null under another band's own
// value are rewritten to the first band's, so no null cell reads back as data.
void unifyBandNoData(QList<grid::MultibandBand>& bands)
{
    // Has to run before writeMultibandRaster, which declares the first band's null value for all
    // bands.
    const double commonNoData = bands.first().noData;
    for (grid::MultibandBand& b : bands) {
        // A band still in its file is rewritten as its rows are read (FileBandRows).
        if (b.noData == commonNoData || b.valuesInFile)
            continue;
        // The cells are floats, so the null value is narrowed before comparing. As a double,
        // -99999.9 equals no float, and the null cells would be missed.
        const float own = float(b.noData);
        for (float& v : b.values) {
            // NaN equals nothing, itself included, so cells that are not finite need their own
            // test.
            if (v == own || !std::isfinite(v))
                v = float(commonNoData);
        }
        b.noData = commonNoData;
    }
}

// A band's values read from its file a block of rows at a time, as the writer asks for rows, with
// its empty cells rewritten to the common null value; GDAL keeps no copy of a block once read.
class FileBandRows {
public:
    // Aims at blocks of about 4 MB of floats, at least one row and at most the whole grid. At 1000
    // columns, 4194304 / 4000 + 1 gives 1049 rows; at 2,000,000 columns the division gives 0 and
    // the added 1 keeps one row. The width must be above zero.
    FileBandRows(const grid::MultibandBand& band, double commonNoData)
        : m_columns(band.width), m_rows(band.height),
          m_blockRows(std::max(1, std::min(band.height, int((4 << 20) / (qint64(band.width) * 4) + 1)))),
          m_rewrite(band.noData != commonNoData), m_own(float(band.noData)), m_common(float(commonNoData))
    {
        m_dataset = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(band.sourcePath).toUtf8());
        m_band = m_dataset && GDALGetRasterCount(m_dataset) >= 1 ? GDALGetRasterBand(m_dataset, 1) : nullptr;
        // A raster whose size differs from the band's description gets no handle. fill() then
        // fails at its first row instead of passing on rows of the wrong length.
        if (m_band && (GDALGetRasterBandXSize(m_band) != m_columns || GDALGetRasterBandYSize(m_band) != m_rows))
            m_band = nullptr;
    }
    ~FileBandRows()
    {
        if (m_dataset)
            GDALClose(m_dataset);
    }
    // The object owns the open dataset; a copy would close the same handle a second time.
    FileBandRows(const FileBandRows&) = delete;
    FileBandRows& operator=(const FileBandRows&) = delete;

    // Copies one row to `out`, which must have room for a full row of columns. False tells the
    // writer that the row could not be had.
    bool fill(int row, float* out)
    {
        if (!m_band || row < 0 || row >= m_rows)
            return false;
        // Only a row outside the block held triggers a read, and the new block starts at that row.
        // With 1049-row blocks, rows 0 to 1048 come from the first read and row 1049 starts the
        // second. This suits rows asked for from top to bottom; jumping about would reread.
        if (row < m_first || row >= m_first + m_count) {
            m_first = row;
            // The last block is cut to the rows that remain, so the read does not run past the
            // bottom of the grid.
            m_count = std::min(m_blockRows, m_rows - row);
            m_block.resize(qsizetype(m_count) * m_columns);
            if (GDALRasterIO(m_band, GF_Read, 0, m_first, m_columns, m_count, m_block.data(), m_columns, m_count,
                             GDT_Float32, 0, 0)
                != CE_None) {
                // The buffer may be partly overwritten, so it is marked as holding no rows and
                // cannot be served to a later call.
                m_count = 0;
                // Set only when a read fails. A file that did not open leaves it false, and
                // writeMultibandRaster then reports the writer's own message.
                m_unread = true;
                return false;
            }
            GDALFlushRasterCache(m_band);
            // Rewritten once as the block arrives, so a row handed out twice from it costs nothing
            // more.
            if (m_rewrite) {
                for (float& v : m_block) {
                    if (v == m_own || !std::isfinite(v))
                        v = m_common;
                }
            }
        }
        std::copy_n(m_block.constData() + qsizetype(row - m_first) * m_columns, m_columns, out);
        return true;
    }
    // The grid's values could not be read (the check before the write read only its first values).
    bool unread() const { return m_unread; }

private:
    // Owned here and closed by the destructor; `m_band` belongs to the dataset and is not released
    // by itself. Either may be null.
    GDALDatasetH m_dataset = nullptr;
    GDALRasterBandH m_band = nullptr;
    int m_columns;
    int m_rows;
    int m_blockRows;
    bool m_rewrite;
    float m_own;
    float m_common;
    // The block covers `m_count` rows from row `m_first`. A count of 0 means nothing is held,
    // which makes the first fill() read.
    int m_first = 0;
    int m_count = 0;
    bool m_unread = false;
    QList<float> m_block;
};

// Whether loading the grid reads one band through GDAL: not a colour composite, not a Geosoft grid.
bool loadsAsOneBand(const QString& path)
{
    if (QFileInfo(path).suffix().compare(QLatin1String("grd"), Qt::CaseInsensitive) == 0)
        return false;
    GDALDatasetH ds = openGdalRasterWithFallbackDrivers(QDir::toNativeSeparators(path).toUtf8());
    // Two bands still count as one, since such a raster loads as a single band; three or more make
    // a colour composite. A file that does not open gives false, so combineGrids takes the full
    // load and reports that load's error.
    const bool one = ds && GDALGetRasterCount(ds) >= 1 && GDALGetRasterCount(ds) < 3;
    if (ds)
        GDALClose(ds);
    return one;
}

// `gridNames` name the bands' grids for a failed read.
QString writeMultibandRaster(const QString& path, const QByteArray& driver, const QByteArray& wkt,
                             const QList<grid::MultibandBand>& bands, const QStringList& descriptions,
                             const QStringList& gridNames)
{
    // The first band gives the size, position and null value for the whole raster, so
    // checkBandsAlign and unifyBandNoData must have run. An empty text means success.
    const grid::MultibandBand& first = bands.first();
    GdalGridWrite write;
    write.outputPath = path;
    write.driver = driver;
    write.columns = first.width;
    write.rows = first.height;
    if (first.hasGeoTransform)
        write.geoTransform = first.geoTransform;
    write.wkt = wkt;
    write.stampSoftwareTag = driver == "GTiff";
    write.plainGdalMessages = true;
    // ER Mapper's data file is raw rows: written block by block, memory stays that of a block.
    write.flushEachBlock = driver == "ERS";
    // The row callbacks hold plain pointers to these readers, so the vector must outlive the call
    // to writeGdalGrid. Holding each reader by pointer also keeps its address fixed.
    std::vector<std::unique_ptr<FileBandRows>> readers(bands.size());
    for (qsizetype i = 0; i < bands.size(); ++i) {
        GdalGridBand band;
        if (bands[i].valuesInFile) {
            readers[i] = std::make_unique<FileBandRows>(bands[i], first.noData);
            band.fillRow = [reader = readers[i].get()](int row, float* out) { return reader->fill(row, out); };
        } else {
            // Only a pointer is passed, so `bands` must stay unchanged until the write is over.
            band.values = bands[i].values.constData();
        }
        band.noData = first.noData;
        band.description = descriptions[i];
        write.bands << band;
    }
    QString writeError;
    if (!writeGdalGrid(write, &writeError)) {
        // A failed read shows up as a failed write. The readers are asked first, so the message
        // can name the grid that could not be read.
        for (qsizetype i = 0; i < bands.size(); ++i) {
            if (readers[i] && readers[i]->unread())
                return QStringLiteral("%1 is not loaded: Failed to read raster band values").arg(gridNames.value(i));
        }
        return writeError.trimmed().isEmpty() ? QStringLiteral("Failed writing combined multiband raster.")
                                              : writeError.trimmed();
    }
    return {};
}

}  // namespace

// Adds the result to the grid list, whether it is an ER Mapper file on disk or a stack that lives
// only in memory.
bool TilvaneWindow::combineGridsToMultiband(bool writeBeside, QString* error, const QList<int>* order,
                                            const QString& outputPath, bool prefixOnly, std::optional<int> epsgCode,
                                            QString* writtenPath)
{
    return combineGrids(writeBeside, error, order, outputPath, prefixOnly, epsgCode, writtenPath, true);
}

// Writes the ER Mapper file but leaves the grid list and the saved settings alone.
bool TilvaneWindow::writeCombinedMultibandErs(QString* error, const QList<int>* order, const QString& outputPath,
                                              bool prefixOnly, std::optional<int> epsgCode, QString* writtenPath)
{
    return combineGrids(true, error, order, outputPath, prefixOnly, epsgCode, writtenPath, false);
}

// Picks the grids, collects their bands, checks that they line up, writes one raster, and, when
// `listResult` is set, loads it back as a new grid. Each failure leaves its text in `error` and
// returns false, and both outputs are cleared first so no text or path from an earlier call
// remains.
bool TilvaneWindow::combineGrids(bool writeBeside, QString* error, const QList<int>* order, const QString& outputPath,
                                 bool prefixOnly, std::optional<int> epsgCode, QString* writtenPath, bool listResult)
{
    if (error)
        error->clear();
    if (writtenPath)
        writtenPath->clear();
    const QList<int> chosen = combineCandidates(m_records, order, [this] { return selectedRecordIndices(); });
    if (chosen.size() < 2)
        return fail(error, QStringLiteral("Select at least two grids to combine (or tick at least two as visible)."));
    // Indices are resolved to records once; hydration does not reorder the list.
    QList<int> ids;
    for (int i : chosen)
        ids << m_records[i].recordId;
    QList<grid::MultibandBand> bands;
    QStringList gridNames;
    for (int id : ids) {
        const int index = indexOfRecordId(id);
        // A grid that has left the list meanwhile is skipped, so the count is tested again after
        // the loop.
        if (index < 0)
            continue;
        // A band GDAL reads from the grid's file stays there until it is written, a block of rows
        // at a time. Loading is what says whether a grid has values to show (and leaves its
        // histogram sidecar); a grid that loads as one band is checked in blocks instead.
        grid::MultibandBand band;
        const bool inFile = grid::describeMultibandBandInFile(m_records[index], &band);
        QString loadError;
        // The block check is for grids not loaded yet. One already in memory goes to
        // hydrateGridRecord, as does a composite or a ".grd".
        if (inFile && !m_records[index].loaded && loadsAsOneBand(m_records[index].path)) {
            grid::LoadOptions options;
            options.generateHistogramSidecar = defaultGenerateHistogramSidecar();
            if (!grid::checkSingleBandGridInBlocks(m_records[index].path, options, &loadError))
                return fail(error, QStringLiteral("%1 is not loaded: %2").arg(m_records[index].name, orUnknown(loadError)));
        } else if (!hydrateGridRecord(index, &loadError)) {
            return fail(error, QStringLiteral("%1 is not loaded: %2").arg(m_records[index].name, orUnknown(loadError)));
        }
        // Runs only for bands that cannot be read from a file, once the grid is loaded, because
        // the values are taken from the record.
        if (!inFile && !grid::extractMultibandBand(m_records[index], &band))
            return fail(error, QStringLiteral("%1 does not have a compatible raster for combine.").arg(m_records[index].name));
        bands.append(std::move(band));
        // Appended together with the band, so both lists share positions even when a grid was
        // skipped.
        gridNames.append(m_records[index].name);
    }
    if (bands.size() < 2)
        return fail(error, QStringLiteral("Select at least two compatible grids to combine."));
    if (const QString mismatch = checkBandsAlign(bands); !mismatch.isEmpty())
        return fail(error, mismatch);
    const QStringList cleaned = cleanedBandNames(bands);
    const QStringList descriptions = bandDescriptions(cleaned, prefixOnly);
    QByteArray wkt = bandsProjection(bands);

    initialiseGridGdal();
    QByteArray driver;
    QString path;
    // Declared outside the branch because the folder must last until the loader has read the
    // raster back; it is deleted when this goes out of scope.
    std::optional<QTemporaryDir> scratch;
    if (writeBeside) {
        driver = "ERS";
        path = ersCombinePath(outputFolder(bands.first().sourcePath, defaultBrowseDirectory()), outputPath, cleaned);
        // Refused before the projection question, so the user is not asked about a file that will
        // not be written.
        if (const QString refused = checkErsOutputFiles(path, bands); !refused.isEmpty())
            return fail(error, refused);
        // Asks only when neither the bands nor the given code supply a projection. The in-memory
        // stack is never held up by this question.
        if (const QString failed = chooseErsProjection(this, epsgCode, wkt); !failed.isEmpty())
            return fail(error, failed);
    } else {
        driver = "GTiff";
        // A private folder, removed on return whatever happens.
        scratch.emplace();
        if (!scratch->isValid())
            return fail(error, QStringLiteral("Unable to create multiband output raster."));
        path = scratch->filePath(QStringLiteral("tessaron_multiband_%1.tif").arg(utcStamp()));
    }

    unifyBandNoData(bands);
    if (const QString writeError = writeMultibandRaster(path, driver, wkt, bands, descriptions, gridNames);
        !writeError.isEmpty())
        return fail(error, writeError);
    // Set as soon as the raster is written, so a caller has the path even when loading it back
    // fails.
    if (writtenPath)
        *writtenPath = path;
    grid::LoadOptions loadOptions;
    loadOptions.generateHistogramSidecar = defaultGenerateHistogramSidecar();
    QString loadError;
    if (!listResult) {
        // Unlisted, the stack still gets what loading it leaves beside it: two bands load as one
        // (with its histogram sidecar), three or more as a colour composite (with none).
        if (bands.size() < 3 && !grid::checkSingleBandGridInBlocks(path, loadOptions, &loadError))
            return fail(error,
                        QStringLiteral("Combined raster created but could not be loaded: %1").arg(orUnknown(loadError)));
        return true;
    }
    GridRecord record;
    if (!m_gridLoader(path, &record, &loadError, grid::GrdFlavor::Undetermined, loadOptions))
        return fail(error, QStringLiteral("Combined raster created but could not be loaded: %1").arg(orUnknown(loadError)));
    record.name = tr("Combined multiband: %1").arg(cleaned.first());
    record.loaded = true;
    record.visible = true;
    record.equalize = false;
    record.loadError.clear();
    // The raster sits in the private folder and will be gone, so the record gets a label in place
    // of a path and carries the projection itself.
    if (!writeBeside) {
        record.path = QStringLiteral("[Combined] %1").arg(record.name);
        record.generated = true;
        record.referenceWkt = wkt;
    }
    addGridRecord(std::move(record), true);
    saveGridRecordsToSettings();
    showStatus(tr("Combined %1 grids into a multiband raster").arg(bands.size()), 5000);
    return true;
}

// Writes each band of the current grid to a raster of its own and loads that back as a new grid,
// one band after another. The bands are taken from memory, so the grid must be loaded first.
bool TilvaneWindow::splitMultibandGrid(bool writeBeside, QString* error)
{
    if (error)
        error->clear();
    if (m_currentIndex < 0 || m_currentIndex >= m_records.size())
        return fail(error, QStringLiteral("No grid is selected."));
    QString loadError;
    if (!hydrateGridRecord(m_currentIndex, &loadError))
        return fail(error, loadError.trimmed().isEmpty() ? QStringLiteral("Selected grid is not loaded.") : loadError);
    // A copy, because addGridRecord changes the list during the loop and a reference into it could
    // be left dangling.
    const GridRecord source = m_records[m_currentIndex];
    if (source.rasterBandCount < 2 || source.bandValues.isEmpty())
        return fail(error, QStringLiteral("Selected grid is not a multiband raster."));
    const auto [columns, rows] = grid::recordRasterSize(source);
    // The product is formed in 64 bits so that it cannot wrap: 50000 x 50000 is 2,500,000,000
    // cells, over the limit, and is refused.
    if (columns < 1 || rows < 1 || qint64(columns) * rows > 2147483647LL)
        return fail(error, QStringLiteral("Selected multiband raster has invalid dimensions."));
    // The smaller of the declared count and the arrays held. A grid that declares five bands but
    // holds three is split into three, so the loop does not index past the end.
    const int bandCount =
        int(std::min<qsizetype>(source.rasterBandCount >= 1 ? source.rasterBandCount : source.bandValues.size(),
                                source.bandValues.size()));
    const QString folder = outputFolder(source.path, defaultBrowseDirectory());
    QString base = QFileInfo(source.path).completeBaseName().trimmed();
    // Two fallbacks are needed: the first for a path with no base name, the second for a name that
    // sanitising empties.
    base = grid::sanitizeBandDescription(base.isEmpty() ? QStringLiteral("multiband") : base);
    if (base.isEmpty())
        base = QStringLiteral("multiband");
    QByteArray driver = "netCDF";
    QString extension = QStringLiteral(".nc");
    if (writeBeside) {
        // Driver and suffix change together or not at all. A source whose suffix has no known
        // format is written as netCDF with ".nc".
        const QString suffix = QFileInfo(source.path).suffix().trimmed().toLower();
        QByteArray label = gridFormatLabel(suffix);
        if (label == "GEOSOFT")
            label = "GSBG";  // a band written beside a ".grd" is a Golden Software grid
        if (!label.isEmpty()) {
            driver = label;
            extension = QLatin1Char('.') + suffix;
        }
    }
    QByteArray wkt;
    // A generated grid has a label for a path and no file to read a projection from, so its bands
    // are written without one.
    if (!source.generated && QFileInfo(source.path).isFile())
        wkt = grid::storedGridProjection(source.path);
    initialiseGridGdal();
    // Either Golden Software driver will do for a ".grd"; the newer one takes over only when the
    // older is absent.
    if (!GDALGetDriverByName(driver.constData()) && !(driver == "GSBG" && GDALGetDriverByName("GS7BG")))
        return fail(error, QStringLiteral("Missing GDAL driver for split output."));
    if (driver == "GSBG" && !GDALGetDriverByName("GSBG"))
        driver = "GS7BG";

    const qsizetype cells = qsizetype(columns) * rows;
    grid::LoadOptions loadOptions;
    loadOptions.generateHistogramSidecar = defaultGenerateHistogramSidecar();
    int firstAdded = -1;
    int added = 0;
    for (int i = 0; i < bandCount; ++i) {
        const QList<float>& values = source.bandValues[i];
        // A band with the wrong number of cells would make the writer read past its end, so it is
        // passed over. If that leaves no band at all, the split fails after the loop.
        if (values.size() != cells)
            continue;
        // `label` is the name shown and stored in the raster; `part` is its sanitised form for the
        // file name. Each has its own fallback, as a label of forbidden characters alone can leave
        // `part` empty.
        QString label = i < source.bandNames.size() ? source.bandNames[i].trimmed() : QString();
        if (label.isEmpty())
            label = QStringLiteral("Band%1").arg(i + 1);
        QString part = grid::sanitizeBandDescription(label);
        if (part.isEmpty())
            part = QStringLiteral("Band%1").arg(i + 1);
        // In memory each band goes through a private folder, removed on return.
        std::optional<QTemporaryDir> scratch;
        QByteArray bandDriver = driver;
        QString path;
        if (writeBeside) {
            path = grid::uniqueNumberedFilePath(folder, QStringLiteral("%1_%2").arg(base, part), extension);
        } else {
            scratch.emplace();
            if (!scratch->isValid())
                return fail(error, QStringLiteral("Unable to create split output raster."));
            bandDriver = "netCDF";
            path = scratch->filePath(QStringLiteral("tessaron_split_%1_%2_%3.nc").arg(base, part, utcStamp()));
        }
        GdalGridWrite write;
        write.outputPath = path;
        write.driver = bandDriver;
        write.columns = columns;
        write.rows = rows;
        if (source.hasGeoTransform)
            write.geoTransform = source.geoTransform;
        write.wkt = wkt;
        write.stampSoftwareTag = bandDriver == "GTiff";
        write.plainGdalMessages = true;
        GdalGridBand band;
        band.values = values.constData();
        // A band without a listed null value, or with one that is not finite, gets the common
        // empty value, so the raster declares a finite number.
        const double nd = i < source.bandNullValues.size() ? source.bandNullValues[i] : grid::kMultibandEmptyValue;
        band.noData = std::isfinite(nd) ? nd : grid::kMultibandEmptyValue;
        band.description = label;
        write.bands << band;
        QString writeError;
        if (!writeGdalGrid(write, &writeError))
            return fail(error, writeError.trimmed().isEmpty() ? QStringLiteral("Failed writing split band raster values.")
                                                              : writeError.trimmed());
        GridRecord record;
        QString bandLoadError;
        if (!m_gridLoader(path, &record, &bandLoadError, grid::GrdFlavor::Undetermined, loadOptions))
            return fail(error, QStringLiteral("Split output created but could not be loaded: %1").arg(orUnknown(bandLoadError)));
        record.name = QStringLiteral("%1: %2").arg(label, source.name);
        record.loaded = true;
        record.visible = true;
        // The look of the source carries over, but the range is worked out for each band, since
        // bands can differ widely in their values.
        record.equalize = source.equalize;
        record.lutPath = source.lutPath;
        record.invert = source.invert;
        record.autoRange = true;
        record.loadError.clear();
        if (!writeBeside) {
            record.path = QStringLiteral("[Split:%1] %2").arg(label, source.name);
            record.generated = true;
            record.referenceWkt = wkt;
        }
        const int index = addGridRecord(std::move(record), false);
        // The id is kept, not the position, because more bands are added before it is used to make
        // the first new grid current.
        if (firstAdded < 0)
            firstAdded = m_records[index].recordId;
        ++added;
    }
    if (added == 0)
        return fail(error, QStringLiteral("No output bands were created."));
    setCurrentGridIndex(indexOfRecordId(firstAdded));
    saveGridRecordsToSettings();
    showStatus(tr("Created %1 split band grid(s)").arg(added), 5000);
    return true;
}
