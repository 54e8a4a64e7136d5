/*
 * Follows a section from its SCT text to a finished line. readSctSection parses the ten lines and
 * checks that the referenced files exist, buildSctLine then reads grid and baseline and makes one
 * station per grid column, and scanSctSections applies the reader to a whole folder tree. Problems
 * travel as text in the error field of each result, so a failed section can be listed or handed
 * on. The fixture writes real files, and tests vary one part of a valid sample at a time.
 */
#include "SctTestSupport.h"

#include "datareaders/SctSection.h"

#include <cmath>
#include <sys/stat.h>

using namespace qirdata;
using sectiontest::SctFolderTest;
using sectiontest::SctText;
using sectiontest::sectionGrid;

TEST_F(SctFolderTest, ReadsTheSectionFileAndRefusesWhatItCannotShow)
{
    // Four bytes are no valid grid, yet the complete case passes: reading the section checks that
    // the files are there and leaves their content to buildSctLine.
    write(QStringLiteral("L1.grd"), "grid");
    write(QStringLiteral("L1.stn"), "stn");
    struct Case {
        const char* name;
        SctText text;
        // Number of lines written, out of ten; nine leaves out the baseline line.
        int lines;
        QString error;
    };
    // Returns the valid sample with one change, so an error can only come from that field.
    const auto with = [](auto change) {
        SctText t;
        change(t);
        return t;
    };
    const QString incomplete = QStringLiteral("Expected a complete SCT version 5.3 specification.");
    const QString missing = QStringLiteral("Referenced GRD or STN file is missing.");
    const QString style = QStringLiteral("Unsupported SCT colour style.");
    const QString inversion = QStringLiteral("Invalid SCT colour inversion.");
    const QString tilted = QStringLiteral("Tilted or transformed SCT sections are not supported.");
    // Style and inversion are the seventh and eighth display fields and are matched as whole
    // numbers in text form, so 1.0 is refused where 1 is accepted. The last two geometry fields
    // must be 1 and 90: 90.000000001 is off by 1e-9 and fits the tolerance of 1e-8, while 89.9999
    // is off by 1e-4 and does not. A header without the date still passes.
    const Case cases[] = {
        {"complete", {}, 10, {}},
        {"nine lines", {}, 9, incomplete},
        {"no prefix", with([](SctText& t) { t.header = QStringLiteral("[Section Grid] Version 5.3"); }), 10, incomplete},
        {"bare header", with([](SctText& t) { t.header = QStringLiteral("[Section Grid Specifications] Version 5.3"); }), 10, {}},
        {"no grid reference", with([](SctText& t) { t.grd = QStringLiteral("  "); }), 10, missing},
        {"grid absent", with([](SctText& t) { t.grd = QStringLiteral("other.grd"); }), 10, missing},
        {"stations absent", with([](SctText& t) { t.stn = QStringLiteral("other.stn"); }), 10, missing},
        {"short display", with([](SctText& t) { t.display = QStringLiteral("1 0 0 0 1 1 2"); }), 10,
         QStringLiteral("Incomplete SCT display, geometry or baseline fields.")},
        {"short baseline", with([](SctText& t) { t.baseline = QStringLiteral("2 1 2 3"); }), 10,
         QStringLiteral("Incomplete SCT display, geometry or baseline fields.")},
        {"style 0", with([](SctText& t) { t.display = QStringLiteral("1 0 0 0 1 1 0 0"); }), 10, style},
        {"style 4", with([](SctText& t) { t.display = QStringLiteral("1 0 0 0 1 1 4 0"); }), 10, style},
        {"style 1.0", with([](SctText& t) { t.display = QStringLiteral("1 0 0 0 1 1 1.0 0"); }), 10, style},
        {"inversion 2", with([](SctText& t) { t.display = QStringLiteral("1 0 0 0 1 1 1 2"); }), 10, inversion},
        {"inversion 1.0", with([](SctText& t) { t.display = QStringLiteral("1 0 0 0 1 1 1 1.0"); }), 10, inversion},
        {"within 1e-8 of 90", with([](SctText& t) { t.geometry = QStringLiteral("0 0 0 0 0 0 0 0 0 1 90.000000001"); }), 10, {}},
        {"89.9999", with([](SctText& t) { t.geometry = QStringLiteral("0 0 0 0 0 0 0 0 0 1 89.9999"); }), 10, tilted},
        {"scaled", with([](SctText& t) { t.geometry = QStringLiteral("0 0 0 0 0 0 0 0 0 2 90"); }), 10, tilted},
        {"baseline 0", with([](SctText& t) { t.baseline = QStringLiteral("2 0 2 3 4"); }), 10,
         QStringLiteral("Invalid SCT baseline row or column (expected 1-based indices).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SctSection section = readSctSection(write(QStringLiteral("L1.sct"), c.text.bytes(c.lines)));
        EXPECT_EQ(section.error, c.error);
        // The path is filled in for failed sections too, so a caller can tell which file the error
        // belongs to.
        EXPECT_EQ(section.sctPath, path(QStringLiteral("L1.sct")));
    }

    SctText styled;
    // The stray commas add no fields: this still splits into eight, with 3 as style and 1 as
    // inversion.
    styled.display = QStringLiteral(",1,0 , 0 0 1 1 3 1");
    // Row and columns stay 1-based as written: data from row 3, station in column 2, elevation in
    // column 5. The two columns between are not checked here.
    styled.baseline = QStringLiteral("3, 2, 1, 4, 5");
    const SctSection section = readSctSection(write(QStringLiteral("L1.sct"), styled.bytes()));
    ASSERT_TRUE(section.error.isEmpty()) << section.error.toStdString();
    EXPECT_EQ(section.colourStyle, 3);
    EXPECT_TRUE(section.invertColour);
    EXPECT_EQ(section.firstDataRow, 3);
    EXPECT_EQ(section.stationColumn, 2);
    EXPECT_EQ(section.elevationColumn, 5);
    EXPECT_EQ(section.description, QStringLiteral("Section L1"));
    EXPECT_EQ(section.grdPath, path(QStringLiteral("L1.grd")));

    // An SCT file that cannot be opened gives an error in the result, like any other fault.
    EXPECT_FALSE(readSctSection(path(QStringLiteral("none.sct"))).error.isEmpty());
}

TEST_F(SctFolderTest, ReferencesResolveAgainstTheSctFolder)
{
    // The test does not create a/b, so a reference has to be resolved from the path text alone.
    const QDir folder(path(QStringLiteral("a/b")));
    struct Case {
        const char* reference;
        QString resolved;
    };
    // Blanks and quotes around a reference are removed, backslashes become slashes and dot
    // segments are folded: two steps up from a/b reach the root of the test folder. Blanks inside
    // a name stay, and an absolute path ignores the SCT folder.
    const Case cases[] = {
        {"L1.grd", path(QStringLiteral("a/b/L1.grd"))},
        {"  \"grids/L1 x.grd\" ", path(QStringLiteral("a/b/grids/L1 x.grd"))},
        {"grids\\L1.grd", path(QStringLiteral("a/b/grids/L1.grd"))},
        {"..\\..\\L1.grd", path(QStringLiteral("L1.grd"))},
        {"./c/../L1.grd", path(QStringLiteral("a/b/L1.grd"))},
        {"/data/L1.grd", QStringLiteral("/data/L1.grd")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveSctReference(folder, QString::fromLatin1(c.reference)), c.resolved) << c.reference;

    // A reference that names a FIFO or a device is never opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.grd"))).constData(), 0600), 0);
    // The station file is present, so the grid reference alone causes the error.
    write(QStringLiteral("L1.stn"), "stn");
    SctText text;
    text.grd = QStringLiteral("pipe.grd");
    EXPECT_EQ(readSctSection(write(QStringLiteral("L1.sct"), text.bytes())).error,
              QStringLiteral("Referenced GRD or STN file is missing."));
    // This device never reaches its end, so reading it whole would not finish. Existing is not
    // enough; the reference must lead to a regular file.
    text.grd = QStringLiteral("/dev/zero");
    EXPECT_EQ(readSctSection(write(QStringLiteral("L1.sct"), text.bytes())).error,
              QStringLiteral("Referenced GRD or STN file is missing."));
}

TEST(SctFieldsTest, CommasAndBlanksSeparateAlike)
{
    const QStringList expected = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    // Runs of commas, blanks and tabs count as one separator, and those at either end make no
    // empty field. Field positions therefore do not shift with the spacing.
    for (const char* line : {"1 2 3", "1,2,3", "1, 2 ,,3", " ,1\t2, 3, ", ",,1 2 3"})
        EXPECT_EQ(splitSctFields(QString::fromLatin1(line)), expected) << line;
    EXPECT_TRUE(splitSctFields(QStringLiteral(" , ")).isEmpty());
}

TEST_F(SctFolderTest, BuildsOneStationPerGridColumnAlongTheBaseline)
{
    const LineLoadResult result = buildSctLine(readSctSection(addSection(QString(), QStringLiteral("L1"))));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const core::Line& line = *result.line;
    EXPECT_EQ(line.name, QStringLiteral("Section L1"));
    EXPECT_EQ(line.id, QStringLiteral("L1"));
    ASSERT_EQ(line.stations.size(), 3);
    // Column positions are the grid origin plus i x 10. The baseline has rows for 0 and 20 only,
    // so station 10 is interpolated halfway, at easting 1010.
    const double stations[] = {0, 10, 20};
    const double eastings[] = {1000, 1010, 1020};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const core::Station& s = line.stations[i];
        EXPECT_EQ(s.station, stations[i]);
        EXPECT_NEAR(s.easting, eastings[i], 1e-9);
        EXPECT_NEAR(s.northing, 2000, 1e-9);
        EXPECT_NEAR(s.rl, 50, 1e-9);
        EXPECT_EQ(s.fid, i);
        EXPECT_EQ(s.lineId, QStringLiteral("L1"));
        EXPECT_EQ(s.sourcePath, path(QStringLiteral("L1.sct")));
        ASSERT_EQ(s.layers.size(), 2);
        // Grid rows are cell centres, and a layer reaches half a cell height to each side: 105 +/-
        // 2.5 gives 107.5 to 102.5, and the next layer starts where this one ends.
        EXPECT_EQ(s.layers[0].top, 107.5);
        EXPECT_EQ(s.layers[0].bottom, 102.5);
        EXPECT_EQ(s.layers[1].top, 102.5);
        EXPECT_EQ(s.layers[1].bottom, 97.5);
        // The top row holds 1 to 3 and the bottom row 4 to 6, so column i has i + 1 above i + 4.
        EXPECT_EQ(s.layers[0].value, i + 1);
        EXPECT_EQ(s.layers[1].value, i + 4);
        EXPECT_EQ(s.minValue, i + 1);
        EXPECT_EQ(s.maxValue, i + 4);
        ASSERT_EQ(s.series.size(), 1);
        const core::SectionProduct& product = s.series[0];
        EXPECT_EQ(product.kind, 2);
        EXPECT_EQ(product.name, QStringLiteral("SCT"));
        EXPECT_TRUE(product.source.isEmpty());
        // A sample has the elevation as x and the value as y, from the top down.
        EXPECT_EQ(product.samples, QList<QPointF>({QPointF(105, i + 1), QPointF(100, i + 4)}));
    }
    const QVariantMap& properties = line.stations[0].series[0].metadata;
    // The count is fixed, so adding a property means extending the list below as well.
    EXPECT_EQ(properties.size(), 7);
    EXPECT_EQ(properties.value(QStringLiteral("sectionProduct")), QStringLiteral("SCT"));
    EXPECT_EQ(properties.value(QStringLiteral("description")), QStringLiteral("Section L1"));
    EXPECT_EQ(properties.value(QStringLiteral("sourceSct")), path(QStringLiteral("L1.sct")));
    EXPECT_EQ(properties.value(QStringLiteral("cellWidth")).toDouble(), 10.0);
    EXPECT_EQ(properties.value(QStringLiteral("cellHeight")).toDouble(), 5.0);
    EXPECT_EQ(properties.value(QStringLiteral("colourStyle")).toInt(), 2);
    EXPECT_EQ(properties.value(QStringLiteral("invertColour")).toBool(), false);
    ASSERT_EQ(line.cells.size(), 6);
    EXPECT_EQ(line.cells[0].width, 10.0);
    EXPECT_TRUE(line.cells[0].productValue);
    // The range covers the whole section, unlike the minimum and maximum of a single station
    // above.
    EXPECT_EQ(line.cellValueMin, 1.0);
    EXPECT_EQ(line.cellValueMax, 6.0);
}

TEST_F(SctFolderTest, GridWiderThanTheBaselineIsExtrapolatedAndDummiesAreNaN)
{
    // Five columns by two rows, the second row starting after the empty comment. Columns 1 and 3
    // hold nothing but dummies in both rows.
    GeosoftRaster wide = sectionGrid({1, -1e32f, 3, -1e30f, 5, /**/ 6, NAN, 8, -1.5e30f, 10});
    wide.columns = 5;
    // Columns now lie at -10, 0, 10, 20 and 30, so the first and the last fall outside the
    // baseline of 0 to 20.
    wide.originX = -10;
    SctText text;
    // Without a description, the line name and the description property both fall back to L2, the
    // base name of the files.
    text.description.clear();
    // The rows come in falling order with blank lines between them, and both must be tolerated.
    // The -99999 in the header does no harm, since data starts at row 2.
    const QByteArray stations = "header -99999 row\n\n20 1020 2000 60\n  \n0 1000 2000 50\n";
    const LineLoadResult result =
        buildSctLine(readSctSection(addSection(QStringLiteral("w"), QStringLiteral("L2"), text, wide, stations)));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const core::Line& line = *result.line;
    EXPECT_EQ(line.name, QStringLiteral("L2"));
    EXPECT_EQ(line.stations[0].series[0].metadata.value(QStringLiteral("description")), QStringLiteral("L2"));
    // The slope of the baseline continues past its ends: from 0 to 20 the easting gains 20 and the
    // level 10, so -10 gives 990 and 45, and 30 gives 1030 and 65.
    const double eastings[] = {990, 1000, 1010, 1020, 1030};
    const double rls[] = {45, 50, 55, 60, 65};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(line.stations[i].easting, eastings[i], 1e-8);
        EXPECT_NEAR(line.stations[i].rl, rls[i], 1e-8);
    }
    EXPECT_TRUE(std::isnan(line.stations[1].layers[0].value));   // -1e32
    // The limit itself counts as a dummy: -1e30 and everything below it become NaN, not just the
    // grid's own no-data value.
    EXPECT_TRUE(std::isnan(line.stations[3].layers[0].value));   // -1e30
    EXPECT_TRUE(std::isnan(line.stations[1].layers[1].value));   // NaN
    EXPECT_TRUE(std::isnan(line.stations[3].layers[1].value));   // below -1e30
    EXPECT_TRUE(std::isnan(line.stations[3].series[0].samples[1].y()));
    // A column without data gets the range 0 to 0, not infinities.
    for (int empty : {1, 3}) {
        EXPECT_EQ(line.stations[empty].minValue, 0.0);
        EXPECT_EQ(line.stations[empty].maxValue, 0.0);
    }
    // Column 0 holds 1 above 6, so real data keeps its true range.
    EXPECT_EQ(line.stations[0].minValue, 1.0);
    EXPECT_EQ(line.stations[0].maxValue, 6.0);
}

TEST_F(SctFolderTest, BaselineAndGridProblemsAreReported)
{
    struct Case {
        const char* name;
        QByteArray stations;
        GeosoftRaster grid;
        QString error;
    };
    // Row numbers in the messages count from 1 and include the header, so the second data row is
    // row 3. Duplicates are compared as numbers, which makes 100 and 100.0 the same station even
    // with another row between them. A grid of dummies alone is refused, although single empty
    // columns are accepted.
    const Case cases[] = {
        {"no-data station value", "h\n0 1000 2000 50\n10 -99999 2000 50\n", sectionGrid(), QStringLiteral("Invalid STN value on row 3.")},
        {"text value", "h\n0 1000 2000 50\n10 abc 2000 50\n", sectionGrid(), QStringLiteral("Invalid STN value on row 3.")},
        {"short row", "h\n0 1000 2000\n", sectionGrid(), QStringLiteral("STN row 2 has too few columns.")},
        {"one station", "h\n0 1000 2000 50\n", sectionGrid(), QStringLiteral("At least two baseline stations are required.")},
        {"duplicate", "h\n100 1000 2000 50\n0 1000 2000 50\n100.0 1010 2000 50\n", sectionGrid(),
         QStringLiteral("Duplicate STN station 100.")},
        {"all dummy", sectiontest::kBaseline, sectionGrid({-1e32f, -1e32f, NAN, -1e30f, -1e32f, -1e32f}),
         QStringLiteral("Section grid contains no finite data values.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineLoadResult result =
            buildSctLine(readSctSection(addSection(QStringLiteral("bad"), QStringLiteral("B"), {}, c.grid, c.stations)));
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.error, c.error);
    }
    // The grid reader's own message, and a section that already failed, pass through.
    const QString sct = addSection(QStringLiteral("bad"), QStringLiteral("B"));
    // Replaces the valid grid after addSection wrote it. The file still exists, so readSctSection
    // accepts it and the fault first shows when the grid is read.
    write(QStringLiteral("bad/B.grd"), "tiny");
    EXPECT_EQ(buildSctLine(readSctSection(sct)).error, QStringLiteral("File is too small to contain a Geosoft grid"));
    // Only the error is set and the paths are empty, so the builder has to look at the error
    // before it touches a file.
    SctSection failed;
    failed.error = QStringLiteral("earlier");
    EXPECT_EQ(buildSctLine(failed).error, QStringLiteral("earlier"));
}

TEST_F(SctFolderTest, ScanFindsEverySectionFileOfTheTree)
{
    addSection(QStringLiteral("north/deep"), QStringLiteral("b"));
    addSection(QString(), QStringLiteral("A"));
    // The extension matches in either case, and a file that is no valid section is still listed,
    // with its error. The hidden file is left out.
    write(QStringLiteral("Cross.SCT"), "not a section\n");
    write(QStringLiteral(".hidden.sct"), "hidden\n");
    write(QStringLiteral("notes.txt"), "x\n");
    const QList<SctSection> sections = scanSctSections(root());
    QStringList paths;
    for (const SctSection& s : sections)
        paths.append(s.sctPath);
    // The result is sorted by path, not in order of creation: b was written first and comes last.
    EXPECT_EQ(paths, QStringList({path(QStringLiteral("A.sct")), path(QStringLiteral("Cross.SCT")),
                                  path(QStringLiteral("north/deep/b.sct"))}));
    ASSERT_EQ(sections.size(), 3);
    EXPECT_TRUE(sections[0].error.isEmpty());
    EXPECT_EQ(sections[1].error, QStringLiteral("Expected a complete SCT version 5.3 specification."));
}

TEST_F(SctFolderTest, ScanStopsOnceCancelledEvenInFoldersWithoutSections)
{
    // Empty branches first in walk order would hide a scan that only asks between SCT files.
    for (int k = 0; k < 50; ++k)
        QDir().mkpath(path(QStringLiteral("empty/%1/a/b").arg(k)));
    addSection(QStringLiteral("lines"), QStringLiteral("L1"));
    addSection(QStringLiteral("lines"), QStringLiteral("L2"));

    int asked = 0;
    // Answers no three times and yes on the fourth call. A count of exactly 4 shows that the scan
    // asks while walking folders and does not ask again after a yes.
    const QList<SctSection> none = scanSctSections(root(), [&asked] { return ++asked > 3; });
    EXPECT_EQ(asked, 4);
    // Walk order is not fixed, so the test does not say how many sections were found before the
    // stop.
    EXPECT_LE(none.size(), 2);

    const QList<SctSection> whole = scanSctSections(root(), [] { return false; });
    EXPECT_EQ(whole.size(), 2);
    // The callback is optional; without one the scan runs to the end.
    EXPECT_EQ(scanSctSections(root()).size(), 2);
}
