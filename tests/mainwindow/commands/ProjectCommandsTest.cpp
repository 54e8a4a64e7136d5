#include "TestCommandContext.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ProjectCommands.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

// F6 and F7 work only while the selector lists sub-projects, and step back and forth through it.
TEST(ProjectCommands, SubProjectStepsFollowTheSelector)
{
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry(context);
    mainwindow::ProjectCommands commands(context, registry);
    QMenu menu;
    commands.addSubProjectStepEntries(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    QAction* prior = menu.actions().at(0);
    QAction* next = menu.actions().at(1);
    EXPECT_EQ(prior->text(), QStringLiteral("Prior Project"));
    EXPECT_EQ(prior->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(next->text(), QStringLiteral("Next Project"));
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_F7));

    // A project without sub-projects: both entries off, and a trigger steps nowhere.
    context.current.projectLoaded = true;
    registry.refresh();
    EXPECT_FALSE(prior->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    next->trigger();
    EXPECT_TRUE(context.subProjectSteps.isEmpty());

    context.current.subProjectsListed = true;
    registry.refresh();
    EXPECT_TRUE(prior->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    prior->trigger();
    next->trigger();
    EXPECT_EQ(context.subProjectSteps, (QList<int>{-1, 1}));
}
