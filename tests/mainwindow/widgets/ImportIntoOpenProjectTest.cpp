// "Import..." on an open archive project whose lines are still being read: the reads stop
// before the import writes the archive, and the reload shows the project with its new lines.
#include "ModalWatcher.h"
#include "SurveyWindowFixture.h"

#include "common/Screenshot.h"
#include "mainwindow/project/ProjectController.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>

#include <atomic>

using core::archive::ImportRole;
using shelltest::answerBox;
using shelltest::ModalWatcher;
using shelltest::SurveyWindowTest;

namespace {

// Searches the actions of the menu whose object name is "ProjectMenu" and compares their text
// exactly, so the dots in "Import..." are part of the key. Returns null when no menu or entry
// matches, and callers have to test for that before they trigger the action.
QAction* projectMenuEntry(MainWindow* window, const QString& text)
{
    for (QAction* menuAction : window->menuBar()->actions())
        if (QMenu* menu = menuAction->menu(); menu && menu->objectName() == QLatin1String("ProjectMenu"))
            for (QAction* action : menu->actions())
                if (action->text() == text)
                    return action;
    return nullptr;
}

// Looks through the required rows first and the optional ones after them, and gives the combo of
// the first row with this role. Null means the dialog offers no such row. The combo belongs to the
// dialog's row, so the caller must not delete it.
QComboBox* roleCombo(const ui::ImportDialog& dialog, ImportRole role)
{
    for (const auto& rows : {dialog.requiredFieldRows(), dialog.optionalFieldRows()})
        for (const ui::ImportDialog::FieldRow& row : rows)
            if (row.role == role)
                return row.combo;
    return nullptr;
}

class ImportCommandReadsTest : public SurveyWindowTest {
protected:
    void TearDown() override
    {
        // Set before anything else is taken down: a read still waiting in the hook sees it after
        // at most one 5 ms sleep and goes on. The hook is removed next because its lambda uses
        // members of this fixture.
        released = true;
        mainwindow::project::detail::setTaskFaultHook({});
        SurveyWindowTest::TearDown();
    }

