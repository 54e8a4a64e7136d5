/*
 * Runs the plan-grid configuration reader against real JSON files on disk and pins down both the
 * values it yields and the exact error texts it gives. The table-driven test takes one valid base
 * object, changes or drops a few keys per row, writes the result to a temporary file and reads it
 * back through the same entry point a caller uses. Further tests cover unreadable or malformed
 * files and the small text-to-code parsers. The last test goes the other way: it fills a request,
 * has the archive writer save it, and expects the reader to return the same members for each of
 * the three formats.
 */
#include "app/PlanGridExportConfig.h"
#include "processing/PlanGridArchive.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// A complete, valid configuration; each case changes some keys (a null string removes one).
QJsonObject baseConfig()
{
    // Holds just the keys that a plain, non-directional export cannot do without, so a row that
    // removes one of them meets that key's own error. Everything else is left out on purpose of
    // the defaults row, which relies on optional keys being absent.
    return QJsonDocument::fromJson(R"({"base_output":"/out/grid.ers","cell_size":25,"search_radius":100,
                                       "selected_channels":["EM_Z_10"]})")
        .object();
}

// Keeps both outcomes of one read together: on failure config is empty and error holds the message
// the rows compare.
struct ReadResult {
    std::optional<PlanGridExportConfig> config;
    QString error;
};

// Goes through a real file because the reader takes a path, not text. The result is held by value,
// so it outlives the temporary directory, which is deleted on return.
ReadResult readConfigText(const QByteArray& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grids.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    // Closing flushes the buffered bytes; without it the reader could open an empty or partial
    // file.
    file.close();
    ReadResult r;
    r.config = readPlanGridExportConfig(path, &r.error);
    return r;
}

// Overrides go in first and removals last, so a key named in both ends up absent. A JSON null in
// the overrides is kept as a null value and is not a removal; only the removed list takes a key
// out. Overrides that do not parse become an empty object, so a typo in a row silently tests the
// unchanged base.
ReadResult readWith(const char* overrides, const QStringList& removed = {})
{
    QJsonObject object = baseConfig();
    const QJsonObject changes = QJsonDocument::fromJson(overrides).object();
    // insert replaces an existing key, which lets a row overwrite a base value such as cell_size
    // as well as add a new one.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    for (const QString& key : removed)
        object.remove(key);
    return readConfigText(QJsonDocument(object).toJson());
}

using GridConfigCheck = std::function<void(const PlanGridExportConfig&)>;

// One row of the table. A row with an error text expects failure and its check is not run; a row
// with a null error expects success, and an empty check then means that success alone is enough.
struct GridConfigCase {
    const char* name;
    const char* overrides;
    QStringList removed;
    const char* error;  // null: must succeed
    GridConfigCheck check;
};

