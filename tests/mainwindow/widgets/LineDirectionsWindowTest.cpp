/*
 * Runs the line directions command in a real main window on a generated survey and checks what it
 * leaves in the index file, the model, the status bar, the log and the cursor readout. A test
 * opens a project, may rewrite the index behind the window's back, arms a callback that will
 * answer the modal dialog, and then triggers the menu action. The callback has to be armed before
 * the trigger, because the results are checked directly after it. The file helpers work on
 * whatever project the folder member names, so it must be set before they are used.
 */
#include "SurveyWindowFixture.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveLock.h"
#include "core/archive/Manifest.h"
#include "export/ui/LineDirectionsDialog.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "common/MessageBoxButtons.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QPushButton>
#include <QStatusBar>

#include <atomic>
#include <thread>

namespace {

using testsupport::readFileBytes;

// The recorded boxes and status texts are not cleared between two answers in one test, so a check
// on them covers everything since the window was opened.
class LineDirectionsWindowTest : public shelltest::SurveyWindowTest {
protected:
    void TearDown() override
    {
        // The callback captures this fixture and stays armed after the dialog has been answered,
        // so it is removed before the base class takes the window down.
        testsupport::disarmModalSteps();  // the box watcher of the last answer
        SurveyWindowTest::TearDown();
    }
    MainWindow* open()
    {
        folder = QFileInfo(makeSurvey(3, 12)).canonicalFilePath();
        MainWindow* window = openSurveyFolder(folder, QSize(1000, 650));
        action = window->findChild<QAction*>("actionLineDirections");
        // Connected after the project has opened, so messages shown during opening are not
        // recorded. The window is the context object, which ends the connection when the window is
        // destroyed.
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                         [this](const QString& text) { statuses << text; });
        return window;
    }
    // Built from folder on each call, so a test that points folder at a subproject redirects the
    // helpers below as well.
    QString manifestPath() const { return folder + "/project.archive"; }
    // Reads the file afresh on each call, so a test sees what is on disk and not what the window
    // holds in memory. A load error fails the test but still returns a manifest.
    core::archive::Manifest readManifest() const
    {
        std::error_code ec;
        core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(manifestPath()), ec);
        EXPECT_FALSE(ec) << ec.message();
        return manifest;
    }
    void writeManifest(const core::archive::Manifest& manifest) const
    {
        std::error_code ec;
        ASSERT_TRUE(core::archive::saveManifest(manifest, core::toFsPath(manifestPath()), ec)) << ec.message();
    }
    // A second source that puts every line of the index at 45 degrees.
    QString writeDirectionsCsv() const
    {
        // The two points of a line differ by 100 in easting and 100 in northing, so its azimuth is
        // atan2(100, 100) = 45 degrees. The line ids come from the index on disk at the time of
        // the call, so the names match the lines to be edited.
        QByteArray csv = "Line,Easting,Northing\n";
        for (const core::archive::ManifestLine& line : readManifest().lines)
            csv += QByteArray::fromStdString(line.lineId) + ",1000,1000\n" + QByteArray::fromStdString(line.lineId)
                   + ",1100,1100\n";
        const QString path = temp.filePath("directions.csv");
        EXPECT_TRUE(testsupport::writeFileBytes(path, csv));
        return path;
    }
    // Answers the dialog: previews the file and applies (or cancels); every box is recorded.
    void answerDialog(const QString& csv, bool apply = true, std::atomic<bool>* applied = nullptr)
    {
        // A test may answer the dialog twice with different choices; the earlier callback must not
        // also react to the second dialog.
        testsupport::disarmModalSteps();
        // The path and the choice are captured by value because the callback runs after this
        // function has returned. The flag is a pointer, so the caller must keep it alive until the
        // dialog is done.
        testsupport::onModals([this, csv, apply, applied](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Stored as title, bar, text, so one string comparison covers both.
                boxes << box->windowTitle() + '|' + box->text();
                testsupport::clickButton(box, QMessageBox::Ok);
                return true;
            }
            auto* dialog = qobject_cast<ui::LineDirectionsDialog*>(modal);
            if (!dialog)
                return false;
            auto* path = dialog->findChild<QLineEdit*>("LineDirectionsPath");
            path->setText(csv);
            dialog->findChild<QPushButton*>("LineDirectionsReadFields")->click();
            dialog->findChild<QPushButton*>("LineDirectionsPreview")->click();
            // Raised just before the click on Apply, not after it: a thread waiting for the flag
            // still holds its lock when the command starts to work.
            if (applied)
                *applied = true;
            if (apply)
                dialog->findChild<QPushButton*>("LineDirectionsApply")->click();
            else
                dialog->reject();
            return false;  // the boxes after it are recorded too
        });
    }
    QString history() const { return QString::fromUtf8(readFileBytes(folder + "/project.log")); }
    // Puts the mouse over the first section and returns its readout's line text.
    QString hoverFirstSection(MainWindow* window) const
    {
        auto* raster = window->findChild<heatmap::CdiRasterWidget*>();
        EXPECT_TRUE(raster);
        if (!raster)
            return {};
        EXPECT_TRUE(QTest::qWaitFor([raster] { return raster->hasContent(); }, 20000));
        const core::Line& line = window->dataModel()->dataset().lines.at(0);
        // Emits the raster's own signal in place of real mouse movement. The point lies at the
        // fourth station, 20 below its rl.
        emit raster->hoverDataChanged(QPointF(line.stations.at(3).station, line.stations.at(3).rl - 20.0));
        auto* label = window->findChild<QLabel*>("DigitisingCursorLineLabel");
        EXPECT_TRUE(label);
        EXPECT_TRUE(QTest::qWaitFor([label] { return label->text().contains("Az "); }, 5000));
        return label ? label->text() : QString();
    }

    QString folder;
    QAction* action = nullptr;
    QStringList boxes;
    QStringList statuses;
};

