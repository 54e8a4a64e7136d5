/*
 * Drives real MainWindow objects with Google Test and checks how window placement, tool docks and
 * the Map and Grid views are stored, restored and reset. A typical test writes project-scoped
 * settings, builds and shows a window, lets the event loop run with settle(), then compares widget
 * state, the status bar message and the stored keys. Stored values are read during the first show,
 * so they must be in place before show(). Tests that check persistence destroy one window and
 * build the next on the same settings, which are the only link between the two. Map and Grid are
 * followed through hostWindow(): it is the dock itself while docked, and a separate window while
 * floated.
 */
#include "common/ModalSteps.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "WindowFixture.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "mainwindow/WindowGeometry.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"
#include "ui/dock/FloatingDockWindow.h"
#include "ui/common/widgets/ViewDockWidget.h"

#include <QPointer>
#include <QWindow>

#include <optional>

#include <QAbstractButton>
#include <QAction>
#include <QDataStream>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolButton>

using shelltest::WindowTest;

namespace {

// Reads through the settings singleton, while the tests mostly write through store().io(). The
// assertions rely on both reaching the same project-scoped values.
QVariant project(const char* key)
{
    return settings::AppSettings::instance().io().value(settings::Scope::Project, QString::fromLatin1(key));
}

// Tells an absent key from one that holds an empty or false value, which project() followed by a
// conversion could not: an absent flag and a stored false both convert to false.
bool hasProject(const char* key)
{
    return settings::AppSettings::instance().io().contains(settings::Scope::Project, QString::fromLatin1(key));
}

// Separators become "-" so that list positions still match the menu. Texts keep their mnemonic
// ampersand, so callers compare with "&Map", not "Map".
QStringList menuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// A window made with no stored placement, as a project opened for the first time.
class FreshWindowTest : public WindowTest {
protected:
    // Returns a borrowed pointer: the windows vector owns the window, and the pointer dies with
    // windows.clear(). The exposure check is an EXPECT because ASSERT macros need a function
    // returning void, so a window that fails to appear is still returned.
    MainWindow* makeFreshWindow()
    {
        windows.push_back(std::make_unique<MainWindow>(0, projectFolder(), nullptr));
        MainWindow* window = windows.back().get();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }
};

// The window is built but not yet shown for the first half, because the point is what
// persistWorkspaceState() does before a restore has run. If it wrote then, the unrestored docks
// would replace the project's stored layout.
TEST_F(FreshWindowTest, FreshProjectOpensMaximisedAndWritesNoLayoutBeforeItsRestore)
{
    windows.push_back(std::make_unique<MainWindow>(0, projectFolder(), nullptr));
    MainWindow* window = windows.back().get();
    EXPECT_FALSE(hasProject("workspace/autoHideAdsState"));
    // Called on purpose before show(). The key checks on either side show that this call leaves
    // the settings untouched.
    window->workspace().persistWorkspaceState();
    EXPECT_FALSE(hasProject("workspace/autoHideAdsState")) << "nothing is persisted before the first restore";
    window->show();
    settle();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "a fresh project reports nothing";
    // The same kind of write after the first show does go through, and it also records the
    // maximised state that the fresh window opened in.
    window->shutdown().persistWindowState();
    EXPECT_TRUE(hasProject("workspace/autoHideAdsState"));
    EXPECT_TRUE(hasProject("workspace/autoHideMapTools"));
    EXPECT_TRUE(project("project/windowMaximized").toBool());
}

// On a project that never placed them, the floated Map and Grid open 1000 x 700 beside the main
// window, at its position + (80, 80), not maximised over it; the place they are given is then the
// project's.
TEST_F(FreshWindowTest, FloatedMapAndGridOpenBesideTheWindowWhenNeverPlaced)
{
    // The windows of earlier tests are gone for good first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The missing key is what selects the default placement. With a place already stored, the size
    // and position expected below would not apply.
    ASSERT_FALSE(hasProject("planMapWindow/x"));
    MainWindow* window = makeFreshWindow();
    settle();
    // Taken once, before either view is floated, so both docks are measured against the same
    // point. A main window at (0, 0) gives (80, 80) for Map and for Grid.
    const QPoint expected = window->pos() + QPoint(80, 80);
    for (ui::ViewDockWidget* dock : {window->workspace().mapDock(), window->workspace().gridDock()}) {
        const std::string name = dock->objectName().toStdString();
        // A disabled action ignores trigger() in Qt 6, so the toggle is enabled first.
        dock->toggleViewAction()->setEnabled(true);
        dock->toggleViewAction()->trigger();
        QWidget* host = dock->hostWindow();
        // A host equal to the dock would mean that the view is still docked, and the geometry
        // checks below would then measure the dock inside the main window.
        ASSERT_NE(host, dock) << name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host)) << name;
        settle();
        EXPECT_FALSE(dock->isHostMaximized()) << name;
        EXPECT_FALSE(host->isMaximized()) << name;
        EXPECT_EQ(host->size(), QSize(1000, 700)) << name;
        EXPECT_EQ(host->geometry().topLeft(), expected) << name;
        testsupport::saveScreenshot(host, QStringLiteral("fresh-floated-%1").arg(dock->objectName()));
    }
    QWidget* mapHost = window->workspace().mapDock()->hostWindow();
    // Moves by an offset from pos() because pos() includes the window frame and geometry() does
    // not; an offset shifts both alike. With expected at (80, 80), the stored rectangle becomes
    // (120, 110) at 1000 x 700.
    mapHost->move(mapHost->pos() + QPoint(40, 30));
    settle();
    EXPECT_EQ(mainwindow::savedPlanMapWindowGeometry(store()), QRect(expected + QPoint(40, 30), QSize(1000, 700)));
    EXPECT_FALSE(mainwindow::savedPlanMapWindowMaximized(store()));
}

// The bytes are stored before the window exists, since the first show reads them. Unreadable bytes
// must end in the default layout, with the tools auto-hidden, and in a message that says so.
TEST_F(FreshWindowTest, CorruptStoredLayoutEndsOnTheDefault)
{
    store().io().setValue(settings::Scope::Project, QStringLiteral("workspace/autoHideAdsState"), QByteArray("garbage"));
    MainWindow* window = makeFreshWindow();
    settle();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Default dock layout restored");
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks())
        EXPECT_TRUE(dock->isAutoHide()) << dock->objectName().toStdString();
}

