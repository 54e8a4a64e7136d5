/*
 * Drives the drilling Model through real files in a temporary folder and checks what it holds,
 * signals and writes. Each test points a Model at a project folder, whose drilling.json and design
 * GeoPackage must exist beforehand because setProjectFolder reads them. Loaded holes are handed in
 * through applyLoadResult, so no collar or log file is ever read; planned holes go through the
 * GeoPackage. QSignalSpy counts and revision numbers then show whether a call took effect once, or
 * not at all.
 */
#include "drilling/DrillingModel.h"

#include "DrillingFixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace core::drilling;

namespace {

// The holes carry nothing but an ID, and error stays empty, which is what makes the model accept
// the result as a successful load.
LoadResult loadedHoles(const QStringList& ids)
{
    LoadResult r;
    for (const QString& id : ids) {
        Hole h;
        h.id = id;
        r.holes.append(h);
    }
    return r;
}

// A configuration with one log source, so that channel changes can be told apart.
Configuration withLog(const QString& folder)
{
    // The order matters: tests reach the log as sources[1] and its Cu channel as channels[0]. The
    // two CSV files are only named here, never created.
    Configuration c;
    c.sources.append(drilltest::collarSource(folder + QStringLiteral("/collars.csv")));
    c.sources.append(drilltest::intervalLogSource(folder + QStringLiteral("/logs.csv"),
                                                  {drilltest::channel(QStringLiteral("Cu"))}));
    return c;
}

}  // namespace

// GoogleTest builds a new fixture for each test, so every test starts with its own empty temporary
// folder, and names such as "alpha" cannot clash between tests.
class DrillingModelTest : public ::testing::Test {
protected:
    // Creates the folder if needed and leaves one that exists as it is, so files written there
    // earlier in the test remain.
    QString project(const char* name)
    {
        const QString folder = m_dir.filePath(QLatin1String(name));
        QDir().mkpath(folder);
        return folder;
    }
    void writeJson(const QString& folder, const QByteArray& text)
    {
        drilltest::writeFile(folder + QStringLiteral("/drilling.json"), text);
    }
    // Callers pass the folder in which the resulting file will lie.
    QByteArray jsonOf(const Configuration& c, const QString& folder)
    {
        return QJsonDocument(writeConfigurationJson(c, folder)).toJson();
    }