TEST_F(LineDirectionsWindowTest, AppliesTheTickedAzimuthsToTheIndexOnDiskAndToTheLinesInMemory)
{
    MainWindow* window = open();
    // The entry comes on once the window has taken the project in, as a user waits for it.
    ASSERT_TRUE(action);
    ASSERT_TRUE(QTest::qWaitFor([this] { return action->isEnabled(); }, 60000));
    // Taken before the command, so that the 45 degrees found in the readout at the end must come
    // from the command and not from the generated survey.
    const QString readoutBefore = hoverFirstSection(window);
    ASSERT_FALSE(readoutBefore.contains("Az 45.0 deg")) << readoutBefore.toStdString();

    // Written after the window read the index: within 1e-9 and already acquired stays; the same
    // value not yet marked as acquired is a change.
    core::archive::Manifest onDisk = readManifest();
    ASSERT_EQ(onDisk.lines.size(), 3u);
    // The three lines cover three cases: 45 + 1e-10 is within 1e-9 of the new 45 and already
    // acquired, so it stays; the second has the right value but no acquisition azimuth; the third
    // keeps its generated direction.
    onDisk.lines[0].azimuthDegrees = 45.0 + 1e-10;
    onDisk.lines[0].acquisitionAzimuthDegrees = 45.0 + 1e-10;
    onDisk.lines[1].azimuthDegrees = 45.0;
    onDisk.lines[1].acquisitionAzimuthDegrees.reset();
    const double oldThird = onDisk.lines[2].azimuthDegrees;
    writeManifest(onDisk);
    const QString first = QString::fromStdString(onDisk.lines[0].lineId);
    const QString second = QString::fromStdString(onDisk.lines[1].lineId);
    const QString third = QString::fromStdString(onDisk.lines[2].lineId);

    answerDialog(writeDirectionsCsv());
    action->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    const core::archive::Manifest saved = readManifest();
    // Compared exactly on purpose: a rewrite to 45.0 would lose the 1e-10, which a double near 45
    // can hold easily.
    EXPECT_EQ(saved.lines[0].azimuthDegrees, 45.0 + 1e-10);
    for (int i : {1, 2}) {
        EXPECT_NEAR(saved.lines[i].azimuthDegrees, 45.0, 1e-9) << i;
        ASSERT_TRUE(saved.lines[i].acquisitionAzimuthDegrees) << i;
        EXPECT_NEAR(*saved.lines[i].acquisitionAzimuthDegrees, 45.0, 1e-9) << i;
    }
    EXPECT_TRUE(statuses.contains("Updated acquisition azimuths for 2 lines.")) << statuses.join('|').toStdString();

    // The window, the model and every line hold the saved index.
    ASSERT_TRUE(window->projectController()->archiveManifest());
    EXPECT_EQ(window->projectController()->archiveManifest()->lines[1].acquisitionAzimuthDegrees,
              saved.lines[1].acquisitionAzimuthDegrees);
    ASSERT_TRUE(window->dataModel()->manifest());
    EXPECT_EQ(window->dataModel()->manifest()->lines[2].azimuthDegrees, saved.lines[2].azimuthDegrees);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    for (int i = 0; i < 3; ++i) {
        const core::Line& line = dataset.lines.at(i);
        // Looked up by path rather than by position, so the check does not rely on the index and
        // the dataset having the same order.
        const core::archive::ManifestLine* entry = core::archive::findLine(saved, dataset.linePathAt(i).toStdString());
        ASSERT_TRUE(entry) << i;
        EXPECT_EQ(line.azimuthDegrees, entry->azimuthDegrees) << i;
        EXPECT_EQ(line.acquisitionAzimuthDegrees, entry->acquisitionAzimuthDegrees) << i;
    }
    // The test sends no second hover, so the readout has to be refreshed by the command itself.
    auto* label = window->findChild<QLabel*>("DigitisingCursorLineLabel");
    EXPECT_TRUE(label->text().contains("Az 45.0 deg")) << label->text().toStdString();

    const QString log = history();
    EXPECT_TRUE(log.contains("Line Directions: 2 lines; " + temp.filePath("directions.csv") + "; method="))
        << log.toStdString();
    // The second line reads 45 -> 45 because its azimuth was right already and just the
    // acquisition value was missing. The old third value is formatted with 12 significant digits
    // to match the log.
    EXPECT_TRUE(log.contains(QString("%1: 45 -> 45 deg; %2: %3 -> 45 deg")
                                 .arg(second, third, QString::number(oldThird, 'g', 12))))
        << log.toStdString();
    EXPECT_FALSE(log.contains(first + ": ")) << log.toStdString();
}

