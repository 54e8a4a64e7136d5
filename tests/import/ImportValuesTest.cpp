// Elevations, CDI layers, TEM components and auxiliary channels of imported rows, end to end
// through the import run into the archive.

#include "ImportTestSupport.h"

#include "import/ImportConfigReader.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include "core/Nan.h"

using core::archive::ColumnMapping;
using core::archive::ImportRole;
using core::archive::LinePayload;
using core::archive::StationPayload;
using importtest::archivedLine;
using importtest::archiveManifest;
using importtest::mapping;
using importtest::overwriteRequest;
using importtest::writeFile;
using namespace qirdata;

namespace {

using importtest::kData;

// The result of one import together with the folder it wrote to. Only the folder is kept, not the
// archive's content, so line() and station() look the data up again on each call. After a second
// run into the same folder they therefore give what that run left there.
struct Outcome {
    ImportSummary summary;
    QString error;
    QString folder;

    LinePayload line(const std::string& id) const
    {
        std::optional<LinePayload> payload = archivedLine(folder, id);
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't stand
        // in a function that returns one. A missing line is reported with its id, and the caller
        // gets an empty payload in its place.
        EXPECT_TRUE(payload.has_value()) << id;
        return payload.value_or(LinePayload{});
    }
    StationPayload station(const std::string& id, std::size_t index) const
    {
        const LinePayload payload = line(id);
        EXPECT_LT(index, payload.stations.size()) << id;
        // The index is tested a second time because EXPECT_LT records a failure but doesn't stop.
        // Without this test the subscript would read past the end of the stations.
        return index < payload.stations.size() ? payload.stations[index] : StationPayload{};
    }
};

// Runs the import and hands back whatever came of it, without judging it. An error is a valid
// result here, since one test expects it, so callers that need success check `error` themselves
// before they look at stations.
Outcome run(const ArchiveImportRequest& r)
{
    Outcome o;
    // Copied from the request, so a test can point the same request at another folder later and
    // this outcome still finds its own archive.
    o.folder = r.outputDirectory;
    o.summary = importToArchive(r, &o.error);
    return o;
}

using core::kNaN;
using importtest::floats;
using importtest::sameValues;

}  // namespace

TEST(ImportValues, CdiConductivityAndDepthBecomeLayersUnderTheGround)
{
    QTemporaryDir dir;
    ArchiveImportRequest r = overwriteRequest(kData + "/values/lines.csv", dir.filePath("project"));
    // Only the first column of a numbered series is mapped. Con_1 alone yields both conductivities
    // checked below, because the import takes in the columns that carry on the numbering.
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con_1"),
                             mapping(ImportRole::CdiDepth, "Depth_1")});
    // Depths are read as the distance from the ground to the bottom of a layer, not as
    // thicknesses. The breaks 340 and 320 under a ground of 350 stand for depths of 10 and 30.
    r.depthFieldType = DepthFieldType::BottomDepth;
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.linesWritten, 2);
    EXPECT_EQ(o.summary.stations, 3);
    EXPECT_EQ(o.summary.linesFound, 2);
    EXPECT_TRUE(o.summary.hasCdi);
    EXPECT_TRUE(o.summary.warnings.isEmpty()) << o.summary.warnings.join('\n').toStdString();

    const core::archive::Manifest m = archiveManifest(o.folder);
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(m.lines[0].lineId, "1001");
    EXPECT_EQ(m.lines[0].stationCount, 2);
    EXPECT_EQ(m.lines[1].lineId, "1002");
    EXPECT_EQ(m.lines[1].stationCount, 1);

    const LinePayload line = o.line("1001");
    EXPECT_NEAR(line.azimuthDegrees, 90.0, 1e-9);
    // ASSERT, because stations 0 and 1 are indexed below and a shorter list must end the test
    // here.
    ASSERT_EQ(line.stations.size(), 2u);
    const StationPayload& first = line.stations[0];
    EXPECT_EQ(first.station, 100);
    EXPECT_EQ(first.elevation, 350);
    ASSERT_EQ(first.cdiLayers.size(), 1u);
    EXPECT_TRUE(sameValues(first.cdiLayers[0].conductivity, floats({0.01, 0.02})));
    // Bottom elevations: ground minus the bottom depth of each layer.
    EXPECT_TRUE(sameValues(first.cdiLayers[0].depthBreaks, floats({340, 320})));
    EXPECT_TRUE(sameValues(line.stations[1].cdiLayers[0].depthBreaks, floats({341, 321})));
    EXPECT_TRUE(sameValues(o.station("1002", 0).cdiLayers[0].conductivity, floats({0.03, 0.04})));
}