// Runs each stored placement through a new window, because a window places itself on its first
// show.
TEST_F(WindowTest, PlacementOnShow)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The first rectangle lies on the primary screen and is used as it stands. The second and
    // third lie far off to the right and the upper left, so the window opens maximised instead of
    // out of reach. The fourth shows that the stored maximised flag wins over the rectangle.
    const struct {
        QRect stored;
        bool maximized;
        bool expectMaximized;
    } cases[] = {
        {QRect(screen.left() + 10, screen.top() + 20, 700, 500), false, false},
        {QRect(screen.right() + 5000, 0, 700, 500), false, true},
        {QRect(-9000, -9000, 700, 500), false, true},
        {QRect(10, 20, 700, 500), true, true},
    };
    for (const auto& c : cases) {
        store().io().setValue(settings::Scope::Project, QStringLiteral("project/windowX"), c.stored.x());
        store().io().setValue(settings::Scope::Project, QStringLiteral("project/windowY"), c.stored.y());
        store().io().setValue(settings::Scope::Project, QStringLiteral("project/windowWidth"), c.stored.width());
        store().io().setValue(settings::Scope::Project, QStringLiteral("project/windowHeight"), c.stored.height());
        store().io().setValue(settings::Scope::Project, QStringLiteral("project/windowMaximized"), c.maximized);
        // Built after the five keys are written and destroyed at the end of the pass, so no case
        // sees the window of the one before.
        auto window = std::make_unique<MainWindow>(0, projectFolder(), nullptr);
        window->show();
        settle(20);
        EXPECT_EQ(window->isMaximized(), c.expectMaximized) << c.stored.x() << "," << c.stored.width();
        // A maximised window has the geometry of the screen area, so the stored rectangle can be
        // compared only in the case that opens normally.
        if (!c.expectMaximized) {
            EXPECT_EQ(window->geometry(), c.stored);
        }
    }
}

// Tells the restores apart by changing the stored panel order between them: the first panel in the
// shell shows which stored value was read last.
TEST_F(WindowTest, LayoutIsRestoredTwiceOnTheFirstShowAndNeverAgain)
{
    // Made without being shown, so that the order can be stored before the first show event.
    MainWindow* window = makeWindow(false);
    // Each restore of the fixed shell applies the stored panel order.
    store().io().setValue(settings::Scope::Project, QStringLiteral("fixedShell/panelOrder"), "section,profile,lineplot,linecontext");
    window->show();
    // Checked before the event loop turns, so only a restore that runs synchronously within show()
    // can have put "section" first.
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder().first(), "section") << "restored inside the show event";
    // Without a new value here, a second restore would leave the same order as the first and could
    // not be noticed.
    store().io().setValue(settings::Scope::Project, QStringLiteral("fixedShell/panelOrder"), "profile,section,lineplot,linecontext");
    settle(20);
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder().first(), "profile") << "restored again once the loop turned";
    EXPECT_TRUE(window->property("dockLayoutPostShowRestoreDone").toBool());

    // A third order and a damaged workspace state are both planted before the second show. A
    // restore at that point would put "lineplot" first or report the damage in the status bar.
    store().io().setValue(settings::Scope::Project, QStringLiteral("fixedShell/panelOrder"), "lineplot,section,profile,linecontext");
    store().io().setValue(settings::Scope::Project, QStringLiteral("workspace/autoHideAdsState"), QByteArray("bad"));
    window->hide();
    window->show();
    settle(20);
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder().first(), "profile") << "a second show restores nothing";
    EXPECT_NE(window->statusBar()->currentMessage(), "Could not restore dock layout") << "the workspace restores once";
}

// Counts the modal dialogs that each start mode brings up on the first show, then hides and shows
// the window again to check that the action is not repeated.
TEST_F(WindowTest, StartModesQueueTheirActionOnce)
{
    for (const int mode : {0, 1, 2}) {
        auto window = std::make_unique<MainWindow>(mode, QStringLiteral("/data/survey.csv"), nullptr);
        int chooserShown = 0;
        QStringList importSources;
        // Arms a single step, which counts the dialog, notes its source path if it has one, and
        // dismisses it. The counters are captured by reference, so the step must be disarmed
        // before they go out of scope at the end of the pass.
        const auto answerOnce = [&] {
            testsupport::actOnModals({[&chooserShown, &importSources](QWidget* modal) {
                ++chooserShown;
                // The source path field tells the import dialog from the project chooser, so
                // importSources stays empty in mode 2 although a dialog was counted.
                if (auto* source = modal->findChild<QLineEdit*>(QStringLiteral("sourcePathEdit")))
                    importSources.append(source->text());
                // The rejection is queued, not called directly, so the step can return before the
                // dialog starts to close.
                QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            }});
        };
        // Armed before show() because a modal dialog runs its own event loop, and the test would
        // wait in it with nobody to answer.
        if (mode != 0)
            answerOnce();
        window->show();
        settle(300);
        // Mode 1 opens the import dialog on the file (it does not exist, so no direct load);
        // mode 2 the project chooser.
        EXPECT_EQ(chooserShown, mode == 0 ? 0 : 1) << mode;
        EXPECT_EQ(importSources, mode == 1 ? QStringList{QStringLiteral("/data/survey.csv")} : QStringList()) << mode;
        // Disarmed before arming again so that the count after the second show starts from a known
        // state, including mode 0, where no step was armed.
        testsupport::disarmModalSteps();
        chooserShown = 0;
        // Armed for all three modes this time: an unexpected dialog is then counted and closed,
        // and the test fails on the count instead of hanging.
        answerOnce();
        window->hide();
        window->show();
        settle(100);
        EXPECT_EQ(chooserShown, 0) << "once only: " << mode;
        testsupport::disarmModalSteps();
    }
}

// Checks the stored-placement functions directly, without a window. The steps share the same keys,
// so their order matters: later expectations rest on values left by earlier ones.
TEST_F(WindowTest, SavedWindowGeometryTable)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto set = [](const char* key, const QVariant& v) {
        settings::AppSettings::instance().io().setValue(settings::Scope::Project, QString::fromLatin1(key), v);
    };
    set("profileWindow/x", screen.x());
    set("profileWindow/y", screen.y());
    set("profileWindow/width", 0);
    set("profileWindow/height", 600);
    set("gridWindow/x", screen.x());
    set("gridWindow/y", screen.y());
    set("gridWindow/width", 0);
    set("gridWindow/height", 600);
    // A zero width is replaced by 800, while the stored height of 600 is kept for the profile.
    EXPECT_EQ(mainwindow::savedProfileWindowGeometry(store()), QRect(screen.x(), screen.y(), 800, 600));
    // The grid differs: with the same stored width of 0 and height of 600 it comes back as 800 x
    // 800, so the stored height is not used here.
    EXPECT_EQ(mainwindow::savedGridWindowGeometry(store()), QRect(screen.x(), screen.y(), 800, 800));
    set("gridWindow/width", "wide");
    // A width that is not a number gives the same rectangle as a width of zero.
    EXPECT_EQ(mainwindow::savedGridWindowGeometry(store()), QRect(screen.x(), screen.y(), 800, 800));
    set("gridWindow/x", screen.right() + 10000);
    EXPECT_EQ(mainwindow::savedGridWindowGeometry(store()), std::nullopt) << "off every screen";
    // This test has set no maximised flag yet, and the two windows answer differently: the grid
    // counts as maximised, the profile does not.
    EXPECT_TRUE(mainwindow::savedGridWindowMaximized(store()));
    EXPECT_FALSE(mainwindow::savedProfileWindowMaximized(store()));

    // The rectangle and the flag are handled separately. The width stays at the 0 stored above and
    // does not become 500, while the flag is written even though the rectangle is refused.
    mainwindow::saveProfileWindowGeometry(store(), QRect(screen.right() + 10000, 0, 500, 400), true);
    EXPECT_EQ(project("profileWindow/width").toInt(), 0) << "an off-screen rectangle is not stored";
    EXPECT_TRUE(project("profileWindow/maximized").toBool()) << "but the maximised flag is";

    EXPECT_TRUE(mainwindow::storePlanMapViewRect(store(), QRectF(100, 100, 400, 800)));
    EXPECT_EQ(mainwindow::savedPlanMapViewRect(store()), QRectF(100, 100, 400, 800));
    // The stored view runs from x 100 to 500. Raising the minimum to 900 puts it above the
    // maximum, and swapping the edges gives 500 to 900: left 500, width still 400.
    store().setPlanMapViewMinX(900);
    EXPECT_EQ(mainwindow::savedPlanMapViewRect(store()), QRectF(500, 100, 400, 800)) << "min above max comes back normalised";
    // An empty rectangle is refused through the return value. As the infinite one is refused too,
    // the last check finds no grid view stored at all.
    EXPECT_FALSE(mainwindow::storeGridViewRect(store(), QRectF(0, 0, 0, 10)));
    EXPECT_FALSE(mainwindow::storeGridViewRect(store(), QRectF(0, 0, qInf(), 10))) << "a non-finite edge is refused";
    EXPECT_EQ(mainwindow::savedGridViewRect(store()), std::nullopt);
}

