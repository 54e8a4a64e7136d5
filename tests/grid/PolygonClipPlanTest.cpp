/*
 * Checks the planning step of polygon clipping, which works out output names, side files, run
 * files and conflicts before any data is clipped. The fixture creates one-byte placeholder files,
 * as the planners look at names and existence and not at grid or polygon content. A fixed time
 * stamp goes into every plan, so the names of report and log can be compared exactly. Problems are
 * collected as error and warning texts in the returned plan, and many tests compare the whole
 * list, so an extra message fails them too.
 */
#include "ClipFixtures.h"

#include "grid/PolygonClipPlan.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace processing::polygonclip;

namespace {

class PolygonClipPlanTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Creates the parent folders and a one-byte file and returns the full path, so a call can
    // stand directly in an argument list.
    QString touch(const QString& name) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        clipfixtures::writeBytes(path(name), "x");
        return path(name);
    }

    const QDateTime stamp{QDate(2026, 3, 4), QTime(5, 6, 7)};
    QTemporaryDir dir;
};

// Spaces in the names taken from polygon and grid become underscores: "Survey A" gives "Survey_A".
// Folders and files that already exist keep their spaces.
PolygonClipOptions underscores()
{
    PolygonClipOptions options;
    options.replaceSpaces = true;
    options.spaceReplacement = QStringLiteral("_");
    return options;
}

// The output name is the polygon name, an underscore, the grid name and the grid's extension,
// placed beside the grid when no output folder is set.
TEST_F(PolygonClipPlanTest, ErMapperGridOutputIsNamedAfterPolygonAndGridWithItsDataFile)
{
    const QString grid = touch(QStringLiteral("grids/Survey A.ers"));
    const QString polygon = touch(QStringLiteral("areas/Block 7.shp"));
    // Only this side file of the coming output exists beforehand, so it alone must be reported as
    // existing.
    touch(QStringLiteral("grids/Block_7_Survey_A.ers.aux.xml"));
    const RasterClipPlan plan = buildRasterClipPlan({grid}, {polygon}, underscores(), stamp);
    EXPECT_TRUE(plan.errors.isEmpty()) << plan.errors.join(u'\n').toStdString();
    ASSERT_EQ(plan.sources.size(), 1);
    const RasterClipSource& source = plan.sources.front();
    EXPECT_EQ(source.reportPath, path(QStringLiteral("grids/clip_20260304_050607.json")));
    EXPECT_EQ(source.logPath, path(QStringLiteral("grids/clip_log_20260304_050607.log")));
    ASSERT_EQ(source.pairs.size(), 1);
    const RasterClipPair& pair = source.pairs.front();
    EXPECT_EQ(pair.outputPath, path(QStringLiteral("grids/Block_7_Survey_A.ers")));
    EXPECT_FALSE(pair.outputExists);
    // An ER Mapper output brings along its data file without extension and an ".aux.xml". The
    // empty sourcePath means that no input file is named for that target; the place is listed so
    // that conflicts and overwriting are noticed.
    ASSERT_EQ(pair.sidecars.size(), 2);
    EXPECT_EQ(pair.sidecars[0].targetPath, path(QStringLiteral("grids/Block_7_Survey_A")));
    EXPECT_TRUE(pair.sidecars[0].sourcePath.isEmpty());
    EXPECT_FALSE(pair.sidecars[0].targetExists);
    EXPECT_EQ(pair.sidecars[1].targetPath, path(QStringLiteral("grids/Block_7_Survey_A.ers.aux.xml")));
    EXPECT_EQ(plan.existingOutputs(), QStringList{path(QStringLiteral("grids/Block_7_Survey_A.ers.aux.xml"))});

    PolygonClipOptions perOutput = underscores();
    perOutput.folderPerOutput = true;
    const RasterClipPlan folders = buildRasterClipPlan({grid}, {polygon}, perOutput, stamp);
    // With a folder per output, the folder takes the cleaned polygon name, and the file name
    // inside it stays the same.
    EXPECT_EQ(folders.sources.front().pairs.front().outputPath, path(QStringLiteral("grids/Block_7/Block_7_Survey_A.ers")));
}

