/*
 * Checks the line and sub-project selector in the menu bar: its parts, its width limits, when it
 * hides, and how often it is laid out. The selector fits between the last menu and the corner
 * buttons, and its layout after a resize is deferred to the event loop, so the helpers wait for
 * the width and then lay it out directly. Sub-project tests write the list to the settings and
 * refresh the selector, which also switches the stepping actions on or off. Further tests cover
 * the trimmed DEM path and function keys pressed in a floating window.
 */
#include "WindowFixture.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/MenuBarLineSelector.h"
#include "mainwindow/commands/SubProjectCommands.h"

#include "common/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QWheelEvent>

using shelltest::WindowTest;

namespace {

// Found by object name, so renaming the combo breaks these tests; null if there is none.
QComboBox* lineCombo(MainWindow* window)
{
    return window->findChild<QComboBox*>(QStringLiteral("ActiveSurveyLineCombo"));
}

// The x where the selector starts: 12 px after the last menu.
int selectorStart(MainWindow* window)
{
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. With the last menu
    // ending at pixel 299, the first free one is 300 and the selector starts at 312.
    QMenuBar* bar = window->menuBar();
    auto* help = window->findChild<QMenu*>(QStringLiteral("HelpMenu"));
    return bar->actionGeometry(help->menuAction()).right() + 1 + 12;
}

// Relative to the menu bar, like selectorStart(), so the two can be combined without mapping.
int cornerLeft(MainWindow* window)
{
    return window->menuBar()->cornerWidget(Qt::TopRightCorner)->geometry().left();
}

// The window may take its new size late, and the selector follows a resize only in a later loop
// turn. Waiting and then calling layout() makes the geometry current for the checks that follow.
void resizeAndSettle(MainWindow* window, int width)
{
    window->resize(width, 600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == width; }, 20000));
    window->menuBarLineSelector().layout();
}

}  // namespace

TEST_F(WindowTest, LineSelectorSitsInTheMenuBarAfterTheLastMenu)
{
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    QWidget* selector = window->menuBarLineSelector().widget();
    ASSERT_TRUE(selector);
    EXPECT_EQ(selector->objectName(), QStringLiteral("TessaronMenuBarLineSelector"));
    EXPECT_EQ(selector->parentWidget(), window->menuBar());
    EXPECT_NE(window->menuBar()->cornerWidget(Qt::TopRightCorner), selector);

    QComboBox* line = lineCombo(window);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->parentWidget(), selector);
    // No lines are listed yet, so there is nothing to choose.
    EXPECT_FALSE(line->isEnabled());
    EXPECT_FALSE(line->isEditable());
    EXPECT_EQ(line->placeholderText(), QStringLiteral("Select Line"));
    EXPECT_EQ(line->minimumContentsLength(), 10);
    EXPECT_EQ(line->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EXPECT_EQ(line->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(line->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_TRUE(line->toolTip().startsWith(QStringLiteral("Select the active survey line for Section, Profile")));

    // Left to right: "Project" and its combo (hidden without sub-projects), "Line" and its combo.
    QStringList row;
    // Hidden parts stay in the layout and are marked in the text, so one comparison covers order
    // and visibility.
    for (int i = 0; i < selector->layout()->count(); ++i) {
        QWidget* part = selector->layout()->itemAt(i)->widget();
        const auto* label = qobject_cast<QLabel*>(part);
        row.append((label ? label->text() : part->objectName()) + (part->isHidden() ? QStringLiteral(" (hidden)") : QString()));
    }
    EXPECT_EQ(row, (QStringList{"Project (hidden)", "ActiveSubProjectCombo (hidden)", "Line", "ActiveSurveyLineCombo"}));
    // The indexes follow the row checked above: 2 is the "Line" label and 0 the "Project" label.
    EXPECT_EQ(qobject_cast<QLabel*>(selector->layout()->itemAt(2)->widget())->buddy(), line);
    EXPECT_EQ(qobject_cast<QLabel*>(selector->layout()->itemAt(0)->widget())->buddy(), window->commandModules().subProjects().selector());

    // Without sub-projects it is capped at 280 px, 12 px after "&Help", full bar height.
    resizeAndSettle(window, 1280);
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->geometry(), QRect(selectorStart(window), 0, 280, window->menuBar()->height()));
    EXPECT_GE(window->menuBar()->minimumHeight(), selector->minimumSizeHint().height());
}

TEST_F(WindowTest, LineSelectorShrinksHidesWhenNarrowAndComesBack)
{
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    QWidget* selector = window->menuBarLineSelector().widget();
    const int minimum = selector->minimumSizeHint().width();

    // The room between "&Help" and the corner buttons grows with the window: find the width
    // where it is just the minimum plus 20, then step one pixel either side.
    resizeAndSettle(window, 1000);
    // The corner buttons keep their width while the window changes, so one measurement serves for
    // all the widths below.
    const int cornerWidth = window->menuBar()->width() - cornerLeft(window);
    // selectorStart() already holds the 12 px gap on the left; the 8 is the gap before the corner
    // buttons. With a start of 400, a minimum of 150 and a corner of 120, `exact` is 678. That
    // leaves 678 - 120 - 400 - 8 = 150, just enough, while 677 leaves 149 and the selector hides.
    const int exact = selectorStart(window) + minimum + 8 + cornerWidth;
    for (const int width : {exact + 30, exact}) {
        resizeAndSettle(window, width);
        // The sums take the bar to be as wide as the window, so the rest means nothing if it is
        // not.
        ASSERT_EQ(window->menuBar()->width(), width);
        EXPECT_TRUE(selector->isVisible()) << width;
        EXPECT_EQ(selector->width(), width - cornerWidth - selectorStart(window) - 8) << width;
    }
    resizeAndSettle(window, exact - 1);
    EXPECT_FALSE(selector->isVisible());
    resizeAndSettle(window, 420);
    EXPECT_FALSE(selector->isVisible());
    // Widened again, the next resize brings it back.
    window->resize(1280, 600);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selector->isVisible(); }, 20000));
    EXPECT_TRUE(selector->isVisible());
    EXPECT_EQ(selector->width(), 280);
}

