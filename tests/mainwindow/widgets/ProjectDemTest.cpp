/*
 * Drives the project DEM command from end to end: the dialog is filled in and closed by a hook,
 * and the results are read back from the store, the saved project value and the project log. The
 * command blocks while a dialog or message box is open, so all interaction has to be arranged
 * before it is called. One test follows a single path value through a chain of edits, each
 * starting from the state the last one left. The other reopens the dialog with different menu
 * entries enabled and compares its note.
 */
#include "ColumnFixture.h"
#include "mainwindow/widgets/ProjectDialogHook.h"
#include "mainwindow/commands/ProjectDialogCommands.h"

#include "common/Screenshot.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QAction>

namespace columntest {
namespace {

class ProjectDemTest : public ColumnTest {
protected:
    void TearDown() override
    {
        // The hook is global and may still hold pointers to a finished test's locals, so it is
        // dropped before the next test can open a dialog.
        mainwindow::setProjectDialogHook({});
        ColumnTest::TearDown();
    }
    // Runs the dialog with the typed text (accepted unless cancel), and returns the warnings shown.
    QStringList runDem(MainWindow* window, const QString& text, bool cancel = false, QString* shownText = nullptr,
                       const char* picture = nullptr)
    {
        mainwindow::setProjectDialogHook([=](QDialog* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("ProjectDemPathEdit"));
            // Read before the edit is overwritten, so this is the text the dialog opened with.
            if (shownText)
                *shownText = edit->text();
            edit->setText(text);
            // A zero timer fires only once an event loop runs, so the dialog is closed from its
            // running loop and not during the hook call itself.
            QTimer::singleShot(0, dialog, [dialog, cancel, picture] {
                if (picture)
                    testsupport::saveScreenshot(dialog, picture);
                cancel ? dialog->reject() : dialog->accept();
            });
        });
        // Every message box up while the command runs is recorded and closed.
        QStringList warnings;
        // A message box blocks the command in its own event loop, where this timer still fires.
        // Accepting the box is what lets the command return.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&warnings] {
            // While the project dialog itself is the active modal widget the cast gives null, so
            // the poll leaves it alone.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warnings.append(box->windowTitle() + QLatin1Char('|') + box->text());
                box->accept();
            }
        });
        poll.start();
        window->commandModules().projectDialogCommands().editProjectDem();
        poll.stop();
        return warnings;
    }
    QString history() const
    {
        // A log that does not exist yet reads as empty text.
        QFile file(QDir(projectFolder()).filePath(QStringLiteral("project.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(ProjectDemTest, TheTerrainRasterIsTrimmedStoredAndRecorded)
{
    MainWindow* window = makeWindow(false);
    const QString raster = temp.filePath(QStringLiteral("terrain.tif"));
    // Creates an empty file. Its existence is enough to avoid the warning, as the content is not
    // examined here.
    QFile(raster).open(QIODevice::WriteOnly);

    QString shown;
    // The path is typed with two spaces on each side, yet the store, the project value and the log
    // must all hold it without them.
    EXPECT_TRUE(runDem(window, QStringLiteral("  ") + raster + QStringLiteral("  "), false, &shown, "project-dem").isEmpty());
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(store().demPath(), raster);
    EXPECT_EQ(projectValue("project/demPath").toString(), raster);
    EXPECT_TRUE(history().contains(QStringLiteral("Terrain raster=%1").arg(raster))) << history().toStdString();

    // The same text again: no save and no history.
    const QString before = history();
    EXPECT_TRUE(runDem(window, raster, false, &shown).isEmpty());
    EXPECT_EQ(shown, raster);
    EXPECT_EQ(history(), before);

    // A folder is not a raster: warned, and stored all the same.
    const QStringList warnings = runDem(window, temp.path());
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Project DEM|The terrain raster does not exist:\n%1").arg(temp.path())});
    EXPECT_EQ(store().demPath(), temp.path());

    // Emptied: cleared without a warning.
    EXPECT_TRUE(runDem(window, QString()).isEmpty());
    EXPECT_TRUE(store().demPath().isEmpty());
    // Clearing is recorded too, as a last log line with nothing after the equals sign.
    EXPECT_TRUE(history().endsWith(QStringLiteral("DEM: Terrain raster=\n"))) << history().toStdString();

    // Cancel changes nothing.
    runDem(window, raster, true);
    EXPECT_TRUE(store().demPath().isEmpty());
}

// The note beside the path names only commands the user can reach: an entry that is disabled
// (its part of the program is not there) is not offered as a way to use the DEM.
TEST_F(ProjectDemTest, TheNoteNamesOnlyCommandsThatCanBeUsed)
{
    MainWindow* window = makeWindow(false);
    // Looks only at direct entries of the top-level menus, by exact text. An entry inside a
    // submenu is not found and gives null.
    const auto command = [window](const QString& text) -> QAction* {
        for (QAction* top : window->menuBar()->actions())
            if (top->menu())
                for (QAction* action : top->menu()->actions())
                    if (action->text() == text)
                        return action;
        return nullptr;
    };
    QAction* viewer = command(QStringLiteral("Open 3D Section Viewer"));
    QAction* drilling = command(QStringLiteral("Drilling..."));
    QAction* gridSample = command(QStringLiteral("Grid Sample..."));
    ASSERT_TRUE(viewer && drilling && gridSample);

    struct Case {
        bool viewer, drilling, gridSample;
        const char* expected;
    };
    // Each row adds to the note: with only the viewer enabled, its sentence ends at "this DEM",
    // while enabling all three extends that sentence with drilling and appends the Grid Sample
    // advice.
    const Case cases[] = {
        {false, false, false,
         "The raster must already use the project CRS; no transformations are performed. This does not change "
         "section elevations."},
        {true, false, false,
         "The raster must already use the project CRS; no transformations are performed. The 3D Section Viewer "
         "drapes the map tiles and vector overlays on this DEM. This does not change section elevations."},
        {true, true, true,
         "The raster must already use the project CRS; no transformations are performed. The 3D Section Viewer "
         "drapes the map tiles and vector overlays on this DEM, and drilling can sample it for collar elevations. "
         "This does not change section elevations. To use DEM elevations for sections, use Processing > Grid "
         "Sample with target Core field (Elevation RL)."},
    };
    for (const Case& c : cases) {
        // Set before the command runs, on the same window for every row, so the note has to follow
        // the current enabled state and not one remembered from an earlier opening.
        viewer->setEnabled(c.viewer);
        drilling->setEnabled(c.drilling);
        gridSample->setEnabled(c.gridSample);
        QString note;
        mainwindow::setProjectDialogHook([&note, &c](QDialog* dialog) {
            note = dialog->findChild<QLabel*>(QStringLiteral("ProjectDemNote"))->text();
            QTimer::singleShot(0, dialog, [dialog, &c] {
                // True for the first row only, so one picture is saved.
                if (!c.viewer)
                    testsupport::saveScreenshot(dialog, QStringLiteral("project-dem-note"));
                // Rejecting keeps the project's DEM unchanged between rows.
                dialog->reject();
            });
        });
        window->commandModules().projectDialogCommands().editProjectDem();
        EXPECT_EQ(note, QString::fromUtf8(c.expected)) << c.viewer << c.drilling << c.gridSample;
    }
}

}  // namespace
}  // namespace columntest
