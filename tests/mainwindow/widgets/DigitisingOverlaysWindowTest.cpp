// The digitised surfaces drawn over the window's sections: the active surface as editable nodes
// in edit mode, the other shown surfaces as polylines, the node readout, and the Digitising
// panel's style inputs.
#include "DigitisedNodes.h"
#include "SectionFraming.h"
#include "SurveyWindowFixture.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "drilling/DrillingModel.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "settings/KeyDescriptors.h"
#include "settings/SettingsGroups.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QCheckBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <functional>
#include <limits>
#include <vector>

namespace shelltest {

namespace {

using core::digitising::Node;
using mainwindow::WindowDigitising;

}  // namespace

// Drives a survey window with button clicks, panel inputs and signals emitted on a section's
// raster in place of the mouse, then reads back what the raster draws, what the digitising service
// holds, the status bar and the CSV file. A fixture test that touches the window calls openWindow
// first, because it fills the shared pointers, path and line that the rest depends on. Nodes then
// come from digitise(), from the test's own replaceNodes call or from emitted clicks. Checks
// follow an action directly, since the overlays are expected to follow within the same call; only
// section rendering is waited for.
class DigitisingOverlaysWindowTest : public SurveyWindowTest {
protected:
    // Both branches give two lines of 60 stations and differ in how stations are numbered. Returns
    // void because gtest's ASSERT macros need a void function.
    void openWindow(int sections = 1, bool stationFromEasting = false)
    {
        if (stationFromEasting) {
            testsupport::SurveyProjectOptions options;
            options.lines = 2;
            options.stations = 60;
            options.stationFromEasting = true;
            folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options);
            store().setProjectFolder(folder);
        } else {
            folder = makeSurvey(2, 60);
        }
        // Written to the store before the window is opened, so that it starts with this number of
        // sections and with surface 1 active.
        store().setSectionCount(sections);
        store().setActiveSurface(1);
        window = openSurveyFolder(folder, QSize(1400, 900));
        // The window hands out its neighbours by general type. The casts reach the concrete
        // classes for editableService(), the mode setters and plots(), and give null if the window
        // was built with something else, which the ASSERT catches.
        digitising = dynamic_cast<WindowDigitising*>(window->neighbours().digitising.get());
        pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
        ASSERT_TRUE(digitising && pipeline);
        // Surfaces 1 to 4, of which 2 and 3 are ticked visible in the panel.
        for (int n = 2; n <= 4; ++n)
            ASSERT_EQ(digitising->editableService()->ensureDescriptor(n), n);
        // Rows follow surface numbers from zero, so row 1 is surface 2 and row 2 is surface 3.
        // Surface 1 is not ticked and does not appear in visibleSurfaces; it is drawn because it
        // is the active one. Surface 4 stays unticked as the counterexample.
        QTableWidget* table = window->controlColumns().right().rightColumn()->surfaces;
        ASSERT_EQ(table->rowCount(), 4);
        table->item(1, 0)->setCheckState(Qt::Checked);
        table->item(2, 0)->setCheckState(Qt::Checked);
        ASSERT_EQ(store().digitisingGroup().visibleSurfaces, (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
        // Sections are rendered while the event loop runs, and renderedLine is negative until a
        // line is on screen. Reading the plot earlier would give no valid index for path and line.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0; }, 20000));
        // Everything is taken from the plot that was rendered, so raster, path and line describe
        // the same section whichever line the window chose to show first.
        raster = pipeline->plots().first().raster;
        const int index = pipeline->plots().first().renderedLine;
        path = pipeline->linePathAt(index);
        line = window->dataModel()->dataset().lines.at(index);
        ASSERT_GE(line.stations.size(), 50);
    }

    // Manual picks 20 m below ground on stations 10, 25 and 40, an interpolated node between;
    // surfaces 2 and 3 lower down.
    void digitise()
    {
        // Needs path and line from openWindow. Surface 1 gets four nodes, at depths 20, 22, 20 and
        // 25; the one at station 18 is the only interpolated one.
        core::digitising::DigitisingService* service = digitising->editableService();
        // Turns a station index and a depth into a node: with ground at RL 100, a depth of 20
        // gives RL 80. Passing false for original makes it an interpolated node instead of a
        // manual pick.
        const auto at = [this](int i, double below, bool original = true) {
            return digitisedNode(line.stations.at(i).station, line.stations.at(i).rl - below, original);
        };
        ASSERT_TRUE(service->replaceNodes(path, 1, {at(10, 20), at(18, 22, false), at(25, 20), at(40, 25)}, false));
        ASSERT_TRUE(service->replaceNodes(path, 2, {at(5, 60), at(30, 70), at(55, 65)}, false));
        ASSERT_TRUE(service->replaceNodes(path, 3, {at(5, 110), at(55, 120)}, false));
        // Stored with nodes and a colour like the others, so its absence from the drawn polylines
        // can only come from its not being shown.
        ASSERT_TRUE(service->replaceNodes(path, 4, {at(5, 150), at(55, 150)}, false));  // not shown
        // Colours as the surfaces panel gives them.
        for (const auto& [surface, colour] : {std::pair{1, "#f97316"}, {2, "#a855f7"}, {3, "#22c55e"}, {4, "#0ea5e9"}})
            ASSERT_TRUE(service->setLineSurfaceColour(path, surface, QColor(QLatin1String(colour))));
    }

    // Framed on the lines and the picks, as a user zooms in.
    void frameForPicture(const QList<core::Line>& lines) { frameSectionForPicture(window, raster, lines); }

    // Colours in drawing order. Each surface has its own colour, so comparing this list checks
    // which surfaces are drawn and in what order.
    QList<QColor> polylineColours() const
    {
        QList<QColor> colours;
        for (const heatmap::OverlayPolyline& p : raster->overlayPolylines())
            colours.append(p.colour);
        return colours;
    }

    mainwindow::RightColumn* column() const { return window->controlColumns().right().rightColumn(); }
    QColor colourOf(int surface) const { return digitising->service()->surfaceColour(path, surface); }

    QString folder;
    MainWindow* window = nullptr;
    WindowDigitising* digitising = nullptr;
    mainwindow::SectionPipeline* pipeline = nullptr;
    // Raster of the first plot, whose signals the tests emit to stand for clicks, drags and eraser
    // bands.
    heatmap::CdiRasterWidget* raster = nullptr;
    // Key of the rendered line in calls to the digitising service.
    QString path;
    // A copy of the rendered line, from which the tests take stations, RLs and eastings for their
    // picks and expectations.
    core::Line line;
};

TEST_F(DigitisingOverlaysWindowTest, EditModeShowsTheActiveSurfaceAsNodesAndTheOthersAsLines)
{
    openWindow();
    digitise();

    // Outside edit mode every shown surface is a line, the active one too; no nodes.
    EXPECT_TRUE(raster->digitizedNodes().isEmpty());
    // Surface 4 has nodes too but is missing here because it is not ticked. The first polyline has
    // four points, so the interpolated node is a vertex of the line like the manual ones.
    EXPECT_EQ(polylineColours(), (QList<QColor>{colourOf(1), colourOf(2), colourOf(3)}));
    EXPECT_EQ(raster->overlayPolylines().first().points.size(), 4);
    // Picking and editing exclude each other on the raster: here picking is on and editing off,
    // and edit mode swaps the two.
    EXPECT_TRUE(raster->nodePickEnabled());
    EXPECT_FALSE(raster->digitizeEditEnabled());

    // The panel's toggle: the active surface becomes editable nodes in its own colour.
    auto* toggle = window->findChild<QAbstractButton*>(QStringLiteral("DigitisingEditToggle"));
    ASSERT_TRUE(toggle && toggle->isEnabled());
    toggle->click();
    ASSERT_TRUE(digitising->digitisingEditMode());
    const QList<heatmap::DigitisedNode> nodes = raster->digitizedNodes();
    ASSERT_EQ(nodes.size(), 4);
    // Manual follows the node's original flag. The second node in station order is the
    // interpolated one from station 18.
    EXPECT_EQ((QList<bool>{nodes[0].manual, nodes[1].manual, nodes[2].manual, nodes[3].manual}),
              (QList<bool>{true, false, true, true}));
    // The active surface leaves the polylines once it is drawn as nodes, otherwise it would appear
    // twice.
    EXPECT_EQ(polylineColours(), (QList<QColor>{colourOf(2), colourOf(3)}));
    EXPECT_EQ(raster->digitizeNodeColour(), colourOf(1));
    EXPECT_TRUE(raster->digitizeEditEnabled());
    EXPECT_FALSE(raster->nodePickEnabled());
    EXPECT_TRUE(raster->digitizeLineVisible());
    EXPECT_TRUE(raster->digitizeNodesVisible());

    // An edit redraws the section at once.
    const double added = line.stations.at(50).station;
    // Station 50 has no node yet, so the upsert inserts one and four become five.
    ASSERT_TRUE(digitising->editableService()->upsertNode(path, 1, digitisedNode(added, line.stations.at(50).rl - 30), true));
    EXPECT_EQ(raster->digitizedNodes().size(), 5);

    // Selecting a node marks it (0.0009 away) and shows its readout.
    window->statusBar()->clearMessage();
    digitising->selectDigitisingNode(path, 1, added);
    const QList<heatmap::DigitisedNode> after = raster->digitizedNodes();
    // Counts the marked nodes over the whole surface, since a selection that also marked a
    // neighbour would be wrong too.
    const auto selected = std::count_if(after.cbegin(), after.cend(), [](const auto& n) { return n.selected; });
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(window->statusBar()->currentMessage().startsWith(QStringLiteral("East: "))) << window->statusBar()->currentMessage().toStdString();
    // Deleting the selected node drops the selection with it.
    ASSERT_TRUE(digitising->editableService()->deleteNode(path, 1, added, 1e-4, true));
    EXPECT_FALSE(digitising->selectedNode());

    // Runs only when a screenshot folder is set. The checkbox is ticked for the picture alone; no
    // later check depends on it.
    if (!testsupport::screenshotDir().isEmpty()) {
        column()->showInterpolatedNodes->setChecked(true);
        frameForPicture({line});
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-digitising-surfaces-edit-mode"));
        testsupport::saveScreenshot(raster, QStringLiteral("mainwindow-digitising-surfaces-section"));
    }

    // The second click leaves edit mode, so the active surface goes back among the polylines and
    // three lines are drawn again.
    toggle->click();
    EXPECT_TRUE(raster->digitizedNodes().isEmpty());
    EXPECT_EQ(polylineColours().size(), 3);
}

TEST_F(DigitisingOverlaysWindowTest, StyleInputsAreCheckedStoredAndApplied)
{
    openWindow();
    digitise();
    mainwindow::RightColumn* column = window->controlColumns().right().rightColumn();
    ASSERT_NE(column, nullptr);
    window->controlColumns().right().setDigitisingEditMode(true);
    // Taken from the settings rather than assumed, because the check after the refused input is
    // that this value has not moved.
    const double before = settings::digitisingDisplaySettings().nodeDiameter;

    // A size outside the input's range stores and applies nothing.
    column->digitisingSize->lineEdit()->setText(QStringLiteral("40"));
    window->controlColumns().right().applyDigitisingStyleInputs();
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("Enter valid digitising Size, Stroke and Snap values within the tooltip ranges."));
    EXPECT_EQ(settings::digitisingDisplaySettings().nodeDiameter, before);

