/*
 * Drives the grid window's "Save grids to…" menu entry from end to end and checks the files and
 * messages that result. Each test fills a SaveAnswers with the replies to give, arms it as the
 * handler for modal windows, and triggers the entry. The save flow then opens its dialogs in
 * nested event loops, where the handler answers them and records what they said. When the trigger
 * returns, the test compares those records with the contents of a temporary folder. Answers must
 * be armed before the trigger and must outlive the flow, because the handler points back into
 * them.
 */
#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "common/SurveyGrids.h"

#include "grid/GeosoftGrid.h"
#include "grid/GridGdal.h"
#include "grid/widgets/TilvaneWindow.h"
#include "gridrecord/GridGeoTiffExport.h"
#include "gridrecord/GridSaveExport.h"
#include "LatticeGridRecord.h"
#include "LoadedGridRecord.h"
#include "ProcessingMenu.h"
#include "../ProjectedGridFixture.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/ExportCrsChooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <atomic>
#include <memory>

namespace {

// A 4 x 3 grid of 100 m cells; `epsg` 0 leaves it unreferenced.
bool writeSaveGridsFixture(const QString& path, const char* driver, int epsg)
{
    // The six numbers are origin x, cell width, 0, origin y, 0 and negative cell height, so rows
    // run southwards. The grid covers x 350000 to 350400 and y 6199700 to 6200000.
    return gridfixture::writeProjectedGrid(path, driver, 4, 3, {350000.0, 100.0, 0.0, 6200000.0, 0.0, -100.0}, epsg);
}

// Answers the flow's modal windows and records what they said. The flow ends at the first box
// titled "Save grids".
struct SaveAnswers {
    // Must equal the visible text of a format entry, because it is set as text both in the save
    // dialog's combo box and in the plain input dialog.
    QString format = QStringLiteral("ERMapper (*.ers)");
    QString folder;
    // Left empty, the reprojection box stays unticked and no reference is filled in. A refused
    // text brings the dialog back, and the next one in the list is then used.
    QStringList targetCrsTries;  // with reprojection: each text tried in turn at OK
    QString currentCrs;
    // Any reply but Yes ends the flow at the overwrite question, so endTitle and endText then stay
    // empty.
    QMessageBox::StandardButton overwrite = QMessageBox::Yes;
    QString crsChoice = QStringLiteral("Local metres");
    bool cancelInProgress = false;

    // From here on the fields are results written by the handler. They are not reset between runs,
    // so each run takes a fresh object.
    QString initialFolder;
    QStringList dialogWarnings;
    QString overwriteText;
    QString chooserTitle;
    QString endTitle;
    QString endText;
    bool endHasFolderButton = false;
    int foldersAsked = 0;
    // Atomic because the cancel test's phase hook polls it while the modal handler sets it, and
    // the two need not run on the same thread.
    std::atomic<bool> cancelled{false};

