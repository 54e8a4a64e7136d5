/*
 * Drives the action that reassigns stations through real windows and modal dialogs. Each test
 * builds or opens a survey project, installs a handler for the modals, then triggers the action.
 * The handler has to be in place first, because the dialogs run inside the trigger call. Message
 * texts and attempted restarts collect in fixture members, a recording launcher standing in for
 * the real one. The checks then compare manifests, archive files, settings and the dataset in
 * memory with what was there before. The helpers read whichever project `folder` names at that
 * moment.
 */
#include "ReprocessWindowFixture.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/StationDefinition.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/ArchiveWriteHook.h"
#include "core/archive/Manifest.h"
#include "mainwindow/commands/OriginMapPicker.h"
#include "mainwindow/commands/ReassignStationsDialog.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/SectionViewRect.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>

#include "app/CommandLineOptions.h"
#include "common/MessageBoxButtons.h"

namespace shelltest {
namespace {

// Shared state for the tests: answer() and the launcher append to `boxes` and `launched` and never
// empty them, so a test that triggers the action twice clears them in between.
class ReassignStationsWindowTest : public ReprocessWindowTest {
protected:
    // The launcher, the run options and the write failure are set through static or free functions
    // and would outlast the fixture, and the launcher's lambda holds `this`. They are reset here
    // rather than at the end of a test because a failing ASSERT leaves the test body early.
    void TearDown() override
    {
        mainwindow::WindowShutdown::setLauncher({});
        recordRunOptions({});
        core::archive::setLineWriteFailureForTests({});
        ReprocessWindowTest::TearDown();
    }
    // Hides the base version in order to install the recording launcher once the window is open.
    // The lambda holds `this`, so `launchSucceeds` is read when a restart is attempted and a test
    // may still change it after opening.
    MainWindow* openSurvey(int lines)
    {
        MainWindow* window = ReprocessWindowTest::openSurvey(lines, 20);
        mainwindow::WindowShutdown::setLauncher([this](const QString& program, const QStringList& arguments) {
            // One entry per attempt, the program first and its arguments after it. It is recorded
            // before the result is returned, so a launch that is made to fail is counted too.
            launched.append(QStringList{program} + arguments);
            return launchSucceeds;
        });
        return window;
    }
    static QAction* entry(MainWindow* window)
    {
        // Looked up by object name; findChild gives null if the window has no such action.
        return window->findChild<QAction*>(QStringLiteral("actionReassignStations"));
    }
    // Chooses the source in the dialog (after `prepare`), presses OK; Apply on the assessment,
    // OK on every other box, whose texts are recorded.
    void answer(int source, std::function<void(mainwindow::ReassignStationsDialog*)> prepare = {})
    {
        // `source` and `prepare` are captured by copy because the handler runs during a later
        // trigger(), when this call has already returned.
        testsupport::onModals([this, source, prepare](QWidget* modal) {
            if (auto* dialog = qobject_cast<mainwindow::ReassignStationsDialog*>(modal)) {
                // The mark keeps a modal from being answered twice if the handler meets it again.
                // A property that was never set reads as false.
                if (dialog->property("answered").toBool())
                    return false;
                dialog->setProperty("answered", true);
                // `source` is the position among the dialog's radio buttons: 0 easting, 1
                // northing, 2 auxiliary field, 3 custom axis, 4 distance along the line.
                // Reordering the buttons would change what every test here chooses.
                dialog->findChildren<QRadioButton*>().at(source)->setChecked(true);
                if (prepare)
                    prepare(dialog);
                // Lets pending layout and paint events run, so that the picture shows the choice
                // just made.
                QCoreApplication::processEvents();
                testsupport::saveScreenshot(dialog, QStringLiteral("reassign-stations-dialog-%1").arg(source));
                // The click is queued for the event loop, so the dialog does not close while this
                // handler is still using it.
                QTimer::singleShot(0, dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                                   &QPushButton::click);
                return false;
            }
            // Modals that are neither the dialog nor a message box are left alone.
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            // Texts are stored in the order the boxes appear, so the assessment, when shown, is
            // `boxes[0]` and a later result or failure message is `boxes[1]`.
            boxes.append(box->text());
            QAbstractButton* button = nullptr;
            // The assessment is recognised by its button labelled Apply; a box without one falls
            // through to the plain OK below.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Apply"))
                    button = b;
            if (button)
                testsupport::saveScreenshot(box, QStringLiteral("reassign-stations-assessment"));
            // `applyAssessment` is read when the box appears, so one test can decline first and
            // accept on a second run.
            if (button && applyAssessment)
                QTimer::singleShot(0, button, &QAbstractButton::click);
            else if (button)
                testsupport::clickButtonLater(box, {QMessageBox::Cancel, QMessageBox::Ok});
            else
                testsupport::clickButtonLater(box, QMessageBox::Ok);
            return false;
        });
    }
    core::archive::Manifest manifest() const
    {
        // Loaded from disk at each call, so copies taken before and after the action can be
        // compared. A load error is reported with EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        std::error_code ec;
        core::archive::Manifest m = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
        EXPECT_FALSE(ec) << ec.message();
        return m;
    }
    QString history() const
    {
        // Reads the log of the project in `folder`, which follows a test that switches `folder`.
        return QString::fromUtf8(testsupport::readFileBytes(QDir(folder).filePath(QStringLiteral("project.log"))));
    }