    // Both values are exact in binary, so they can be compared with EXPECT_EQ after passing
    // through text, settings and raster.
    column->digitisingSize->lineEdit()->setText(QStringLiteral("12.5"));
    column->digitisingStroke->lineEdit()->setText(QStringLiteral("2.25"));
    window->controlColumns().right().applyDigitisingStyleInputs();
    EXPECT_EQ(settings::digitisingDisplaySettings().nodeDiameter, 12.5);
    EXPECT_EQ(settings::digitisingDisplaySettings().strokeWidth, 2.25);
    EXPECT_EQ(raster->digitizeNodeSize(), 12.5);
    EXPECT_EQ(raster->digitizeLineWidth(), 2.25);

    // Interpolated nodes show only with Nodes on; with Nodes off only the joining line stays.
    column->showInterpolatedNodes->setChecked(true);
    // Interpolated nodes need both switches. With both on they are visible; turning Nodes off
    // hides them and also disables their checkbox, while the joining line has its own switch and
    // stays.
    EXPECT_TRUE(raster->interpolatedNodesVisible());
    column->showNodes->setChecked(false);
    EXPECT_FALSE(column->showInterpolatedNodes->isEnabled());
    EXPECT_FALSE(raster->digitizeNodesVisible());
    EXPECT_FALSE(raster->interpolatedNodesVisible());
    EXPECT_TRUE(raster->digitizeLineVisible());
    EXPECT_FALSE(settings::digitisingDisplaySettings().showNodes);

