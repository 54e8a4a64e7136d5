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
        testsupport::saveScreenshot(window, QStringLiteral("mainwindow-lineplot-active-line"));
    }
}

}  // namespace shelltest