    // Registers a handler that is given each modal window in turn. It returns true where the flow
    // is over and false where more windows may follow. It captures `this`, so the object has to
    // stay alive and in place until the flow ends or the handler is disarmed.
    void arm()
    {
        // Held through a shared pointer so that copies of the handler count the same OK presses.
        auto tries = std::make_shared<int>(0);
        testsupport::onModals([this, tries](QWidget* modal) {
            // The order of these casts matters: progress, message, file and input dialogs are all
            // QDialogs too, so the general QDialog case has to come last or it would swallow them.
            if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
                // The same progress dialog may be offered more than once. The flag makes sure its
                // button is pressed a single time.
                if (cancelInProgress && !cancelled) {
                    for (QPushButton* button : progress->findChildren<QPushButton*>())
                        button->click();
                    cancelled = true;
                }
                return false;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->windowTitle() == "Overwrite files") {
                    overwriteText = box->text();
                    box->button(overwrite)->click();
                    // After a refusal no closing box follows, so this is already the end. After
                    // Yes the handler must stay armed for that box.
                    return overwrite != QMessageBox::Yes;
                }
                // This is the save dialog's own complaint about its input. Closing it leaves the
                // save dialog open, and the handler meets that dialog again with the next
                // reference to try.
                if (box->windowTitle() == "Export grids") {
                    dialogWarnings << box->text();
                    box->done(0);
                    return false;
                }
                // A message box with any other title lands here as well, so an unexpected message
                // also ends the run and shows up in endTitle and endText.
                endTitle = box->windowTitle();
                endText = box->text();
                for (QAbstractButton* b : box->buttons())
                    endHasFolderButton = endHasFolderButton || b->text() == "Show in File Manager";
                box->done(0);
                return true;
            }
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                ++foldersAsked;
                files->setDirectory(folder);
                // Queued, so the dialog closes from the event loop once this handler has returned
                // and not while it is still running.
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
                return false;
            }
            if (auto* items = qobject_cast<QInputDialog*>(modal)) {
                items->setTextValue(format);
                QMetaObject::invokeMethod(items, "accept", Qt::QueuedConnection);
                return false;
            }
            // Recognised by object name, and before the general QDialog case, which would
            // otherwise take it for the reference chooser.
            if (modal->objectName() == "gridSaveDialog") {
                // Filled in on the first visit only. On later visits the dialog still holds these
                // values, and the initial folder must be read before it is overwritten.
                if (*tries == 0) {
                    initialFolder = modal->findChild<QLineEdit*>("gridSaveOutputFolder")->text();
                    modal->findChild<QComboBox*>("gridSaveFormat")->setCurrentText(format);
                    modal->findChild<QLineEdit*>("gridSaveOutputFolder")->setText(QDir::toNativeSeparators(folder));
                    if (!targetCrsTries.isEmpty()) {
                        modal->findChild<QCheckBox*>("gridSaveTransform")->setChecked(true);
                        modal->findChild<ui::EpsgSelectorWidget*>("gridSaveSourceCrs")->setValue(currentCrs);
                        testsupport::saveScreenshot(modal, QStringLiteral("grid-save-dialog"));
                    }
                }
                // With tries {EPSG:4326, EPSG:28355} the first visit sets 4326 and the second
                // 28355. Once the list is used up, the target stays as it is and OK is simply
                // pressed again.
                if (*tries < targetCrsTries.size())
                    modal->findChild<ui::EpsgSelectorWidget*>("gridSaveTargetCrs")->setValue(targetCrsTries[*tries]);
                ++*tries;
                QPushButton* ok = modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
                return false;
            }
            // What remains is the chooser for grids without a reference. The radio button whose
            // text equals crsChoice is the one checked.
            if (auto* chooser = qobject_cast<QDialog*>(modal)) {
                chooserTitle = chooser->windowTitle();
                for (auto* radio : chooser->findChildren<QRadioButton*>())
                    radio->setChecked(radio->text() == crsChoice);
                QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
                return false;
            }
            return false;
        });
    }
};

// Gives each test a shown standalone window, its save entry and an empty temporary folder. Tests
// add grids with add() and go through the flow with run().
class TilvaneSaveGridsTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        // The export reference mode is remembered beyond a single window, so it is cleared here to
        // keep one test's choice from steering the next.
        ui::resetRememberedExportCrsModeForTesting();
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<TilvaneWindow>(TilvaneWindow::standaloneOptions(QString(), QString(), false));
        window->resize(900, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The label ends in the single ellipsis character, not three dots, and has to match the
        // menu text.
        entry = testsupport::menuEntry(testsupport::windowMenu(*window, QStringLiteral("&File")),
                                       QStringLiteral("Save grids to\u2026"));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->isEnabled());
    }
    void TearDown() override
    {
        // The hook and the modal handler may refer to locals of the test body, which are gone by
        // now, also when an assertion left the test early. Both are dropped before the window is
        // destroyed.
        grid::setGridSavePhaseHookForTests({});
        testsupport::disarmModalSteps();
        window.reset();
        ProjectSettingsTest::TearDown();
    }
    // Loads the file into a record before adding it. `visible` matters for the result, since
    // hidden grids are left out when others are shown.
    void add(const QString& path, bool visible = true, bool makeCurrent = false)
    {
        window->addGridRecord(gridtest::loadedGridRecord(path, visible), makeCurrent);
    }
    // The trigger does not return until the flow's modal loops have finished, so the results in
    // `answers` can be checked right after this call.
    void run(SaveAnswers& answers)
    {
        answers.arm();
        entry->trigger();
    }

    // Declared before the window so that it is destroyed after it, and the folder outlives
    // whatever the window still uses there.
    QTemporaryDir dir;
    std::unique_ptr<TilvaneWindow> window;
    // Borrowed from the window's File menu, so it is not to be used once the window has been
    // reset.
    QAction* entry = nullptr;
};