    // The next window shows the stored values in its inputs.
    window->controlColumns().right().syncDigitisingStyleInputs();
    EXPECT_EQ(column->digitisingSize->value(), 12.5);
    EXPECT_FALSE(column->showNodes->isChecked());
}

}  // namespace shelltest

namespace shelltest {

namespace {

// Rows of the file including the header, so one stored node gives two rows. A file that cannot be
// opened gives an empty list, which the callers' size checks then report.
QList<QByteArray> csvRows(const QString& file)
{
    QFile csv(file);
    if (!csv.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> rows = csv.readAll().split('\n');
    // A file ending in a newline leaves an empty last piece after the split: "H\r\nA\r\n" becomes
    // "H\r", "A\r" and "", of which two remain. The kept rows still carry their carriage return.
    rows.removeIf([](const QByteArray& row) { return row.trimmed().isEmpty(); });
    return rows;
}

// Stations of the manual picks on surface 1, in stored order. Interpolated nodes are left out so
// that expectations need to name only what was clicked, dragged or set. A line without the surface
// gives an empty list.
QList<double> originalStations(const core::digitising::DigitisingService* service, const QString& path)
{
    QList<double> stations;
    if (const auto surface = service->surface(path, 1))
        for (const Node& n : surface->nodes)
            if (n.original)
                stations.append(n.station);
    return stations;
}

}  // namespace

TEST_F(DigitisingOverlaysWindowTest, AClickWritesASnappedNodeAndUndoTakesItBack)
{
    openWindow();
    const QString file = QDir(folder).filePath(line.id + QStringLiteral("-inter1.csv"));
    const core::Station& at = line.stations.at(20);
    // Spacing used to place clicks relative to the stations, so the offsets hold whatever spacing
    // the survey has.
    const double step = line.stations.at(21).station - at.station;

    // Outside edit mode a click changes nothing.
    emit raster->digitizePointActivated(QPointF(at.station, at.rl - 20.0), Qt::NoModifier);
    EXPECT_FALSE(QFile::exists(file));

    window->findChild<QAbstractButton*>(QStringLiteral("DigitisingEditToggle"))->click();
    // Three tenths of the way to station 21, so station 20 is the nearest: with stations 10 m
    // apart the click is 3 m from one and 7 m from the other.
    emit raster->digitizePointActivated(QPointF(at.station + step * 0.3, at.rl - 20.0), Qt::NoModifier);
    QList<QByteArray> rows = csvRows(file);
    // The header and one node. The check is fatal because the next line reads rows[0].
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("Line,Station,East,North,RL,")) << rows[0].toStdString();
    // Exact equality is meant: a snapped node takes the station's own value, not one close to it.
    EXPECT_EQ(originalStations(digitising->service(), path), (QList<double>{at.station}));  // snapped
    const auto selected = digitising->selectedNode();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->station, at.station);

