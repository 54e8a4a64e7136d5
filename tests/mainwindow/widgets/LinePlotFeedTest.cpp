// The line plot of an opened project: it follows the active line and draws the curves the
// window's provider builds from that line.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/ChannelNames.h"
#include "mainwindow/LinePlotData.h"
#include "mainwindow/SectionViewExtents.h"
#include "mainwindow/SectionViewRect.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "ui/common/TauSettings.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "views/lineplot/widgets/LinePlotWindow.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>


namespace shelltest {

class LinePlotFeedTest : public SurveyWindowTest {};

TEST_F(LinePlotFeedTest, DrawsTheActiveLinesChannels)
{
    const QString folder = makeSurvey(3, 120);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(view, nullptr) << "the program's line plot, not a stand-in";
    LinePlotWindow* plot = view->linePlotWindow();

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    for (int line : {2, 0}) {
        store().setActiveLine(dataset.linePathAt(line));
        // Refreshes at once, so the checks below need not wait for the plot's timer.
        window->viewFeeds().refreshLinePlotData();
        const core::Line& shown = window->dataModel()->dataset().lines.at(line);
        const QStringList names = mainwindow::coreChannelNames(shown);
        ASSERT_FALSE(names.isEmpty());
        plot->setActiveRow(0);
        // The field is added on the first turn; on the second, row 0 still has its channel and
        // that one is updated.
        if (plot->rows().at(0).channels.isEmpty())
            plot->addField();
        // This is a copy. Changing it does nothing to the plot until updateChannel hands it back.
        LinePlotWindow::Channel channel = plot->rows().at(0).channels.at(0);
        channel.source = LinePlotWindow::Core;
        channel.name = names.contains(QStringLiteral("Z_CH05")) ? QStringLiteral("Z_CH05") : names.first();
        plot->updateChannel(0, channel, true);
        ASSERT_FALSE(plot->rowPlots().isEmpty());
        ASSERT_FALSE(plot->rowPlots().at(0).curves.isEmpty());
        // The expected curve comes from the program's own curve function applied to the model's
        // line, so this test checks that the right line and channel reach the plot, not how the
        // curve is calculated.
        const mainwindow::LinePlotCurve expected = mainwindow::coreChannelCurve(shown, channel.name);
        // Without this, two empty curves would compare equal and the test would pass with nothing
        // drawn.
        ASSERT_FALSE(expected.points.isEmpty());
        EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).points, expected.points) << line;
    }

    if (!testsupport::screenshotDir().isEmpty()) {
        // The line the sections show, so all three panels share its stations.
        store().setActiveLine(dataset.linePathAt(0));
        window->viewFeeds().refreshLinePlotData();
        QTest::qWait(300);
        if (const auto slot = window->neighbours().sections->firstPopulatedSlot()) {
            const core::Line& l0 = window->dataModel()->dataset().lines.at(0);
            qInfo() << "SECDEBUG" << slot->viewRect << l0.stations.first().station << l0.stations.last().station
                    << l0.stations.first().demElevation.value_or(-1);
        }
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-lineplot-active-line"));
    }
}

// Before any field is added, the plot spans the stations of the line it shows, not an empty 0 to 1.
TEST_F(LinePlotFeedTest, AnEmptyRowSpansTheLinesStations)
{
    const QString folder = makeSurvey(2, 120);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(view, nullptr);
    LinePlotWindow* plot = view->linePlotWindow();
    window->viewFeeds().refreshLinePlotData();
    ASSERT_EQ(plot->rows().size(), 1);
    EXPECT_TRUE(plot->rows().first().channels.isEmpty()) << "a new project's plot has no field";
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    // The position in linePaths is also the position in lines. An active line that is not in the
    // dataset gives -1, which the next check stops before it is used as an index.
    const int shown = int(dataset.linePaths().indexOf(store().activeLine()));
    ASSERT_GE(shown, 0);
    const core::Line& line = dataset.lines.at(shown);
    ASSERT_TRUE(plot->hasStationRange());
    // A line's stations may run downwards, so its first station is not necessarily the smallest;
    // the plot's range is expected in ascending order either way.
    EXPECT_DOUBLE_EQ(plot->stationMin(), std::min(line.stations.first().station, line.stations.last().station));
    EXPECT_DOUBLE_EQ(plot->stationMax(), std::max(line.stations.first().station, line.stations.last().station));
    // The axis must match the plot's station range exactly, with no margin added at the ends.
    const QCPRange axis = plot->rowPlots().first().plot->xAxis->range();
    EXPECT_DOUBLE_EQ(axis.lower, plot->stationMin());
    EXPECT_DOUBLE_EQ(axis.upper, plot->stationMax());
}

