/*
 * Drives the 3D viewer controller through its whole cycle: the command starts a build in the
 * background, the finished scene goes to the page service, the browser opens and colours follow. A
 * fake host stands in for the main window and records what it is given, and a gate replaces the
 * scene builder so that a test can hold, fail or count builds. Results arrive through the event
 * loop, so the tests wait on conditions. Later changes act through a refresh timer that gathers
 * them into one rebuild.
 */
#include "ViewerFakes.h"

#include "common/MessageCapture.h"
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/UrlRecorder.h"
#include "settings/AppSettings.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace viewer3dtest;
using mainwindow::SectionViewer3DController;

namespace {

// The line id is the file name without folder and suffix, L100 for /projects/alpha/L100.qirline.
// The range 1..3 differs from what the host's mapping returns, so a test can see which of the two
// was sent.
ui::SectionViewer3DService::SceneSection sceneSection(const QString& path)
{
    ui::SectionViewer3DService::SceneSection s;
    s.lineId = QFileInfo(path).baseName();
    s.linePath = path;
    s.colours = QJsonObject{{QStringLiteral("minimum"), 1.0},
                            {QStringLiteral("maximum"), 3.0},
                            {QStringLiteral("lutRgba"), QStringLiteral("AAD/AP8AAP8=")}};
    return s;
}

class SectionViewer3DControllerTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        // The base class prepares the project settings first. The dataset and the gate's sections
        // share the same paths, because the controller finds a section's line by its file.
        ProjectSettingsTest::SetUp();
        qputenv("TESSARON_USE_DEFAULT_BROWSER", "1");
        core::ProjectDataset dataset;
        dataset.lines = {core::Line{}, core::Line{}};
        dataset.lines[0].name = QStringLiteral("L100");
        dataset.lines[1].name = QStringLiteral("L200");
        dataset.cdiFiles = {QStringLiteral("/projects/alpha/L100.qirline"), QStringLiteral("/projects/alpha/L200.qirline")};
        host.model.setDataset(dataset);
        gate.sections = {sceneSection(dataset.cdiFiles[0]), sceneSection(dataset.cdiFiles[1])};
        SectionViewer3DController::setSceneBuilderForTesting(gate.builder());
    }
    void TearDown() override
    {
        // The builder is set on the class and not on one controller, so it would outlast this
        // fixture's gate and reach later tests if it were not cleared.
        SectionViewer3DController::setSceneBuilderForTesting({});
        ProjectSettingsTest::TearDown();
    }

    // Opens the viewer and waits for the first scene to be handed over.
    void openAndSettle()
    {
        // The first wait also covers the service, which exists only once the command has run; the
        // second lets the work after the hand-over finish. A failed ASSERT here returns from this
        // helper only, and the calling test goes on.
        controller.openSectionViewer3D();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.service && !host.service->scenes.isEmpty(); }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.preparing(); }, 5000));
    }

    // The order matters: the controller holds a reference to the host, so the host is declared
    // first and destroyed after it. The gate outlives the controller in the same way.
    FakeHost host;
    BuildGate gate;
    SectionViewer3DController controller{host};
    testsupport::UrlRecorder urls{{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")}};
};

TEST_F(SectionViewer3DControllerTest, TheCommandDuringPreparationBuildsOnceAndOpensThePageOnce)
{
    // With the gate closed the build starts but cannot finish, which keeps the controller in its
    // preparing state for as long as the test needs.
    gate.release = false;
    controller.openSectionViewer3D();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.started.load(); }, 5000));
    QProgressDialog* dialog = host.widget.findChild<QProgressDialog*>(QStringLiteral("SectionViewer3DProgressDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Preparing 3D Section Viewer"));
    // The progress text comes from the running build and reaches the dialog through the event
    // loop, so it has to be waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->labelText() == gate.text; }, 2000));

    // A second command while the first build is held. It asks the service to start again, hence
    // two starts below, but joins the running build.
    controller.openSectionViewer3D();
    QTest::qWait(50);
    gate.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.service->scenes.isEmpty() && !controller.preparing(); }, 5000));
    // Gives a surplus hand-over or a second page time to appear before the counts are checked.
    QTest::qWait(50);

    EXPECT_EQ(gate.calls.load(), 1);
    EXPECT_EQ(host.service->starts, 2);
    ASSERT_EQ(host.service->scenes.size(), 1);
    EXPECT_EQ(urls.urls, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:48123/viewer/token"))}));
    const Scene& scene = host.service->scenes.first();
    EXPECT_EQ(scene.crs, QStringLiteral("EPSG:28350"));
    EXPECT_EQ(scene.projectName, QStringLiteral("alpha"));
    EXPECT_DOUBLE_EQ(scene.verticalExaggeration, 2.0);
    EXPECT_TRUE(scene.basemapPng.isEmpty());
    // Colours follow the hand-over, one per section, from each line's mapping.
    ASSERT_EQ(host.service->colourPushes.size(), 1);
    // 11 comes from the host's mapping for the second line; the scene itself was built with a
    // minimum of 1.
    EXPECT_EQ(host.service->colourPushes[0][1].value(QStringLiteral("minimum")).toDouble(), 11.0);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(host.statuses.last(), qMakePair(QStringLiteral("3D scene prepared"), 3000));

    // A later scene only updates the open page, and ends its own progress texts in the status bar.
    host.model.setDataset(host.model.dataset());
    // Setting the same dataset again is enough to count as a change and to start a rebuild, this
    // time without a command.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.service->scenes.size() == 2 && !controller.preparing(); }, 5000));
    EXPECT_EQ(urls.urls.size(), 1);
    EXPECT_EQ(host.statuses.last(), qMakePair(QStringLiteral("3D scene prepared"), 3000));
}