// Adds four grids, one of them hidden, and expects three files. It covers a file with its own
// reference, a file without one and a grid that exists in memory only.
TEST_F(TilvaneSaveGridsTest, SavesFilesAndMemoryGridsGivingUnreferencedOnesTheChosenReference)
{
    const testsupport::SurveyGrids& survey = testsupport::surveyGrids(QStringLiteral(TESSARON_GMT_WORKER));
    ASSERT_TRUE(survey.ok) << survey.error.toStdString();
    ASSERT_TRUE(writeSaveGridsFixture(dir.filePath("bare.tif"), "GTiff", 0));
    add(survey.magErs, true, true);
    add(dir.filePath("bare.tif"));
    // Six values for 3 columns by 2 rows. The path names a file that is not written here, so the
    // save has to take the values from the record.
    grid::GridRecord memory = gridtest::latticeGridRecord("mem", 1000.0, 2000.0, 10.0, 3, 2, {1, 2, 3, 4, 5, 6});
    memory.path = dir.filePath("mem.ers");
    memory.generated = true;
    window->addGridRecord(memory, false);
    add(survey.elevationErs, false);

    // Neither level of this folder exists yet, so the save has to create both.
    const QString out = dir.filePath("out/nested");
    SaveAnswers answers;
    answers.format = QStringLiteral("GeoTIFF (*.tif)");
    answers.folder = out;
    run(answers);

    // The proposed folder is "Grids" below the window's start folder or, if that is blank, below
    // the folder of the current grid.
    const QString start = window->startFolder().trimmed().isEmpty() ? QFileInfo(survey.magErs).absolutePath()
                                                                    : window->startFolder().trimmed();
    EXPECT_EQ(answers.initialFolder, QDir::toNativeSeparators(QDir(start).filePath("Grids")));
    EXPECT_EQ(answers.chooserTitle, "Output projection");
    EXPECT_EQ(answers.endTitle, "Save grids");
    EXPECT_EQ(answers.endText, QStringLiteral("Saved 3 grid(s) to %1").arg(QDir::toNativeSeparators(out)));
    EXPECT_TRUE(answers.endHasFolderButton);
    // The whole listing is compared, so a leftover temporary or side file would fail the test too.
    // The hidden elevation grid must not appear.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"bare.tif", "mem.tif", "survey_MagTMI.tif"}));
    // The choice made for unreferenced grids must not replace a reference that a grid already has.
    EXPECT_TRUE(gridfixture::storedReferenceIs(out + "/survey_MagTMI.tif", 28352));
    for (const char* name : {"/bare.tif", "/mem.tif"})
        EXPECT_TRUE(grid::storedGridProjection(out + name).contains("Local Metres")) << name;

    // ER Mapper into Geosoft over an earlier file: asked first, then the native writer.
    for (int i = 1; i < window->records().size(); ++i)
        window->record(i)->visible = false;
    const QString grd = out + "/survey_MagTMI.grd";
    // The temporary QFile closes at the end of the statement and leaves an empty file behind,
    // which is the one file counted in the overwrite question.
    QFile(grd).open(QIODevice::WriteOnly);
    SaveAnswers geosoft;
    geosoft.format = QStringLiteral("Geosoft (*.grd)");
    geosoft.folder = out;
    run(geosoft);
    EXPECT_EQ(geosoft.overwriteText, "1 output file(s) already exist in the destination folder. Overwrite them?");
    EXPECT_EQ(geosoft.chooserTitle, QString()) << "the survey grid has its own reference";
    EXPECT_TRUE(geosoft.endText.startsWith("Saved 1 grid(s) to")) << geosoft.endText.toStdString();
    GeosoftRaster back;
    QString error;
    ASSERT_TRUE(readGeosoftGrid(grd, &back, &error)) << error.toStdString();
    // Reading the file back shows that real grid data replaced the empty file.
    EXPECT_EQ(back.columns, window->records()[0].rasterColumns);
}