TEST(PlanGridExportConfig, ReadsKeysAndChecksThemInOrder)
{
    // The expected ceiling depends on the machine, so it is computed here and captured by the rows
    // that need it. On a machine with 4 threads a request for 8 gives min(8, 4) = 4 and a request
    // for 100000 also gives 4. Requests of 0, -3, 2.5 or the text "8" all come back as 1.
    const int threadCap = std::max(1, QThread::idealThreadCount());
    // The rows separate a value of the wrong type from a wrong value. A format given as the number
    // 1 counts as absent and yields 0, while the text "Tiff" is refused and quoted back trimmed.
    // Directional keys are stricter: a null cell_size_x or a text azimuth fails even though
    // directional gridding was never switched on. Blank text under a main key falls through to its
    // alias.
    const GridConfigCase cases[] = {
        {"defaults", "{}", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             // With only the base keys present, these are the fallback values, so changing a
             // default in the reader must be matched here.
             const auto& r = c.request;
             EXPECT_EQ(r.baseOutput, QStringLiteral("/out/grid.ers"));
             EXPECT_EQ(r.format, 0);
             EXPECT_EQ(r.interpolation, 0);
             EXPECT_EQ(r.workerThreads, 1);
             EXPECT_EQ(r.noData, -99999.0);
             EXPECT_EQ(r.filterSuffix, QStringLiteral("_filt"));
             EXPECT_EQ(r.lineSelection.mode, 0);
             // A flag, not an empty rectangle, tells the caller that no region was given.
             EXPECT_FALSE(c.hasRegion);
             EXPECT_TRUE(c.coordinateReference.isEmpty());
         }},
        {"no base output", "{}", {"base_output"}, "Missing required field: base_output", {}},
        {"blank base output uses alias", R"({"base_output":"  ","baseOutput":"/alt/g.ers"})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.baseOutput, QStringLiteral("/alt/g.ers")); }},
        {"format netcdf", R"({"format":" netcdf "})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.format, 1); }},
        {"format Nc", R"({"format":"Nc"})", {}, nullptr, [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.format, 1); }},
        {"format grd", R"({"format":"grd"})", {}, nullptr, [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.format, 1); }},
        {"format geo", R"({"format":"Geo"})", {}, nullptr, [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.format, 2); }},
        {"format as number is absent", R"({"format":1})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.format, 0); }},
        {"unknown format", R"({"format":" Tiff "})", {},
         "Invalid value for 'format': 'Tiff'. Supported values: ERS, GRD, NC, NETCDF, GEOSOFT, GEO.", {}},
        {"interpolation Nearest", R"({"interpolation":"Nearest"})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.interpolation, 1); }},
        {"unknown interpolation", R"({"interpolation":"kriging"})", {},
         "Invalid value for 'interpolation': 'kriging'. Supported values: minimumcurvature, minimum_curvature, "
         "minimum-curvature, nearestneighbour, nearest_neighbor, nearest-neighbour, nearest.",
         {}},
        {"threads 0", R"({"worker_threads":0})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.workerThreads, 1); }},
        {"threads -3", R"({"worker_threads":-3})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.workerThreads, 1); }},
        {"threads 2.5", R"({"worker_threads":2.5})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.workerThreads, 1); }},
        {"threads as text", R"({"worker_threads":"8"})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.workerThreads, 1); }},
        {"threads 8", R"({"worker_threads":8})", {}, nullptr,
         [threadCap](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.workerThreads, std::min(8, threadCap)); }},
        {"threads far above the machine", R"({"worker_threads":100000})", {}, nullptr,
         [threadCap](const PlanGridExportConfig& c) { EXPECT_EQ(c.request.workerThreads, threadCap); }},
        {"cell size as text", R"({"cell_size":"25"})", {}, "cell_size must be a positive number", {}},
        {"cell size zero", R"({"cell_size":0})", {}, "cell_size must be a positive number", {}},
        {"directional as number", R"({"directional_gridding":1})", {}, "Invalid directional gridding settings", {}},
        {"cell_size_x null", R"({"cell_size_x":null})", {}, "Invalid directional gridding settings", {}},
        {"azimuth as text", R"({"gridding_azimuth":"45"})", {}, "Invalid directional gridding settings", {}},
        {"directional without azimuth", R"({"directional_gridding":true,"cell_size_x":10,"cell_size_y":20})", {},
         "Directional gridding requires positive cell_size_x and cell_size_y and gridding_azimuth between 0 and 360",
         {}},
        {"directional azimuth 360", R"({"directional_gridding":true,"cell_size_x":10,"cell_size_y":20,"gridding_azimuth":360})",
         {}, nullptr,
         [](const PlanGridExportConfig& c) {
             // 360 itself is accepted and stored as given, not wrapped to 0; the next row shows
             // that 360.5 is already out of range.
             EXPECT_TRUE(c.request.directionalGridding);
             EXPECT_EQ(c.request.cellSizeX, 10.0);
             EXPECT_EQ(c.request.cellSizeY, 20.0);
             EXPECT_EQ(c.request.griddingAzimuth, 360.0);
         }},
        {"directional azimuth 360.5",
         R"({"directional_gridding":true,"cell_size_x":10,"cell_size_y":20,"gridding_azimuth":360.5})", {},
         "Directional gridding requires positive cell_size_x and cell_size_y and gridding_azimuth between 0 and 360",
         {}},
        {"directional still needs cell_size", R"({"directional_gridding":true,"cell_size_x":10,"cell_size_y":20,"gridding_azimuth":30})",
         {"cell_size"}, "cell_size must be a positive number", {}},
        {"no search radius", "{}", {"search_radius"}, "search_radius must be a positive number", {}},
        {"region array", R"({"region":[100,0,50,10]})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             EXPECT_TRUE(c.hasRegion);
             // The four numbers come as xmin, xmax, ymin, ymax, and reversed pairs are put in
             // order. Here 100,0 becomes left 0 and right 100, and 50,10 becomes top 10 and bottom
             // 50, so the smaller y is the rectangle's top.
             EXPECT_EQ(c.request.region, QRectF(QPointF(0, 10), QPointF(100, 50)));
         }},
        {"region of three numbers", R"({"region":[1,2,3]})", {}, "region must hold four numbers: xmin, xmax, ymin, ymax",
         {}},
        {"region text of three numbers", R"({"region":"1,2,3"})", {}, "region must hold four numbers: xmin, xmax, ymin, ymax",
         {}},
        {"region as a number", R"({"region":5})", {}, "region must hold four numbers: xmin, xmax, ymin, ymax", {}},
        {"region null is none", R"({"region":null})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_FALSE(c.hasRegion); }},
        {"region blank text is none", R"({"region":"  "})", {}, nullptr,
         [](const PlanGridExportConfig& c) { EXPECT_FALSE(c.hasRegion); }},
        {"region text", R"({"region":"100, 0, 50, 10"})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             EXPECT_TRUE(c.hasRegion);
             // The text form splits on commas, tolerates the spaces and must give the same
             // rectangle as the array form.
             EXPECT_EQ(c.request.region, QRectF(QPointF(0, 10), QPointF(100, 50)));
         }},
        {"region text with a word", R"({"region":"100, 0, north, 10"})", {},
         "region must hold four numbers: xmin, xmax, ymin, ymax", {}},
        {"region object with a missing bound", R"({"region":{"x_min":5,"xmax":"9","x_max":15,"ymin":1}})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             EXPECT_TRUE(c.hasRegion);
             EXPECT_EQ(c.request.region.left(), 5.0);
             // The text "9" under xmax is passed over because it is not a number, and the numeric
             // x_max supplies 15 instead.
             EXPECT_EQ(c.request.region.right(), 15.0);
             EXPECT_EQ(c.request.region.top(), 1.0);
             // A missing ymax does not fail the read: the region still counts as present and the
             // gap is carried as NaN. isnan is needed since NaN compares unequal even to itself.
             EXPECT_TRUE(std::isnan(c.request.region.bottom()));
         }},
        {"channels as text", R"({"selected_channels":"A, B,, A"})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             // "A, B,, A" splits into four pieces; the empty one is dropped, the rest are trimmed,
             // and the second A is removed while first-seen order is kept.
             EXPECT_EQ(c.request.selectedChannels, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
         }},
        {"channels as numbers", R"({"selected_channels":[1,2]})", {}, "selected_channels must contain at least one channel",
         {}},
        {"selection without lines", R"({"line_selection_mode":"Selected"})", {},
         "selected_lines must contain at least one line when line_selection_mode=Selection", {}},
        {"alias filtered without filter", R"({"line_selection_mode":"","lineSelectionMode":"Filtered"})", {},
         "line_filter must be set when line_selection_mode=Filtered", {}},
        {"unknown mode from alias", R"({"lineSelectionMode":"Some"})", {},
         "Invalid value for 'line_selection_mode': 'Some'. Supported values: all, selection, selected, filtered, filter.",
         {}},
        {"selection with lines", R"({"line_selection_mode":"selection","selected_lines":["L1","L2"]})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             EXPECT_EQ(c.request.lineSelection.mode, 1);
             EXPECT_EQ(c.request.lineSelection.selectedLines.size(), 2);
         }},
        {"filter yes without spacing", R"({"filter_enabled":"Yes","filter_block_spacing":0})", {},
         "filter_block_spacing must be positive when filter_enabled=1", {}},
        {"filter 0.4 is off", R"({"filter_enabled":0.4,"filter_block_spacing":50,"filter_suffix":" "})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             // 0.4 counts as off. The spacing of 50 is then discarded and reads as 0, and the
             // blank suffix falls back to the default.
             EXPECT_FALSE(c.request.filterEnabled);
             EXPECT_EQ(c.request.filterBlockSpacing, 0.0);
             EXPECT_EQ(c.request.filterSuffix, QStringLiteral("_filt"));
         }},
        {"filter on", R"({"filter_enabled":true,"filter_block_spacing":50,"filter_suffix":"_bm"})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             EXPECT_TRUE(c.request.filterEnabled);
             // The same spacing of 50 survives once the filter is on.
             EXPECT_EQ(c.request.filterBlockSpacing, 50.0);
             EXPECT_EQ(c.request.filterSuffix, QStringLiteral("_bm"));
         }},
        {"crs alias", R"({"coordinate_reference":" ","crs":" EPSG:28350 ","no_data":-1})", {}, nullptr,
         [](const PlanGridExportConfig& c) {
             // A blank coordinate_reference gives way to crs, whose surrounding spaces are
             // trimmed.
             EXPECT_EQ(c.coordinateReference, QStringLiteral("EPSG:28350"));
             EXPECT_EQ(c.request.noData, -1.0);
         }},
    };
    for (const GridConfigCase& c : cases) {
        // Adds the row's name to each failure message below, since all rows share the same
        // assertion lines.
        SCOPED_TRACE(c.name);
        const ReadResult r = readWith(c.overrides, c.removed);
        if (c.error) {
            EXPECT_FALSE(r.config.has_value());
            // The whole message is compared, so rewording an error in the reader breaks its row.
            EXPECT_EQ(r.error, QString::fromUtf8(c.error));
        } else {
            // Must be ASSERT because the check dereferences config. A failure here leaves the
            // whole test, so later rows are not run.
            ASSERT_TRUE(r.config.has_value()) << r.error.toStdString();
            if (c.check)
                c.check(*r.config);
        }
    }
}