// F3 and F4 step the active line: the profile, the line plot and the sections show the new line,
// and the line plot's station axis spans what the profile shows without a "Fit line".
TEST_F(LinePlotFeedTest, LineStepsMoveProfileLinePlotAndSectionsTogether)
{
    testsupport::SurveyProjectOptions options;
    options.lines = 4;
    options.stations = 120;
    options.stationFromEasting = true;  // each line its own stations
    QString error;
    const QString folder =
        testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    // The project settings are filled in by hand here because the survey is made with its own
    // options rather than through makeSurvey.
    store().setProjectFolder(folder);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureProfileWindow();
    window->viewFeeds().ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(view, nullptr);
    LinePlotWindow* plot = view->linePlotWindow();
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    QAction* previous = nullptr;
    QAction* next = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ViewMenu"))->actions()) {
        if (action->text() == QStringLiteral("Previous Line"))
            previous = action;
        if (action->text() == QStringLiteral("Next Line"))
            next = action;
    }
    // Both entries are found by their menu text, so a renamed entry stops the test here rather
    // than at a null pointer in the loop.
    ASSERT_TRUE(previous && next);
    // The northing on the plot, so its curve tells which line it draws.
    plot->addField();
    // The variable dem carries the core:northing channel; the loop below uses its name again to
    // build the expected curve.
    LinePlotWindow::Channel dem = plot->rows().at(0).channels.at(0);
    dem.source = LinePlotWindow::Core;
    dem.name = QStringLiteral("core:northing");
    plot->updateChannel(0, dem, true);

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    auto* selector = window->findChild<QComboBox*>(QStringLiteral("ActiveSurveyLineCombo"));
    ASSERT_NE(selector, nullptr);
    ASSERT_EQ(selector->count(), 4);
    // Fixes the starting point that the steps below are counted from.
    selector->setCurrentIndex(0);
    // Starting at entry 0 the steps lead to 1, 2, 1, 2 and 3. That covers both directions and a
    // return to a line shown before, and it stays within the four lines, so stepping past either
    // end is not exercised.
    for (QAction* step : {next, next, previous, next, next}) {
        const int entry = selector->currentIndex() + (step == next ? 1 : -1);
        step->trigger();
        // The selector has to move during the trigger itself, so there is no wait here; the views
        // that load their data later are waited for below.
        ASSERT_EQ(selector->currentIndex(), entry);
        ASSERT_EQ(store().activeLine(), selector->currentData().toString()) << "the step made its line active";
        // The sections take over the new line some time after the step. The test for assignedLine
        // >= 0 comes before the path lookup, so a slot without a line is not used as an index.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().assignedLine >= 0
                      && dataset.linePathAt(pipeline->plots().first().assignedLine) == store().activeLine(); },
            20000))
            << "the sections show the stepped line";
        const QString active = store().activeLine();
        const int index = int(dataset.linePaths().indexOf(active));
        ASSERT_GE(index, 0);
        const core::Line line = window->dataModel()->dataset().lines.at(index);  // a copy: loads replace the dataset
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->viewFeeds().profileLinePath() == active; }, 20000))
            << "the profile shows the stepped line";
        // Built from the copied line, so it stays valid if a load replaces the dataset while the
        // test waits for the plot.
        const mainwindow::LinePlotCurve expected = mainwindow::coreChannelCurve(line, dem.name);
        ASSERT_FALSE(plot->rowPlots().isEmpty());
        // The line plot refreshes on its timer.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return !plot->rowPlots().at(0).curves.isEmpty()
                    && plot->rowPlots().at(0).curves.at(0).points == expected.points;
            },
            5000))
            << "the line plot draws it";
        auto* profilePlot = window->findChild<QCustomPlot*>(QStringLiteral("ProfileMainPlot"));
        ASSERT_NE(profilePlot, nullptr);
        // A station stands at the same screen position in both plots, however wide each plot is.
        // The line plot takes the profile's range from a queued sync: wait for it, not a fixed time.
        QCPRange shown;
        // These variables live outside the lambda, so the checks after the wait see the values of
        // its last poll, and a timeout still reports real numbers.
        std::pair<double, double> aligned;
        // Stays 0 until both plot areas have been valid once, which the check after the wait uses
        // to tell a missing plot area from a wrong range.
        double perPixel = 0;
        const auto rangesAgree = [&] {
            shown = profilePlot->xAxis->range();
            const QRect profileArea = window->neighbours().views->profilePlotAreaGlobalRect();
            const QRect lineArea = window->neighbours().views->linePlotAreaGlobalRect();
            if (!profileArea.isValid() || !lineArea.isValid())
                return false;
            // The same screen position must mean the same station in both plots. If the profile
            // shows 0 to 1000 across 500 px, a pixel is 2 units wide, and a line plot area
            // reaching 50 px further on both sides has to span -100 to 1100.
            aligned = mainwindow::stationRangeForPlotArea(profileArea, shown.lower, shown.upper, lineArea);
            // One screen pixel of the profile in station units is the tolerance, since the plot
            // areas are whole-pixel rectangles.
            perPixel = shown.size() / profileArea.width();
            return std::abs(plot->stationMin() - aligned.first) <= perPixel
                && std::abs(plot->stationMax() - aligned.second) <= perPixel;
        };
        EXPECT_TRUE(QTest::qWaitFor(rangesAgree, 5000));
        ASSERT_GT(perPixel, 0) << "both plots have a plot area";
        // Repeats the comparison of the wait on the last values polled, so a failure prints the
        // two ranges instead of just a timeout.
        EXPECT_NEAR(plot->stationMin(), aligned.first, perPixel) << "the line plot spans the profile's stations";
        EXPECT_NEAR(plot->stationMax(), aligned.second, perPixel);
        // Together with the next check this asks that the profile's range and the line's stations
        // overlap, not that the whole line is in view. With a line from 2000 to 3000, a range of
        // 1500 to 2500 passes and one of 0 to 1000 fails.
        EXPECT_LE(shown.lower, std::max(line.stations.first().station, line.stations.last().station))
            << "the profile spans the stepped line";
        EXPECT_GE(shown.upper, std::min(line.stations.first().station, line.stations.last().station));
    }

    if (!testsupport::screenshotDir().isEmpty()) {
        QTest::qWait(300);
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-line-step"));
    }
}

