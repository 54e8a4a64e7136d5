// An opened survey with digitised surfaces and a cursor controller behind the window: the plan
// map's digitised samples, the line plot's digitised curves and linked cursor, the profile and
// line plot shared as cursor views, and a map pick that waits for its line to load.
#include "SurveyWindowFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"

#include "common/Screenshot.h"
#include "mainwindow/widgets/CursorServices.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "mainwindow/LineOrder.h"
#include "mainwindow/PlanMapRefresh.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "ui/dock/DockPanel.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/PlanMapWindow.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStatusBar>

#include <cmath>

namespace shelltest {

namespace {

using core::digitising::Node;

// Surface 1, "Base", with nodes per line path.
class SurfaceStore : public core::digitising::DigitisingService {
public:
    QHash<QString, QList<Node>> nodes;
    QList<core::digitising::SurfaceDescriptor> surfaceDescriptors() const override { return {{1, "Base", {}}}; }
    std::optional<core::digitising::DigitisedLine> surface(const QString& path, int number) const override
    {
        if (number != 1 || !nodes.contains(path))
            return std::nullopt;
        return core::digitising::DigitisedLine{nodes.value(path)};
    }
};

class SurfaceDigitising : public mainwindow::DigitisingStandIn {
public:
    const core::digitising::DigitisingService* service() const override { return &surfaces; }
    int activeSurfaceIndex() const override { return active; }
    void focusSurfaceStation(const QString& path, double station) override
    {
        focused.append(QStringLiteral("%1 @ %2").arg(path).arg(station, 0, 'f', 1));
    }
    SurfaceStore surfaces;
    int active = 1;
    QStringList focused;
};

class RecordingCursorViews : public mainwindow::CursorServices {
public:
    struct Registration {
        ui::WorkspaceCursorView view;
        std::function<void(CursorPayload&)> complete;
    };
    void registerCursorView(const ui::WorkspaceCursorView& view, std::function<void(CursorPayload&)> complete) override
    {
        registrations.append({view, std::move(complete)});
    }
    void publishCursor(MainWindow& window, const CursorPayload& payload) override
    {
        published.append(payload);
        CursorServices::publishCursor(window, payload);
    }
    QList<Registration> registrations;
    QList<CursorPayload> published;
};

Node node(double station, double rl)
{
    Node n;
    n.station = station;
    n.rl = rl;
    return n;
}

class DigitisedViewsTest : public SurveyWindowTest {
protected:
    // The program's neighbours, with the surfaces and cursor controller above.
    MainWindow* open(const QString& folder, QSize size = QSize(1400, 900))
    {
        mainwindow::ShellNeighbours::setFactory([this] {
            mainwindow::ShellNeighbours n = mainwindow::ShellNeighbours::programNeighbours();
            auto digitising_ = std::make_unique<SurfaceDigitising>();
            auto cursor_ = std::make_unique<RecordingCursorViews>();
            digitising = digitising_.get();
            cursor = cursor_.get();
            n.digitising = std::move(digitising_);
            n.cursor = std::move(cursor_);
            return n;
        });
        return showSurveyWindow(folder, size);
    }

    static LinePlotWindow* linePlot(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
        return view ? view->linePlotWindow() : nullptr;
    }
    static PlanMapWindow* planMap(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
        return view ? view->planMap() : nullptr;
    }

