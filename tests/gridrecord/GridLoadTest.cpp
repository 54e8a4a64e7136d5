// Loading grid files into records: the single-band, colour composite and Geosoft branches, their
// null rules, previews, sidecars, notes and failures.
#include "GridFixtures.h"

#include "grid/GeosoftGrid.h"
#include "gridrecord/ContourSidecar.h"
#include "gridrecord/GridBands.h"
#include "gridrecord/GridLoad.h"
#include "gridrecord/HistogramSidecar.h"
#include "views/TerrariumRendering.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cpl_string.h>

#include <cmath>
#include <cstring>
#include <limits>

using gridtest::BandSpec;

namespace {

using gridtest::kNaN;
using gridtest::kNaNf;
using gridtest::writeFile;

// Corner at (1000, 2000), cells of 10, rows running south: the first cell's centre is (1005,
// 1995).
const std::array<double, 6> kNorthUp = {1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0};
// The first flag lets the loader read or write a histogram sidecar, the second asks for gradients.
// With both off, a load leaves no histogram file behind to influence the next load.
const grid::LoadOptions kNoSidecar{false, false};

// Loads a file and returns the record by value. A failed load does not stop the test, so callers
// that expect success check the record's contents and callers that expect failure pass an error
// string.
grid::GridRecord load(const QString& path, QString* error = nullptr, const grid::LoadOptions& options = kNoSidecar,
                      grid::GrdFlavor flavor = grid::GrdFlavor::Undetermined)
{
    grid::GridRecord r;
    QString e;
    const bool ok = grid::loadGridFile(path, &r, &e, flavor, options);
    if (error)
        *error = e;
    // Holds every load made through this helper to one rule: success leaves the message empty and
    // failure fills it.
    EXPECT_EQ(ok, e.isEmpty()) << qPrintable(e);
    return r;
}

// The cell of (row, column) as the loader's rule states it.
heatmap::HeatmapCell ruleCell(const std::array<double, 6>& gt, int r, int c, double value)
{
    heatmap::HeatmapCell cell;
    // The half moves from the cell's corner to its centre, and both column and row contribute once
    // the grid is rotated. Tests compare these results for exact equality, so reordering the terms
    // could change the last bit and fail them.
    cell.x = gt[0] + (c + 0.5) * gt[1] + (r + 0.5) * gt[2];
    cell.y = gt[3] + (c + 0.5) * gt[4] + (r + 0.5) * gt[5];
    // A cell's size is the length of its step vector, so a column step of (8, 6) gives a width of
    // 10.
    cell.width = std::hypot(gt[1], gt[4]);
    cell.height = std::hypot(gt[2], gt[5]);
    cell.value = value;
    return cell;
}

// Returns void because ASSERT_TRUE can only be used in such a function. A failure here ends the
// helper, not the calling test. The file is closed on return, so the bytes are on disk before the
// caller loads it.
void writeConLines(const QString& path, const QList<QList<QPointF>>& lines)
{
    const QByteArray bytes = gridtest::conSidecarBytes(lines);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(GridLoad, SingleBandRecordFollowsTheCellRule)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.tif"));
    QList<float> v = gridtest::ramp(12);
    // The tolerance is a millionth of the no-data value's size. Cells 1 and 2 fall within it and
    // cell 5 is NaN, which makes three nulls; cell 3 stays as data.
    v[1] = -9999.0f;
    v[2] = -9999.005f;  // within the no-data tolerance of 0.009999
    v[3] = -9999.02f;   // outside it
    v[5] = kNaNf;
    ASSERT_TRUE(gridtest::writeSingle(path, 4, 3, v, kNorthUp, -9999.0));
    const grid::GridRecord r = load(path);
    ASSERT_TRUE(r.loaded);
    // The record keeps the absolute path, and the stamps are keyed by that same string.
    EXPECT_EQ(r.path, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(r.name, QStringLiteral("a"));
    EXPECT_TRUE(r.fileStamps.contains(r.path));
    EXPECT_EQ(r.grdFlavor, grid::GrdFlavor::Undetermined);
    EXPECT_EQ(r.columns, 4);
    EXPECT_EQ(r.rows, 3);
    EXPECT_TRUE(r.hasGeoTransform);
    EXPECT_EQ(r.geoTransform, kNorthUp);
    EXPECT_EQ(r.nullValues, QList<double>{-9999.0});
    EXPECT_FALSE(r.nullBelowEnabled);
    // Compared with the float widened to double, because -9999.02 has no exact float and the
    // double literal would differ. The value just outside the tolerance becomes the minimum.
    EXPECT_EQ(r.dataMin, double(-9999.02f));
    EXPECT_EQ(r.dataMax, 11.0);
    EXPECT_TRUE(r.autoRange);
    EXPECT_EQ(r.rangeMin, r.dataMin);
    EXPECT_EQ(r.rangeMax, r.dataMax);
    EXPECT_TRUE(r.loadNote.isEmpty());
    EXPECT_EQ(r.rasterColumns, 4);
    EXPECT_EQ(r.rasterRows, 3);
    // The two arrays differ on purpose: rasterCells keeps all 4 x 3 places with NaN for nulls,
    // while cells holds only the 9 valid ones, packed in the same order.
    ASSERT_EQ(r.rasterCells.size(), 12);
    ASSERT_EQ(r.cells.size(), 9);
    int valid = 0;
    for (int i = 0; i < 12; ++i) {
        const bool isNull = i == 1 || i == 2 || i == 5;
        const heatmap::HeatmapCell want = ruleCell(kNorthUp, i / 4, i % 4, v[i]);
        const heatmap::HeatmapCell got = r.rasterCells.at(i);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.width, 10.0);
        EXPECT_EQ(got.height, 10.0);
        // Nulls skip the rest of the body, so the index into the packed cells advances on valid
        // cells alone.
        if (isNull) {
            EXPECT_TRUE(std::isnan(got.value)) << i;
            continue;
        }
        EXPECT_EQ(got.value, double(v[i])) << i;
        const heatmap::HeatmapCell kept = r.cells.at(valid++);
        EXPECT_EQ(kept.x, want.x);
        EXPECT_EQ(kept.value, got.value);
    }
    EXPECT_TRUE(r.previewValid);
    EXPECT_EQ(r.previewImage.size(), QSize(4, 3));
    EXPECT_EQ(r.previewImage.format(), QImage::Format_Grayscale8);
    // Column 1 of the top row is the first null, so the mask is transparent there.
    EXPECT_EQ(qAlpha(r.previewMask.pixel(1, 0)), 0);
    // The last cell holds 11, the maximum, which maps to full white.
    EXPECT_EQ(gridtest::grey(r.previewImage, 3, 2), 255);
    EXPECT_EQ(r.previewValues[11], 11.0f);
    // The image bounds are outer edges, not cell centres: 1000 + 4 x 10 = 1040 across and 2000 - 3
    // x 10 = 1970 at the bottom. Y0 is the lower edge.
    EXPECT_EQ(r.imageX0, 1000.0);
    EXPECT_EQ(r.imageX1, 1040.0);
    EXPECT_EQ(r.imageY0, 1970.0);
    EXPECT_EQ(r.imageY1, 2000.0);
    EXPECT_FALSE(r.gradientsValid);
}

TEST(GridLoad, NullRulesAndValueRanges)
{
    QTemporaryDir dir;
    // The ramp runs from 1 to 6 and its first value is overwritten, so 2 is the smallest left when
    // -1e32 counts as null.
    QList<float> withGrdNull = gridtest::ramp(6, 1.0f);
    withGrdNull[0] = -1.0e32f;
    // The single-precision -1e32 is null in a ".grd" (here a Surfer grid) only.
    const QString surfer = dir.filePath(QStringLiteral("s.grd"));
    ASSERT_TRUE(gridtest::writeSingle(surfer, 3, 2, withGrdNull, kNorthUp, std::nullopt, "GSBG"));
    const grid::GridRecord s = load(surfer);
    // The load settles on NetCdf for this grid, although detection by first bytes leaves a file
    // starting with "DSBB" undetermined.
    EXPECT_EQ(s.grdFlavor, grid::GrdFlavor::NetCdf);
    EXPECT_EQ(s.cells.size(), 5);
    EXPECT_EQ(s.dataMin, 2.0);
    // This is the float nearest to -1e32, widened to double. A plain -1e32 would not equal the
    // value read from the file.
    EXPECT_EQ(s.nullValues.last(), -1.0000000331813535e32);
    const QString tif = dir.filePath(QStringLiteral("s.tif"));
    ASSERT_TRUE(gridtest::writeSingle(tif, 3, 2, withGrdNull, kNorthUp));
    const grid::GridRecord t = load(tif);
    EXPECT_EQ(t.cells.size(), 6);
    EXPECT_TRUE(t.nullValues.isEmpty());

    // Equal values: the range opens to max = min + 1 and every preview pixel is grey 0.
    const QString flat = dir.filePath(QStringLiteral("flat.tif"));
    ASSERT_TRUE(gridtest::writeSingle(flat, 2, 2, QList<float>(4, 7.0f), kNorthUp));
    const grid::GridRecord f = load(flat);
    EXPECT_EQ(f.dataMin, 7.0);
    EXPECT_EQ(f.dataMax, 8.0);
    // Grey 0 here means the bottom of the range and not a null, which is why the mask is still
    // opaque.
    EXPECT_EQ(gridtest::grey(f.previewImage, 1, 1), 0);
    EXPECT_EQ(qAlpha(f.previewMask.pixel(1, 1)), 255);

    // A NaN no-data value adds no entry; a metadata null is read trimmed.
    const QString nanNodata = dir.filePath(QStringLiteral("nan.tif"));
    ASSERT_TRUE(gridtest::writeSingle(nanNodata, 2, 1, {1, kNaNf}, kNorthUp, std::nan("")));
    EXPECT_TRUE(load(nanNodata).nullValues.isEmpty());
    const QString meta = dir.filePath(QStringLiteral("meta.tif"));
    ASSERT_TRUE(gridtest::writeSingle(meta, 3, 1, {1, -5, 2}, kNorthUp));
    {
        // The raster was written without a no-data value, so this metadata item is the only source
        // of the null. Closing the dataset flushes it to disk before the load.
        GDALDatasetH ds = GDALOpen(meta.toUtf8().constData(), GA_Update);
        ASSERT_NE(ds, nullptr);
        GDALSetMetadataItem(GDALGetRasterBand(ds, 1), "NoDataValue", "  -5 ", nullptr);
        GDALClose(ds);
    }
    const grid::GridRecord m = load(meta);
    EXPECT_EQ(m.nullValues, QList<double>{-5.0});
    EXPECT_EQ(m.cells.size(), 2);

    // A 1 x 1 raster loads with a 1 x 1 preview.
    const QString one = dir.filePath(QStringLiteral("one.tif"));
    ASSERT_TRUE(gridtest::writeSingle(one, 1, 1, {3}, kNorthUp));
    const grid::GridRecord o = load(one);
    EXPECT_EQ(o.previewImage.size(), QSize(1, 1));
    EXPECT_EQ(o.imageX0, 1000.0);
    EXPECT_EQ(o.imageX1, 1010.0);

    QString error;
    const QString empty = dir.filePath(QStringLiteral("empty.tif"));
    ASSERT_TRUE(gridtest::writeSingle(empty, 2, 1, {-9999, -9999}, kNorthUp, -9999.0));
    // The name is set beforehand to show that a failed load leaves the caller's record as it was.
    grid::GridRecord untouched;
    untouched.name = QStringLiteral("kept");
    EXPECT_FALSE(grid::loadGridFile(empty, &untouched, &error, grid::GrdFlavor::Undetermined, kNoSidecar));
    EXPECT_EQ(error, QStringLiteral("Raster has no finite values to render"));
    EXPECT_EQ(untouched.name, QStringLiteral("kept"));
    // A null record is refused with its own message, even though the file would fail anyway for
    // having no values.
    EXPECT_FALSE(grid::loadGridFile(empty, nullptr, &error, grid::GrdFlavor::Undetermined));
    EXPECT_EQ(error, QStringLiteral("Internal error"));
    // The error pointer is optional; the load still reports failure through its return value.
    EXPECT_FALSE(grid::loadGridFile(empty, &untouched, nullptr, grid::GrdFlavor::Undetermined, kNoSidecar));
}

// A raster large enough to be gone over in several parts side by side: every null and NaN is
// left out, the valid cells come in order at their places (the index counted during the null
// pass), and the range is the whole raster's, its extremes in a later part.
TEST(GridLoad, LargeRasterKeepsEveryValidCellInOrder)
{
    // 1.5 million cells, with the expected valid values and their storage indices collected
    // alongside while the raster is built.
    QTemporaryDir dir;
    constexpr int W = 1500;
    constexpr int H = 1000;
    QList<float> values(qsizetype(W) * H);
    QList<float> valid;
    QList<qsizetype> place;  // storage index of each valid cell
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const qsizetype i = qsizetype(r) * W + c;
            // The large multiplier shifts the pattern from row to row, so nulls do not line up in
            // columns. Where both divisors match, as at k = 221, the no-data value wins.
            const qint64 k = qint64(r) * 7919 + c;
            // Ordinary values run from 0 to about 501, so the planted 5000 and -50 are certain to
            // be the extremes.
            float v = float(r) * 0.5f + float(c) * 0.001f;
            if (k % 13 == 0)
                v = -9999.0f;
            else if (k % 17 == 0)
                v = kNaNf;
            // Index 1,499,993 lies in the last row, at column 1493.
            if (i == values.size() - 7)
                v = 5000.0f;  // the maximum and the minimum lie beyond the first part
            // Index 1,497,000 is the first cell of the row before the last.
            if (i == values.size() - 3000)
                v = -50.0f;
            values[i] = v;
            if (v != -9999.0f && std::isfinite(v)) {
                valid.append(v);
                place.append(i);
            }
        }
    }
    const QString path = dir.filePath(QStringLiteral("large.tif"));
    ASSERT_TRUE(gridtest::writeSingle(path, W, H, values, kNorthUp, -9999.0));
    const grid::GridRecord g = load(path);
    EXPECT_EQ(g.dataMin, -50.0);
    EXPECT_EQ(g.dataMax, 5000.0);
    ASSERT_EQ(g.cells.size(), valid.size());
    // Checks each of the first and last 3000 valid cells and every 211th in between. Random access
    // has to turn a packed index back into a raster place, so position is checked as well as
    // value.
    for (qsizetype k = 0; k < valid.size(); k += (k < 3000 || k > valid.size() - 3000) ? 1 : 211) {
        const heatmap::HeatmapCell cell = g.cells.at(k);
        const qsizetype i = place[k];
        ASSERT_EQ(cell.value, double(valid[k])) << k;
        EXPECT_EQ(cell.x, 1000.0 + 10.0 * (double(i % W) + 0.5)) << k;
        EXPECT_EQ(cell.y, 2000.0 - 10.0 * (double(i / W) + 0.5)) << k;
    }
    qsizetype seen = 0;
    // Visits the cells in sequence, a second way through the array besides at(). The bound keeps a
    // surplus of cells from reading past the expected list, and the count afterwards reports it.
    g.cells.forEach([&](const heatmap::HeatmapCell& cell) {
        if (seen < valid.size()) {
            EXPECT_EQ(cell.value, double(valid[seen])) << seen;
        }
        ++seen;
    });
    EXPECT_EQ(seen, valid.size());
}

