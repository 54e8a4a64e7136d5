/*
 * Exercises the import commands against a recording port, so what a command asks of the window can
 * be read back as an ordered list of call names. The fixture wires port and model into the context
 * in SetUp, and registry and commands work through that context. One test triggers the menu
 * entries with nothing open, the other writes a small CSV file, loads it directly and checks both
 * the calls and the busy and taskbar state left behind.
 */
#include "TestCommandContext.h"

#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/AuxiliaryRecord.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/ImportCommands.h"
#include "platform/TaskbarProgress.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

class ImportCommandsModuleTest : public ::testing::Test {
protected:
    // The members are all constructed by the time this body runs, so the context can be given the
    // address of model even though model is declared after it.
    void SetUp() override
    {
        context.importPort = &port;
        context.model = &model;
    }

    commandtest::RecordingImportPort port;
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::ImportCommands commands{context, registry};
    core::DataModel model;
    QTemporaryDir temp;
};

TEST_F(ImportCommandsModuleTest, EntriesAreUsableWithoutAProjectAndRefuseWhatTheyCannotDo)
{
    QMenu menu;
    commands.addProjectMenuEntries(&menu);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Import..."));
    EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("Import SCT Sections to New Project..."));
    EXPECT_EQ(menu.actions().at(1)->objectName(), QStringLiteral("actionImportSctSections"));
    for (QAction* action : menu.actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    // No saved archive open: the import into it says so and touches nothing.
    QString boxText;
    // The timer is queued before the trigger because the message box blocks inside its own event
    // loop. That loop fires the lambda, which reads the text and closes the box so that trigger()
    // can return.
    QTimer::singleShot(0, [&boxText] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->close();
        }
    });
    menu.actions().at(0)->trigger();
    EXPECT_EQ(boxText, QStringLiteral("Open a saved project archive before importing data into the current project."));
    EXPECT_TRUE(port.calls.isEmpty()) << port.calls.join(u',').toStdString();

    // The SCT dialog runs through the window; closed, nothing follows.
    menu.actions().at(1)->trigger();
    EXPECT_EQ(port.calls, QStringList{QStringLiteral("dialog")});
}

TEST_F(ImportCommandsModuleTest, ADirectLoadInstallsTheLinesAndUndoesItsSetUp)
{
    const QString csv = temp.filePath(QStringLiteral("lines.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (int line = 0; line < 2; ++line)
        for (int i = 0; i < 5; ++i)
            file.write(QByteArray(line == 0 && i == 0 ? "Line,Fid,Easting,Northing\n" : "")
                       + QByteArray::number(10 + line) + ',' + QByteArray::number(i) + ','
                       + QByteArray::number(500000 + 10 * i) + ',' + QByteArray::number(7000000 + 100 * line) + '\n');
    // Closing flushes the buffered rows, so the loader reads a complete file.
    file.close();

    QString reason;
    EXPECT_TRUE(commands.tryDirectCsvLoadFromSourcePath(csv, &reason)) << reason.toStdString();
    EXPECT_EQ(port.calls, (QStringList{QStringLiteral("sections Importing CSV data..."), QStringLiteral("map dock"),
                                       QStringLiteral("install 2"), QStringLiteral("map dock")}));
    EXPECT_TRUE(port.busy.isEmpty());
    EXPECT_EQ(port.taskbar, TaskbarProgressState::NoProgress);
    EXPECT_EQ(context.statuses.last(),
              QStringLiteral("Loaded CSV directly (2 lines, 10 stations). Use Export Project Archive to persist if needed."));

    // Not a CSV file: nothing is tried.
    port.calls.clear();
    // The old text is put in on purpose: the check below shows that a path with another suffix
    // empties the reason instead of leaving it untouched.
    reason = QStringLiteral("stale");
    EXPECT_FALSE(commands.tryDirectCsvLoadFromSourcePath(temp.filePath(QStringLiteral("lines.txt")), &reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_TRUE(port.calls.isEmpty());
}