TEST_F(WindowTest, BurstOfMenuBarResizesLaysTheSelectorOutOncePerLoopTurn)
{
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    // A layout still pending from the start would be counted in the burst, so the window has to be
    // idle before the count is read.
    ASSERT_TRUE(WindowTest::waitForIdle(window));
    QMenuBar* bar = window->menuBar();
    const int before = window->menuBarLineSelector().layoutCount();
    for (int i = 0; i < 100; ++i) {
        // Made-up resize events sent straight to the bar, which keeps its real size. Each is
        // handled before sendEvent() returns, so a layout done inside the handler would show in
        // the count at once.
        QResizeEvent event(QSize(1000 + i, bar->height()), bar->size());
        QCoreApplication::sendEvent(bar, &event);
    }
    EXPECT_EQ(window->menuBarLineSelector().layoutCount(), before);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->menuBarLineSelector().layoutCount(), before + 1);
    // The second turn shows that the burst left no further layout queued.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->menuBarLineSelector().layoutCount(), before + 1);

    // The corner buttons' events count too; other objects' do not.
    QEvent layout(QEvent::LayoutRequest);
    // Sent to the corner widget and not to the bar, so this counts only if that widget is watched
    // as well.
    QCoreApplication::sendEvent(bar->cornerWidget(Qt::TopRightCorner), &layout);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->menuBarLineSelector().layoutCount(), before + 2);
}

TEST_F(WindowTest, WheelOverAFocusedSelectorComboChangesNothing)
{
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    QComboBox* line = lineCombo(window);
    line->addItems({QStringLiteral("L1000"), QStringLiteral("L1010"), QStringLiteral("L1020")});
    line->setEnabled(true);
    // The middle entry, so a step in either direction would be noticed.
    line->setCurrentIndex(1);
    line->setFocus();
    // The combo has keyboard focus only while its window is active, and an unfocused combo would
    // not test the case.
    QApplication::setActiveWindow(window);
    // 120 is one notch of a usual wheel, away from the user; -120 is one notch back.
    for (const int delta : {120, -120}) {
        const QPointF at(line->width() / 2.0, line->height() / 2.0);
        QWheelEvent wheel(at, line->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(line, &wheel);
        EXPECT_EQ(line->currentIndex(), 1) << delta;
    }
}

TEST_F(WindowTest, PicturesOfTheMenuBarSelector)
{
    if (testsupport::screenshotDir().isEmpty())
        GTEST_SKIP() << "pictures only when TESSARON_SCREENSHOT_DIR is set";
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    QComboBox* line = lineCombo(window);
    line->addItems({QStringLiteral("L1000"), QStringLiteral("L1010"), QStringLiteral("L1020")});
    line->setEnabled(true);
    line->setCurrentIndex(1);
    resizeAndSettle(window, 1280);
    // The selector shows the chosen line inside the menu bar at either width.
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->currentText(), QStringLiteral("L1010"));
    // The bar's geometry is relative to the window, so the combo's centre is mapped there before
    // the two are compared.
    const QPoint centre = line->mapTo(window, line->rect().center());
    EXPECT_TRUE(window->menuBar()->geometry().contains(centre)) << "the selector sits in the menu bar";
    testsupport::saveScreenshot(window->menuBar(), QStringLiteral("menubar-selector-1280"));
    resizeAndSettle(window, 640);
    EXPECT_TRUE(line->isVisible());
    EXPECT_GT(line->width(), 0);
    testsupport::saveScreenshot(window->menuBar(), QStringLiteral("menubar-selector-640"));
}