    SurfaceDigitising* digitising = nullptr;
    RecordingCursorViews* cursor = nullptr;
};

// The profile and line plot are registered once each; a payload made over either carries the
// line that view shows, with the active and the selector's line as fallbacks.
TEST_F(DigitisedViewsTest, ProfileAndLinePlotShareTheCursorWithTheirLines)
{
    const QString folder = makeSurvey(3, 100);
    MainWindow* window = open(folder);
    window->viewFeeds().ensureProfileWindow();
    window->viewFeeds().ensureLinePlotWindow();
    window->viewFeeds().ensureProfileWindow();
    window->viewFeeds().ensureLinePlotWindow();
    // Besides the section plots and the line context map, each registered once.
    const auto plots = std::count_if(cursor->registrations.cbegin(), cursor->registrations.cend(),
                                     [](const auto& r) {
                                         return r.view.kind != CursorSource::Section
                                                && r.view.kind != CursorSource::LineContextMap;
                                     });
    ASSERT_EQ(plots, 2);
    QHash<int, RecordingCursorViews::Registration> byKind;
    for (const auto& r : cursor->registrations) {
        if (r.view.kind == CursorSource::Section)
            continue;
        EXPECT_FALSE(r.view.view.isNull());
        EXPECT_TRUE(r.view.payloadAt && r.view.widgets && r.view.plotRect);
        EXPECT_TRUE(r.complete);
        byKind.insert(int(r.view.kind), r);
    }
    ASSERT_TRUE(byKind.contains(int(CursorSource::Profile)));
    ASSERT_TRUE(byKind.contains(int(CursorSource::LinePlot)));
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const auto completed = [&](CursorSource kind) {
        CursorPayload payload;
        payload.kind = int(kind);
        payload.sourcePath = QStringLiteral("stale");
        byKind.value(int(kind)).complete(payload);
        return payload.sourcePath;
    };

    // The profile shows the active line of the last dataset change; the line plot its own line.
    store().setActiveLine(dataset.linePathAt(2));
    window->dataModel()->replaceDataset(core::ProjectDataset(window->dataModel()->dataset()));
    waitForProfileSeries(window);
    window->viewFeeds().refreshLinePlotData();
    EXPECT_EQ(completed(CursorSource::Profile), dataset.linePathAt(2));
    EXPECT_EQ(completed(CursorSource::LinePlot), dataset.linePathAt(2));
    store().setActiveLine(dataset.linePathAt(1));
    window->viewFeeds().refreshLinePlotData();
    EXPECT_EQ(completed(CursorSource::LinePlot), dataset.linePathAt(1));
    EXPECT_EQ(completed(CursorSource::Profile), dataset.linePathAt(2)) << "the profile still shows line 3";

    // Fallbacks of a payload's line: the given path, the active line, the selector's line.
    window->menuBarLineSelector().lineCombo()->setCurrentIndex(2);
    const QString selectorLine = dataset.linePathAt(window->lineOrder().order().at(2));
    struct Case {
        QString given;
        QString active;
        QString expected;
    };
    for (const Case& c : {Case{"/given/L9.cdi", dataset.linePathAt(0), "/given/L9.cdi"},
                          Case{QString(), dataset.linePathAt(0), dataset.linePathAt(0)},
                          Case{QString(), QString(), selectorLine}}) {
        store().setActiveLine(c.active);
        CursorPayload payload;
        window->fillPayloadLinePath(payload, c.given);
        EXPECT_EQ(payload.sourcePath, c.expected) << c.given.toStdString() << " / " << c.active.toStdString();
    }
}

// The line plot offers the surfaces' fields and draws their nodes, and takes the linked cursor
// on every refresh.
TEST_F(DigitisedViewsTest, LinePlotDrawsDigitisedSurfacesAndTakesTheLinkedCursor)
{
    const QString folder = makeSurvey(3, 120);
    MainWindow* window = open(folder);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QString path = dataset.linePathAt(0);
    ASSERT_TRUE(window->project().ensureLineLoaded(0) || QTest::qWaitFor([&] { return window->project().ensureLineLoaded(0); }, 20000));
    const core::Line line = window->dataModel()->dataset().lines.at(0);
    const double s1 = line.stations.at(10).station;
    const double s2 = line.stations.at(60).station;
    const double ground = line.stations.at(10).rl;
    const core::Station cursorAt = line.stations.at(10);
    Node withDepth = node(s2, ground - 40.0);
    withDepth.depth = 40.0;
    withDepth.resistivity = 100.0;
    digitising->surfaces.nodes.insert(path, QList<Node>{withDepth, node(s1, ground - 25.0), node(std::nan(""), 10.0)});

    store().setActiveLine(path);
    window->viewFeeds().ensureLinePlotWindow();
    window->viewFeeds().refreshLinePlotData();
    LinePlotWindow* plot = linePlot(window);
    ASSERT_NE(plot, nullptr);
    plot->setActiveRow(0);
    if (plot->rows().at(0).channels.isEmpty())
        plot->addField();

    // The field names the digitised source offers once it is chosen in the field's editor.
    for (QComboBox* combo : window->findChildren<QComboBox*>())
        if (combo->count() == 4 && combo->itemText(2) == QStringLiteral("Digitised"))
            combo->setCurrentIndex(2);
    QStringList offered;
    for (const QComboBox* combo : window->findChildren<QComboBox*>(QStringLiteral("LinePlotFieldSelector")))
        for (int i = 0; i < combo->count(); ++i)
            offered.append(combo->itemData(i).toString());
    for (const char* field : {"Base_RL", "Base_Depth", "Base_LogRes", "Base_Conductance"})
        EXPECT_TRUE(offered.contains(QLatin1String(field))) << field;

    LinePlotWindow::Channel channel = plot->rows().at(0).channels.at(0);
    channel.source = LinePlotWindow::Digitised;
    channel.name = QStringLiteral("Base_RL");
    plot->updateChannel(0, channel, true);

    ASSERT_FALSE(plot->rowPlots().isEmpty());
    ASSERT_EQ(plot->rowPlots().at(0).curves.size(), 1);
    const QList<QPointF> rl = plot->rowPlots().at(0).curves.at(0).points;
    EXPECT_EQ(rl, (QList<QPointF>{{std::min(s1, s2), s1 < s2 ? ground - 25.0 : ground - 40.0},
                                  {std::max(s1, s2), s1 < s2 ? ground - 40.0 : ground - 25.0}}));
    EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).unit, QStringLiteral("m"));