// Saves with the tools auto-hidden, pins them so that the live layout differs, then restores.
// Without the change in between, a restore that did nothing would pass.
TEST_F(WindowTest, SaveChangeAndRestoreSavedLayout)
{
    MainWindow* window = makeWindow();
    settle();
    window->workspace().saveWorkspaceLayout();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Layout saved");
    window->workspace().setAllToolsAutoHide(false);
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks())
        EXPECT_EQ(dock->mode(), ui::DockPanel::Pinned);
    window->workspace().restoreSavedWorkspaceLayout();
    EXPECT_EQ(window->statusBar()->currentMessage(), "Layout restored");
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks())
        EXPECT_TRUE(dock->isAutoHide()) << dock->objectName().toStdString();
    // Restoring must also update the current-layout key, or the next window on the project would
    // open with the pinned layout that was just undone.
    const QByteArray current = project("workspace/autoHideAdsState").toByteArray();
    EXPECT_EQ(current, project("workspace/autoHideAdsSavedState").toByteArray()) << "the restored state is persisted";
}

// Auto-hides everything first so that pinning starts from one known state, then checks that the
// tools return to their own sides and do not gather on one.
TEST_F(WindowTest, AutoHideAllThenPinAllPinsEveryToolOnItsSide)
{
    MainWindow* window = makeWindow();
    settle();
    window->workspace().setAllToolsAutoHide(true);
    window->workspace().setAllToolsAutoHide(false);
    // These two belong on the right; the other tools are expected on the left.
    const QStringList right = {"WorkspaceProfileProperties", "WorkspaceSectionProperties"};
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks()) {
        EXPECT_EQ(dock->mode(), ui::DockPanel::Pinned) << dock->objectName().toStdString();
        EXPECT_EQ(dock->side(), right.contains(dock->objectName()) ? ui::RightSide : ui::LeftSide);
    }
}

// Follows the Map through open, close and reopen, and checks that the toggle action, the window
// and the stored placement agree at each stage.
TEST_F(WindowTest, MapClosedAndReopenedInPlace)
{
    MainWindow* window = makeWindow();
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(map->isHostVisible()) << "the views start hidden";
    QAction* toggle = map->toggleViewAction();
    EXPECT_EQ(toggle->text(), "&Map");
    EXPECT_EQ(toggle->shortcut(), QKeySequence("Ctrl+M"));
    toggle->trigger();
    QWidget* host = map->hostWindow();
    EXPECT_EQ(host->objectName(), "WorkspaceMapDockFloatingWindow");
    // The host has no parent widget, so it is a top-level window and is not owned by the main
    // window through the widget tree.
    EXPECT_EQ(host->parentWidget(), nullptr);
    EXPECT_TRUE(host->isVisible());
    host->setGeometry(QRect(120, 90, 640, 480));
    // Read back, not assumed, because the window system may adjust a requested geometry. The later
    // comparisons use what the window really got.
    const QRect placed = host->geometry();
    // Closes the window itself, not through the action, to check that the action follows.
    // Otherwise the next Ctrl+M would only untick a stale toggle.
    host->close();
    EXPECT_FALSE(map->isHostVisible());
    EXPECT_FALSE(toggle->isChecked()) << "closing the window unticks the Map";
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(map->isHostVisible());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(map->hostWindow(), host) << "the same window, not a new one";
    EXPECT_EQ(host->geometry(), placed);
    EXPECT_EQ(mainwindow::savedPlanMapWindowGeometry(store()), placed) << "the placement is the project's";
}