TEST_F(PolygonClipPlanTest, NamePatterns)
{
    struct Case {
        const char* pattern;
        const char* base;
        const char* name;
        bool matched;
        bool valid;
    };
    // The first group gives the name if it took part in the match, otherwise the whole match does:
    // "(x)?east" on "12_east" leaves the group unset and yields "east". If nothing matches, or the
    // pattern is empty or invalid, the base name comes back with matched false. A reserved name
    // such as "con" passes here, because it is judged later as part of the output name.
    const Case cases[] = {
        {".{9}", "Block 7 north", "Block 7 n", true, true},
        {"^(\\d+)_", "12_east", "12", true, true},
        {"(x)?east", "12_east", "east", true, true},
        {".*", "con", "con", true, true},
        {"", "Block", "Block", false, true},
        {"zzz", "Block", "Block", false, true},
        {"(", "Block", "Block", false, false},
    };
    for (const Case& c : cases) {
        const NameMatch m = matchNamePattern(QString::fromUtf8(c.pattern), QString::fromUtf8(c.base));
        EXPECT_EQ(m.name, QString::fromUtf8(c.name)) << c.pattern;
        EXPECT_EQ(m.matched, c.matched) << c.pattern;
        EXPECT_EQ(m.patternValid, c.valid) << c.pattern;
        EXPECT_EQ(m.patternError.isEmpty(), c.valid) << c.pattern;
    }
}

// A pattern that matches nothing is a problem of each polygon, while one that cannot be parsed is
// a single problem however many polygons there are.
TEST_F(PolygonClipPlanTest, PatternFailuresAreListedOncePerPolygonOrOnceWhenInvalid)
{
    const QString grid = touch(QStringLiteral("g.tif"));
    const QStringList polygons{touch(QStringLiteral("p/one.gpkg")), touch(QStringLiteral("p/two.gpkg"))};
    PolygonClipOptions empty;
    // As a regular expression the empty pattern would match everywhere, but here it counts as no
    // match.
    empty.polygonPattern.clear();
    EXPECT_EQ(buildRasterClipPlan({grid}, polygons, empty, stamp).errors,
              (QStringList{QStringLiteral("Polygon regex '' does not match 'one'"),
                           QStringLiteral("Polygon regex '' does not match 'two'")}));
    PolygonClipOptions invalid;
    invalid.polygonPattern = QStringLiteral("(");
    const QStringList errors = buildRasterClipPlan({grid}, polygons, invalid, stamp).errors;
    ASSERT_EQ(errors.size(), 1);
    // The text after the prefix is left open, so the test does not depend on its wording.
    EXPECT_TRUE(errors.front().startsWith(QStringLiteral("Polygon regex '(' is invalid: "))) << errors.front().toStdString();
}

// Names must be usable on Windows too. Device names are refused in any case and with any extension
// ("con.tif", "com3.grd"), but not as part of a longer name ("Block_con.tif", "COM10"). A colon, a
// tab, a trailing dot or space, ".." and the empty name are refused as well.
TEST_F(PolygonClipPlanTest, OutputNameComponents)
{
    struct Case {
        const char* component;
        bool valid;
    };
    const Case cases[] = {{"Block_con.tif", true}, {"con.tif", false}, {"COM3", false}, {"com3.grd", false},
                          {"COM10", true},         {"a:b", false},     {"name.", false}, {"name ", false},
                          {"..", false},           {"", false},        {"tab\there", false}, {"Block 7", true}};
    for (const Case& c : cases) {
        RasterClipSource source;
        // The component is returned unchanged even when it is invalid; the verdict is found only
        // in source.errors.
        EXPECT_EQ(validateOutputNameComponent(&source, QString::fromUtf8(c.component)), QString::fromUtf8(c.component));
        EXPECT_EQ(source.errors.isEmpty(), c.valid) << c.component;
        if (!c.valid) {
            EXPECT_EQ(source.errors, QStringList{QStringLiteral("Invalid output name component: '%1'.")
                                                     .arg(QString::fromUtf8(c.component))});
        }
    }
    const QString grid = touch(QStringLiteral("con.tif"));
    PolygonClipOptions perOutput;
    perOutput.folderPerOutput = true;
    const RasterClipPlan plan = buildRasterClipPlan({grid}, {touch(QStringLiteral("p/COM3.gpkg"))}, perOutput, stamp);
    // Just the folder "COM3" is at fault. The file "COM3_con.tif" is fine, since joining the two
    // reserved words makes an ordinary name. The output path is filled in despite the error.
    EXPECT_EQ(plan.errors, QStringList{QStringLiteral("Invalid output name component: 'COM3'.")});
    EXPECT_EQ(plan.sources.front().pairs.front().outputPath, path(QStringLiteral("COM3/COM3_con.tif")));
}