TEST(PlanGridExportConfig, FileAndDocumentFailures)
{
    // An empty object is valid JSON and lacks every required key, yet base_output is the one
    // reported, which shows it is checked first.
    const ReadResult empty = readConfigText("{}");
    EXPECT_EQ(empty.error, QStringLiteral("Missing required field: base_output"));

    // Well-formed JSON whose root is not an object gets the same prefix as a syntax error.
    const ReadResult array = readConfigText("[1, 2]");
    EXPECT_FALSE(array.config);
    EXPECT_TRUE(array.error.startsWith(QStringLiteral("Invalid JSON: "))) << array.error.toStdString();

    const ReadResult broken = readConfigText("{\"base_output\": ");
    EXPECT_TRUE(broken.error.startsWith(QStringLiteral("Invalid JSON: ")));
    // Only asks that some detail follows the prefix, leaving the JSON parser's own wording free to
    // change.
    EXPECT_GT(broken.error.size(), QStringLiteral("Invalid JSON: ").size());

    QString error;
    EXPECT_FALSE(readPlanGridExportConfig(QStringLiteral("/nonexistent/grids.json"), &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open /nonexistent/grids.json"));
    // The error pointer is optional, so a failing read without one must still return empty.
    EXPECT_FALSE(readPlanGridExportConfig(QStringLiteral("/nonexistent/grids.json")));
}

TEST(PlanGridExportConfig, EnumerationTexts)
{
    // The three parsers share one signature, so a function pointer lets a single loop drive them
    // all. Matching ignores case, and an empty line selection mode means code 0. A space inside
    // "nearest neighbour" is refused, although the underscore and hyphen spellings are accepted.
    const struct {
        std::optional<int> (*parse)(const QString&);
        const char* text;
        std::optional<int> code;
    } cases[] = {
        {parsePlanGridFormat, "ers", 0},
        {parsePlanGridFormat, " GEOSOFT ", 2},
        {parsePlanGridFormat, "tif", std::nullopt},
        {parsePlanGridInterpolation, "Minimum-Curvature", 0},
        {parsePlanGridInterpolation, "NEAREST_NEIGHBOR", 1},
        {parsePlanGridInterpolation, "nearest neighbour", std::nullopt},
        {parsePlanGridLineSelectionMode, "", 0},
        {parsePlanGridLineSelectionMode, "ALL", 0},
        {parsePlanGridLineSelectionMode, "filter", 2},
        {parsePlanGridLineSelectionMode, "none", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares optionals, so code 0 and a refused text stay distinct.
        EXPECT_EQ(c.parse(QString::fromUtf8(c.text)), c.code);
    }
}

} // namespace

namespace {

// The archive the window writes is what the command line reads back.
TEST(PlanGridExportConfigArchive, ReadsBackTheWindowsArchiveMemberByMember)
{
    // Interpolation, no-data value, filter suffix and line mode all differ from the reader's
    // defaults, so a member lost in writing or reading shows up as a mismatch instead of being
    // hidden by its fallback.
    exporting::GridExportRequest r;
    r.baseOutput = QStringLiteral("/data/grids/survey.nc");
    r.format = 1;
    r.interpolation = 1;
    // A count the machine has, so it reads back as written (the cap has its own cases above).
    r.workerThreads = std::min(3, std::max(1, QThread::idealThreadCount()));
    r.cellSize = 10;
    r.directionalGridding = true;
    r.cellSizeX = 10;
    r.cellSizeY = 25;
    r.griddingAzimuth = 45;
    r.searchRadius = 40;
    r.noData = -1;
    // The corners are already in order, so the reader's sorting of bounds leaves them unchanged.
    r.region = QRectF(QPointF(100, 200), QPointF(300, 500));
    r.selectedChannels = {QStringLiteral("EMZ"), QStringLiteral("EMX")};
    r.filterEnabled = true;
    r.filterBlockSpacing = 20;
    r.filterSuffix = QStringLiteral("_f");
    r.lineSelection.mode = 2;
    // Filtered mode needs a filter text, or the reader would refuse the archive. selectedLines
    // stays empty and is expected back empty.
    r.lineSelection.lineFilter = QStringLiteral("L*");
    for (const int format : {0, 1, 2}) {
        r.format = format;
        // Starts from the same fixed path each round, so one format's output name never feeds into
        // the next; the result is what the reader must return.
        r.baseOutput = exporting::baseOutputForFormat(QStringLiteral("/data/grids/survey.nc"), format);
        // A fresh directory per round means the repeated file name can never pick up the previous
        // format's archive.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export-plan-grids-1.json"));
        ASSERT_TRUE(processing::plangrid::writeJsonObjectFile(
            path, processing::plangrid::writeExportPlanGridsArchive(r, QStringLiteral("EPSG:28355"))));
        QString error;
        const std::optional<PlanGridExportConfig> back = readPlanGridExportConfig(path, &error);
        ASSERT_TRUE(back) << error.toStdString();
        const exporting::GridExportRequest& b = back->request;
        // The path may be stored with the platform's separators, so it is turned back to forward
        // slashes before comparing; where those are native this changes nothing.
        EXPECT_EQ(QDir::fromNativeSeparators(b.baseOutput), r.baseOutput);
        EXPECT_EQ(b.format, r.format);
        EXPECT_EQ(b.interpolation, r.interpolation);
        EXPECT_EQ(b.workerThreads, r.workerThreads);
        // Exact comparison of doubles is fine here because the numbers are small whole values that
        // pass through JSON text without rounding.
        EXPECT_EQ(b.cellSize, r.cellSize);
        EXPECT_EQ(b.directionalGridding, r.directionalGridding);
        EXPECT_EQ(b.cellSizeX, r.cellSizeX);
        EXPECT_EQ(b.cellSizeY, r.cellSizeY);
        EXPECT_EQ(b.griddingAzimuth, r.griddingAzimuth);
        EXPECT_EQ(b.searchRadius, r.searchRadius);
        EXPECT_EQ(b.noData, r.noData);
        EXPECT_EQ(b.region, r.region);
        EXPECT_TRUE(back->hasRegion);
        // List equality also checks order, so EMZ must still come before EMX.
        EXPECT_EQ(b.selectedChannels, r.selectedChannels);
        EXPECT_EQ(b.filterEnabled, r.filterEnabled);
        EXPECT_EQ(b.filterBlockSpacing, r.filterBlockSpacing);
        EXPECT_EQ(b.filterSuffix, r.filterSuffix);
        EXPECT_EQ(b.lineSelection.mode, r.lineSelection.mode);
        EXPECT_EQ(b.lineSelection.selectedLines, r.lineSelection.selectedLines);
        EXPECT_EQ(b.lineSelection.lineFilter, r.lineSelection.lineFilter);
        // The coordinate reference is passed to the writer beside the request and comes back
        // beside it too, not as a member of it.
        EXPECT_EQ(back->coordinateReference, QStringLiteral("EPSG:28355"));
    }
}

}  // namespace
