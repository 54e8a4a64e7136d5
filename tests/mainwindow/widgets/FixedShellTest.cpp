/*
 * Checks that the window's centre panels and side panels keep their order, visibility and sizes,
 * and that these survive into a new window through the project settings. Most tests make a window,
 * let it settle, change it through its shell panels or buttons, then compare the stored values or
 * a second window with the first. Settings meant for a window are written before that window is
 * made, and steps for a modal dialog are registered before the dialog opens.
 */
#include "common/ModalSteps.h"
#include "WindowFixture.h"

#include "GeometryFixtures.h"

#include "common/Screenshot.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

using namespace shelltest;

namespace {

// Writes to the same settings object that the window uses, so a value set here is what the next
// window finds.
void setProject(const QString& key, const QVariant& value)
{
    settings::AppSettings::instance().io().setValue(settings::Scope::Project, key, value);
}

QVariant project(const QString& key)
{
    return settings::AppSettings::instance().io().value(settings::Scope::Project, key);
}

// A dataset with TEM and CDI data, so every panel has its reason to show.
core::ProjectDataset temAndCdi()
{
    core::ProjectDataset dataset;
    core::Line line = lineOf("L100", {{0, 500000, 7000000}, {25, 500025, 7000000}});
    // Only the first of the two stations gets a layer and a TEM sample; the second stays bare.
    line.stations[0].layers.append({300, 290, 15});
    core::StationSeries tem;
    tem.kind = core::kTemSeriesKind;
    tem.samples = {QPointF(1e-5, 2.0)};
    line.stations[0].series.append(tem);
    addLine(dataset, "/p/L100.cdi", line);
    return dataset;
}

// Uses `isHidden`, which tells whether the panel itself was hidden, and so does not depend on its
// parents being on screen. The order is that of the names here, not of the splitter: index 0 is
// the profile even after panels were moved.
QList<bool> visibility(MainWindow* window)
{
    QList<bool> shown;
    for (const QString& name : QStringList{"profile", "lineplot", "linecontext", "section"})
        shown.append(!window->shellPanels().fixedShellPanelByName(name)->isHidden());
    return shown;
}

}  // namespace

TEST_F(WindowTest, StoredPanelOrderIsRestoredLeniently)
{
    MainWindow* fresh = makeWindow();
    settle();
    EXPECT_EQ(fresh->shellPanels().fixedShellPanelOrder(), (QStringList{"profile", "lineplot", "linecontext", "section"}));

    // Case is ignored, and blank, unknown and repeated names are dropped, which leaves section and
    // profile. The panels not named, lineplot and linecontext, follow in their default order.
    setProject("fixedShell/panelOrder", "Section, ,PROFILE,bogus,section");
    MainWindow* window = makeWindow();
    settle();
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder(), (QStringList{"section", "profile", "lineplot", "linecontext"}));
    // Looking up a panel is strict about case, unlike reading the stored order.
    EXPECT_EQ(window->shellPanels().fixedShellPanelByName("Section"), nullptr);
}

TEST_F(WindowTest, TogglesAndSplittersComeBackInANewWindow)
{
    MainWindow* first = makeWindow();
    first->dataModel()->setDataset(temAndCdi());
    settle();
    first->shellPanels().toggleLineContextPanel();
    first->shellPanels().toggleProfilePanel();
    settle();
    QSplitter* center = first->centerPanelsSplitter();
    QList<int> sizes = center->sizes();
    // What the line plot at index 1 gains, the section at index 3 gives up, so the total stays the
    // same and the splitter has no reason to rescale the others.
    sizes[1] += 60;
    sizes[3] -= 60;
    center->setSizes(sizes);
    first->outerSplitter()->setSizes({400, 700, 180});
    first->shellPanels().persistFixedShellState();
    // Read back rather than taken from the values set above, because a splitter fits requested
    // sizes to its space and to the panels' minimum sizes.
    const QList<int> centerSizes = center->sizes();
    const QList<int> outerSizes = first->outerSplitter()->sizes();
    const QList<bool> shown = visibility(first);
    EXPECT_EQ(shown, (QList<bool>{false, true, true, true}));
    ASSERT_TRUE(store().save());
    EXPECT_TRUE(QFile::exists(QDir(projectFolder()).filePath("tessaron.ini")));

    MainWindow* second = makeWindow();
    // The same data again, since a panel also needs data as its reason to show; without it the
    // visibility could differ for reasons other than the stored state.
    second->dataModel()->setDataset(temAndCdi());
    settle();
    EXPECT_EQ(visibility(second), shown);
    EXPECT_EQ(second->centerPanelsSplitter()->sizes(), centerSizes);
    EXPECT_EQ(second->outerSplitter()->sizes(), outerSizes);
    EXPECT_FALSE(second->findChild<QAction*>() == nullptr);
}