// Names differing only in case count as different files, so "g" and "G" may share a folder,
// whereas two grids of the same name from different folders may not.
TEST_F(PolygonClipPlanTest, CollisionsAreFoundCaseSensitively)
{
    const QString polygon = touch(QStringLiteral("p/Block.gpkg"));
    PolygonClipOptions shared;
    shared.outputFolder = path(QStringLiteral("out"));
    // Both grids lead to Block_g.tif once the outputs share one folder. Without the shared folder
    // they would stay apart in a and b.
    const RasterClipPlan twoOfOneName =
        buildRasterClipPlan({touch(QStringLiteral("a/g.tif")), touch(QStringLiteral("b/g.tif"))}, {polygon}, shared, stamp);
    const QString first = path(QStringLiteral("out/Block_g.tif"));
    // The output and the places of its metadata side files all collide.
    EXPECT_EQ(twoOfOneName.errors.join(u'\n').toStdString(),
              QStringList({QStringLiteral("Output %1 collides with %2.").arg(first, first),
                           QStringLiteral("Output %1.aux.xml collides with %1.aux.xml.").arg(first),
                           QStringLiteral("Output %1.ovr collides with %1.ovr.").arg(first)})
                  .join(u'\n')
                  .toStdString());

    const RasterClipPlan differingCase =
        buildRasterClipPlan({touch(QStringLiteral("a/g.tif")), touch(QStringLiteral("b/G.tif"))}, {polygon}, shared, stamp);
    EXPECT_TRUE(differingCase.errors.isEmpty()) << differingCase.errors.join(u'\n').toStdString();

    // An output onto its own source grid: Block + "_" + g.
    const QString grid = touch(QStringLiteral("c/Block_g.tif"));
    // With the default pattern the whole grid name is used, giving Block_Block_g.tif, which does
    // not touch the input.
    const RasterClipSource source = buildClipSource(grid, {}, {polygon}, PolygonClipOptions{}, stamp);
    EXPECT_TRUE(source.errors.isEmpty());
    const RasterClipSource onto =
        buildClipSource(grid, {}, {polygon}, [&] {
            PolygonClipOptions o;
            // The group cuts "Block_g" down to "g", and the polygon name in front of it rebuilds
            // exactly the name of the input.
            o.inputPattern = QStringLiteral("_(g)");
            return o;
        }(), stamp);
    EXPECT_EQ(onto.errors, QStringList{QStringLiteral("Output %1 collides with the input file.").arg(grid)});
}

// An existing log with the same time stamp leads to a warning and an entry among the existing
// outputs, not to an error.
TEST_F(PolygonClipPlanTest, SingleInputSidecarsAndExistingRunFiles)
{
    const QString input = touch(QStringLiteral("d/Line 1.xyz"));
    const QString sidecar = touch(QStringLiteral("d/Line 1.xyz.defn"));
    const QString polygon = touch(QStringLiteral("p/Area.shp"));
    touch(QStringLiteral("p/Area.DBF"));
    touch(QStringLiteral("d/clip_log_20260304_050607.log"));
    const RasterClipSource source = buildClipSource(input, {sidecar}, {polygon}, underscores(), stamp);
    EXPECT_TRUE(source.errors.isEmpty()) << source.errors.join(u'\n').toStdString();
    // The whole warning list is compared, so the upper-case DBF beside the shapefile must not add
    // a warning.
    EXPECT_EQ(source.warnings, QStringList{QStringLiteral("Run config/log for this timestamp already exists.")});
    const RasterClipPair& pair = source.pairs.front();
    EXPECT_EQ(pair.outputPath, path(QStringLiteral("d/Area_Line_1.xyz")));
    ASSERT_EQ(pair.sidecars.size(), 1);
    EXPECT_EQ(pair.sidecars[0].sourcePath, sidecar);
    // The side file keeps what follows the input's base name, so ".xyz.defn" moves over to the new
    // name.
    EXPECT_EQ(pair.sidecars[0].targetPath, path(QStringLiteral("d/Area_Line_1.xyz.defn")));
    EXPECT_EQ(source.existingOutputs(), QStringList{path(QStringLiteral("d/clip_log_20260304_050607.log"))});

    // A path of blanks counts as no input, and the check ends there with a single message.
    EXPECT_EQ(buildClipSource(QStringLiteral("  "), {}, {polygon}, {}, stamp).errors,
              QStringList{QStringLiteral("No input file is loaded.")});
    // A missing input does not stop the check: the missing polygons are reported in the same pass,
    // after it.
    const RasterClipSource none = buildClipSource(path(QStringLiteral("gone.tif")), {}, {}, {}, stamp);
    EXPECT_EQ(none.errors, (QStringList{QStringLiteral("Input file does not exist: %1").arg(path(QStringLiteral("gone.tif"))),
                                        QStringLiteral("No polygon files selected.")}));
    EXPECT_EQ(buildRasterClipPlan({}, {polygon}, {}, stamp).errors,
              QStringList{QStringLiteral("Select at least one grid to clip.")});
}