TEST_F(SectionViewer3DControllerTest, CancelStopsTheBuildAndLaterChangesRebuildNothing)
{
    gate.release = false;
    controller.openSectionViewer3D();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.started.load(); }, 5000));
    QPushButton* cancel = controller.progressDialog()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    // The gate is still closed, so only the cancel can end the preparation here.
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.preparing(); }, 5000));
    EXPECT_TRUE(controller.stopped());
    EXPECT_FALSE(controller.openBrowserPending());
    EXPECT_EQ(host.statuses.last(), qMakePair(QStringLiteral("3D view preparation cancelled"), 4000));

    // Both a dataset change and a colour request would normally lead to work. After a cancel
    // neither may even start the refresh timer.
    host.model.setDataset(host.model.dataset());
    controller.sendSectionViewer3DColours(std::nullopt);
    EXPECT_FALSE(controller.refreshTimer()->isActive());
    // Leaves time for a stray rebuild to show up as a second call.
    QTest::qWait(900);
    EXPECT_EQ(gate.calls.load(), 1);
    EXPECT_TRUE(host.service->scenes.isEmpty());
    EXPECT_TRUE(host.service->colourPushes.isEmpty());
    EXPECT_TRUE(urls.urls.isEmpty());

    // The command clears the stop and builds again.
    gate.release = true;
    openAndSettle();
    EXPECT_EQ(host.service->scenes.size(), 1);
}

TEST_F(SectionViewer3DControllerTest, ColourPushesSendColoursOrScheduleARebuild)
{
    openAndSettle();
    // Opening the viewer has already pushed colours once, so the list is emptied to count only
    // what follows.
    host.service->colourPushes.clear();

    // A histogram drag: the scene's colours with the dragged range, nothing rebuilt.
    controller.sendSectionViewer3DColours(QPair<double, double>(2.5, 4.0));
    ASSERT_EQ(host.service->colourPushes.size(), 1);
    const QList<QJsonObject>& dragged = host.service->colourPushes.first();
    ASSERT_EQ(dragged.size(), 2);
    // Only the range is replaced, in every section. The colour table stays the one the scene was
    // built with, as the next checks show.
    EXPECT_EQ(dragged[0].value(QStringLiteral("minimum")).toDouble(), 2.5);
    EXPECT_EQ(dragged[0].value(QStringLiteral("maximum")).toDouble(), 4.0);
    EXPECT_EQ(dragged[0].value(QStringLiteral("lutRgba")), gate.sections[0].colours.value(QStringLiteral("lutRgba")));
    EXPECT_FALSE(controller.refreshTimer()->isActive());

    // A mapping that fails keeps the old colours.
    host.mappingError = true;
    // The mapping fails, so the count stays at one: nothing is sent, not even for the lines that
    // could be mapped, and the reason goes to the status bar.
    controller.sendSectionViewer3DColours(std::nullopt);
    EXPECT_EQ(host.service->colourPushes.size(), 1);
    EXPECT_EQ(host.statuses.last(), qMakePair(QStringLiteral("No colour range for line 0"), 5000));
    host.mappingError = false;

    // Another display type makes the textures stale: a rebuild, no colours.
    setProjectValue(QStringLiteral("section/displayDataType"), QStringLiteral("Conductivity"));
    // The images on the page show the former data type, and new colours over them would be
    // misleading, so the request turns into a scheduled rebuild.
    controller.sendSectionViewer3DColours(std::nullopt);
    EXPECT_EQ(host.service->colourPushes.size(), 1);
    EXPECT_TRUE(controller.refreshTimer()->isActive());
}