// Warnings count rows of the file with the header as row 1, so the first data row is row 2. A bad
// coordinate gives two warnings, one for the cell and one for the skipped row. A missing
// identifier gives just one, and a row that lacks both gets a combined message instead of two.
TEST(ImportValues, BadCoordinatesAndMissingIdentifiersGiveTheirExactWarnings)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "rows.csv",
                                     "Line,Station,East,North\n"
                                     "1001,100,500000,6000000\n"
                                     "1001,110,abc,6000000\n"
                                     ",120,500020,6000000\n"
                                     "1001,,500030,6000000\n"
                                     "1001,130,500040,\n"
                                     ",,500050,6000000\n"
                                     "1001,140,500060,6000000\n");
    const Outcome o = run(overwriteRequest(source, dir.filePath("project")));
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // The whole list is compared, so the order of the warnings, their number and their wording are
    // all fixed by this test.
    EXPECT_EQ(o.summary.warnings,
              QStringList({"Row 3 had an invalid easting value",
                           "Row 3 skipped because required station/coordinate values were invalid",
                           "Row 4 skipped due to missing line identifier",
                           "Row 5 skipped due to missing station identifier",
                           "Row 6 had an invalid northing value",
                           "Row 6 skipped because required station/coordinate values were invalid",
                           "Row 7 skipped due to missing line and station identifiers"}));
    // Rows 2 and 8 are left. The five bad rows between them are dropped one by one and neither
    // stop the import nor split the line.
    EXPECT_EQ(o.summary.stations, 2);
    EXPECT_EQ(o.line("1001").stations.size(), 2u);
}

// Several columns can have the DEM role, and within a row they are tried one after another until
// one holds a usable value. Row 2 falls through -99999 to 350.5, row 3 stops at 349 and never uses
// 351, and row 4 finds nothing.
TEST(ImportValues, TheFirstValidElevationWins)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "dem.csv",
                                     "Line,Station,East,North,DEM1,DEM2\n"
                                     "1,10,0,0,-99999,350.5\n"
                                     "1,20,10,0,349,351\n"
                                     "1,30,20,0,x,\n");
    ArchiveImportRequest r = overwriteRequest(source, dir.filePath("project"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM1"), mapping(ImportRole::Dem, "DEM2")});
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // Row 3 adds no warning, as its first column was good. In a DEM column -99999 counts as
    // invalid, whereas an auxiliary column keeps it as a reading unless told otherwise.
    EXPECT_EQ(o.summary.warnings, QStringList({"Row 2 had an invalid DEM value in column DEM1",
                                               "Row 4 had an invalid DEM value in column DEM1",
                                               "Row 4 had an invalid DEM value in column DEM2"}));
    const LinePayload line = o.line("1");
    ASSERT_EQ(line.stations.size(), 3u);
    EXPECT_EQ(line.stations[0].elevation, 350.5);
    EXPECT_EQ(line.stations[1].elevation, 349);
    // A station without an elevation is kept, with NaN in place of the number. It needs isnan
    // because NaN doesn't compare equal to anything, itself included.
    EXPECT_TRUE(std::isnan(line.stations[2].elevation));
    // The same value is the station's DEM.
    EXPECT_EQ(line.stations[0].demElevation, 350.5);
    EXPECT_EQ(line.stations[1].demElevation, 349);
    EXPECT_TRUE(std::isnan(line.stations[2].demElevation));
}

// Value lists in one cell, the depth modes that make depths up, and trailing empty layers.
TEST(ImportValues, CellListsDepthModesAndTrailingLayers)
{
    QTemporaryDir dir;
    // A cell can hold a list, split at commas when quoted and at blanks too. The empty item in the
    // first row keeps its place as NaN, so 40 stays the fourth layer, and it isn't reported. The
    // text "abc" also becomes NaN but does give a warning.
    const QString listSource = writeFile(dir, "lists.csv",
                                         "Line,Station,East,North,DEM,Con\n"
                                         "1,10,0,0,100,\"10,20,,40\"\n"
                                         "1,20,10,0,100,10 abc\n");
    ArchiveImportRequest r = overwriteRequest(listSource, dir.filePath("constant"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con")});
    r.cdiDepthMode = CdiDepthMode::Constant;
    // The number of layers comes from the conductivities, as no depth is mapped. Four layers of 5
    // have their bottoms at 5, 10, 15 and 20, which under a ground of 100 gives 95, 90, 85 and 80.
    // The second row has two layers and ends at 90.
    r.cdiDepthConstantValue = 5;  // thicknesses
    Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.warnings, QStringList({"Row 3 had malformed CDI conductivity values in column Con"}));
    StationPayload s = o.station("1", 0);
    EXPECT_TRUE(sameValues(s.cdiLayers[0].conductivity, floats({10, 20, kNaN, 40})));
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({95, 90, 85, 80})));
    // A trailing layer without conductivity but with a depth stays.
    s = o.station("1", 1);
    EXPECT_TRUE(sameValues(s.cdiLayers[0].conductivity, floats({10, kNaN})));
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({95, 90})));

    // Values: the list is repeated from its last entry up to the layer count.
    const QString fourLayers = writeFile(dir, "four.csv",
                                         "Line,Station,East,North,DEM,Con_1,Con_2,Con_3,Con_4\n"
                                         "1,10,0,0,100,1,2,3,4\n");
    // A fresh request, so the mappings and the depth mode of the previous part don't carry over.
    r = overwriteRequest(fourLayers, dir.filePath("values"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con_1")});
    r.cdiDepthMode = CdiDepthMode::Values;
    // Two thicknesses for four layers. The bottoms lie at 5, 15, 25 and 35, the running sum of the
    // list after it has been filled up.
    r.cdiDepthValues = {5, 10};
    o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // Thicknesses 5, 10, 10, 10; deep layers are not capped.
    EXPECT_TRUE(sameValues(o.station("1", 0).cdiLayers[0].depthBreaks, floats({95, 85, 75, 65})));
    // A single value is repeated for all four layers, giving bottoms at 150, 300, 450 and 600.
    // Breaks below elevation zero are ordinary results, so no warning is expected. The run writes
    // to the same folder as the one before, and the values read back are those of this run.
    r.cdiDepthValues = {150};
    o = run(r);
    EXPECT_TRUE(o.summary.warnings.isEmpty()) << o.summary.warnings.join('\n').toStdString();
    EXPECT_TRUE(sameValues(o.station("1", 0).cdiLayers[0].depthBreaks, floats({-50, -200, -350, -500})));

    // Field depths: trailing layers with no conductivity and a no-data depth are dropped.
    const QString trailing = writeFile(dir, "trailing.csv",
                                       "Line,Station,East,North,DEM,Con_1,Con_2,Con_3,Con_4,D_1,D_2,D_3,D_4\n"
                                       "1,10,0,0,100,1,2,,,10,20,-99999,-99999\n"
                                       "1,20,10,0,100,1,2,,,10,20,30,40\n");
    // Starting over from a new request also leaves the Values mode behind, so the mapped D columns
    // are used. With the field type as the request has it, 10 and 20 give breaks of 90 and 80,
    // which makes them bottom depths; as thicknesses they would give 90 and 70.
    r = overwriteRequest(trailing, dir.filePath("trailing"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con_1"),
                             mapping(ImportRole::CdiDepth, "D_1")});
    o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // Dropping the empty layers must not count as a depth repair. The -99999 cells of the first
    // row go away together with their layers and leave no warning.
    EXPECT_TRUE(o.summary.warnings.isEmpty()) << o.summary.warnings.join('\n').toStdString();
    s = o.station("1", 0);
    EXPECT_TRUE(sameValues(s.cdiLayers[0].conductivity, floats({1, 2})));
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({90, 80})));
    s = o.station("1", 1);
    // The depths 30 and 40 are real, so the last two layers stay even though they have no
    // conductivity. A layer goes only if both of its values are missing.
    EXPECT_TRUE(sameValues(s.cdiLayers[0].conductivity, floats({1, 2, kNaN, kNaN})));
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({90, 80, 70, 60})));

    // Fewer depths than conductivities: no conductivity is lost, the missing depth is repaired
    // and reported.
    const QString shortDepths = writeFile(dir, "short.csv",
                                          "Line,Station,East,North,DEM,Con,Depth\n"
                                          "1,10,0,0,100,\"1,2,3\",\"10,20\"\n");
    // Here the third depth is absent from the list while the third conductivity exists, so the
    // layer can't be dropped as in the part before.
    r = overwriteRequest(shortDepths, dir.filePath("short"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con"),
                             mapping(ImportRole::CdiDepth, "Depth")});
    o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.warnings,
              QStringList({"Row 2 depth samples contained invalid entries; fallback depths were applied."}));
    s = o.station("1", 0);
    EXPECT_TRUE(sameValues(s.cdiLayers[0].conductivity, floats({1, 2, 3})));
    // The missing depth takes over the bottom of the layer above, 20, so 80 appears twice and the
    // last layer has no thickness.
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({90, 80, 80})));
}