TEST(GridLoad, RotationChoosesTheDirectOrRasterisedPreview)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::array<double, 6> gt;
        bool direct;
        QString note;
    };
    // The first two cases bracket the angle up to which a grid still counts as unrotated: a rise
    // of 0.0001 over 10 is about 0.00057 degrees, and ten times that is too much. At 30 degrees
    // the steps (8.66, 5) and (5, -8.66) are perpendicular, so there is no shear note. The sheared
    // grid has a rotation of 0 yet is not direct, so the angle alone does not decide.
    const Case cases[] = {
        {"0.00057 degrees", {0, 10, 0, 100, 10 * 0.00001, -10}, true, QString()},
        {"0.0057 degrees", {0, 10, 0, 100, 10 * 0.0001, -10}, false, QString()},
        {"30 degrees", {0, 8.660254037844387, 5, 100, 5, -8.660254037844387}, false, QString()},
        {"sheared", {0, 10, 5, 100, 0, -10}, false,
         QStringLiteral("Affine shear detected; rendering uses approximate rotation")},
    };
    const QList<float> values = gridtest::ramp(20);
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.tif").arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(gridtest::writeSingle(path, 5, 4, values, c.gt));
        const grid::GridRecord r = load(path);
        // With no nulls in the data, whether the cells form a lattice depends on the geotransform
        // alone.
        EXPECT_EQ(r.cells.isLattice(), c.direct) << c.name;
        EXPECT_TRUE(r.previewValid) << c.name;
        EXPECT_EQ(r.loadNote, c.note) << c.name;
        // The angle is that of the column step, turned from radians into degrees.
        EXPECT_NEAR(r.rotationDegrees, std::atan2(c.gt[4], c.gt[1]) * 57.29577951308232, 1e-12);
        // Whichever preview is chosen, the raster cells must match the cell rule exactly.
        ASSERT_EQ(r.rasterCells.size(), 20);
        for (int i = 0; i < 20; ++i) {
            const heatmap::HeatmapCell want = ruleCell(c.gt, i / 5, i % 5, values[i]);
            const heatmap::HeatmapCell got = r.rasterCells.at(i);
            EXPECT_EQ(got.x, want.x) << c.name << " cell " << i;
            EXPECT_EQ(got.y, want.y) << c.name << " cell " << i;
            EXPECT_EQ(got.width, want.width);
            EXPECT_EQ(got.height, want.height);
            EXPECT_EQ(got.value, want.value);
        }
    }
}