    // A node without a depth takes it from the section; one with a depth keeps it.
    channel.name = QStringLiteral("Base_Depth");
    plot->updateChannel(0, channel, true);
    const QList<QPointF> depth = plot->rowPlots().at(0).curves.at(0).points;
    ASSERT_EQ(depth.size(), 2);
    for (const QPointF& p : depth) {
        EXPECT_TRUE(std::isfinite(p.y())) << p.x();
        if (p.x() == s2) {
            EXPECT_EQ(p.y(), 40.0);
        }
    }

    // The linked cursor reaches the plot on a refresh.
    window->setLinkedCursorOnPlots(s1, cursorAt.easting, cursorAt.northing, ground);
    plot->setCursorStation(std::nan(""));
    window->viewFeeds().refreshLinePlotData();
    EXPECT_EQ(plot->cursorStation(), s1);
    // A hidden line plot is left as it is: no other line, no cursor.
    auto* panel = window->findChild<QWidget*>(QStringLiteral("LinePlotPanel"));
    ASSERT_NE(panel, nullptr);
    panel->hide();
    store().setActiveLine(dataset.linePathAt(2));
    plot->setCursorStation(std::nan(""));
    window->viewFeeds().refreshLinePlotData();
    EXPECT_TRUE(std::isnan(plot->cursorStation()));
    plot->updateChannel(0, channel, true);
    EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).points, depth) << "still the first line's nodes";

    if (!testsupport::screenshotDir().isEmpty()) {
        // A surface picked along the whole line, 20-60 m below the ground.
        const core::Line& now = window->dataModel()->dataset().lines.at(0);
        QList<Node> picked;
        for (qsizetype i = 0; i < now.stations.size(); i += 6) {
            const core::Station& at = now.stations.at(i);
            picked.append(node(at.station, at.rl - 40.0 - 20.0 * std::sin(double(i) / 15.0)));
        }
        digitising->surfaces.nodes.insert(path, picked);
        channel.name = QStringLiteral("Base_RL");
        plot->updateChannel(0, channel, true);
        plot->addField();
        LinePlotWindow::Channel second = plot->rows().at(0).channels.at(1);
        second.source = LinePlotWindow::Digitised;
        second.name = QStringLiteral("Base_Depth");
        second.rightAxis = true;
        plot->updateChannel(1, second, true);
        panel->show();
        store().setActiveLine(path);
        window->viewFeeds().refreshLinePlotData();
        panel->window()->resize(1400, 900);
        QTest::qWait(100);
        testsupport::saveScreenshot(panel, QStringLiteral("mainwindow-lineplot-digitised"));
        plot->removeField(1);
    }
}