namespace {

// Lists `count` sub-projects of the open project and rebuilds the choice ("Self" first).
QComboBox* listSubProjects(MainWindow* window, const QString& projectFolder, int count)
{
    // A count of 0 stores an empty list, which empties and hides the choice. A count of 2 gives
    // three entries, as "Self" takes index 0 and "sub1" index 1.
    QStringList entries;
    for (int i = 1; i <= count; ++i) {
        entries.append(QStringLiteral("sub%1").arg(i));
        QDir(projectFolder).mkpath(entries.last());
    }
    settings::AppSettings::instance().setSubProjects(entries);
    window->commandModules().subProjects().refreshSelector();
    return window->commandModules().subProjects().selector();
}

// Sets a starting index without telling the handlers, so it does not count as a project switch.
// The former blocking state is put back rather than simply cleared, so the helper also works on a
// combo that was blocked already.
void selectQuietly(QComboBox* combo, int index)
{
    const bool blocked = combo->blockSignals(true);
    combo->setCurrentIndex(index);
    combo->blockSignals(blocked);
}

// Compares the full text, including any "&", and looks only at direct entries of the View menu,
// not into submenus. Null if nothing matches.
QAction* viewEntry(MainWindow* window, const QString& text)
{
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ViewMenu"))->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

}  // namespace

TEST_F(WindowTest, SelectorWithSubProjectsGrowsTo560)
{
    MainWindow* window = makeWindow(true, QSize(1600, 720));
    QComboBox* combo = listSubProjects(window, projectFolder(), 1);
    EXPECT_EQ(combo->parentWidget(), window->menuBarLineSelector().widget());
    EXPECT_FALSE(combo->isHidden());
    resizeAndSettle(window, 1600);
    EXPECT_EQ(window->menuBarLineSelector().widget()->width(), 560);
    // The same combo is refilled, not replaced, so `combo` stays valid and can be checked again.
    listSubProjects(window, projectFolder(), 0);
    EXPECT_TRUE(combo->isHidden());
    // Hiding the sub-project choice changes the width limit, and the new width is read right
    // after, so the layout is asked for directly.
    window->menuBarLineSelector().layout();
    EXPECT_EQ(window->menuBarLineSelector().widget()->width(), 280);
}

TEST_F(WindowTest, PriorAndNextProjectStepTheSubProjectChoiceAndWrap)
{
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    QAction* prior = viewEntry(window, QStringLiteral("Prior Project"));
    QAction* next = viewEntry(window, QStringLiteral("Next Project"));
    ASSERT_TRUE(prior && next);
    EXPECT_FALSE(prior->isEnabled());
    EXPECT_FALSE(next->isEnabled());

    const struct {
        int entries;  // including "Self"
        int current;
        bool forward;
        int expected;
    } rows[] = {
        {2, 0, true, 1},   // one sub-project: F7 from Self selects it
        {2, 1, true, 0},   // and again returns to Self
        {2, 0, false, 1},  // F6 from Self selects the last
        {4, 3, true, 0},   // the last wraps to the first
        {4, 0, false, 3},
        {4, 1, false, 0},
        {4, 2, true, 3},
    };
    // The expected index is the current one plus or minus 1, wrapped at the number of entries.
    // Back from 0 among 4 gives (0 - 1 + 4) % 4 = 3, and forward from 3 gives (3 + 1) % 4 = 0.
    for (const auto& row : rows) {
        // "Self" is counted in the row but is not a stored sub-project, hence the 1 less.
        QComboBox* combo = listSubProjects(window, projectFolder(), row.entries - 1);
        EXPECT_TRUE(prior->isEnabled() && next->isEnabled());
        selectQuietly(combo, row.current);
        // Collects every index change, so the comparison below also fails if a wrap passes through
        // another entry or signals twice.
        QList<int> switches;
        auto connection = QObject::connect(combo, &QComboBox::currentIndexChanged, [&switches](int index) {
            switches.append(index);
        });
        (row.forward ? next : prior)->trigger();
        // The handler refers to `switches`, which ends with this pass, while the combo lives on
        // and is refilled for the next row. It must be disconnected first.
        QObject::disconnect(connection);
        EXPECT_EQ(combo->currentIndex(), row.expected) << row.entries << " " << row.current << " " << row.forward;
        EXPECT_EQ(switches, QList<int>{row.expected}) << row.entries << " " << row.current;
    }

    // No sub-projects listed: the keys are off and the choice is hidden.
    QComboBox* combo = listSubProjects(window, projectFolder(), 0);
    EXPECT_FALSE(prior->isEnabled() || next->isEnabled());
    EXPECT_TRUE(combo->isHidden());
    // Triggering a disabled action does nothing, so the empty choice stays empty.
    next->trigger();
    EXPECT_EQ(combo->count(), 0);
    // A hidden choice ignores the keys even when they are on.
    combo = listSubProjects(window, projectFolder(), 1);
    selectQuietly(combo, 0);
    // Hidden by hand after the refresh, which leaves the two actions enabled. Only the hidden
    // state can stop the step now.
    combo->hide();
    next->trigger();
    prior->trigger();
    EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(WindowTest, ProjectDemPathIsTrimmed)
{
    MainWindow* window = makeWindow(false);
    // Blanks and tabs go from both ends, while a blank inside the name stays.
    for (const auto& [stored, expected] : {std::pair{"", ""}, std::pair{"  /data/dem.tif \t", "/data/dem.tif"},
                                           std::pair{"dem grid.tif", "dem grid.tif"}}) {
        store().setDemPath(QString::fromUtf8(stored));
        EXPECT_EQ(window->project().projectDemPath(), QString::fromUtf8(expected)) << stored;
    }
}

TEST_F(WindowTest, FunctionKeysReachTheWindowWhileAFloatingViewWindowIsActive)
{
    MainWindow* window = makeWindow(true, QSize(1280, 720));
    QComboBox* combo = listSubProjects(window, projectFolder(), 2);
    selectQuietly(combo, 0);

    QWidget floating;  // stands for a floating view window
    floating.setWindowTitle(QStringLiteral("Plan map"));
    floating.resize(400, 300);
    floating.show();
    // The floating widget has no parent, so its keys reach the main window's actions only as
    // application-wide shortcuts. It has to be active first, or the shortcuts would not be tried
    // from it.
    QApplication::setActiveWindow(&floating);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&floating));