// With a subproject loaded, the directions go into that subproject's index; the parent's index,
// whose lines share the subproject's ids, is left as it was.
TEST_F(LineDirectionsWindowTest, ALoadedSubprojectsIndexIsEditedAndTheParentsKept)
{
    const QString parent = QFileInfo(makeSurvey(3, 12)).canonicalFilePath();
    testsupport::SurveyProjectOptions options;
    options.lines = 2;
    options.stations = 12;
    QString error;
    // From here on folder names the subproject, while the window is opened on the parent.
    folder = QFileInfo(testsupport::makeSurveyProject(temp.filePath("child"), options, &error)).canonicalFilePath();
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(parent);
    store().setSubProjects({folder});
    store().setActiveSubProject(folder);
    store().save();
    // Read before the window opens, so the final comparison covers opening the project as well as
    // the command.
    const QByteArray parentIndex = readFileBytes(parent + "/project.archive");
    MainWindow* window = openSurveyFolder(parent, QSize(1000, 650));
    // The subproject has two lines and the parent three, so this count shows which of them was
    // loaded.
    ASSERT_EQ(window->dataModel()->dataset().lines.size(), 2);
    action = window->findChild<QAction*>("actionLineDirections");
    // The entry comes on once the window has taken the project in, as a user waits for it.
    ASSERT_TRUE(action);
    ASSERT_TRUE(QTest::qWaitFor([this] { return action->isEnabled(); }, 60000));

    answerDialog(writeDirectionsCsv());
    action->trigger();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    for (const core::archive::ManifestLine& line : readManifest().lines) {
        ASSERT_TRUE(line.acquisitionAzimuthDegrees) << line.lineId;
        EXPECT_NEAR(*line.acquisitionAzimuthDegrees, 45.0, 1e-9) << line.lineId;
    }
    EXPECT_EQ(readFileBytes(parent + "/project.archive"), parentIndex);
}

TEST_F(LineDirectionsWindowTest, NoChangeOrCancelWritesNothing)
{
    open();
    core::archive::Manifest onDisk = readManifest();
    for (core::archive::ManifestLine& line : onDisk.lines) {
        // With both values at exactly 45 the file has nothing to change, whether it is applied or
        // cancelled.
        line.azimuthDegrees = 45.0;
        line.acquisitionAzimuthDegrees = 45.0;
    }
    writeManifest(onDisk);
    const QByteArray bytes = readFileBytes(manifestPath());
    const QString csv = writeDirectionsCsv();

    answerDialog(csv, false);
    action->trigger();
    EXPECT_TRUE(boxes.isEmpty());

    answerDialog(csv);
    action->trigger();
    // The cancelled run left the list empty, so this also shows that the second run raised exactly
    // one box.
    EXPECT_EQ(boxes, QStringList{"Line Directions|No line directions changed."});
    EXPECT_EQ(readFileBytes(manifestPath()), bytes);
    EXPECT_FALSE(history().contains("Line Directions"));
}

TEST_F(LineDirectionsWindowTest, WaitsForAnotherWriterAndEditsTheIndexItSaved)
{
    open();
    const QString csv = writeDirectionsCsv();
    std::atomic<bool> locked{false};
    std::atomic<bool> applied{false};
    // Another writer holds the lock across the moment the dialog is applied and saves its own
    // change before letting go: the command must edit that index, not the one it would have read.
    std::thread writer([&] {
        // The lock object lives until the lambda ends, so loading, waiting and saving happen under
        // one hold of the lock.
        core::archive::ArchiveLock lock(folder + "/project.archive.lock");
        std::error_code ec;
        ASSERT_TRUE(lock.lock(5000, ec)) << ec.message();
        core::archive::Manifest manifest = core::archive::loadManifest(core::toFsPath(manifestPath()), ec);
        // Set after the lock is taken and the index is loaded; the main thread does not trigger
        // the command before this.
        locked = true;
        while (!applied)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Keeps the lock for a while after the flag, so that the command meets a held lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        manifest.projectLabel = "written meanwhile";
        ASSERT_TRUE(core::archive::detail::saveManifestLocked(manifest, core::toFsPath(manifestPath()), ec));
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    answerDialog(csv, true, &applied);
    action->trigger();
    writer.join();

    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    const core::archive::Manifest saved = readManifest();
    // The label comes from the other writer and the azimuths from the command. Had the command
    // saved a copy read earlier, the label would be lost.
    EXPECT_EQ(saved.projectLabel, "written meanwhile");
    for (const core::archive::ManifestLine& line : saved.lines)
        EXPECT_NEAR(line.azimuthDegrees, 45.0, 1e-9) << line.lineId;
}

}  // namespace
