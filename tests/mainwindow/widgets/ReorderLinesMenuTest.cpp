/*
 * Checks the menu that reorders survey lines: the entries it is built with, the choice that comes
 * back when it runs as a blocking popup, and a picture of it open. Positions in the menu are
 * indices into its action list, where separators count too, while the keyboard steps over them.
 * The blocking popup is answered from a timer, which has to be armed before the call that opens
 * it.
 */
#include "common/Screenshot.h"
#include "mainwindow/widgets/ReorderLinesMenu.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using mainwindow::LineReorderChoice;

namespace {

// Separators come out as "--", so one list comparison covers the texts, their order and the
// grouping.
QStringList layout(const QMenu& menu)
{
    QStringList out;
    for (const QAction* action : menu.actions())
        out.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    return out;
}

// Drives the next popup menu from the event loop: keys in order, then Return unless escaping.
void driveNextPopup(int downPresses, bool escape)
{
    // The popup call blocks in its own event loop, so the keys are queued first and the zero timer
    // fires once that loop runs. The arguments are captured by copy because this function has
    // returned by then.
    QTimer::singleShot(0, [=] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        if (escape) {
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        for (int i = 0; i < downPresses; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

}  // namespace

TEST(ReorderLinesMenuTest, EntriesInGroupsCarryTheirSortChoice)
{
    QMainWindow window;
    // Declared after the window, so the menu is destroyed first and a parent window cannot delete
    // it a second time.
    std::unique_ptr<QMenu> menu(mainwindow::buildReorderLinesMenu(&window));
    EXPECT_EQ(menu->title(), QStringLiteral("Reorder Lines"));
    EXPECT_EQ(layout(*menu),
              QStringList({QStringLiteral("Line number"), QStringLiteral("Reverse current order"), QStringLiteral("--"),
                           QStringLiteral("Sort by Mean East (Ascending)"), QStringLiteral("Sort by Mean East (Descending)"),
                           QStringLiteral("Sort by Mean North (Ascending)"), QStringLiteral("Sort by Mean North (Descending)"),
                           QStringLiteral("--"), QStringLiteral("Sort by Rotated Northing (Ascending)"),
                           QStringLiteral("Sort by Rotated Northing (Descending)")}));

    // The first number is the action index with the separators at 2 and 7 counted: {8, 3, false}
    // is the first entry after the second separator.
    const struct {
        int action;
        int mode;
        bool reverse;
    } cases[] = {{0, 0, false}, {1, 4, true}, {3, 1, false}, {4, 1, true}, {5, 2, false}, {6, 2, true},
                 {8, 3, false}, {9, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const std::optional<LineReorderChoice> choice = mainwindow::reorderChoiceOf(menu->actions().at(c.action));
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->mode, c.mode);
        EXPECT_EQ(choice->reverse, c.reverse);
    }
    // A separator, an action from elsewhere and a null pointer all give no choice rather than a
    // default one.
    EXPECT_FALSE(mainwindow::reorderChoiceOf(menu->actions().at(2)));
    QAction foreign(QStringLiteral("Other"));
    EXPECT_FALSE(mainwindow::reorderChoiceOf(&foreign));
    EXPECT_FALSE(mainwindow::reorderChoiceOf(nullptr));
}

TEST(ReorderLinesMenuTest, ThePopupReturnsTheChosenEntryOrNothing)
{
    QMainWindow window;
    window.resize(640, 420);
    window.show();
    const QPoint at = window.mapToGlobal(QPoint(40, 40));

    driveNextPopup(4, false);  // the fourth entry down: Mean East descending
    std::optional<LineReorderChoice> choice = mainwindow::execReorderLinesMenu(&window, at);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->mode, mainwindow::MeanEastOrder);
    EXPECT_TRUE(choice->reverse);

    driveNextPopup(0, true);
    EXPECT_FALSE(mainwindow::execReorderLinesMenu(&window, at));
    // No event loop runs between the popup's return and the check, so deferred deletions are
    // delivered by hand before looking for leftover menus.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<QMenu*>().isEmpty());
}

TEST(ReorderLinesMenuTest, Picture)
{
    QMainWindow window;
    window.resize(640, 420);
    window.show();
    std::unique_ptr<QMenu> menu(mainwindow::buildReorderLinesMenu(&window));
    // Unlike the blocking call, popup returns at once, so the open menu can be inspected and drawn
    // here.
    menu->popup(window.mapToGlobal(QPoint(40, 40)));
    menu->setActiveAction(menu->actions().at(4));
    // The menu is open with its entries, the fifth highlighted.
    EXPECT_TRUE(menu->isVisible());
    EXPECT_GT(menu->actions().size(), 4);
    EXPECT_EQ(menu->activeAction(), menu->actions().at(4));
    EXPECT_FALSE(menu->actions().at(4)->text().isEmpty());
    testsupport::saveScreenshot(menu.get(), QStringLiteral("reorder-lines-menu"));
    menu->close();
}