    // A second click at the same station replaces the node; beyond the line it is not snapped.
    emit raster->digitizePointActivated(QPointF(at.station + 0.1, at.rl - 30.0), Qt::NoModifier);
    EXPECT_EQ(csvRows(file).size(), 2);
    // Seven spacings past the last station there is nothing near enough to snap to, so the clicked
    // value is stored as it is and can be looked up exactly.
    const double beyond = line.stations.last().station + 7.0 * step;
    emit raster->digitizePointActivated(QPointF(beyond, at.rl - 30.0), Qt::NoModifier);
    EXPECT_TRUE(originalStations(digitising->service(), path).contains(beyond));

    // The window's undo action takes the last click back in the file.
    QAction* undo = nullptr;
    // The action is found by its text among the window's own actions. The pointer stays null when
    // none matches, which the ASSERT reports.
    for (QAction* action : window->actions())
        if (action->text() == QStringLiteral("Undo digitising edit"))
            undo = action;
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    // Back to the header and the node at station 20, so undo has rewritten the file as well as the
    // nodes in memory.
    EXPECT_EQ(csvRows(file).size(), 2);
    EXPECT_FALSE(originalStations(digitising->service(), path).contains(beyond));
}

TEST_F(DigitisingOverlaysWindowTest, DropsMoveNodesAndTheEraserDeletesExactlyTheBand)
{
    openWindow();
    window->controlColumns().right().setDigitisingEditMode(true);
    const auto st = [this](int i) { return line.stations.at(i).station; };
    // One RL for all four nodes, so the drags and eraser bands below can be given around a single
    // level.
    const double rl = line.stations.at(10).rl - 20.0;
    core::digitising::DigitisingService* service = digitising->editableService();
    ASSERT_TRUE(service->replaceNodes(path, 1, {digitisedNode(st(10), rl), digitisedNode(st(11), rl), digitisedNode(st(12), rl), digitisedNode(st(30), rl)}, false));

    // The preview shows the snapped drag on the section and leaves the surface alone.
    emit raster->digitizeNodeDragPreview(st(30), rl, st(31) + (st(32) - st(31)) * 0.3, rl - 4.0);
    // Still four nodes: the dragged one is shown moved, not added beside its old place. It is the
    // last because it has the highest station.
    ASSERT_EQ(raster->digitizedNodes().size(), 4);
    EXPECT_EQ(raster->digitizedNodes().last().dataPoint, QPointF(st(31), rl - 4.0));
    EXPECT_TRUE(raster->digitizedNodes().last().selected);
    EXPECT_EQ(originalStations(service, path).last(), st(30));
    emit raster->digitizeDragPreviewCleared();
    EXPECT_EQ(raster->digitizedNodes().last().dataPoint, QPointF(st(30), rl));

    // A drop between stations lands on the nearest; one without an RL keeps the node's RL.
    emit raster->digitizeNodeDragged(st(30), rl, st(33) + (st(34) - st(33)) * 0.2, std::nan(""));
    EXPECT_EQ(originalStations(service, path), (QList<double>{st(10), st(11), st(12), st(33)}));
    EXPECT_EQ(service->surface(path, 1)->nodes.last().rl, rl);

    // The eraser works only in edit mode.
    window->controlColumns().right().setDigitisingEditMode(false);
    // Refused because edit mode was just switched off; the same call succeeds once edit mode is on
    // again.
    digitising->setDigitisingEraserMode(true);
    EXPECT_FALSE(digitising->digitisingEraserMode());
    window->controlColumns().right().setDigitisingEditMode(true);
    digitising->setDigitisingEraserMode(true);
    ASSERT_TRUE(digitising->digitisingEraserMode());

    // A band around station 11 only: its neighbours, within the snap tolerance, stay.
    const double half = (st(12) - st(11)) * 0.4;
    emit raster->digitizeEraserSelectionMade(QRectF(QPointF(st(11) - half, rl - 5.0), QPointF(st(11) + half, rl + 5.0)));
    EXPECT_EQ(originalStations(service, path), (QList<double>{st(10), st(12), st(33)}));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Deleted 1 node(s)."));

    // An empty band says so; undo brings the erased node back.
    emit raster->digitizeEraserSelectionMade(QRectF(QPointF(st(40), rl - 5.0), QPointF(st(41), rl + 5.0)));
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("No manual nodes inside selection."));
    // The empty band must not take an undo step of its own. The latest edit is still the erasing
    // of station 11, so a single undo restores that node.
    window->neighbours().digitising->undoDigitisingEdit();
    EXPECT_EQ(originalStations(service, path), (QList<double>{st(10), st(11), st(12), st(33)}));

    // A clicked node and the Delete button: that node goes, not a neighbour within the tolerance.
    emit raster->digitizeNodeClicked(st(11), rl, Qt::NoModifier);
    window->findChild<QAbstractButton*>(QStringLiteral("DigitisingDeleteButton"))->click();
    EXPECT_EQ(originalStations(service, path), (QList<double>{st(10), st(12), st(33)}));
}

