/*
 * Checks the thinning of stations in a stored archive and the line statistics that go with it.
 * Test lines are built in memory, written out through the archive writer, thinned on disk by
 * subsampleArchive and then read back through a freshly loaded manifest. The manifest and the line
 * blobs describe the same stations, so the tests look at both after a change.
 * refreshLineStatistics is also tested alone, on lines that never reach the disk.
 */
#include "PackagerFixture.h"

#include "core/Paths.h"
#include "core/archive/ArchiveReader.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/Manifest.h"
#include "packager/PackageOperations.h"

#include <cmath>

using namespace ui::packager;
using packagertest::PackagerTest;
namespace archive = core::archive;

namespace {

// Stations stand 10 apart starting at 0, with elevations rising from 100. An unlocated line leaves
// easting and northing at their defaults, so only station values and elevations are set.
archive::LinePayload line(const std::string& id, int stations, bool located = true)
{
    archive::LinePayload payload;
    payload.lineId = id;
    payload.azimuthDegrees = 42;
    payload.stationOriginEast = 1000;
    for (int i = 0; i < stations; ++i) {
        archive::StationPayload station;
        station.station = 10.0 * i;
        if (located) {
            station.easting = 1000 + 10.0 * i;
            station.northing = 5000;
        }
        station.elevation = 100 + i;
        payload.stations.push_back(station);
    }
    return payload;
}

void writeArchive(const QString& folder, const std::vector<archive::LinePayload>& lines)
{
    archive::ArchiveWriter writer(core::toFsPath(folder));
    // The manifest is not saved line by line, so the single save after the loop is what records
    // all the lines.
    writer.saveManifestAfterEachLine = false;
    std::error_code ec;
    for (const archive::LinePayload& payload : lines)
        ASSERT_TRUE(writer.writeLine(payload, ec)) << ec.message();
    ASSERT_TRUE(writer.saveManifest(ec)) << ec.message();
}

archive::LinePayload readBack(const QString& folder, const std::string& id)
{
    std::error_code ec;
    const archive::Manifest manifest = archive::loadManifest(core::toFsPath(folder + "/project.archive"), ec);
    archive::ArchiveReader reader(core::toFsPath(folder), manifest);
    std::optional<archive::LinePayload> payload = reader.readLineBlob(id, ec);
    EXPECT_TRUE(payload.has_value()) << ec.message();
    // A failed read is reported just above and then gives an empty line, so the caller carries on
    // without touching an empty optional.
    return payload.value_or(archive::LinePayload{});
}

}  // namespace

TEST_F(PackagerTest, ThinningKeepsTheFirstAndEveryNthStation)
{
    // The five stations are 0, 10, 20, 30 and 40. Step 3 keeps indexes 0 and 3, which are values 0
    // and 30; step 10 is past the end and leaves only the first.
    const struct {
        int step;
        std::vector<double> kept;
    } cases[] = {{2, {0, 20, 40}}, {3, {0, 30}}, {10, {0}}};
    for (const auto& c : cases) {
        // Thinning changes the archive in place, so each step starts from a new one.
        const QString folder = root + QStringLiteral("/step%1").arg(c.step);
        writeArchive(folder, {line("L1", 5), line("L2", 0)});
        QString error;
        ASSERT_TRUE(subsampleArchive(folder + "/project.archive", c.step, &error)) << error.toStdString();
        const archive::LinePayload thinned = readBack(folder, "L1");
        std::vector<double> stations;
        for (const archive::StationPayload& station : thinned.stations)
            stations.push_back(station.station);
        EXPECT_EQ(stations, c.kept) << "step " << c.step;
        std::error_code ec;
        const archive::Manifest manifest = archive::loadManifest(core::toFsPath(folder + "/project.archive"), ec);
        // The manifest keeps its own station count, which has to follow the blob. The azimuth and
        // the origin belong to the line and stay as they were.
        EXPECT_EQ(manifest.lines.front().stationCount, qint32(c.kept.size()));
        EXPECT_EQ(manifest.lines.front().azimuthDegrees, 42);
        EXPECT_EQ(manifest.lines.front().stationOriginEast, 1000);
        // A line without stations must pass through thinning and still be readable.
        EXPECT_TRUE(readBack(folder, "L2").stations.empty());
    }
}

TEST_F(PackagerTest, LineStatisticsFollowTheKeptStations)
{
    // With no stations there is no range to give. NaN says so, where 0 would look like a real
    // coordinate; it needs isnan because NaN never equals itself.
    archive::LinePayload empty = line("E", 0);
    refreshLineStatistics(empty);
    for (double v : {empty.minStationSpacing, empty.maxStationSpacing, empty.minEasting, empty.maxEasting,
                     empty.minNorthing, empty.maxNorthing, empty.minRl, empty.maxRl})
        EXPECT_TRUE(std::isnan(v));

    // Without positions the spacing comes from the station values.
    archive::LinePayload unlocated = line("U", 3, false);
    refreshLineStatistics(unlocated);
    EXPECT_EQ(unlocated.minStationSpacing, 10);
    EXPECT_TRUE(std::isnan(unlocated.minEasting));

    // A repeated position adds no spacing.
    archive::LinePayload repeated = line("R", 3);
    // The eastings become 1000, 1000 and 1020. The gap of 0 is skipped, so both the smallest and
    // the largest spacing are 20; counting it would give a minimum of 0.
    repeated.stations[1].easting = repeated.stations[0].easting;
    refreshLineStatistics(repeated);
    EXPECT_EQ(repeated.minStationSpacing, 20);
    EXPECT_EQ(repeated.maxStationSpacing, 20);
    // Elevations still come from all three stations, 100 to 102, including the one at the repeated
    // position.
    EXPECT_EQ(repeated.minRl, 100);
    EXPECT_EQ(repeated.maxRl, 102);
}

TEST_F(PackagerTest, WrongStagedBlobSizeStopsBeforeTheManifestIsSaved)
{
    const QString folder = root + "/staged";
    writeArchive(folder, {line("L1", 5)});
    const QByteArray manifestBefore = packagertest::readFile(folder + "/project.archive");
    std::error_code ec;
    const archive::Manifest manifest = archive::loadManifest(core::toFsPath(folder + "/project.archive"), ec);
    // Five extra bytes make the blob longer than it was when the manifest was saved.
    QFile blob(folder + "/" + QString::fromStdString(manifest.lines.front().blobFilename));
    ASSERT_TRUE(blob.open(QIODevice::Append));
    blob.write("extra");
    blob.close();
    QString error;
    EXPECT_FALSE(subsampleArchive(folder + "/project.archive", 2, &error));
    EXPECT_TRUE(error.startsWith("Cannot read staged line L1: ")) << error.toStdString();
    // Step 2 would have cut the count from 5 to 3, so identical bytes show that the manifest was
    // not saved again.
    EXPECT_EQ(packagertest::readFile(folder + "/project.archive"), manifestBefore);
}