// With the digitised source the plan map shows one sample per node with an RL, placed from the
// section where the node has no position; one line's samples are rebuilt on their own.
TEST_F(DigitisedViewsTest, PlanMapPlacesDigitisedNodesFromTheSection)
{
    const QString folder = makeSurvey(3, 120);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 2);
    MainWindow* window = open(folder);
    for (int i = 0; i < window->dataModel()->lineCount(); ++i)
        window->project().ensureLineLoaded(i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->sectionHistogram().allLinesInMemory(); }, 30000));
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QString path = dataset.linePathAt(1);
    const core::Line line = dataset.lines.at(1);
    const core::Station at = line.stations.at(30);
    Node placed = node(line.stations.at(5).station, line.stations.at(5).rl - 10.0);
    placed.east = 1000.0;
    placed.north = 2000.0;
    digitising->surfaces.nodes.insert(path, QList<Node>{placed, node(at.station, at.rl - 30.0), node(at.station, std::nan(""))});

    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    window->refreshPlanMapData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->samples().size() == 2; }, 20000)) << map->samples().size();
    const auto samples = map->samples();
    EXPECT_EQ(samples.at(0).easting, 1000.0);
    EXPECT_EQ(samples.at(0).northing, 2000.0);
    EXPECT_EQ(samples.at(1).linePath, path);
    EXPECT_NEAR(samples.at(1).easting, at.easting, 1e-6) << "from the section at the node's station";
    EXPECT_NEAR(samples.at(1).northing, at.northing, 1e-6);
    EXPECT_TRUE(std::isfinite(samples.at(1).depth));
    EXPECT_TRUE(std::isnan(digitising->surfaces.nodes.value(path).at(1).east)) << "the surface itself is unchanged";

    // One line's samples rebuilt after an edit of its nodes.
    digitising->surfaces.nodes[path].append(node(line.stations.at(90).station, line.stations.at(90).rl - 5.0));
    const planmap::SampleList rebuilt = window->buildDigitisedLineSamples(path, 1);
    ASSERT_EQ(rebuilt.size(), 3);
    EXPECT_NEAR(rebuilt.at(2).easting, line.stations.at(90).easting, 1e-6);
    window->neighbours().views->updateDigitisedPlanLine(path, 1);
    EXPECT_EQ(map->samples().size(), 3);
    struct Case {
        QString path;
        int surface;
    };
    for (const Case& c : {Case{path, 0}, Case{path, 2}, Case{QStringLiteral("/not/a/line.cdi"), 1}, Case{QString(), 1},
                          Case{dataset.linePathAt(0), 1}})
        EXPECT_TRUE(window->buildDigitisedLineSamples(c.path, c.surface).isEmpty())
            << c.path.toStdString() << " " << c.surface;
    if (!testsupport::screenshotDir().isEmpty()) {
        // Surfaces picked along every line, placed from their sections.
        for (int l = 0; l < dataset.lines.size(); ++l) {
            QList<Node> picked;
            const core::Line& each = dataset.lines.at(l);
            for (qsizetype i = 0; i < each.stations.size(); i += 4)
                picked.append(node(each.stations.at(i).station, each.stations.at(i).rl - 30.0 - 15.0 * std::cos(double(i) / 9.0)));
            digitising->surfaces.nodes.insert(dataset.linePathAt(l), picked);
        }
        window->planMapRefresher().clearSampleCache();
        window->refreshPlanMapData();
        ASSERT_TRUE(QTest::qWaitFor([&] { return map->samples().size() > 60; }, 20000));
        window->viewFeeds().planMapWindow()->window()->resize(1200, 800);
        QTest::qWait(200);
        map->resetView();
        QTest::qWait(300);
        testsupport::saveScreenshot(window->viewFeeds().planMapWindow()->window(), QStringLiteral("planmap-digitised-nodes"));
    }
}

