/*
 * Checks tool panels that sit at the sides of a workspace, either as tabs whose view slides out or
 * pinned in a side area. The tests build the same three panels through makePanels() and rely on
 * their order: 0 and 1 are on the left, 2 is on the right. They then open, pin, save and restore
 * them, comparing panel modes, collapsed views and saved layout bytes. The last test follows icons
 * through a change of the application palette and through the deletion of the panels.
 */
#include "DockTestSupport.h"

#include "common/Screenshot.h"
#include "ui/common/widgets/ThemedScreenshot.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/AutoHidePanels.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using ui::DockPanel;

// Captures Qt warnings while alive.
struct WarningRecorder {
    // Static because the handler installed below is a captureless lambda. The constructor clears
    // it, so each recorder starts counting from zero.
    static inline QStringList messages;
    QtMessageHandler previous;
    WarningRecorder()
    {
        messages.clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
            if (type == QtWarningMsg)
                messages.append(m);
        });
    }
    ~WarningRecorder() { qInstallMessageHandler(previous); }
};

// The plan map's tool panels: two on the left, one on the right.
std::unique_ptr<ui::AutoHidePanels> makePanels(bool show = true)
{
    auto panels = std::make_unique<ui::AutoHidePanels>(docktest::makeSurveyPlanView());
    // The warning about a refused layout must contain this name, which tells a maintainer which
    // set of panels it concerns.
    panels->setObjectName(QStringLiteral("PlanMapToolPanels"));
    panels->resize(1000, 700);
    // The last argument is the side: 0 puts the panel on the left and 1 on the right.
    panels->addPanel(docktest::makeLayersForm(), QStringLiteral("Layers"), QStringLiteral("PlanMapLayers"),
                     QStringLiteral(":/app/icons/layers.svg"), 0);
    panels->addPanel(docktest::makeColourForm(), QStringLiteral("Colour mapping"),
                     QStringLiteral("PlanMapColour"), QStringLiteral(":/app/icons/sliders-horizontal.svg"), 0);
    panels->addPanel(docktest::makeDisplayForm(), QStringLiteral("Display"), QStringLiteral("PlanMapDisplay"),
                     QStringLiteral(":/app/icons/chart-line.svg"), 1);
    if (show) {
        panels->show();
        // The ASSERT macros need a function returning void, so a window that never appears is
        // recorded as a failure but the panels are still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panels.get()));
    }
    return panels;
}

QList<DockPanel::Mode> modes(const ui::AutoHidePanels& panels)
{
    QList<DockPanel::Mode> list;
    for (DockPanel* panel : panels.panels())
        list.append(panel->mode());
    return list;
}

// A panel without an auto-hide container is skipped, so this is also true when no panel has one.
// Tests therefore check modes() as well.
bool allCollapsed(const ui::AutoHidePanels& panels)
{
    for (DockPanel* panel : panels.panels()) {
        if (panel->autoHideContainer() && !panel->autoHideContainer()->isCollapsed())
            return false;
    }
    return true;
}

TEST(AutoHidePanels, BuildsNamedNonClosablePanelsOnTheirSides)
{
    auto panels = makePanels();
    ui::DockWorkspace* workspace = panels->dockWorkspace();
    EXPECT_EQ(workspace->objectName(), QStringLiteral("ToolDockManager"));
    EXPECT_EQ(workspace->centralPanel()->objectName(), QStringLiteral("ToolWorkspace"));
    EXPECT_EQ(workspace->centralPanel()->windowTitle(), QStringLiteral("Workspace"));
    ASSERT_EQ(panels->panels().size(), 3);
    EXPECT_EQ(workspace->autoHidePanels(ui::LeftSide).size(), 2);
    EXPECT_EQ(workspace->autoHidePanels(ui::RightSide).size(), 1);
    for (DockPanel* panel : panels->panels()) {
        EXPECT_FALSE(panel->isClosable());
        EXPECT_EQ(panel->autoHideContainer()->panelSize(), 360);
        EXPECT_FALSE(panel->icon().isNull());
        EXPECT_FALSE(panel->property("themedIconPath").toString().isEmpty());
        // With the view slid out, the close button is not hidden merely because its container is
        // collapsed, so the check below means something.
        panel->autoHideContainer()->collapseView(false);
        EXPECT_FALSE(panel->findChild<QAbstractButton*>(QStringLiteral("AutoHideCloseButton"), Qt::FindDirectChildrenOnly));
        EXPECT_FALSE(panel->autoHideContainer()->findChild<QAbstractButton*>(QStringLiteral("AutoHideCloseButton"))->isVisible());
    }
    // Pinned panels share a side area with its own close button, so the same rule is checked again
    // in that mode.
    panels->setAutoHideEnabled(false);
    for (ui::DockSide side : {ui::LeftSide, ui::RightSide}) {
        const auto* close = workspace->pinnedArea(side)->findChild<QAbstractButton*>(QStringLiteral("DockAreaCloseButton"));
        EXPECT_FALSE(close->isVisible());
    }
}