// A project whose stored section view lies on stations its lines no longer have (the stations were
// distances when it was stored and are eastings now, as after a reassignment and restart): the
// first display fits the shown line, so the sections, the profile and the line plot are not empty.
TEST_F(LinePlotFeedTest, AStaleStoredRangeGivesWayToTheShownLine)
{
    testsupport::SurveyProjectOptions options;
    options.lines = 3;
    options.stations = 120;
    // Puts the lines on easting stations, which is what makes the range stored below miss them.
    options.stationFromEasting = true;
    QString error;
    const QString folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(folder);
    // Stored before the window is opened, so the window finds this rectangle as the project's last
    // view. It covers stations 8400 to 11900.
    mainwindow::persistSectionViewRect(store(), QRectF(QPointF(8400.0, -5000.0), QPointF(11900.0, 5000.0)));

    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->viewFeeds().ensureProfileWindow();
    window->viewFeeds().ensureLinePlotWindow();
    waitForProfileSeries(window);
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(view, nullptr);
    LinePlotWindow* plot = view->linePlotWindow();
    auto* profilePlot = window->findChild<QCustomPlot*>(QStringLiteral("ProfileMainPlot"));
    ASSERT_NE(profilePlot, nullptr);

    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    std::optional<mainwindow::SectionSlotView> slot;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Waits for renderedLine and not just for a populated slot, because the test needs the
            // line that has really been drawn.
            slot = pipeline->firstPopulatedSlot();
            return slot && !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0;
        },
        20000));
    // Copied, because the waits that follow may let a load replace the dataset.
    const core::Line line = window->dataModel()->dataset().lines.at(pipeline->plots().first().renderedLine);
    ASSERT_FALSE(line.stations.isEmpty());
    const double first = std::min(line.stations.first().station, line.stations.last().station);
    const double last = std::max(line.stations.first().station, line.stations.last().station);
    // The overlap checks at the end mean something only if the stored range lies wholly below the
    // line's first station; otherwise a view left on the old range could pass them.
    ASSERT_GT(first, 11900.0) << "the survey's stations are eastings, away from the stored range";
    QTest::qWait(300);  // the queued syncs between sections, profile and line plot

    // Fetched again, because the view rectangle taken during the wait may be older than the syncs
    // that have run since.
    slot = pipeline->firstPopulatedSlot();
    ASSERT_TRUE(slot.has_value());
    const QCPRange profileRange = profilePlot->xAxis->range();
    const struct {
        const char* view;
        double lower;
        // Normalised so that left is the smaller station even if the rectangle has a negative
        // width.
        double upper;
    } shown[] = {
        {"section", slot->viewRect.normalized().left(), slot->viewRect.normalized().right()},
        {"profile", profileRange.lower, profileRange.upper},
        {"line plot", plot->stationMin(), plot->stationMax()},
    };
    for (const auto& s : shown) {
        // Two ranges overlap when each starts before the other ends. A view still on 8400 to 11900
        // would pass this first check but fail the second, as its upper end lies below the line's
        // first station.
        EXPECT_LT(s.lower, last) << s.view << " shows " << s.lower << " to " << s.upper;
        EXPECT_GT(s.upper, first) << s.view << " shows " << s.lower << " to " << s.upper;
    }
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-stale-stored-range"));
}

