#pragma once

#include "mainwindow/project/ProjectController.h"

#include "FakeNeighbours.h"

#include "common/ModalSteps.h"

#include "core/DataModel.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"
#include "settings/SettingsLocation.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace shelltest {

// The View menu's entry of that text; null when there is none.
inline QAction* viewMenuEntry(MainWindow* window, const QString& text)
{
    for (QAction* top : window->menuBar()->actions()) {
        if (!top->menu() || top->text() != QLatin1String("&View"))
            continue;
        for (QAction* action : top->menu()->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// A window on a fresh, empty project folder with recording neighbours.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        QDir().mkpath(projectFolder());
        settings::AppSettings& s = store();
        s.setProjectFolder(projectFolder());
        s.save();
        QSettings app(settings::applicationSettingsFilePath(), QSettings::IniFormat);
        app.clear();
        app.sync();
        fakes.install();
    }

    void TearDown() override
    {
        testsupport::disarmModalSteps();
        windows.clear();
        Fakes::uninstall();
        store().save();
        store().io().setProjectFolder(QString());
    }

    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    QString projectFolder() const { return temp.filePath(QStringLiteral("project")); }

    // A new window, shown when asked; the first load runs once the event loop turns.
    MainWindow* makeWindow(bool show = true, QSize size = QSize(1280, 720))
    {
        // The first show takes the stored placement: the asked size, not maximised.
        store().setWindowMaximized(false);
        store().setWindowX(0);
        store().setWindowY(0);
        store().setWindowWidth(size.width());
        store().setWindowHeight(size.height());
        windows.push_back(std::make_unique<MainWindow>(0, projectFolder(), nullptr));
        MainWindow* window = windows.back().get();
        window->resize(size);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        }
        return window;
    }

    // A window on that folder at that size (stored so, not maximised), shown once its first load
    // and hydration are done.
    MainWindow* openLoadedWindow(const QString& folder, QSize size)
    {
        store().setWindowMaximized(false);
        store().setWindowWidth(size.width());
        store().setWindowHeight(size.height());
        windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
        MainWindow* window = windows.back().get();
        window->resize(size);
        window->show();
        const mainwindow::project::ProjectController* controller = window->projectController();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 20000));
        return window;
    }

    static void settle(int ms = 50) { QTest::qWait(ms); }

    // The window's deferred work has run: panel alignment, the visible lines' and viewed ranges'
    // refreshes, the line loads they start, the sections' renders and the profile's series. A step's
    // effects are waited for so, not for a time.
    static bool windowIdle(MainWindow* window)
    {
        for (const char* name : {"panelAlignTimerShort", "panelAlignTimerLong", "visibleLinesTimer", "viewedRangeTimer"}) {
            const auto* timer = window->findChild<QTimer*>(QLatin1String(name));
            if (timer && timer->isActive())
                return false;
        }
        const auto& sections = window->neighbours().sections;
        return window->projectController()->lineLoadWatchers().isEmpty() && !window->viewFeeds().profileSeriesBuilding()
               && !(sections && sections->renderInFlight());
    }
    // Waits until windowIdle (and `alsoIdle`, when given) and stays so once what the deferred work
    // posted is delivered.
    static bool waitForIdle(MainWindow* window, int timeoutMs = 20000, const std::function<bool()>& alsoIdle = {})
    {
        const auto idle = [&] { return windowIdle(window) && (!alsoIdle || alsoIdle()); };
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && QTest::qWaitFor(idle, int(deadline.remainingTime()))) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            if (idle())
                return true;
        }
        return false;
    }

    QTemporaryDir temp;
    Fakes fakes;
    std::vector<std::unique_ptr<MainWindow>> windows;
};

}  // namespace shelltest
