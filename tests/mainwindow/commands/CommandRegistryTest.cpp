/*
 * Checks when menu commands may run, first as a pure rule and then through real menu entries. The
 * rule needsMet() compares a mask of needs with a snapshot of the program state. The registry
 * applies it when an entry is added, on refresh() and once more when the entry is triggered, so a
 * state change between two refreshes is still noticed.
 */
#include "TestCommandContext.h"

#include "mainwindow/commands/CommandRegistry.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using mainwindow::CommandState;
using mainwindow::Needs;

namespace {

// Leaves subProjectsListed at its default, so a case about sub-projects has to set that field
// itself.
CommandState stateOf(bool project, bool lines, bool running, bool line, bool several = false)
{
    CommandState s;
    s.projectLoaded = project;
    s.linesLoaded = lines;
    s.running = running;
    s.lineSelected = line;
    s.severalLines = several;
    return s;
}

}  // namespace

TEST(CommandRules, EachNeedIsMetOnlyByItsOwnState)
{
    const CommandState none = stateOf(false, false, false, false);
    // Running is false here because Idle is met by the absence of a run. The combined mask
    // therefore passes with this state and fails once running is true.
    const CommandState all = stateOf(true, true, false, true);
    // Several rows set flags that the need does not ask for. Lines, for example, is refused with a
    // project and a selected line but no loaded lines, and accepted with loaded lines alone, so
    // one flag cannot stand in for another.
    const struct {
        Needs needs;
        CommandState state;
        bool met;
    } cases[] = {
        {Needs::Nothing, none, true},
        {Needs::Nothing, stateOf(false, false, true, false), true},
        {Needs::Project, none, false},
        {Needs::Project, stateOf(true, false, false, false), true},
        {Needs::Lines, stateOf(true, false, false, true), false},
        {Needs::Lines, stateOf(false, true, false, false), true},
        {Needs::Idle, none, true},
        {Needs::Idle, stateOf(true, true, true, true), false},
        {Needs::Line, stateOf(true, true, false, false), false},
        {Needs::Line, stateOf(false, false, false, true), true},
        {Needs::Project | Needs::Lines | Needs::Idle | Needs::Line, all, true},
        {Needs::Project | Needs::Lines | Needs::Idle | Needs::Line, stateOf(true, true, true, true), false},
        {Needs::Project | Needs::Line, stateOf(true, true, false, false), false},
        {Needs::SeveralLines, stateOf(true, true, false, true), false},
        {Needs::SeveralLines, stateOf(false, false, false, false, true), true},
        {Needs::SubProjects, all, false},
        {Needs::SubProjects, [] {
             CommandState s;
             s.subProjectsListed = true;
             return s;
         }(), true},
    };
    // The mask is printed as a number because the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(mainwindow::needsMet(c.needs, c.state), c.met) << "needs " << unsigned(c.needs);
}

// An entry follows the state on refresh, and a trigger while its needs are unmet runs nothing,
// even when the entry was still enabled.
TEST(CommandRegistry, EntriesFollowTheStateAndRefuseToRunWhileUnmet)
{
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry(context);
    QMenu menu;
    int runs = 0;
    QAction* always = registry.add(&menu, QStringLiteral("Always"), {}, Needs::Nothing, [] {});
    QAction* linesIdle = registry.add(&menu, QStringLiteral("Lines"), QKeySequence(Qt::Key_F9),
                                      Needs::Lines | Needs::Idle, [&runs] { ++runs; });
    ASSERT_EQ(menu.actions(), (QList<QAction*>{always, linesIdle}));
    EXPECT_EQ(linesIdle->shortcut(), QKeySequence(Qt::Key_F9));
    EXPECT_EQ(linesIdle->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_TRUE(always->isEnabled());
    // The entry is already disabled after add(), before any refresh(): the state is applied on
    // creation.
    EXPECT_FALSE(linesIdle->isEnabled());

    context.current = stateOf(true, true, false, false);
    registry.refresh();
    EXPECT_TRUE(linesIdle->isEnabled());
    linesIdle->trigger();
    EXPECT_EQ(runs, 1);

    // A load starts and the entry is triggered before the next refresh.
    context.current.running = true;
    // No refresh has run since the load began, so the action is still enabled and Qt lets the
    // trigger through. The state check at trigger time is what keeps runs at 1.
    linesIdle->trigger();
    EXPECT_EQ(runs, 1);
    registry.refresh();
    EXPECT_FALSE(linesIdle->isEnabled());
    EXPECT_TRUE(always->isEnabled());

    // An entry whose action is gone is skipped.
    delete always;
    registry.refresh();
}