// Checks ghostLinePoints on its own, with no window: it orders nodes by station, skips those
// without an RL, merges close ones and returns nothing unless at least two points remain.
TEST(GhostLinePoints, NodesCloserThanAMillimetreMoveTheRlOfTheLastPoint)
{
    const double nan = std::nan("");
    struct Case {
        const char* name;
        QList<Node> nodes;
        QList<QPointF> points;
    };
    // The first case sorts to stations 0, 0.0008 and 0.0016. The second is within 0.001 of the
    // point kept at 0, so it gives that point its RL of 2 but not its station. The third is 0.0016
    // from the kept point, though only 0.0008 from the merged node, and so becomes a new point. In
    // the last case 5.0005 merges into 5, and the single point left is no line.
    const QList<Case> cases = {
        {"within 0.001 of the kept point", {digitisedNode(0.0016, 3), digitisedNode(0, 1), digitisedNode(0.0008, 2, false)},
         {QPointF(0, 2), QPointF(0.0016, 3)}},
        {"blank RLs left out", {digitisedNode(5, 1), digitisedNode(6, nan), digitisedNode(7, 2)}, {QPointF(5, 1), QPointF(7, 2)}},
        {"fewer than two points", {digitisedNode(5, 1), digitisedNode(6, nan)}, {}},
        {"one point after merging", {digitisedNode(5, 1), digitisedNode(5.0005, 2)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mainwindow::ghostLinePoints(c.nodes), c.points) << c.name;
}

TEST_F(DigitisingOverlaysWindowTest, AMiddleClickProjectsTheSurfaceOntoTheOtherSections)
{
    openWindow(2);
    ASSERT_EQ(pipeline->slotCount(), 2);
    // openWindow waits only for the first section, so the second has to be waited for before its
    // line index is used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots().at(1).renderedLine >= 0; }, 20000));
    heatmap::CdiRasterWidget* other = pipeline->plots().at(1).raster;
    const QString otherPath = pipeline->linePathAt(pipeline->plots().at(1).renderedLine);
    ASSERT_NE(otherPath, path);
    const QColor ghostColour = store().sectionGroup().ghostLine;
    // Recognises the ghost by its colour, the configured ghost line colour.
    const auto hasGhost = [&](heatmap::CdiRasterWidget* r) {
        const QList<heatmap::OverlayPolyline> lines = r->overlayPolylines();
        return std::any_of(lines.cbegin(), lines.cend(), [&](const heatmap::OverlayPolyline& p) { return p.colour == ghostColour; });
    };

    // One node is no line.
    core::digitising::DigitisingService* service = digitising->editableService();
    const auto at = [this](int i, double below) { return digitisedNode(line.stations.at(i).station, line.stations.at(i).rl - below); };
    ASSERT_TRUE(service->replaceNodes(path, 1, {at(10, 20)}, false));
    // No position is given because the projection is of the whole surface; the raster that sends
    // the signal decides which section is the source.
    emit raster->middleClickActivated(QPointF(), Qt::NoModifier);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ghost line projection not available for visible sections"));
    EXPECT_FALSE(hasGhost(other));

    ASSERT_TRUE(service->replaceNodes(path, 1, {at(10, 20), at(30, 40), at(50, 30)}, false));
    emit raster->middleClickActivated(QPointF(), Qt::NoModifier);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Ghost line projected to 1 visible section(s)"));
    EXPECT_TRUE(hasGhost(other));
    EXPECT_FALSE(hasGhost(raster));  // never on its own section
    // Three nodes give three points. The ghost is read as the last of the section's polylines.
    EXPECT_EQ(other->overlayPolylines().last().points.size(), 3);

    // A later edit of the source does not move it; with the sticky setting a click keeps it.
    window->controlColumns().right().setDigitisingEditMode(true);
    store().setTypedValue(settings::KeyId::SectionGhostLineSticky, true);
    // This adds a fourth node to the source surface, yet the ghost keeps three points: it holds
    // the points as they were at the middle click. Edit mode is on so that the click really is an
    // edit.
    emit raster->digitizePointActivated(QPointF(line.stations.at(40).station, line.stations.at(40).rl - 10.0), Qt::NoModifier);
    EXPECT_TRUE(hasGhost(other));
    EXPECT_EQ(other->overlayPolylines().last().points.size(), 3);
    // Without it the first click removes it.
    store().setTypedValue(settings::KeyId::SectionGhostLineSticky, false);
    emit raster->digitizePointActivated(QPointF(line.stations.at(45).station, line.stations.at(45).rl - 10.0), Qt::NoModifier);
    EXPECT_FALSE(hasGhost(other));
    // The stored projections are gone too, so a later redraw has nothing to bring back.
    EXPECT_TRUE(digitising->ghostLine().projections.isEmpty());
}

}  // namespace shelltest

namespace shelltest {

TEST_F(DigitisingOverlaysWindowTest, DigitisingAnnotatingAndCollarPlacementExcludeOneAnother)
{
    openWindow();
    mainwindow::DrillingPort& placement = *window->neighbours().drilling;
    placement.showDrillingWindow();
    auto* digitise = window->findChild<QAbstractButton*>(QStringLiteral("DigitisingEditToggle"));
    auto* annotate = window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEditToggle"));
    ASSERT_TRUE(digitise && annotate);

    // Placement on ends digitising; digitising on ends placement.
    digitise->click();
    ASSERT_TRUE(digitising->digitisingEditMode());
    digitising->setDesignPlacementMode(true);
    EXPECT_TRUE(placement.designPlacementActive());
    EXPECT_FALSE(digitising->digitisingEditMode());
    // The button has to follow a mode change made elsewhere. If it stayed checked, the next click
    // would uncheck it instead of switching digitising on.
    EXPECT_FALSE(digitise->isChecked());
    digitise->click();
    EXPECT_TRUE(digitising->digitisingEditMode());
    EXPECT_FALSE(placement.designPlacementActive());

    // Placement on ends annotating; annotating on ends placement.
    annotate->click();
    ASSERT_TRUE(annotate->isChecked());
    EXPECT_FALSE(digitising->digitisingEditMode());
    digitising->setDesignPlacementMode(true);
    EXPECT_TRUE(placement.designPlacementActive());
    EXPECT_FALSE(annotate->isChecked());
    annotate->click();
    EXPECT_TRUE(annotate->isChecked());
    EXPECT_FALSE(placement.designPlacementActive());
    // Switches annotating off, so the placement part below starts with no other mode active.
    annotate->click();

    // While placing, a click on a section is the collar and adds no node.
    digitising->setDesignPlacementMode(true);
    // Exactly on station 20, so the collar's easting can be compared with that station's easting.
    const QPointF pick(line.stations.at(20).station, line.stations.at(20).rl - 20.0);
    emit raster->digitizePointActivated(pick, Qt::NoModifier);
    ASSERT_EQ(placement.ensureDrillingModel()->designedHoles().size(), 1);
    EXPECT_DOUBLE_EQ(placement.ensureDrillingModel()->designedHoles().first().east, line.stations.at(20).easting);
    const auto surface = digitising->service()->surface(path, 1);
    // Either no surface at all or one without nodes means that nothing was added; the pointer is
    // tested before it is used.
    EXPECT_TRUE(!surface || surface->nodes.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(line.id + QStringLiteral("-inter1.csv"))));
}

}  // namespace shelltest

