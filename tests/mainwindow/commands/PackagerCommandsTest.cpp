/*
 * Follows the packager command from its menu entry to the restart, with the window's side played
 * by a recording port. The port's call list shows how far a run came: annotations, calculated
 * channels, digitising, window state, and later the quiesce and quit. The fixture gives each test
 * a project folder with saved settings, and modal handlers answer the dialogs, since the command
 * blocks while they are open. The last test really copies a linked file and reads the rewritten
 * settings from disk.
 */
#include "TestCommandContext.h"

#include "common/ModalSteps.h"

#include "common/ProjectSettingsTest.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/PackagerCommands.h"
#include "common/MessageBoxButtons.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <utility>
#include <memory>

namespace {

// Creates the parent folders first, because QFile does not. The file is flushed and closed when it
// goes out of scope, so the text is on disk when the helper returns.
void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

class PackagerCommandsTest : public testsupport::ProjectSettingsTest {
protected:
    // The base set-up comes first, as the project folder and settings used below are its business.
    // Saving at the end puts a settings file on disk before the command runs.
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        QDir().mkpath(projectFolder);
        context.folder = projectFolder;
        setProjectValue("section/comment", "saved");
        settings::AppSettings::instance().save();
    }
    commandtest::TestCommandContext context;
    mainwindow::CommandRegistry registry{context};
    mainwindow::PackagerCommands commands{context, registry};
    // A reference into the context: assigning a new port through it resets the very object the
    // commands talk to.
    commandtest::RecordingPackagerPort& port = context.packagerPort;
};

TEST_F(PackagerCommandsTest, EntryIsEnabledAndNamed)
{
    QMenu menu;
    QAction* action = commands.addPackagerEntry(&menu);
    registry.refresh();
    EXPECT_EQ(action->text(), "Packager...");
    EXPECT_EQ(action->objectName(), "actionProjectPackager");
    EXPECT_TRUE(action->isEnabled());
}

TEST_F(PackagerCommandsTest, WithoutAProjectOnlyTheInformationShows)
{
    context.folder.clear();
    QString seen;
    testsupport::onModals([&](QWidget* modal) {
        seen = modal->objectName() + "|" + modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen += "|" + box->text();
            testsupport::clickButton(box, QMessageBox::Ok);
        } else {
            // A dialog other than a message box is rejected, so a wrong turn ends in a failed
            // comparison instead of a test that waits for ever.
            static_cast<QDialog*>(modal)->reject();
        }
        return true;
    });
    commands.handleProjectPackager();
    // The text begins with a bar because the message box has no object name.
    EXPECT_EQ(seen, "|Project Packager|Open a project before packaging linked files.");
    EXPECT_TRUE(port.calls.isEmpty());
}

TEST_F(PackagerCommandsTest, RefusalsStopBeforeThePackager)
{
    // Refusing to discard ends the run after the first two calls, before digitising is asked to
    // write anything.
    port.discardConfirmed = false;
    commands.handleProjectPackager();
    EXPECT_EQ(port.calls, QStringList({"annotations", "calculated"}));

    port.discardConfirmed = true;
    // Now the discard is agreed to and digitising reports an error; the run stops there and the
    // port's own text is passed on as the warning.
    port.digitisingError = "Surface 2 could not be written.";
    port.calls.clear();
    commands.handleProjectPackager();
    EXPECT_EQ(port.calls, QStringList({"annotations", "calculated", "digitising"}));
    ASSERT_EQ(context.warnings.size(), 1);
    EXPECT_EQ(context.warnings.first().second, "Surface 2 could not be written.");
}