    QStringList boxes;
    QList<QStringList> launched;
    // What the launcher reports back; false plays a restart that could not start.
    bool launchSucceeds = true;
    bool applyAssessment = true;
};

// Easting over every line, some not in memory: the assessment is applied, the archive is
// rewritten with every line recording the easting derivation and its station count unchanged,
// the program restarts, and the choice is remembered.
TEST_F(ReassignStationsWindowTest, EastingIsWrittenToEveryLineAndRestarts)
{
    // Six lines with those from index 3 on unloaded leaves 3, 4 and 5 to be read back, which is
    // where "Hydrated 3 lines" in the assessment comes from.
    MainWindow* window = openSurvey(6);
    ASSERT_FALSE(folder.isEmpty());
    const core::archive::Manifest before = manifest();
    QAction* action = entry(window);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    unloadFrom(window, 3);
    // The program runs with a performance log: the restarted program writes on into it.
    const QString log = temp.filePath(QStringLiteral("perf.csv"));
    // The first entry takes the place of the program name; the option and its path after it are
    // what the restart is expected to pass on.
    recordRunOptions(parseCommandLineOptions(QStringList{QStringLiteral("tessaron"), QStringLiteral("--perf-csv"), log}));

    answer(0, [](mainwindow::ReassignStationsDialog* dialog) {
        // The custom panel follows its button; pictured, then back to Easting.
        dialog->findChildren<QRadioButton*>().at(3)->setChecked(true);
        // Runs inside the dialog, after answer() has already checked Easting. The switch to button
        // 3 must therefore be undone here, or OK would accept the custom axis.
        EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("customAxisPanel"))->isEnabled());
        testsupport::saveScreenshot(dialog, QStringLiteral("reassign-stations-custom"));
        dialog->findChildren<QRadioButton*>().at(0)->setChecked(true);
        EXPECT_FALSE(dialog->findChild<QWidget*>(QStringLiteral("customAxisPanel"))->isEnabled());
    });
    action->trigger();

    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Found "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral(" line") + QStringLiteral("s using eastings to update.")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\n\nHydrated 3 lines before reassignment."))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("\n\nApply these changes?")));
    ASSERT_EQ(launched.size(), 1);
    // mid(2) skips the program and its first argument, leaving the options carried over. The
    // expected path is cleaned because the launched one is compared in that form.
    EXPECT_EQ(launched[0].mid(2), (QStringList{QStringLiteral("--perf-csv"), QDir::cleanPath(log)}))
        << launched[0].join(' ').toStdString();

    const core::archive::Manifest after = manifest();
    // The loop below pairs lines by index, so differing counts have to stop the test here.
    ASSERT_EQ(after.lines.size(), before.lines.size());
    for (std::size_t i = 0; i < after.lines.size(); ++i) {
        EXPECT_EQ(after.lines[i].stationCount, before.lines[i].stationCount) << i;
        ASSERT_TRUE(after.lines[i].stationDefinition.has_value()) << i;
        EXPECT_EQ(after.lines[i].stationDefinition->mode, core::StationDefinition::ModeEasting) << i;
    }
    // Read from the archive into a fresh dataset, so the checks below cannot be satisfied by what
    // the window holds in memory.
    core::ProjectDataset readBack;
    core::archive::Manifest written;
    std::error_code ec;
    ASSERT_TRUE(core::archive::loadArchiveDataset(core::toFsPath(folder), readBack, written, ec)) << ec.message();
    for (const core::Line& line : readBack.lines) {
        ASSERT_FALSE(line.stations.isEmpty());
        for (int s = 0; s < line.stations.size(); ++s) {
            // Compared exactly, as the station is expected to be the easting itself. Stations must
            // also not decrease along the line; equal neighbours are allowed, and the first one
            // has no predecessor to compare with.
            EXPECT_EQ(line.stations[s].station, line.stations[s].easting);
            if (s > 0) {
                EXPECT_LE(line.stations[s - 1].station, line.stations[s].station);
            }
        }
    }
    EXPECT_TRUE(history().contains(QStringLiteral("; saved to project archive"))) << history().toStdString();
    EXPECT_EQ(store().io().value(settings::Scope::Project, QStringLiteral("reprocessing/stationSource")).toInt(), 0);

    // The same source again finds everything already set and changes nothing.
    boxes.clear();
    // Emptied so that the check below speaks for the second run alone; the first left one launch
    // here.
    launched.clear();
    // Taken after the first rewrite, so equality later means that the second run wrote nothing.
    const QHash<QString, QByteArray> files = archiveFiles();
    answer(0);
    action->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("No stations were reassigned; "))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith(QStringLiteral(" were already set to the selected source.")));
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(archiveFiles(), files);
}

