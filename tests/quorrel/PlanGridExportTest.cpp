/*
 * Tests the two halves of a grid export set up without a dialog: reading its JSON settings and
 * turning table rows into lines, stations and samples. The settings tests start from a minimal
 * valid set of fields and add or replace values, so a refusal can be traced to one cause. The
 * dataset tests build compact rows by hand and check which are skipped, how lines are named and in
 * what order the samples come. The last one compares the samples with those collected from a
 * dataset that carries a series per channel on each station.
 */
#include "core/ProjectDataset.h"
#include "quorrel/CompactRows.h"
#include "common/PlanSamples.h"
#include "processing/PlanFields.h"
#include "quorrel/PlanGridExport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorrel;
using processing::plangrid::PlanMapSampleSet;
using processing::plangrid::collectPlanMapSamplesWithProgress;

namespace {

// The required fields without the outer braces, so that further fields can be joined on.
const char* const kValid = R"("base_output":"g.ers","cell_size":10,"search_radius":50,"selected_channels":["MAG"])";

struct ConfigRead {
    bool ok = false;
    GridExportConfig config;
    QString error;
};

// Rewrites the same file for every call and reads it into a fresh result, so nothing carries over
// from one case to the next.
ConfigRead readConfig(const QTemporaryDir& dir, const QByteArray& json)
{
    const QString path = dir.filePath("cfg.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(json);
    // The file object is still in scope, so it must be closed here; otherwise buffered bytes might
    // not be on disk when the config is read.
    file.close();
    ConfigRead read;
    read.ok = readGridExportConfig(path, &read.config, &read.error);
    return read;
}

QByteArray withValid(const char* extra)
{
    // The comma is added only when there is something to follow, as JSON allows no trailing comma.
    // An extra "format":"tif" ends up as the last field of the object.
    return QByteArray("{") + kValid + (*extra ? QByteArray(",") + extra : QByteArray()) + "}";
}

}  // namespace

TEST(QuorrelGridExportConfig, RefusalsCarryTheirTexts)
{
    QTemporaryDir dir;
    // Bad names are quoted after case folding: formats in upper case, the other modes in lower
    // case. A region of four zeros is finite but has no extent and is refused with the same text.
    // A cell size given as the text "50" does not count as a number. The list [1,2] is valid JSON
    // but not an object, so the JSON library reports no error and its own text for that follows
    // the prefix.
    const struct {
        QByteArray json;
        const char* error;
    } cases[] = {
        {R"({"cell_size":10})", "Missing required field: base_output"},
        {withValid(R"("format":"tif")"),
         "Invalid value for 'format': 'TIF'. Supported values: ERS, GRD, NC, NETCDF, GEOSOFT, GEO."},
        {withValid(R"("interpolation":"Linear")"),
         "Invalid value for 'interpolation': 'linear'. Supported values: minimumcurvature, minimum_curvature, "
         "minimum-curvature, nearestneighbour, nearest_neighbor, nearest-neighbour, nearest."},
        {withValid(R"("cell_size_x":null)"), "Invalid directional gridding settings."},
        {withValid(R"("directional_gridding":"yes")"), "Invalid directional gridding settings."},
        {withValid(R"("region":[0,0,0,0])"), "region must contain finite xmin, xmax, ymin, and ymax values."},
        {withValid(R"("region":"1,2,3")"), "region must contain finite xmin, xmax, ymin, and ymax values."},
        {withValid(R"("line_selection_mode":"Some")"),
         "Invalid value for 'line_selection_mode': 'some'. Supported values: all, selection, selected, filtered, filter."},
        {R"({"base_output":"g.ers","cell_size":"50","search_radius":50,"selected_channels":["MAG"]})",
         "Grid export requires positive finite cell size and search radius."},
        {withValid(R"("directional_gridding":true,"cell_size_x":10,"cell_size_y":40)"),
         "Directional gridding requires positive cell_size_x and cell_size_y and gridding_azimuth between 0 and 360."},
        {R"({"base_output":"g.ers","cell_size":10,"search_radius":50,"selected_channels":" , "})",
         "selected_channels must contain at least one channel."},
        {withValid(R"("line_selection_mode":"selected")"), "selected_lines must be provided for Selection mode."},
        {withValid(R"("line_selection_mode":"filter")"), "line_filter must be provided for Filtered mode."},
        {withValid(R"("filter_enabled":"on")"), "filter_block_spacing must be positive when filtering is enabled."},
        {R"([1,2])", "Invalid grid export JSON: no error occurred"},
        {R"({"base_output":)", "Invalid grid export JSON: unterminated object"},
    };
    for (const auto& c : cases) {
        const ConfigRead read = readConfig(dir, c.json);
        EXPECT_FALSE(read.ok) << c.json.constData();
        EXPECT_EQ(read.error.toStdString(), c.error) << c.json.constData();
    }
    // A config file that cannot be opened must leave the caller's settings as they were.
    GridExportConfig untouched;
    untouched.inputFile = QStringLiteral("kept");
    QString error;
    EXPECT_FALSE(readGridExportConfig(dir.filePath("missing.json"), &untouched, &error));
    EXPECT_EQ(error, QStringLiteral("Unable to open grid export config: %1").arg(dir.filePath("missing.json")));
    EXPECT_EQ(untouched.inputFile, QStringLiteral("kept"));
}

TEST(QuorrelGridExportConfig, ValuesAndTheirForms)
{
    QTemporaryDir dir;
    // The words are trimmed and matched in any case, so " geo " and "Nearest" are accepted. The
    // unknown schema value does not cause a refusal.
    ConfigRead read = readConfig(dir, withValid(R"("format":" geo ","interpolation":"Nearest","worker_threads":0,
        "region":"500,100, 7000 ,6000","filter_enabled":"Yes","filter_block_spacing":5,"crs":"EPSG:28355",
        "input_file":" in.csv ","x_column":"X","line_column":"","schema":"other")"));
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    const exporting::GridExportRequest& r = read.config.request;
    EXPECT_EQ(r.format, 2);
    EXPECT_EQ(r.interpolation, 1);
    // Zero threads are raised to one, as an export needs at least one worker.
    EXPECT_EQ(r.workerThreads, 1);
    // The text lists x, x, y, y with each pair in falling order; the pairs are sorted, giving 100
    // to 500 and 6000 to 7000.
    EXPECT_EQ(r.region, QRectF(QPointF(100, 6000), QPointF(500, 7000)));
    EXPECT_TRUE(r.filterEnabled);
    EXPECT_EQ(read.config.coordinateReference, QStringLiteral("EPSG:28355"));
    EXPECT_EQ(read.config.inputFile, QStringLiteral("in.csv"));
    EXPECT_EQ(read.config.xColumn, QStringLiteral("X"));
    EXPECT_TRUE(read.config.lineColumn.isEmpty());
    // The JSON has no such field, so this is the default.
    EXPECT_EQ(r.noData, -99999.0);

    // A negative or fractional thread count falls back to 1 and is not rounded: 2.5 does not
    // become 2. The number 0.4 and an empty list both leave the filter off. The last entry
    // switches it on and so has to bring a positive block spacing.
    const struct {
        const char* extra;
        int threads;
        bool filter;
    } forms[] = {
        {R"("worker_threads":-3,"filter_enabled":0.4)", 1, false},
        {R"("worker_threads":2.5,"filter_enabled":[])", 1, false},
        {R"("worker_threads":24,"filter_enabled":true,"filter_block_spacing":2)", 24, true},
    };
    for (const auto& f : forms) {
        read = readConfig(dir, withValid(f.extra));
        ASSERT_TRUE(read.ok) << f.extra;
        EXPECT_EQ(read.config.request.workerThreads, f.threads) << f.extra;
        EXPECT_EQ(read.config.request.filterEnabled, f.filter) << f.extra;
    }

    read = readConfig(dir, R"({"base_output":"g","cell_size":1,"search_radius":2,"selected_channels":"Cu, Zn,,Cu",
        "region":{"x_min":1,"xmax":2,"ymin":3,"y_max":4}})");
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    // The text is split at commas, parts are trimmed, and empty or repeated names are dropped with
    // the first order kept.
    EXPECT_EQ(read.config.request.selectedChannels, (QStringList{"Cu", "Zn"}));
    // The object form accepts both spellings of a limit, even mixed in one region.
    EXPECT_EQ(read.config.request.region, QRectF(QPointF(1, 3), QPointF(2, 4)));
}

TEST(QuorrelGridExportConfig, SettingsPrefixFollowsTheFileNotItsSpelling)
{
    QTemporaryDir dir;
    // Creates an empty file, so the path exists when the prefix is built; the temporary QFile
    // closes at the end of the statement.
    QFile(dir.filePath("Survey.csv")).open(QIODevice::WriteOnly);
    const QString prefix = gridExportSettingsPrefix(dir.filePath("Survey.csv"));
    // The path itself does not appear in the prefix, only 64 hex digits. The closing slash lets
    // setting names be appended directly.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^gridExport/quorrel/[0-9a-f]{64}/$")).match(prefix).hasMatch());
    // "sub" does not exist, so the path has to be cleaned as text and not by walking the
    // directories.
    EXPECT_EQ(gridExportSettingsPrefix(dir.path() + QStringLiteral("/./sub/../Survey.csv")), prefix);
    EXPECT_EQ(gridExportSettingsPrefix(dir.filePath("SURVEY.CSV")), prefix);  // case-folded
    EXPECT_NE(gridExportSettingsPrefix(dir.filePath("other.csv")), prefix);
    // No path gives no prefix, so tables without a file do not share one set of stored settings.
    EXPECT_TRUE(gridExportSettingsPrefix(QString()).isEmpty());
}

TEST(QuorrelGridExportDataset, RowsBecomeLinesAndChannels)
{
    // The columns are Line, X, Y, MAG and Note. The second row has no line name, the third has no
    // numeric X and the fifth has no Y at all. "5,5" in the fourth is a decimal comma and must
    // read as 5.5. The last row stays in because only its MAG value is infinite, not its
    // coordinates.
    CompactRows rows;
    rows.append(QStringList{"L2", "10", "0", "1.5", "a"});
    rows.append(QStringList{"", "20", "0", "2", "3"});  // no Line: the file's name
    rows.append(QStringList{"L2", "x", "0", "9"});      // skipped
    rows.append(QStringList{"L1", "30", "5,5", "", "4"});
    rows.append(QStringList{"L2", "40"});               // skipped: short
    rows.append(QStringList{"L2", "50", "1", "inf", "5"});
    const QStringList headers{"Line", "X", "Y", "MAG", "Note"};
    core::ProjectDataset dataset;
    PlanMapSampleSet samples;
    QString note;
    ASSERT_TRUE(buildGridExportDataset(headers, rows, 0, 1, 2, QStringLiteral("/data/survey.line.csv"), dataset,
                                       samples, &note));
    EXPECT_EQ(note, QStringLiteral("Skipped 2 row(s) with missing or invalid coordinates."));
    ASSERT_EQ(dataset.lines.size(), 3);
    // Lines come in the order of first appearance, and L2 gathers its later row as well. Only the
    // last suffix is cut from the file name, so "survey.line.csv" becomes "survey.line".
    EXPECT_EQ(dataset.lines.at(0).name, QStringLiteral("L2"));
    EXPECT_EQ(dataset.lines.at(1).name, QStringLiteral("survey.line"));
    EXPECT_EQ(dataset.lines.at(2).id, QStringLiteral("L1"));
    EXPECT_EQ(dataset.cdiFiles, QStringList{"/data/survey.line.csv"});
    const core::Station& s = dataset.lines.at(2).stations.at(0);
    // The station is the row's number in the table counted from 1, skipped rows included: L1 is
    // the fourth row.
    EXPECT_EQ(s.station, 4.0);
    EXPECT_EQ(s.northing, 5.5);
    // Lines then stations: L2's rows 1 and 6, the unnamed row 2, L1's row 4.
    EXPECT_EQ(samples.points, (QList<QPointF>{{10, 0}, {50, 1}, {20, 0}, {30, 5.5}}));
    QStringList offered = samples.fieldNames;
    offered.sort();
    // MAG is not offered: only two of its four samples are numbers, while Note has three. Its
    // values are still stored, as the next check shows.
    EXPECT_EQ(offered, (QStringList{"Note", "core:easting", "core:northing", "core:station"}));
    const QList<double> mag = samples.values.value(QStringLiteral("MAG"));
    ASSERT_EQ(mag.size(), 4);
    EXPECT_EQ(mag.at(0), 1.5);
    EXPECT_TRUE(std::isnan(mag.at(1)) && std::isnan(mag.at(3)));  // "inf" and an empty cell are no numbers

    // With neither a line column nor a file name to take a name from, all rows go into a single
    // line.
    ASSERT_TRUE(buildGridExportDataset(headers, rows, -1, 1, 2, QString(), dataset, samples, &note));
    ASSERT_EQ(dataset.lines.size(), 1);
    EXPECT_EQ(dataset.lines.at(0).name, QStringLiteral("Data"));

    // -1 means that no X column is assigned. Column 0 is the Line column, whose texts are not
    // numbers, so no row is left.
    const struct {
        int x;
        const char* note;
    } refusals[] = {{-1, "Assign numeric X and Y columns before exporting grids."},
                    {0, "No rows with valid numeric X/Y coordinates are available."}};
    for (const auto& r : refusals) {
        EXPECT_FALSE(buildGridExportDataset(headers, rows, 0, r.x, 2, QString(), dataset, samples, &note));
        EXPECT_EQ(note, QLatin1String(r.note));
    }
}

// The table's channels reach the plan-grid samples as they did when every station carried one
// series per channel: same points, names, kinds and values.
TEST(QuorrelGridExportDataset, ColumnSamplesMatchStationSeries)
{
    CompactRows rows;
    // The headers cover the awkward cases: an empty name, one with blanks around it, a repeated
    // one, one that starts with the "core:" prefix of the built-in fields, and a column of plain
    // text.
    const QStringList headers{"Line", "X", "Y", "MAG", "", " Rad ", "MAG", "core:dem", "Text"};
    for (int r = 0; r < 12; ++r) {
        const QString line = r % 5 == 4 ? QString() : QStringLiteral("L%1").arg(r % 3);
        QStringList row{line, QString::number(500000 + 10 * r), QString::number(7000000 + (r % 3) * 100),
                        QString::number(r * 1.25), QString::number(-r), r % 4 == 0 ? QStringLiteral("x") : QString::number(r),
                        r % 2 ? QString::number(100 + r) : QString(), QStringLiteral("7"), QStringLiteral("t")};
        // Five fields remain, so this row ends after the unnamed channel and has no cell for the
        // later columns.
        if (r == 7)
            row = row.mid(0, 5);  // a short row
        if (r == 9)
            row[1] = QStringLiteral("-");  // no X: skipped
        rows.append(row);
    }
    core::ProjectDataset dataset;
    PlanMapSampleSet samples;
    QString note;
    ASSERT_TRUE(buildGridExportDataset(headers, rows, 0, 1, 2, QStringLiteral("/data/s.csv"), dataset, samples, &note));

    // The same stations, each carrying its row's channels as single-entry series.
    core::ProjectDataset laden = dataset;
    for (core::Line& line : laden.lines) {
        for (core::Station& station : line.stations) {
            // Undoes the numbering from 1 to find the table row. The position within the line
            // would not do, as rows are spread over several lines and one is skipped.
            const qsizetype r = qsizetype(station.station) - 1;
            for (int c = 3; c < headers.size(); ++c) {
                double v = NAN;
                // Text, an infinite number and a cell past the end of a short row all become NaN:
                // for row 7 these are columns 5 to 8.
                if (!parseFlexibleCell(rows.cellUtf8(r, c), &v) || !std::isfinite(v) || c >= rows.fieldCount(r))
                    v = NAN;
                core::StationSeries series;
                series.name = headers.at(c);
                // Every station gets an entry for every channel, NaN included.
                series.samples = {QPointF(0.0, v)};
                station.series.append(series);
            }
        }
    }
    const PlanMapSampleSet expected = collectPlanMapSamplesWithProgress(laden, nullptr, {});
    testsupport::expectSamePlanSamples(samples, expected);
    // The empty header is the second column after Line, X and Y, and its made-up name counts
    // channels, not table columns.
    EXPECT_TRUE(samples.fieldNames.contains(QStringLiteral("Channel 2")));
}