    QTest::keyClick(&floating, Qt::Key_F7);
    EXPECT_EQ(combo->currentIndex(), 1);
    QTest::keyClick(&floating, Qt::Key_F6);
    // Three entries with "Self": F7 went from 0 to 1, and the two F6 presses go from 1 to 0 and
    // then wrap to 2.
    QTest::keyClick(&floating, Qt::Key_F6);
    EXPECT_EQ(combo->currentIndex(), 2);
    // Cleared so that the call found below comes from F2 and not from opening the window.
    fakes.log->calls.clear();
    QTest::keyClick(&floating, Qt::Key_F2);
    EXPECT_TRUE(fakes.log->calls.contains(QStringLiteral("fitVisibleSections")));
    auto* lines = window->findChild<QComboBox*>(QStringLiteral("ActiveSurveyLineCombo"));
    {
        // Filling the combo would signal line changes; the blocker ends with this scope, before
        // the keys are pressed.
        const QSignalBlocker block(lines);
        lines->addItems({QStringLiteral("L100"), QStringLiteral("L200")});
        // Starting with no line chosen, the two F4 presses go from -1 to 0 and then to 1.
        lines->setCurrentIndex(-1);
    }
    QTest::keyClick(&floating, Qt::Key_F4);
    QTest::keyClick(&floating, Qt::Key_F4);
    EXPECT_EQ(lines->currentIndex(), 1);
    QTest::keyClick(&floating, Qt::Key_F3);
    EXPECT_EQ(lines->currentIndex(), 0);
    QAction* section = viewEntry(window, QStringLiteral("&Section"));
    // The start state is remembered, so the check holds whether the section view is shown or not.
    const bool shown = section->isChecked();
    QTest::keyClick(&floating, Qt::Key_S, Qt::ControlModifier);
    EXPECT_NE(section->isChecked(), shown);
}
