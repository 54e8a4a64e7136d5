#include "CliRunner.h"
#include "ProjectFixture.h"

#include "app/CliArchiveContext.h"
#include "app/CommandLineOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CliArchiveContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = QDir(tmp.path()).canonicalPath();
    }

    QString project(const QString& name)
    {
        const QString folder = root + "/" + name;
        std::error_code ec;
        EXPECT_TRUE(fixture::writeSmallProject(folder, 3, ec)) << ec.message();
        return folder;
    }

    QTemporaryDir tmp;
    QString root;
};

}  // namespace

TEST_F(CliArchiveContextTest, LoadsEveryLineAndChoosesTheCoordinateReference)
{
    CommandLineOptions options;
    QString error;
    EXPECT_FALSE(options.loadCliArchiveContext(nullptr, &error));
    EXPECT_EQ(error, "Internal error: missing archive load context.");

    // the manifest's reference when neither --crs nor the project setting has one
    options.projectPath = project("plain");
    options.coordinateReference = "   ";
    LoadedCliArchiveContext context;
    ASSERT_TRUE(options.loadCliArchiveContext(&context, &error)) << error.toStdString();
    EXPECT_EQ(context.coordinateReference, "EPSG:28350");
    ASSERT_EQ(context.dataset.lines.size(), 3);
    EXPECT_EQ(context.dataset.lines[1].stations.size(), 6);
    EXPECT_EQ(context.manifest.lines.size(), 3u);

    // the project setting comes before the manifest
    const QString withSetting = project("with setting");
    {
        QSettings ini(withSetting + "/tessaron.ini", QSettings::IniFormat);
        ini.setValue("project/coordinateReference", " EPSG:7850 ");
    }
    options.projectPath = withSetting;
    LoadedCliArchiveContext second;
    ASSERT_TRUE(options.loadCliArchiveContext(&second, nullptr));
    EXPECT_EQ(second.coordinateReference, "EPSG:7850");

    // --crs comes first
    options.projectPath = project("crs option");
    options.coordinateReference = "EPSG:4326";
    LoadedCliArchiveContext third;
    ASSERT_TRUE(options.loadCliArchiveContext(&third, nullptr));
    EXPECT_EQ(third.coordinateReference, "EPSG:4326");
}

// The calculate and export commands stop with 1 when the archive cannot be had; nothing is created.
TEST_F(CliArchiveContextTest, ProgramRefusesWithoutAnArchive)
{
    const QString missing = root + "/typo";
    const QString empty = root + "/empty";
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString damaged = root + "/damaged";
    ASSERT_TRUE(QDir().mkpath(damaged));
    QFile index(damaged + "/project.archive");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("not an index");
    index.close();

    const QList<std::pair<QStringList, QString>> cases = {
        {{"--export-gdf", "o"}, "Export requires a positional project folder path."},
        {{"--export-plan-grids", "c.json", missing}, "Export failed: project archive not found in " + missing},
        {{"--export-flight-path", "f.gpkg", empty}, "Export failed: project archive not found in " + empty},
        {{"--calculate-fields", "c.json", missing}, "Export failed: project archive not found in " + missing},
    };
    for (const auto& [args, firstLine] : cases) {
        const ProgramRun run = runTessaron(args, root);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(run.firstErrLine(), firstLine) << args.join(' ').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(QDir(empty).isEmpty());

    const ProgramRun run = runTessaron({"--export-gdf", "o", damaged}, root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.firstErrLine().startsWith("Export failed: unable to load archive (")) << run.err.toStdString();
}

// Every requested export runs after the archive loaded; the first failure decides the code.
TEST_F(CliArchiveContextTest, ProgramRunsTheRequestedCommands)
{
    const QString folder = project("p");
    ProgramRun run =
        runTessaron({"--export-gdf", "o", "--export-gdf-null", "nan", "--export-flight-path", "f.gpkg", folder}, root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "GDF export failed: --export-gdf-null must be a finite numeric value.\n");
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("f.gpkg")));

    run = runTessaron({"--calculate-fields", "c.json", folder}, root);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.firstErrLine(), "Calculate Fields failed: Unable to open " + QDir(root).filePath("c.json"));
}
