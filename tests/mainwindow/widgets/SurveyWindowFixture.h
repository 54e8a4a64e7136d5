#pragma once

#include "WindowFixture.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/ProjectDataset.h"
#include "mainwindow/project/ProjectController.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/PlanMapWindow.h"
#include "grid/widgets/TilvaneWindow.h"
#include "mainwindow/widgets/GridWindowView.h"
#include "mainwindow/widgets/PlanMapWindowView.h"

namespace shelltest {

// A window with the program's own neighbours on a generated survey.
class SurveyWindowTest : public WindowTest {
protected:
    // Generates the survey and makes it the settings' project folder.
    QString makeSurvey(int lines, int stations)
    {
        QString error;
        testsupport::SurveyProjectOptions options;
        options.lines = lines;
        options.stations = stations;
        const QString folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")), options, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        store().setProjectFolder(folder);
        return folder;
    }

    // A row on the line plot that draws the stations' northing; its channel.
    static LinePlotWindow::Channel plotNorthing(LinePlotWindow* linePlot)
    {
        linePlot->addField();
        LinePlotWindow::Channel northing = linePlot->rows().at(0).channels.at(0);
        northing.source = LinePlotWindow::Core;
        northing.name = QStringLiteral("core:northing");
        linePlot->updateChannel(0, northing, true);
        return northing;
    }

    // The dataset with each station's first TEM series copied under a second component (the first
    // one's name + "2"), so every line changes; that component's name.
    static core::ProjectDataset withSecondTemComponent(core::ProjectDataset dataset, QString* component)
    {
        for (core::Line& line : dataset.lines)
            for (core::Station& station : line.stations)
                for (const core::StationSeries& series : QList<core::StationSeries>(station.series))
                    if (series.kind == core::kTemSeriesKind) {
                        core::StationSeries copy = series;
                        *component = series.metadata.value(QStringLiteral("component")).toString() + QStringLiteral("2");
                        copy.metadata.insert(QStringLiteral("component"), *component);
                        station.series.append(copy);
                        break;
                    }
        return dataset;
    }

    // The plan map's window at 1000 x 700 with its left panel, fitted to the data; only when
    // pictures are asked for.
    static void savePlanMapPicture(MainWindow* window, PlanMapWindow* map, const QString& name)
    {
        if (testsupport::screenshotDir().isEmpty())
            return;
        map->setLeftPanelVisible(true);
        window->viewFeeds().planMapWindow()->window()->resize(1000, 700);
        QTest::qWait(200);
        map->resetView();
        QTest::qWait(300);
        testsupport::saveScreenshot(window->viewFeeds().planMapWindow()->window(), name);
    }

    // Opens the folder and waits for its first load and hydration.
    MainWindow* openSurveyFolder(const QString& folder, QSize size)
    {
        Fakes::uninstall();
        return showSurveyWindow(folder, size);
    }

    // A window made by the installed neighbours, shown once its first load and hydration are done.
    MainWindow* showSurveyWindow(const QString& folder, QSize size) { return openLoadedWindow(folder, size); }

    // The window's own plan map and grid windows: they float in windows of their own, outside the
    // main window's children.
    static PlanMapWindow* ownPlanMap(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::PlanMapWindowView*>(window->viewFeeds().planMapWindow());
        return view ? view->planMap() : nullptr;
    }
    static TilvaneWindow* ownGridWindow(MainWindow* window)
    {
        auto* view = qobject_cast<mainwindow::GridWindowView*>(window->viewFeeds().tilvaneWindow());
        return view ? view->gridWindow() : nullptr;
    }

    // The profile's series are built on a worker: waits until the newest request's are shown.
    static void waitForProfileSeries(const MainWindow* window)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window->viewFeeds().profileSeriesBuilding(); }, 20000));
    }
};

}  // namespace shelltest
