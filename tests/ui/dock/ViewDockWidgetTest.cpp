/*
 * Checks a dock widget whose view moves into a separate top-level window when it floats and back
 * into the dock when it is docked. DockFixture builds a main window with two such docks, and
 * floatInHost floats one and waits until its view has arrived in the host window. The tests then
 * compare both ends: the dock goes on answering for the view through its action, signals and host
 * queries while the host holds the widget. The last test needs no dock and looks at the title
 * buttons alone.
 */
#include "DockTestSupport.h"

#include "common/Screenshot.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/ViewDockWidget.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QStatusBar>
#include <QElapsedTimer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The parent owns the action. The fixture passes the main window, so the actions live as long as
// the docks whose title strips show them.
QAction* iconAction(QObject* parent, const QString& text, const QString& icon)
{
    auto* action = new QAction(text, parent);
    action->setIcon(QIcon(icon));
    action->setToolTip(text);
    return action;
}

// A main window with a central section stand-in, the Map view dock and a non-closable Section dock.
struct DockFixture {
    // Owns everything else in the fixture through Qt parenting; resetting it destroys both docks.
    std::unique_ptr<QMainWindow> main;
    ui::ViewDockWidget* map = nullptr;
    ui::ViewDockWidget* section = nullptr;
    QWidget* mapView = nullptr;
    // Kept so that tests can compare a button's default action with these very pointers.
    ui::ViewTitleActions actions;

    DockFixture()
    {
        main = std::make_unique<QMainWindow>();
        main->resize(1000, 700);
        main->setCentralWidget(new QLabel(QStringLiteral("Profile")));
        map = new ui::ViewDockWidget(QStringLiteral("Map"), main.get());
        // The object name is more than a label: host() below builds the name of the floating
        // window from it.
        map->setObjectName(QStringLiteral("PlanMapDock"));
        mapView = docktest::makeSurveyPlanView();
        map->setViewWidget(mapView);
        actions.leftPanel = iconAction(main.get(), QStringLiteral("Show left panel"), QStringLiteral(":/app/icons/panel-left.svg"));
        actions.rightPanel = iconAction(main.get(), QStringLiteral("Show right panel"), QStringLiteral(":/app/icons/panel-right.svg"));
        actions.maximize = iconAction(main.get(), QStringLiteral("Maximize view"), QStringLiteral(":/app/icons/maximize.svg"));
        actions.hide = iconAction(main.get(), QStringLiteral("Hide view"), QStringLiteral(":/app/icons/eye-off.svg"));
        map->setTitleActions(actions);
        main->addDockWidget(Qt::RightDockWidgetArea, map);

        section = new ui::ViewDockWidget(QStringLiteral("Section"), main.get());
        section->setObjectName(QStringLiteral("SectionDock"));
        // DockWidgetClosable is left out, which makes this the view that may not be hidden as the
        // last one.
        section->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        section->setViewWidget(new QLabel(QStringLiteral("CDI section")));
        main->addDockWidget(Qt::BottomDockWidgetArea, section);
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }

    // Looks among the application's top-level widgets because the host has no parent and cannot be
    // found from the main window. For the map the name is "PlanMapDockFloatingWindow". Hidden
    // windows are in that list too, so a result does not mean that the window is showing; null
    // means that none has been made yet.
    QMainWindow* host(ui::ViewDockWidget* dock) const
    {
        const QString name = dock->objectName() + QStringLiteral("FloatingWindow");
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* host = qobject_cast<QMainWindow*>(window); host && host->objectName() == name)
                return host;
        }
        return nullptr;
    }

    // After setFloating the view changes windows with a delay, so this waits for the host and for
    // its central widget; the host alone could still be empty.
    QMainWindow* floatInHost(ui::ViewDockWidget* dock) const
    {
        dock->setFloating(true);
        EXPECT_TRUE(docktest::waitFor([&] { return host(dock) && host(dock)->centralWidget(); }));
        return host(dock);
    }
};

