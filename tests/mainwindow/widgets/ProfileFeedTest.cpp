// The profile window of an opened project: the active line's series, its line choices and
// station range.
#include "SurveyWindowFixture.h"

#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/PerfLog.h"
#include "core/ProjectDataset.h"
#include "datareaders/TemWriter.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "heatmap/widgets/StationCdiWidget.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "ui/common/LutPalettes.h"
#include "mainwindow/LinePlotData.h"
#include "mainwindow/ProfileSeries.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/dock/DockPanel.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/PlanMapWindow.h"
#include "views/widgets/ProfileWindow.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMouseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>

#include <qcustomplot.h>

#include <cmath>

// Reads the window's private state for tests.
class ProfileWindowProbe {
public:
    // Returns a reference to the window's own list, not a snapshot, so the content a caller sees
    // changes when other series are installed. Take a copy to compare the state before and after a
    // wait.
    static const QList<ui::ProfileSeries>& series(const ProfileWindow* w) { return w->series; }
    static const QComboBox* lineCombo(const ProfileWindow* w) { return w->lineCombo; }
    // A reference to the window's live readout. Polling code should ask for it anew on each try,
    // as the section hover test does inside its wait.
    static const ProfileStationData& station(const ProfileWindow* w) { return w->stationData; }
    static bool stationSelected(const ProfileWindow* w) { return w->stationSelected; }
    static QCustomPlot* mainPlot(const ProfileWindow* w) { return w->mainPlot; }
    static QCustomPlot* decayPlot(const ProfileWindow* w) { return w->decayPlot; }
    static const QTableWidget* stationTable(const ProfileWindow* w) { return w->stationTable; }
    static QWidget* decayPanel(const ProfileWindow* w) { return w->decayPanel; }
    static QCheckBox* tableCheck(const ProfileWindow* w) { return w->tableCheck; }
    static QCheckBox* legendCheck(const ProfileWindow* w) { return w->legendCheck; }
    static double cursorStation(const ProfileWindow* w) { return w->cursorStation; }
};

namespace shelltest {

// Tests in this fixture build their expected series and decays from the model with the same
// builders in mainwindow. They therefore check the way from the dataset to the window, not the
// numbers the builders produce.
class ProfileFeedTest : public SurveyWindowTest {
protected:
    // Gives null when the feed holds no window or one that is not a ProfileWindowView, since
    // qobject_cast passes null through. The tests assert on the result before they use it.
    static ProfileWindow* profile(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::ProfileWindowView*>(window->viewFeeds().profileWindow());
        return view ? view->profileWindow() : nullptr;
    }

    // A window on a generated survey with its profile window, which goes into *shown.
    MainWindow* openWithProfile(int lines, int stations, ProfileWindow** shown)
    {
        // The folder opens first and the profile window is asked for afterwards, so the window is
        // created on a project that is already there.
        MainWindow* window = openSurveyFolder(makeSurvey(lines, stations), QSize(1400, 900));
        window->viewFeeds().ensureProfileWindow();
        // The series are built away from the GUI thread. Without this wait a test could read the
        // list before the first line's series are in it.
        waitForProfileSeries(window);
        *shown = profile(window);
        // The main window comes back even when *shown is null, so each caller has to check the
        // profile pointer itself.
        return window;
    }

    // The colours of the curves of the lowest and the highest TEM gate the main plot shows.
    static std::pair<QRgb, QRgb> gateEndColours(const ProfileWindow* w)
    {
        // Graph v of the main plot is taken to draw series v of the list. The loop ends at the
        // shorter of the two, so a series without a graph, or an extra graph, is never looked up.
        const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
        const QCustomPlot* plot = ProfileWindowProbe::mainPlot(w);
        // The start values lie outside the gate range, so the first visible gate sets both ends.
        // Gates 4, 0 and 9 move low from 4 to 0 and high from 4 to 9. With no visible TEM curve
        // both colours stay 0.
        int low = std::numeric_limits<int>::max();
        int high = -1;
        std::pair<QRgb, QRgb> colours{0, 0};
        for (int v = 0; v < shown.size() && v < plot->graphCount(); ++v) {
            // Kind 1 marks the TEM series. Others, such as the elevation, have no place in the
            // gate order, and hidden curves are left out so that the ends are those of the gates
            // on view.
            if (shown[v].kind != 1 || !plot->graph(v)->visible())
                continue;
            const QRgb colour = plot->graph(v)->pen().color().rgb();
            // The comparison is strict, here and for the highest gate, so when several components
            // share a gate the first one in the list gives the colour.
            if (shown[v].gateIndex < low) {
                low = shown[v].gateIndex;
                colours.first = colour;
            }
            if (shown[v].gateIndex > high) {
                high = shown[v].gateIndex;
                colours.second = colour;
            }
        }
        return colours;
    }

