/*
 * Drives a workspace of dockable panels with simulated mouse events and direct calls, then checks
 * where the panels end up, what is visible and which signals fire. WorkspaceFixture builds the
 * starting layout, a centre view with tool panels folded into the side bars, and the tests pin,
 * float, close or fold panels from there. The layout tests pass the bytes of saveState from one
 * fixture to restoreState in another, so workspace name, panel names and version number have to
 * agree unless the mismatch is the point of the test.
 */
#include "DockTestSupport.h"

#include "common/Screenshot.h"

#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"
#include "ui/dock/FloatingDockWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QDataStream>
#include <QHBoxLayout>
#include <QMenu>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using ui::DockPanel;

// A window 1000 x 700 whose workspace holds a plan view and three tool panels.
struct WorkspaceFixture {
    // Owns the window and, through Qt parenting, the workspace; the raw pointers below own nothing
    // and are for use only while the window lives.
    std::unique_ptr<QWidget> window;
    ui::DockWorkspace* workspace = nullptr;
    DockPanel* layers = nullptr;
    DockPanel* colour = nullptr;
    DockPanel* display = nullptr;

    // The name is part of what a saved layout is matched against, so fixtures that exchange states
    // share the default. With a non-empty extraPanel the workspace gets a fourth tool panel. The
    // tests read isVisible(), which is false for a child of a hidden window, hence the show at the
    // end.
    explicit WorkspaceFixture(const QString& name = QStringLiteral("TestWorkspace"), bool show = true,
                     const QString& extraPanel = QString())
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        auto* layout = new QHBoxLayout(window.get());
        // Without margins the workspace fills the whole 1000 x 700 window.
        layout->setContentsMargins(0, 0, 0, 0);
        workspace = new ui::DockWorkspace(window.get(), name);
        layout->addWidget(workspace);
        auto* centre = new DockPanel(QStringLiteral("Workspace"));
        centre->setObjectName(QStringLiteral("CentrePanel"));
        centre->setWidget(docktest::makeSurveyPlanView());
        workspace->setCentralPanel(centre);
        // Layers goes in before Colour mapping; both start in the left bar, Display in the right
        // one.
        layers = addPanel(QStringLiteral("Layers"), QStringLiteral("LayersPanel"),
                          docktest::makeLayersForm(), ui::LeftSide, QStringLiteral(":/app/icons/layers.svg"));
        colour = addPanel(QStringLiteral("Colour mapping"), QStringLiteral("ColourPanel"),
                          docktest::makeColourForm(), ui::LeftSide,
                          QStringLiteral(":/app/icons/sliders-horizontal.svg"));
        display = addPanel(QStringLiteral("Display"), QStringLiteral("DisplayPanel"),
                           docktest::makeDisplayForm(), ui::RightSide, QStringLiteral(":/app/icons/chart-line.svg"));
        // The extra panel uses one string as title and object name and has no icon, so a test can
        // look it up with findPanel under that same string.
        if (!extraPanel.isEmpty())
            addPanel(extraPanel, extraPanel, new QWidget, ui::RightSide, QString());
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
    }

    // Gives the panel its object name before it joins the workspace. Stored layouts refer to
    // panels by that name, as the test with the retired names shows, so two panels of one
    // workspace must not share it.
    DockPanel* addPanel(const QString& title, const QString& name, QWidget* content, ui::DockSide side,
                        const QString& icon)
    {
        auto* panel = new DockPanel(title);
        panel->setObjectName(name);
        panel->setWidget(content);
        ui::setThemedIconPath(panel, icon);
        // The 360 set here is the number the tests count on later: the slid-out panel is 360 wide,
        // a pinned area takes over 360, and a drag of 80 pixels gives 440.
        workspace->addAutoHidePanel(panel, side)->setSize(360);
        return panel;
    }

    // The plan view inside the central panel rather than the panel itself, so that simulated
    // clicks land on the content.
    QWidget* centre() const { return workspace->centralPanel()->widget(); }
};

// Finds a button by object name among all descendants of the parent; null when there is none.
QAbstractButton* button(QWidget* parent, const char* name)
{
    return parent->findChild<QAbstractButton*>(QLatin1String(name));
}