// The window the restart after a reassignment opens shows the whole active line in the profile
// and the line plot, as an open does, without a fit.
TEST_F(ReassignStationsWindowTest, TheRestartedWindowShowsTheWholeLine)
{
    // Lines of a demo's length: the section's fit is set by the line's length, not its depth.
    QString error;
    folder = testsupport::makeSurveyProject(temp.filePath("long"), {20261216, 4, 400, 1, 20, false}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(folder);
    Fakes::uninstall();
    MainWindow* window = openLoadedWindow(folder, QSize(1400, 900));
    // This test opens its window without the fixture's openSurvey(), so it has to install its own
    // recorder before the action can restart anything.
    mainwindow::WindowShutdown::setLauncher([this](const QString& program, const QStringList& arguments) {
        launched.append(QStringList{program} + arguments);
        return true;
    });
    // The section's view is remembered, as a pan or zoom leaves it, in the stations of before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->neighbours().sections->firstPopulatedSlot().has_value(); }, 20000));
    // The wait above ended with a populated slot, so the optional holds a value when it is
    // dereferenced.
    const auto slot = window->neighbours().sections->firstPopulatedSlot();
    mainwindow::persistSectionViewRect(store(), slot->viewRect, slot->metrics);
    answer(0);
    entry(window)->trigger();
    ASSERT_EQ(launched.size(), 1);
    // The restart: this window goes and the launched program opens the project again.
    windows.clear();
    // Without a remembered view the new window would open as if for the first time, and the range
    // checks below would not exercise an outdated one.
    ASSERT_TRUE(store().projectGroup().viewStateValid);
    // The earlier window is gone, so `window` has to be set again before anything below uses it.
    window = openLoadedWindow(folder, QSize(1400, 900));
    auto* plot = window->findChild<QCustomPlot*>(QStringLiteral("ProfileMainPlot"));
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->viewFeeds().profileSeriesBuilding() && plot->graphCount() > 0; },
                                20000));
    // qWait keeps the event loop running, so range changes still queued take effect before the
    // axis is read.
    QTest::qWait(500);
    const core::ProjectDataset& dataset = window->dataModel()->dataset();
    // The position in linePaths() serves as the index into `lines`; indexOf gives -1 for an
    // unknown path, which the next check stops.
    const int active = int(dataset.linePaths().indexOf(store().activeLine()));
    ASSERT_GE(active, 0);
    const core::Line& line = dataset.lines.at(active);
    ASSERT_FALSE(line.stations.isEmpty());
    // Put in ascending order so that the comparison holds for a line stored in either direction:
    // 500 to 100 becomes 100 to 500.
    double first = line.stations.first().station;
    double last = line.stations.last().station;
    if (first > last)
        std::swap(first, last);
    // Confirms that the reopened project uses eastings; otherwise the range would be compared with
    // the old stations.
    ASSERT_EQ(line.stations.first().station, line.stations.first().easting);
    const QCPRange shown = plot->xAxis->range();
    // The axis may be wider than the line but not narrower, within 1e-6. For a line from 100 to
    // 500, a range of 90 to 510 passes, while 150 to 500 fails and reports 50 hidden at the start.
    EXPECT_LE(shown.lower, first + 1e-6) << "the profile hides the first " << shown.lower - first << " of the line";
    EXPECT_GE(shown.upper, last - 1e-6) << "the profile hides the last " << last - shown.upper << " of the line";
    testsupport::saveScreenshot(window, QStringLiteral("reassign-stations-restarted"));
}