    // The two ends of a palette, as the lowest and highest gates take them.
    static std::pair<QRgb, QRgb> paletteEnds(const LutColourTable& palette)
    {
        // QColor::rgb() returns an opaque value, as it does for the pen colours in gateEndColours,
        // so the two pairs compare equal whatever alpha the table holds. The palette must not be
        // empty.
        return {QColor(palette.first()).rgb(), QColor(palette.last()).rgb()};
    }

    // A left click on the main profile plot at the station, halfway up.
    void clickProfileAt(ProfileWindow* w, double station)
    {
        // An ASSERT that fails in here leaves only this helper, not the test that called it; the
        // test goes on and fails at its next check.
        QCustomPlot* plot = ProfileWindowProbe::mainPlot(w);
        ASSERT_NE(plot, nullptr);
        // The position is rounded to a whole pixel. When several stations share a pixel the click
        // can select a neighbour, so a test that needs an exact station has to zoom in first.
        const QPoint at(int(std::lround(plot->xAxis->coordToPixel(station))), plot->axisRect()->rect().center().y());
        // A station outside the shown axis range maps to a pixel beside the axis rectangle.
        // Stopping here tells that case apart from a click that was ignored.
        ASSERT_TRUE(plot->axisRect()->rect().contains(at));
        QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, at);
        // Waits on the window opened last, so w has to belong to that one.
        ASSERT_TRUE(waitForIdle(windows.back().get()));
    }
};

// The window shows the active line's channels, lists every line with the active one chosen,
// and follows the active line when a dataset with it loaded comes in.
TEST_F(ProfileFeedTest, ShowsTheActiveLinesSeries)
{
    const QString folder = makeSurvey(3, 150);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);  // the map shows the stations' DEM
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureProfileWindow();
    ProfileWindow* w = profile(window);
    ASSERT_NE(w, nullptr) << "the program's profile window, not a stand-in";

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    ASSERT_EQ(dataset.lines.size(), 3);
    for (int line : {1, 2, 0}) {
        store().setActiveLine(dataset.linePathAt(line));
        // The content stays the same and only the active line differs. The explicit copy gives the
        // model a dataset of its own rather than a reference to the one it is about to replace.
        window->dataModel()->replaceDataset(core::ProjectDataset(window->dataModel()->dataset()));
        waitForProfileSeries(window);
        const core::ProjectDataset& now = window->dataModel()->dataset();
        const core::Line& expectedLine = now.lines.at(line);
        const QList<ui::ProfileSeries> expected = mainwindow::buildLineProfileSeries(expectedLine, expectedLine.name);
        const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
        // Two empty lists would pass every comparison below, so an empty expectation counts as a
        // failure.
        ASSERT_FALSE(expected.isEmpty()) << line;
        ASSERT_EQ(shown.size(), expected.size()) << line;
        EXPECT_EQ(shown.first().kind, 1) << "TEM channels, not only the elevation";
        for (qsizetype i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].name, expected[i].name) << line;
            EXPECT_EQ(shown[i].points, expected[i].points) << line << " " << shown[i].name.toStdString();
        }
        const QComboBox* combo = ProfileWindowProbe::lineCombo(w);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 3);
        // The combo's item data holds the line path, which is compared instead of the visible
        // label.
        EXPECT_EQ(combo->currentData().toString(), now.linePathAt(line)) << line;
    }

    // A pick on the plan map makes another line active: the profile follows it.
    auto* mapView = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(mapView, nullptr);
    PlanMapWindow* map = mapView->planMap();
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    const core::Station& picked = window->dataModel()->dataset().lines.at(2).stations.at(75);
    // The names are empty and the numbers NaN, so the point is all the map hands over. It lies 5
    // units off in each direction, about 7.1 from station 75, and the pick must still resolve to
    // that station.
    emit map->sampleActivated(QString(), QString(), std::nan(""), std::nan(""),
                              QPointF(picked.easting + 5.0, picked.northing - 5.0));
    ASSERT_TRUE(waitForIdle(window));
    waitForProfileSeries(window);
    const core::Line& pickedLine = window->dataModel()->dataset().lines.at(2);
    const QList<ui::ProfileSeries> expected = mainwindow::buildLineProfileSeries(pickedLine, pickedLine.name);
    ASSERT_EQ(ProfileWindowProbe::series(w).size(), expected.size());
    EXPECT_EQ(ProfileWindowProbe::series(w).first().points, expected.first().points);
    EXPECT_EQ(ProfileWindowProbe::lineCombo(w)->currentData().toString(),
              window->dataModel()->dataset().linePathAt(2));
    // The picked station's decays reach the decay plot and the readout.
    const ProfileStationData& station = ProfileWindowProbe::station(w);
    EXPECT_DOUBLE_EQ(station.station, picked.station);
    EXPECT_FALSE(station.decays.isEmpty());
    // Curves are matched by position, so the readout has to keep the component order of the
    // builder as well as its samples.
    const QList<ui::StationTemDecay> expectedDecays = mainwindow::buildStationTemDecays(picked);
    ASSERT_EQ(station.decays.size(), expectedDecays.size());
    for (qsizetype i = 0; i < expectedDecays.size(); ++i) {
        EXPECT_EQ(station.decays[i].component, expectedDecays[i].component);
        EXPECT_EQ(station.decays[i].samples, expectedDecays[i].samples);
    }

    if (!testsupport::screenshotDir().isEmpty()) {
        EXPECT_TRUE(waitForIdle(window));
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-active-line"));
    }
}

