/*
 * Drives the subproject selector and its step command over three entries: the parent, a folder
 * that exists and one that does not. The fixture writes the list to the application settings,
 * builds the selector and then refreshes it; after a later settings change the test has to call
 * refreshSelector() again before it looks at the widgets. Outcomes are read from the context's
 * records: a warning for the missing folder, a counted refusal for the existing one.
 */
#include "TestCommandContext.h"

#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/SubProjectCommands.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "settings/AppSettings.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Replaces the base accessor, which throws while no port is set, so a switch can reach the
// digitising stub and be refused.
class RefusingContext : public commandtest::TestCommandContext {
public:
    mainwindow::DigitisingPort& digitising() override { return refusing; }
    commandtest::StubDigitising refusing;
};

class SubProjectCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        context.folder = QDir(temp.filePath(QStringLiteral("parent"))).absolutePath();
        QDir().mkpath(context.folder);
        QDir().mkpath(temp.filePath(QStringLiteral("a")));
        // The settings object is process-wide, so values stored by an earlier test would still be
        // there; these four are written afresh for each test.
        store().setProjectFolder(context.folder);
        store().setSubProjects({QStringLiteral("../a"), QStringLiteral("../gone")});
        store().setSubProjectsDisabled(false);
        store().setActiveSubProject(QStringLiteral("."));
        commands.createSelector(&context.parent);
        commands.refreshSelector();
    }
    static settings::AppSettings& store() { return settings::AppSettings::instance(); }
    QComboBox* selector() const { return commands.selector(); }

    // The order matters: registry takes context by reference, commands takes both, and members are
    // built in declaration order.
    QTemporaryDir temp;
    RefusingContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::SubProjectCommands commands{context, registry};
};

// The selector lists the parent first and every listed folder after it, and hides with its label
// while the list is disabled.
TEST_F(SubProjectCommandsTest, SelectorListsTheParentFirstAndHidesWhileDisabled)
{
    ASSERT_EQ(selector()->count(), 3);
    EXPECT_EQ(selector()->itemText(0), QStringLiteral("parent (Self)"));
    EXPECT_EQ(selector()->itemText(1), QStringLiteral("a"));
    EXPECT_EQ(selector()->itemText(2), QStringLiteral("gone"));
    EXPECT_EQ(selector()->currentIndex(), 0);
    EXPECT_FALSE(selector()->isHidden());
    EXPECT_FALSE(commands.label()->isHidden());

    store().setSubProjectsDisabled(true);
    commands.refreshSelector();
    EXPECT_TRUE(commands.enabledFolders().isEmpty());
    EXPECT_EQ(commands.folders().size(), 2);
    EXPECT_TRUE(selector()->isHidden());
    EXPECT_TRUE(commands.label()->isHidden());
    commands.step(1);
    // A step from entry 0 to a would count one refusal, and a step to gone would add a warning; a
    // sum of zero rules out both.
    EXPECT_EQ(context.refusing.refusals + int(context.warnings.size()), 0) << "a hidden selector does not step";
}

// Steps wrap through the parent; a missing folder is reported and a refused switch loads nothing,
// and either way the selector shows the active project again.
TEST_F(SubProjectCommandsTest, StepsWrapAndRefusedSwitchesKeepTheActiveProject)
{
    // One step back from entry 0 of 3 wraps to entry 2, gone, whose folder SetUp() did not create.
    commands.step(-1);
    ASSERT_EQ(context.warnings.size(), 1);
    EXPECT_EQ(context.warnings[0].first, QStringLiteral("Subproject"));
    EXPECT_TRUE(context.warnings[0].second.startsWith(QStringLiteral("Project folder does not exist:\n")));
    EXPECT_TRUE(context.warnings[0].second.endsWith(QStringLiteral("gone")));
    EXPECT_EQ(selector()->currentIndex(), 0);

    // Entry 1 is a, which exists, so the switch gets as far as the annotation edits and stops
    // there.
    commands.step(+1);
    EXPECT_EQ(context.refusing.refusals, 1);
    EXPECT_EQ(context.dataLoads, 0);
    EXPECT_EQ(store().activeSubProject(), QStringLiteral("."));
    EXPECT_EQ(selector()->currentIndex(), 0);

    // The loaded folder itself needs no switch.
    EXPECT_TRUE(commands.selectEntry(0));
    EXPECT_EQ(context.dataLoads, 0);
    // Valid entries are 0 to 2; 3 is one past the end.
    EXPECT_FALSE(commands.selectEntry(3));
}

}  // namespace