TEST_F(PackagerCommandsTest, CancelledPackagerChangesNothing)
{
    // Each enabled subproject's drilling settings are looked at: one links a file outside.
    const QString outside = temp.filePath("outside/terrain.csv");
    writeText(outside, "x\n");
    const QString sub = temp.filePath("sub");
    // The link sits in the subproject's drilling file, not in the main settings, so finding it
    // proves that subprojects are searched.
    writeText(sub + "/drilling.json", "{\"terrainPath\": \"" + outside.toUtf8() + "\"}");
    port.subProjects = {sub};
    QStringList rows;
    testsupport::onModals([&](QWidget* modal) {
        if (modal->objectName() != "projectPackagerDialog")
            return false;
        // The rows are read while the dialog is open, before it is rejected: column 0 holds the
        // file name and column 4 the group it belongs to.
        auto* files = modal->findChild<QTreeWidget*>("packageFiles");
        for (int i = 0; i < files->topLevelItemCount(); ++i)
            rows << files->topLevelItem(i)->text(0) + "|" + files->topLevelItem(i)->text(4);
        static_cast<QDialog*>(modal)->reject();
        return true;
    });
    commands.handleProjectPackager();
    EXPECT_EQ(rows, QStringList("terrain.csv|Drilling"));
    // The run gets past digitising and the window state, yet the rejected dialog leaves no history
    // entry and asks for no restart.
    EXPECT_EQ(port.calls, QStringList({"annotations", "calculated", "digitising", "window state"}));
    EXPECT_TRUE(port.history.isEmpty());
    EXPECT_TRUE(port.restarts.isEmpty());
}

TEST_F(PackagerCommandsTest, AcceptedCopyRecordsAndRestartsOrQuits)
{
    const QString outside = temp.filePath("outside/dem.csv");
    writeText(outside, "x\n");
    setProjectValue("section/demPath", outside);
    settings::AppSettings::instance().save();
    for (const bool restarts : {true, false}) {
        // Clears the calls, history and restarts of the round before, so the sizes below count
        // this round alone.
        port = commandtest::RecordingPackagerPort{};
        port.restartSucceeds = restarts;
        // The first round leaves its copy in External; removing it lets the second start from the
        // same empty place and arrive at the same relative path.
        QDir(projectFolder + "/External").removeRecursively();
        // Held by a shared pointer that the handler copies, so the flag lives as long as the
        // handler does. It limits the package button to one click, though the handler may see the
        // dialog more than once.
        auto clicked = std::make_shared<bool>(false);
        testsupport::onModals([&, clicked](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                testsupport::clickButton(box, QMessageBox::Yes);
                return true;
            }
            // The button's run asks its question from inside the click.
            if (modal->objectName() == "projectPackagerDialog" && !std::exchange(*clicked, true))
                QTimer::singleShot(0, modal->findChild<QPushButton*>("packageButton"), &QPushButton::click);
            return false;
        });
        commands.handleProjectPackager();
        ASSERT_EQ(port.history.size(), 1);
        EXPECT_EQ(port.history.first().first, "Packager");
        EXPECT_TRUE(port.history.first().second.startsWith("Packaged linked files; settings backup=" + projectFolder
                                                           + "/packager-backup-"));
        ASSERT_EQ(port.restarts.size(), 1);
        EXPECT_EQ(port.restarts.first().first, projectFolder);
        EXPECT_TRUE(port.restarts.first().second.startsWith(
            "The project was packaged successfully, but Tessaron could not restart."));
        // The restart is asked for in both rounds; quitting follows only when it succeeded.
        EXPECT_EQ(port.calls.contains("quit"), !restarts);
        EXPECT_TRUE(port.calls.contains("quiesce"));
        EXPECT_TRUE(context.statuses.last().startsWith("Project packaged. Settings backup: "));
        // The settings file holds the copy's path and nothing staged overwrites it.
        QSettings ini(projectFolder + "/tessaron.ini", QSettings::IniFormat);
        // Read by a separate QSettings object from the file itself, so it shows what was written
        // and not what the running settings hold in memory.
        EXPECT_EQ(ini.value("section/demPath").toString(), "External/Section/dem.csv");
        // Packaging has turned the link into a path inside the project, so the outside path is put
        // back for the next round to have something to package.
        setProjectValue("section/demPath", outside);
        settings::AppSettings::instance().save();
    }
}