TEST_F(SectionViewer3DControllerTest, AMissingLineSchedulesARebuildAndSendsNothing)
{
    // A section whose file is not in the dataset, as happens when a line is removed after the
    // scene was built. No colours can be found for it.
    gate.sections.append(sceneSection(QStringLiteral("/projects/alpha/L999.qirline")));
    openAndSettle();
    EXPECT_TRUE(host.service->colourPushes.isEmpty());
    // The hand-over's own colour push asked for the rebuild, which follows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.service->scenes.size() == 2; }, 3000));
    // The second hand-over meets the same missing line and arms the timer again. It is stopped
    // here so that the last check proves what the explicit call does.
    controller.refreshTimer()->stop();
    host.service->colourPushes.clear();
    controller.sendSectionViewer3DColours(std::nullopt);
    EXPECT_TRUE(host.service->colourPushes.isEmpty());
    EXPECT_TRUE(controller.refreshTimer()->isActive());
}

TEST_F(SectionViewer3DControllerTest, BasemapOnlyWithTerrainAndInTheExtentsShape)
{
    host.hasServer = true;
    // A terrain width of 0 means there is nothing to drape an image on, so the tile source is not
    // even asked for.
    gate.topoWidth = 0;
    openAndSettle();
    EXPECT_EQ(host.tileSources, 0);
    EXPECT_TRUE(host.service->scenes.last().basemapPng.isEmpty());

    struct Case {
        double east;
        double north;
        QSize size;
    };
    // The width is 1600 and the height follows the extent, held between 256 and 2048. 10000 x 1000
    // would give 160 and is raised, 1000 x 4000 would give 6400 and is lowered, and 3000 x 1000
    // gives 533.
    const QList<Case> cases{{2000.0, 1000.0, {1600, 800}}, {10000.0, 1000.0, {1600, 256}},
                            {1000.0, 4000.0, {1600, 2048}}, {3000.0, 1000.0, {1600, 533}}};
    for (const Case& c : cases) {
        Scene scene;
        scene.topoWidth = 48;
        scene.topoMaxEast = c.east;
        scene.topoMaxNorth = c.north;
        EXPECT_EQ(controller.composeSectionViewer3DBasemap(scene).size(), c.size) << c.east << "x" << c.north;
    }
    ASSERT_NE(host.tiles, nullptr);
    EXPECT_EQ(host.tiles->configured.first(), QStringLiteral("EPSG:28350|osm|dark"));
    // Only the maxima were set in the cases, so the requested area starts at 0, 0.
    EXPECT_EQ(host.tiles->requests.first().first, QRectF(0.0, 0.0, 2000.0, 1000.0));

    // With terrain the scene goes out with the encoded basemap.
    gate.topoWidth = 48;
    host.model.setDataset(host.model.dataset());
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.service->scenes.size() == 2 && !controller.preparing(); }, 5000));
    QImage basemap;
    ASSERT_TRUE(basemap.loadFromData(host.service->scenes.last().basemapPng, "PNG"));
    // The size is that of a 2:1 extent, and an opaque pixel in the middle shows that tiles were
    // really painted.
    EXPECT_EQ(basemap.size(), QSize(1600, 800));
    EXPECT_EQ(qAlpha(basemap.pixel(800, 400)), 255);
}

TEST_F(SectionViewer3DControllerTest, ArrivingTilesRebuildOnlyAnIncompleteBasemap)
{
    host.hasServer = true;
    host.tilesMissing = true;
    gate.topoWidth = 48;
    openAndSettle();
    ASSERT_NE(host.tiles, nullptr);
    // Taken as a baseline, so the checks below count only the builds caused by arriving tiles.
    const int built = gate.calls.load();

    // A tile was still loading: its arrival rebuilds, once for a burst.
    host.tiles->missing = false;
    emit host.tiles->tileReady();
    emit host.tiles->tileReady();
    EXPECT_TRUE(controller.refreshTimer()->isActive());
    // Two signals lead to one more build, because the second finds the refresh timer already
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.calls.load() == built + 1 && !controller.preparing(); }, 5000));

    // Composed from a complete set: tiles announced again change nothing.
    emit host.tiles->tileReady();
    EXPECT_FALSE(controller.refreshTimer()->isActive());
    QTest::qWait(900);
    EXPECT_EQ(gate.calls.load(), built + 1);
}

TEST_F(SectionViewer3DControllerTest, AProjectSwitchDropsTheResultAndRebuilds)
{
    gate.release = false;
    controller.openSectionViewer3D();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.started.load(); }, 5000));
    // The project changes while the first build is held, so that build finishes for a project that
    // is no longer open.
    host.project = QStringLiteral("/projects/beta");
    gate.release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.calls.load() == 2; }, 5000));
    // Two builds but one scene: the first result is dropped instead of being shown under the new
    // project, and the wish to open the page carries over to the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.service->scenes.size() == 1 && !controller.preparing(); }, 5000));
    EXPECT_EQ(host.service->scenes.first().projectName, QStringLiteral("beta"));
    EXPECT_EQ(urls.urls.size(), 1);
}