// Data replaced while lines load reaches the profile when it touches the shown line; a change to
// another line leaves the shown series as they are.
TEST_F(ProfileFeedTest, ANewVersionOfTheShownLineReachesTheProfile)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(3, 150, &w);
    ASSERT_NE(w, nullptr);
    core::DataModel* model = window->dataModel();
    store().setActiveLine(model->dataset().linePathAt(1));
    model->replaceDataset(core::ProjectDataset(model->dataset()));
    // The expectation is built again from the model on each call, so after a doubling it holds the
    // new values and a profile left on the old ones fails. An ASSERT in here leaves only the
    // lambda.
    const auto expectShown = [&](const char* what) {
        waitForProfileSeries(window);
        const core::Line line = model->dataset().lines.at(1);
        const QList<ui::ProfileSeries> expected = mainwindow::buildLineProfileSeries(line, line.name);
        const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
        ASSERT_FALSE(expected.isEmpty()) << what;
        ASSERT_EQ(shown.size(), expected.size()) << what;
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i].points, expected[i].points) << what << " " << shown[i].name.toStdString();
    };
    expectShown("the active line");

    // Doubled TEM values, on another line and then on the shown one.
    const auto doubleValues = [&](int index) {
        // The edits go into a copy, and the model sees them in one step through replaceDataset.
        // Changing the values in place would give it no replacement to react to.
        core::ProjectDataset changed(model->dataset());
        for (core::Station& station : changed.lines[index].stations)
            for (core::StationSeries& series : station.series)
                for (qsizetype i = 0; i < series.samples.size(); ++i)
                    series.samples.setValue(i, series.samples.valueAt(i) * 2.0);
        model->replaceDataset(changed);
    };
    doubleValues(2);
    expectShown("after another line changed");
    doubleValues(1);
    expectShown("after the shown line changed");
}

// Requests that come while a line's series are built supersede it: the series are built away
// from the GUI thread and only the newest line's reach the window.
TEST_F(ProfileFeedTest, ASupersededLinesSeriesAreNeverShown)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(4, 150, &w);
    ASSERT_NE(w, nullptr);
    // Building for the line shown at opening has to be over before the log starts, or its install
    // could be counted with the one expected below.
    waitForProfileSeries(window);
    core::DataModel* model = window->dataModel();
    const QString csv = temp.filePath(QStringLiteral("perf.csv"));
    perf::setPerfCsvPath(csv);
    // No event loop between the requests: each arrives while the one before still builds.
    for (int line : {1, 2, 3}) {
        store().setActiveLine(model->dataset().linePathAt(line));
        model->replaceDataset(core::ProjectDataset(model->dataset()));
    }
    // Guards the premise of the test: if the last build had already been installed here, the
    // requests would not have overlapped and the single install would prove nothing.
    EXPECT_TRUE(window->viewFeeds().profileSeriesBuilding());
    waitForProfileSeries(window);
    perf::setPerfCsvPath(QString());

    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The commas on both sides make the filter match a whole CSV field, not a longer name that
    // contains this one.
    EXPECT_EQ(rows.filter(QStringLiteral(",ui.profile.setSeries,")).size(), 1) << "one install, the newest line's";
    const QStringList builds = rows.filter(QStringLiteral(",ui.profile.buildSeries,"));
    // The number of builds is left open, because a superseded request may or may not have got as
    // far as building. At least one row is needed, or the thread check below would run over
    // nothing.
    ASSERT_FALSE(builds.isEmpty());
    // Section 3 is the fourth field, counted from 0, and holds the thread's name: from "a,b,c,d"
    // it takes "d". No build may have run on the main thread.
    for (const QString& row : builds)
        EXPECT_NE(row.section(QLatin1Char(','), 3, 3), QStringLiteral("main")) << row.toStdString();

    const core::Line line = model->dataset().lines.at(3);
    // The path is checked as well as the curves, so the feed's own record of the shown line has to
    // match what the window draws.
    EXPECT_EQ(window->viewFeeds().profileLinePath(), model->dataset().linePathAt(3));
    const QList<ui::ProfileSeries> expected = mainwindow::buildLineProfileSeries(line, line.name);
    const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i].points, expected[i].points) << shown[i].name.toStdString();
}