namespace shelltest {

TEST_F(DigitisingOverlaysWindowTest, FinishedViewChangesAndLineUpdatesClearTheGhostLine)
{
    openWindow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots().at(1).renderedLine >= 0; }, 20000));
    const auto at = [this](int i, double below) { return digitisedNode(line.stations.at(i).station, line.stations.at(i).rl - below); };
    // Only the source line gets nodes, so the other section has no digitised surface of its own to
    // draw and a line there is the ghost.
    ASSERT_TRUE(digitising->editableService()->replaceNodes(path, 1, {at(10, 20), at(30, 40), at(50, 30)}, false));

    struct Case {
        const char* name;
        bool sticky;
        std::function<void()> act;
        bool cleared;
    };
    // The first two cases differ in the sticky setting and in which section reports the finished
    // view change. The third shows that the sticky setting holds only against view changes:
    // updating the visible lines clears the ghost even so.
    const std::vector<Case> cases = {
        {"finished pan or zoom", false, [&] { emit pipeline->plots().at(1).raster->interactionFinished(); }, true},
        {"finished pan or zoom, sticky", true, [&] { emit raster->interactionFinished(); }, false},
        {"sections updated for the lines, sticky", true, [&] { pipeline->updateVisibleLines(); }, true},
    };
    for (const Case& c : cases) {
        store().setTypedValue(settings::KeyId::SectionGhostLineSticky, c.sticky);
        // Projects afresh for each case, since the one before may have cleared the ghost. Without
        // the ASSERT that follows, a projection that never happened would pass as cleared.
        emit raster->middleClickActivated(QPointF(), Qt::NoModifier);
        ASSERT_FALSE(digitising->ghostLine().projections.isEmpty()) << c.name;
        c.act();
        EXPECT_EQ(digitising->ghostLine().projections.isEmpty(), c.cleared) << c.name;
        // The same question asked of the drawing: the ghost is gone when nothing is drawn or the
        // last polyline has another colour. The empty test comes first because last() needs at
        // least one element.
        EXPECT_EQ(pipeline->plots().at(1).raster->overlayPolylines().isEmpty() ||
                      pipeline->plots().at(1).raster->overlayPolylines().last().colour != store().sectionGroup().ghostLine,
                  c.cleared)
            << c.name;
    }
    // The last case leaves the setting on, so it is switched off again here.
    store().setTypedValue(settings::KeyId::SectionGhostLineSticky, false);
}

}  // namespace shelltest

namespace shelltest {

TEST_F(DigitisingOverlaysWindowTest, PictureOfAGhostLineOnTheNextSection)
{
    // Skips before any window is opened, since without a screenshot folder there is nothing to
    // produce.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only";
    openWindow(2, true);  // parallel lines numbered by easting share their stations
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots().at(1).renderedLine >= 0; }, 20000));
    digitise();
    // In edit mode the source section shows its active surface as nodes, while the next section
    // shows the ghost as a line.
    window->controlColumns().right().setDigitisingEditMode(true);
    emit raster->middleClickActivated(QPointF(), Qt::NoModifier);
    ASSERT_FALSE(digitising->ghostLine().projections.isEmpty());
    frameForPicture({line});
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-digitising-ghost-line"));
    testsupport::saveScreenshot(pipeline->plots().at(1).raster, QStringLiteral("mainwindow-digitising-ghost-line-section"));
}

}  // namespace shelltest
