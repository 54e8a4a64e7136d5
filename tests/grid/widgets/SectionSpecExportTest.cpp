/*
 * Checks how a grid record becomes a section raster with its station line, and how a grid's
 * station file is found, read and interpolated. The first test stays in memory: it builds a raster
 * from a small lattice record and hands that raster on to the station line. The other two write
 * files to a temporary folder, one to see which station file a grid's name picks, the other to
 * follow a table from text to sorted rows to positions.
 */
#include "grid/widgets/SectionSpecExport.h"

#include "LatticeGridRecord.h"
#include "core/Line.h"
#include "processing/SectionRaster.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// False on a short write as well as a failed open. WriteOnly truncates, so a second call on the
// same path replaces the table.
bool writeStationText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

}  // namespace

TEST(SectionSpecExportTest, SectionGridAndItsLocalBaseline)
{
    // Values run row by row, so the NaN at index 4 is the middle cell of the lower row.
    grid::GridRecord r = gridtest::latticeGridRecord("line7", 100.0, 50.0, 10.0, 3, 2,
                                                     {1, 2, 3, 4, std::numeric_limits<float>::quiet_NaN(), 6});
    processing::SectionRaster raster;
    QString error;
    ASSERT_TRUE(grid::buildSectionGrid(r, &raster, &error)) << error.toStdString();
    EXPECT_EQ(raster.columns, 3);
    EXPECT_EQ(raster.rows, 2);
    EXPECT_DOUBLE_EQ(raster.originX, 100.0);
    EXPECT_DOUBLE_EQ(raster.originY, 50.0);
    EXPECT_DOUBLE_EQ(raster.cellWidth, 10.0);
    EXPECT_FLOAT_EQ(raster.values[4], -99999.9f);
    const core::Line line = grid::buildSectionStationLine(raster, "line7");
    ASSERT_EQ(line.stations.size(), 2);
    // The line spans the raster's outer edges, not its cell centres: 100 + 3 * 10 = 130, with
    // eastings counted from the left edge.
    EXPECT_DOUBLE_EQ(line.stations[1].station, 130.0);
    EXPECT_DOUBLE_EQ(line.stations[1].easting, 30.0);
    EXPECT_DOUBLE_EQ(line.azimuthDegrees, 90.0);

    struct Bad {
        const char* name;
        int columns, rows;
        const char* error;
    } bad[] = {{"no columns", 0, 2, "grid has no sampled cells"},
               {"more cells claimed", 4, 2, "grid sampling metadata is inconsistent"}};
    for (const Bad& b : bad) {
        // A fresh copy per case, so that nothing but the claimed counts is wrong: 4 * 2 = 8 cells
        // against the six values held.
        grid::GridRecord broken = r;
        broken.rasterColumns = b.columns;
        broken.rasterRows = b.rows;
        EXPECT_FALSE(grid::buildSectionGrid(broken, &raster, &error)) << b.name;
        EXPECT_EQ(error, b.error) << b.name;
    }
}

TEST(SectionSpecExportTest, StationFileOfAGridByLongestSharedPrefix)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir d(dir.path());
    ASSERT_TRUE(d.mkpath(".stn"));
    for (const char* name : {"l100.stn", "L100_zrs.stn", "L1000.stn", "other.STN"})
        ASSERT_TRUE(writeStationText(d.filePath(name), "1 2 3\n"));
    EXPECT_EQ(QFileInfo(grid::findGridStationFile(d.filePath("L100_zrs_cdi.ers"))).fileName(), "L100_zrs.stn");
    // Only grids whose name and the station file's start one another.
    EXPECT_EQ(grid::findGridStationFile(d.filePath("M2.ers")), QString());
    EXPECT_EQ(QFileInfo(grid::findGridStationFile(d.filePath("other_grid.ers"))).fileName(), "other.STN");
    // A tie goes to the ".stn" sub-folder.
    ASSERT_TRUE(writeStationText(d.filePath(".stn/L100_zrs.stn"), "1 2 3\n"));
    // The file beside the grid is still there and shares the same eight characters.
    EXPECT_EQ(grid::findGridStationFile(d.filePath("L100_zrs_cdi.ers")),
              QFileInfo(d.filePath(".stn/L100_zrs.stn")).absoluteFilePath());
}

TEST(SectionSpecExportTest, StationTableReadingAndPositions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath("t.stn");
    // A header, descending stations, separators of every kind and two near-equal stations.
    ASSERT_TRUE(writeStationText(path, "Stn East North Elev\n\n200, 1200; 5200 40\n100\t1100 5100\n"
                                "100.0000000001 1101 5101\nbad row here\n0 1000 5000 9\n"));
    QList<grid::SectionStationRow> rows;
    QString error;
    ASSERT_TRUE(grid::readStationTable(path, &rows, &error)) << error.toStdString();
    // Four lines parse; stations 100 and 100.0000000001 merge, which leaves 0, 100 and 200 in
    // ascending order.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_DOUBLE_EQ(rows[0].station, 0.0);
    EXPECT_DOUBLE_EQ(rows[1].east, 1101.0);  // the later of two near-equal stations
    EXPECT_DOUBLE_EQ(rows[2].north, 5200.0);

    struct Case {
        double station, east, north;
    } cases[] = {{50, 1050.5, 5050.5}, {100, 1101, 5101}, {-100, 899, 4899}, {300, 1299, 5299}};
    // Stations outside the table extend its end segments: 300 lies two lengths past station 100,
    // so east is 1101 + 2 * 99 = 1299, and -100 gives 1000 - 101 = 899.
    for (const Case& c : cases) {
        const auto p = grid::interpolateStationPosition(rows, c.station);
        ASSERT_TRUE(p) << c.station;
        EXPECT_NEAR(p->first, c.east, 1e-9) << c.station;
        EXPECT_NEAR(p->second, c.north, 1e-9) << c.station;
    }
    EXPECT_FALSE(grid::interpolateStationPosition(rows, std::nan("")));
    EXPECT_FALSE(grid::interpolateStationPosition({}, 1.0));
    // Far along two close stations the line runs past every number.
    EXPECT_FALSE(grid::interpolateStationPosition({{0, 0, 0}, {2e-9, 1e9, 0}}, 1e300));

    // Overwrites the table read above, so the same path now holds text without a single numeric
    // row.
    ASSERT_TRUE(writeStationText(path, "Stn East North\nno numbers\n"));
    EXPECT_FALSE(grid::readStationTable(path, &rows, &error));
    EXPECT_EQ(error, "no numeric station/east/north rows found");
    EXPECT_FALSE(grid::readStationTable(QDir(dir.path()).filePath("none.stn"), &rows, &error));
    EXPECT_TRUE(error.startsWith("unable to read "));
}