TEST(AutoHidePanels, OpenAndCloseBySide)
{
    auto panels = makePanels();
    EXPECT_TRUE(panels->isPanelOpen(0));
    EXPECT_TRUE(panels->isPanelOpen(1));
    // The argument is a side and not a panel index. Three panels exist, but none is on a side
    // numbered 2, so it reads as closed.
    EXPECT_FALSE(panels->isPanelOpen(2));

    // QSignalSpy cannot be copied, and QList needs elements that can, so the spies are held
    // through shared pointers.
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (DockPanel* panel : panels->panels())
        spies.append(std::make_shared<QSignalSpy>(panel, &DockPanel::viewToggled));
    panels->setPanelsOpen(0, true);  // already open: nothing toggles
    for (const auto& spy : spies)
        EXPECT_EQ(spy->count(), 0);

    panels->setPanelsOpen(0, false);
    EXPECT_FALSE(panels->isPanelOpen(0));
    EXPECT_TRUE(panels->isPanelOpen(1));
    // Closing the left side toggles both of its panels once and leaves the right panel alone.
    EXPECT_EQ(spies[0]->count(), 1);
    EXPECT_EQ(spies[1]->count(), 1);
    EXPECT_EQ(spies[2]->count(), 0);
    // Closing a side that is already closed sends no further signal, so the count stays at 1.
    panels->setPanelsOpen(0, false);
    EXPECT_EQ(spies[0]->count(), 1);

    panels->setPanelsOpen(0, true);
    EXPECT_TRUE(panels->isPanelOpen(0));
    // Opening a side brings its tabs back but does not slide the views out.
    EXPECT_TRUE(allCollapsed(*panels));
    EXPECT_TRUE(panels->panels()[0]->autoHideContainer()->tab()->isVisible());
}

TEST(AutoHidePanels, PinAndAutoHideEveryPanel)
{
    auto panels = makePanels();
    panels->setAutoHideEnabled(false);
    const QList<DockPanel::Mode> pinned(3, DockPanel::Pinned);
    EXPECT_EQ(modes(*panels), pinned);
    ui::DockWorkspace* workspace = panels->dockWorkspace();
    // The pinned area lists the panels in the order in which they were added.
    EXPECT_EQ(workspace->pinnedArea(ui::LeftSide)->openedPanels(),
              (QList<DockPanel*>{panels->panels()[0], panels->panels()[1]}));
    EXPECT_EQ(workspace->pinnedArea(ui::RightSide)->openedPanels(), QList<DockPanel*>{panels->panels()[2]});
    workspace->pinnedArea(ui::LeftSide)->setCurrentPanel(panels->panels()[0]);
    testsupport::saveScreenshot(panels.get(), QStringLiteral("dock-tool-panels-pinned"));

    panels->setAutoHideEnabled(true);
    EXPECT_EQ(modes(*panels), QList<DockPanel::Mode>(3, DockPanel::AutoHidden));
    EXPECT_TRUE(allCollapsed(*panels));
    EXPECT_EQ(workspace->autoHidePanels(ui::LeftSide),
              (QList<DockPanel*>{panels->panels()[0], panels->panels()[1]}));
    // Once its panels have gone back to the side bar, the area must not take up room in the
    // workspace.
    EXPECT_FALSE(workspace->pinnedArea(ui::LeftSide)->isVisible());
}

TEST(AutoHidePanels, RestoreOwnStateCollapsesAndRefusalWarns)
{
    // The state comes from a second set of panels that is never shown, so restoring cannot depend
    // on the same objects, only on matching names and structure.
    auto saved = makePanels(false);
    saved->setAutoHideEnabled(false);
    // Gives a mixed layout, two pinned and one auto-hidden, so a restore that treated all panels
    // alike would fail.
    saved->panels()[2]->setAutoHide(true, ui::RightSide);
    const QByteArray state = saved->saveState();

    auto panels = makePanels();
    // One view is slid out so that the layout before the restore differs from the saved one in
    // more than the modes.
    panels->panels()[0]->autoHideContainer()->collapseView(false);
    ASSERT_TRUE(panels->restoreState(state));
    EXPECT_EQ(modes(*panels), (QList<DockPanel::Mode>{DockPanel::Pinned, DockPanel::Pinned, DockPanel::AutoHidden}));
    EXPECT_TRUE(allCollapsed(*panels));

    const QByteArray before = panels->saveState();
    // Three kinds of bad input: nothing at all, text in another format, and a real state cut off
    // after 20 bytes.
    for (const QByteArray& bad : {QByteArray(), QByteArray("<QtAdvancedDockingSystem/>"), state.left(20)}) {
        // A new recorder for each input empties the list, so exactly one warning is expected every
        // time.
        WarningRecorder warnings;
        EXPECT_FALSE(panels->restoreState(bad));
        ASSERT_EQ(WarningRecorder::messages.size(), 1);
        EXPECT_TRUE(WarningRecorder::messages[0].contains(QStringLiteral("Could not restore auto-hide tool layout")));
        EXPECT_TRUE(WarningRecorder::messages[0].contains(QStringLiteral("PlanMapToolPanels")));
        // A refused state must leave the layout as it was, with nothing half applied.
        EXPECT_EQ(panels->saveState(), before);
    }
}