TEST(GridLoad, HistogramSidecarFoundWrittenLeftOrRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.tif"));
    const QString hst = dir.filePath(QStringLiteral("h.hst"));
    ASSERT_TRUE(gridtest::writeSingle(path, 10, 10, gridtest::ramp(100), kNorthUp));

    // With the histogram flag off, no sidecar is created and the range stays automatic.
    const grid::GridRecord left = load(path);
    EXPECT_FALSE(QFileInfo::exists(hst));
    EXPECT_TRUE(left.autoRange);

    // With the flag on and no sidecar present, one is written. The range, 0 to 99 as in the data,
    // then counts as coming from the sidecar, so autoRange is off.
    const grid::GridRecord written = load(path, nullptr, grid::LoadOptions{true, false});
    ASSERT_TRUE(QFileInfo::exists(hst));
    EXPECT_EQ(QFileInfo(hst).size(), 32778);
    EXPECT_EQ(written.histogramSidecarPath, hst);
    EXPECT_FALSE(written.autoRange);
    EXPECT_EQ(written.rangeMin, 0.0);
    EXPECT_EQ(written.rangeMax, 99.0);

    // 10 to 20.5 lies within the data's 0 to 99, so this sidecar is believed and its range
    // replaces the grid's own.
    grid::HistogramSidecar own = grid::makeHistogramSidecar(10.0, 20.5, QList<qint32>(4096, 1), 1);
    ASSERT_TRUE(grid::writeHistogramSidecar(hst, own, nullptr));
    const QDateTime stamp = QFileInfo(hst).lastModified();
    const grid::GridRecord found = load(path, nullptr, grid::LoadOptions{true, false});
    EXPECT_FALSE(found.autoRange);
    EXPECT_EQ(found.rangeMin, 10.0);
    EXPECT_EQ(found.rangeMax, 20.5);
    // An unchanged time shows that a sidecar already there is read and not written again.
    EXPECT_EQ(QFileInfo(hst).lastModified(), stamp);

    // A sidecar whose range misses the grid's values (another grid's) is not used, whether it
    // lies above the data or below it.
    for (const auto& [low, high] : {std::pair{500.0, 900.0}, std::pair{-900.0, -500.0}}) {
        // Names the range being tried in any failure message, since both passes run the same
        // checks.
        SCOPED_TRACE(low);
        ASSERT_TRUE(
            grid::writeHistogramSidecar(hst, grid::makeHistogramSidecar(low, high, QList<qint32>(4096, 1), 1), nullptr));
        const grid::GridRecord stale = load(path, nullptr, grid::LoadOptions{true, false});
        // The load falls back to the grid's own range and records no sidecar path; only the note
        // tells that a file was passed over.
        EXPECT_TRUE(stale.autoRange);
        EXPECT_EQ(stale.rangeMin, 0.0);
        EXPECT_EQ(stale.rangeMax, 99.0);
        EXPECT_TRUE(stale.histogramSidecarPath.isEmpty());
        EXPECT_EQ(stale.loadNote, QStringLiteral("Histogram sidecar %1 does not match the grid's values")
                                      .arg(QDir::toNativeSeparators(hst)));
    }

    // A sidecar that cannot be written is a note, not a failure. A link in its place, dangling
    // into a folder that is there or not, is left as it is: nothing is made where it points.
    for (const QString& folder : {QStringLiteral("missing-folder"), QStringLiteral("elsewhere")}) {
        SCOPED_TRACE(folder.toStdString());
        // Clears the sidecar or link left by the step before, because QFile::link fails if the
        // name is taken.
        QFile::remove(hst);
        // Only "elsewhere" is created. In the other pass the link points into a folder that does
        // not exist.
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
        const QString target = dir.filePath(folder + QStringLiteral("/target.hst"));
        ASSERT_TRUE(QFile::link(target, hst));
        const grid::GridRecord unwritten = load(path, nullptr, grid::LoadOptions{true, false});
        EXPECT_TRUE(unwritten.loaded);
        EXPECT_TRUE(unwritten.autoRange);
        EXPECT_EQ(unwritten.loadNote,
                  QStringLiteral("Histogram sidecar not written: %1 is a link").arg(QDir::toNativeSeparators(hst)));
        // If the loader wrote through the link, the file would turn up here, and only the pass
        // with an existing folder could show it.
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo(hst).isSymLink());
    }

    // A FIFO in the sidecar's place is neither waited on nor replaced: the grid loads on its own.
    QFile::remove(hst);
    // Opening a FIFO for reading blocks until a writer appears, so a loader that simply opened the
    // path would hang this test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(hst).constData(), 0600), 0);
    const grid::GridRecord piped = load(path, nullptr, grid::LoadOptions{true, false});
    EXPECT_TRUE(piped.loaded);
    EXPECT_TRUE(piped.autoRange);
    EXPECT_TRUE(piped.histogramSidecarPath.isEmpty());
    // A regular file here would mean that the FIFO had been replaced by a newly written sidecar.
    EXPECT_FALSE(QFileInfo(hst).isFile());
}