// A pick on a line not in memory says it is loading and focuses once the line has loaded; a
// second pick before that replaces the first. The active surface's node is marked at the focus.
TEST_F(DigitisedViewsTest, APickWaitsForItsLineAndASecondPickReplacesIt)
{
    const QString folder = makeSurvey(6, 100);
    MainWindow* window = open(folder);
    for (int i = 0; i < window->dataModel()->lineCount(); ++i)
        window->project().ensureLineLoaded(i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->sectionHistogram().allLinesInMemory(); }, 30000));
    // Two lines dropped from memory, as a released line is.
    const int first = 3;
    const int second = 4;
    // Their geometry stays known, as a released line's does.
    core::ProjectDataset dropped = window->dataModel()->dataset();
    dropped.lines[first].stations.clear();
    dropped.lines[second].stations.clear();
    {
        const QSignalBlocker quiet(window->dataModel());
        window->dataModel()->setDataset(dropped);
    }
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const QString firstPath = dataset.linePathAt(first);
    const QString secondPath = dataset.linePathAt(second);

    // Messages are collected as they show: a later one (a finished load) may replace the focus's.
    QSignalSpy shown(window->statusBar(), &QStatusBar::messageChanged);
    window->planMapHost().activateSample(firstPath, QString(), 120.0, std::nan(""), QPointF(std::nan(""), std::nan("")));
    const QString firstMessage = window->statusBar()->currentMessage();
    window->planMapHost().activateSample(secondPath, QString(), 150.0, std::nan(""), QPointF(std::nan(""), std::nan("")));
    const QString secondMessage = window->statusBar()->currentMessage();
    EXPECT_EQ(firstMessage, QStringLiteral("Loading %1\u2026").arg(QFileInfo(firstPath).fileName()));
    EXPECT_EQ(secondMessage, QStringLiteral("Loading %1\u2026").arg(QFileInfo(secondPath).fileName()));
    EXPECT_TRUE(digitising->focused.isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !digitising->focused.isEmpty(); }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(digitising->focused, QStringList{QStringLiteral("%1 @ 150.0").arg(secondPath)});
    EXPECT_EQ(store().activeLine(), secondPath);
    QStringList messages;
    for (const QList<QVariant>& message : shown)
        messages.append(message.value(0).toString());
    EXPECT_FALSE(messages.filter(QStringLiteral("Focused")).isEmpty()) << messages.join(u'|').toStdString();

    // Without an active surface no node is marked.
    digitising->active = 0;
    digitising->focused.clear();
    window->planMapHost().activateSample(firstPath, QString(), 130.0, std::nan(""), QPointF(std::nan(""), std::nan("")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().activeLine() == firstPath; }, 30000));
    EXPECT_TRUE(digitising->focused.isEmpty());
}

// A plan-map hover with "update profile on hover" off still publishes the map's cursor for the
// hovered line and station, but leaves the station panel as it is.
TEST_F(DigitisedViewsTest, AHoverWithoutFollowingPublishesTheMapCursorOnly)
{
    const QString folder = makeSurvey(3, 100);
    MainWindow* window = open(folder);
    PlanMapWindow* map = planMap(window);
    ASSERT_NE(map, nullptr);
    window->workspace().setMapShown(true);
    for (const bool follow : {false, true}) {
        planmap::Settings settings = map->currentSettings();
        settings.updateProfileOnHover = follow;
        map->applySettings(settings);
        const core::Station station = window->dataModel()->dataset().lines.at(1).stations.at(40);
        window->controlColumns().right().stationCdiWidget()->clear(QStringLiteral("kept"));
        cursor->published.clear();
        emit map->hoverPointChanged(true, QPointF(station.easting, station.northing), QString(), QString(),
                                    std::nan(""), std::nan(""));
        ASSERT_FALSE(cursor->published.isEmpty()) << follow;
        const CursorPayload& payload = cursor->published.first();
        EXPECT_EQ(payload.kind, int(CursorSource::PlanMap)) << follow;
        EXPECT_EQ(payload.sourcePath, window->dataModel()->dataset().linePathAt(1)) << follow;
        EXPECT_NEAR(payload.station, station.station, 1e-6) << follow;
        EXPECT_EQ(payload.east, station.easting) << follow;
        EXPECT_EQ(window->controlColumns().right().stationCdiWidget()->message() == QStringLiteral("kept"), !follow) << follow;
    }
}

}  // namespace
}  // namespace shelltest