// Runs a table of depth series through the same two-row file. The conductivities and the ground of
// 100 are the same in every case, so differences in breaks and warnings come from the depths, the
// field type and the sign convention.
TEST(ImportValues, DepthRepairsAreReportedPerRowAndTheSignOncePerRun)
{
    struct Case {
        const char* name;
        // Decides how the three cells become bottoms. As thicknesses, 2, 1e6 and 3 give 2, 2 and
        // 5, because the rejected 1e6 adds nothing; the 150 in the other row is accepted without a
        // warning. As tops, 0, 5 and 12 give bottoms of 5, 12 and 19: each top closes the layer
        // above it, and the last layer borrows the thickness of 7 from the one before.
        DepthFieldType type;
        // With BelowGroundNegative the values are turned round first: -2, 4 and -6 become 2, -4
        // and 6. The -4 would lie above ground and is set to 0, which then falls short of 2 and is
        // raised to it, giving 2, 2 and 6. One bad sign thus causes both kinds of warning.
        DepthSignConvention sign;
        const char* depths;  // two rows of three depth cells
        // The full expected list in order. Both rows of the sign case break the convention, yet
        // the sign warning stands once, without a row number and ahead of the row warnings.
        // Repairs of the order are listed for each row that needed one.
        QStringList warnings;
        // Expected breaks of the first station only; the second row is there to show whether its
        // warnings appear. For depths of 5, 3 and 9 the 3 is raised to 5, so the breaks are 95, 95
        // and 91, and the 9 stays as it was.
        std::vector<float> firstBreaks;
    };
    const Case cases[] = {
        {"monotonic", DepthFieldType::BottomDepth, DepthSignConvention::BelowGroundPositive, "5,10,15\n5,10,15",
         {}, floats({95, 90, 85})},
        {"not monotonic", DepthFieldType::BottomDepth, DepthSignConvention::BelowGroundPositive, "5,3,9\n5,10,15",
         {"Row 2 depth samples were not monotonic; depth ordering was repaired."}, floats({95, 95, 91})},
        {"sign", DepthFieldType::BottomDepth, DepthSignConvention::BelowGroundNegative, "-2,4,-6\n-2,4,-6",
         {"Depth samples violated the selected sign convention; negative values were clamped to zero.",
          "Row 2 depth samples were not monotonic; depth ordering was repaired.",
          "Row 3 depth samples were not monotonic; depth ordering was repaired."},
         floats({98, 98, 94})},
        {"invalid", DepthFieldType::Thickness, DepthSignConvention::BelowGroundPositive, "2,1e6,3\n2,150,3",
         {"Row 2 depth samples contained invalid entries; fallback depths were applied."}, floats({98, 98, 95})},
        {"tops", DepthFieldType::TopDepth, DepthSignConvention::BelowGroundPositive, "0,5,12\n0,5,12",
         {"Row 2 depth series lacked a terminal thickness; the last layer was inferred.",
          "Row 3 depth series lacked a terminal thickness; the last layer was inferred."},
         floats({95, 88, 81})},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to failures inside the loop, which would otherwise all point
        // to the same lines.
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the cases can use the same file and folder names without
        // meeting each other's archive.
        QTemporaryDir dir;
        // The two halves become the D_1 to D_3 cells of file rows 2 and 3, which is why the
        // expected warnings speak of those rows.
        const QList<QByteArray> depthRows = QByteArray(c.depths).split('\n');
        const QString source = writeFile(dir, "d.csv",
                                         "Line,Station,East,North,DEM,C_1,C_2,C_3,D_1,D_2,D_3\n"
                                         "1,10,0,0,100,1,2,3," + depthRows[0] + "\n"
                                         "1,20,10,0,100,1,2,3," + depthRows[1] + "\n");
        ArchiveImportRequest r = overwriteRequest(source, dir.filePath("project"));
        r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "C_1"),
                                 mapping(ImportRole::CdiDepth, "D_1")});
        r.depthFieldType = c.type;
        r.depthSignConvention = c.sign;
        const Outcome o = run(r);
        ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        EXPECT_EQ(o.summary.warnings, c.warnings);
        EXPECT_TRUE(sameValues(o.station("1", 0).cdiLayers[0].depthBreaks, c.firstBreaks));
    }
}