// The stations' DEM, as the import read it from the survey's Elevation field, is a core
// channel of the line plot, drawn station by station.
TEST_F(LinePlotFeedTest, DrawsTheImportedDem)
{
    const QString folder = makeSurvey(2, 90);
    MainWindow* window = openSurveyFolder(folder, QSize(1200, 800));
    window->viewFeeds().ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(view, nullptr);
    LinePlotWindow* plot = view->linePlotWindow();
    // Uses the second line.
    store().setActiveLine(window->dataModel()->dataset().linePathAt(1));
    window->viewFeeds().refreshLinePlotData();
    const core::Line& line = window->dataModel()->dataset().lines.at(1);
    const QString dem = QStringLiteral("core:dem");
    ASSERT_TRUE(mainwindow::coreChannelNames(line).contains(dem));

    plot->setActiveRow(0);
    if (plot->rows().at(0).channels.isEmpty())
        plot->addField();
    LinePlotWindow::Channel channel = plot->rows().at(0).channels.at(0);
    channel.source = LinePlotWindow::Core;
    channel.name = dem;
    plot->updateChannel(0, channel, true);
    ASSERT_FALSE(plot->rowPlots().isEmpty());
    ASSERT_FALSE(plot->rowPlots().at(0).curves.isEmpty());

    // Built station by station instead of with the program's curve function, so unlike the first
    // test this one also checks the values and the order of the curve's points.
    QList<QPointF> expected;
    for (const core::Station& s : line.stations) {
        ASSERT_TRUE(s.demElevation.has_value());
        // Compared exactly, since both numbers are expected to be the one value read from the
        // Elevation field.
        EXPECT_EQ(*s.demElevation, s.rl) << "the Elevation field is the DEM";
        expected.append(QPointF(s.station, *s.demElevation));
    }
    // The curve is expected in ascending station order, whichever way the line runs. The stable
    // sort keeps stations with equal values in their original order, so the exact comparison below
    // is well defined for them too.
    std::stable_sort(expected.begin(), expected.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).points, expected);
    if (!testsupport::screenshotDir().isEmpty()) {
        QTest::qWait(200);
        testsupport::saveScreenshot(window->viewFeeds().linePlotWindow()->window(), QStringLiteral("lineplot-imported-dem"));
    }
}