    // Deletes the folder with all projects in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(DrillingModelTest, ProjectFolderReadsItsSetupOnce)
{
    const QString folder = project("alpha");
    // Written before the model sees the folder, since the planned holes are read during
    // setProjectFolder. There is no drilling.json, so the configuration stays at its defaults.
    ASSERT_TRUE(writeDesignGeoPackage(folder + QStringLiteral("/drill-design.gpkg"), {drilltest::planned(QStringLiteral("P1"))}));
    Model model;
    QSignalSpy projectSpy(&model, &Model::projectChanged);
    model.setProjectFolder(folder);
    EXPECT_EQ(projectSpy.count(), 1);
    EXPECT_EQ(model.revision(), 1);
    EXPECT_EQ(model.configuration(), Configuration());
    ASSERT_EQ(model.holes().size(), 1);
    EXPECT_TRUE(model.holes()[0].designed);
    EXPECT_EQ(model.designGeoPackagePath(), folder + QStringLiteral("/drill-design.gpkg"));

    // holes() joins planned and loaded holes: P1 from the GeoPackage and DH1 from the load make 2.
    model.applyLoadResult(Configuration(), loadedHoles({QStringLiteral("DH1")}));
    EXPECT_EQ(model.holes().size(), 2);
    // A trailing slash still names the same folder. DH1 exists only in memory, so a count that
    // stays at 2 shows that the project was not set up afresh.
    model.setProjectFolder(folder + QStringLiteral("/"));
    EXPECT_EQ(projectSpy.count(), 1);
    EXPECT_EQ(model.holes().size(), 2);

    // A different folder drops both kinds of hole, and a folder without any setup files is not an
    // error.
    model.setProjectFolder(project("empty"));
    EXPECT_EQ(projectSpy.count(), 2);
    EXPECT_TRUE(model.holes().isEmpty());
    EXPECT_TRUE(model.loadResult().error.isEmpty());
    EXPECT_TRUE(model.setupError().isEmpty());
}

TEST_F(DrillingModelTest, UnreadableDrillingJsonIsKeptAsSetupErrorAndNeverRewritten)
{
    const QString folder = project("broken");
    const QString jsonPath = folder + QStringLiteral("/drilling.json");
    // A readable GeoPackage with one planned hole, so that the empty designedHoles() below proves
    // that a failed setup skips it, not that there was nothing to read.
    ASSERT_TRUE(writeDesignGeoPackage(folder + QStringLiteral("/drill-design.gpkg"), {drilltest::planned(QStringLiteral("P1"))}));
    struct Case {
        const char* name;
        QByteArray text;
        const char* errorStart;
    };
    // Starts from a configuration the writer itself produced, which leaves the added key as the
    // only reason to refuse it.
    QJsonObject unknownKey = writeConfigurationJson(withLog(folder), folder);
    unknownKey.insert(QStringLiteral("futureOption"), true);
    const Case cases[] = {
        {"array", "[1, 2]", ": invalid drilling JSON: "},
        {"not JSON", "{ \"version\": ", ": invalid drilling JSON: "},
        {"unknown key", QJsonDocument(unknownKey).toJson(), ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeJson(folder, test.text);
        Model model;
        model.setProjectFolder(folder);
        const QString error = model.loadResult().error;
        // An empty errorStart selects the exact comparison: the unknown-key message does not begin
        // with the file's path, while the two parsing messages do.
        if (*test.errorStart)
            EXPECT_TRUE(error.startsWith(jsonPath + QLatin1String(test.errorStart))) << error.toStdString();
        else
            EXPECT_EQ(error, QStringLiteral("Configuration: unknown key futureOption"));
        EXPECT_EQ(model.setupError(), error);
        EXPECT_EQ(model.loadResult().diagnostics, QStringList{error});
        EXPECT_TRUE(model.designedHoles().isEmpty());
        EXPECT_EQ(model.configuration(), Configuration());

        // Panel changes keep the setup error; the file stays the user's.
        Configuration c = model.configuration();
        c.showMap = true;
        model.setConfiguration(c);
        EXPECT_EQ(model.setupError(), error);
        EXPECT_EQ(drilltest::contents(jsonPath), test.text);

        // A result with an empty error counts as a successful load, and that is what ends the
        // setup error.
        model.applyLoadResult(c, LoadResult());
        EXPECT_TRUE(model.setupError().isEmpty());
    }

    // Opening a configuration file also ends the setup error.
    Model model;
    // drilling.json still holds the text of the last case, the unknown key, because nothing above
    // rewrote it; so the setup fails again.
    model.setProjectFolder(folder);
    ASSERT_FALSE(model.setupError().isEmpty());
    const QString other = drilltest::writeFile(m_dir.filePath(QStringLiteral("other.json")),
                                               jsonOf(Configuration(), m_dir.path()));
    QString error;
    ASSERT_TRUE(model.loadConfigurationJson(other, &error)) << error.toStdString();
    EXPECT_TRUE(model.setupError().isEmpty());
}

TEST_F(DrillingModelTest, DesignGeoPackageOutsideTheProjectIsNeitherReadNorWritten)
{
    const QString outside = m_dir.filePath(QStringLiteral("outside.gpkg"));
    ASSERT_TRUE(writeDesignGeoPackage(outside, {drilltest::planned(QStringLiteral("THEIRS"))}));
    // The bytes are kept to show later that a refused add did not touch the file.
    const QByteArray before = drilltest::contents(outside);
    const QString folder = project("shared");
    const QString message = QStringLiteral("Design GeoPackage %1 lies outside the project folder; planned holes were "
                                           "not loaded.");
    // Both names lead to the same file, once relative to the project folder and once as an
    // absolute path. The message must quote the name as configured, not the resolved path.
    for (const QString& name : {QStringLiteral("../outside.gpkg"), outside}) {
        SCOPED_TRACE(name.toStdString());
        Configuration c;
        c.designGeoPackage = name;
        writeJson(folder, jsonOf(c, folder));
        Model model;
        model.setProjectFolder(folder);
        EXPECT_EQ(model.setupError(), message.arg(name));
        EXPECT_EQ(model.loadResult().error, message.arg(name));
        EXPECT_TRUE(model.designedHoles().isEmpty());
        QString error;
        EXPECT_FALSE(model.addDesignedHole(drilltest::planned(QStringLiteral("P1")), &error));
        EXPECT_EQ(error, message.arg(name));
        EXPECT_TRUE(model.holes().isEmpty());
        EXPECT_EQ(drilltest::contents(outside), before);

        // A name the user picks in the program may lie anywhere.
        ASSERT_TRUE(model.setDesignGeoPackageName(m_dir.filePath(QStringLiteral("mine")), &error))
            << error.toStdString();
        EXPECT_TRUE(model.addDesignedHole(drilltest::planned(QStringLiteral("P1")), &error)) << error.toStdString();
        EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(QStringLiteral("mine.gpkg"))));
        // The second pass expects to create this file anew; a P1 left in it could collide with the
        // P1 added there.
        QFile::remove(m_dir.filePath(QStringLiteral("mine.gpkg")));
    }