TEST_F(PolygonClipPlanTest, ResolvingThePolygonPath)
{
    touch(QStringLiteral("texts/readme.txt"));
    const QString b = touch(QStringLiteral("many/b.shp"));
    const QString a = touch(QStringLiteral("many/a.gpkg"));
    touch(QStringLiteral("many/b.dbf"));
    touch(QStringLiteral("many/sub/c.gpkg"));
    const QString text = path(QStringLiteral("texts/readme.txt"));
    struct Case {
        QString input;
        QStringList files;
        QString error;
    };
    // A folder yields its polygon files sorted by name. In "many" that is a.gpkg and then b.shp,
    // although b.shp was created first; b.dbf is no polygon type and the subfolder is not entered.
    // A path to a single file yields that file.
    const Case cases[] = {
        {QStringLiteral(" "), {}, QStringLiteral("Select a polygon file or a folder of polygon files.")},
        {path(QStringLiteral("nowhere")), {}, QStringLiteral("Polygon path does not exist: %1").arg(path(QStringLiteral("nowhere")))},
        {path(QStringLiteral("texts")), {}, QStringLiteral("No polygon files (*.gpkg, *.shp, *.tab, *.dxf) found in %1").arg(path(QStringLiteral("texts")))},
        {text, {}, QStringLiteral("Unsupported polygon file type: readme.txt")},
        {path(QStringLiteral("many")), {a, b}, QString()},
        {b, {b}, QString()},
    };
    for (const Case& c : cases) {
        // Starts with old text to prove that a successful call clears the message.
        QString error = QStringLiteral("stale");
        EXPECT_EQ(resolvePolygonFiles(c.input, &error), c.files) << c.input.toStdString();
        EXPECT_EQ(error, c.error) << c.input.toStdString();
    }
    EXPECT_EQ(polygonFileDialogFilter(),
              QStringLiteral("Polygon files (*.gpkg *.shp *.tab *.dxf);;GeoPackage (*.gpkg);;Shapefile (*.shp);;"
                             "MapInfo TAB (*.tab);;DXF (*.dxf);;All files (*)"));
}

// Follows one data file from the search for side files to the planned names, and then checks the
// refusal to overwrite the input.
TEST_F(PolygonClipPlanTest, DataFilePlanCopiesSidecarsUnderEachOutputName)
{
    const QString input = touch(QStringLiteral("data/Line 1.dat"));
    touch(QStringLiteral("data/Line 1.DFN"));
    touch(QStringLiteral("data/Line 1.dat.bak"));
    touch(QStringLiteral("data/Line 10.dat"));
    touch(QStringLiteral("data/line 1.des"));  // another base name on this file system
    const QString polygon = touch(QStringLiteral("areas/Block 7.gpkg"));
    const QStringList sidecars = findInputSidecars(input);
    EXPECT_EQ(sidecars, (QStringList{path(QStringLiteral("data/Line 1.DFN")), path(QStringLiteral("data/Line 1.dat.bak")),
                                     path(QStringLiteral("data/line 1.des"))}));
    EXPECT_TRUE(findInputSidecars(path(QStringLiteral("data/missing.dat"))).isEmpty());

    PolygonClipOptions options = underscores();
    options.folderPerOutput = true;
    // The first two side files are passed on, as a user's selection would be; the plan takes the
    // list as given and does not search again.
    const TextClipPlan plan = buildTextClipPlan(input, sidecars.mid(0, 2), options, {polygon}, stamp);
    EXPECT_TRUE(plan.errors.isEmpty()) << plan.errors.join(u'\n').toStdString();
    // The report stays beside the input even though each output goes to its own subfolder.
    EXPECT_EQ(plan.jsonPath, path(QStringLiteral("data/clip_20260304_050607.json")));
    ASSERT_EQ(plan.polygons.size(), 1);
    const TextClipPolygonEntry& entry = plan.polygons.front();
    EXPECT_EQ(entry.polygonFile, polygon);
    EXPECT_EQ(entry.outputPath, path(QStringLiteral("data/Block_7/Block_7_Line_1.dat")));
    ASSERT_EQ(entry.sidecars.size(), 2);
    EXPECT_EQ(entry.sidecars[0].output, path(QStringLiteral("data/Block_7/Block_7_Line_1.DFN")));
    EXPECT_EQ(entry.sidecars[1].output, path(QStringLiteral("data/Block_7/Block_7_Line_1.dat.bak")));

    // An output that would replace the input is refused.
    const QString named = touch(QStringLiteral("data/P_Q.dat"));
    const QString area = touch(QStringLiteral("areas/P.gpkg"));
    PolygonClipOptions tail;
    // Captures "Q" from "P_Q"; polygon "P" in front of it gives P_Q.dat in the same folder, which
    // is the input again.
    tail.inputPattern = QStringLiteral("_(.*)$");
    const TextClipPlan refused = buildTextClipPlan(named, {}, tail, {area}, stamp);
    EXPECT_EQ(refused.errors, QStringList{QStringLiteral("Output %1 collides with the input file.").arg(named)});
}

}  // namespace