namespace {

// Looks up an entry by its exact text in the title menu of a floated view's window. Returns null
// if the button, its menu or the entry is absent, so callers assert on the result before
// triggering it.
QAction* hostMenuAction(QWidget* host, const QString& text)
{
    auto* title = host->findChild<QToolButton*>(QStringLiteral("ViewTitleMenuButton"));
    if (!title || !title->menu())
        return nullptr;
    for (QAction* action : title->menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Floats a docked view the way its title bar's float button does, and waits for its own window.
QWidget* floatByButton(ui::ViewDockWidget* dock)
{
    // This is the object name that Qt gives the float button in a QDockWidget's own title bar. The
    // dock must be docked and on top of its tab group for the click to reach it.
    auto* button = dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_floatbutton"));
    EXPECT_NE(button, nullptr);
    if (!button)
        return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    // Polls for up to 3000 ms because the view may move to its own window only after the click
    // returns. On a timeout the failure is recorded, and the returned host is the dock itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dock->hostWindow() != dock; }, 3000));
    return dock->hostWindow();
}

// The dock must be floated when this is called, because the menu belongs to its separate window. A
// failed ASSERT leaves this helper only; the calling test goes on.
void dockBackFromTitleMenu(ui::ViewDockWidget* dock)
{
    QAction* back = hostMenuAction(dock->hostWindow(), QStringLiteral("Dock in Tessaron"));
    ASSERT_NE(back, nullptr);
    back->trigger();
    // Waits for both conditions, since the caller goes on to read the dock's area and width, which
    // mean little until the dock is docked and visible.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dock->isFloating() && dock->isVisible(); }, 3000));
}

// Shows the Map, docks it back from its window's title menu and moves it to that side.
void dockMapAt(MainWindow* window, Qt::DockWidgetArea area)
{
    // Ctrl+M is a toggle, so the Map must be hidden on entry; on a visible Map it would close the
    // window whose menu the next step needs.
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    dockBackFromTitleMenu(window->workspace().mapDock());
    // Adding a dock that the main window already holds moves it, so the Map ends in the requested
    // area wherever it was docked back.
    window->addDockWidget(area, window->workspace().mapDock());
}

// The Map docked on the left at that width and shown; the Grid shown in its own window.
void expectMapDockedLeftAndGridFloating(MainWindow* window, int mapWidth)
{
    ui::ViewDockWidget* map = window->workspace().mapDock();
    EXPECT_FALSE(map->isFloating());
    EXPECT_EQ(window->dockWidgetArea(map), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(map->isVisible());
    EXPECT_TRUE(map->toggleViewAction()->isChecked());
    // An exact match, so callers pass a width measured from a live dock, not the one they asked
    // for, and use main windows of equal size.
    EXPECT_EQ(map->width(), mapWidth);
    EXPECT_EQ(map->viewWidget()->window(), window) << "the view is in the dock, not in a hidden window";
    ui::ViewDockWidget* grid = window->workspace().gridDock();
    EXPECT_TRUE(grid->isFloating());
    EXPECT_TRUE(grid->isHostVisible());
    EXPECT_NE(grid->hostWindow(), grid);
}

}  // namespace

// The floated Map's window carries the title menu and the "Drag to dock" grip; "Dock in Tessaron"
// puts the view into the main window, and floated again and docked back it returns to the same
// side, the same tab group and the same width.
TEST_F(WindowTest, FloatedMapDocksBackWhereItWas)
{
    MainWindow* window = makeWindow();
    // Leaves room for a dock 420 wide beside the rest of the main window.
    window->resize(1400, 900);
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    ui::ViewDockWidget* grid = window->workspace().gridDock();
    // Kept to prove that floating and docking move the same view widget about and do not create
    // another.
    QWidget* view = window->viewFeeds().planMapWindow();
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    QWidget* host = map->hostWindow();
    ASSERT_NE(host, map);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    auto* grip = host->findChild<QToolButton*>(QStringLiteral("ViewDragToDockGrip"));
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(grip->text(), "Drag to dock");
    EXPECT_TRUE(grip->isVisible());
    QAction* leftPanel = hostMenuAction(host, QStringLiteral("Show LHS panel"));
    ASSERT_NE(leftPanel, nullptr);
    // Triggered twice: the first time to see that the map's panel follows the menu entry, the
    // second to put the panel back as it was.
    leftPanel->trigger();
    EXPECT_EQ(window->viewFeeds().planMapWindow()->isLeftPanelVisible(), leftPanel->isChecked());
    leftPanel->trigger();
    host->resize(900, 600);
    settle(50);
    testsupport::saveScreenshot(host, QStringLiteral("mainwindow-map-floated"));

    dockBackFromTitleMenu(map);
    EXPECT_FALSE(host->isVisible());
    EXPECT_EQ(map->viewWidget(), view);
    EXPECT_EQ(view->window(), window) << "the view is inside the main window";
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(map->toggleViewAction()->isChecked());

    // The user puts Map and Grid together on the left at a chosen width.
    grid->setVisible(true);
    // The grid is docked as well, because only docked widgets can share a tab group.
    grid->setViewFloating(false);
    window->addDockWidget(Qt::LeftDockWidgetArea, map);
    window->tabifyDockWidget(map, grid);
    window->resizeDocks({map}, {420}, Qt::Horizontal);
    // Puts the Map's tab in front of the Grid's; a dock behind another tab is not visible, and its
    // float button could not be clicked.
    map->raise();
    settle(50);
    // The layout treats 420 as a wish and may settle on another width, so the value to return to
    // is the one measured here.
    const int width = map->width();
    ASSERT_EQ(window->dockWidgetArea(map), Qt::LeftDockWidgetArea);

    ASSERT_NE(floatByButton(map), nullptr);
    EXPECT_EQ(map->hostWindow(), host) << "the window is reused";
    EXPECT_TRUE(host->isVisible());
    EXPECT_EQ(map->viewWidget(), view);
    EXPECT_EQ(view->window(), host);

    dockBackFromTitleMenu(map);
    EXPECT_EQ(window->dockWidgetArea(map), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(window->tabifiedDockWidgets(map).contains(grid)) << "back in its tab group";
    // The width has to survive the trip out and back, although the tab group kept the Grid in that
    // place all the while.
    EXPECT_EQ(map->width(), width);
    EXPECT_EQ(view->window(), window);
    map->raise();
    settle(50);
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-map-docked-back"));
}

// The places of Map and Grid are the project's: a Map docked on the left and a floating Grid
// come back so in the next window on the project.
TEST_F(WindowTest, ViewDocksComeBackWhereTheyWereInTheNextWindow)
{
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    dockMapAt(window, Qt::LeftDockWidgetArea);
    window->resizeDocks({map}, {420}, Qt::Horizontal);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    settle(50);
    const int width = map->width();
    ASSERT_TRUE(window->workspace().gridDock()->isHostVisible());
    // Environment variables belong to the whole process, so this one is set just around close()
    // and removed at once; windows closed later must not inherit it.
    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    window->close();
    qunsetenv("TESSARON_FAST_SHUTDOWN");
    // Destroys the first window before the next is built, so the Map's place and width can only
    // come from the stored settings.
    windows.clear();

    MainWindow* again = makeWindow(true, QSize(1400, 900));
    settle(50);
    expectMapDockedLeftAndGridFloating(again, width);

    // A damaged workspace layout ends on the default one, but the views keep their places.
    store().io().setValue(settings::Scope::Project, QStringLiteral("workspace/autoHideAdsState"), QByteArray("bad"));
    // The damaged bytes are written while the previous window still exists. That window is
    // destroyed without close(), and the message checked below shows that the next window did read
    // them.
    windows.clear();
    MainWindow* reset = makeWindow(true, QSize(1400, 900));
    settle(50);
    EXPECT_EQ(reset->statusBar()->currentMessage(), "Default dock layout restored");
    // The tool layout and the view places are stored under separate keys, so losing the first does
    // not move the Map or hide the Grid.
    EXPECT_FALSE(reset->workspace().mapDock()->isFloating());
    EXPECT_EQ(reset->dockWidgetArea(reset->workspace().mapDock()), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(reset->workspace().gridDock()->isHostVisible());

    // Damaged bytes change nothing.
    store().io().setValue(settings::Scope::Project, QStringLiteral("workspace/viewDocksState"), QByteArray("bad"));
    windows.clear();
    MainWindow* third = makeWindow(true, QSize(1400, 900));
    settle(50);
    // With the view places unreadable as well, the views are in their starting state: floating and
    // hidden.
    EXPECT_TRUE(third->workspace().mapDock()->isFloating());
    EXPECT_FALSE(third->workspace().mapDock()->isHostVisible());
}

// The text must match the menu entry as it is written there, with any ampersand. If it is not
// found, only this helper returns, and the test goes on to its own checks.
void runViewCommand(MainWindow* window, const char* text)
{
    QAction* command = shelltest::viewMenuEntry(window, QString::fromLatin1(text));
    ASSERT_NE(command, nullptr) << text;
    command->trigger();
}

// View > "Save Layout" keeps where Map and Grid are; after the user moves them, "Restore Saved
// Layout" puts them back: the Map docked on the left at its width, the Grid floating and shown
// at its place.
TEST_F(WindowTest, RestoreSavedLayoutPutsMapAndGridBackWhereTheyWere)
{
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    ui::ViewDockWidget* grid = window->workspace().gridDock();
    dockMapAt(window, Qt::LeftDockWidgetArea);
    window->resizeDocks({map}, {420}, Qt::Horizontal);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The Grid may open maximised. It is brought to the normal state first so that the geometry
    // set next is the one it really has and the one that gets saved.
    grid->showHostNormal();
    grid->setHostGeometry(QRect(screen.left() + 60, screen.top() + 50, 700, 500));
    settle(50);
    const int width = map->width();
    // Measured after settling, because the window system may not grant the exact rectangle. The
    // restored Grid is compared with this value.
    const QRect gridPlace = grid->hostGeometry();
    ASSERT_FALSE(grid->isHostMaximized());
    runViewCommand(window, "Save Layout");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Layout saved");

    // The user floats the Map, moves the Grid, maximises it and closes it.
    ASSERT_NE(floatByButton(map), nullptr);
    // Changes the Grid's place, then its state, then its visibility, so that a restore which
    // forgot one of the three would fail a check below.
    grid->setHostGeometry(QRect(screen.left() + 300, screen.top() + 200, 500, 400));
    grid->showHostMaximized();
    grid->hostWindow()->close();
    settle(50);
    // Confirms that the layout really differs from the saved one, so that the restore has
    // something to undo.
    ASSERT_TRUE(map->isFloating());
    ASSERT_FALSE(grid->isHostVisible());

    runViewCommand(window, "Restore Saved Layout");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Layout restored");
    settle(50);
    expectMapDockedLeftAndGridFloating(window, width);
    EXPECT_TRUE(grid->toggleViewAction()->isChecked());
    EXPECT_FALSE(grid->isHostMaximized());
    EXPECT_EQ(grid->hostGeometry(), gridPlace);
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-layout-restored"));
}

// View > "Reset Layout" puts Map and Grid back as the window first had them: floating, hidden, at
// their first placement, and docking the Map again puts it in the bottom area.
TEST_F(WindowTest, ResetLayoutReturnsMapAndGridToTheirFirstPlace)
{
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    ui::ViewDockWidget* grid = window->workspace().gridDock();
    ASSERT_NE(map->hostWindow(), map);
    ASSERT_NE(grid->hostWindow(), grid);
    // The starting places are recorded before anything moves. They are what the reset must bring
    // back, and they are not written out as fixed numbers because they depend on the screen.
    const QRect mapStart = map->hostGeometry();
    const QRect gridStart = grid->hostGeometry();
    const bool gridStartMaximized = grid->isHostMaximized();

    // The right side is chosen because it is not where the Map docks by default, so the check for
    // the bottom area at the end can fail if the reset keeps the old area.
    dockMapAt(window, Qt::RightDockWidgetArea);
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    grid->setHostGeometry(QRect(screen.left() + 300, screen.top() + 200, 500, 400));
    // Turns the Grid to the opposite of its starting state, whichever that was; otherwise the
    // check on the maximised state after the reset would prove nothing.
    if (gridStartMaximized)
        grid->showHostNormal();
    else
        grid->showHostMaximized();
    settle(50);
    ASSERT_NE(grid->isHostMaximized(), gridStartMaximized);

    runViewCommand(window, "Reset Layout");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Default dock layout restored");
    settle(50);
    for (ui::ViewDockWidget* dock : {map, grid}) {
        const std::string name = dock->objectName().toStdString();
        EXPECT_TRUE(dock->isFloating()) << name;
        EXPECT_NE(dock->hostWindow(), dock) << name << ": the view is in its own window";
        EXPECT_FALSE(dock->isHostVisible()) << name;
        EXPECT_FALSE(dock->toggleViewAction()->isChecked()) << name;
    }
    EXPECT_EQ(grid->isHostMaximized(), gridStartMaximized);
    EXPECT_EQ(map->hostGeometry(), mapStart);
    EXPECT_EQ(grid->hostGeometry(), gridStart);
    // The Map was docked when the reset ran, so its view must also have moved out of the main
    // window and back into its own host.
    EXPECT_EQ(map->viewWidget()->window(), map->hostWindow());

    // Shows the Map and docks it without naming an area, so the place it takes is the one the
    // reset left as its default.
    QTest::keyClick(window, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(map->isHostVisible());
    dockBackFromTitleMenu(map);
    EXPECT_EQ(window->dockWidgetArea(map), Qt::BottomDockWidgetArea);
}

// A user minimises the floated Map (to reach the main window behind it) and then runs a layout
// command that hides it. Qt's X11 backend maps a native window it takes out of the minimised
// state, shown or not, so a hidden Map whose minimised native window was given another state came
// back on screen for good: never painted, View > Map unticked. The command leaves that native
// window in its state; the Map stays hidden, unticked, and opens normally when shown again.
TEST_F(WindowTest, LayoutCommandsLeaveAMinimisedMapTheyHideOffScreen)
{
    // In the first case the Map is saved shown and maximised, put back by a restore, minimised,
    // and hidden by the reset. In the second it is saved hidden, shown by hand, minimised, and
    // hidden by the restore. The two thus reach the same moment through different commands.
    const struct {
        const char* name;
        bool shownWhenSaved;
        const char* before;
        const char* command;
        const char* status;
    } cases[] = {
        {"Reset Layout after Restore Saved Layout", true, "Restore Saved Layout", "Reset Layout",
         "Default dock layout restored"},
        {"Restore Saved Layout of a hidden Map", false, nullptr, "Restore Saved Layout", "Layout restored"},
    };
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    QAction* toggle = map->toggleViewAction();
    for (const auto& c : cases) {
        // Gives both cases the same start, since the loop shares one window: the Map floating,
        // hidden and at its first place, which is recorded right after.
        runViewCommand(window, "Reset Layout");
        settle(50);
        const QRect start = map->hostGeometry();
        if (c.shownWhenSaved) {
            toggle->trigger();
            // Saved maximised so that the later reset has to change the window state as well as
            // hide the window.
            map->showHostMaximized();
            settle(50);
        }
        runViewCommand(window, "Save Layout");
        if (c.before)
            runViewCommand(window, c.before);
        // Needed in the second case, where the saved layout left the Map hidden. In the first it
        // is already shown, and another trigger would hide it.
        if (!map->isHostVisible())
            toggle->trigger();
        QWidget* host = map->hostWindow();
        ASSERT_NE(host, map) << c.name;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host)) << c.name;
        EXPECT_EQ(host->isMaximized(), c.shownWhenSaved) << c.name;
        host->showMinimized();
        // Guarded because the native window belongs to the widget, and the command under test may
        // destroy it. The pointer then turns null and does not dangle.
        QPointer<QWindow> minimised = host->windowHandle();
        // Waits on the native window's state, not the widget's, because that is the state the
        // command must leave alone.
        ASSERT_TRUE(QTest::qWaitFor([&] { return minimised->windowStates().testFlag(Qt::WindowMinimized); }, 3000))
            << c.name;
        QList<Qt::WindowState> statesWhileHidden;
        // Records state changes that arrive while the host widget is hidden. A change on a visible
        // window is legitimate and is ignored.
        QObject::connect(minimised, &QWindow::windowStateChanged, minimised, [&](Qt::WindowState state) {
            if (!host->isVisible())
                statesWhileHidden.append(state);
        });

        runViewCommand(window, c.command);
        EXPECT_EQ(window->statusBar()->currentMessage(), c.status) << c.name;
        settle(50);
        EXPECT_TRUE(statesWhileHidden.isEmpty())
            << c.name << ": the hidden Map's minimised native window was taken out of that state";
        // The recording must end before the Map is shown again and before this pass ends, because
        // the lambda refers to local variables of the loop body.
        if (minimised)
            minimised->disconnect();
        EXPECT_FALSE(map->isHostVisible()) << c.name;
        EXPECT_FALSE(toggle->isChecked()) << c.name;

        toggle->trigger();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host)) << c.name;
        EXPECT_TRUE(toggle->isChecked()) << c.name;
        EXPECT_FALSE(host->isMinimized()) << c.name;
        EXPECT_FALSE(host->isMaximized()) << c.name;
        // In both cases this is the place recorded after the reset at the top of the pass: neither
        // minimising nor maximising the Map may have replaced it.
        EXPECT_EQ(map->hostGeometry(), start) << c.name << ": at its first place";
        testsupport::saveScreenshot(host, QStringLiteral("mainwindow-map-shown-after-%1").arg(c.command).replace(' ', '-'));
        // Hides the Map again, which also checks that the toggle still works both ways after the
        // minimised state.
        toggle->trigger();
        EXPECT_FALSE(map->isHostVisible()) << c.name;
    }
}

// A layout saved before Map and Grid were docks of the window has no places for them: the tool
// docks still come back and the views stay where they are. Damaged places are reported, and the
// views stay too.
TEST_F(WindowTest, SavedLayoutWithoutUsableViewPlacesStillRestoresTheTools)
{
    // An empty optional removes the stored places, and a value overwrites them, so absent and
    // damaged data stay separate cases. Absent places count as a normal restore, damaged ones are
    // reported as a failure.
    const struct {
        const char* name;
        std::optional<QByteArray> places;
        const char* status;
    } cases[] = {
        {"saved before the views were docks", std::nullopt, "Layout restored"},
        {"damaged places", QByteArray("bad"), "Could not restore dock layout"},
    };
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    ui::ViewDockWidget* map = window->workspace().mapDock();
    for (const auto& c : cases) {
        runViewCommand(window, "Reset Layout");
        // Saved straight after the reset, so the layout holds auto-hidden tools and a floating,
        // hidden Map.
        runViewCommand(window, "Save Layout");
        const QString key = QStringLiteral("workspace/viewDocksSavedState");
        // Makes sure that saving did write the key; otherwise removing it would change nothing,
        // and the first case would test an ordinary restore.
        ASSERT_TRUE(store().io().contains(settings::Scope::Project, key)) << c.name;
        if (c.places)
            store().io().setValue(settings::Scope::Project, key, *c.places);
        else
            store().io().remove(settings::Scope::Project, key);

        // Pins the tools and docks the Map after saving, so both differ from the saved layout. The
        // tools must then go back, while the Map must stay where it was put.
        runViewCommand(window, "Pin All Tools");
        dockMapAt(window, Qt::LeftDockWidgetArea);
        settle(50);

        runViewCommand(window, "Restore Saved Layout");
        EXPECT_EQ(window->statusBar()->currentMessage(), c.status) << c.name;
        settle(50);
        // Holds in the damaged case too: a failure reported for the views does not stop the tools
        // from being restored.
        for (ui::DockPanel* dock : window->workspace().workspaceToolDocks())
            EXPECT_TRUE(dock->isAutoHide()) << c.name << ": " << dock->objectName().toStdString();
        // The saved layout had the Map floating, so a docked Map here shows that no view place was
        // applied.
        EXPECT_FALSE(map->isFloating()) << c.name;
        EXPECT_EQ(window->dockWidgetArea(map), Qt::LeftDockWidgetArea) << c.name;
        EXPECT_TRUE(map->isVisible()) << c.name;
    }
}

// A floating window saved on a screen that is gone since is shown where it is now, not off
// every screen.
TEST_F(WindowTest, RestoreSavedLayoutKeepsAWindowSavedOffEveryScreenReachable)
{
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    ui::ViewDockWidget* grid = window->workspace().gridDock();
    QTest::keyClick(window, Qt::Key_G, Qt::ControlModifier);
    // The Grid is taken out of any maximised state first, so that the position set next applies to
    // the window.
    grid->showHostNormal();
    grid->setHostGeometry(QRect(-9000, -9000, 700, 500));
    settle(50);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A window manager may pull a window back on screen. The test has a case to check only if the
    // Grid truly sits outside the primary screen when saved.
    ASSERT_FALSE(grid->hostGeometry().intersects(screen));
    runViewCommand(window, "Save Layout");
    grid->setHostGeometry(QRect(screen.left() + 60, screen.top() + 50, 700, 500));
    settle(50);
    const QRect onScreen = grid->hostGeometry();

    runViewCommand(window, "Restore Saved Layout");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Layout restored");
    EXPECT_TRUE(grid->isHostVisible());
    // Equal to the place it had just before the restore: the saved (-9000, -9000) is dropped,
    // although the rest of the layout is reported as restored.
    EXPECT_EQ(grid->hostGeometry(), onScreen);
}

// View places stored before the record held the floating windows' placements still put the
// Map back in its dock.
TEST_F(WindowTest, ViewPlacesStoredWithoutWindowPlacementsStillComeBack)
{
    MainWindow* window = makeWindow(true, QSize(1400, 900));
    settle();
    dockMapAt(window, Qt::LeftDockWidgetArea);
    settle(50);
    // Builds by hand a record that ends after the floating and ticked flags of each dock, with no
    // window placements. The main window's state is taken while the Map is docked on the left, so
    // the record holds that place.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Fixes the stream format, so the bytes do not depend on the Qt release that runs the test.
    out.setVersion(QDataStream::Qt_6_0);
    // The explicit integer types matter, since QDataStream writes as many bytes as the type has.
    // The last number matches the two dock entries written by the loop.
    out << quint32(0x56445354) << qint32(1) << window->saveState(1) << quint32(2);
    for (ui::ViewDockWidget* dock : {window->workspace().mapDock(), window->workspace().gridDock()})
        out << dock->objectName() << dock->isFloating() << dock->toggleViewAction()->isChecked();
    // The old window goes before the record is stored, so nothing it writes while being destroyed
    // can replace the hand-made bytes.
    windows.clear();
    store().io().setValue(settings::Scope::Project, QStringLiteral("workspace/viewDocksState"), bytes);

    MainWindow* again = makeWindow(true, QSize(1400, 900));
    settle(50);
    ui::ViewDockWidget* map = again->workspace().mapDock();
    EXPECT_FALSE(map->isFloating());
    EXPECT_EQ(again->dockWidgetArea(map), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(map->isVisible());
    // The Grid was recorded as floating and not ticked, and comes back just so, even without a
    // stored placement.
    EXPECT_TRUE(again->workspace().gridDock()->isFloating());
    EXPECT_FALSE(again->workspace().gridDock()->isHostVisible());
}

// Layouts stored before Map and Grid moved out of the workspace name them as floating panels;
// the tools they hold still come back.
TEST_F(FreshWindowTest, StoredLayoutNamingTheOldMapAndGridPanelsStillRestoresTheTools)
{
    // Rebuilds such a layout with a separate dock workspace. This widget parents the workspace and
    // outlives it, and it is never shown.
    QWidget owner;
    auto* old = new ui::DockWorkspace(&owner, QStringLiteral("WorkspaceDockManager"));
    auto* centre = new ui::DockPanel(QStringLiteral("Workspace"));
    centre->setObjectName(QStringLiteral("QirWorkspaceDock"));
    old->setCentralPanel(centre);
    // Object names are what ties saved entries to live panels, so the tools here carry the same
    // names as those of the real window.
    const QStringList tools = {"WorkspaceProfileTools",      "WorkspaceLinePlotTools",
                               "WorkspaceSectionTools",      "WorkspaceLineContextTools",
                               "WorkspaceProfileProperties", "WorkspaceSectionProperties"};
    for (const QString& name : tools) {
        auto* tool = new ui::DockPanel(name);
        tool->setObjectName(name);
        tool->setWidget(new QWidget);
        const ui::DockSide side = name.endsWith("Properties") ? ui::RightSide : ui::LeftSide;
        // Added as auto-hide tabs and then pinned. The default layout has the tools auto-hidden,
        // so finding them pinned later proves that this stored state was applied.
        old->addAutoHidePanel(tool, side);
        tool->setAutoHide(false, side);
    }
    for (const char* name : {"WorkspaceMapDock", "WorkspaceGridDock"}) {
        auto* view = new ui::DockPanel(QString::fromLatin1(name));
        view->setObjectName(QString::fromLatin1(name));
        view->setWidget(new QWidget);
        // Adds the two views as floating panels, entries that the present workspace has no panels
        // for.
        old->addPanelFloating(view)->setGeometry(QRect(100, 100, 800, 600));
    }
    store().io().setValue(settings::Scope::Project, QStringLiteral("workspace/autoHideAdsState"), old->saveState(2));

    MainWindow* window = makeFreshWindow();
    settle();
    EXPECT_NE(window->statusBar()->currentMessage(), "Could not restore dock layout");
    for (ui::DockPanel* dock : window->workspace().workspaceToolDocks())
        EXPECT_EQ(dock->mode(), ui::DockPanel::Pinned) << dock->objectName().toStdString();
    // The old layout had the Map panel floating, but that does not carry over to the Map's dock,
    // which stays hidden.
    EXPECT_FALSE(window->workspace().mapDock()->isHostVisible());
}

// The floated Map is a window of its own: no transient of the main window (a window manager
// minimises a transient's whole group), so minimising it leaves the program on screen. Minimised
// is not closed: View > Map stays ticked, and brings the Map back on screen after closing it.
TEST_F(WindowTest, MinimisingTheFloatedMapMinimisesItAlone)
{
    MainWindow* window = makeWindow();
    settle();
    // The main window must be on screen before the Map is minimised, or finding it still visible
    // afterwards would say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->workspace().setMapShown(true);
    QWidget* host = window->workspace().mapDock()->hostWindow();
    ASSERT_TRUE(host->isWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    // A widget has a window handle only once its native window exists, which is why this comes
    // after the exposure check and before the handle is used.
    ASSERT_NE(host->windowHandle(), nullptr);
    EXPECT_EQ(host->windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(host->windowType(), Qt::Window) << "a normal window, with its own minimise button";
    host->showMinimized();
    settle(50);
    EXPECT_TRUE(host->isMinimized());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->workspace().mapDock()->isHostVisible()) << "minimised is not closed";
    QAction* toggle = window->workspace().mapDock()->toggleViewAction();
    EXPECT_TRUE(toggle->isChecked()) << "View > Map stays ticked while the Map is minimised";
    host->showNormal();
    EXPECT_FALSE(host->isMinimized());
    EXPECT_TRUE(toggle->isChecked());

    // Unticked while minimised it closes; ticked again it is back on screen, not minimised.
    host->showMinimized();
    settle(50);
    // Goes through the View menu entry with its ampersand. The Map counts as shown while
    // minimised, so this trigger hides it and the next one shows it.
    runViewCommand(window, "&Map");
    EXPECT_FALSE(window->workspace().mapDock()->isHostVisible());
    EXPECT_FALSE(toggle->isChecked());
    runViewCommand(window, "&Map");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    EXPECT_FALSE(host->isMinimized());
    EXPECT_TRUE(toggle->isChecked());
}

// A menu entry per dock is useful only where there is something to switch between: the left area
// holds several pinned tools, the central area a single dock.
TEST_F(WindowTest, DockAreaMenuListsDocksOnlyWhenSeveralShareIt)
{
    MainWindow* window = makeWindow();
    settle();
    window->viewFeeds().ensureProfileWindow();  // its controls fill "Profile tools"
    // Pinning gathers the left-hand tools in dock areas; dockArea() on an auto-hidden tool would
    // not give the shared area this test needs.
    window->workspace().setAllToolsAutoHide(false);
    ui::DockPanel* first = window->workspace().workspaceToolDocks().first();
    ui::DockArea* left = first->dockArea();
    ASSERT_NE(left, nullptr);
    QMenu* menu = left->menuButton()->menu();
    ASSERT_NE(menu, nullptr);
    // Stands in for opening the menu, so that entries brought up to date at that moment are in
    // place before they are read.
    emit menu->aboutToShow();
    QStringList texts = menuTexts(menu);
    EXPECT_EQ(texts.first(), "Views");
    EXPECT_TRUE(texts.contains("Section tools")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("Profile tools"));
    int ticked = 0;
    for (QAction* action : menu->actions())
        ticked += action->isChecked() && action->text() == left->currentPanel()->windowTitle() ? 1 : 0;
    EXPECT_EQ(ticked, 1) << "the current dock is ticked";

    ui::DockArea* centre = window->workspace().workspaceDockManager()->centralArea();
    QMenu* centreMenu = centre->menuButton()->menu();
    ASSERT_NE(centreMenu, nullptr);
    emit centreMenu->aboutToShow();
    texts = menuTexts(centreMenu);
    EXPECT_FALSE(texts.contains("Workspace")) << "one dock: no per-dock entries";
    EXPECT_TRUE(texts.contains("Show &LHS sidebar"));
    EXPECT_TRUE(texts.contains("Show &RHS sidebar"));
    QMenu* views = centreMenu->actions().first()->menu();
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(menuTexts(views), (QStringList{"&Map", "&Grid", "Line context map"}));
}

// Repeated ensure calls must neither build a second window nor connect its signals again; doubled
// connections would make one edit run its handlers twice. The fakes count both.
TEST_F(WindowTest, EnsureOperationsMakeOneWindowWithOneSetOfConnections)
{
    MainWindow* window = makeWindow(false);
    auto* map = fakes.windows->planMap;
    ASSERT_NE(map, nullptr) << "the workspace makes the plan map while the window is built";
    // The count already reached during construction is the baseline. The test asks that it stay
    // the same, not that it be a given number.
    const int mapConnections = map->connections;
    EXPECT_GT(mapConnections, 0);
    window->viewFeeds().ensurePlanMapWindow();
    window->viewFeeds().ensureTilvaneWindow();
    EXPECT_EQ(window->viewFeeds().planMapWindow(), map);
    EXPECT_EQ(map->connections, mapConnections);

    window->viewFeeds().ensureProfileWindow();
    auto* profile = fakes.windows->profile;
    const int profileConnections = profile->connections;
    window->viewFeeds().ensureProfileWindow();
    EXPECT_EQ(fakes.windows->profilesMade, 1);
    EXPECT_EQ(profile->connections, profileConnections);
    EXPECT_FALSE(profile->isWindow());

    // Deleting the profile directly must leave the accessor null, not dangling; that null is what
    // lets the next ensure call build a replacement.
    delete profile;
    EXPECT_EQ(window->viewFeeds().profileWindow(), nullptr);
    window->viewFeeds().ensureProfileWindow();
    EXPECT_EQ(fakes.windows->profilesMade, 2) << "a destroyed profile is made again";

    window->viewFeeds().ensureLinePlotWindow();
    window->viewFeeds().ensureLinePlotWindow();
    EXPECT_FALSE(window->viewFeeds().linePlotWindow()->isWindow());
    EXPECT_EQ(window->viewFeeds().linePlotWindow()->parentWidget(), window->shellPanels().fixedShellPanelByName("lineplot"));
}

// A tool panel handed over by the profile belongs to its container from then on, so it outlives
// the profile. A second profile must not stack its own panel beside it.
TEST_F(WindowTest, ProfilePanelsGoOnlyIntoEmptyContainers)
{
    MainWindow* window = makeWindow(false);
    window->viewFeeds().ensureProfileWindow();
    auto* firstProfile = fakes.windows->profile;
    QWidget* firstTools = window->findChild<QWidget*>("ProfileToolsContent");
    ASSERT_NE(firstTools, nullptr);
    ASSERT_EQ(firstTools->layout()->count(), 1);
    // Kept to tell the first profile's panel from a replacement, as the count alone would be 1
    // either way.
    QWidget* moved = firstTools->layout()->itemAt(0)->widget();
    delete firstProfile;
    window->viewFeeds().ensureProfileWindow();
    EXPECT_EQ(firstTools->layout()->count(), 1) << "a container that holds a panel keeps it";
    EXPECT_EQ(firstTools->layout()->itemAt(0)->widget(), moved);
}

// Emits the fake map's signal as a user edit would, and separates settings that change the display
// from those that change the data.
TEST_F(WindowTest, PlanMapSettingsFromTheMapAreStored)
{
    MainWindow* window = makeWindow(false);
    auto* map = fakes.windows->planMap;
    // Starts from the map's current settings, so the first signal differs in one flag and a
    // rebuild could not be put down to another field.
    mainwindow::PlanMapViewSettings s = map->currentSettings();
    s.showGridOverlay = true;
    // Building the window may already have refreshed the map, so the checks compare with this
    // count, not with zero.
    const int rebuildsBefore = fakes.log->count("refreshPlanMapData");
    emit map->settingsChanged(s);
    EXPECT_TRUE(project("planMap/showGridOverlay").toBool());
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), rebuildsBefore) << "a display flag rebuilds nothing";
    // A different core channel needs other data, so this signal causes exactly one rebuild on top
    // of the baseline.
    s.coreChannel = QStringLiteral("CH12");
    emit map->settingsChanged(s);
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), rebuildsBefore + 1);
    (void)window;
}