// Expects the profile's readout to hold the decays of the given station, in the table and on the
// decay plot.
void expectStationReadout(const ProfileWindow* w, const core::Station& picked, const char* road)
{
    // The road text names the way the station was picked and ends up in each failure message, as
    // several tests share this check. A failed ASSERT returns from here only, and the calling test
    // carries on.
    ASSERT_TRUE(ProfileWindowProbe::stationSelected(w)) << road;
    const ProfileStationData& station = ProfileWindowProbe::station(w);
    EXPECT_DOUBLE_EQ(station.station, picked.station) << road;
    const QList<ui::StationTemDecay> expected = mainwindow::buildStationTemDecays(picked);
    ASSERT_FALSE(expected.isEmpty()) << road;
    ASSERT_EQ(station.decays.size(), expected.size()) << road;
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(station.decays[i].samples, expected[i].samples) << road << " curve " << i;
    const QTableWidget* table = ProfileWindowProbe::stationTable(w);
    ASSERT_NE(table, nullptr);
    // Gate and time take two columns and each component adds one, so three components give 2 + 3 =
    // 5 columns.
    EXPECT_EQ(table->columnCount(), 2 + expected.size()) << road << ": gate, time and one column per component";
    EXPECT_GT(table->rowCount(), 0) << road;
    QCustomPlot* decay = ProfileWindowProbe::decayPlot(w);
    ASSERT_NE(decay, nullptr);
    // Each graph that is visible and has data adds 1. Hidden or empty graphs do not count, so a
    // curve that was created but never filled cannot satisfy the check.
    int drawn = 0;
    for (int i = 0; i < decay->graphCount(); ++i)
        drawn += decay->graph(i)->visible() && !decay->graph(i)->data()->isEmpty();
    // A lower bound, since the decay plot may draw other graphs beside the measured curves.
    EXPECT_GE(drawn, int(expected.size())) << road << ": one decay curve per component";
}

// A pick on the profile or a move over a section selects a station: its decays reach the decay
// plot and the station table, and stay there until another station is picked.
TEST_F(ProfileFeedTest, PicksOnTheProfileAndTheSectionsFillTheDecayPanel)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(3, 150, &w);
    ASSERT_NE(w, nullptr);
    // The decay plot shows once asked for, as a user ticks "Decay".
    auto* decayBox = window->findChild<QCheckBox*>(QStringLiteral("ProfileShowDecayCheck"));
    ASSERT_NE(decayBox, nullptr);
    decayBox->setChecked(true);
    ASSERT_TRUE(waitForIdle(window));
    // Shows that the readouts checked further down come from the picks and were not there from the
    // start.
    EXPECT_FALSE(ProfileWindowProbe::stationSelected(w)) << "nothing picked yet";
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const int active = int(dataset.linePaths().indexOf(window->viewFeeds().profileLinePath()));
    // indexOf gives -1 for a path the dataset does not know, which must not reach the at() calls
    // below.
    ASSERT_GE(active, 0);

    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_FALSE(pipeline->plots().isEmpty());
    // renderedLine is negative until the section has drawn a line. The hover below takes both its
    // line and its pixel mapping from this section, so the picture has to be there first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots().first().renderedLine >= 0; }, 20000));

    // The profile shows the stations the section shows, a few per pixel here: the user zooms in on
    // the line before picking, and the sections follow.
    const QList<core::Station>& stations = dataset.lines.at(active).stations;
    // The setter moves the profile's range, and the signal sent after it plays the part of the
    // user's zoom, so that the sections take the same range.
    w->setStationRange(stations.first().station, stations.last().station);
    emit w->stationRangeChanged(stations.first().station, stations.last().station);
    ASSERT_TRUE(waitForIdle(window));

    // A click on the profile at station 60 of the shown line.
    const core::Station clicked = stations.at(60);
    clickProfileAt(w, clicked.station);
    expectStationReadout(w, clicked, "profile click");

    // The pointer moving on over the section of another line selects that line's station.
    const mainwindow::SectionPipeline::PlotWidget slot = pipeline->plots().first();
    const core::Station hovered = dataset.lines.at(slot.renderedLine).stations.at(110);
    const auto metrics = slot.raster->viewportMetrics();
    // Only the horizontal place selects a station. The x comes from mapping the station with a
    // dummy depth of 0, and the y is simply the middle of the plot area.
    const QPointF at(slot.raster->mapFromData(QPointF(hovered.station, 0.0), metrics).x(), metrics.plotRect.center().y());
    // The event carries no buttons, which makes it a hover and not a drag. It goes straight to the
    // raster, so the test does not depend on where the real pointer is.
    QMouseEvent move(QEvent::MouseMove, at, slot.raster->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slot.raster, &move);
    // The section publishes the pointer's place on a short timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProfileWindowProbe::station(w).station == hovered.station; }, 20000));
    // The station number arriving is not the end of the work; the table and the decay plot are
    // read only once the window is idle.
    ASSERT_TRUE(waitForIdle(window));
    expectStationReadout(w, hovered, "section hover");

    // Later work that rebuilds the profile keeps the picked station.
    window->dataModel()->replaceDataset(core::ProjectDataset(window->dataModel()->dataset()));
    // Checked straight after the replacement, without a wait, so the selection has to survive the
    // replacement itself and not merely be restored later.
    expectStationReadout(w, hovered, "after the dataset was replaced");

    if (!testsupport::screenshotDir().isEmpty()) {
        EXPECT_TRUE(waitForIdle(window));
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-picked-station"));
    }
}

