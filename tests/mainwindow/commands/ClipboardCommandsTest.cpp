/*
 * Runs the clipboard commands in a context without views and checks what the user is told. One
 * test calls the copies directly, the other builds the menu and triggers an entry, so both the
 * functions and their wiring are covered. The messages are read from the status list that the test
 * context records.
 */
#include "TestCommandContext.h"

#include "core/DataModel.h"
#include "mainwindow/commands/ClipboardCommands.h"
#include "mainwindow/commands/CommandRegistry.h"

#include <QAction>
#include <QMenu>

#include <functional>

#include <gtest/gtest.h>

// Each copy with nothing to copy says why in the status bar and puts nothing on the clipboard.
TEST(ClipboardCommands, CopiesWithoutTheirViewOrDataSayWhy)
{
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry(context);
    mainwindow::ClipboardCommands commands(context, registry);
    // A model without a dataset, not a null model, so the colourbar copy gets as far as finding
    // that there is no project data.
    core::DataModel emptyModel;
    context.model = &emptyModel;
    const struct {
        std::function<void()> copy;
        const char* status;
    } cases[] = {
        {[&] { commands.copyWidgetSnapshot(nullptr, "copied", "failed", false); }, "failed"},
        {[&] { commands.copyProfileLegend(); }, "No visible profile lines to include in legend"},
        {[&] { commands.copySectionAuxiliaryLegend(); }, "No visible section auxiliary lines to copy"},
        {[&] { commands.copySectionColourbar(true); }, "No project data is available for its colourbar"},
        {[&] { commands.copyMapColourbar(false); }, "Map view is not available"},
    };
    for (const auto& c : cases) {
        // The context is shared by the rows, so the list is cleared first. The comparison with a
        // one-element list then also catches a copy that reports twice.
        context.statuses.clear();
        c.copy();
        EXPECT_EQ(context.statuses, QStringList{QString::fromLatin1(c.status)});
        EXPECT_TRUE(context.warnings.isEmpty());
    }
}

TEST(ClipboardCommands, TheMenuListsEveryCopyAndTheLightThemeSwitch)
{
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry(context);
    mainwindow::ClipboardCommands commands(context, registry);
    QMenu* menu = commands.buildClipboardMenu(&context.parent);
    QStringList texts;
    // Separators have no text of their own and are written as "-", so their position is compared
    // along with the order of the entries.
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"Main window (current view)", "Section", "Section aux legend", "Map", "Profile",
                                  "Profile legend", "Decay", "Section colourbar", "Map colourbar", "-",
                                  "Light theme on copy"}));
    EXPECT_TRUE(menu->actions().last()->isCheckable());
    // The section panel is absent here: the copy fails and says so.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(context.statuses, QStringList{QStringLiteral("Unable to copy section view")});
}