// No DEM column is mapped here. The ground is worked out from a depth and the elevation given for
// that depth, so a row without a usable pair has no ground at all and is skipped. This differs
// from a missing DEM value, which leaves the station in place with NaN.
TEST(ImportValues, ElevationFromDepthAndSecondaryRl)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "rl.csv",
                                     "Line,Station,East,North,Con,Depth,RL\n"
                                     "1,10,0,0,0.5,25,100\n"
                                     "1,20,10,0,0.5,-99999,90\n");
    ArchiveImportRequest r = overwriteRequest(source, dir.filePath("positive"));
    r.columnMappings.append({mapping(ImportRole::CdiConductivity, "Con"), mapping(ImportRole::CdiDepth, "Depth"),
                             mapping(ImportRole::CdiRl, "RL")});
    // The ground is the RL plus the depth, here 100 + 25 = 125. The layer's bottom, 125 - 25,
    // comes back to the RL of 100, as the break below shows.
    r.depthFieldType = DepthFieldType::BottomDepthWithRl;
    Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // Kept as a template with %1 open. arg() returns a new string and leaves this one unchanged,
    // so it can be filled in for several rows.
    const QString skipped = QStringLiteral(
        "Row %1 skipped: no valid depth/secondary RL pair could establish the station DEM. Check both fields and "
        "the depth sign convention.");
    EXPECT_EQ(o.summary.warnings, QStringList({skipped.arg(3)}));
    EXPECT_EQ(o.summary.stations, 1);
    const StationPayload s = o.station("1", 0);
    EXPECT_EQ(s.elevation, 125);
    // demElevation is set only from a mapped DEM field, so a reader of the archive can tell a
    // given ground from a derived one.
    EXPECT_TRUE(std::isnan(s.demElevation)) << "worked out from RL, not read from a DEM field";
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({100})));

    // Depths counted negative below ground: 25 lies above ground, so no pair is usable.
    r.outputDirectory = dir.filePath("negative");
    // Only the folder and the sign change; the mappings and the field type stay, so the different
    // result comes from the sign convention alone.
    r.depthSignConvention = DepthSignConvention::BelowGroundNegative;
    o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.warnings, QStringList({skipped.arg(2), skipped.arg(3)}));
    // Losing all rows is not an error. The run ends normally with one warning per row, no stations
    // and no line written.
    EXPECT_EQ(o.summary.stations, 0);
    EXPECT_EQ(o.summary.linesWritten, 0);
}