// Hovering opens a panel some time after the mouse arrives, so those steps poll with waitFor.
// Clicks are checked directly afterwards: folding and unfolding by click must be finished when the
// click returns.
TEST(DockWorkspace, RestingOnATabSlidesThePanelOverTheCentreAndClicksFoldIt)
{
    WorkspaceFixture f;
    ui::AutoHideContainer* container = f.layers->autoHideContainer();
    ASSERT_TRUE(container);
    QAbstractButton* tab = container->tab();
    EXPECT_TRUE(tab->isVisible());
    // The tab shows an icon only, which leaves the tooltip as the place where its title can be
    // read.
    EXPECT_TRUE(tab->text().isEmpty());
    EXPECT_EQ(tab->toolTip(), QStringLiteral("Layers"));
    EXPECT_FALSE(tab->icon().isNull());
    EXPECT_TRUE(f.display->autoHideContainer()->tab()->isVisible());
    EXPECT_TRUE(container->isCollapsed());

    QTest::mouseMove(tab);
    ASSERT_TRUE(docktest::waitFor([&] { return !container->isCollapsed(); }));
    EXPECT_TRUE(container->isVisible());
    const QSplitter* centreArea = f.workspace->findChild<QSplitter*>(QStringLiteral("DockSplitter"));
    // The open panel starts at the left edge of the splitter, next to the bar, and takes the full
    // height of the workspace. It lies over the centre instead of taking a share of the splitter.
    EXPECT_EQ(container->geometry(),
              QRect(centreArea->geometry().left(), 0, 360, f.workspace->height()));
    // A left edge above 0 means the bar with the tabs stays uncovered, so another tab can still be
    // reached while a panel is open.
    EXPECT_GT(container->geometry().left(), 0);

    // Resting on another tab swaps the open panel.
    QTest::mouseMove(f.colour->autoHideContainer()->tab());
    ASSERT_TRUE(docktest::waitFor([&] { return !f.colour->autoHideContainer()->isCollapsed(); }));
    EXPECT_TRUE(container->isCollapsed());
    // Folded by hand so that the click below starts with both left panels closed.
    f.colour->autoHideContainer()->collapseView(true);

    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_FALSE(container->isCollapsed());
    // A click inside the panel keeps it open, a click on the centre folds it.
    QTest::mouseClick(f.layers->widget(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(container->isCollapsed());
    // The open panel covers the first 360 pixels of the centre, so x = 700 hits the part that is
    // still free.
    QTest::mouseClick(f.centre(), Qt::LeftButton, {}, QPoint(700, 300));
    EXPECT_TRUE(container->isCollapsed());
    EXPECT_FALSE(container->isVisible());

    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_FALSE(container->isCollapsed());
    EXPECT_TRUE(tab->isChecked());
    // A second click on the same tab closes the panel, and the checked state of the tab has to
    // follow in both directions.
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_TRUE(container->isCollapsed());
    EXPECT_FALSE(tab->isChecked());

    // Opened by call this time, since only the minimise button is under test here.
    container->collapseView(false);
    QTest::mouseClick(button(container, "AutoHideMinimizeButton"), Qt::LeftButton);
    EXPECT_TRUE(container->isCollapsed());

    // The right panel opens against the right edge.
    ui::AutoHideContainer* right = f.display->autoHideContainer();
    right->collapseView(false);
    // QRect::right() is left + width - 1 on both sides of the comparison, so equal values mean the
    // two edges coincide exactly.
    EXPECT_EQ(right->geometry().right(), centreArea->geometry().right());
    EXPECT_EQ(right->width(), 360);
}

// Press at x = 2 and move to x = 82: the edge travels 80 pixels outwards, and 360 + 80 = 440.
TEST(DockWorkspace, DraggingTheInnerEdgeResizesThePanel)
{
    WorkspaceFixture f;
    ui::AutoHideContainer* container = f.layers->autoHideContainer();
    container->collapseView(false);
    QWidget* handle = container->findChild<QWidget*>(QStringLiteral("AutoHideResizeHandle"));
    ASSERT_TRUE(handle);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(2, 100));
    // Built by hand so that it carries the left button as held and matching local and global
    // positions. A move event names no button as its cause, hence NoButton before LeftButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(82, 100), handle->mapToGlobal(QPointF(82, 100)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(82, 100));
    // The stored size and the real width are checked separately; the stored one is what a later
    // opening can use.
    EXPECT_EQ(container->panelSize(), 440);
    EXPECT_EQ(container->width(), 440);
}

TEST(DockWorkspace, PinningMovesPanelsBetweenBarAndAreas)
{
    WorkspaceFixture f;
    // Counts new areas over the whole test: the first panel pinned on a side creates one, the next
    // on that side joins it. Two panels on the left and one on the right therefore give 2, not 3.
    QSignalSpy created(f.workspace, &ui::DockWorkspace::dockAreaCreated);
    f.layers->autoHideContainer()->collapseView(false);
    QTest::mouseClick(button(f.layers->autoHideContainer(), "AutoHidePinButton"), Qt::LeftButton);
    EXPECT_EQ(f.layers->mode(), DockPanel::Pinned);
    // A pinned panel has no auto-hide container, so a container pointer must be fetched anew after
    // each change of mode.
    EXPECT_FALSE(f.layers->autoHideContainer());
    ui::DockArea* left = f.workspace->pinnedArea(ui::LeftSide);
    ASSERT_TRUE(left);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(f.layers->dockArea(), left);
    EXPECT_TRUE(left->isVisible());
    // The area takes over the width the panel had while it was sliding out.
    EXPECT_EQ(left->width(), 360);
    EXPECT_EQ(f.workspace->autoHidePanels(ui::LeftSide), QList<DockPanel*>{f.colour});

    f.colour->setAutoHide(false, ui::LeftSide);
    // Panels stand in the order in which they were pinned, and the newest one becomes current.
    EXPECT_EQ(left->openedPanels(), (QList<DockPanel*>{f.layers, f.colour}));
    EXPECT_EQ(left->currentPanel(), f.colour);
    EXPECT_TRUE(left->findChild<QTabBar*>()->isVisible());
    EXPECT_EQ(left->findChild<QTabBar*>()->count(), 2);
    // Created after the second panel was pinned, so the change of current panel caused by the
    // pinning is not in the count.
    QSignalSpy current(left, &ui::DockArea::currentChanged);
    left->setCurrentPanel(f.layers);
    EXPECT_EQ(left->currentPanel(), f.layers);
    EXPECT_EQ(current.count(), 1);
    EXPECT_TRUE(f.layers->isVisible());
    EXPECT_FALSE(f.colour->isVisible());
    // With both left panels pinned the bar has no tab left to show and hides itself.
    EXPECT_FALSE(f.workspace->findChild<QWidget*>(QStringLiteral("DockSideBarLeft"))->isVisible());

    // The area's auto-hide button sends its current panel back to the end of the bar.
    QTest::mouseClick(button(left, "DockAreaAutoHideButton"), Qt::LeftButton);
    EXPECT_EQ(f.layers->mode(), DockPanel::AutoHidden);
    // Sent back to the bar, a panel starts folded instead of sliding out over the centre.
    EXPECT_TRUE(f.layers->autoHideContainer()->isCollapsed());
    // Colour stays pinned: the button acts on the current panel, not on the area as a whole.
    EXPECT_EQ(left->openedPanels(), QList<DockPanel*>{f.colour});
    EXPECT_EQ(f.workspace->autoHidePanels(ui::LeftSide), QList<DockPanel*>{f.layers});

    f.display->setAutoHide(false, ui::RightSide);
    ASSERT_TRUE(f.workspace->pinnedArea(ui::RightSide));
    EXPECT_EQ(created.count(), 2);
    EXPECT_GT(f.display->dockArea()->geometry().left(), f.centre()->mapTo(f.workspace, QPoint()).x());
    // Changes mode and side in one call; the last argument is the position in the bar, here the
    // front. Display is pinned at this point, so Colour is the only entry on the right.
    f.colour->setAutoHide(true, ui::RightSide, 0);
    EXPECT_EQ(f.workspace->autoHidePanels(ui::RightSide), QList<DockPanel*>{f.colour});
    // An area that loses its last panel hides. The pointer is still read here, so the area has to
    // outlive its panels.
    EXPECT_FALSE(left->isVisible());
}

// Every way of showing and closing a panel keeps toggleView, isClosed, the action and the signal
// in step, in each of the panel's places.
TEST(DockWorkspace, ToggleViewIsClosedActionAndSignalAgree)
{
    // Puts the three panels into three different places: Layers stays in the bar, Colour is pinned
    // and Display floats. The same steps then run on each of them.
    WorkspaceFixture f;
    f.colour->setAutoHide(false, ui::LeftSide);
    f.workspace->addPanelFloating(f.display);
    // One call with the state expected after it. The emitted field is the running total of
    // viewToggled signals since the panel's spy was made, not the number for this step.
    struct Step {
        const char* name;
        std::function<void(DockPanel*)> run;
        bool open;
        int emitted;
    };
    // Repeated calls are there on purpose: "close again" and "open again" change nothing, so the
    // total stays at 1 and at 2. Six steps hold four real changes, which is why the last total is
    // 4. The list has to end with the panel open, because the checks after the loop close it
    // again.
    const QList<Step> steps{
        {"close", [](DockPanel* p) { p->toggleView(false); }, false, 1},
        {"close again", [](DockPanel* p) { p->toggleView(false); }, false, 1},
        {"action on", [](DockPanel* p) { p->toggleViewAction()->trigger(); }, true, 2},
        {"open again", [](DockPanel* p) { p->toggleView(true); }, true, 2},
        {"action off", [](DockPanel* p) { p->toggleViewAction()->trigger(); }, false, 3},
        {"open", [](DockPanel* p) { p->toggleView(true); }, true, 4},
    };
    for (DockPanel* panel : {f.layers, f.colour, f.display}) {
        // A new spy for each panel, so the totals start from 0 each time.
        QSignalSpy toggled(panel, &DockPanel::viewToggled);
        for (const Step& step : steps) {
            step.run(panel);
            const auto where = panel->objectName().toStdString() + " " + step.name;
            EXPECT_EQ(panel->isClosed(), !step.open) << where;
            EXPECT_EQ(panel->toggleViewAction()->isChecked(), step.open) << where;
            EXPECT_EQ(toggled.count(), step.emitted) << where;
            // The last signal must carry the present state even after a step that emitted nothing.
            EXPECT_EQ(toggled.last().at(0).toBool(), step.open) << where;
            // Opening an auto-hide panel slides it out.
            EXPECT_EQ(panel->isVisible(), step.open) << where;
        }
    }
    // Closing also removes what surrounds the panel: the tab in the bar, the area that held
    // nothing else, and the floating window.
    f.layers->toggleView(false);
    EXPECT_FALSE(f.layers->autoHideContainer()->tab()->isVisible());
    f.colour->toggleView(false);
    EXPECT_FALSE(f.workspace->pinnedArea(ui::LeftSide)->isVisible());
    f.display->toggleView(false);
    EXPECT_FALSE(f.display->floatingWindow()->isVisible());
}

TEST(DockWorkspace, CloseButtonsOnlyOnClosablePanels)
{
    WorkspaceFixture f;
    ui::AutoHideContainer* container = f.layers->autoHideContainer();
    container->collapseView(false);
    QAbstractButton* close = button(container, "AutoHideCloseButton");
    EXPECT_TRUE(close->isVisible());
    f.layers->setClosable(false);
    // The button follows the property at once, while the panel is open.
    EXPECT_FALSE(close->isVisible());
    f.layers->setAutoHide(false, ui::LeftSide);
    // The area's close button stands for its current panel. Layers alone cannot be closed, so the
    // button is hidden; pinning Colour makes Colour current and brings the button back.
    QAbstractButton* areaClose = button(f.workspace->pinnedArea(ui::LeftSide), "DockAreaCloseButton");
    EXPECT_FALSE(areaClose->isVisible());
    f.colour->setAutoHide(false, ui::LeftSide);
    EXPECT_TRUE(areaClose->isVisible());
    QTest::mouseClick(areaClose, Qt::LeftButton);
    EXPECT_TRUE(f.colour->isClosed());

    // A non-closable floating panel's window refuses to close.
    f.display->setClosable(false);
    ui::FloatingDockWindow* window = f.workspace->addPanelFloating(f.display);
    EXPECT_TRUE(window->isVisible());
    // QWidget::close() returns false when the close event was refused.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(f.display->isClosed());
}

// Closing hides the floating window but must not delete it. The same pointer is used to the end of
// the test, and the geometry has to survive a close and reopen as well as a stay in the dock.
TEST(DockWorkspace, ClosedFloatingWindowReturnsWhereItWas)
{
    WorkspaceFixture f;
    ui::FloatingDockWindow* window = f.workspace->addPanelFloating(f.display);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr) << "no transient of the main window";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Display"));
    EXPECT_EQ(window->panel(), f.display);
    EXPECT_EQ(f.display->dockArea(), window->dockArea());
    const QRect geometry(150, 120, 640, 480);
    // Set after the window is up, and different from whatever place it opened at, so a match later
    // can only be the remembered geometry.
    window->setGeometry(geometry);
    QMenu menu;
    menu.addAction(QStringLiteral("Views"));
    window->dockArea()->setMenu(&menu);
    window->dockArea()->menuButton()->setToolTip(QStringLiteral("Views and sidebars"));
    testsupport::saveScreenshot(window, QStringLiteral("dock-floating-window"));
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(f.display->isClosed());
    EXPECT_FALSE(f.display->toggleViewAction()->isChecked());
    // The action reopens the panel in its floating window; it does not send it back to the bar.
    f.display->toggleViewAction()->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), geometry);

    // Docked and floated again, the same window comes back.
    f.display->setAutoHide(false, ui::RightSide);
    EXPECT_FALSE(window->isVisible());
    // While the panel is docked floatingWindow() is null although the window still exists.
    // Floating the panel again returns the identical object.
    EXPECT_FALSE(f.display->floatingWindow());
    EXPECT_EQ(f.workspace->addPanelFloating(f.display), window);
    EXPECT_EQ(window->geometry(), geometry);
}