    // Two new lines of 30 readings, and 12 rows without a line id (one warning each).
    QString writeNewLinesCsv()
    {
        // The line ids come out as 900 and 910, the fids as 0 to 29 and the eastings as 500000.0
        // to 500580.0. Coordinates are written with 'f' and one decimal because the default number
        // format would turn 7001250 into 7.00125e+06.
        QByteArray text = "Line,Fid,Easting,Northing,Mag\n";
        for (int line = 0; line < 2; ++line)
            for (int i = 0; i < 30; ++i)
                text += QByteArray::number(900 + 10 * line) + ',' + QByteArray::number(i) + ','
                        + QByteArray::number(500000.0 + 20.0 * i, 'f', 1) + ','
                        + QByteArray::number(7001000.0 + 250.0 * line, 'f', 1) + ','
                        + QByteArray::number(56000.0 + i, 'f', 1) + '\n';
        // The leading comma leaves the Line column empty while the other columns hold valid
        // numbers, so the missing line id is what these rows have to report.
        for (int i = 0; i < 12; ++i)
            text += "," + QByteArray::number(100 + i) + ",500000.0,7000000.0,1.0\n";
        const QString path = temp.filePath(QStringLiteral("new-lines.csv"));
        // The file is closed and flushed when this local object goes out of scope, before the
        // dialog is given the path.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    // Line reads stop at their start until released.
    void holdLineReads()
    {
        // Tasks other than "line" pass straight through, so the project itself can open while its
        // lines are held. The wait ends after 1000 sleeps of 5 ms, about five seconds, so a test
        // that never sets the flag does not block a read for good.
        mainwindow::project::detail::setTaskFaultHook([this](const char* task) {
            if (QByteArray(task) != "line")
                return;
            ++lineReads;
            for (int i = 0; i < 1000 && !released.load(); ++i)
                QThread::msleep(5);
        });
    }

    // Both members are atomic because the hook uses them from the reading threads while the test's
    // own thread sets the one and polls the other.
    std::atomic<bool> released{false};
    std::atomic<int> lineReads{0};
};

TEST_F(ImportCommandReadsTest, ReadsInFlightStopBeforeTheImportAndTheReloadShowsTheNewLines)
{
    const QString folder = makeSurvey(3, 40);
    const QString csv = writeNewLinesCsv();
    // Has to be in place before the window is made, since opening the project starts line reads
    // without being asked.
    holdLineReads();
    shelltest::Fakes::uninstall();
    store().setWindowMaximized(false);
    windows.push_back(std::make_unique<MainWindow>(0, folder, nullptr));
    MainWindow* window = windows.back().get();
    window->resize(1280, 800);
    window->show();
    mainwindow::project::ProjectController* controller = window->projectController();
    // Open, still hydrating, with a line load of its own under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted() && lineReads.load() > 0; }, 20000));
    ASSERT_TRUE(controller->hydrationRunning());
    // The hook holds this load at its start, so its watcher is still listed when the next line
    // looks. Without the hold a fast read could be over by then.
    window->ensureLineLoaded(0);
    ASSERT_FALSE(controller->lineLoadWatchers().isEmpty());

    QStringList statusesDuringImport;
    // Gates the status messages: loading messages are normal before the import runs, so texts are
    // collected from the moment the progress dialog or the report appears until the command has
    // returned.
    bool importing = false;
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
        if (importing)
            statusesDuringImport.append(text);
    });
    bool heldAtReport = false;
    bool idleAtReport = false;
    QString informative;
    QMessageBox::StandardButtons reportButtons;
    // Called for the modal windows that the import command opens. The progress dialog marks the
    // start of the run, the import dialog is filled in and started, and message boxes are closed,
    // with the values of the final report copied out first.
    ModalWatcher watcher([&](QWidget* modal) {
        if (qobject_cast<ui::ImportProgressDialog*>(modal))
            importing = true;
        if (auto* dialog = qobject_cast<ui::ImportDialog*>(modal)) {
            dialog->setSourcePath(csv);
            dialog->reloadPreview();
            // The preview is loaded in the background, and the column names selected below come
            // from the file, so the selection has to wait for it.
            EXPECT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isPreviewLoading(); }, 5000));
            dialog->selectColumnByName(roleCombo(*dialog, ImportRole::LineId), QStringLiteral("Line"));
            dialog->selectColumnByName(roleCombo(*dialog, ImportRole::Easting), QStringLiteral("Easting"));
            dialog->selectColumnByName(roleCombo(*dialog, ImportRole::Northing), QStringLiteral("Northing"));
            // Automatic stations are switched off so that the Fid column chosen next supplies
            // them.
            if (auto* automatic = dialog->findChild<QCheckBox*>(QStringLiteral("stationAuto")))
                automatic->setChecked(false);
            dialog->selectColumnByName(dialog->findChild<QComboBox*>(QStringLiteral("stationColumn")), QStringLiteral("Fid"));
            // The reads in flight may end now; whatever they bring must not be installed once
            // the run is under way.
            released = true;
            dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->windowTitle() == QLatin1String("Import Complete")) {
                importing = true;
                // Sampled while the report is open, when the import has ended but the reload has
                // not. After the reload the same query must give false, so reading it once the
                // command has returned could not show that the reads were held.
                heldAtReport = controller->archiveReadsHeld();
                idleAtReport = controller->lineLoadWatchers().isEmpty() && !controller->hydrationRunning();
                informative = box->informativeText();
                reportButtons = box->standardButtons();
                testsupport::saveScreenshot(box, QStringLiteral("import-into-current-project-complete-12-warnings"));
            }
            // Message boxes with other titles are closed as well, so an unexpected question does
            // not hang the test; its title still turns up in the watcher's list.
            answerBox(box, QMessageBox::Close);
        }
    });
    QAction* import = projectMenuEntry(window, QStringLiteral("Import..."));
    ASSERT_TRUE(import);
    ASSERT_TRUE(import->isEnabled());
    import->trigger();
    importing = false;

    const QString seen = watcher.seen.join(u'\n');
    ASSERT_TRUE(watcher.seen.last().startsWith(QStringLiteral("Import Complete|"))) << seen.toStdString();
    // No index-refresh question: nothing read the archive while it changed.
    EXPECT_FALSE(seen.contains(QStringLiteral("Refresh project index"))) << seen.toStdString();
    EXPECT_TRUE(heldAtReport);
    EXPECT_TRUE(idleAtReport);
    // Either text would mean that a read in flight delivered its result, or its failure, after the
    // run had begun.
    for (const QString& status : std::as_const(statusesDuringImport))
        EXPECT_FALSE(status.startsWith(QStringLiteral("Loaded archive line")) || status.startsWith(QStringLiteral("Failed to load")))
            << status.toStdString();
    // Twelve comes from the twelve rows without a line id; the sixty readings of the two new lines
    // add no warning.
    EXPECT_EQ(informative, QStringLiteral("12 warnings were recorded during import (showing first 10)."));
    EXPECT_EQ(reportButtons, QMessageBox::Close);

    // The reload: the three lines and the two new ones, all read.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const core::ProjectDataset& dataset = window->dataModel()->dataset();
            // Three surveyed lines and two imported ones make five. The paths alone are not
            // enough: a line can be listed before its stations are read, so the loop below also
            // asks for stations in each line.
            if (!controller->firstLoadCompleted() || controller->hydrationRunning() || dataset.linePaths().size() != 5)
                return false;
            for (const core::Line& line : dataset.lines)
                if (line.stations.isEmpty())
                    return false;
            return dataset.lines.size() == 5;
        },
        20000))
        << window->dataModel()->dataset().linePaths().join(u',').toStdString();
    EXPECT_FALSE(controller->archiveReadsHeld());
    EXPECT_TRUE(window->dataModel()->dataset().linePaths().contains(QStringLiteral("900")))
        << window->dataModel()->dataset().linePaths().join(u',').toStdString();
}

}  // namespace
