// The window's digitising service on a generated archive project: surfaces written beside the
// project and read back by the next window, the plan map's digitised source, and the lookups
// the section tools share.
#include "DigitisedNodes.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "ModalWatcher.h"
#include "SurveyWindowFixture.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/WindowDigitising.h"
#include "settings/KeyDescriptors.h"
#include "ui/dock/DockPanel.h"
#include "views/widgets/PlanMapWindow.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTest>

#include <cmath>

namespace shelltest {

namespace {

using core::digitising::Node;
using mainwindow::WindowDigitising;

WindowDigitising* digitisingOf(MainWindow* window)
{
    return dynamic_cast<WindowDigitising*>(window->neighbours().digitising.get());
}

bool buttonEnabled(MainWindow* window, const char* name)
{
    auto* button = window->findChild<QAbstractButton*>(QLatin1String(name));
    return button && button->isEnabled();
}

}  // namespace

class WindowDigitisingTest : public SurveyWindowTest {};

TEST_F(WindowDigitisingTest, ANodeIsWrittenBesideTheProjectAndComesBack)
{
    const QString folder = makeSurvey(2, 60);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 2);  // the Digitised source
    MainWindow* window = openSurveyFolder(folder, QSize(1200, 800));
    WindowDigitising* digitising = digitisingOf(window);
    ASSERT_NE(digitising, nullptr);
    ASSERT_TRUE(digitising->hasService());
    window->project().ensureLineLoaded(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->dataModel()->dataset().lines.at(0).stations.isEmpty(); }, 20000));
    // Copies: the background load of the other lines replaces the dataset meanwhile.
    const core::ProjectDataset dataset = window->dataModel()->dataset();
    const QString path = dataset.linePathAt(0);
    const core::Line line = dataset.lines.at(0);
    EXPECT_EQ(path, line.id);
    const core::Station at = line.stations.at(20);

    ASSERT_TRUE(digitising->editableService()->upsertNode(path, 1, digitisedNode(at.station, at.rl - 20.0), true));
    const QString file = QDir(folder).filePath(line.id + QStringLiteral("-inter1.csv"));
    ASSERT_TRUE(QFile::exists(file));
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    ASSERT_GE(rows.size(), 2);
    EXPECT_TRUE(rows[1].startsWith(line.id.toUtf8() + ','));
    // Completed from the section: the node's easting is the station's.
    EXPECT_TRUE(rows[1].contains(QByteArray::number(at.easting, 'f', 1)));

    auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(view, nullptr);
    window->workspace().setMapShown(true);
    window->refreshPlanMapData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->planMap()->samples().size() == 1; }, 20000))
        << view->planMap()->samples().size();
    EXPECT_EQ(view->planMap()->samples().at(0).linePath, path);

    // The next window on the project reads the surface from its file.
    MainWindow* again = openSurveyFolder(folder, QSize(1200, 800));
    const std::optional<core::digitising::DigitisedLine> read = digitisingOf(again)->service()->surface(path, 1);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->nodes.size(), 1);
    EXPECT_NEAR(read->nodes[0].rl, at.rl - 20.0, 0.05);
    EXPECT_EQ(read->nodes[0].line, line.id);
}

TEST_F(WindowDigitisingTest, LookupsTargetsAndButtonStates)
{
    const QString folder = makeSurvey(2, 40);
    MainWindow* window = openSurveyFolder(folder, QSize(1200, 800));
    WindowDigitising* d = digitisingOf(window);
    ASSERT_NE(d, nullptr);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QString first = dataset.linePathAt(0), second = dataset.linePathAt(1);

    // The dataset line of a path, once its load has finished.
    int index = -1;
    const core::Line* found = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (found = d->resolveLineByName(second, &index)) != nullptr; }, 20000));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(found, &dataset.lines.at(1));
    EXPECT_EQ(d->resolveLineByName(QStringLiteral("no such line")), nullptr);
    EXPECT_EQ(d->resolveLineByName(QString()), nullptr);

    // The program's service lets the user into edit mode and auto-fit; the rule editor waits for a node.
    EXPECT_TRUE(buttonEnabled(window, "DigitisingEditToggle"));
    EXPECT_TRUE(buttonEnabled(window, "DigitisingFitButton"));
    EXPECT_FALSE(buttonEnabled(window, "DigitisingAutoPickRuleButton"));

    // Undo and redo act on: the selected node, the rubber band, the last edit, the active line.
    store().setActiveLine(first);
    d->setDigitisingEditMode(true);
    EXPECT_EQ(d->currentDigitisingTarget()->cdiFilePath, first);
    EXPECT_EQ(d->currentDigitisingTarget()->surfaceIndex, d->activeSurfaceIndex());
    d->rememberEditedSurface(second, 3);
    d->rememberEditedSurface(QString(), 4);  // ignored
    EXPECT_EQ(d->currentDigitisingTarget()->surfaceIndex, 3);
    d->setNodeSelection(WindowDigitising::NodeSelection{first, 2, {10.0}});
    EXPECT_EQ(d->currentDigitisingTarget()->surfaceIndex, 2);
    d->setSelectedNode(WindowDigitising::SelectedNode{second, 1, 5.0});
    EXPECT_FALSE(d->nodeSelection());  // the two selections never both hold
    EXPECT_EQ(d->currentDigitisingTarget()->cdiFilePath, second);
    EXPECT_EQ(d->currentDigitisingTarget()->surfaceIndex, 1);

    // The undo button follows the target's history; the eraser follows the edit mode.
    d->updateDigitisingActionStates();
    EXPECT_TRUE(buttonEnabled(window, "DigitisingEraserToggle"));
    EXPECT_TRUE(buttonEnabled(window, "DigitisingAutoPickRuleButton"));
    EXPECT_FALSE(buttonEnabled(window, "DigitisingUndoButton"));
    ASSERT_TRUE(d->editableService()->upsertNode(second, 1, digitisedNode(5, 100), true));
    EXPECT_TRUE(buttonEnabled(window, "DigitisingUndoButton"));
    window->neighbours().digitising->undoDigitisingEdit();
    EXPECT_FALSE(buttonEnabled(window, "DigitisingUndoButton"));
    EXPECT_TRUE(buttonEnabled(window, "DigitisingRedoButton"));
    d->setDigitisingEditMode(false);
    EXPECT_FALSE(buttonEnabled(window, "DigitisingRedoButton"));
    EXPECT_FALSE(buttonEnabled(window, "DigitisingEraserToggle"));
}