// The layout the tests save: pinned tabs, an auto-hide panel of another size on the right, a
// closed panel and a maximised floating one.
void arrange(WorkspaceFixture& f)
{
    // Colour is pinned last and so would be current. Choosing Layers afterwards makes the saved
    // current tab differ from what pinning alone would give, so a restore that ignored it would
    // show.
    f.layers->setAutoHide(false, ui::LeftSide);
    f.colour->setAutoHide(false, ui::LeftSide);
    f.workspace->pinnedArea(ui::LeftSide)->setCurrentPanel(f.layers);
    ui::FloatingDockWindow* window = f.workspace->addPanelFloating(f.display);
    // The geometry has to come before maximising: it becomes the normal geometry that the window
    // returns to, and the restore test asks for it.
    window->setGeometry(QRect(210, 160, 700, 520));
    window->setWindowState(Qt::WindowMaximized);
    // Null in fixtures built without the extra panel; the rest of the layout is arranged either
    // way.
    auto* extra = f.workspace->findPanel(QStringLiteral("Grid tools"));
    if (extra) {
        // A size of 420 instead of the fixture's 360 tells a restored size from a default one.
        f.workspace->addAutoHidePanel(extra, ui::RightSide)->setSize(420);
        extra->toggleView(false);
    }
}

// Saves from one workspace and restores into a second one that is still in its starting layout.
// Apart from single properties, it saves the second one again and compares the bytes, so a saved
// state must not contain anything that differs between two equal layouts.
TEST(DockWorkspace, RestoredStateGivesTheLayoutBack)
{
    WorkspaceFixture saved(QStringLiteral("TestWorkspace"), true, QStringLiteral("Grid tools"));
    arrange(saved);
    const QByteArray state = saved.workspace->saveState(2);

    WorkspaceFixture fresh(QStringLiteral("TestWorkspace"), true, QStringLiteral("Grid tools"));
    QSignalSpy restored(fresh.workspace, &ui::DockWorkspace::stateRestored);
    // Display is open before and after. Moving it from the bar to a floating window is no change
    // of view, so viewToggled must stay silent.
    QSignalSpy toggled(fresh.display, &DockPanel::viewToggled);
    ASSERT_TRUE(fresh.workspace->restoreState(state, 2));
    EXPECT_EQ(restored.count(), 1);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(fresh.workspace->saveState(2), state);

    EXPECT_EQ(fresh.layers->mode(), DockPanel::Pinned);
    EXPECT_EQ(fresh.workspace->pinnedArea(ui::LeftSide)->openedPanels(),
              (QList<DockPanel*>{fresh.layers, fresh.colour}));
    EXPECT_EQ(fresh.workspace->pinnedArea(ui::LeftSide)->currentPanel(), fresh.layers);
    // The closed panel keeps its mode, side and size in the state, ready for when it is opened
    // again.
    DockPanel* grid = fresh.workspace->findPanel(QStringLiteral("Grid tools"));
    EXPECT_EQ(grid->mode(), DockPanel::AutoHidden);
    EXPECT_EQ(grid->side(), ui::RightSide);
    EXPECT_TRUE(grid->isClosed());
    EXPECT_EQ(grid->autoHideSize(), 420);
    ui::FloatingDockWindow* window = fresh.display->floatingWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    // The window is maximised now, so geometry() would give the size on screen; normalGeometry()
    // gives the rectangle saved beneath it.
    EXPECT_EQ(window->normalGeometry(), QRect(210, 160, 700, 520));
}