TEST(ViewDockWidget, FloatingMovesTheViewIntoItsOwnWindowAndBack)
{
    DockFixture f;
    EXPECT_EQ(f.map->viewWidget(), f.mapView);
    // While docked, the dock counts as its own host.
    EXPECT_EQ(f.map->hostWindow(), f.map);
    QSignalSpy visibility(f.map, &QDockWidget::visibilityChanged);
    QMainWindow* host = f.floatInHost(f.map);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->isWindow());
    EXPECT_EQ(host->parentWidget(), nullptr) << "no transient of the main window, so it minimises alone";
    // The host does not count when Qt decides whether the last window has been closed, so a
    // floating view alone does not keep the application running.
    EXPECT_FALSE(host->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(host->windowTitle(), QStringLiteral("Map"));
    EXPECT_EQ(host->centralWidget(), f.mapView);
    EXPECT_EQ(f.map->viewWidget(), f.mapView);
    EXPECT_EQ(f.map->hostWindow(), host);
    EXPECT_TRUE(host->isVisible());
    // The dock is empty and hidden, yet the action, isHostVisible() and the last visibility signal
    // must all say "shown": they speak of the view, wherever it is. Code that asks the dock's own
    // isHidden() gets the other answer.
    EXPECT_TRUE(f.map->isHidden());
    EXPECT_TRUE(f.map->toggleViewAction()->isChecked());
    EXPECT_TRUE(f.map->isHostVisible());
    ASSERT_FALSE(visibility.isEmpty());
    EXPECT_TRUE(visibility.last().at(0).toBool());

    f.map->setWindowTitle(QStringLiteral("Plan map"));
    EXPECT_EQ(host->windowTitle(), QStringLiteral("Plan map"));

    // Unlike the plain setFloating, setViewFloating is checked without waiting, in both
    // directions.
    f.map->setViewFloating(false);
    EXPECT_FALSE(f.map->isFloating());
    // widget() is the dock's real content and shows that the view has moved back; viewWidget()
    // names the view in either place.
    EXPECT_EQ(f.map->widget(), f.mapView);
    EXPECT_EQ(f.map->viewWidget(), f.mapView);
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(f.map->isVisible());

    // Floating again reuses the window.
    f.map->setViewFloating(true);
    EXPECT_EQ(f.host(f.map), host);
    EXPECT_EQ(host->centralWidget(), f.mapView);
    EXPECT_TRUE(host->isVisible());

    // Without a parent, the window goes with its dock.
    const QPointer<QMainWindow> guarded(host);
    // Destroys the main window and with it the docks. The QPointer turns null only if the host was
    // deleted as well, which Qt would not do by itself for a window without a parent.
    f.main.reset();
    EXPECT_TRUE(guarded.isNull());
}

// While a button is held (the user still dragging the dock out) the view stays in the dock.
TEST(ViewDockWidget, FloatingWaitsForTheMouseRelease)
{
    DockFixture f;
    QWidget* centre = f.main->centralWidget();
    QTest::mousePress(centre, Qt::LeftButton, {}, QPoint(30, 30));
    // Makes sure the simulated press is known application-wide; without it the wait below would
    // prove nothing.
    ASSERT_NE(QGuiApplication::mouseButtons(), Qt::NoButton);
    f.map->setFloating(true);
    // Time for a move that did not wait for the release to happen and be noticed.
    QTest::qWait(250);
    EXPECT_FALSE(f.host(f.map));
    EXPECT_EQ(f.map->widget(), f.mapView);
    QTest::mouseRelease(centre, Qt::LeftButton, {}, QPoint(30, 30));
    // The long limit is for slow machines only; the wait ends as soon as the host exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.host(f.map) != nullptr; }, 20000));
    ASSERT_TRUE(f.host(f.map));
    EXPECT_EQ(f.host(f.map)->centralWidget(), f.mapView);
}

// The points lie on both sides of the borders. In 800 x 600, x = 199 is still left, x = 600 is not
// yet right and x = 601 is. Between the side strips y = 149 gives top and y = 150 bottom, so the
// middle of the window counts as bottom. The sides win in the corners: (199, 10) is left, not top.
TEST(ViewDockWidget, DropPointChoosesTheDockArea)
{
    const QSize size(800, 600);
    const struct {
        QPoint at;
        Qt::DockWidgetArea area;
    } cases[] = {
        {{10, 300}, Qt::LeftDockWidgetArea},   {{199, 10}, Qt::LeftDockWidgetArea},
        {{400, 300}, Qt::BottomDockWidgetArea}, {{400, 100}, Qt::TopDockWidgetArea},
        {{300, 149}, Qt::TopDockWidgetArea},    {{300, 150}, Qt::BottomDockWidgetArea},
        {{601, 100}, Qt::RightDockWidgetArea},  {{790, 590}, Qt::RightDockWidgetArea},
        {{600, 590}, Qt::BottomDockWidgetArea},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::ViewDockWidget::dropArea(size, c.at), c.area) << c.at.x() << "," << c.at.y();
}