// A double-click on the map brings the line and the station into every view: the sections, the
// profile and the line plot show the line, their cursors stand at the station, and the decay
// panel reads out that station.
TEST_F(ProfileFeedTest, AMapDoubleClickBringsTheStationIntoEveryView)
{
    const QString folder = makeSurvey(3, 150);
    store().setTypedValue(settings::KeyId::PlanMapValueSource, 0);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureProfileWindow();
    // Both windows exist before the pick, so the double-click has to update views that already
    // show another line, not ones created for the new line.
    window->viewFeeds().ensureLinePlotWindow();
    ProfileWindow* w = profile(window);
    ASSERT_NE(w, nullptr);
    auto* decayBox = window->findChild<QCheckBox*>(QStringLiteral("ProfileShowDecayCheck"));
    ASSERT_NE(decayBox, nullptr);
    decayBox->setChecked(true);
    auto* lineView = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(lineView, nullptr);
    LinePlotWindow* linePlot = lineView->linePlotWindow();
    const LinePlotWindow::Channel northing = plotNorthing(linePlot);

    auto* mapView = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
    ASSERT_NE(mapView, nullptr);
    PlanMapWindow* map = mapView->planMap();
    window->workspace().setMapShown(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !map->samples().isEmpty(); }, 20000));
    // The click position is worked out from the viewport further down, so the view is reset and
    // has settled before that. A later change of view would move the station away from the pixel.
    map->resetView();
    ASSERT_TRUE(waitForIdle(window));

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const int target = int(dataset.linePaths().indexOf(window->viewFeeds().profileLinePath())) == 2 ? 1 : 2;
    const core::Station aimed = dataset.lines.at(target).stations.at(75);
    heatmap::PlanMapRasterWidget* raster = map->rasterWidget();
    const QPointF at = raster->mapFromData(QPointF(aimed.easting, aimed.northing), raster->viewportMetrics());
    // toPoint() rounds to a whole pixel, so the map may find a station next to the aimed one. The
    // checks below therefore start from the station that was really picked.
    QTest::mouseDClick(raster, Qt::LeftButton, Qt::NoModifier, at.toPoint());

    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().assignedLine == target; }, 20000))
        << "the sections show the picked line";
    const QString path = dataset.linePathAt(target);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->viewFeeds().profileLinePath() == path; }, 20000));
    EXPECT_EQ(store().activeLine(), path);
    EXPECT_EQ(window->viewFeeds().profileLinePath(), path) << "the profile shows the picked line";
    const core::Line line = window->dataModel()->dataset().lines.at(target);  // a copy: loads replace the dataset
    EXPECT_EQ(ProfileWindowProbe::series(w).first().points,
              mainwindow::buildLineProfileSeries(line, line.name).first().points);
    const QList<QPointF> northings = mainwindow::coreChannelCurve(line, northing.name).points;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The curve list can be empty while the plot refreshes, so it is tested before at(0)
            // on every poll.
            return !linePlot->rowPlots().at(0).curves.isEmpty()
                && linePlot->rowPlots().at(0).curves.at(0).points == northings;
        },
        5000))
        << "the line plot draws the picked line (it refreshes on its timer)";

    // The station nearest the click, a pixel from the aimed one at most.
    const ProfileStationData& station = ProfileWindowProbe::station(w);
    // nearestStation needs a real number, and a NaN would mean that no station reached the
    // readout.
    ASSERT_TRUE(std::isfinite(station.station));
    const core::Station* picked = line.nearestStation(station.station);
    ASSERT_NE(picked, nullptr);
    // The tolerance is three station spacings, taken from the line itself: with stations 10 apart
    // the pick may lie up to 30 from the aimed one.
    EXPECT_NEAR(picked->station, aimed.station, 3.0 * (line.stations.at(1).station - line.stations.at(0).station));
    expectStationReadout(w, *picked, "map double-click");
    EXPECT_NEAR(linePlot->cursorStation(), station.station, 1.0) << "the line plot's cursor at the station";
    EXPECT_NEAR(ProfileWindowProbe::cursorStation(w), station.station, 1.0) << "the profile's cursor too";

    if (!testsupport::screenshotDir().isEmpty()) {
        EXPECT_TRUE(waitForIdle(window));
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-map-double-click"));
    }
}