// A state is taken as a whole or not at all. After each refused one the workspace is saved again
// and compared with the bytes from before, which would reveal a layout that was applied in part.
TEST(DockWorkspace, RefusedStatesChangeNothing)
{
    // These two states are well formed and fail on their content only: one carries another
    // workspace name, the other names a panel that the tested workspace lacks.
    WorkspaceFixture other(QStringLiteral("OtherWorkspace"));
    const QByteArray otherName = other.workspace->saveState(2);
    WorkspaceFixture wider(QStringLiteral("TestWorkspace"), true, QStringLiteral("Grid tools"));
    const QByteArray unknownPanel = wider.workspace->saveState(2);

    WorkspaceFixture f;
    arrange(f);
    const QByteArray good = f.workspace->saveState(2);
    // Moves the workspace away from the good state. If both were equal, a state applied by mistake
    // could not be told from a refused one.
    f.layers->setAutoHide(true, ui::LeftSide);
    const QByteArray before = f.workspace->saveState(2);
    ASSERT_NE(before, good);

    QByteArray otherMagic = good;
    // XOR with a non-zero value changes the byte whatever it was.
    otherMagic[0] = char(otherMagic[0] ^ 0x5a);
    QByteArray random(256, Qt::Uninitialized);
    // The fixed seed gives the same 256 bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(21);
    for (char& c : random)
        c = char(generator.bounded(256));
    // A complete state followed by one more byte: reading everything it needs is not enough, the
    // reader has to arrive at the exact end.
    QByteArray trailing = good + QByteArray(1, '\0');

    struct Case {
        std::string name;
        QByteArray bytes;
        int version;
    };
    // "Other caller version" uses the good bytes unchanged; they were saved with 2 and are offered
    // with 1.
    QList<Case> cases{{"empty", QByteArray(), 2},       {"random", random, 2},
                      {"other magic", otherMagic, 2},    {"other caller version", good, 1},
                      {"other workspace", otherName, 2}, {"unknown panel", unknownPanel, 2},
                      {"trailing bytes", trailing, 2}};
    // Cuts the state at each length from 0 to one byte short of the whole, so the end falls inside
    // each field once. Even a state lacking just its last byte has to be refused.
    for (int length = 0; length < good.size(); ++length)
        cases.append({"truncated to " + std::to_string(length), good.left(length), 2});

    QSignalSpy restored(f.workspace, &ui::DockWorkspace::stateRestored);
    QSignalSpy toggled(f.display, &DockPanel::viewToggled);
    for (const Case& c : cases) {
        EXPECT_FALSE(f.workspace->restoreState(c.bytes, c.version)) << c.name;
        EXPECT_EQ(f.workspace->saveState(2), before) << c.name;
    }
    EXPECT_EQ(restored.count(), 0);
    EXPECT_EQ(toggled.count(), 0);
    EXPECT_EQ(f.layers->mode(), DockPanel::AutoHidden);
    // The uncut bytes are accepted in the end, so the cases made from them failed for their
    // alteration and not because the state was bad from the start.
    EXPECT_TRUE(f.workspace->restoreState(good, 2));
}