// Times can come from gate windows, from a time column or from a configured list. The parts below
// go through them in turn, and also show which mismatches end the import and which only give a
// warning.
TEST(ImportValues, TemTimesFromWindowsColumnsOrConfiguration)
{
    QTemporaryDir dir;
    const QString twoGates = writeFile(dir, "two.csv",
                                       "Line,Station,East,North,Z_1,Z_2\n"
                                       "1,10,0,0,100,50\n"
                                       "1,20,10,0,80,40\n");
    ArchiveImportRequest r = overwriteRequest(twoGates, dir.filePath("windows"));
    ColumnMapping z = mapping(ImportRole::TemComponent, "Z_1");
    // One start and one end for each gate. The time of a gate is the middle of its window: (0.1 +
    // 0.2) / 2 = 0.15 and (0.2 + 0.4) / 2 = 0.3.
    z.temStartTimesMs = {0.1, 0.2};
    z.temEndTimesMs = {0.2, 0.4};
    // Applies to the samples and not to the times: 100 and 50 become 200 and 100, while the
    // centres stay at 0.15 and 0.3.
    z.temFactor = 2.0;
    r.columnMappings.append(z);
    Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    LinePayload line = o.line("1");
    // Both stations have the same times, so the line stores them once. A component refers to them
    // through timesKey, which has to match the key of an entry in this list.
    ASSERT_EQ(line.temTimes.size(), 1u);
    EXPECT_EQ(line.temTimes[0].key, "Z");
    EXPECT_TRUE(sameValues(line.temTimes[0].times, floats({0.15, 0.3})));
    ASSERT_EQ(line.stations[0].temComponents.size(), 1u);
    const core::archive::TemComponentPayload& component = line.stations[0].temComponents[0];
    EXPECT_EQ(component.id, "Z");
    EXPECT_EQ(component.timesKey, "Z");
    EXPECT_TRUE(sameValues(component.samples, floats({200, 100})));  // scaled by temFactor
    // The windows are kept in the metadata as text, since the stored times hold only the centres.
    // The test looks for a fragment, so other content of the metadata can change freely.
    EXPECT_NE(component.metadata.find("\"starts_msec\":[0.1,0.2]"), std::string::npos) << component.metadata;

    // A second window that ends before it starts stops the import at the first row.
    z.temEndTimesMs = {0.2, 0.15};
    // The request holds its own copy of the mapping, so changing z alone would not reach it.
    r.columnMappings.last() = z;
    r.outputDirectory = dir.filePath("bad-windows");
    o = run(r);
    // Bad windows are an error and not a warning, because they belong to the configuration and
    // would be wrong for the other rows too. Row 2 is the first data row.
    EXPECT_EQ(o.error, QStringLiteral("Row 2 TEM component Z needs one valid start/end pair per channel "
                                      "(0 <= start < end, increasing centres)."));
    EXPECT_EQ(o.summary.linesWritten, 0);

    // Five samples against three time values: both cut to three.
    const QString fiveGates = writeFile(dir, "five.csv",
                                        "Line,Station,East,North,Z_1,Z_2,Z_3,Z_4,Z_5,T_1,T_2,T_3\n"
                                        "1,10,0,0,5,4,3,2,1,0.1,0.2,0.3\n");
    r = overwriteRequest(fiveGates, dir.filePath("columns"));
    ColumnMapping times = mapping(ImportRole::TemTime, "T_1");
    // Ties the time column to its component. The column name T_1 says nothing about Z, so the link
    // has to be given here.
    times.temComponentId = QStringLiteral("Z");
    r.columnMappings.append({mapping(ImportRole::TemComponent, "Z_1"), times});
    o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // With times from a column the shorter list sets the length, and the last two samples, 2 and
    // 1, are lost.
    EXPECT_EQ(o.summary.warnings,
              QStringList({"Row 2 TEM component Z had mismatched sample/time counts; truncating to 3"}));
    line = o.line("1");
    EXPECT_TRUE(sameValues(line.stations[0].temComponents[0].samples, floats({5, 4, 3})));
    EXPECT_TRUE(sameValues(line.temTimes[0].times, floats({0.1, 0.2, 0.3})));

    // Three configured times for five samples and no time column: sample indexes.
    r = overwriteRequest(fiveGates, dir.filePath("configured"));
    z = mapping(ImportRole::TemComponent, "Z_1");
    // A configured list of the wrong length is put aside as a whole instead of cutting the
    // samples. The file does have T columns, but this request doesn't map them, so the times
    // become 0 to 4 and all five samples stay.
    z.temTimesMs = {1, 2, 3};
    r.columnMappings.append(z);
    o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.warnings, QStringList({"Row 2 TEM component Z has 3 configured times but 5 samples; falling "
                                               "back to imported/default times"}));
    EXPECT_TRUE(sameValues(o.line("1").temTimes[0].times, floats({0, 1, 2, 3, 4})));
}