TEST(GridLoad, GeosoftGridsThroughTheNativeReader)
{
    QTemporaryDir dir;
    GeosoftRaster raster;
    raster.columns = 2;
    raster.rows = 3;
    raster.originX = 100;
    raster.originY = 200;
    raster.cellSizeX = 10;
    raster.cellSizeY = 10;
    // The null rule is "at or below -1e30". As a float, -1e30 is slightly lower than the double,
    // so the third value is null, while -9.9e29 stays valid and becomes the minimum.
    raster.values = {1, 2, -1.0e30f, -9.9e29f, 5, 6};
    const QString path = dir.filePath(QStringLiteral("geo.grd"));
    ASSERT_TRUE(writeGeosoftGrid(path, raster, nullptr));
    const grid::GridRecord r = load(path);
    EXPECT_EQ(r.grdFlavor, grid::GrdFlavor::Geosoft);
    EXPECT_FALSE(r.hasGeoTransform);
    EXPECT_EQ(r.loadNote, QStringLiteral("Loaded using legacy Geosoft fallback parser"));
    // One file is stamped, unlike an ER Mapper grid, which has a header and a separate data file.
    EXPECT_EQ(r.fileStamps.size(), 1);
    EXPECT_TRUE(r.nullBelowEnabled);
    EXPECT_EQ(r.nullBelowThreshold, -1e30);
    ASSERT_EQ(r.rasterCells.size(), 6);
    EXPECT_EQ(r.cells.size(), 5);
    const heatmap::HeatmapCell first = r.rasterCells.at(0);
    const heatmap::HeatmapCell last = r.rasterCells.at(5);
    EXPECT_DOUBLE_EQ(first.x, 100);
    // The origin is the centre of the lower left cell, while the raster cells start with the top
    // row: 200 + 2 x 10 = 220. The last cell is therefore at y = 200.
    EXPECT_DOUBLE_EQ(first.y, 220);
    EXPECT_DOUBLE_EQ(last.x, 110);
    EXPECT_DOUBLE_EQ(last.y, 200);
    EXPECT_EQ(first.width, 10);
    // Index 2 is the first cell of the middle row, which stays in place even if the rows are
    // reversed.
    EXPECT_TRUE(std::isnan(r.rasterCells.at(2).value));
    EXPECT_EQ(r.dataMin, double(-9.9e29f));
    EXPECT_TRUE(r.previewValid);
    EXPECT_EQ(r.previewImage.size(), QSize(2, 3));

    // With a sidecar written, its note comes first.
    const grid::GridRecord withSidecar = load(path, nullptr, grid::LoadOptions{true, false});
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("geo.hst"))));
    // As with other grids, a range backed by the sidecar switches autoRange off.
    EXPECT_FALSE(withSidecar.autoRange);

    GeosoftRaster empty = raster;
    // Every value is far below the threshold, so the native reader's branch fails with its own
    // wording and not the one used for GDAL rasters.
    empty.values = QList<float>(6, -1.0e32f);
    const QString emptyPath = dir.filePath(QStringLiteral("empty.grd"));
    ASSERT_TRUE(writeGeosoftGrid(emptyPath, empty, nullptr));
    QString error;
    load(emptyPath, &error);
    EXPECT_EQ(error, QStringLiteral("Geosoft grid contains no finite data values"));

    // A Surfer grid flagged Geosoft loads through GDAL and keeps the flag; an unreadable grid with
    // a Geosoft-looking header reports the Geosoft reader's message.
    const QString surfer = dir.filePath(QStringLiteral("surfer.grd"));
    ASSERT_TRUE(gridtest::writeSingle(surfer, 2, 2, {1, 2, 3, 4}, kNorthUp, std::nullopt, "GSBG"));
    // The flavour passed in wins; the same kind of file came out as NetCdf when loaded with
    // Undetermined.
    EXPECT_EQ(load(surfer, nullptr, kNoSidecar, grid::GrdFlavor::Geosoft).grdFlavor, grid::GrdFlavor::Geosoft);
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString broken = dir.filePath(QStringLiteral("broken.grd"));
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 100 bytes are enough for the 20-byte header test to recognise the grid, but its contents are
    // cut short.
    out.write(bytes.left(100));
    // Closed before loading so that the bytes have left the write buffer.
    out.close();
    load(broken, &error);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.startsWith(QStringLiteral("Unable to open raster with GDAL"))) << qPrintable(error);
}