TEST_F(SectionViewer3DControllerTest, AFailedBuildShowsItsBoxAndStopsTheViewer)
{
    gate.throwIt = true;
    QStringList boxes;
    // Has to be set up before the command. The message box is modal and would otherwise keep the
    // test waiting for someone to close it.
    testsupport::actOnModals({[&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->windowTitle() << box->text();
            box->accept();
        }
    }});
    testsupport::MessageCapture log;
    controller.openSectionViewer3D();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }, 5000));
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("3D Section Viewer"),
                                  QStringLiteral("Could not prepare the 3D scene. See the application log for details.")}));
    EXPECT_TRUE(controller.stopped());
    EXPECT_FALSE(controller.progressDialog()->isVisible());
    // The cause of the failure goes to the log only, while the box shows a general text that
    // points there.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("3D scene preparation failed: texture pool exhausted")));
    EXPECT_TRUE(host.service->scenes.isEmpty());
    EXPECT_TRUE(urls.urls.isEmpty());
}

TEST_F(SectionViewer3DControllerTest, WhenTheServerCannotStartTheCommandWarnsAndTriesAgainNextTime)
{
    host.refusingService = true;
    QStringList boxes;
    // One handler for each of the two commands below. The second closes its box without recording
    // it.
    testsupport::actOnModals({[&](QWidget* modal) {
                                  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                                      boxes << box->windowTitle() << box->text();
                                      box->accept();
                                  }
                              },
                              [&](QWidget* modal) {
                                  if (auto* box = qobject_cast<QMessageBox*>(modal))
                                      box->accept();
                              }});
    controller.openSectionViewer3D();
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("3D Section Viewer"),
                                  QStringLiteral("Cannot start the 3D viewer page server: The address is protected")}));
    // After a failed start neither the service nor the refresh timer is kept, so the next command
    // begins from nothing.
    EXPECT_EQ(controller.service(), nullptr);
    EXPECT_EQ(controller.refreshTimer(), nullptr);
    controller.openSectionViewer3D();
    EXPECT_EQ(controller.service(), nullptr);
}

TEST_F(SectionViewer3DControllerTest, DigitisedLinesGoOutInPiecesAndEmptyOnceTheirNodesAreGone)
{
    host.withDigitising = true;
    const QString path = host.model.dataset().cdiFiles[0];
    host.digitising.descriptors = {{1, QStringLiteral("Basement"), {}, QColor(0x11, 0x22, 0x33)},
                                   {2, QStringLiteral("Cover"), {}, QColor(Qt::green)}};
    core::digitising::DigitisedLine line;
    // The index gives the station, 10 * i, so the NaN belongs to station 20.
    const double rls[] = {50.0, 40.0, std::nan(""), 30.0, 20.0, 10.0};
    for (int i = 5; i >= 0; --i) {  // out of order: sorted by station
        core::digitising::Node node;
        node.station = 10.0 * i;
        node.rl = rls[i];
        line.nodes.append(node);
    }
    // Keyed by line file and surface id. The entry belongs to surface 1, Basement, and Cover gets
    // none.
    host.digitising.lines.insert({path, 1}, line);
    openAndSettle();

    const auto& handed = host.service->scenes.first().digitising;
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[0].name, QStringLiteral("Basement"));
    ASSERT_EQ(handed[0].lines.size(), 1);
    const auto& out = handed[0].lines.first();
    EXPECT_EQ(out.lineName, QStringLiteral("L100"));
    EXPECT_EQ(out.colour, QStringLiteral("#112233"));
    // The node without elevation splits the line; [east, north, rl, station].
    EXPECT_EQ(out.paths, (QJsonArray{QJsonArray{QJsonArray{1000.0, 5000.0, 50.0, 0.0}, QJsonArray{1010.0, 5000.0, 40.0, 10.0}},
                                     QJsonArray{QJsonArray{1030.0, 5000.0, 30.0, 30.0}, QJsonArray{1040.0, 5000.0, 20.0, 40.0},
                                                QJsonArray{1050.0, 5000.0, 10.0, 50.0}}}));
    // A surface without digitised lines is still handed over, with an empty list.
    EXPECT_TRUE(handed[1].lines.isEmpty());

    // Every node deleted: the line goes out with no paths.
    host.digitising.lines[{path, 1}].nodes.clear();
    controller.handleDigitisedSurfaceChanged(1, path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host.service->lineUpdates.isEmpty(); }, 2000));
    EXPECT_EQ(host.service->lineUpdates.first().first, 1);
    EXPECT_EQ(host.service->lineUpdates.first().second.linePath, path);
    EXPECT_TRUE(host.service->lineUpdates.first().second.paths.isEmpty());
}

}  // namespace