// Each cell's values are masked by the column's null value and then scaled: a value that only
// becomes the null value once scaled is a reading, and list cells, empty cells and text read
// cell by cell.
TEST(ImportValues, TemSamplesAreMaskedBeforeTheyAreScaled)
{
    QTemporaryDir dir;
    // Row 2 has the null value itself, a value that reaches -50 only after doubling, a list with a
    // null in it and an empty cell. Row 3 has text, a value a hair away from the null, a number
    // with an exponent and a plain one.
    const QString source = writeFile(dir, "masked.csv",
                                     "Line,Station,East,North,Z_1,Z_2,Z_3,Z_4\n"
                                     "1,10,0,0,-50,-25,\"3;-50\",\n"
                                     "1,20,10,0,x,-50.0000000001,1e1,2\n");
    ArchiveImportRequest r = overwriteRequest(source, dir.filePath("project"));
    ColumnMapping z = mapping(ImportRole::TemComponent, "Z_1");
    // The factor of 2 is what makes the order visible. If scaling came first, -25 would turn into
    // -50 and be masked, while the real null would turn into -100 and pass for a reading.
    z.temFactor = 2.0;
    z.auxNullEnabled = true;
    z.auxNullValue = -50;
    r.columnMappings.append(z);
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // Only the text "x" is reported. Null values and the empty cell become NaN without a warning.
    EXPECT_EQ(o.summary.warnings, QStringList({"Row 3 had malformed TEM samples in column Z_1"}));
    const LinePayload line = o.line("1");
    ASSERT_EQ(line.stations.size(), 2u);
    ASSERT_EQ(line.stations[0].temComponents.size(), 1u);
    // Four cells give five samples, because the list cell adds two. From left to right: -50 is
    // masked, -25 is doubled to -50 and kept, 3 becomes 6, the -50 in the list is masked, and the
    // empty cell is NaN.
    EXPECT_TRUE(sameValues(line.stations[0].temComponents[0].samples, floats({kNaN, -50, 6, kNaN, kNaN})));
    // -50.0000000001 is masked as well, so the null value need not be matched to the last digit.
    // 1e1 is read as 10 and doubled to 20.
    EXPECT_TRUE(sameValues(line.stations[1].temComponents[0].samples, floats({kNaN, kNaN, 20, 4})));
}

TEST(ImportValues, TemComponentsKeepTheirFirstSeenOrderAndMissingTimesShareAnEntry)
{
    QTemporaryDir dir;
    // Deliberately out of alphabetical order. A container that sorts its keys would put Alpha
    // first and fail the checks below.
    const QStringList ids = {"Zeta", "Alpha", "Mid", "Beta", "Q", "K", "Omega", "B2"};
    QByteArray header = "Line,Station,East,North";
    QByteArray values;
    for (const QString& id : ids) {
        header += "," + id.toLatin1() + "_1," + id.toLatin1() + "_2," + id.toLatin1() + "_3";
        // The cells are the same for each component and are reused for all three rows, so only the
        // names tell the components apart.
        values += ",1,2,3";
    }
    header += ",T\n";
    // A time cell with an empty item: its time list holds NaN on every row.
    const QByteArray rows = "1,10,0,0" + values + ",\"1,,3\"\n" + "1,20,10,0" + values + ",\"1,,3\"\n"
        + "1,30,20,0" + values + ",\"1,,3\"\n";
    ArchiveImportRequest r = overwriteRequest(writeFile(dir, "order.csv", header + rows), dir.filePath("project"));
    for (const QString& id : ids)
        r.columnMappings.append(mapping(ImportRole::TemComponent, id + "_1"));
    ColumnMapping times = mapping(ImportRole::TemTime, "T");
    // Only Q gets times from the file; the other seven components have none configured.
    times.temComponentId = QStringLiteral("Q");
    r.columnMappings.append(times);
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    const LinePayload line = o.line("1");
    ASSERT_EQ(line.stations.size(), 3u);
    for (const StationPayload& s : line.stations) {
        // ASSERT, because the loop below indexes by the position in ids and a shorter list must
        // end the test first.
        ASSERT_EQ(s.temComponents.size(), std::size_t(ids.size()));
        for (qsizetype i = 0; i < ids.size(); ++i)
            EXPECT_EQ(s.temComponents[std::size_t(i)].id, ids[i].toStdString());
        // Position 4 is Q, the component that has the time column.
        EXPECT_EQ(s.temComponents[4].timesKey, "Q");
    }
    // One entry per component, in the order they were first seen; Q's NaN times are one entry.
    ASSERT_EQ(line.temTimes.size(), std::size_t(ids.size()));
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(line.temTimes[std::size_t(i)].key, ids[i].toStdString());
    EXPECT_TRUE(sameValues(line.temTimes[4].times, floats({1, kNaN, 3})));
}