TEST(GridLoad, ColourCompositesChooseTaggedBands)
{
    QTemporaryDir dir;
    // Each band holds 0 in its third value, and 0 is the null. In a 2 x 2 raster that is column 0
    // of the second row.
    const QList<float> a = {10, 20, 0, 40};
    const QList<float> b = {1, 2, 0, 4};
    const QList<float> c = {100, 200, 0, 400};
    struct Case {
        const char* name;
        QList<BandSpec> bands;
        QStringList names;
        int bandCount;
    };
    // Tags decide the order when present: the file with blue first still yields r, g, b. The alpha
    // band counts towards the band total but is not among the three chosen. Untagged bands are
    // taken in file order and given numbered names.
    const Case cases[] = {
        {"rgba",
         {{a, 0.0, GCI_RedBand, "r"}, {b, 0.0, GCI_GreenBand, "g"}, {c, 0.0, GCI_BlueBand, "b"},
          {QList<float>(4, 255), std::nullopt, GCI_AlphaBand, "alpha"}},
         {"r", "g", "b"},
         4},
        {"bgr", {{a, 0.0, GCI_BlueBand, "b"}, {b, 0.0, GCI_GreenBand, "g"}, {c, 0.0, GCI_RedBand, "r"}}, {"r", "g", "b"}, 3},
        {"untagged", {{a, 0.0}, {b, 0.0}, {c, 0.0}}, {"Band1", "Band2", "Band3"}, 3},
    };
    for (const Case& k : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.tif").arg(QString::fromLatin1(k.name)));
        ASSERT_TRUE(gridtest::writeRaster(path, 2, 2, k.bands, kNorthUp)) << k.name;
        const grid::GridRecord r = load(path);
        ASSERT_TRUE(r.rgbComposite) << k.name;
        EXPECT_TRUE(r.imageRaster);
        EXPECT_EQ(r.rasterBandCount, k.bandCount);
        EXPECT_EQ(r.bandNames, k.names) << k.name;
        EXPECT_EQ(r.bandValues.size(), 3);
        EXPECT_EQ(r.bandNullValues, (QList<double>{0, 0, 0}));
        EXPECT_EQ(r.dataMax, 255.0);
        // A composite has no value cells; its data sits in the band values and the finished image,
        // so hasRenderableData must not depend on cells.
        EXPECT_TRUE(r.cells.isEmpty());
        ASSERT_EQ(r.rasterImage.size(), QSize(2, 2));
        EXPECT_TRUE(r.hasRenderableData());
        // The pixel where every band is no-data is transparent white.
        EXPECT_EQ(r.rasterImage.pixelColor(0, 1), QColor(255, 255, 255, 0)) << k.name;
        EXPECT_EQ(qAlpha(r.rasterImage.pixel(1, 1)), 255);
        EXPECT_EQ(r.imageX0, 1000.0);
        // Two rows of 10 below 2000 put the lower edge at 1980.
        EXPECT_EQ(r.imageY0, 1980.0);
    }
    const QString red = dir.filePath(QStringLiteral("rgba.tif"));
    const grid::GridRecord r = load(red);
    // The raw values are kept, null included; only the range leaves the 0 out, giving 10 to 40.
    EXPECT_EQ(r.bandValues[0], a);
    EXPECT_EQ(r.bandRangeMin[0], 10.0);
    EXPECT_EQ(r.bandRangeMax[0], 40.0);
    // Each band is stretched over its own range, so 40 becomes 255 and 10 becomes 0.
    EXPECT_EQ(qRed(r.rasterImage.pixel(1, 1)), 255);
    EXPECT_EQ(qRed(r.rasterImage.pixel(0, 0)), 0);

    const QString sheared = dir.filePath(QStringLiteral("sheared.tif"));
    // The steps (1, 0) and (0.5, -1) are not perpendicular. Composites word this note differently
    // from single-band grids.
    ASSERT_TRUE(gridtest::writeRaster(sheared, 2, 2, {{a, 0.0}, {b, 0.0}, {c, 0.0}}, std::array<double, 6>{0, 1, 0.5, 0, 0, -1}));
    EXPECT_EQ(load(sheared).loadNote, QStringLiteral("Affine shear detected in multiband raster geotransform"));
}