    // Inside the project, a subfolder or a harmless "..", is fine.
    Configuration c;
    // Resolves to design.gpkg directly in the project folder. Neither that file nor the plans
    // folder exists, and a missing GeoPackage is no setup error.
    c.designGeoPackage = QStringLiteral("plans/../design.gpkg");
    writeJson(folder, jsonOf(c, folder));
    Model model;
    model.setProjectFolder(folder);
    EXPECT_TRUE(model.setupError().isEmpty()) << model.setupError().toStdString();
}

TEST_F(DrillingModelTest, ConfigurationChangesDropLoadedHolesOnlyForDataChanges)
{
    const QString folder = project("changes");
    Model model;
    model.setProjectFolder(folder);
    const Configuration base = withLog(folder);
    struct Case {
        const char* name;
        std::function<void(Configuration&)> change;
        // True where the change affects display only, so that the loaded holes still match the
        // configuration.
        bool keepsHoles;
    };
    const Case cases[] = {
        {"channel colour style", [](Configuration& c) { c.sources[1].channels[0].style = ChannelStyle::LeftColour; },
         true},
        {"display options", [](Configuration& c) { c.showMap = c.showSection = true; }, true},
        {"channel numeric flag", [](Configuration& c) { c.sources[1].channels[0].numeric = false; }, false},
        {"terrain path", [](Configuration& c) { c.terrainPath = QStringLiteral("/data/dem.tif"); }, false},
        {"elevation policy",
         [](Configuration& c) {
             c.elevationPolicy = ElevationPolicy::Terrain;
             c.terrainPath = QStringLiteral("/data/dem.tif");
         },
         false},
    };
    for (const Case& test : cases) {
        // Puts back the base configuration and one loaded hole, so that no case depends on the one
        // before it.
        model.applyLoadResult(base, loadedHoles({QStringLiteral("DH1")}));
        ASSERT_EQ(model.holes().size(), 1);
        Configuration c = base;
        test.change(c);
        // Created after applyLoadResult so that it counts only the signal from setConfiguration:
        // exactly one, whether or not the holes are dropped.
        QSignalSpy changed(&model, &Model::changed);
        const qint64 revision = model.revision();
        model.setConfiguration(c);
        EXPECT_EQ(changed.count(), 1) << test.name;
        EXPECT_EQ(model.revision(), revision + 1) << test.name;
        EXPECT_EQ(model.holes().size(), test.keepsHoles ? 1 : 0) << test.name;
    }

    // A design GeoPackage that is not one keeps the planned holes and reports why.
    model.setConfiguration(base);
    ASSERT_TRUE(model.addDesignedHole(drilltest::planned(QStringLiteral("P1"))));
    // Plain text under a .gpkg name: the file exists but cannot be opened as a GeoPackage.
    drilltest::writeFile(folder + QStringLiteral("/notes.gpkg"), "notes");
    Configuration c = base;
    c.designGeoPackage = QStringLiteral("notes.gpkg");
    QSignalSpy changed(&model, &Model::changed);
    model.setConfiguration(c);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.designedHoles().size(), 1);
    EXPECT_TRUE(model.loadResult().error.startsWith(QStringLiteral("Could not open drill-design GeoPackage: ")));
    EXPECT_TRUE(model.loadResult().diagnostics.contains(model.loadResult().error));
}

