/*
 * Checks the steps that turn a request and a dataset into the input of a plan grid run: the grid
 * region, the samples inside it, the catalogue of lines, the lines a selection picks and the
 * output paths. Lines travel between these steps as indices: the catalogue numbers them, a
 * selection resolves to a set of those numbers, and the footprint samples are picked by comparing
 * the set with each sample's line index. Bad input shows up as an empty result, a fallback value
 * or an error text, depending on the step.
 */
#include "processing/GridExportRequest.h"
#include "processing/LineCatalog.h"
#include "processing/PlanGridRecords.h"

#include "core/ProjectDataset.h"
#include "core/HeatmapCell.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "core/Nan.h"

namespace {

using namespace processing;
using namespace processing::plangrid;

using core::kInf;

TEST(PlanGridRecords, RegionCoversTheExtentWithWholeCells)
{
    struct Case {
        QRectF extent;
        double cell;
        double xmin, xmax, ymin, ymax;
        int nx, ny;
    };
    // Edges move outward to multiples of the cell size. In the first row x from 0.5 to 10.2
    // becomes 0 to 11, so 11 columns, while y from -3 to 4 already lies on multiples and stays,
    // giving 7 rows. In the last row 1000 / 25 gives 40 columns and 100 / 25 gives 4 rows.
    const Case cases[] = {
        {QRectF(QPointF(0.5, -3), QPointF(10.2, 4)), 1, 0, 11, -3, 4, 11, 7},
        // Narrower than half a cell, inside one cell: one cell wide.
        {QRectF(QPointF(10.2, 10.1), QPointF(10.4, 10.3)), 1, 10, 11, 10, 11, 1, 1},
        {QRectF(QPointF(1000, 0), QPointF(2000, 100)), 25, 1000, 2000, 0, 100, 40, 4},
    };
    for (const Case& c : cases) {
        const GridRegion g = computeGridRegion(c.extent, c.cell);
        EXPECT_DOUBLE_EQ(g.xmin, c.xmin);
        EXPECT_DOUBLE_EQ(g.xmax, c.xmax);
        EXPECT_DOUBLE_EQ(g.ymin, c.ymin);
        EXPECT_DOUBLE_EQ(g.ymax, c.ymax);
        EXPECT_EQ(g.nx, c.nx);
        EXPECT_EQ(g.ny, c.ny);
        EXPECT_DOUBLE_EQ(g.cellSize, c.cell);
    }
    const QRectF extent(QPointF(0.5, -3), QPointF(10.2, 4));
    // A cell size that is zero, negative, infinite or NaN gives a region without cells. Its
    // cellSize is then 1, not the bad value.
    for (double bad : {0.0, -1.0, kInf, std::nan("")}) {
        const GridRegion g = computeGridRegion(extent, bad);
        EXPECT_EQ(g.nx, 0);
        EXPECT_EQ(g.ny, 0);
        EXPECT_DOUBLE_EQ(g.cellSize, 1.0);
        EXPECT_FALSE(isValidGridRegion(g));
    }
    EXPECT_EQ(computeGridRegion(QRectF(), 1).nx, 0);
    // An extent without height has no area and gets no cells, unlike the narrow one above, which
    // still gets one.
    EXPECT_EQ(computeGridRegion(QRectF(0, 0, 10, 0), 1).nx, 0);
}

TEST(PlanGridRecords, DefaultRequestAndResultLogLine)
{
    const exporting::GridExportRequest request;
    EXPECT_EQ(request.format, 0);
    EXPECT_EQ(request.interpolation, 0);
    EXPECT_EQ(request.workerThreads, 1);
    EXPECT_DOUBLE_EQ(request.noData, -99999.0);
    EXPECT_TRUE(request.region.isNull());
    EXPECT_EQ(request.lineSelection.mode, 0);

    PlanGridExportChannelResult r;
    r.channel = QStringLiteral("Tx_CH05");
    r.succeeded = true;
    r.status = QStringLiteral("Success");
    r.elapsedMs = 1520;
    r.details = QStringLiteral("output=D:/grids/a.ers");
    // The details are written as they stand, so a text that itself starts with output= follows
    // details= directly.
    EXPECT_EQ(formatChannelResultLog(r, 3, 10),
              QStringLiteral("[3/10] channel=Tx_CH05 result=OK status=Success elapsed_ms=1520 "
                             "details=output=D:/grids/a.ers"));
    // Blank details drop the whole details= part, so the line ends after the elapsed time.
    r.details = QStringLiteral("   ");
    EXPECT_EQ(formatChannelResultLog(r, 3, 10),
              QStringLiteral("[3/10] channel=Tx_CH05 result=OK status=Success elapsed_ms=1520"));

    struct Word {
        bool cancelled, skipped, succeeded;
        const char* word;
    };
    // The flags are ranked: cancelled and skipped each win over succeeded, which is set in both of
    // those rows. FAIL is what remains when no flag is set.
    for (const Word& w : {Word{true, false, true, "CANCELLED"}, Word{false, true, true, "SKIPPED"},
                          Word{false, false, true, "OK"}, Word{false, false, false, "FAIL"}}) {
        PlanGridExportChannelResult c;
        c.cancelled = w.cancelled;
        c.skipped = w.skipped;
        c.succeeded = w.succeeded;
        EXPECT_EQ(channelResultWord(c), QLatin1String(w.word));
    }
}

core::Station located(double e, double n)
{
    core::Station s;
    s.easting = e;
    s.northing = n;
    return s;
}

// The footprint's samples: those of the chosen lines inside the region, edges included. When every
// sample is kept the positions are the set's own list, not a copy of it.
TEST(PlanGridRecords, FootprintSamplesOfTheChosenLinesInTheRegion)
{
    processing::plangrid::PlanMapSampleSet samples;
    samples.points = {{0, 0}, {10, 0}, {20, 5}, {10, 10}, {30, 0}};
    samples.lineIndices = {0, 0, 1, 1, 2};
    processing::plangrid::GridRegion region;
    region.xmin = 0;
    region.xmax = 20;
    region.ymin = 0;
    region.ymax = 10;
    struct Case {
        QSet<int> lines;
        QList<int> indices;
        bool shared;
    };
    for (const Case& c : {Case{{0, 1, 2}, {0, 1, 2, 3}, false}, Case{{1}, {2, 3}, false}, Case{{0, 1}, {0, 1, 2, 3}, false}}) {
        processing::plangrid::PlanGridExportRunnerInput input;
        processing::plangrid::selectFootprintSamples(samples, c.lines, region, input);
        EXPECT_EQ(input.sampleIndices, c.indices);
        ASSERT_EQ(input.samplePositions.size(), c.indices.size());
        for (qsizetype k = 0; k < c.indices.size(); ++k)
            EXPECT_EQ(input.samplePositions[k], samples.points[c.indices[k]]) << k;
    }
    region.xmax = 30;
    processing::plangrid::PlanGridExportRunnerInput all;
    processing::plangrid::selectFootprintSamples(samples, {0, 1, 2}, region, all);
    EXPECT_EQ(all.sampleIndices, (QList<int>{0, 1, 2, 3, 4}));
    // Equal addresses show that both lists share one buffer. A QList is shared until it is written
    // to, and constData reads the address without causing a copy.
    EXPECT_EQ(all.samplePositions.constData(), samples.points.constData());
    // Appended to what the input holds already.
    processing::plangrid::selectFootprintSamples(samples, {2}, region, all);
    // Index 4 now appears twice: a second call appends without looking for duplicates, so a caller
    // that wants fresh lists must pass a fresh input.
    EXPECT_EQ(all.sampleIndices, (QList<int>{0, 1, 2, 3, 4, 4}));
    ASSERT_EQ(all.samplePositions.size(), 6);
    EXPECT_EQ(all.samplePositions.last(), QPointF(30, 0));
    // The append had to give the input a buffer of its own. Had it written to the shared one, the
    // sample set would now hold six points.
    EXPECT_EQ(samples.points.size(), 5);
}

TEST(LineCatalog, EntriesKeysLabelsAndBounds)
{
    core::ProjectDataset d;
    core::Line a;
    a.name = QStringLiteral(" L1001 ");
    a.azimuthDegrees = 90;
    // The station without an easting is left out of the bounds, which stay at 0 to 10 by 0 to 5.
    a.stations = {located(0, 0), located(10, 5), located(NAN, 3)};
    core::Line b;
    b.id = QStringLiteral("ID2");
    b.stations = {located(5, 5)};  // a single station: bounds not valid
    core::Line c;
    d.lines = {a, b, c};
    // Five paths against three lines: the catalogue has an entry for each path, also where no line
    // is loaded.
    d.linePaths() = {QStringLiteral("/p/a.csv"), QStringLiteral("/p/second.csv"), QStringLiteral("/p/third.csv"),
                     QStringLiteral("/p/fourth.csv"), QStringLiteral("  ")};
    const QList<LineCatalogEntry> catalog = collectLineCatalog(d);
    ASSERT_EQ(catalog.size(), 5);
    // A loaded line's key is its trimmed name, else its id, else its file's base name. An entry
    // without a line gets line_N, counted from 1, so index 3 becomes line_4 even though its file
    // has a name. Labels prefer the name, then the file's base name, and skip the id, hence
    // "second" beside the key ID2.
    const char* keys[] = {"L1001", "ID2", "third", "line_4", "line_5"};
    const char* labels[] = {"L1001", "second", "third", "fourth", "line_5"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(catalog[i].index, i);
        EXPECT_EQ(catalog[i].key, QLatin1String(keys[i])) << i;
        EXPECT_EQ(catalog[i].label, QLatin1String(labels[i])) << i;
    }
    EXPECT_DOUBLE_EQ(catalog[0].azimuthDegrees, 90);
    EXPECT_TRUE(std::isnan(catalog[3].azimuthDegrees));
    EXPECT_EQ(catalog[0].bounds, QRectF(0, 0, 10, 5));
    EXPECT_TRUE(catalog[0].boundsValid);
    EXPECT_FALSE(catalog[1].boundsValid);
    EXPECT_TRUE(catalog[3].bounds.isNull());
    // The first entry is the only one with valid bounds, so the union equals them.
    EXPECT_EQ(unitedLineBounds(catalog), QRectF(0, 0, 10, 5));
    EXPECT_TRUE(unitedLineBounds({}).isNull());
}

TEST(LineCatalog, SpacingAndMedians)
{
    core::ProjectDataset d;
    core::Line a;
    // Each step is (6, 8), which is 10 long. The step to the station without an easting has no
    // length and is not counted.
    a.stations = {located(0, 0), located(6, 8), located(12, 16), located(NAN, 0)};
    d.lines = {a};
    EXPECT_DOUBLE_EQ(estimateStationSpacing(d), 10.0);
    d.lines = {core::Line()};
    // A line without stations offers no step to measure, so the estimate falls back to 25.
    EXPECT_DOUBLE_EQ(estimateStationSpacing(d), 25.0);
    // With an even count the result is the mean of the two middle values: 1, 2, 3, 4 gives (2 + 3)
    // / 2 = 2.5.
    EXPECT_DOUBLE_EQ(positiveMedian({4, 1, 3, 2}, 0), 2.5);
    // Negative, zero and NaN values are dropped first. Nothing is left here, so the second
    // argument is returned.
    EXPECT_DOUBLE_EQ(positiveMedian({-1, 0, NAN}, 7), 7);
    EXPECT_DOUBLE_EQ(positiveMedian({5, -1, 9, 1}, 0), 5);
}

TEST(LineCatalog, SectionCellWidthAndHeightAreMeasuredSeparately)
{
    core::ProjectDataset d;
    // Without cells the width is NaN, where the station spacing above falls back to a number, so
    // callers have to test for it.
    EXPECT_TRUE(std::isnan(estimateSectionCellWidth(d)));
    core::Line line;
    // The sign of a width is ignored and zeros are dropped: 10, 30 and 20 have the median 20,
    // whereas dropping -30 would give 15. Each measure drops its own zeros, so the cell without a
    // width still counts for the heights 1, 3 and 2, with the median 2.
    for (const auto& [w, h] : {std::pair{10.0, 1.0}, {-30.0, 3.0}, {20.0, 0.0}, {0.0, 2.0}}) {
        heatmap::HeatmapCell cell;
        cell.width = w;
        cell.height = h;
        line.cells.append(cell);
    }
    d.lines = {line};
    EXPECT_DOUBLE_EQ(estimateSectionCellWidth(d), 20.0);
    EXPECT_DOUBLE_EQ(estimateSectionCellHeight(d), 2.0);
}

// Sets the index and the key alone; labels, bounds and azimuth keep their defaults.
QList<LineCatalogEntry> catalogOf(const QStringList& keys)
{
    QList<LineCatalogEntry> catalog;
    for (int i = 0; i < keys.size(); ++i) {
        LineCatalogEntry e;
        e.index = i;
        e.key = keys[i];
        catalog.append(e);
    }
    return catalog;
}

TEST(LineSelection, ModesFiltersAndTheirFailures)
{
    // The first and last keys differ in case only, which tells the exact match of selected lines
    // from the filter, which ignores case.
    const QList<LineCatalogEntry> catalog =
        catalogOf({QStringLiteral("L1001"), QStringLiteral("l1099"), QStringLiteral("XL100"), QStringLiteral("l1001")});
    struct Case {
        int mode;
        QStringList lines;
        QString filter;
        QList<int> expected;
        QString error;  // a prefix
    };
    // Mode 0 takes every line. Mode 1 compares trimmed names with case, so L1099 is unknown
    // although l1099 exists; one unknown name empties the whole result, and a repeated one is
    // reported once. Mode 5 filters like mode 2. The filter L10* is a wildcard for the whole key
    // and leaves out XL100, while L10 and L10.* are searched for anywhere in the key and find it.
    const Case cases[] = {
        {0, {}, {}, {0, 1, 2, 3}, {}},
        {1, {QStringLiteral(" L1001 "), QString()}, {}, {0}, {}},
        {1, {QStringLiteral("  "), QString()}, {},
         {}, QStringLiteral("Line selection mode is set to Selection but no matching lines were found.")},
        {1, {QStringLiteral("L1001"), QStringLiteral(" L9 "), QStringLiteral("L9"), QStringLiteral("L1099")}, {},
         {}, QStringLiteral("Unknown lines in selected_lines: L9, L1099")},
        {2, {}, QStringLiteral("L10*"), {0, 1, 3}, {}},
        {5, {}, QStringLiteral("L10*"), {0, 1, 3}, {}},
        {2, {}, QStringLiteral("L10"), {0, 1, 2, 3}, {}},
        {2, {}, QStringLiteral("L10.*"), {0, 1, 2, 3}, {}},
        {2, {}, QStringLiteral("  "), {}, QStringLiteral("Line selection mode is Filtered but no filter pattern is set.")},
        {2, {}, QStringLiteral("L10("), {}, QStringLiteral("Line filter pattern is invalid: ")},
        {2, {}, QStringLiteral(" Q* "), {}, QStringLiteral("Line filter 'Q*' matched no lines.")},
    };
    for (const Case& c : cases) {
        exporting::LineSelection selection;
        selection.mode = c.mode;
        selection.selectedLines = c.lines;
        selection.lineFilter = c.filter;
        QString error;
        const QSet<int> chosen = resolveLineSelection(catalog, selection, &error);
        EXPECT_EQ(chosen, QSet<int>(c.expected.cbegin(), c.expected.cend())) << c.filter.toStdString();
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        // Any text starts with an empty prefix, so this comparison is what catches a message where
        // none is expected.
        EXPECT_EQ(error.isEmpty(), c.error.isEmpty()) << error.toStdString();
    }
    QString error;
    // With an empty catalogue and the default mode, no lines is a valid answer and sets no error.
    EXPECT_TRUE(resolveLineSelection({}, exporting::LineSelection(), &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(lineFilterExpression(QStringLiteral("L10*")).match(QStringLiteral("l1001")).hasMatch());
    EXPECT_FALSE(lineFilterExpression(QStringLiteral("L10*")).match(QStringLiteral("XL100")).hasMatch());
}

TEST(ChannelFileNames, SanitisedNamesAndOutputPaths)
{
    // Characters unfit for a file name, white space and underscores next to each other merge into
    // one underscore, so "a _ b" and "a/ /b" both give a_b. Inner dots and non-ASCII letters stay.
    // A name that is blank or just ".." becomes Channel, while the dots in "/../x" are harmless
    // inside a longer name and are kept.
    const std::pair<const char*, const char*> names[] = {
        {"  Tx CH 01  ", "Tx_CH_01"}, {"a<>b", "a_b"}, {"a _ b", "a_b"}, {"a/ /b", "a_b"},
        {"???", "_"},                 {"   ", "Channel"}, {"/../x", "_.._x"}, {"..", "Channel"},
        {"EM\tCH\n01", "EM_CH_01"},   {"B\xC3\xA4se.RL", "B\xC3\xA4se.RL"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(sanitizeChannelFileName(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // The cleaned channel name goes between the base name and the extension.
    EXPECT_EQ(channelOutputPath(QStringLiteral("/out/plan.ers"), QStringLiteral("EM_CH01")),
              QStringLiteral("/out/plan_EM_CH01.ers"));
    // A base output that names just a folder gets the base name grid and no extension.
    EXPECT_EQ(channelOutputPath(QStringLiteral("/out/"), QStringLiteral("EM_CH01")), QStringLiteral("/out/grid_EM_CH01"));
    // The suffix is trimmed and follows the channel name with no separator added, so its
    // underscore is its own.
    EXPECT_EQ(channelOutputPath(QStringLiteral("/out/plan.nc"), QStringLiteral("EM CH01"), QStringLiteral(" _f ")),
              QStringLiteral("/out/plan_EM_CH01_f.nc"));
    // Neither a channel name nor a suffix can lead out of the base output's folder.
    for (const QString& path : {channelOutputPath(QStringLiteral("/out/plan.ers"), QStringLiteral("/../../etc/x")),
                                channelOutputPath(QStringLiteral("/out/plan.ers"), QStringLiteral("x"),
                                                  QStringLiteral("/../../y"))})
        EXPECT_EQ(QFileInfo(path).absolutePath(), QStringLiteral("/out")) << path.toStdString();
}

}  // namespace