// The Table check box brings the station values into view: the side panel that holds them comes
// out with the table, and leaves the side bar when the table is switched off.
TEST_F(ProfileFeedTest, TableCheckBoxShowsTheStationValues)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(2, 120, &w);
    ASSERT_NE(w, nullptr);
    QCheckBox* table = ProfileWindowProbe::tableCheck(w);
    QWidget* panel = ProfileWindowProbe::decayPanel(w);
    ASSERT_TRUE(table && panel);
    // Stays null when no tool dock has this name, which the assertion after the loop reports
    // before the dock is used.
    ui::DockPanel* properties = nullptr;
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks())
        if (dock->objectName() == QStringLiteral("WorkspaceProfileProperties"))
            properties = dock;
    ASSERT_NE(properties, nullptr);
    EXPECT_FALSE(table->isChecked()) << "a new project starts without the table";
    EXPECT_TRUE(properties->isClosed()) << "nothing to show in the side panel yet";

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const int active = int(dataset.linePaths().indexOf(window->viewFeeds().profileLinePath()));
    ASSERT_GE(active, 0);
    ASSERT_TRUE(waitForIdle(window));
    // A station is picked before the table is opened, so there are values for it to hold. The row
    // count at the end relies on this click.
    clickProfileAt(w, dataset.lines.at(active).stations.at(30).station);
    // The box starts unchecked, so three clicks give on, off and on again. Ending with the table
    // on leaves it visible for the row count and the picture.
    for (bool checked : {true, false, true}) {
        table->click();
        ASSERT_TRUE(waitForIdle(window));
        ASSERT_EQ(table->isChecked(), checked);
        EXPECT_EQ(properties->isClosed(), !checked) << "Table " << checked;
        // The dock, the panel in it and the table are checked one by one, because an open dock
        // could still hold a hidden table.
        EXPECT_EQ(panel->isVisible(), checked) << "Table " << checked;
        EXPECT_EQ(ProfileWindowProbe::stationTable(w)->isVisible(), checked) << "Table " << checked;
    }
    EXPECT_GT(ProfileWindowProbe::stationTable(w)->rowCount(), 0) << "the values of the clicked station";
    if (!testsupport::screenshotDir().isEmpty()) {
        EXPECT_TRUE(waitForIdle(window));
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-station-table"));
    }
}

// With the Legend on, a line's many channels stay inside the plot: the legend takes at most the
// upper right third of the axis rectangle and says how many entries it leaves out.
TEST_F(ProfileFeedTest, LegendOfManyChannelsStaysInsideThePlot)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(2, 120, &w);
    ASSERT_NE(w, nullptr);
    QCheckBox* legendCheck = ProfileWindowProbe::legendCheck(w);
    ASSERT_NE(legendCheck, nullptr);
    legendCheck->setChecked(true);
    QCustomPlot* plot = ProfileWindowProbe::mainPlot(w);
    for (const QSize size : {QSize(1400, 900), QSize(1000, 700), QSize(1800, 1000)}) {
        window->resize(size);
        ASSERT_TRUE(waitForIdle(window));
        // QCustomPlot lays out its legend during a replot, so the rectangles read below belong to
        // the new size only after this call.
        plot->replot();
        ASSERT_TRUE(plot->legend->visible());
        // Counts the visible graphs that have a name, the ones that the legend should either list
        // or include in its note.
        int curves = 0;
        for (int i = 0; i < plot->graphCount(); ++i)
            curves += plot->graph(i)->visible() && !plot->graph(i)->name().isEmpty();
        ASSERT_GE(curves, 60) << "three components of thirty gates";
        const QRect axis = plot->axisRect()->rect();
        const QRect legend = plot->legend->outerRect();
        EXPECT_TRUE(axis.contains(legend)) << "legend " << legend.x() << "," << legend.y() << " " << legend.width()
                                           << "x" << legend.height() << " outside the axis at " << size.width();
        // This bound is looser than the third the legend aims at: on an axis 900 pixels wide it
        // allows 450, where a third would be 300.
        EXPECT_LE(legend.width(), axis.width() / 2) << "the curves stay visible beside the legend";
        const int listed = plot->legend->itemCount();
        // With at least two entries there is a curve listed even when the last entry is the note.
        ASSERT_GT(listed, 1);
        QCPAbstractLegendItem* last = plot->legend->item(listed - 1);
        // The type of the last entry tells the two cases apart: a plottable item means the list
        // ran to its end, anything else has to be the note.
        if (qobject_cast<QCPPlottableLegendItem*>(last)) {
            EXPECT_EQ(listed, curves) << "every curve listed";
        } else {
            EXPECT_EQ(last->objectName(), QStringLiteral("ProfileLegendNote"));
            // The note takes one entry itself, so listed - 1 curves are shown. With 90 curves and
            // 21 entries, 20 are listed and the note reads "+70 more".
            EXPECT_EQ(last->property("text").toString(), QStringLiteral("\u2026 +%1 more").arg(curves - (listed - 1)))
                << "the note counts what is left out";
        }
    }
    if (!testsupport::screenshotDir().isEmpty())
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-legend"));
}