TEST_F(DrillingModelTest, PlannedHoleOperations)
{
    const QString folder = project("plans");
    Model model;
    model.setProjectFolder(folder);
    // DH1 is a loaded hole, there to show that a planned hole's ID must differ from those of
    // loaded holes too.
    model.applyLoadResult(Configuration(), loadedHoles({QStringLiteral("DH1")}));
    QSignalSpy changed(&model, &Model::changed);
    QSignalSpy preview(&model, &Model::designPreviewChanged);
    QString error;

    // A depth of 0 is refused. The refusal does not reserve the ID, as P1 is added successfully
    // further down.
    DesignedHole shallow = drilltest::planned(QStringLiteral("P1"));
    shallow.depth = 0;
    EXPECT_FALSE(model.addDesignedHole(shallow, &error));
    EXPECT_EQ(error, QStringLiteral("Designed hole collar, orientation and depth must be finite."));
    // IDs are compared without regard to case or surrounding spaces, so " dh1 " meets DH1; the
    // message quotes the ID as typed.
    EXPECT_FALSE(model.addDesignedHole(drilltest::planned(QStringLiteral(" dh1 ")), &error));
    EXPECT_EQ(error, QStringLiteral("Hole ID ' dh1 ' already exists."));
    EXPECT_FALSE(model.addDesignedHole(drilltest::planned(QStringLiteral("  ")), &error));
    EXPECT_EQ(error, QStringLiteral("Designed hole ID cannot be empty."));
    EXPECT_EQ(changed.count(), 0);

    ASSERT_TRUE(model.addDesignedHole(drilltest::planned(QStringLiteral("P1")), &error)) << error.toStdString();
    ASSERT_TRUE(model.addDesignedHole(drilltest::planned(QStringLiteral("P2"), 1100), &error)) << error.toStdString();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(model.holes().size(), 3);
    QList<DesignedHole> onDisk;
    // Reading the file directly shows that the adds reached the disk without a separate save.
    ASSERT_TRUE(readDesignGeoPackage(model.designGeoPackagePath(), &onDisk));
    EXPECT_EQ(onDisk.size(), 2);

    // A preview stands in for the planned holes and is never written.
    QList<DesignedHole> dragged = model.designedHoles();
    dragged[0].east = 1500;
    model.setDesignPreview(dragged);
    EXPECT_EQ(preview.count(), 1);
    // Loaded holes come first, so index 0 is DH1 and index 1 is the first planned hole, P1. Its
    // east goes from 1000 to 1500 and back once the preview is cleared.
    EXPECT_EQ(model.holes()[1].east, 1500.0);
    model.clearDesignPreview();
    EXPECT_EQ(model.holes()[1].east, 1000.0);
    // With no preview left to clear, this emits nothing: the count of 2 is one for setting and one
    // for the first clear.
    model.clearDesignPreview();
    EXPECT_EQ(preview.count(), 2);

    // An index outside the list is ignored; only the second call removes a hole, P1.
    model.removeDesignedHole(5);
    model.removeDesignedHole(0);
    EXPECT_EQ(model.designedHoles().size(), 1);
    ASSERT_TRUE(readDesignGeoPackage(model.designGeoPackagePath(), &onDisk));
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk[0].id, QStringLiteral("P2"));

    // An unwritable GeoPackage keeps the planned holes in memory as they were.
    QFile::remove(model.designGeoPackagePath());
    // A directory at the GeoPackage's path makes every write to it fail. The file has to go first,
    // as a directory cannot be created over it.
    QDir().mkpath(model.designGeoPackagePath());
    const QList<Hole> holesBefore = model.holes();
    EXPECT_FALSE(model.addDesignedHole(drilltest::planned(QStringLiteral("P3")), &error));
    EXPECT_EQ(model.holes().size(), holesBefore.size());
    EXPECT_EQ(model.designedHoles().size(), 1);
    // dragged still holds P1 and P2 from before the removal, so a replacement that wrongly took
    // effect would give 2 planned holes, not 1. The failed call still ends the preview, with one
    // signal.
    model.setDesignPreview(dragged);
    const int previewsBefore = static_cast<int>(preview.count());
    EXPECT_FALSE(model.replaceDesignedHoles(dragged, &error));
    EXPECT_EQ(preview.count(), previewsBefore + 1);
    EXPECT_FALSE(model.hasDesignPreview());
    EXPECT_EQ(model.designedHoles().size(), 1);
    model.removeDesignedHole(0);
    EXPECT_EQ(model.designedHoles().size(), 1);

    // Switching GeoPackages by name.
    ASSERT_TRUE(model.setDesignGeoPackageName(QStringLiteral("Plans"), &error)) << error.toStdString();
    EXPECT_EQ(model.configuration().designGeoPackage, QStringLiteral("Plans.gpkg"));
    EXPECT_EQ(model.designGeoPackagePath(), folder + QStringLiteral("/Plans.gpkg"));
    EXPECT_TRUE(model.designedHoles().isEmpty());
    const qint64 revision = model.revision();
    // Differs from the current name only in case, so the call succeeds without changing anything,
    // as the unchanged revision shows.
    EXPECT_TRUE(model.setDesignGeoPackageName(QStringLiteral("PLANS.GPKG"), &error));
    EXPECT_EQ(model.revision(), revision);
    EXPECT_FALSE(model.setDesignGeoPackageName(QStringLiteral(" "), &error));
    EXPECT_EQ(error, QStringLiteral("Design GeoPackage name cannot be empty."));
}

