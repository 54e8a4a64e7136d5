// The line plot of an opened project: it follows the active line and draws the curves the
// window's provider builds from that line.
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/ChannelNames.h"
#include "mainwindow/LinePlotData.h"
#include "mainwindow/widgets/LinePlotWindowView.h"
#include "views/lineplot/widgets/LinePlotWindow.h"

#include <algorithm>


namespace shelltest {

class LinePlotFeedTest : public SurveyWindowTest {};

TEST_F(LinePlotFeedTest, DrawsTheActiveLinesChannels)
{
    const QString folder = makeSurvey(3, 120);
    MainWindow* window = openSurveyFolder(folder, QSize(1400, 900));
    window->ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->linePlotWindow());
    ASSERT_NE(view, nullptr) << "the program's line plot, not a stand-in";
    LinePlotWindow* plot = view->linePlotWindow();

    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    for (int line : {2, 0}) {
        store().setActiveLine(dataset.linePathAt(line));
        window->refreshLinePlotData();
        const core::Line& shown = window->dataModel()->dataset().lines.at(line);
        const QStringList names = mainwindow::coreChannelNames(shown);
        ASSERT_FALSE(names.isEmpty());
        plot->setActiveRow(0);
        if (plot->rows().at(0).channels.isEmpty())
            plot->addField();
        LinePlotWindow::Channel channel = plot->rows().at(0).channels.at(0);
        channel.source = LinePlotWindow::Core;
        channel.name = names.contains(QStringLiteral("Z_CH05")) ? QStringLiteral("Z_CH05") : names.first();
        plot->updateChannel(0, channel, true);
        ASSERT_FALSE(plot->rowPlots().isEmpty());
        ASSERT_FALSE(plot->rowPlots().at(0).curves.isEmpty());
        const mainwindow::LinePlotCurve expected = mainwindow::coreChannelCurve(shown, channel.name);
        ASSERT_FALSE(expected.points.isEmpty());
        EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).points, expected.points) << line;
    }

    if (!testsupport::screenshotDir().isEmpty()) {
        // The line the sections show, so all three panels share its stations.
        store().setActiveLine(dataset.linePathAt(0));
        window->refreshLinePlotData();
        QTest::qWait(300);
        if (const auto slot = window->neighbours().sections->firstPopulatedSlot()) {
            const core::Line& l0 = window->dataModel()->dataset().lines.at(0);
            qInfo() << "SECDEBUG" << slot->viewRect << l0.stations.first().station << l0.stations.last().station
                    << l0.stations.first().demElevation.value_or(-1);
        }
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-lineplot-active-line"));
    }
}

// The stations' DEM, as the import read it from the survey's Elevation field, is a core
// channel of the line plot, drawn station by station.
TEST_F(LinePlotFeedTest, DrawsTheImportedDem)
{
    const QString folder = makeSurvey(2, 90);
    MainWindow* window = openSurveyFolder(folder, QSize(1200, 800));
    window->ensureLinePlotWindow();
    auto* view = qobject_cast<mainwindow::LinePlotWindowView*>(window->linePlotWindow());
    ASSERT_NE(view, nullptr);
    LinePlotWindow* plot = view->linePlotWindow();
    store().setActiveLine(window->dataModel()->dataset().linePathAt(1));
    window->refreshLinePlotData();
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

    QList<QPointF> expected;
    for (const core::Station& s : line.stations) {
        ASSERT_TRUE(s.demElevation.has_value());
        EXPECT_EQ(*s.demElevation, s.rl) << "the Elevation field is the DEM";
        expected.append(QPointF(s.station, *s.demElevation));
    }
    std::stable_sort(expected.begin(), expected.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    EXPECT_EQ(plot->rowPlots().at(0).curves.at(0).points, expected);
    if (!testsupport::screenshotDir().isEmpty()) {
        QTest::qWait(200);
        testsupport::saveScreenshot(window->linePlotWindow()->window(), QStringLiteral("lineplot-imported-dem"));
    }
}

}  // namespace shelltest