// Auxiliary channels keep the values of a cell as a list whose length may differ from station to
// station. What can't be read becomes NaN in its place, and the row itself is kept.
TEST(ImportValues, AuxiliaryChannelsWithTheirNullsAndWarnings)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "aux.csv",
                                     "Line,Station,East,North,Mag,Height\n"
                                     "1,10,0,0,-9999,30.5\n"
                                     "1,20,10,0,12 x,\"1;2\"\n"
                                     "1,30,20,0,-99999,\n");
    ArchiveImportRequest r = overwriteRequest(source, dir.filePath("project"));
    ColumnMapping mag = mapping(ImportRole::Auxiliary, "Mag");
    // The null value belongs to this one mapping; Height has none set.
    mag.auxNullEnabled = true;
    mag.auxNullValue = -9999;
    r.columnMappings.append({mag, mapping(ImportRole::Auxiliary, "Height")});
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    // "12 x" is reported because of the text. The list "1;2", the masked -9999 and the empty
    // Height cell are not.
    EXPECT_EQ(o.summary.warnings, QStringList({"Row 3 had malformed auxiliary values in column Mag"}));
    const LinePayload line = o.line("1");
    ASSERT_EQ(line.stations.size(), 3u);
    // Takes the station first and then the channel. Channels stand in the order of the mappings: 0
    // is Mag and 1 is Height.
    const auto channel = [&](std::size_t station, std::size_t index) {
        return line.stations[station].auxChannels.at(index);
    };
    EXPECT_EQ(channel(0, 0).name, "Mag");
    EXPECT_EQ(channel(0, 0).kind, 2);
    EXPECT_TRUE(channel(0, 0).abscissa.empty());
    EXPECT_TRUE(sameValues(channel(0, 0).values, floats({kNaN})));  // the column's null value
    EXPECT_TRUE(sameValues(channel(0, 1).values, floats({30.5})));
    // The readable part of the cell is kept, and the bad item only loses its own place.
    EXPECT_TRUE(sameValues(channel(1, 0).values, floats({12, kNaN})));
    EXPECT_TRUE(sameValues(channel(1, 1).values, floats({1, 2})));
    // A text source has no dummies: -99999 is a reading unless it is the column's null.
    EXPECT_TRUE(sameValues(channel(2, 0).values, floats({-99999})));
    EXPECT_TRUE(sameValues(channel(2, 1).values, floats({kNaN})));
}

TEST(ImportValues, SinglePointRowsOfOneStationBuildItsLayers)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "points.csv",
                                     "Line,Station,East,North,DEM,Con,Depth\n"
                                     "1,10,0,0,100,0.1,5\n"
                                     "1,10,0,0,,0.2,10\n"
                                     "1,10,0,0,101,0.3,20\n"
                                     "1,20,10,0,100,0.4,5\n");
    ArchiveImportRequest r = overwriteRequest(source, dir.filePath("project"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::CdiConductivity, "Con"),
                             mapping(ImportRole::CdiDepth, "Depth")});
    r.cdiInputLayout = CdiInputLayout::SinglePointPerRecord;
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    EXPECT_EQ(o.summary.stations, 2);
    const LinePayload line = o.line("1");
    ASSERT_EQ(line.stations.size(), 2u);
    const StationPayload& s = line.stations[0];
    EXPECT_TRUE(sameValues(s.cdiLayers[0].conductivity, floats({0.1, 0.2, 0.3})));
    // Each point's bottom under the ground of its own row; a row without elevation hangs from 0.
    EXPECT_TRUE(sameValues(s.cdiLayers[0].depthBreaks, floats({95, -10, 81})));
    // Across rows the last valid elevation stays, 101 and not 100. The empty DEM cell in between
    // doesn't erase the value found before it.
    EXPECT_EQ(s.elevation, 101);
    EXPECT_EQ(s.demElevation, 101);
    EXPECT_EQ(o.summary.warnings, QStringList({"Row 3 had an invalid DEM value in column DEM"}));
}

// Compares with EXPECT_EQ on purpose: a detour through float or a shortened text on the way to the
// archive would change these numbers.
TEST(ImportValues, NumbersKeepTheirFullPrecision)
{
    QTemporaryDir dir;
    const QString source = writeFile(dir, "precise.csv",
                                     "Line,Station,East,North,DEM,Time\n"
                                     "1,40028.168000752303,500000.12345678912,6000000.9876543211,"
                                     "1234.5678901234567,42655.9109837963\n");
    ArchiveImportRequest r = overwriteRequest(source, dir.filePath("project"));
    r.columnMappings.append({mapping(ImportRole::Dem, "DEM"), mapping(ImportRole::Auxiliary, "Time")});
    const Outcome o = run(r);
    ASSERT_TRUE(o.error.isEmpty()) << o.error.toStdString();
    const StationPayload s = o.station("1", 0);
    EXPECT_EQ(s.station, 40028.168000752303);
    EXPECT_EQ(s.easting, 500000.12345678912);
    EXPECT_EQ(s.northing, 6000000.9876543211);
    EXPECT_EQ(s.elevation, 1234.5678901234567);
    // Channel values are stored as float, so the expected number is narrowed in the same way. Near
    // 42656 floats lie 1/256 apart, and the full double would not match.
    EXPECT_EQ(s.auxChannels.at(0).values.at(0), float(42655.9109837963));
}

