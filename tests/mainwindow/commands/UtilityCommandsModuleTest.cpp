/*
 * Checks the utility commands by triggering them and reading back what a recording context saw.
 * Each test gets a fresh fixture whose commands are built on that context; launches, hand-overs
 * and warnings end up in its lists, and its model, folder and launch result are set by the test.
 * The runner is represented by a file created beside the test executable, so its presence can be
 * switched on and off between cases.
 */
#include "TestCommandContext.h"

#include "core/DataModel.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/UtilityCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

core::ProjectDataset oneLineDataset()
{
    core::ProjectDataset dataset;
    core::Line line;
    line.id = QStringLiteral("1001");
    dataset.lines.append(line);
    return dataset;
}

// The path is built from the test executable's own directory, so the tests write to and delete
// from the build output there, not a temporary folder.
QString runnerPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fenwright"));
}

}  // namespace

class UtilityCommandsModuleTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a runner file left by one test cannot satisfy
    // the lookup in the next.
    void TearDown() override { QFile::remove(runnerPath()); }

    // Members are constructed in declaration order and the next two take context in their
    // initialisers, so context has to stay first.
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::UtilityCommands commands{context, registry};
    core::DataModel model;
};

// The entries land in the menu in the order the menu bar asks for them, usable without a project.
TEST_F(UtilityCommandsModuleTest, EntriesAreRegisteredWhereAskedAndStartTheirCommand)
{
    QMenu menu;
    commands.addNewProjectEntry(&menu);
    commands.addExternalApplicationEntry(&menu);
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts.append(action->text());
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("New..."), QStringLiteral("External Application...")}));
    EXPECT_EQ(menu.actions().at(1)->objectName(), QStringLiteral("ExternalApplicationAction"));

    menu.actions().at(0)->trigger();
    ASSERT_EQ(context.launches.size(), 1);
    EXPECT_EQ(context.launches[0].first, QCoreApplication::applicationFilePath());
    EXPECT_EQ(context.launches[0].second, QStringList{QStringLiteral("--new")});
    // Starting a new project is expected to be recorded as a hand-over as well as a launch, with
    // the same program and arguments.
    EXPECT_EQ(context.handOvers, context.launches);
}

// The runner needs an imported project (lines and a folder) and the program beside Tessaron.
TEST_F(UtilityCommandsModuleTest, ExternalApplicationRefusesWithoutProjectOrRunner)
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("my survey 2026"));
    const QString noProject = QStringLiteral("Open an imported project before starting an external application.");
    // Each row removes one precondition, and the last row has them all. An empty warning means the
    // launch must succeed. The folder of three spaces shows that a blank name counts as no folder.
    const struct {
        bool model;
        bool lines;
        QString folder;
        bool runner;
        QString warning;
    } cases[] = {
        {false, false, folder, true, noProject},
        {true, false, folder, true, noProject},
        {true, true, QStringLiteral("   "), true, noProject},
        {true, true, folder, false, QStringLiteral("fenwright was not found next to Tessaron.")},
        {true, true, folder, true, QString()},
    };
    for (const auto& c : cases) {
        model.replaceDataset(c.lines ? oneLineDataset() : core::ProjectDataset());
        context.model = c.model ? &model : nullptr;
        context.folder = c.folder;
        // Removed first in every row, because an earlier row may have left the file behind.
        QFile::remove(runnerPath());
        if (c.runner) {
            // An empty file is enough for the lookup. The QFile closes at the end of this block,
            // before the command runs.
            QFile runner(runnerPath());
            ASSERT_TRUE(runner.open(QIODevice::WriteOnly));
        }
        context.warnings.clear();
        context.launches.clear();
        commands.startExternalApplication();
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(context.warnings.isEmpty());
            ASSERT_EQ(context.launches.size(), 1);
            EXPECT_EQ(context.launches[0].first, runnerPath());
            EXPECT_EQ(context.launches[0].second, QStringList{folder}) << "one argument, spaces and all";
        } else {
            ASSERT_EQ(context.warnings.size(), 1) << c.warning.toStdString();
            EXPECT_EQ(context.warnings[0].first, QStringLiteral("External Application"));
            EXPECT_EQ(context.warnings[0].second, c.warning);
            EXPECT_TRUE(context.launches.isEmpty());
        }
    }

    // A runner that cannot be started is reported.
    context.launchSucceeds = false;
    context.warnings.clear();
    // Model, folder and runner are still those of the last, successful row, so the failed launch
    // is the one thing left to warn about.
    commands.startExternalApplication();
    ASSERT_EQ(context.warnings.size(), 1);
    EXPECT_EQ(context.warnings[0].second, QStringLiteral("Could not start %1.").arg(QDir::toNativeSeparators(runnerPath())));
}