// A multiband raster big enough to be scanned on several cores: each band's range comes from its
// first and last rows, past NaN and the null value lying beyond the data.
TEST(GridLoad, LargeMultibandRangesSkipNullsAtBothEnds)
{
    QTemporaryDir dir;
    constexpr int kColumns = 640;
    constexpr int kRows = 480;
    const qsizetype n = qsizetype(kColumns) * kRows;
    QList<gridtest::BandSpec> bands;
    // Ordinary values run from 0 to 99.5, with nulls and NaN scattered among them. The planted
    // extremes shift by one per band, so ranges assigned to the wrong band would show.
    for (int b = 0; b < 3; ++b) {
        QList<float> values(n);
        for (qsizetype i = 0; i < n; ++i)
            values[i] = i % 31 == 0 ? -500.0f : i % 37 == 0 ? kNaNf : float(i % 200) * 0.5f;
        // The null lies below the true minimum, so a scan that failed to skip it would report -500
        // as the lowest value.
        values[0] = -500.0f;
        values[1] = -7.0f - float(b);   // the lowest value: first row
        values[2] = kNaNf;
        values[n - 3] = kNaNf;
        values[n - 2] = 900.0f + float(b);  // the highest: last row
        values[n - 1] = -500.0f;
        bands.append(gridtest::BandSpec{values, -500.0});
    }
    const QString path = dir.filePath(QStringLiteral("large.tif"));
    ASSERT_TRUE(gridtest::writeRaster(path, kColumns, kRows, bands, kNorthUp));
    const grid::GridRecord r = load(path);
    ASSERT_TRUE(r.rgbComposite);
    ASSERT_EQ(r.bandRangeMin.size(), 3);
    for (int b = 0; b < 3; ++b) {
        // Band 0 must give -7 to 900, band 1 -8 to 901 and band 2 -9 to 902.
        EXPECT_EQ(r.bandRangeMin[b], -7.0 - b) << b;
        EXPECT_EQ(r.bandRangeMax[b], 900.0 + b) << b;
    }
}

