// The batch operations on a standalone window: which grids a name picks, what the display
// options change, and what the GeoTIFF export writes for ranges and composites.

#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"

#include "apps/tilvane/TilvaneBatch.h"
#include "apps/tilvane/TilvaneRecentGrids.h"
#include "apps/tilvane/TilvaneStartup.h"
#include "apps/tilvane/cli/TilvaneOptions.h"
#include "grid/IpPresets.h"
#include "gridrecord/GridLoad.h"
#include "grid/widgets/TilvaneWindow.h"
#include "ui/common/LutPalettes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <gdal.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// A smooth Float32 grid of `bands` bands with a null cell in its corner.
bool writeSmoothGrid(const QString& path, const char* driver, int bands = 1, int width = 48, int height = 36)
{
    // The drivers must be registered before one can be looked up by name; repeated calls are
    // harmless.
    GDALAllRegister();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Built in memory and then copied, so the same code can write each format whose driver
    // supports copying.
    GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, bands, GDT_Float32, nullptr);
    // The origin is the top left corner and cells are 25 units wide. The negative last value makes
    // y fall with each row, so row 2 starts at 6999950.
    double transform[6] = {500000.0, 25.0, 0.0, 7000000.0, 0.0, -25.0};
    GDALSetGeoTransform(source, transform);
    for (int b = 1; b <= bands; ++b) {
        QList<float> values(qsizetype(width) * height);
        // The band number shifts the wave and adds 20 per band, so no two bands hold the same
        // data.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[qsizetype(y) * width + x] = float(50.0 * std::sin((x + 7 * b) / 8.0) * std::cos(y / 7.0)
                                                          + 0.5 * x + 20.0 * b);
        // Element 0 is the top left cell. Its value must equal the band's no-data value set below
        // to count as null; the export test expects this cell to be transparent.
        values[0] = -99999.0f;
        GDALRasterBandH band = GDALGetRasterBand(source, b);
        GDALSetRasterNoDataValue(band, -99999.0);
        EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, values.data(), width, height, GDT_Float32, 0, 0), CE_None);
    }
    // Gives null when the driver cannot write the copy. Closing the copy is what completes the
    // file on the disk.
    GDALDatasetH written =
        GDALCreateCopy(GDALGetDriverByName(driver), path.toUtf8().constData(), source, FALSE, nullptr, nullptr, nullptr);
    if (written)
        GDALClose(written);
    GDALClose(source);
    return written != nullptr;
}

// Gives a null image when the file cannot be opened or does not have four bands, so callers check
// isNull() first.
QImage readRgba(const QString& path)
{
    GDALDatasetH ds = GDALOpen(path.toUtf8().constData(), GA_ReadOnly);
    if (!ds || GDALGetRasterCount(ds) != 4)
        return {};
    QImage image(GDALGetRasterXSize(ds), GDALGetRasterYSize(ds), QImage::Format_RGBA8888);
    // Band b is written from byte b onwards in steps of four, which interleaves the bands in the
    // order of RGBA8888. The fourth band thus lands in byte 3 of each pixel, the alpha.
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, image.width(), image.height(),
                               image.bits() + b, image.width(), image.height(), GDT_Byte, 4,
                               int(image.bytesPerLine())),
                  CE_None);
    GDALClose(ds);
    return image;
}