TEST(ViewDockWidget, DragsFromOtherSourcesAreLeftAlone)
{
    DockFixture f;
    f.floatInHost(f.map);
    // Format and content look like a drag of the map, as the text is its object name. What is
    // missing is a drag started by the application's own widget: this event is made by hand.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("application/x-tessaron-dock-view"), "PlanMapDock");
    QDragEnterEvent enter(QPoint(20, 300), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    // Cleared first, so that an accepted event at the end could only come from a handler.
    enter.setAccepted(false);
    QApplication::sendEvent(f.main.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The event does not take over the mime data, so the test frees it after the event has been
    // handled.
    delete data;
}

TEST(ViewDockWidget, ClosingTheLastVisibleNonClosableViewIsRefused)
{
    DockFixture f;
    // With the map hidden, Section is the last visible view.
    f.map->hide();
    QMainWindow* host = f.floatInHost(f.section);
    ASSERT_TRUE(host);
    // The refusal shows in three places: close() returns false, the window and the action stay as
    // they were, and the status bar gives the reason.
    EXPECT_FALSE(host->close());
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(f.section->toggleViewAction()->isChecked());
    EXPECT_EQ(f.main->statusBar()->currentMessage(),
              QStringLiteral("Section cannot be hidden while no other view is visible."));
    // The action cannot hide it either, and ends up showing the truth.
    QElapsedTimer shown;
    // Started before the trigger that brings the message up again, so the measured time can only
    // be longer than the message stood, never shorter.
    shown.start();
    f.section->toggleViewAction()->trigger();
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(f.section->toggleViewAction()->isChecked());
    EXPECT_FALSE(f.main->statusBar()->currentMessage().isEmpty());
    // The message stays its three seconds (a coarse timer may end 5 % early and rounds to whole
    // milliseconds), however busy the machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.main->statusBar()->currentMessage().isEmpty(); }, 20000));
    EXPECT_GE(shown.elapsed(), 2700);

    // With another view visible the same close goes through, although the dock is still not
    // closable.
    f.map->show();
    EXPECT_TRUE(host->close());
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(f.section->toggleViewAction()->isChecked());
}

TEST(ViewDockWidget, UncheckingTheActionClosesTheFloatingWindow)
{
    DockFixture f;
    QMainWindow* host = f.floatInHost(f.map);
    // Created after the floating is complete, so its signals belong to the hiding.
    QSignalSpy visibility(f.map, &QDockWidget::visibilityChanged);
    f.map->toggleViewAction()->trigger();
    EXPECT_FALSE(host->isVisible());
    EXPECT_FALSE(f.map->toggleViewAction()->isChecked());
    EXPECT_FALSE(f.map->isHostVisible());
    ASSERT_FALSE(visibility.isEmpty());
    EXPECT_FALSE(visibility.last().at(0).toBool());
    f.map->toggleViewAction()->trigger();
    EXPECT_TRUE(host->isVisible());
    EXPECT_TRUE(f.map->toggleViewAction()->isChecked());
    // Hiding and showing leaves the view in the host; it does not pass through the dock.
    EXPECT_EQ(host->centralWidget(), f.mapView);
}

TEST(ViewDockWidget, MovingAndMaximisingReportTheNormalGeometry)
{
    DockFixture f;
    f.floatInHost(f.map);
    QSignalSpy geometry(f.map, &ui::ViewDockWidget::floatingGeometryChanged);
    const QRect normal(120, 90, 640, 480);
    // Reported as a rectangle and a flag for maximised.
    f.map->setHostGeometry(normal);
    ASSERT_FALSE(geometry.isEmpty());
    EXPECT_EQ(geometry.last().at(0).toRect(), normal);
    EXPECT_FALSE(geometry.last().at(1).toBool());
    f.map->showHostMaximized();
    EXPECT_TRUE(f.map->isHostMaximized());
    EXPECT_TRUE(f.map->hostWindowState() & Qt::WindowMaximized);
    // Maximised, the signal still carries 640 x 480 and not the size of the screen, so whoever
    // stores the rectangle keeps the one to return to.
    EXPECT_EQ(geometry.last().at(0).toRect(), normal);
    EXPECT_TRUE(geometry.last().at(1).toBool());
    f.map->showHostNormal();
    EXPECT_FALSE(geometry.last().at(1).toBool());

    QSignalSpy palette(f.map, &ui::ViewDockWidget::floatingPaletteChanged);
    QPalette changed = f.host(f.map)->palette();
    changed.setColor(QPalette::Window, Qt::darkGray);
    f.host(f.map)->setPalette(changed);
    // At least one signal; how many change events a single setPalette causes is left open.
    EXPECT_GE(palette.count(), 1);
}

TEST(ViewDockWidget, ReplacingTheViewWhileFloating)
{
    DockFixture f;
    QMainWindow* host = f.floatInHost(f.map);
    auto* replacement = new QLabel(QStringLiteral("Grid"));
    f.map->setViewWidget(replacement);
    EXPECT_EQ(host->centralWidget(), replacement);
    EXPECT_EQ(f.map->viewWidget(), replacement);
    EXPECT_TRUE(replacement->isVisible());
    // The old view has left the window but must not be deleted, as its pointer is still read here.
    EXPECT_FALSE(f.mapView->isVisible());
}

TEST(ViewDockWidget, TitleStripOfTheFloatingWindow)
{
    DockFixture f;
    QMainWindow* host = f.floatInHost(f.map);
    host->resize(900, 600);
    QWidget* left = host->menuBar()->cornerWidget(Qt::TopLeftCorner);
    QWidget* right = host->menuBar()->cornerWidget(Qt::TopRightCorner);
    ASSERT_TRUE(left && right);
    auto* title = left->findChild<QToolButton*>(QStringLiteral("ViewTitleMenuButton"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Map"));
    EXPECT_EQ(title->toolTip(), QStringLiteral("Map"));
    ASSERT_TRUE(title->menu());
    QStringList entries;
    for (QAction* action : title->menu()->actions())
        entries.append(action->text());
    // The empty string is the separator. The way back into the main window comes last, which the
    // trigger at the end of this test relies on.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Show left panel"), QStringLiteral("Show right panel"),
                                    QStringLiteral("Maximize view"), QStringLiteral("Hide view"), QString(),
                                    QStringLiteral("Dock in Tessaron")}));
    // Left: the title, then the two panel buttons. Right: the grip, then one button per action.
    const auto defaults = [](QWidget* corner) {
        // Collects the actions in the order in which the buttons were created. The title button
        // and the grip have no default action and drop out, so both corners can be compared with
        // plain lists of actions.
        QList<QAction*> list;
        for (auto* button : corner->findChildren<QToolButton*>()) {
            if (button->defaultAction())
                list.append(button->defaultAction());
        }
        return list;
    };
    EXPECT_EQ(defaults(left), (QList<QAction*>{f.actions.leftPanel, f.actions.rightPanel}));
    EXPECT_EQ(defaults(right), (QList<QAction*>{f.actions.leftPanel, f.actions.rightPanel,
                                                f.actions.maximize, f.actions.hide}));
    // The grip has to be the first button created in the right corner; value(0) gives null instead
    // of asserting if there is none.
    auto* grip = right->findChildren<QToolButton*>().value(0);
    EXPECT_EQ(grip->text(), QStringLiteral("Drag to dock"));
    EXPECT_EQ(grip->toolTip(), QStringLiteral("Drag onto the Tessaron main window to dock this view"));

    // An action hidden hides its button.
    f.actions.hide->setVisible(false);
    for (auto* button : right->findChildren<QToolButton*>()) {
        if (button->defaultAction() == f.actions.hide) {
            // isHidden() asks whether the button itself was hidden, whatever the state of the
            // windows around it.
            EXPECT_TRUE(button->isHidden());
        }
    }
    f.actions.hide->setVisible(true);
    testsupport::saveScreenshot(host, QStringLiteral("view-dock-floating-map"));

    // "Dock in Tessaron" returns the view to the main window.
    title->menu()->actions().constLast()->trigger();
    // Docking is complete when the dock no longer floats and also holds the view again, so the
    // wait covers both.
    EXPECT_TRUE(docktest::waitFor([&] { return !f.map->isFloating() && f.map->widget() == f.mapView; }));
    EXPECT_FALSE(host->isVisible());
    EXPECT_TRUE(f.map->isVisible());
}

// Title buttons of all views are equally wide, so the view titles line up.
TEST(ViewDockWidget, TitleButtonsLineUp)
{
    // The strip is never shown, so the widths have to be right without a first layout on screen.
    QWidget strip;
    auto* layout = new QHBoxLayout(&strip);
    // Plain widgets will do, because the button takes its text from the window title.
    QWidget mapDock, gridDock, longDock;
    mapDock.setWindowTitle(QStringLiteral("Map"));
    gridDock.setWindowTitle(QStringLiteral("Grid"));
    longDock.setWindowTitle(QStringLiteral("Conductivity depth section of line 800010"));
    QToolButton* map = ui::addViewTitleMenuButton(layout, &mapDock, {});
    QToolButton* grid = ui::addViewTitleMenuButton(layout, &gridDock, {});
    QToolButton* longer = ui::addViewTitleMenuButton(layout, &longDock, {});
    // Measures the text "Line plot" as the least width a title button may have. "Map" and "Grid"
    // are shorter, so both end up equally wide; a longer title widens its own button only.
    QToolButton probe;
    probe.setToolButtonStyle(Qt::ToolButtonTextOnly);
    probe.setText(QStringLiteral("Line plot"));
    EXPECT_EQ(map->width(), grid->width());
    EXPECT_GE(map->width(), probe.sizeHint().width());
    EXPECT_GT(longer->width(), map->width());
    // A title changed later has to reach the button's text and its width; with equal titles the
    // widths must be equal too.
    mapDock.setWindowTitle(QStringLiteral("Conductivity depth section of line 800010"));
    EXPECT_EQ(map->text(), mapDock.windowTitle());
    EXPECT_EQ(map->width(), longer->width());
}

}  // namespace