// A chosen line whose blob cannot be read is counted and skipped, its reason kept for the next
// load and its blob untouched; a restart that cannot start leaves the window reloading.
TEST_F(ReassignStationsWindowTest, UnreadableLineIsSkippedAndKept)
{
    MainWindow* window = openSurvey(5);
    ASSERT_FALSE(folder.isEmpty());
    const core::archive::Manifest before = manifest();
    const QString blob = damageLineBlob(4);
    ASSERT_FALSE(blob.isEmpty());
    unloadFrom(window, 3);
    launchSucceeds = false;

    answer(4);
    entry(window)->trigger();

    // A lower bound, since the restart that fails may bring up further messages; the texts checked
    // are those of the first box.
    ASSERT_GE(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\n\nHydrated 1 line before reassignment."))) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\n\nWarning: 1 line could not be loaded and were skipped.")))
        << boxes[0].toStdString();
    EXPECT_TRUE(window->projectController()->failedLineLoads().contains(4));
    EXPECT_EQ(testsupport::readFileBytes(blob), damagedBlobBytes());
    ASSERT_EQ(launched.size(), 1);
    const core::archive::Manifest after = manifest();
    ASSERT_EQ(after.lines.size(), before.lines.size());
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(after.lines[i].stationDefinition.has_value()) << i;
        EXPECT_EQ(after.lines[i].stationDefinition->mode, core::StationDefinition::ModeAlongLineDistance) << i;
        EXPECT_EQ(after.lines[i].stationDefinition->startStation, 1000.0);
    }
    // The failed restart reloads the project from its folder.
    const auto* controller = window->projectController();
    // Both conditions are needed: the first load can be complete while lines are still being
    // hydrated.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); }, 20000));
}

// A project not opened from an archive keeps the change in memory, says how to keep it, and the
// history marks it session-only; declining the assessment changes nothing.
TEST_F(ReassignStationsWindowTest, ProjectNotFromAnArchiveAndDecline)
{
    MainWindow* window = openSurvey(3);
    ASSERT_FALSE(folder.isEmpty());
    // Dropping the manifest makes the project count as not opened from an archive, while its files
    // stay in the folder and can still be compared.
    window->dataModel()->setManifest(std::nullopt);
    const QHash<QString, QByteArray> files = archiveFiles();

    applyAssessment = false;
    // An unchanged revision after declining shows that the dataset was not touched, without
    // comparing every station.
    const quint64 revision = window->dataModel()->datasetRevision();
    answer(1);
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(window->dataModel()->datasetRevision(), revision);
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Station reassignment cancelled."));

    boxes.clear();
    applyAssessment = true;
    answer(1);
    entry(window)->trigger();
    // The assessment comes first, then the message on how to keep the change.
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes[1], QStringLiteral("Project was not opened from an archive; export the project archive to persist "
                                       "changes.\n\nUse Export Project Archive to persist the updated stations."));
    EXPECT_EQ(archiveFiles(), files);
    EXPECT_TRUE(launched.isEmpty());
    for (const core::Station& station : window->dataModel()->dataset().lines[0].stations)
        EXPECT_EQ(station.station, station.northing);
    EXPECT_TRUE(history().contains(QStringLiteral(" using northings; session-only"))) << history().toStdString();
}