// A line whose TEM channels sit in a separate ".tem" file beside the project gets them attached
// the first time the profile shows it.
TEST_F(ProfileFeedTest, AttachesALinesSeparateTemFile)
{
    const QString folder = makeSurvey(3, 120);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureProfileWindow();
    ProfileWindow* w = profile(window);
    ASSERT_NE(w, nullptr);

    // Line 2's channels written out as a TEM file named after the line, then taken off the line.
    core::ProjectDataset dataset = window->dataModel()->dataset();
    // The export goes to a folder of its own, so the project folder receives only the one file
    // copied there below.
    const QString exported = temp.filePath(QStringLiteral("tem-out"));
    ASSERT_TRUE(QDir().mkpath(exported));
    const qirdata::TemExportResult result = qirdata::exportTemFiles(dataset, exported, {});
    ASSERT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    // Falls back to the name when the line has no id. The result must agree with the way the
    // exporter begins its file names, or no file is found below.
    const QString lineId = dataset.lines.at(2).id.isEmpty() ? dataset.lines.at(2).name : dataset.lines.at(2).id;
    QString source;
    for (const QString& file : result.files)
        if (QFileInfo(file).fileName().startsWith(lineId + QStringLiteral("_Z")))
            source = file;
    ASSERT_FALSE(source.isEmpty()) << "no Z file for line " << lineId.toStdString();
    // The file takes the base name of the line's path, not the exporter's name, because that is
    // how it is matched to the line. completeBaseName drops the last suffix only, so "a.b.csv"
    // becomes "a.b.tem".
    const QString temFile =
        QDir(folder).filePath(QFileInfo(dataset.linePathAt(2)).completeBaseName() + QStringLiteral(".tem"));
    ASSERT_TRUE(QFile::copy(source, temFile));
    for (core::Station& station : dataset.lines[2].stations)
        station.series.removeIf([](const core::StationSeries& s) { return s.kind == core::kTemSeriesKind; });
    // Confirms that the channels are really gone, so finding them on the line later can only mean
    // that they were read back from the file.
    ASSERT_FALSE(dataset.lines.at(2).hasTemSeries());

    // The file is in place and the line is active before the stripped dataset goes in, so the
    // replacement finds everything the attachment needs.
    store().setActiveLine(dataset.linePathAt(2));
    window->dataModel()->replaceDataset(dataset);
    waitForProfileSeries(window);
    // Fetched from the model after the wait. The local dataset is the stripped copy and never
    // gains the channels.
    const core::Line& attached = window->dataModel()->dataset().lines.at(2);
    EXPECT_TRUE(attached.hasTemSeries()) << "the file's channels are on the line";
    const QList<ui::ProfileSeries>& shown = ProfileWindowProbe::series(w);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first().kind, 1) << "TEM channels, not only the elevation";
    // Only the Z file was copied beside the project, so the first attached series has to be of
    // that component.
    EXPECT_EQ(shown.first().component, QStringLiteral("Z"));
}

// A palette chosen in Section tools > Colour Mapping, and its inversion, recolour the profile's
// curves at once, with the sections, not at the next line.
TEST_F(ProfileFeedTest, APaletteChosenInTheSectionToolsRecoloursTheProfileAtOnce)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(3, 150, &w);
    ASSERT_NE(w, nullptr);
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    mainwindow::LeftColumn* column = window->controlColumns().left().controlColumn();
    ASSERT_TRUE(column && column->paletteCombo && column->invert);
    QComboBox* palettes = column->paletteCombo;
    // Sets the baseline: the profile and the sections agree before anything is chosen, so a later
    // mismatch comes from the change of palette.
    ASSERT_EQ(gateEndColours(w), paletteEnds(pipeline->sectionPalette())) << "the profile starts in the sections' palette";

    for (const char* name : {"CET-D01A", "CET-I2"}) {
        const int index = palettes->findText(QString::fromLatin1(name));
        ASSERT_GE(index, 0) << name;
        palettes->setCurrentIndex(index);
        ASSERT_TRUE(waitForIdle(window));
        // The table is loaded from the path in the combo's item data with the stored inversion,
        // which gives the same order of colours the sections should be using.
        const LutColourTable chosen = loadLut(palettes->itemData(index).toString(), store().sectionGroup().invertLut);
        ASSERT_EQ(pipeline->sectionPalette(), chosen) << name;
        EXPECT_EQ(gateEndColours(w), paletteEnds(chosen)) << name;
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-palette-%1").arg(QString::fromLatin1(name).toLower()));
    }
    // Taken in the last palette of the loop, CET-I2, and kept by value, so it still holds the old
    // order after the click.
    const std::pair<QRgb, QRgb> before = gateEndColours(w);
    column->invert->click();
    ASSERT_TRUE(waitForIdle(window));
    EXPECT_EQ(gateEndColours(w), std::make_pair(before.second, before.first)) << "the gates run the other way round";
    // The swap alone would also pass if only the profile had turned round; this ties it to the
    // palette the sections now use.
    EXPECT_EQ(gateEndColours(w), paletteEnds(pipeline->sectionPalette()));
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-profile-palette-cet-i2-inverted"));
}