TEST(GridLoad, ErMapperContoursInPixelSpaceMoveOntoTheMap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.ers"));
    ASSERT_TRUE(gridtest::writeSingle(path, 10, 10, gridtest::ramp(100), kNorthUp, std::nullopt, "ERS"));
    struct Case {
        QList<QList<QPointF>> lines;
        QString note;
        QPointF firstPoint;
    };
    // The grid covers x 1000 to 1100 and y 1900 to 2000. Pixel (1, 1) becomes 1000 + 10 and 2000 -
    // 10. A point at -0.5 counts from cell centres, so half a cell is added first and it lands on
    // the corner (1000, 2000). Lines already on the map are left alone and leave no note.
    const Case cases[] = {
        {{{{1, 1}, {8, 8}}}, QStringLiteral("Adjusted ERS contour coordinates from pixel space."), {1010, 1990}},
        {{{{-0.5, -0.5}, {9.5, 9.5}}},
         QStringLiteral("Adjusted ERS contour coordinates from pixel space (0.5-cell offset)."),
         {1000, 2000}},
        {{{{1010, 1990}, {1080, 1920}}}, QString(), {1010, 1990}},
    };
    for (const Case& c : cases) {
        // Overwrites the same sidecar for each case; the loader finds it by the grid's base name.
        writeConLines(dir.filePath(QStringLiteral("e.con")), c.lines);
        // Contours are read even though both load options are off, as those flags do not cover
        // this sidecar.
        const grid::GridRecord r = load(path);
        EXPECT_EQ(r.grdFlavor, grid::GrdFlavor::ErMapper);
        EXPECT_EQ(r.loadNote, c.note);
        ASSERT_EQ(r.contourStrips.size(), 1);
        EXPECT_EQ(r.contourStrips[0][0], c.firstPoint) << qPrintable(c.note);
        EXPECT_GE(r.fileStamps.size(), 2);  // the header and its data file
    }
    // A line of one point cannot be drawn. The load still succeeds and says so in its note.
    writeConLines(dir.filePath(QStringLiteral("e.con")), {{{1, 1}}});
    EXPECT_EQ(load(path).loadNote, QStringLiteral("Contour sidecar loaded but contained no renderable contours"));
}

TEST(GridLoad, RefusalsAndFailures)
{
    QTemporaryDir dir;
    QString error;
    // Only local files: virtual file system and network paths are not opened.
    load(QStringLiteral("/vsicurl/http://127.0.0.1:9/grid.tif"), &error);
    // Both parts matter: the usual opening for a failed open, and the reason given after it.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to open raster with GDAL"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(QStringLiteral("only local files"))) << qPrintable(error);
    load(dir.filePath(QStringLiteral("missing.tif")), &error);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to open raster with GDAL")));

    // A raster too large to hold ends the load with a message instead of a crash.
    const QString huge = dir.filePath(QStringLiteral("huge.tif"));
    {
        // The drivers have to be registered before the test asks for one by name, since it uses
        // GDAL directly here.
        initialiseGridGdal();
        // The cells would take 120000 x 120000 x 4 bytes, about 57.6 GB. The sparse option leaves
        // unwritten tiles out, so the file on disk stays small, and BigTIFF is needed because the
        // size is past the 4 GB limit of classic TIFF.
        const char* options[] = {"TILED=YES", "SPARSE_OK=TRUE", "BIGTIFF=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512",
                                 nullptr};
        GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), huge.toUtf8().constData(), 120000, 120000, 1,
                                     GDT_Float32, const_cast<char**>(options));
        ASSERT_NE(ds, nullptr);
        GDALClose(ds);
    }
    grid::GridRecord r;
    EXPECT_FALSE(grid::loadGridFile(huge, &r, &error, grid::GrdFlavor::Undetermined, kNoSidecar));
    // The message names the raster's dimensions, so the refusal comes once the size is known.
    EXPECT_EQ(error, QStringLiteral("Not enough memory to read 120000 \u00d7 120000 cells."));
}