// The reverse of the unknown panel: here the workspace has a panel that the state does not
// mention. That is no reason to refuse.
TEST(DockWorkspace, PanelsTheStateDoesNotNameKeepTheirPlace)
{
    WorkspaceFixture small;
    small.colour->setAutoHide(false, ui::LeftSide);
    const QByteArray state = small.workspace->saveState(1);

    WorkspaceFixture f(QStringLiteral("TestWorkspace"), true, QStringLiteral("Grid tools"));
    DockPanel* grid = f.workspace->findPanel(QStringLiteral("Grid tools"));
    // Pinned first, because the fixture starts it in the bar. Still pinned after the restore means
    // it was left alone and not reset.
    grid->setAutoHide(false, ui::RightSide);
    ASSERT_TRUE(f.workspace->restoreState(state, 1));
    EXPECT_EQ(f.colour->mode(), DockPanel::Pinned);
    EXPECT_EQ(grid->mode(), DockPanel::Pinned);
    EXPECT_EQ(grid->side(), ui::RightSide);
}

// A panel the program no longer has (it moved out of the workspace) leaves its records in
// stored layouts: named retired, they are skipped and the rest of the layout still comes back.
TEST(DockWorkspace, RecordsOfRetiredPanelsAreSkipped)
{
    // The two old panels leave different records: Map floats with a geometry of its own, Grid is
    // pinned and the current panel of its area. Layers is pinned as the part that must come back.
    WorkspaceFixture saved;
    DockPanel* oldMap = saved.addPanel(QStringLiteral("Map"), QStringLiteral("OldMapPanel"), new QWidget,
                                       ui::RightSide, QString());
    DockPanel* oldGrid = saved.addPanel(QStringLiteral("Grid"), QStringLiteral("OldGridPanel"), new QWidget,
                                        ui::RightSide, QString());
    saved.layers->setAutoHide(false, ui::LeftSide);
    oldGrid->setAutoHide(false, ui::RightSide);
    // Makes the area's record of its current panel point to a retired name too.
    saved.workspace->pinnedArea(ui::RightSide)->setCurrentPanel(oldGrid);
    saved.workspace->addPanelFloating(oldMap)->setGeometry(QRect(200, 150, 640, 480));
    const QByteArray state = saved.workspace->saveState(2);

    WorkspaceFixture f;
    EXPECT_FALSE(f.workspace->restoreState(state, 2)) << "unknown names still refuse the bytes";
    EXPECT_EQ(f.layers->mode(), DockPanel::AutoHidden);
    // Both names are needed, as one remaining unknown name would refuse the bytes again.
    f.workspace->setRetiredPanelNames({QStringLiteral("OldMapPanel"), QStringLiteral("OldGridPanel")});
    ASSERT_TRUE(f.workspace->restoreState(state, 2));
    EXPECT_EQ(f.layers->mode(), DockPanel::Pinned);
    EXPECT_EQ(f.colour->mode(), DockPanel::AutoHidden);
    // Three tool panels as before: skipped records create no panels, and the central panel is not
    // counted here.
    EXPECT_EQ(f.workspace->panels().size(), 3);
}