TEST_F(DrillingModelTest, LoadResultsAndConfigurationFiles)
{
    const QString folder = project("loads");
    Model model;
    model.setProjectFolder(folder);
    model.applyLoadResult(Configuration(), loadedHoles({QStringLiteral("DH1")}));
    QSignalSpy changed(&model, &Model::changed);

    // A failed result is turned down whole, even though it carries a hole: no signal, no new
    // revision, and DH1 stays.
    LoadResult failed = loadedHoles({QStringLiteral("X")});
    failed.error = QStringLiteral("broken");
    const qint64 revision = model.revision();
    model.applyLoadResult(Configuration(), failed);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.revision(), revision);
    EXPECT_EQ(model.holes()[0].id, QStringLiteral("DH1"));

    // Here the load succeeded but its configuration is invalid. Unlike the failed result above,
    // this emits one signal to report the error, while the holes and the marker size of 7 stay as
    // they were.
    Configuration invalid;
    invalid.markerSize = 0;
    model.applyLoadResult(invalid, loadedHoles({QStringLiteral("X")}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.holes()[0].id, QStringLiteral("DH1"));
    EXPECT_EQ(model.loadResult().error,
              QStringLiteral("Display distances must be finite and nonnegative; marker size must be positive."));
    EXPECT_EQ(model.configuration().markerSize, 7.0);

    // Saving keeps the file it replaces as a backup, and refuses what cannot be read back.
    const QString path = folder + QStringLiteral("/drilling.json");
    // Not valid JSON, which shows that the backup is made from the old file's bytes without
    // parsing them.
    drilltest::writeFile(path, "earlier");
    Configuration c = withLog(folder);
    model.setConfiguration(c);
    QString error;
    ASSERT_TRUE(model.saveConfigurationJson(path, &error)) << error.toStdString();
    EXPECT_EQ(drilltest::contents(path + QStringLiteral(".bak")), QByteArray("earlier"));
    // A second model without a project folder reads the file by its path, so equality with c
    // proves the round trip through the file.
    Model reader;
    ASSERT_TRUE(reader.loadConfigurationJson(path, &error)) << error.toStdString();
    EXPECT_EQ(reader.configuration(), c);
    const QByteArray saved = drilltest::contents(path);
    c.foreground = -1;
    model.setConfiguration(c);
    EXPECT_FALSE(model.saveConfigurationJson(path, &error));
    EXPECT_EQ(drilltest::contents(path), saved);
    EXPECT_FALSE(model.saveConfigurationJson(folder + QStringLiteral("/no/such/folder/drilling.json"), &error));

    // Well-formed JSON, but an array where an object is needed. The failed load must leave the
    // reader's active configuration in place.
    drilltest::writeFile(path, "[]");
    const Configuration active = reader.configuration();
    EXPECT_FALSE(reader.loadConfigurationJson(path, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Invalid drilling JSON: "))) << error.toStdString();
    EXPECT_EQ(reader.configuration(), active);
}