TEST_F(WindowTest, EmptyShownPanelsSplitsEvenly)
{
    MainWindow* first = makeWindow();
    settle();
    QSplitter* center = first->centerPanelsSplitter();
    center->setSizes({100, 300, 0, 200});
    first->shellPanels().persistFixedShellState();
    // Written after the sizes are stored, so the project holds uneven sizes but names no panels
    // they belong to. Using them would give about 100, 300 and 200; the test expects an even split
    // instead.
    setProject("fixedShell/shownPanels", "");

    MainWindow* second = makeWindow();
    settle();
    const QList<int> sizes = second->centerPanelsSplitter()->sizes();
    QList<int> visibleSizes;
    for (int i = 0; i < sizes.size(); ++i) {
        if (!second->centerPanelsSplitter()->widget(i)->isHidden())
            visibleSizes.append(sizes[i]);
    }
    ASSERT_EQ(visibleSizes.size(), 3);
    // Two pixels of slack, since a height that does not divide by three leaves panels of slightly
    // different size.
    EXPECT_LE(std::abs(visibleSizes[0] - visibleSizes[2]), 2);
    EXPECT_LE(std::abs(visibleSizes[1] - visibleSizes[2]), 2);
}

TEST_F(WindowTest, EnsurePanelHeightLiftsToAtMost300)
{
    MainWindow* window = makeWindow(true, QSize(1280, 1400));
    settle();
    QSplitter* center = window->centerPanelsSplitter();
    QWidget* section = window->shellPanels().fixedShellPanelByName("section");
    // Three panels are visible, so two handles take up height between them. The sizes below add up
    // to this total: (total - 420) + 400 + 0 + 20.
    const int total = center->height() - 2 * center->handleWidth();
    center->setSizes({total - 420, 400, 0, 20});
    window->shellPanels().ensurePanelHeight(section);
    // The section was set to 20 and is lifted to exactly 300, although the tall window has room
    // for more.
    EXPECT_EQ(center->sizes().at(center->indexOf(section)), 300);
    EXPECT_EQ(project("fixedShell/panelOrder").toString(), "profile,lineplot,linecontext,section");
}

TEST_F(WindowTest, PanelOrderDialog)
{
    MainWindow* window = makeWindow();
    settle();
    // Registered first because the dialog call below blocks until the dialog is closed; the steps
    // run while it is open.
    testsupport::actOnModals({[](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>();
        QPushButton* up = nullptr;
        QPushButton* down = nullptr;
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == "Move up")
                up = b;
            if (b->text() == "Move down")
                down = b;
        }
        up->click();  // first row: nothing
        EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "profile");
        // Row 3 is the section. It cannot go further down, and two moves up take it from 3 to 2 to
        // 1. The current row must follow the item, or the second click would move a different
        // panel.
        list->setCurrentRow(3);
        down->click();  // last row: nothing
        up->click();
        up->click();
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(list->item(1)->text(), "Section");
        testsupport::saveScreenshot(modal, "mainwindow-panel-order");
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    }});
    window->shellPanels().showPanelOrderDialog();
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder(), (QStringList{"profile", "section", "lineplot", "linecontext"}));
    EXPECT_EQ(project("fixedShell/panelOrder").toString(), "profile,section,lineplot,linecontext");

    // Moves the last panel up and then cancels. The order must stay as the first dialog left it,
    // which shows that moves in the list take effect only on OK.
    testsupport::actOnModals({[](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>();
        list->setCurrentRow(3);
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == "Move up")
                b->click();
        }
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    }});
    window->shellPanels().showPanelOrderDialog();
    EXPECT_EQ(window->shellPanels().fixedShellPanelOrder(), (QStringList{"profile", "section", "lineplot", "linecontext"}));
}