TEST(GridLoad, GradientsFollowTheTerrainRule)
{
    QTemporaryDir dir;
    // The column step is (8, 6) and the row step (-6, 8): perpendicular and both 10 long, so the
    // grid is turned without shear and both steps contribute to x and y.
    const std::array<double, 6> rotated = {500, 8, -6, 900, 6, 8};
    QList<float> v(30);
    for (int i = 0; i < 30; ++i)
        v[i] = float((i % 6) * (i % 6) + 3 * (i / 6));
    // Row 1, column 1 has no value, so its mask entry must be 0, as checked further down.
    v[7] = kNaNf;
    const QString path = dir.filePath(QStringLiteral("g.tif"));
    ASSERT_TRUE(gridtest::writeSingle(path, 6, 5, v, rotated));
    // Gradients are computed only on request; without the second flag the record has none.
    EXPECT_FALSE(load(path).gradientsValid);
    const grid::GridRecord r = load(path, nullptr, grid::LoadOptions{false, true});
    ASSERT_TRUE(r.gradientsValid);

    QList<ui::TerrainPoint> points;
    // Builds the same surface as explicit points, the NaN cell included, to serve as the
    // reference.
    for (int i = 0; i < 30; ++i) {
        const heatmap::HeatmapCell c = ruleCell(rotated, i / 6, i % 6, v[i]);
        points.append({c.x, c.y, c.value});
    }
    QList<float> gx, gy;
    QByteArray mask;
    ASSERT_TRUE(ui::computeTerrainGradients(points, 6, 5, &gx, &gy, &mask));
    // The same rule, evaluated from the lattice's steps instead of each cell's position.
    ASSERT_EQ(r.gradientX.size(), gx.size());
    for (int i = 0; i < gx.size(); ++i) {
        // The tolerance is relative for large gradients and 1e-5 for those below 1. Masked cells
        // are compared too, so they must hold ordinary numbers, as NaN would fail here.
        EXPECT_NEAR(r.gradientX[i], gx[i], 1e-5 * std::max(1.0f, std::abs(gx[i]))) << i;
        EXPECT_NEAR(r.gradientY[i], gy[i], 1e-5 * std::max(1.0f, std::abs(gy[i]))) << i;
    }
    EXPECT_EQ(r.gradientMask, mask);
    // Computed grids held as a list take the positions of their cells.
    bool listValid = false;
    QList<float> lx, ly;
    QByteArray lm;
    // Going through a list drops the lattice form, so the positions are read from the cells and
    // the result must match the reference exactly, not just closely.
    grid::computeGradientField(false, 6, 5, heatmap::CellArray(r.rasterCells.toList()), &listValid, &lx, &ly, &lm);
    ASSERT_TRUE(listValid);
    EXPECT_EQ(lx, gx);
    EXPECT_EQ(ly, gy);
    EXPECT_EQ(r.gradientMask[7], 0);

    // Starts as true so that the call has to clear it.
    bool valid = true;
    QList<float> x, y;
    QByteArray m;
    grid::computeGradientField(true, 6, 5, r.rasterCells, &valid, &x, &y, &m);
    EXPECT_FALSE(valid);
    // 6 x 4 is 24, but there are 30 cells. The mismatch is refused and the gradient lists stay
    // empty.
    grid::computeGradientField(false, 6, 4, r.rasterCells, &valid, &x, &y, &m);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(x.isEmpty());
}

TEST(GridLoad, RecordsQueuedForAPath)
{
    QTemporaryDir dir;
    const QString geosoft = dir.filePath(QStringLiteral("q.grd"));
    GeosoftRaster raster;
    raster.columns = 1;
    raster.rows = 1;
    raster.values = {1};
    ASSERT_TRUE(writeGeosoftGrid(geosoft, raster, nullptr));
    const QString unknown = dir.filePath(QStringLiteral("u.grd"));
    QFile f(unknown);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nothing recognisable");
    // Closed so that the content is on disk when the path is examined.
    f.close();
    struct Case {
        QString path;
        grid::GrdFlavor flavor;
    };
    // A ".grd" whose content is not recognised is queued as Geosoft. The last three files do not
    // exist, so their flavour comes from the extension alone, and capitals in it make no
    // difference.
    const Case cases[] = {
        {geosoft, grid::GrdFlavor::Geosoft},
        {unknown, grid::GrdFlavor::Geosoft},
        {dir.filePath(QStringLiteral("x.ERS")), grid::GrdFlavor::ErMapper},
        {dir.filePath(QStringLiteral("x.nc")), grid::GrdFlavor::NetCdf},
        {dir.filePath(QStringLiteral("x.tif")), grid::GrdFlavor::Undetermined},
    };
    for (const Case& c : cases) {
        const grid::GridRecord r = grid::initialiseRecordForPath(c.path, true);
        EXPECT_EQ(r.grdFlavor, c.flavor) << qPrintable(c.path);
        // The record is only prepared at this point: its path and flavour are set, but it is
        // neither loaded nor shown.
        EXPECT_FALSE(r.loaded);
        EXPECT_FALSE(r.visible);
        EXPECT_TRUE(r.equalize);
        EXPECT_EQ(r.path, QFileInfo(c.path).absoluteFilePath());
    }
}
