/*
 * Tests stepping through the line selector and the state of the line order menu entries.
 * SelectorContext replaces the window's selector with a count, a current entry and a log of
 * selections, so a step can be judged by what it selected. The first test runs a table of
 * positions through the two step actions, the second checks texts, shortcuts and when reordering
 * becomes available.
 */
#include "TestCommandContext.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/LineOrderCommands.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// A line selector of a given length over the test context; no section is ever asked for.
class SelectorContext : public commandtest::TestCommandContext {
public:
    int lineEntryCount() const override { return count; }
    int currentLineEntry() const override { return entry; }
    // Moves the entry and logs the call, so selecting the entry that is already current would show
    // up too.
    void selectLineEntry(int chosen) override
    {
        entry = chosen;
        selected.append(chosen);
    }
    int count = 0;
    int entry = -1;
    QList<int> selected;
};

}  // namespace

// F3 and F4 move one entry and stop at either end; with no entry selected both go to the first.
TEST(LineOrderCommands, StepsMoveOneEntryAndStopAtTheEnds)
{
    // With three lines, a step forward from entry 2 would give 3, which is past the end, so
    // nothing is selected. From entry -1 a step back gives 0, not -2.
    const struct {
        int count;
        int current;
        int step;
        int lands;  // -1: nothing selected
    } cases[] = {
        {0, -1, 1, -1}, {3, -1, 1, 0}, {3, -1, -1, 0}, {3, 0, 1, 1}, {3, 1, -1, 0},
        {3, 0, -1, -1}, {3, 2, 1, -1}, {1, 0, 1, -1}, {1, 0, -1, -1},
    };
    for (const auto& c : cases) {
        // Everything is built afresh for each case, so the selection log holds only the calls of
        // this one step.
        SelectorContext context;
        mainwindow::CommandRegistry registry(context);
        mainwindow::LineOrderCommands commands(context, registry);
        QMenu menu;
        commands.addStepEntries(&menu);
        context.count = c.count;
        context.entry = c.current;
        // The menu lists the previous-line action first and the next-line action second.
        QAction* step = menu.actions().at(c.step < 0 ? 0 : 1);
        step->trigger();
        EXPECT_EQ(context.selected, c.lands < 0 ? QList<int>{} : QList<int>{c.lands})
            << c.count << " lines at " << c.current << " step " << c.step;
        EXPECT_FALSE(commands.applyPendingAutoFit()) << "no fit without Auto fit";
    }
}

TEST(LineOrderCommands, EntriesAndTheirRules)
{
    SelectorContext context;
    mainwindow::CommandRegistry registry(context);
    mainwindow::LineOrderCommands commands(context, registry);
    QMenu view;
    QMenu processing;
    commands.addStepEntries(&view);
    commands.addReorderEntry(&processing);
    QStringList texts;
    for (QAction* action : view.actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Previous Line", "Next Line", "Auto fit"}));
    EXPECT_EQ(view.actions().at(0)->shortcut(), QKeySequence(Qt::Key_F3));
    EXPECT_EQ(view.actions().at(1)->shortcut(), QKeySequence(Qt::Key_F4));
    EXPECT_TRUE(view.actions().at(2)->isCheckable());

    // Reordering needs more than one line in the order.
    QAction* reorder = processing.actions().at(0);
    EXPECT_EQ(reorder->text(), QStringLiteral("Reorder Lines..."));
    EXPECT_FALSE(reorder->isEnabled());
    // The entry follows the context's state when the registry refreshes, so the flag is set first
    // and refresh is called before the entry is looked at again.
    context.current.severalLines = true;
    registry.refresh();
    EXPECT_TRUE(reorder->isEnabled());
}