// A Tau edit in the profile or the plan map redraws the profile, and the plan map's samples only
// while they show Tau products.
TEST_F(WindowTest, TauEditsRedrawTheViewsShowingTau)
{
    MainWindow* window = makeWindow(false);
    window->viewFeeds().ensureProfileWindow();
    auto* map = fakes.windows->planMap;
    auto* profile = fakes.windows->profile;
    ASSERT_NE(map, nullptr);
    ASSERT_NE(profile, nullptr);
    const int rebuildsBefore = fakes.log->count("refreshPlanMapData");
    emit profile->tauSettingsEdited();
    EXPECT_EQ(profile->calls.count(QStringLiteral("rebuildPlots")), 1);
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), rebuildsBefore) << "the plan map shows other values";

    // Switches the plan map's value source in the settings, without a signal. The same kind of
    // edit then refreshes the plan map once as well as the profile.
    store().io().setValue(settings::Scope::Project, QStringLiteral("plan_map/valueSource"), 3);
    emit map->tauSettingsEdited();
    EXPECT_EQ(profile->calls.count(QStringLiteral("rebuildPlots")), 2);
    EXPECT_EQ(fakes.log->count("refreshPlanMapData"), rebuildsBefore + 1);
}

// The window on a generated survey with icon tabs on both edges, a tool slid out, and pinned.
TEST_F(WindowTest, PicturesOfTheWorkspace)
{
    const QString folder = testsupport::makeSurveyProject(temp.filePath(QStringLiteral("survey")));
    ASSERT_FALSE(folder.isEmpty());
    store().setProjectFolder(folder);
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    // These settings come after construction but before show(), which is when the window reads its
    // placement. The fixed size keeps the pictures alike.
    store().setWindowMaximized(false);
    store().setWindowWidth(1400);
    store().setWindowHeight(860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle(200);
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-workspace-tabs"));

    ui::DockPanel* sectionTools = window->workspace().workspaceDockManager()->findPanel(QStringLiteral("WorkspaceSectionTools"));
    ASSERT_NE(sectionTools, nullptr);
    // A tool has this container only while it is auto-hidden, so the check also confirms the
    // starting layout before the container is used.
    ASSERT_NE(sectionTools->autoHideContainer(), nullptr);
    // Slides the tool out without pinning it, so the picture shows the panel open over the
    // workspace.
    sectionTools->autoHideContainer()->collapseView(false);
    settle(100);
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-workspace-section-tools"));
    EXPECT_FALSE(sectionTools->autoHideContainer()->isCollapsed());

    window->workspace().setAllToolsAutoHide(false);
    settle(100);
    testsupport::saveScreenshot(window, QStringLiteral("mainwindow-workspace-pinned"));

    window->workspace().setMapShown(true);
    QWidget* host = window->workspace().mapDock()->hostWindow();
    ASSERT_TRUE(host->isWindow());
    // The Map may open maximised, and the resize that follows should act on a normal window.
    host->showNormal();
    host->resize(900, 620);
    settle(100);
    testsupport::saveScreenshot(host, QStringLiteral("mainwindow-map-window"));
}

}  // namespace