// A rewrite failing part-way keeps the reassigned stations in memory and the archive as it was,
// warns, records no history and does not restart.
TEST_F(ReassignStationsWindowTest, FailedWriteKeepsTheEditWithoutHistory)
{
    MainWindow* window = openSurvey(4);
    ASSERT_FALSE(folder.isEmpty());
    const QHash<QString, QByteArray> files = archiveFiles();
    const QString historyBefore = history();
    // Fails line index 2 of the four; the other indexes get a default error_code, which means
    // success. The rewrite thus breaks off with an error on one line rather than being refused
    // outright.
    core::archive::setLineWriteFailureForTests([](int line) {
        return line == 2 ? std::make_error_code(std::errc::no_space_on_device) : std::error_code();
    });
    answer(0);
    entry(window)->trigger();
    // Cleared as soon as the action returns, so that no later write meets it; TearDown covers a
    // test that ends sooner.
    core::archive::setLineWriteFailureForTests({});

    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("Failed to export project archive: "))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].endsWith(QStringLiteral("\n\nChanges remain in memory; export the project archive manually to "
                                                 "persist.")));
    EXPECT_EQ(archiveFiles(), files);
    EXPECT_EQ(history(), historyBefore);
    EXPECT_TRUE(launched.isEmpty());
    // Covers all the lines, including the one whose write failed: the edit in memory does not
    // depend on how far the rewrite got.
    for (const core::Line& line : window->dataModel()->dataset().lines)
        for (const core::Station& station : line.stations)
            EXPECT_EQ(station.station, station.easting);
}

// A custom axis entered at 360 degrees is stored as 0 once OK is pressed.
TEST_F(ReassignStationsWindowTest, FullTurnAzimuthIsStoredAsZero)
{
    MainWindow* window = openSurvey(2);
    ASSERT_FALSE(folder.isEmpty());
    // The assessment is declined, yet the settings checked below must be there: they are stored
    // when the dialog is accepted, whatever is decided afterwards.
    applyAssessment = false;
    answer(3, [](mainwindow::ReassignStationsDialog* dialog) {
        dialog->findChild<QDoubleSpinBox*>(QStringLiteral("customAzimuth"))->setValue(360.0);
    });
    entry(window)->trigger();
    EXPECT_EQ(store().io().value(settings::Scope::Project, QStringLiteral("reprocessing/stationSource")).toInt(), 3);
    const QVariant stored = store().io().value(settings::Scope::Project, QStringLiteral("reprocessing/customAxisAzimuth"));
    // Needed before the comparison, because a missing value would also convert to 0.0.
    ASSERT_TRUE(stored.isValid());
    EXPECT_EQ(stored.toDouble(), 0.0);
}