TEST(WindowDigitisingLookups, RlToleranceAndNodesNearAPoint)
{
    const struct {
        QRectF view;
        int height;
        double tolerance;
    } tolerances[] = {
        {QRectF(0, 0, 100, 150), 300, 3},
        {QRectF(0, 0, 100, 30), 300, 1},  // the minimum
        {QRectF(0, 0, 100, 0), 300, 5},   // no view
        {QRectF(0, 0, 100, 10), 0, 60},   // at least one pixel high
    };
    for (const auto& t : tolerances)
        EXPECT_DOUBLE_EQ(mainwindow::sectionRlTolerance(t.view, t.height), t.tolerance) << t.view.height();

    core::digitising::DigitisedSurface surface({QStringLiteral("/p/L1"), 1});
    surface.nodes = {digitisedNode(10, 100, false), digitisedNode(10.5, 80), digitisedNode(11, 95), digitisedNode(20, std::nan(""))};
    const struct {
        double station, rl, stationTolerance, rlTolerance;
        double found;  // NaN: none
    } near[] = {
        {10, 100, 1, 5, 11},             // the interpolated node at 10 is not a candidate
        {10, std::nan(""), 1, 0, 10.5},  // RL not tested
        {10.5, 80.00005, 0, 0, 10.5},    // tolerances floored at 1e-4
        {20, std::nan(""), 1, 1, std::nan("")},  // no RL on the node
        {std::nan(""), 80, 5, 5, std::nan("")},
    };
    for (const auto& c : near) {
        Node out;
        const bool hit = mainwindow::findOriginalNodeNear(&surface, c.station, c.rl, c.stationTolerance, c.rlTolerance, &out);
        EXPECT_EQ(hit, !std::isnan(c.found)) << c.station << " " << c.rl;
        if (hit) {
            EXPECT_DOUBLE_EQ(out.station, c.found);
        }
    }
    EXPECT_FALSE(mainwindow::findOriginalNodeNear(nullptr, 10, 100, 1, 1, nullptr));

    EXPECT_EQ(mainwindow::nearestOriginalNodeIndex(surface.nodes, 10.2, 1), 1);
    EXPECT_EQ(mainwindow::nearestOriginalNodeIndex(surface.nodes, 10.75, 1), 1);  // a tie: the first
    EXPECT_EQ(mainwindow::nearestOriginalNodeIndex(surface.nodes, 15, 1), -1);
    EXPECT_EQ(mainwindow::nearestOriginalNodeIndex(surface.nodes, std::nan(""), 1), -1);
    EXPECT_EQ(mainwindow::nearestOriginalNodeIndex({}, 10, 1), -1);
}

}  // namespace shelltest

namespace shelltest {

TEST_F(WindowDigitisingTest, DigitisingAndAnnotationModesExcludeOneAnother)
{
    MainWindow* window = openSurveyFolder(makeSurvey(1, 20), QSize(1200, 800));
    auto* digitise = window->findChild<QAbstractButton*>(QStringLiteral("DigitisingEditToggle"));
    auto* annotate = window->findChild<QAbstractButton*>(QStringLiteral("AnnotationEditToggle"));
    ASSERT_TRUE(digitise && annotate);
    WindowDigitising* d = digitisingOf(window);

    annotate->click();
    ASSERT_TRUE(annotate->isChecked());
    digitise->click();
    EXPECT_TRUE(d->digitisingEditMode());
    EXPECT_TRUE(digitise->isChecked());
    EXPECT_FALSE(annotate->isChecked());

    annotate->click();
    EXPECT_TRUE(annotate->isChecked());
    EXPECT_FALSE(d->digitisingEditMode());
    EXPECT_FALSE(digitise->isChecked());
}

}  // namespace shelltest

namespace shelltest {

TEST_F(WindowDigitisingTest, DeleteExplainsWhatIsMissing)
{
    MainWindow* window = openSurveyFolder(makeSurvey(1, 20), QSize(1200, 800));
    WindowDigitising* d = digitisingOf(window);
    struct Case {
        bool edit;
        QString seen;
    };
    for (const Case& c : {Case{false, QStringLiteral("Digitising|Enable edit mode to delete nodes.")},
                          Case{true, QStringLiteral("Digitising|Select a node to delete first.")}}) {
        window->controlColumns().right().setDigitisingEditMode(c.edit);
        QString seen;
        answerNextBox(QMessageBox::Ok, &seen);
        window->neighbours().digitising->runCommand(mainwindow::DigitisingPort::Command::DeleteNodes);
        EXPECT_EQ(seen, c.seen);
    }
    EXPECT_TRUE(d->digitisingEditMode());
}

}  // namespace shelltest