// The application's default palette changed in Project > Settings... reaches every view that
// shows it at once: the sections, the profile's curves and the Model panel's station.
TEST_F(ProfileFeedTest, TheDefaultPaletteFromTheSettingsDialogReachesEveryViewAtOnce)
{
    ProfileWindow* w = nullptr;
    MainWindow* window = openWithProfile(3, 150, &w);
    ASSERT_NE(w, nullptr);
    // A palette chosen for the sections themselves would take the place of the default, and the
    // change made in the dialog would then not show.
    ASSERT_TRUE(store().sectionGroup().colourLutPath.trimmed().isEmpty()) << "the sections use the default palette";
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pipeline->plots()[0].renderedLine >= 0; }, 30000));
    ui::StationCdiWidget* model = window->controlColumns().right().stationCdiWidget();
    ASSERT_NE(model, nullptr);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    const int active = int(dataset.linePaths().indexOf(store().activeLine()));
    ASSERT_GE(active, 0);
    // Puts a station into the Model panel, which needs one to have a picture to compare before and
    // after.
    window->stationCdi().showCursorStation(dataset.linePathAt(active), dataset.lines.at(active).stations.at(60).station);
    ASSERT_TRUE(model->hasData()) << model->message().toStdString();
    // The size is fixed before the first picture, so the later comparison is about the colours and
    // not about a different layout.
    model->resize(300, 400);
    const QImage modelBefore = model->grab().toImage();

    QComboBox* palettes = window->controlColumns().left().controlColumn()->paletteCombo;
    // If the palette is missing, findText gives -1 and the item data is an empty string, which the
    // next assertion catches.
    const QString chosenPath = palettes->itemData(palettes->findText(QStringLiteral("CET-I2"))).toString();
    ASSERT_FALSE(chosenPath.isEmpty());
    const LutColourTable chosen = loadLut(chosenPath, store().sectionGroup().invertLut);
    // The new palette has to differ from the present one, or the checks at the end would pass
    // without any change.
    ASSERT_NE(chosen, pipeline->sectionPalette());

    QAction* settingsEntry = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ProjectMenu"))->actions())
        if (action->text() == QLatin1String("&Settings..."))
            settingsEntry = action;
    ASSERT_NE(settingsEntry, nullptr);
    bool answered = false;
    // Set up before the menu entry is triggered, because a modal dialog holds the caller until it
    // closes. Returning false says that the dialog was not answered.
    testsupport::onModals([&](QWidget* modal) {
        if (modal->objectName() != QLatin1String("SchemaPreferencesDialog"))
            return false;
        auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("application/defaultSectionLut"));
        auto* buttons = modal->findChild<QDialogButtonBox*>(QStringLiteral("SettingsButtons"));
        if (!edit || !buttons)
            return false;
        edit->setText(chosenPath);
        answered = true;
        // The click is queued and not made here, so this handler returns first and the dialog
        // closes from its own event loop.
        QTimer::singleShot(0, buttons->button(QDialogButtonBox::Ok), &QPushButton::click);
        return true;
    });
    settingsEntry->trigger();
    // The handler captures local variables by reference, so it must not stay armed after this
    // point.
    testsupport::disarmModalSteps();
    ASSERT_TRUE(answered);
    // Checks that the dialog stored the value before looking at the views, which separates a
    // setting that was not saved from a view that did not follow.
    ASSERT_EQ(store().defaultSectionLut(), chosenPath);
    ASSERT_TRUE(waitForIdle(window));

    EXPECT_EQ(pipeline->sectionPalette(), chosen) << "the sections";
    EXPECT_EQ(pipeline->plots()[0].raster->colourTable(), chosen) << "the first section's picture";
    EXPECT_EQ(gateEndColours(w), paletteEnds(chosen)) << "the profile's curves";
    EXPECT_TRUE(model->hasData()) << model->message().toStdString();
    // The panel's colour table is not read directly. A changed picture of the same station at the
    // same size stands for the new palette.
    EXPECT_NE(model->grab().toImage(), modelBefore) << "the Model panel's station";
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-default-palette-from-settings"));
    testsupport::saveScreenshot(model, QStringLiteral("mainwindow-default-palette-from-settings-model-panel"));
}

}  // namespace shelltest