// Holds one window per test over a temporary data folder. A test writes its files first and then
// calls open(), so that they are there to be listed.
class TilvaneBatchTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        // Without a project folder the window runs standalone.
        io().setProjectFolder(QString());
        ASSERT_TRUE(data.isValid());
    }
    void TearDown() override
    {
        if (window) {
            // Background loading may still be using the window, so it gets up to 10 seconds to
            // finish before the window is destroyed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isHydrationBusy(); }, 10000));
        }
        // The window goes before the base class takes down the settings it was working with.
        window.reset();
        ProjectSettingsTest::TearDown();
    }
    // Cleaned, so that the results can be compared with paths reported by the window.
    QString at(const QString& relative) const { return QDir::cleanPath(data.filePath(relative)); }
    // Makes an empty file, and its folder if needed. That is enough for tests that look at names
    // and not at content.
    void touch(const QString& relative)
    {
        QDir().mkpath(QFileInfo(at(relative)).absolutePath());
        QFile file(at(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The standalone window of an export run started in `folder` (its grids listed).
    TilvaneWindow& open(const QString& folder)
    {
        QDir().mkpath(at(folder));
        window.reset(tilvane::createTilvaneWindow({at(folder), QString(), {}}, true));
        return *window;
    }
    QString pathOf(int index) const { return window->records().value(index).path; }

    // Declared before the window, so it is destroyed after it and the files outlast their user.
    QTemporaryDir data;
    std::unique_ptr<TilvaneWindow> window;
};

TEST_F(TilvaneBatchTest, RequestedNamesPickTheirGrids)
{
    // The start folder has no grids, so the list holds just what is added below, in a known order.
    TilvaneWindow& w = open("empty");
    // Added by path in this order, so a.grd is listed before a.ers.
    touch("g/a.grd");
    touch("g/a.ers");
    touch("g/b.ers");
    touch("g/A.tif");
    touch("g/a.tif");
    QList<int> chosen;
    QString error;
    QStringList paths;
    ASSERT_TRUE(tilvane::selectRequestedGrids(w, {at("g/a.grd"), at("g/a.ers"), at("g/A.tif"), at("g/a.tif")}, &chosen,
                                              &error, &paths));
    ASSERT_EQ(w.records().size(), 4);

    // Names match without regard to case, with or without suffix, but an exact spelling wins: "a"
    // fits several files and takes a.grd, listed first, while "A" takes A.tif although a.grd comes
    // before it. A missing name makes the call fail, yet the grids that were found are still
    // picked.
    struct Case {
        QStringList names;
        QStringList picked;  // file names, in order
        QString error;
    } cases[] = {
        {{"A.GRD"}, {"a.grd"}, {}},
        {{"a"}, {"a.grd"}, {}},
        {{"a.ers", " a.ers ", "a.ERS"}, {"a.ers"}, {}},
        // A.tif and a.tif are two files: exact spellings pick each, another spelling neither.
        {{"A.tif", "a.tif"}, {"A.tif", "a.tif"}, {}},
        {{"A"}, {"A.tif"}, {}},
        {{"a.ers", "zz"}, {"a.ers"}, "Some requested grids were not found: zz"},
        {{"A.TIF", "zz"}, {}, "None of the requested grids were found: A.TIF, zz"},
    };
    for (const Case& c : cases) {
        // The outputs are shared by all cases, so each call must replace them. The last one has to
        // empty the list that the case before it filled with a.ers.
        const bool ok = tilvane::selectRequestedGrids(w, c.names, &chosen, &error, &paths);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.names.join(' ').toStdString();
        EXPECT_EQ(error, c.error);
        QStringList names;
        for (const QString& path : paths)
            names << QFileInfo(path).fileName();
        EXPECT_EQ(names, c.picked) << c.names.join(' ').toStdString();
        EXPECT_EQ(chosen.size(), paths.size());
        if (!chosen.isEmpty()) {
            // The first grid picked becomes the current one.
            EXPECT_EQ(w.currentIndex(), chosen.first());
            QList<int> selected = w.selectedRecordIndices();
            // The order of the selected rows does not matter here, so both lists are sorted before
            // the comparison.
            std::sort(selected.begin(), selected.end());
            QList<int> expected = chosen;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(selected, expected) << c.names.join(' ').toStdString();
        }
    }
    // Picking by name adds no records, not even for the names that were not found.
    EXPECT_EQ(w.records().size(), 4);

    // A relative name that is not listed is looked for in the start folder and added from there.
    touch("empty/late.ers");
    ASSERT_TRUE(tilvane::selectRequestedGrids(w, {"late.ers"}, &chosen, &error, &paths));
    EXPECT_EQ(paths, QStringList{at("empty/late.ers")});
    EXPECT_EQ(w.records().size(), 5);

    // Only existing grid files reach the recent documents.
    touch("g/notes.txt");
    EXPECT_EQ(tilvane::addGridsToRecentDocuments({at("g/a.ers"), at("g/notes.txt"), at("g/gone.grd")}),
              QStringList{at("g/a.ers")});
}

TEST_F(TilvaneBatchTest, DisplayOptionsOnTheSelectedGrids)
{
    ASSERT_TRUE(writeSmoothGrid(at("d/m.ers"), "ERS"));
    ASSERT_TRUE(writeSmoothGrid(at("d/n.ers"), "ERS"));
    ASSERT_TRUE(writeSmoothGrid(at("d/rgb.tif"), "GTiff", 3));
    QDir().mkpath(at("luts"));
    QFile palette(at("luts/Warm.csv"));
    ASSERT_TRUE(palette.open(QIODevice::WriteOnly));
    // A palette of three colours, one per row. Its file name, Warm, is the name it is looked up
    // by.
    palette.write("255,0,0\n255,128,0\n255,255,0\n");
    palette.close();
    // Palettes given by name are searched for in this folder.
    io().setValue(settings::Scope::Application, QStringLiteral("application/lutDirectory"), at("luts"));
    TilvaneWindow& w = open("d");
    // Looks the record up by path each time, so it does not depend on the order of the rows.
    auto record = [&](const QString& name) -> grid::GridRecord* {
        return w.record(w.indexOfGridPath(at("d/" + name)));
    };
    auto choose = [&](const QStringList& names) {
        QList<int> chosen;
        QString error;
        ASSERT_TRUE(tilvane::selectRequestedGrids(w, names, &chosen, &error, nullptr)) << error.toStdString();
    };
    QString error;

    // A range and a percentage: the clip replaces the range; the focus is cleared.
    choose({"m.ers", "n.ers"});
    ASSERT_TRUE(w.hydrateGridRecord(w.indexOfGridPath(at("d/m.ers")), &error));
    // Set by hand, to show below that applying a range switches it off.
    record("m.ers")->focusRangeEnabled = true;
    tilvane::GridDisplayOptions options;
    options.range = tilvane::ValueRange(1.0, 2.0);
    // Given together with the range above, and the percentage has the last word: the minimum ends
    // up as something other than 1.0.
    options.percent = 90.0;
    options.histogram = true;
    ASSERT_TRUE(tilvane::applyDisplayOptions(w, options, &error)) << error.toStdString();
    for (const QString& name : {QStringLiteral("m.ers"), QStringLiteral("n.ers")}) {
        const grid::GridRecord* r = record(name);
        EXPECT_EQ(r->clipPercent, 90.0) << name.toStdString();
        // The clip yields fixed limits, so the automatic range must be off for them to be used.
        EXPECT_FALSE(r->autoRange);
        EXPECT_LT(r->rangeMin, r->rangeMax);
        EXPECT_NE(r->rangeMin, 1.0);
        EXPECT_TRUE(r->equalize);
        EXPECT_FALSE(r->focusRangeEnabled);
    }

    // A percentage out of range changes neither stretch nor clip, after palette and range took.
    for (double bad : {0.0, -5.0, 150.0, std::nan("")}) {
        // Starts from empty options for each value. NaN is among them because each ordered
        // comparison with it is false, so a check for too small or too large would let it pass.
        options = {};
        options.lut = QStringLiteral("warm");
        options.range = tilvane::ValueRange(3.0, 4.0);
        options.histogram = false;
        options.percent = bad;
        EXPECT_FALSE(tilvane::applyDisplayOptions(w, options, &error)) << bad;
        EXPECT_EQ(error, "Percent clip must be in the range (0, 100].");
        // The options asked for no histogram, so a stretch that is still on shows that the call
        // stopped before that step.
        EXPECT_TRUE(record("m.ers")->equalize);
        // The range was applied before the percentage was refused, and it also removed the 90
        // percent clip set earlier.
        EXPECT_EQ(record("m.ers")->rangeMin, 3.0);
        EXPECT_FALSE(record("m.ers")->clipPercent);
        EXPECT_EQ(record("m.ers")->lutPath, at("luts/Warm.csv"));
    }

    // Palette values: names looked up, suffixed or slashed values read as paths.
    struct PaletteCase {
        QString value;
        QString error;
    } palettes[] = {
        {"Viridis.CSV", "Unable to read colour table: Viridis.CSV"},
        {"sub/x", "Unable to read colour table: sub/x"},
        {"cold", "Unable to find colour table named 'cold'."},
    };
    for (const PaletteCase& c : palettes) {
        options = {};
        options.lut = c.value;
        EXPECT_FALSE(tilvane::applyDisplayOptions(w, options, &error));
        // The wording tells the two readings apart: a path that cannot be read, or a name that
        // cannot be found.
        EXPECT_EQ(error, c.error);
    }
    // The same file as a favourite is no second palette; another file of that name is.
    saveFavouriteLutPaths(io(), {at("luts/../luts/Warm.csv")});
    EXPECT_EQ(tilvane::findColourTableByName("WARM", &error), at("luts/Warm.csv")) << error.toStdString();
    QDir().mkpath(at("more"));
    QFile::copy(at("luts/Warm.csv"), at("more/warm.lut"));
    saveFavouriteLutPaths(io(), {at("more/warm.lut")});
    // Two different files answer to this name, so none is chosen, and the message lists the
    // favourite before the one in the folder.
    EXPECT_EQ(tilvane::findColourTableByName("warm", &error), QString());
    EXPECT_EQ(error, QStringLiteral("Colour table name 'warm' is ambiguous: %1 and %2")
                         .arg(at("more/warm.lut"), at("luts/Warm.csv")));
    // Takes the ambiguity away again, so that the name "warm" used further down leads to one file.
    saveFavouriteLutPaths(io(), {});

    // 100 % on a composite: each band its full finite range. Scalar options are refused on it.
    choose({"rgb.tif"});
    options = {};
    options.percent = 100.0;
    ASSERT_TRUE(tilvane::applyDisplayOptions(w, options, &error)) << error.toStdString();
    const grid::GridRecord* rgb = record("rgb.tif");
    // The band arrays are read next, so the record has to be a composite before the test goes on.
    ASSERT_TRUE(rgb->rgbComposite);
    for (int b = 0; b < 3; ++b) {
        float lo = INFINITY, hi = -INFINITY;
        for (float v : rgb->bandValues[b]) {
            // The null cell must be left out, or -99999 would become the minimum of each band.
            if (std::isfinite(v) && v != -99999.0f) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        EXPECT_EQ(rgb->bandRangeMin[b], lo) << b;
        EXPECT_EQ(rgb->bandRangeMax[b], hi) << b;
    }
    // The percentage of 100 is still set and was accepted a moment ago; adding the palette gets
    // the whole request refused.
    options.lut = QStringLiteral("warm");
    EXPECT_FALSE(tilvane::applyDisplayOptions(w, options, &error));
    EXPECT_EQ(error, "Scalar LUT/range/focus options cannot be applied to RGB images.");
}

TEST_F(TilvaneBatchTest, NothingToStyleOrExport)
{
    TilvaneWindow& w = open("none");
    QString error;
    EXPECT_FALSE(tilvane::applyDisplayOptions(w, {}, &error));
    EXPECT_EQ(error, "No selected grids available to apply display options.");
    QString summary;
    EXPECT_FALSE(tilvane::exportDisplayedGeoTiffs(w, QString(), std::nullopt, &summary, &error, true));
    EXPECT_EQ(error, "No selected or visible grids are available for GeoTIFF export.");
    // The refusal must come before any output folder or file is made.
    EXPECT_TRUE(QDir(at("none")).isEmpty());
}

TEST_F(TilvaneBatchTest, ExportSidecarsAndPictures)
{
    ASSERT_TRUE(writeSmoothGrid(at("e/flat.ers"), "ERS"));
    ASSERT_TRUE(writeSmoothGrid(at("e/stack.tif"), "GTiff", 3));
    TilvaneWindow& w = open("e");
    QList<int> chosen;
    QString error;
    ASSERT_TRUE(tilvane::selectRequestedGrids(w, {"flat.ers", "stack.tif"}, &chosen, &error, nullptr));
    tilvane::GridDisplayOptions options;
    options.histogram = true;
    options.lut = QStringLiteral(":/app/lut/CET-L20.csv");
    QList<int> scalar{chosen.first()};
    // The palette and the histogram are refused for a composite, so just the scalar grid is
    // selected while they are applied. Both are selected again for the export.
    tilvane::selectRecordRows(w, scalar);
    ASSERT_TRUE(tilvane::applyDisplayOptions(w, options, &error)) << error.toStdString();
    tilvane::selectRecordRows(w, chosen);
    // A manual range with equal ends is no range to record.
    grid::GridRecord* flat = w.record(chosen.first());
    flat->autoRange = false;
    // The ends are both 5.0, a range of no width.
    flat->rangeMin = flat->rangeMax = 5.0;

    QString summary;
    ASSERT_TRUE(tilvane::exportDisplayedGeoTiffs(w, QString(), std::nullopt, &summary, &error, true))
        << error.toStdString();
    // If the file cannot be opened the object is empty, and the checks for the percentage and the
    // palette fail.
    const QJsonObject sidecar = [&] {
        QFile file(at("e/flat_H.tif.tilvane.json"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }();
    const QJsonObject display = sidecar.value("display").toObject();
    // No percentage was asked for, and the full 100 is recorded.
    EXPECT_EQ(display.value("percent").toDouble(), 100.0);
    EXPECT_FALSE(display.contains("range"));
    // The palette is recorded by its bare name, without path or suffix.
    EXPECT_EQ(display.value("lut").toString(), "CET-L20");
    EXPECT_TRUE(display.value("histogram").toBool());
    // The export was given no EPSG code, so the key is left out and not written as zero.
    EXPECT_FALSE(sidecar.contains("epsg"));
    // The composite gets its triangle legend only.
    const QString mode = QFileInfo(summary.split('\n').value(2)).completeBaseName();
    // The third line of the summary names the composite's file. With fewer lines value(2) gives an
    // empty string, which fails here and prints the summary.
    EXPECT_TRUE(mode.startsWith("stack_")) << summary.toStdString();
    EXPECT_TRUE(QFileInfo(at("e/ColourBar/" + mode + "_cb.svg")).isFile()) << mode.toStdString();
    EXPECT_FALSE(QFileInfo::exists(at("e/ColourBar/" + mode + "_hist.svg")));

    // The picture: the scalar GeoTIFF read back over a checkerboard, its colour bar and histogram,
    // and the composite's triangle legend.
    flat->autoRange = true;
    // One base name for two grids gives numbered files: pic_01 for the scalar grid and pic_02 for
    // the composite.
    ASSERT_TRUE(tilvane::exportDisplayedGeoTiffs(w, at("e/pic"), std::nullopt, &summary, &error, false))
        << error.toStdString();
    const QImage image = readRgba(at("e/pic_01.tif"));
    ASSERT_FALSE(image.isNull());
    // The null corner is transparent, while a cell with data is fully opaque.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 255);
    QSvgRenderer bar(at("e/ColourBar/pic_01_cb.svg"));
    QSvgRenderer histogram(at("e/ColourBar/pic_01_hist.svg"));
    QSvgRenderer triangle(at("e/ColourBar/pic_02_cb.svg"));
    ASSERT_TRUE(bar.isValid() && histogram.isValid() && triangle.isValid());
    const QString shots = testsupport::screenshotDir();
    // The checks are done by now; without a folder for pictures there is nothing left to do.
    if (shots.isEmpty())
        return;
    // The 48 by 36 grid becomes 480 by 360, so the picture is 1300 wide. The bar and the histogram
    // start at 500 and the triangle runs from 900 to 1290, which leaves a margin of 10.
    const QSize tile = image.size().scaled(480, 480, Qt::KeepAspectRatio);
    QImage picture(tile.width() + 820, 560, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    testsupport::drawOverCheckerboard(p, QPoint(10, 10), tile, image);
    bar.render(&p, QRectF(tile.width() + 20, 10, 390, 260));
    histogram.render(&p, QRectF(tile.width() + 20, 290, 390, 260));
    triangle.render(&p, QRectF(tile.width() + 420, 10, 390, 390));
    // The painter must be finished before the image is saved.
    p.end();
    QDir().mkpath(shots);
    picture.save(QDir(shots).filePath("tilvane-batch-geotiff.png"));
}

TEST_F(TilvaneBatchTest, IpPresetsChosenByIndexOrName)
{
    grid::IpRule rule;
    rule.mask = QStringLiteral("*.ers");
    rule.stretch = grid::IpStretch::Histogram;
    grid::IpRule other;
    other.mask = QStringLiteral("*.grd");
    grid::IpPreset plain{QStringLiteral("Default"), {other}};
    // This preset covers *.ers and asks for the histogram stretch, while the first one covers
    // *.grd and so leaves m.ers alone. The stretch of m.ers therefore tells which preset was
    // applied.
    grid::IpPreset stretched{QStringLiteral("Second"), {rule}};
    // Stored before the window is opened, so that it finds both presets.
    io().setValue(settings::Scope::Application, grid::kIpPresetsKey,
                  QString::fromUtf8(grid::ipPresetsJson({plain, stretched})));
    io().setValue(settings::Scope::Application, grid::kIpActivePresetIndexKey, 0);
    ASSERT_TRUE(writeSmoothGrid(at("ip/m.ers"), "ERS"));
    TilvaneWindow& w = open("ip");
    const int m = w.indexOfGridPath(at("ip/m.ers"));
    QString error;
    ASSERT_TRUE(w.hydrateGridRecord(m, &error)) << error.toStdString();
    // Starts switched off, so that a stretch seen later must come from the preset.
    w.record(m)->equalize = false;

    // Messages count from one and the code from zero: index 2 is reported as 3 and -1 as 0. A name
    // of blanks is not empty, so it takes the path by name and is refused there.
    struct Case {
        QString name;  // empty: by index
        int index;
        QString error;
    } failures[] = {
        {{}, 2, "IP preset index 3 is out of range (1-2)"},
        {{}, -1, "IP preset index 0 is out of range (1-2)"},
        {"  ", 0, "IP preset name is empty"},
        {"third", 0, "IP preset 'third' was not found"},
    };
    for (const Case& c : failures) {
        const bool ok = c.name.isEmpty() ? tilvane::selectIpPresetByIndex(w, c.index, &error)
                                         : tilvane::selectIpPresetByName(w, c.name, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
    }
    // The failed choices above must leave the active preset as it was.
    EXPECT_EQ(w.ipTools().activeIndex, 0);

    // Blanks around the name and its case are ignored.
    ASSERT_TRUE(tilvane::selectIpPresetByName(w, QStringLiteral(" SECOND "), &error)) << error.toStdString();
    EXPECT_EQ(w.ipTools().activeIndex, 1);
    EXPECT_EQ(io().value(settings::Scope::Application, grid::kIpActivePresetIndexKey).toInt(), 1);
    EXPECT_TRUE(w.records()[m].equalize);

    // The active preset again stores nothing but is applied all the same.
    io().remove(settings::Scope::Application, grid::kIpActivePresetIndexKey);
    // With the stored index removed and the stretch off again, the next call shows separately what
    // it stores and what it applies.
    w.record(m)->equalize = false;
    ASSERT_TRUE(tilvane::selectIpPresetByIndex(w, 1, &error)) << error.toStdString();
    // An invalid value means the key is absent, so nothing was written.
    EXPECT_FALSE(io().value(settings::Scope::Application, grid::kIpActivePresetIndexKey).isValid());
    EXPECT_TRUE(w.records()[m].equalize);
}

// A combine whose output was written whole but cannot be loaded back ends with 0 and keeps the
// output: everything asked was written, and only showing it failed (a warning says so).
TEST_F(TilvaneBatchTest, ACombinedOutputThatCannotBeShownIsKept)
{
    ASSERT_TRUE(writeSmoothGrid(at("c/a.ers"), "ERS"));
    // Two bands here and one in a.ers, so inputs with different band counts are combined.
    ASSERT_TRUE(writeSmoothGrid(at("c/b.ers"), "ERS", 2));
    TilvaneWindow& w = open("c");
    // Replaces the loader for this window. Just the combined output is made unreadable; the inputs
    // still go through the real loader.
    w.setGridLoader([](const QString& path, grid::GridRecord* record, QString* error, grid::GrdFlavor flavor,
                       const grid::LoadOptions& options) {
        if (path.endsWith(QLatin1String("stack.ers"))) {
            *error = QStringLiteral("unreadable");
            return false;
        }
        return grid::loadGridFile(path, record, error, flavor, options);
    });
    tilvane::TilvaneCommandLineOptions options;
    options.inputs = {"a.ers", "b.ers"};
    options.combineMultiband = true;
    options.combineName = QStringLiteral("stack");
    options.epsg = 28355;
    // The optional must hold a value, and that value is the exit code 0 despite the failed load.
    EXPECT_EQ(tilvane::runBatchOperations(w, options), std::optional<int>(0));
    EXPECT_TRUE(QFileInfo(at("c/stack.ers")).isFile());
    // An ERS grid is two files, the header stack.ers and the data in stack without a suffix. Both
    // must remain for the output to be usable.
    EXPECT_TRUE(QFileInfo(at("c/stack")).isFile());
}

}  // namespace