TEST_F(WindowTest, SidebarTogglesAndTheirIcons)
{
    MainWindow* window = makeWindow();
    settle();
    // Reads the icon's path from a property on the button, because a `QIcon` does not tell which
    // file it came from.
    auto icon = [window](const char* name) {
        return window->findChild<QToolButton*>(name)->property("themedIconPath").toString();
    };
    EXPECT_EQ(icon("MainWindowStatusToggleLeftPanelLeftEdge"), ":/app/icons/panel-left-filled.svg");
    EXPECT_EQ(icon("TessaronMenuBarRightPanels"), ":/app/icons/panel-right-filled.svg");

    window->findChild<QToolButton*>("MainWindowStatusToggleLeftPanelRightEdge")->click();
    EXPECT_TRUE(window->shellPanels().leftPanelCollapsed());
    EXPECT_FALSE(project("section/leftPanelVisible").toBool());
    EXPECT_TRUE(window->findChild<QWidget*>("LeftControls")->isHidden());
    // One click on one button must change the icon of all three buttons for the left side, as they
    // show the same state.
    for (const char* name : {"MainWindowStatusToggleLeftPanelLeftEdge", "MainWindowStatusToggleLeftPanelRightEdge",
                             "TessaronMenuBarLeftPanels"})
        EXPECT_EQ(icon(name), ":/app/icons/panel-left.svg") << name;

    window->findChild<QToolButton*>("TessaronMenuBarRightPanels")->click();
    EXPECT_TRUE(window->shellPanels().rightPanelCollapsed());
    EXPECT_EQ(icon("MainWindowStatusToggleRightPanelRightEdge"), ":/app/icons/panel-righ.svg");

    window->findChild<QToolButton*>("MainWindowStatusToggleLeftPanelLeftEdge")->click();
    EXPECT_FALSE(window->shellPanels().leftPanelCollapsed());
    EXPECT_TRUE(project("section/leftPanelVisible").toBool());

    // A new window comes up with the stored sides.
    MainWindow* next = makeWindow();
    settle();
    // The left side was closed and opened again, the right side only closed, so the two stored
    // values differ and a mix-up of the sides would be noticed.
    EXPECT_FALSE(next->shellPanels().leftPanelCollapsed());
    EXPECT_TRUE(next->shellPanels().rightPanelCollapsed());
}

TEST_F(WindowTest, AllPanelsMayBeHidden)
{
    MainWindow* window = makeWindow();
    window->dataModel()->setDataset(temAndCdi());
    settle();
    // The line context panel is not in this list, yet its stored flag is checked at the end with
    // the other three.
    for (QWidget* panel : {window->shellPanels().fixedShellPanelByName("profile"), window->shellPanels().fixedShellPanelByName("section"),
                           window->shellPanels().fixedShellPanelByName("lineplot")}) {
        if (!panel->isHidden())
            panel->hide();
    }
    // With no panel shown there is nothing to share the height among, so balancing must leave the
    // sizes as they are.
    const QList<int> before = window->centerPanelsSplitter()->sizes();
    window->shellPanels().balanceCenterPanels();
    EXPECT_EQ(window->centerPanelsSplitter()->sizes(), before);
    window->shellPanels().persistFixedShellState();
    // All four flags must be stored as false: hiding every panel is a valid state, and storing it
    // must not force one back on.
    for (const char* key : {"fixedShell/profileVisible", "fixedShell/sectionVisible", "fixedShell/linePlotVisible",
                            "fixedShell/lineContextVisible"})
        EXPECT_FALSE(project(key).toBool()) << key;
}