TEST(AutoHidePanels, PendingStateIsTheLayoutOfTheLastAddedPanel)
{
    auto panels = makePanels();
    const QByteArray initial = panels->saveState();
    panels->setAutoHideEnabled(false);
    panels->setPanelsOpen(1, false);
    // No state is saved explicitly in this test, so what comes back is the layout kept while
    // panels were being added. It undoes both the pinning and the closed right side.
    panels->restorePendingState();
    EXPECT_EQ(panels->saveState(), initial);
    EXPECT_EQ(modes(*panels), QList<DockPanel::Mode>(3, DockPanel::AutoHidden));
    EXPECT_TRUE(panels->isPanelOpen(1));
    EXPECT_TRUE(allCollapsed(*panels));
}

TEST(AutoHidePanels, Pictures)
{
    // Skips before any panel is built, since the rest waits for windows and hover effects.
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "no screenshot folder";
    auto panels = makePanels();
    // Three panels, each a tab on its side bar with its view tucked away.
    ASSERT_EQ(panels->panels().size(), 3);
    EXPECT_EQ(modes(*panels), QList<DockPanel::Mode>(3, DockPanel::AutoHidden));
    EXPECT_TRUE(allCollapsed(*panels));
    testsupport::saveScreenshot(panels.get(), QStringLiteral("dock-tool-panels-tabs"));
    ui::AutoHideContainer* layers = panels->panels()[0]->autoHideContainer();
    // Hovering over the tab is what slides the view out; the wait that follows gives it time to
    // open to its full width of 360.
    QTest::mouseMove(layers->tab());
    QTest::qWait(400);
    EXPECT_FALSE(layers->isCollapsed());
    EXPECT_EQ(layers->width(), 360);
    testsupport::saveScreenshot(panels.get(), QStringLiteral("dock-tool-panels-slid-out"));

    {
        // The inner block ends the dark theme before the next picture is taken.
        testsupport::ScopedTheme dark(ApplicationThemeMode::Dark);
        testsupport::saveScreenshot(panels.get(), QStringLiteral("dock-tool-panels-slid-out-dark"));
    }

    panels->setAutoHideEnabled(false);
    // The two left panels share one area, so the colour form has to be made current to appear in
    // the picture.
    panels->dockWorkspace()->pinnedArea(ui::LeftSide)->setCurrentPanel(panels->panels()[1]);
    EXPECT_EQ(modes(*panels), QList<DockPanel::Mode>(3, DockPanel::Pinned));
    EXPECT_TRUE(panels->panels()[1]->isVisible());
    testsupport::saveScreenshot(panels.get(), QStringLiteral("dock-tool-panels-pinned-colour"));
}

TEST(ThemedIconPath, StoresThePathFollowsThePaletteAndHooksOnce)
{
    const QPalette original = QApplication::palette();
    const auto paletteWithText = [](const QColor& text) {
        QPalette p;
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Disabled, QPalette::WindowText, text.darker());
        return p;
    };
    // Returns the first fully opaque pixel. An icon without one gives an invalid colour, which
    // matches none of the expected colours.
    const auto opaqueColour = [](const QIcon& icon) {
        const QImage image = icon.pixmap(QSize(24, 24)).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    return QColor(image.pixel(x, y));
        return QColor();
    };
    QApplication::setPalette(paletteWithText(QColor(24, 28, 33)));
    QWidget untouched;
    // An empty path and a null widget are both accepted and do nothing.
    ui::setThemedIconPath(&untouched, QString());
    ui::setThemedIconPath(nullptr, QStringLiteral(":/app/icons/pin.svg"));
    EXPECT_FALSE(untouched.property("themedIconPath").isValid());

    const int hooks = ui::themedWindowIconHookCount();
    auto panels = makePanels(false);
    // One hook for each of the three panels, added while makePanels() runs. Setting a path on the
    // same panel again must not add a fourth.
    EXPECT_EQ(ui::themedWindowIconHookCount(), hooks + 3);
    DockPanel* layers = panels->panels()[0];
    ui::setThemedIconPath(layers, QStringLiteral(":/app/icons/layers.svg"));
    EXPECT_EQ(ui::themedWindowIconHookCount(), hooks + 3);
    EXPECT_EQ(layers->property("themedIconPath").toString(), QStringLiteral(":/app/icons/layers.svg"));
    QAbstractButton* tab = layers->autoHideContainer()->tab();
    EXPECT_EQ(opaqueColour(layers->icon()), QColor(24, 28, 33));
    EXPECT_EQ(opaqueColour(tab->icon()), QColor(24, 28, 33));

    QApplication::setPalette(paletteWithText(QColor(230, 234, 240)));
    EXPECT_EQ(opaqueColour(layers->icon()), QColor(230, 234, 240));
    // The tab shows the icon on its own button, so it has to be updated along with the panel.
    EXPECT_EQ(opaqueColour(tab->icon()), QColor(230, 234, 240));
    panels.reset();
    // Deleting the panels must remove their hooks, which brings the count back to its starting
    // value.
    EXPECT_EQ(ui::themedWindowIconHookCount(), hooks);
    QApplication::setPalette(original);
}

}  // namespace