// After a large data change the line plot's Tau fields come from a worker: the plot keeps its Tau
// fields and curves until the scan arrives, then offers what a scan on the spot gives and redraws.
TEST_F(LinePlotFeedTest, ALargeTauRescanArrivesFromAWorker)
{
    const QString folder = makeSurvey(3, 120);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    // The Tau field name put together further down, ending in CH03-CH10, depends on this range
    // from 3 to 10.
    ui::saveTauRanges({{3, 10}});  // the project's own
    ui::saveTauComponents({});
    window->viewFeeds().ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->viewFeeds().linePlotWindow());
    ASSERT_NE(view, nullptr);
    LinePlotWindow* plot = view->linePlotWindow();
    mainwindow::TauProductCache& tau = window->viewFeeds().linePlotTau();
    window->viewFeeds().refreshLinePlotData();
    // The first scan must be over before the field list is taken, otherwise the list kept as the
    // earlier state could be incomplete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tau.isScanning(); }, 20000));
    const QStringList before = plot->fieldChoices(LinePlotWindow::Tau);
    ASSERT_FALSE(before.isEmpty());
    plot->setActiveRow(0);
    if (plot->rows().at(0).channels.isEmpty())
        plot->addField();
    LinePlotWindow::Channel channel = plot->rows().at(0).channels.at(0);
    channel.source = LinePlotWindow::Tau;
    channel.name = before.first();
    plot->updateChannel(0, channel, true);
    ASSERT_FALSE(plot->rowPlots().at(0).curves.isEmpty());
    ASSERT_FALSE(plot->rowPlots().at(0).curves.at(0).points.isEmpty());

    // Every station gains a second component: every line changes.
    QString component;
    // The call also returns the name of the added component, from which the name of a field that
    // has no product yet is made.
    const core::ProjectDataset changed = withSecondTemComponent(window->dataModel()->dataset(), &component);
    // Lowers the limit so far that this small survey counts as a large change and its rescan goes
    // to the worker.
    tau.setBackgroundThreshold(1);
    window->dataModel()->replaceDataset(changed);
    window->viewFeeds().refreshLinePlotData();
    // The test does not wait for events between the refresh and the checks up to the next wait, so
    // they look at the plot while the scan is still under way.
    EXPECT_TRUE(tau.isScanning());
    EXPECT_EQ(plot->fieldChoices(LinePlotWindow::Tau), before) << "kept until the scan arrives";
    EXPECT_FALSE(plot->rowPlots().at(0).curves.at(0).points.isEmpty()) << "drawn from the products held";
    // A field of the new component has no product yet; the arrival draws it.
    channel.name = component + QStringLiteral(" Tau CH03-CH10");
    plot->updateChannel(0, channel, true);
    // Empty is right here: the products still held are from the old dataset, which lacks this
    // component.
    EXPECT_TRUE(plot->rowPlots().at(0).curves.at(0).points.isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !tau.isScanning(); }, 20000));
    // A scan made on the spot from the same dataset and settings gives the reference. The lists
    // are compared as a whole, so the worker's result must agree in order as well as in content.
    QStringList expected;
    for (const mainwindow::TauProduct& product : mainwindow::collectTauProducts(
             window->dataModel()->dataset(), ui::loadTauRanges(), ui::loadTauComponents()))
        expected.append(product.label);
    EXPECT_EQ(plot->fieldChoices(LinePlotWindow::Tau), expected);
    // Makes sure that the search by label below finds a product; without a match it would leave an
    // empty one.
    ASSERT_TRUE(expected.contains(channel.name)) << expected.join(", ").toStdString();
    const core::ProjectDataset& now = window->dataModel()->dataset();
    // If the active line is not found, indexOf gives -1 and the maximum turns it into 0, the first
    // line.
    const int shown = std::max(0, int(now.linePaths().indexOf(store().activeLine())));
    mainwindow::TauProduct product;
    for (const mainwindow::TauProduct& one : tau.held()->products)
        if (one.label == channel.name)
            product = one;
    // Calculated from the product the cache now holds, with the saved fit options, so the check
    // ties the drawn curve to the scan that arrived.
    const mainwindow::LinePlotCurve drawn = mainwindow::tauCurve(now.lines.at(shown), product, ui::loadTauFitOptions());
    ASSERT_FALSE(drawn.points.isEmpty());
    // The test has not asked for a refresh since the scan began, so the curve can have been filled
    // only by the arrival itself.
    EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).points, drawn.points) << "redrawn on arrival";
    if (!testsupport::screenshotDir().isEmpty())
        testsupport::saveScreenshot(plot, QStringLiteral("mainwindow-lineplot-tau-from-worker"));
    ui::saveTauRanges({});
}

}  // namespace shelltest