// Both refusals come before anything is written, which the folder checks after each run confirm.
TEST_F(TilvaneSaveGridsTest, RefusesToReplaceASourceOrToSaveTwoGridsAsOneFile)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("one")) && QDir().mkpath(dir.filePath("two")));
    ASSERT_TRUE(writeSaveGridsFixture(dir.filePath("a.ers"), "ERS", 28356));
    add(dir.filePath("a.ers"));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    SaveAnswers own;
    // With the default ER Mapper format, a.ers saved into its own folder would get exactly the
    // path of its source.
    own.folder = dir.path();
    run(own);
    EXPECT_EQ(own.endText, QStringLiteral("Choose a different target folder to preserve the source grid:\n%1")
                               .arg(QDir::toNativeSeparators(dir.filePath("a.ers"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // Hidden so that the second run concerns the two x grids alone.
    window->record(0)->visible = false;
    ASSERT_TRUE(writeSaveGridsFixture(dir.filePath("one/x.tif"), "GTiff", 28356));
    ASSERT_TRUE(writeSaveGridsFixture(dir.filePath("two/x.ers"), "ERS", 28356));
    add(dir.filePath("one/x.tif"));
    add(dir.filePath("two/x.ers"));
    // The sources differ in folder and extension, but the output name keeps only the base name, so
    // both become out/x.ers.
    SaveAnswers twice;
    twice.folder = dir.filePath("out");
    run(twice);
    EXPECT_EQ(twice.endText, QStringLiteral("Grids %1 and %2 would both be saved as %3.")
                                 .arg(QDir::toNativeSeparators(dir.filePath("one/x.tif")),
                                      QDir::toNativeSeparators(dir.filePath("two/x.ers")),
                                      QDir::toNativeSeparators(dir.filePath("out/x.ers"))));
    // The clash has to be found before the output folder is made.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));
}

TEST_F(TilvaneSaveGridsTest, ReprojectsAfterAskingAboutTheSideFilesItReplaces)
{
    GeosoftRaster raster;
    raster.columns = 20;
    raster.rows = 10;
    raster.originX = 250050.0;
    raster.originY = 6249050.0;
    raster.cellSizeX = raster.cellSizeY = 100.0;
    // The list must hold columns times rows values: 20 x 10 = 200.
    raster.values = QList<float>(200, 7.0f);
    QString error;
    ASSERT_TRUE(writeGeosoftGrid(dir.filePath("a.grd"), raster, &error)) << error.toStdString();
    add(dir.filePath("a.grd"));
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    // An ER Mapper grid is a header, a.ers, and a data file with the same name and no extension.
    // No a.ers exists beforehand, so the two counted files are side files alone.
    for (const char* name : {"/a.prj", "/a"}) {
        QFile f(out + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }

    SaveAnswers declined;
    declined.folder = out;
    declined.currentCrs = QStringLiteral("EPSG:28356");
    // EPSG:4326 is geographic and is refused with a warning. EPSG:28355 is projected, so the
    // second OK gets through to the overwrite question.
    declined.targetCrsTries = {QStringLiteral("EPSG:4326"), QStringLiteral("EPSG:28355")};
    declined.overwrite = QMessageBox::No;
    run(declined);
    EXPECT_EQ(declined.dialogWarnings, QStringList({"Select a projected target EPSG CRS."}));
    EXPECT_EQ(declined.overwriteText, "2 output file(s) already exist in the destination folder. Overwrite them?");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList({"a", "a.prj"}));
    // Declining has to leave the earlier bytes as they were, not just the file names.
    EXPECT_EQ(testsupport::readFileBytes(out + "/a"), "earlier");

    SaveAnswers accepted;
    accepted.folder = out;
    accepted.currentCrs = QStringLiteral("EPSG:28356");
    accepted.targetCrsTries = {QStringLiteral("EPSG:28355")};
    run(accepted);
    EXPECT_EQ(accepted.endText, QStringLiteral("Saved 1 grid(s) to %1").arg(QDir::toNativeSeparators(out)));
    EXPECT_TRUE(gridfixture::storedReferenceIs(out + "/a.ers", 28355));
    EXPECT_NE(testsupport::readFileBytes(out + "/a"), "earlier");
    // Hidden files and folders are listed too, so anything temporary left by the reprojection
    // would show up.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList({"a", "a.ers", "a.ers.aux.xml", "a.prj"}));
}

TEST_F(TilvaneSaveGridsTest, CancelInTheCheckSavesNothingAndFailuresAreListedUpToEight)
{
    for (int i = 0; i < 11; ++i) {
        // The number is padded to two digits, bad00 to bad10, so that the names have a fixed
        // width.
        const QString bad = dir.filePath(QStringLiteral("bad%1.ers").arg(i, 2, 10, QLatin1Char('0')));
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a grid");
        f.close();
        // Only a record is set up for the path and nothing is loaded, so the bad content first
        // matters during the save.
        grid::GridRecord r = grid::initialiseRecordForPath(bad, false);
        r.visible = true;
        window->addGridRecord(r, false);
    }
    ASSERT_TRUE(writeSaveGridsFixture(dir.filePath("good.tif"), "GTiff", 28356));
    add(dir.filePath("good.tif"));

    SaveAnswers cancel;
    cancel.folder = dir.filePath("out");
    cancel.cancelInProgress = true;
    // Each grid's check waits until the cancel has been pressed.
    grid::setGridSavePhaseHookForTests([&cancel](int) {
        // Gives up after 500 waits of 5 ms, about 2.5 seconds, so a cancel that never arrives
        // fails the test instead of hanging it.
        for (int i = 0; i < 500 && !cancel.cancelled; ++i)
            QThread::msleep(5);
    });
    run(cancel);
    // The hook refers to `cancel`, and the second run is to go ahead without waiting.
    grid::setGridSavePhaseHookForTests({});
    EXPECT_TRUE(cancel.cancelled);
    EXPECT_EQ(cancel.endText, "Export cancelled. No grids were saved.");
    EXPECT_FALSE(cancel.endHasFolderButton);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out")));

    SaveAnswers failing;
    failing.folder = dir.filePath("out");
    run(failing);
    const QStringList lines = failing.endText.split('\n');
    ASSERT_EQ(lines.size(), 11) << failing.endText.toStdString();
    EXPECT_EQ(lines[0], "Saved 1 grid(s). 11 failed.");
    EXPECT_TRUE(lines[2].startsWith("bad00.ers: Unable to open source grid")) << lines[2].toStdString();
    EXPECT_TRUE(lines[9].startsWith("bad07.ers: ")) << lines[9].toStdString();
    EXPECT_EQ(lines[10], "... and 3 more");
    // One grid was saved despite the failures, so there is a folder worth showing.
    EXPECT_TRUE(failing.endHasFolderButton);
    EXPECT_TRUE(QFileInfo(dir.filePath("out/good.ers")).isFile());
}

TEST_F(TilvaneSaveGridsTest, NothingToSaveAsksForNothing)
{
    SaveAnswers empty;
    run(empty);
    EXPECT_EQ(empty.endText, "No grids are available for export.");

    // The docked window saves only shown grids: with none shown, no folder is asked for.
    TilvaneWindow::Options options = TilvaneWindow::dockedOptions(nullptr);
    // Turned on so that the File menu, and with it the save entry, can be reached in a docked
    // window.
    options.showMenuBar = true;
    TilvaneWindow docked(options);
    QAction* dockedEntry = testsupport::menuEntry(testsupport::windowMenu(docked, QStringLiteral("&File")),
                                                  QStringLiteral("Save grids to\u2026"));
    ASSERT_TRUE(dockedEntry);
    ASSERT_TRUE(writeSaveGridsFixture(dir.filePath("g.tif"), "GTiff", 28356));
    docked.addGridRecord(gridtest::loadedGridRecord(dir.filePath("g.tif"), false), false);
    SaveAnswers hidden;
    // Armed and triggered by hand, because run() would trigger the entry of the fixture's
    // standalone window.
    hidden.arm();
    dockedEntry->trigger();
    EXPECT_EQ(hidden.endText, "No grids are available for export.");
    EXPECT_EQ(hidden.foldersAsked, 0);

    // Shown, it asks for a folder and a format and saves without reprojection.
    docked.record(0)->visible = true;
    SaveAnswers compact;
    compact.folder = dir.filePath("docked");
    ASSERT_TRUE(QDir().mkpath(compact.folder));
    // Here the format is answered through the input dialog, not through the save dialog's combo
    // box.
    compact.format = QStringLiteral("Geosoft (*.grd)");
    compact.arm();
    dockedEntry->trigger();
    EXPECT_EQ(compact.foldersAsked, 1);
    EXPECT_TRUE(compact.endText.startsWith("Saved 1 grid(s) to")) << compact.endText.toStdString();
    EXPECT_TRUE(QFileInfo(compact.folder + "/g.grd").isFile());
}

}  // namespace