// A survey made by the generator, imported through its own configuration file.
TEST(ImportValues, GeneratedSurveyArrivesWhole)
{
    QTemporaryDir dir;
    surveygen::Options options;
    // A fixed seed, so that repeated runs work on the same survey.
    options.seed = 7;
    options.lines = 2;
    options.stations = 15;
    options.components = 3;
    options.gates = 20;
    options.writeGdf2 = false;
    options.outputDirectory = dir.path();
    const surveygen::Outcome generated = surveygen::generateSurvey(options);
    ASSERT_TRUE(generated.ok) << generated.error.toStdString();
    const surveygen::OutputFiles files = surveygen::outputFiles(options);

    QString error;
    const QString out = dir.filePath("archive");
    // The roles of the columns come from the generated configuration and not from mappings built
    // here, so the generator and the config reader have to agree on the names.
    const ImportSummary summary = importFromConfigFile(files.csvConfig, out, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(summary.linesWritten, 2);
    // 2 lines with 15 stations each.
    EXPECT_EQ(summary.stations, 30);
    EXPECT_TRUE(summary.hasCdi);
    EXPECT_TRUE(summary.warnings.isEmpty()) << summary.warnings.join('\n').toStdString();

    // Every value of the first row, against the text of the file.
    const QList<QByteArray> lines = importtest::readFile(files.csv).split('\n');
    const QList<QByteArray> names = lines[0].split(',');
    const QList<QByteArray> cells = lines[1].split(',');
    ASSERT_EQ(names.size(), cells.size());
    const auto cell = [&](const QByteArray& name) {
        const qsizetype i = names.indexOf(name);
        EXPECT_GE(i, 0) << name.constData();
        return i < 0 ? kNaN : cells[i].toDouble();
    };
    const core::archive::Manifest manifest = archiveManifest(out);
    ASSERT_EQ(manifest.lines.size(), 2u);
    const std::optional<LinePayload> line = archivedLine(out, manifest.lines[0].lineId);
    ASSERT_TRUE(line.has_value());
    // Ties the archive to the text: the first line of the manifest has to be the line of the
    // file's first data row, or the comparisons below would set different stations side by side.
    EXPECT_EQ(manifest.lines[0].lineId, cells[0].toStdString());
    const StationPayload& s = line->stations.at(0);
    EXPECT_EQ(s.station, cell("Fiducial"));
    EXPECT_EQ(s.elevation, cell("Elevation"));
    EXPECT_EQ(s.demElevation, cell("Elevation"));

    std::vector<float> conductivity;
    std::vector<float> breaks;
    for (int i = 1; i <= surveygen::kCdiLayers; ++i) {
        conductivity.push_back(float(cell("COND_" + QByteArray::number(i))));
        // Subtracted as double and narrowed once at the end. Narrowing both numbers first could
        // give a float that differs in its last digit.
        breaks.push_back(float(cell("Elevation") - cell("DEPTH_" + QByteArray::number(i))));
    }
    EXPECT_TRUE(sameValues(s.cdiLayers.at(0).conductivity, conductivity));
    EXPECT_TRUE(sameValues(s.cdiLayers.at(0).depthBreaks, breaks));

    ASSERT_EQ(s.temComponents.size(), 3u);
    // The order in which the components are expected in the archive, which is not alphabetical.
    const char* ids[] = {"Z", "X", "Y"};
    for (int c = 0; c < 3; ++c) {
        const core::archive::TemComponentPayload& component = s.temComponents[std::size_t(c)];
        EXPECT_EQ(component.id, ids[c]);
        std::vector<float> samples;
        // Gates are numbered from 1 in the column names but from 0 in the sample list.
        for (int g = 1; g <= options.gates; ++g)
            samples.push_back(float(cell("EM" + QByteArray(ids[c]) + "_" + QByteArray::number(g))));
        EXPECT_TRUE(sameValues(component.samples, samples)) << ids[c];
        EXPECT_NE(component.metadata.find("\"units\""), std::string::npos);
    }
    ASSERT_FALSE(line->temTimes.empty());
    // One time per gate, so the samples and the times of the component can be paired by index.
    EXPECT_EQ(line->temTimes[0].times.size(), std::size_t(options.gates));

    ASSERT_EQ(s.auxChannels.size(), 6u);
    for (const core::archive::AuxChannelPayload& channel : s.auxChannels) {
        // The name of a channel is also its column name, so it can be looked up in the header
        // without a list of names here.
        const double text = cell(QByteArray::fromStdString(channel.name));
        // A cell of -99999 has to arrive as NaN here, while in the hand-made file above the same
        // number stayed a reading because that column had another null value.
        const std::vector<float> expected = {text == -99999 ? float(kNaN) : float(text)};
        EXPECT_TRUE(sameValues(channel.values, expected)) << channel.name;
    }
}