TEST(DockWorkspace, AreaMenuButtonShowsOnceAMenuIsSet)
{
    WorkspaceFixture f;
    QSignalSpy created(f.workspace, &ui::DockWorkspace::dockAreaCreated);
    ui::DockArea* centre = f.workspace->centralArea();
    EXPECT_EQ(centre->openedPanels(), QList<DockPanel*>{f.workspace->centralPanel()});
    EXPECT_FALSE(centre->menuButton()->isVisible());
    // Before a menu is set, the centre shows no title bar at all.
    EXPECT_EQ(centre->findChild<QWidget*>(QStringLiteral("DockAreaTitleBar"))->isVisible(), false);
    QMenu menu;
    centre->setMenu(&menu);
    EXPECT_TRUE(centre->menuButton()->isVisible());
    EXPECT_EQ(centre->menuButton()->menu(), &menu);

    f.layers->setAutoHide(false, ui::LeftSide);
    ASSERT_EQ(created.count(), 1);
    // The signal hands over the new area itself, so a listener can equip it without searching for
    // it.
    auto* area = created.at(0).at(0).value<ui::DockArea*>();
    EXPECT_EQ(area, f.workspace->pinnedArea(ui::LeftSide));
    // Menus belong to single areas: the one set on the centre does not appear on an area created
    // later.
    EXPECT_FALSE(area->menuButton()->isVisible());
}

}  // namespace