// The dialog's checks keep it open; settings are written only on OK.
TEST_F(ReassignStationsWindowTest, DialogRefusesIncompleteChoices)
{
    MainWindow* window = openSurvey(2);
    ASSERT_FALSE(folder.isEmpty());
    // An azimuth outside the usual circle: the dialog should show it as -45 + 360 = 315, while the
    // stored value stays -45 unless OK is pressed.
    store().io().setValue(settings::Scope::Project, QStringLiteral("reprocessing/customAxisAzimuth"), -45.0);
    QStringList warnings;
    // Starts at a value that differs from the expected 315, so a dialog that never appeared fails
    // the check.
    double azimuthShown = -1;
    // A handler of its own instead of answer(), which always presses OK; this one inspects the
    // dialog and then cancels.
    testsupport::onModals([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            warnings.append(box->text());
            testsupport::clickButtonLater(box, QMessageBox::Ok);
            return false;
        }
        auto* dialog = qobject_cast<mainwindow::ReassignStationsDialog*>(modal);
        if (!dialog || dialog->property("answered").toBool())
            return false;
        dialog->setProperty("answered", true);
        azimuthShown = dialog->findChild<QDoubleSpinBox*>(QStringLiteral("customAzimuth"))->value();
        const auto radios = dialog->findChildren<QRadioButton*>();
        radios.at(2)->setChecked(true);
        auto* fields = dialog->findChild<QComboBox*>(QStringLiteral("auxField"));
        EXPECT_TRUE(fields->isEnabled());
        // Index -1 leaves the combo box with nothing selected.
        fields->setCurrentIndex(-1);
        // The check is called directly and returns its message as text, so no warning box is
        // expected and `warnings` stays empty.
        EXPECT_EQ(dialog->validateReassignStationsDialog(), QStringLiteral("Select an auxiliary field."));
        radios.at(4)->setChecked(true);
        dialog->findChild<QWidget*>(QStringLiteral("alongLineStartStation"))->findChild<QLineEdit*>()->clear();
        EXPECT_EQ(dialog->validateReassignStationsDialog(), QStringLiteral("Enter a valid along line start station."));
        radios.at(0)->setChecked(true);
        // The start station is still blank at this point, so an empty result also shows that
        // fields of a source not chosen are ignored.
        EXPECT_EQ(dialog->validateReassignStationsDialog(), QString());
        QTimer::singleShot(0, dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), &QPushButton::click);
        return false;
    });
    entry(window)->trigger();
    EXPECT_DOUBLE_EQ(azimuthShown, 315.0);
    EXPECT_TRUE(warnings.isEmpty());
    // Cancelled: nothing stored.
    EXPECT_FALSE(store().io().contains(settings::Scope::Project, QStringLiteral("reprocessing/stationSource")));
    EXPECT_EQ(store().io().value(settings::Scope::Project, QStringLiteral("reprocessing/customAxisAzimuth")).toDouble(),
              -45.0);
}

// With a subproject loaded, the rewritten lines go into that subproject's archive: the parent
// project's archive keeps its own lines, byte for byte.
TEST_F(ReassignStationsWindowTest, ALoadedSubprojectIsRewrittenAndTheParentKept)
{
    QString error;
    const QString parent = testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, 3, 24, 2, 20, false}, &error);
    ASSERT_FALSE(parent.isEmpty()) << error.toStdString();
    // The child has 2 lines and the parent 3, so the line count after opening tells which of the
    // two was loaded.
    folder = testsupport::makeSurveyProject(temp.filePath("child"), {7, 2, 24, 2, 20, false}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    store().setProjectFolder(parent);
    store().setSubProjects({folder});
    store().setActiveSubProject(folder);
    // Saved before the window is created, so the choice of subproject is already stored when the
    // window opens the parent's folder.
    store().save();
    const core::archive::Manifest childBefore = manifest();
    const QString child = folder;
    // archiveFiles() is pointed at the parent just long enough to take its snapshot, then `folder`
    // returns to the child, which manifest() must read after the action.
    folder = parent;
    const QHash<QString, QByteArray> parentFiles = archiveFiles();
    folder = child;

    Fakes::uninstall();
    // Opened on the parent's folder; the subproject is reached through the stored settings alone.
    windows.push_back(std::make_unique<MainWindow>(0, parent, nullptr));
    MainWindow* window = windows.back().get();
    window->show();
    const auto* controller = window->projectController();
    QTRY_VERIFY_WITH_TIMEOUT(controller->firstLoadCompleted() && !controller->hydrationRunning(), 20000);
    // Two lines means the child's; with the parent's three the rest of the test would be checking
    // the wrong project.
    ASSERT_EQ(window->dataModel()->dataset().lines.size(), 2);
    mainwindow::WindowShutdown::setLauncher([this](const QString& program, const QStringList& arguments) {
        launched.append(QStringList{program} + arguments);
        return true;
    });

    answer(0);
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(QLatin1Char('|')).toStdString();

    const core::archive::Manifest childAfter = manifest();
    ASSERT_EQ(childAfter.lines.size(), childBefore.lines.size());
    for (const core::archive::ManifestLine& line : childAfter.lines) {
        ASSERT_TRUE(line.stationDefinition.has_value());
        EXPECT_EQ(line.stationDefinition->mode, core::StationDefinition::ModeEasting);
    }
    // Switched once more so that the same helper lists the parent's files for comparison with the
    // snapshot.
    folder = parent;
    EXPECT_EQ(archiveFiles(), parentFiles);
}

}  // namespace
}  // namespace shelltest
