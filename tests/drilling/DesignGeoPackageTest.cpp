/*
 * Checks writing and reading drill plans as GeoPackage files. Files are written with
 * writeDesignGeoPackage or built directly through OGR, then read with readDesignGeoPackage and,
 * for an independent view, with the ogrinfo program. Much of it concerns what must survive: a
 * refused write, a hard-linked copy and a writer killed before its commit all have to leave the
 * earlier data as it was. The tests need ogrinfo on the path and a POSIX system, for fork, FIFOs
 * and hard links.
 */
#include "drilling/DesignGeoPackage.h"

#include "DrillingFixtures.h"

#include "grid/GridGdal.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cmath>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

using namespace core::drilling;

namespace {

// If the program is missing or takes over 30 seconds the result is empty, and the caller's checks
// for text then fail.
QString ogrinfo(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A GeoPackage with a "drill_plan" layer holding only hole_id, and the features that the
// callback adds through OGR.
template <typename AddFeatures>
void writeForeignGeoPackage(const QString& path, OGRwkbGeometryType type, AddFeatures add)
{
    // Comes before the other GDAL calls, because the GPKG driver can be looked up only once
    // drivers are registered.
    initialiseGridGdal();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GPKG"), path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "drill_plan", nullptr, type, nullptr);
    // Creates the fields in this order, so the callback can set them by index: hole_id 0, azimuth
    // 1, dip 2. The fields for line, label, comment, rl and depth are missing on purpose for the
    // reader.
    for (const char* name : {"hole_id", "azimuth", "dip"}) {
        OGRFieldDefnH field = OGR_Fld_Create(name, std::string(name) == "hole_id" ? OFTString : OFTReal);
        OGR_L_CreateField(layer, field, TRUE);
        // OGR_L_CreateField copies the definition, so the caller still owns this one and has to
        // free it.
        OGR_Fld_Destroy(field);
    }
    add(layer);
    // Closing writes what is still buffered, so the file is complete only after this call.
    GDALClose(ds);
}

// Runs the write in a child process that is killed just before its commit.
void writeAndDie(const QString& path, const QList<DesignedHole>& holes)
{
    // The child has its own copy of the memory, so the interruption set there does not touch later
    // writes in the test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // SIGKILL cannot be caught: no destructor, rollback or clean-up runs, much as in a power
        // cut for the process.
        seams::setDesignWriteInterruption([] { raise(SIGKILL); });
        writeDesignGeoPackage(path, holes);
        // Reached only if the interruption never ran; the parent then sees a normal exit and the
        // check below fails. _exit also keeps the child from running the exit handlers and the
        // remaining tests of its parent.
        _exit(0);
    }
    int status = 0;
    // Waiting makes sure the child is gone, and its file locks with it, before the caller reads
    // the file.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace

TEST(DesignGeoPackage, NewFileHasThePlanLayerAndReadsBack)
{
    // With the variable set the plan is written to that folder and stays there after the test;
    // otherwise it goes with the temporary folder.
    const QString shots = qEnvironmentVariable("TESSARON_SCREENSHOT_DIR");
    QTemporaryDir tmp;
    const QString folder = shots.isEmpty() ? tmp.path() : shots;
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("drill-design.gpkg"));
    // A chosen folder may still hold the plan of an earlier run, and this test needs to start
    // without a file.
    QFile::remove(path);

    QString error;
    // An empty plan is valid: the file is made with its layer and fields but no features.
    ASSERT_TRUE(writeDesignGeoPackage(path, {}, &error)) << error.toStdString();
    const QString summary = ogrinfo({QStringLiteral("-so"), path, QStringLiteral("drill_plan")});
    EXPECT_TRUE(summary.contains(QStringLiteral("Geometry: Point"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Feature Count: 0")));
    for (const char* field : {"hole_id: String (128.0)", "line_no: String (128.0)", "label: String (256.0)",
                              "comment: String (1024.0)", "rl: Real", "azimuth: Real", "dip: Real", "depth: Real"})
        EXPECT_TRUE(summary.contains(QLatin1String(field))) << field;
    // Nothing of the staging name is left beside it.
    EXPECT_EQ(QDir(folder).entryList(QStringList{QStringLiteral("*drill-design*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("drill-design.gpkg")});

    DesignedHole withoutDepth = drilltest::planned(QStringLiteral("P2"), 1010, 2010);
    // A depth of NaN means not set. It is stored as null and read back as NaN, whereas NaN as a
    // collar coordinate is refused.
    withoutDepth.depth = std::numeric_limits<double>::quiet_NaN();
    const QList<DesignedHole> holes{drilltest::planned(QStringLiteral("P1"), 1000, 2000), withoutDepth};
    // This second write meets an existing file, so it takes the update path and not the one for a
    // new file.
    ASSERT_TRUE(writeDesignGeoPackage(path, holes, &error)) << error.toStdString();
    const QString features = ogrinfo({path, QStringLiteral("drill_plan")});
    EXPECT_TRUE(features.contains(QStringLiteral("hole_id (String) = P1"))) << features.toStdString();
    EXPECT_TRUE(features.contains(QStringLiteral("label (String) = Target Ä")));
    EXPECT_TRUE(features.contains(QStringLiteral("depth (Real) = (null)")));
    // The geometry carries only east and north; the height travels in the rl field.
    EXPECT_TRUE(features.contains(QStringLiteral("POINT (1000 2000)")));

    QList<DesignedHole> read;
    ASSERT_TRUE(readDesignGeoPackage(path, &read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].id, QStringLiteral("P1"));
    EXPECT_EQ(read[0].line, QStringLiteral("L100"));
    EXPECT_EQ(read[0].label, QStringLiteral("Target Ä"));
    EXPECT_EQ(read[0].comment, QStringLiteral("first pass"));
    EXPECT_EQ(read[0].rl, 310.5);
    EXPECT_EQ(read[0].fileRl, 310.5);
    EXPECT_EQ(read[0].depth, 250.0);
    EXPECT_EQ(read[1].east, 1010.0);
    EXPECT_TRUE(std::isnan(read[1].depth));
}

TEST(DesignGeoPackage, ReadsFilesOtherProgramsMade)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plan.gpkg"));
    // With wkbUnknown the layer takes any geometry type, so points and a line can stand in the
    // same layer.
    writeForeignGeoPackage(path, wkbUnknown, [](OGRLayerH layer) {
        const auto add = [&](const char* id, OGRGeometryH geometry, bool orientation) {
            OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldString(f, 0, id);
            // Without orientation the two fields stay unset, which the reader has to tell from a
            // stored 0.
            if (orientation) {
                OGR_F_SetFieldDouble(f, 1, 120);
                OGR_F_SetFieldDouble(f, 2, 55);
            }
            // The feature takes over the geometry, so only the feature is destroyed below; freeing
            // the geometry as well would free it twice.
            OGR_F_SetGeometryDirectly(f, geometry);
            EXPECT_EQ(OGR_L_CreateFeature(layer, f), OGRERR_NONE);
            OGR_F_Destroy(f);
        };
        OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(point, 0, 5, 6);
        add(" A1 ", point, true);
        OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
        OGR_G_AddPoint_2D(line, 0, 0);
        OGR_G_AddPoint_2D(line, 1, 1);
        add("LINE", line, true);
        // A point that was never given coordinates is empty: it has the right type but no
        // position.
        add("EMPTY", OGR_G_CreateGeometry(wkbPoint), true);
        OGRGeometryH second = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(second, 0, 7, 8);
        add("", second, false);
    });

    QList<DesignedHole> read;
    QString error;
    ASSERT_TRUE(readDesignGeoPackage(path, &read, &error)) << error.toStdString();
    // Of the four features the line and the empty point are passed over, since neither gives a
    // collar.
    ASSERT_EQ(read.size(), 2);
    // The blanks around " A1 " are trimmed.
    EXPECT_EQ(read[0].id, QStringLiteral("A1"));
    EXPECT_EQ(read[0].azimuth, 120.0);
    // A hole without an id gets one from its place among the holes read: it is the second hole,
    // though the fourth feature.
    EXPECT_EQ(read[1].id, QStringLiteral("PLAN-2"));
    // Unset orientation reads as azimuth 0 and dip 90.
    EXPECT_EQ(read[1].azimuth, 0.0);
    EXPECT_EQ(read[1].dip, 90.0);
    EXPECT_TRUE(read[1].comment.isEmpty());

    // Writing to it adds the missing fields and replaces the features.
    ASSERT_TRUE(writeDesignGeoPackage(path, {drilltest::planned(QStringLiteral("N1"), 1, 2)}, &error)) << error.toStdString();
    const QString summary = ogrinfo({QStringLiteral("-so"), path, QStringLiteral("drill_plan")});
    EXPECT_TRUE(summary.contains(QStringLiteral("comment: String (1024.0)"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(QStringLiteral("Feature Count: 1")));

    // A missing file is a plan without holes and not an error. The list still held two holes from
    // the read above, so it must be cleared as well.
    EXPECT_TRUE(readDesignGeoPackage(dir.filePath(QStringLiteral("missing.gpkg")), &read, &error));
    EXPECT_TRUE(read.isEmpty());
    EXPECT_FALSE(readDesignGeoPackage(path, nullptr, &error));
    EXPECT_EQ(error, QStringLiteral("No drill-design destination."));
}

TEST(DesignGeoPackage, RefusedWritesLeaveFilesAsTheyWere)
{
    QTemporaryDir dir;
    // Plain text under the plan's usual name: the write must report the failure and not replace
    // the file with a new database.
    const QString text = drilltest::writeFile(dir.filePath(QStringLiteral("drill-design.gpkg")), "my notes\n");
    QString error;
    EXPECT_FALSE(writeDesignGeoPackage(text, {drilltest::planned(QStringLiteral("P1"), 1, 2)}, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not open drill-design GeoPackage: "))) << error.toStdString();
    EXPECT_EQ(drilltest::contents(text), QByteArray("my notes\n"));
    QList<DesignedHole> read;
    EXPECT_FALSE(readDesignGeoPackage(text, &read, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Could not open drill-design GeoPackage: ")));

    // A folder where the file should be.
    const QString folder = dir.filePath(QStringLiteral("folder.gpkg"));
    QDir().mkpath(folder);
    EXPECT_FALSE(writeDesignGeoPackage(folder, {}, &error));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const QString good = dir.filePath(QStringLiteral("good.gpkg"));
    ASSERT_TRUE(writeDesignGeoPackage(good, {drilltest::planned(QStringLiteral("P1"), 1, 2)}, &error));

    // The name as a link to a plan outside the folder, or as a FIFO: GDAL would update the plan
    // outside, or block.
    QTemporaryDir outsideFolder;
    const QString outside = outsideFolder.filePath(QStringLiteral("their-plan.gpkg"));
    // The target is a valid plan that GDAL could update, so nothing but the check on the link
    // itself stops the write.
    ASSERT_TRUE(QFile::copy(good, outside));
    const QByteArray outsideBytes = drilltest::contents(outside);
    const QString linked = dir.filePath(QStringLiteral("linked.gpkg"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.gpkg"));
    ASSERT_TRUE(QFile::link(outside, linked));
    // Opening a FIFO waits for the other end, so the kind of file has to be looked at before
    // anything opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const auto& [name, kind] : {std::pair{linked, "a link"}, std::pair{fifo, "a FIFO"}}) {
        EXPECT_FALSE(writeDesignGeoPackage(name, {drilltest::planned(QStringLiteral("P9"), 1, 2)}, &error));
        EXPECT_EQ(error, QStringLiteral("Not a regular file (%1): %2").arg(QLatin1String(kind), name));
    }
    // The refusal must not have reached through the link: the bytes outside are compared, not just
    // the holes.
    EXPECT_EQ(drilltest::contents(outside), outsideBytes);

    // The faulty hole comes second, after a good one. The write must therefore check the whole
    // list before it removes the old features; P1 being still there afterwards shows that it did.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        DesignedHole hole = drilltest::planned(QStringLiteral("P2"), bad, 2);
        EXPECT_FALSE(writeDesignGeoPackage(good, {drilltest::planned(QStringLiteral("P3"), 1, 2), hole}, &error));
        EXPECT_EQ(error, QStringLiteral("Designed hole collar, orientation and depth must be finite."));
    }
    ASSERT_TRUE(readDesignGeoPackage(good, &read, &error));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].id, QStringLiteral("P1"));
    // A path of blanks counts as empty, and no file with such a name is made.
    EXPECT_FALSE(writeDesignGeoPackage(QStringLiteral("  "), {}, &error));
    EXPECT_EQ(error, QStringLiteral("Design GeoPackage path is empty."));
}

// A plan that shares its file with a copy of the project (`cp -al`) is given a file of its own
// before GDAL updates it: the copy keeps its plan.
TEST(DesignGeoPackage, AHardLinkedPlanIsGivenAFileOfItsOwnBeforeTheUpdate)
{
    QTemporaryDir dir;
    QTemporaryDir copyFolder;
    const QString path = dir.filePath(QStringLiteral("drill-design.gpkg"));
    QString error;
    ASSERT_TRUE(writeDesignGeoPackage(path, {drilltest::planned(QStringLiteral("OLD1"), 1, 2)}, &error)) << error.toStdString();
    const QString copy = copyFolder.filePath(QStringLiteral("drill-design.gpkg"));
    // Both names now lead to the same file, so an update in place would change the copy too. Hard
    // links work only within one file system, which both temporary folders share here.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()), 0);
    // Taken after the link is made and before the update, so any write that reaches the shared
    // file shows up.
    const QByteArray copyBytes = drilltest::contents(copy);

    ASSERT_TRUE(writeDesignGeoPackage(path, {drilltest::planned(QStringLiteral("NEW1"), 5, 6), drilltest::planned(QStringLiteral("NEW2"), 7, 8)},
                                      &error))
        << error.toStdString();
    EXPECT_EQ(drilltest::contents(copy), copyBytes);
    QList<DesignedHole> read;
    // The other half of the check: the new holes did arrive under the original name, so the update
    // was not simply skipped.
    ASSERT_TRUE(readDesignGeoPackage(path, &read, &error));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0].id, QStringLiteral("NEW1"));
    ASSERT_TRUE(readDesignGeoPackage(copy, &read, &error));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0].id, QStringLiteral("OLD1"));
}

TEST(DesignGeoPackage, KilledWriterLeavesTheEarlierPlan)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drill-design.gpkg"));
    QString error;
    ASSERT_TRUE(writeDesignGeoPackage(path, {drilltest::planned(QStringLiteral("OLD1"), 1, 2), drilltest::planned(QStringLiteral("OLD2"), 3, 4)},
                                      &error));
    // The old features are replaced inside a transaction. The kill comes before the commit, so the
    // next reader of the SQLite file gets the state before it, both OLD holes.
    writeAndDie(path, {drilltest::planned(QStringLiteral("NEW"), 5, 6)});
    QList<DesignedHole> read;
    ASSERT_TRUE(readDesignGeoPackage(path, &read, &error)) << error.toStdString();
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1].id, QStringLiteral("OLD2"));

    // A new file killed half-made never appears under its name.
    const QString fresh = dir.filePath(QStringLiteral("fresh.gpkg"));
    // There is no earlier plan to fall back on here, so the unfinished file has to be under
    // another name when the writer dies. Otherwise a later read would find a broken plan instead
    // of none.
    writeAndDie(fresh, {drilltest::planned(QStringLiteral("NEW"), 5, 6)});
    EXPECT_FALSE(QFileInfo::exists(fresh));
}
