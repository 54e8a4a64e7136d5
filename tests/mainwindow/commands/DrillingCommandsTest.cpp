#include "TestCommandContext.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/DrillingCommands.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

// The entry needs no project: holes can be set up before any survey is open.
TEST(DrillingCommands, TheEntryOpensTheDrillingWindowWithOrWithoutAProject)
{
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::DrillingCommands commands{context, registry};
    QMenu menu;
    commands.addEntry(&menu);
    ASSERT_EQ(menu.actions().size(), 1);
    QAction* entry = menu.actions().first();
    EXPECT_EQ(entry->text(), QStringLiteral("Drilling..."));
    registry.refresh();
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    EXPECT_EQ(context.drillingWindowShown, 1);
}
