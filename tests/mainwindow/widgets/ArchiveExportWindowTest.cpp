/*
 * Drives the project export through a real main window and checks what reaches the user, the model
 * and the disk. Apart from the test of a late line read, the tests share one path: put a project
 * in a temporary folder, open a window on it, register the answers for the modal windows, trigger
 * the menu entry, then look at the results. The answers have to be registered before the trigger,
 * because the export's dialogs come up inside that call. What the handlers see is collected in the
 * fixture and compared after the trigger returns. Hooks set for a test are taken out again after
 * it.
 */
#include "WindowFixture.h"
#include "ProjectStoreFixtures.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowShutdown.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "core/DataModel.h"
#include "core/Paths.h"
#include "core/archive/ArchiveDataset.h"
#include "core/archive/Manifest.h"
#include "digitising/ProjectStores.h"
#include "heatmap/widgets/CdiRasterWidget.h"
#include "mainwindow/commands/MainWindowRightColumn.h"
#include "mainwindow/widgets/SectionPipeline.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "datareaders/TemWriter.h"
#include "gridrecord/SubsetPolygons.h"
#include "mainwindow/archive_export/ArchiveExportWriter.h"
#include "mainwindow/archive_export/widgets/ProjectArchiveExportDialog.h"
#include "mainwindow/project/ProjectController.h"
#include "ui/common/widgets/LineSelectionWidget.h"
#include "common/MessageBoxButtons.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QDialogButtonBox>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace shelltest {
namespace {

// Holds copies of a message box's strings, so they can still be compared once the box has closed.
struct Box {
    QString title;
    QString text;
};

// Cancels the export's progress window the moment it shows.
class CancelOnShow : public QObject {
protected:
    // Meant for qApp, where it sees the events of every object on the main thread, so the cast
    // picks out the progress window. The cancel lands while the Show event is still on its way to
    // the dialog. The event itself is passed on unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* progress = qobject_cast<QProgressDialog*>(watched))
                progress->cancel();
        return QObject::eventFilter(watched, event);
    }
};

// The pointers handed out by the open methods are borrowed: the windows list owns each MainWindow
// through a unique_ptr, so tests must not delete them.
class ArchiveExportWindowTest : public WindowTest {
protected:
    // Builds a generated project with the given number of lines and opens it. ASSERT macros need a
    // void function, so a failed build is only recorded here and the method goes on with an empty
    // path; a test that must stop then checks folder itself.
    MainWindow* openSurvey(int lines = 12)
    {
        QString error;
        folder = testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, lines, 30, 2, 20, false}, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        return openFolder(folder);
    }
    // Returns once the window has finished its first load, so a test starts from a settled model.
    // A timeout records a failure but still hands back the window.
    MainWindow* openFolder(const QString& project)
    {
        folder = project;
        // The store is pointed at the project and the fakes are removed before the constructor
        // runs, so the window is built with both already in place.
        store().setProjectFolder(project);
        Fakes::uninstall();
        windows.push_back(std::make_unique<MainWindow>(0, project, nullptr));
        MainWindow* window = windows.back().get();
        window->show();
        const auto* controller = window->projectController();
        // Both conditions are needed: the first load may be complete while lines are still being
        // hydrated. qWaitFor runs the event loop between the polls, which lets results from other
        // threads arrive.
        EXPECT_TRUE(QTest::qWaitFor([&] { return controller->firstLoadCompleted() && !controller->hydrationRunning(); },
                                    20000));
        return window;
    }
    // Every line back to a placeholder, as an archive project opens.
    static void unloadLines(MainWindow* window)
    {
        // This is a copy; the model changes only when the edited copy is put back in one call. The
        // line entries and their ids stay, and just the stations and cells go, which is the state
        // this fixture treats as not loaded.
        core::ProjectDataset dataset = window->dataModel()->dataset();
        for (core::Line& line : dataset.lines) {
            line.stations.clear();
            line.cells.clear();
        }
        window->dataModel()->replaceDataset(dataset);
    }
    // Waits until the window has read the lines its views show by itself; those lines.
    static QSet<int> settleShownLines(MainWindow* window)
    {
        const auto* controller = window->projectController();
        const auto* timer = window->findChild<QTimer*>(QStringLiteral("visibleLinesTimer"));
        // An idle timer and an empty watcher list are required together, since a pending timer has
        // no watcher to show for itself yet. If the timer cannot be found the condition stays
        // false, so the wait times out and fails instead of passing too early.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return timer && !timer->isActive() && controller->lineLoadWatchers().isEmpty(); }, 20000));
        // Holds indexes into the dataset's line list, not ids, so it can be compared with loop
        // indexes and with a later call on the same project.
        QSet<int> shown;
        for (int i = 0; i < window->dataModel()->dataset().lines.size(); ++i)
            if (!window->dataModel()->dataset().lines[i].stations.isEmpty())
                shown.insert(i);
        return shown;
    }
    // A line counts as loaded when it has at least one station, so a line that was read but came
    // back empty is not counted.
    static int loadedLines(MainWindow* window)
    {
        int loaded = 0;
        for (const core::Line& line : window->dataModel()->dataset().lines)
            loaded += line.stations.isEmpty() ? 0 : 1;
        return loaded;
    }
    // Finds the menu by object name and the action by its exact text, dots included. A missing
    // menu gives an empty list to loop over, so the result is null in both failure cases.
    static QAction* entry(MainWindow* window)
    {
        auto* menu = window->findChild<QMenu*>(QStringLiteral("ExportMenu"));
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            if (action->text() == QStringLiteral("Project Archive..."))
                return action;
        return nullptr;
    }
    // Answers the dialog with the destination (and `arrange`), records every message box and
    // answers the restart question with `restart`.
    void answer(const QString& destination, QMessageBox::StandardButton restart,
                std::function<void(mainwindow::ProjectArchiveExportDialog*)> arrange = {})
    {
        // The handler runs after this method has returned, so the destination, the restart choice
        // and the arrange function are captured by value. It can meet the same window more than
        // once, and the "answered" property makes it act on that window a single time.
        testsupport::onModals([this, destination, restart, arrange](QWidget* modal) {
            if (auto* dialog = qobject_cast<mainwindow::ProjectArchiveExportDialog*>(modal)) {
                if (dialog->property("answered").toBool())
                    return false;
                // Marked before the dialog is touched, so a second visit while the fields are
                // being filled in stops at the check above.
                dialog->setProperty("answered", true);
                dialogTitle = dialog->windowTitle();
                // The destination goes in before arrange runs, so arrange works on a dialog that
                // is already filled in and has the last word on its state.
                dialog->findChild<QLineEdit*>(QStringLiteral("ExportDestination"))->setText(destination);
                if (arrange)
                    arrange(dialog);
                QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
                // The click is queued, so this handler has returned before the dialog reacts to
                // it. With the button as context object, the click is dropped if the button is
                // destroyed first.
                QTimer::singleShot(0, ok, &QPushButton::click);
                return false;
            }
            // Other modal windows, such as the progress window, end here untouched, which lets a
            // second handler or an event filter deal with them.
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            boxes.append({box->windowTitle(), box->text()});
            if (box->text().startsWith(QStringLiteral("Export stopped")))
                testsupport::saveScreenshot(box, QStringLiteral("archive-export-zero-stations"));
            // The restart question is recognised by its object name, so a change of wording does
            // not break the answer. Tests that pass No do not install a launcher; the one that
            // passes Yes does, because that answer leads to a restart.
            if (box->objectName() == QStringLiteral("OpenExportedArchiveQuestion"))
                testsupport::clickButtonLater(box, {restart, QMessageBox::Ok});
            else
                testsupport::clickButtonLater(box, QMessageBox::Ok);
            return false;
        });
    }
    // Opens the file directly, apart from the window's own store. A key that is absent comes back
    // as an empty string, so absent and empty look the same to the caller.
    static QString iniValue(const QString& file, const QString& key)
    {
        return QSettings(file, QSettings::IniFormat).value(key).toString();
    }

    // Path of the project opened last, set by openFolder as well. It is empty when the project
    // could not be made.
    QString folder;
    QString dialogTitle;
    // Boxes in the order they appeared. A finished archive export leaves two, the report and the
    // restart question; a TEM export or a stopped export leaves one, and a cancelled export none.
    QList<Box> boxes;
};

// A project whose lines are all placeholders is exported whole: every line is read first, the
// archive lists every station, the settings follow without "parentProject", the calculated
// fields count as saved, and Yes restarts on the new archive.
TEST_F(ArchiveExportWindowTest, WholeExportFromPlaceholdersKeepsEveryStation)
{
    MainWindow* window = openSurvey();
    ASSERT_FALSE(folder.isEmpty());
    QAction* action = entry(window);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    unloadLines(window);
    // Set to true beforehand, so that the false checked after the export can only come from the
    // export having cleared it.
    window->project().setCalculatedFieldsInMemory(true);
    // Two keys in the same scope form a pair: the first must be missing from the copied settings
    // and the second must arrive, so neither an untouched copy nor an empty one would pass.
    store().io().setValue(settings::Scope::Project, QStringLiteral("parentProject/folder"), QStringLiteral("/somewhere/parent"));
    store().io().setValue(settings::Scope::Project, QStringLiteral("section/colourMap"), QStringLiteral("kept"));
    QStringList launched;
    // Stands in for the real process start, so answering Yes records the arguments instead of
    // launching a program. Returning true reports the launch as successful.
    mainwindow::WindowShutdown::setLauncher([&launched](const QString&, const QStringList& args) {
        launched = args;
        return true;
    });
    const QString destination = temp.filePath(QStringLiteral("exported"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::Yes);
    action->trigger();
    // The launcher refers to the local list by reference, so it is taken out before that list goes
    // out of scope.
    mainwindow::WindowShutdown::setLauncher({});

    EXPECT_EQ(dialogTitle, QStringLiteral("Export Project Archive"));
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Export Project Archive"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exported project archive to ") + destination);
    EXPECT_EQ(boxes[1].text, QStringLiteral("Open the exported archive now?\n\nThis will restart Tessaron."));
    EXPECT_EQ(launched, QStringList{destination});
    EXPECT_FALSE(window->project().calculatedFieldsInMemory());
    EXPECT_EQ(loadedLines(window), 12) << "the read lines are in the model too";

    std::error_code ec;
    const core::archive::Manifest source = core::archive::loadManifest(core::toFsPath(folder) / "project.archive", ec);
    const core::archive::Manifest written = core::archive::loadManifest(core::toFsPath(destination) / "project.archive", ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(written.lines.size(), 12u);
    qint64 sourceStations = 0;
    qint64 writtenStations = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        sourceStations += source.lines[i].stationCount;
        writtenStations += written.lines[i].stationCount;
        // The totals alone could agree by accident: stations of 30 and 30 against 0 and 60 both
        // give 60. Checking each line as well rules out an empty one hidden by another.
        EXPECT_GT(written.lines[i].stationCount, 0);
    }
    EXPECT_EQ(writtenStations, sourceStations);
    const QString ini = QDir(destination).filePath(QStringLiteral("tessaron.ini"));
    EXPECT_EQ(iniValue(ini, QStringLiteral("section/colourMap")), QStringLiteral("kept"));
    EXPECT_TRUE(iniValue(ini, QStringLiteral("parentProject/folder")).isEmpty());
}

// The project's annotations and drill design travel with the exported archive, whole.
TEST_F(ArchiveExportWindowTest, TheAnnotationsAndTheDrillDesignTravelWithTheArchive)
{
    QString error;
    const QString project =
        testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, 3, 30, 2, 20, false}, &error);
    ASSERT_FALSE(project.isEmpty()) << error.toStdString();
    // Both stores are written before the window opens, so they are part of the project from the
    // start and not something this session added.
    writeAnnotationPoints(QDir(project).filePath("annotations.gpkg"));
    writeDrillDesign(QDir(project).filePath("drill-design.gpkg"));
    // An ASSERT inside a helper leaves just the helper, so the test has to ask whether one of them
    // failed before it goes on.
    ASSERT_FALSE(HasFatalFailure());
    MainWindow* window = openFolder(project);
    const QString destination = temp.filePath(QStringLiteral("exported"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::No);
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exported project archive to ") + destination);

    for (const QString name : {"annotations.gpkg", "drill-design.gpkg"})
        EXPECT_EQ(testsupport::readFileBytes(QDir(destination).filePath(name)), testsupport::readFileBytes(QDir(project).filePath(name)))
            << name.toStdString();
    // Equal bytes would also be found if both files lacked the points, so the exported copy is
    // listed and its content counted: 3 features, with their labels.
    const QString text = ogrListing(QDir(destination).filePath("annotations.gpkg"));
    EXPECT_EQ(text.count("OGRFeature(annotations):"), 3) << text.toStdString();
    for (const QString& label : kAnnotationLabels)
        EXPECT_TRUE(text.contains("label (String) = " + label)) << text.toStdString();
}

// A point placed in this session, still in the open store's write-ahead log, travels with the
// archive, and the window's store takes the next point afterwards.
TEST_F(ArchiveExportWindowTest, APointPlacedInThisSessionTravelsWithTheArchive)
{
    QString error;
    const QString project =
        testsupport::makeSurveyProject(temp.filePath("survey"), {20261218, 3, 60, 2, 20, false}, &error);
    ASSERT_FALSE(project.isEmpty()) << error.toStdString();
    const QString gpkg = QDir(project).filePath("annotations.gpkg");
    writeAnnotationPoints(gpkg);
    ASSERT_FALSE(HasFatalFailure());
    // Done before the window opens. With a single section, the first plot used throughout this
    // test is the one to look at.
    store().setSectionCount(1);
    store().setCoordinateReference(QStringLiteral("EPSG:28354"));
    MainWindow* window = openFolder(project);
    auto* pipeline = dynamic_cast<mainwindow::SectionPipeline*>(window->neighbours().sections.get());
    ASSERT_NE(pipeline, nullptr);
    // A plot can exist before it shows a line; a negative renderedLine means there is no index yet
    // that could be used to look one up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pipeline->plots().isEmpty() && pipeline->plots().first().renderedLine >= 0; },
                                20000));
    // A copy, so the stations used for the second point stay valid even if the export replaces the
    // dataset in between. The size check below covers the two indexes used, 20 and 25.
    const core::Line line = window->dataModel()->dataset().lines.at(pipeline->plots().first().renderedLine);
    ASSERT_GE(line.stations.size(), 30);
    // Emits the raster's signal in place of a mouse click and returns the status text straight
    // away, so it relies on the point being handled within the emit. A station at 500 with rl 120
    // gives the point (501, 90), just beside the station and 30 below it.
    const auto place = [&](int i) {
        const core::Station& at = line.stations.at(i);
        emit pipeline->plots().first().raster->digitizePointActivated(QPointF(at.station + 1.0, at.rl - 30.0),
                                                                      Qt::NoModifier);
        return window->statusBar()->currentMessage();
    };
    mainwindow::RightColumn& column = *window->controlColumns().right().rightColumn();
    column.annotationEdit->click();
    ASSERT_TRUE(column.annotationEdit->isChecked());
    column.annotationLabel->setText(QStringLiteral("Placed before the export"));
    const QString placed = place(20);
    ASSERT_TRUE(placed.contains("saved to annotations.gpkg")) << placed.toStdString();
    // The log file beside the store shows that the window has it open in write-ahead mode. A copy
    // of the main file alone could then miss the new point. The lock is checked here too, to give
    // the later check a known starting state.
    ASSERT_TRUE(QFileInfo::exists(gpkg + "-wal"));
    ASSERT_TRUE(anotherProcessSeesTheStoreInUse(gpkg));

    const QString destination = temp.filePath(QStringLiteral("exported"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::No);
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exported project archive to ") + destination);
    const QString text = ogrListing(QDir(destination).filePath("annotations.gpkg"));
    // Three points were written before the window opened and one was placed in it, so a count of 3
    // would mean the copy had left out the log's content.
    EXPECT_EQ(text.count("OGRFeature(annotations):"), 4) << text.toStdString();
    EXPECT_TRUE(text.contains("label (String) = Placed before the export")) << text.toStdString();

    // The lock is checked from inside this process and from another one, as the two can disagree:
    // on POSIX systems, closing any descriptor of a file drops the locks the process holds on it,
    // even though the program still counts the store as held.
    EXPECT_TRUE(core::digitising::isStoreHeldByThisProgram(gpkg));
    EXPECT_TRUE(anotherProcessSeesTheStoreInUse(gpkg)) << "the copy dropped the window's lock on its store";
    const QString next = place(25);
    EXPECT_TRUE(next.contains("saved to annotations.gpkg")) << next.toStdString();
}

// The dialog offers a new folder beside the project, says why Export is disabled when it is, and
// Export makes the new folder and writes the archive into it.
TEST_F(ArchiveExportWindowTest, DefaultDestinationIsANewFolderBesideTheProject)
{
    MainWindow* window = openSurvey(2);
    ASSERT_FALSE(folder.isEmpty());
    QAction* action = entry(window);
    ASSERT_NE(action, nullptr);
    // The plain name is occupied by a folder with something in it, so for a project folder called
    // survey the dialog has to step from survey_export to survey_export_2.
    const QString taken = folder + QStringLiteral("_export");
    ASSERT_TRUE(QDir().mkpath(taken + QStringLiteral("/kept")));  // someone's folder, not empty
    const QString offeredExpected = folder + QStringLiteral("_export_2");
    QString offered;
    bool enabledAtFirst = false;
    bool reasonHiddenAtFirst = false;
    QStringList reasons;
    // A handler of its own instead of answer(), because answer() overwrites the destination at
    // once and this test needs the dialog as it first appears.
    testsupport::onModals([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<mainwindow::ProjectArchiveExportDialog*>(modal)) {
            if (dialog->property("answered").toBool())
                return false;
            dialog->setProperty("answered", true);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("ExportDestination"));
            auto* reason = dialog->findChild<QLabel*>(QStringLiteral("ExportDisabledReason"));
            QPushButton* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            // These three are read before the first setText, since an edit changes the button and
            // the reason.
            offered = edit->text();
            enabledAtFirst = ok->isEnabled();
            reasonHiddenAtFirst = reason && reason->isHidden();
            // The first path exists but is not empty; the second lies under folders that do not
            // exist. The offered folder does not exist yet either and is still accepted, so a
            // missing folder on its own is not the reason for a refusal.
            for (const QString& text : {folder, temp.filePath(QStringLiteral("no/such/place"))}) {
                edit->setText(text);
                // The placeholder text is stored if the button is enabled or if no reason is
                // visible, so a disabled button without an explanation fails the comparison below
                // as well.
                reasons << (ok->isEnabled() || !reason || reason->isHidden() ? QStringLiteral("<enabled>")
                                                                              : reason->text());
            }
            testsupport::saveScreenshot(dialog, QStringLiteral("archive-export-disabled-reason"));
            // The last text tried was a refused one, so the offered path must return before the
            // click or the button would still be disabled.
            edit->setText(offered);
            QTimer::singleShot(0, ok, &QPushButton::click);
            return false;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->property("answered").toBool())
                return false;
            box->setProperty("answered", true);
            boxes.append({box->windowTitle(), box->text()});
            // One list serves both kinds of box: No for the restart question and Ok for the
            // report.
            testsupport::clickButtonLater(box, {QMessageBox::No, QMessageBox::Ok});
        }
        return false;
    });
    action->trigger();

    EXPECT_EQ(offered, offeredExpected);
    EXPECT_TRUE(enabledAtFirst);
    EXPECT_TRUE(reasonHiddenAtFirst);
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_EQ(reasons[0], QStringLiteral("Destination folder must be empty (no overwrite): ") + folder);
    EXPECT_EQ(reasons[1], QStringLiteral("The selected folder does not exist: ") + temp.filePath("no/such/place"));
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exported project archive to ") + offeredExpected);
    std::error_code ec;
    const core::archive::Manifest written =
        core::archive::loadManifest(core::toFsPath(offeredExpected) / "project.archive", ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(written.lines.size(), 2u);
    EXPECT_TRUE(QFileInfo(taken + QStringLiteral("/kept")).isDir()) << "the other folder is left alone";
}

// The progress window ends full on the writing text and closes before the report (the lines the
// views load by themselves may leave nothing to hydrate); the settings copy, done off the window's
// thread, adds its failure to the report.
TEST_F(ArchiveExportWindowTest, ProgressEndsFullAndAFailedSettingsCopyIsReported)
{
    MainWindow* window = openSurvey(6);
    unloadLines(window);
    store().io().setValue(settings::Scope::Project, QStringLiteral("section/colourMap"), QStringLiteral("kept"));
    const QString destination = temp.filePath(QStringLiteral("exported"));
    QDir().mkpath(destination);
    // Once the writer runs, a folder takes the place of the copied settings file.
    mainwindow::setArchiveExportStepHookForTests([destination](int step, const std::function<bool()>&) {
        // A file cannot be put where a folder of the same name stands, so the settings copy fails
        // while the archive itself succeeds. The folder is made at step 0 and not earlier, because
        // the dialog refuses a destination that is not empty.
        if (step == 0)
            QDir().mkpath(QDir(destination).filePath(QStringLiteral("tessaron.ini")));
    });
    // Follows the first progress window that shows and samples it while the export runs, since the
    // window is gone by the time the test can look. The QPointer turns null if the dialog is
    // destroyed.
    struct Watch : QObject {
        QStringList labels;
        int last = -1;
        int maximum = -1;
        bool shownAtReport = false;
        QPointer<QProgressDialog> progress;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // A destroyed progress window counts as closed, as the pointer is then null. Once true
            // the flag stays true, so the second box cannot hide what was seen at the first.
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched) && progress)
                shownAtReport = shownAtReport || progress->isVisible();
            auto* dialog = qobject_cast<QProgressDialog*>(watched);
            if (event->type() == QEvent::Show && dialog && !progress) {
                progress = dialog;
                // QProgressDialog has no signal for its value, so the bar inside it is watched.
                // Text and maximum are sampled when the value moves; a text that came and went
                // without a value change is not recorded.
                QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged, dialog, [this](int value) {
                    last = value;
                    maximum = progress->maximum();
                    // Repeats in a row are folded: five steps under one text add a single entry.
                    if (labels.isEmpty() || labels.last() != progress->labelText())
                        labels.append(progress->labelText());
                });
            }
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    answer(destination, QMessageBox::No);
    entry(window)->trigger();
    mainwindow::setArchiveExportStepHookForTests({});
    qApp->removeEventFilter(&watch);

    ASSERT_EQ(boxes.size(), 2);
    // Compares the beginning only, because the cause that follows the colon may differ between
    // systems.
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Exported project archive to ") + destination + QStringLiteral("\n")
                                         + QStringLiteral("Archive exported, but failed to copy tessaron.ini to the destination folder: ")))
        << boxes[0].text.toStdString();
    EXPECT_FALSE(watch.shownAtReport) << "the progress window closes before the report";
    // The range has one step for each of the 6 lines in this project.
    EXPECT_EQ(watch.maximum, 6);
    EXPECT_EQ(watch.last, 6) << "the bar ends full";
    EXPECT_EQ(watch.labels.last(), QStringLiteral("Export: writing archive files...")) << watch.labels.join('|').toStdString();
}

// A subset polygon from a file that names no project takes the open project's folder name: the
// status bar reports it as the source and the written archive's bounds carry it.
TEST_F(ArchiveExportWindowTest, SubsetFromAnUnnamedPolygonNamesTheOpenProject)
{
    MainWindow* window = openSurvey(2);
    ASSERT_FALSE(folder.isEmpty());
    const QString polygonFile = temp.filePath(QStringLiteral("everything.json"));
    // A square reaching 1e9 in each direction from the origin takes in the whole survey, so the
    // selection removes nothing and the test is about the name alone. The corners run in order
    // round the square, without repeating the first.
    const mainwindow::SubsetPolygon everything{{-1e9, -1e9}, {1e9, -1e9}, {1e9, 1e9}, {-1e9, 1e9}};
    QString error;
    ASSERT_TRUE(mainwindow::writeSubsetBoundsJson(polygonFile, {everything}, QString(), QString(), &error))
        << error.toStdString();
    QStringList messages;
    // The messages are gathered as they appear, because a later one replaces the text and the
    // final status would no longer show the loading report.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window,
                     [&messages](const QString& text) { messages << text; });
    const QString destination = temp.filePath(QStringLiteral("subset"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::No, [&](mainwindow::ProjectArchiveExportDialog* dialog) {
        dialog->findChild<QRadioButton*>(QStringLiteral("ExportSpatialSubset"))->setChecked(true);
        // A failed ASSERT here leaves just this lambda; the queued click still comes and the
        // export goes on, so the checks further down fail too.
        ASSERT_TRUE(dialog->loadSubsetFile(polygonFile));
    });
    entry(window)->trigger();

    const QString project = QFileInfo(folder).fileName();
    ASSERT_FALSE(project.isEmpty());
    EXPECT_TRUE(messages.contains(
        QStringLiteral("Loaded 1 subset polygon(s) from everything.json (source: %1)").arg(project)))
        << messages.join(QLatin1Char('|')).toStdString();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("Exported project archive to ") + destination))
        << boxes[0].text.toStdString();
    QList<mainwindow::SubsetPolygon> read;
    QString source;
    QString sourcePath;
    ASSERT_TRUE(mainwindow::readSubsetJson(QDir(destination).filePath(QStringLiteral("bounds.json")), &read, &source,
                                           &sourcePath, &error))
        << error.toStdString();
    EXPECT_EQ(source, project);
    // The stored path is in cleaned form, so the expected one is cleaned before the comparison.
    EXPECT_EQ(sourcePath, QDir::cleanPath(folder));
}

// Select Lines reads and writes only the chosen lines and leaves the calculated fields unsaved.
TEST_F(ArchiveExportWindowTest, SelectLinesLoadsOnlyItsLines)
{
    MainWindow* window = openSurvey(6);
    unloadLines(window);
    // The window reads the lines its views show by itself; those are left out of the count.
    const QSet<int> shown = settleShownLines(window);
    window->project().setCalculatedFieldsInMemory(true);
    const QString destination = temp.filePath(QStringLiteral("two"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::No, [](mainwindow::ProjectArchiveExportDialog* dialog) {
        dialog->findChild<QRadioButton*>(QStringLiteral("ExportSelectedLines"))->setChecked(true);
        auto* selector = dialog->findChild<ui::LineSelectionWidget*>();
        // The selector's current selection is used as the list of entries, then set again with
        // just the ids "1" and "4" chosen. These match the indexes 1 and 4 checked below.
        QList<ui::LineSelectionEntry> lines = selector->selectedLines();
        selector->setLines(lines, {QStringLiteral("1"), QStringLiteral("4")});
    });
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(window->project().calculatedFieldsInMemory());
    const core::ProjectDataset& model = window->dataModel()->dataset();
    for (int i = 0; i < model.lines.size(); ++i)
        EXPECT_EQ(model.lines[i].stations.isEmpty(), i != 1 && i != 4 && !shown.contains(i)) << i;
    // With at most 3 shown lines and 2 chosen ones, at least 1 of the 6 must have stayed unread.
    // Without that margin the loop could pass even if the export had read everything.
    EXPECT_LT(shown.size(), 4) << "too few unloaded lines left to show the selection";
    std::error_code ec;
    const core::archive::Manifest written = core::archive::loadManifest(core::toFsPath(destination) / "project.archive", ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(written.lines.size(), 2u);
    EXPECT_EQ(QString::fromStdString(written.lines[0].lineId), model.linePaths().at(1));
    EXPECT_EQ(QString::fromStdString(written.lines[1].lineId), model.linePaths().at(4));
}

// Cancel while the lines load: nothing is installed, nothing is written.
TEST_F(ArchiveExportWindowTest, CancelWhileLoadingChangesNothing)
{
    MainWindow* window = openSurvey(4);
    unloadLines(window);
    // The lines the window reads for its own views are not the export's.
    const QSet<int> shown = settleShownLines(window);
    ASSERT_LT(shown.size(), 4) << "no unloaded line left for the export to read";
    const QString destination = temp.filePath(QStringLiteral("cancelled"));
    QDir().mkpath(destination);
    CancelOnShow cancel;
    // Installed after the project has opened and settled, so it acts on the export's progress
    // window and not on one from the loading before it.
    qApp->installEventFilter(&cancel);
    answer(destination, QMessageBox::No);
    entry(window)->trigger();
    qApp->removeEventFilter(&cancel);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Export canceled"));
    // Settles once more before comparing, so a read still under way at the cancel has time to
    // arrive and be noticed if it were installed.
    EXPECT_EQ(settleShownLines(window), shown);
    // Hidden entries are included, so a leftover temporary file with a leading dot would fail the
    // check too.
    EXPECT_TRUE(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// A line read that lands after another reader installed the line leaves the installed copy
// alone: it may carry attached TEM decays or calculated channels the late copy lacks.
TEST_F(ArchiveExportWindowTest, LateLineReadKeepsTheInstalledLine)
{
    MainWindow* window = openSurvey(2);
    const core::Line original = window->dataModel()->dataset().lines.at(0);
    ASSERT_FALSE(original.stations.isEmpty());
    unloadLines(window);
    auto* controller = window->projectController();
    // The false result says the line is not there yet, and the watcher checked next shows that its
    // read is under way. Without a pending read the test would prove nothing.
    ASSERT_FALSE(controller->ensureLineLoaded(0));
    ASSERT_TRUE(controller->lineLoadWatchers().contains(0));
    // Installed before the read's result is delivered (that takes the event loop).
    core::ProjectDataset dataset = window->dataModel()->dataset();
    dataset.lines[0] = original;
    // The content is otherwise the same as in the archive, so the changed name is what tells the
    // installed copy from the one the late read brings.
    dataset.lines[0].name = QStringLiteral("installed meanwhile");
    window->dataModel()->replaceDataset(dataset);
    // The watcher goes away when the read has been dealt with, so the name is compared after the
    // late result had its chance to overwrite the line.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->lineLoadWatchers().contains(0); }, 20000));
    EXPECT_EQ(window->dataModel()->dataset().lines.at(0).name, QStringLiteral("installed meanwhile"));
    EXPECT_EQ(window->dataModel()->dataset().lines.at(0).stations.size(), original.stations.size());
}

// Lines that come back without stations stop the export with their names, eight at most.
TEST_F(ArchiveExportWindowTest, LinesWithoutStationsStopTheExport)
{
    const QString project = temp.filePath(QStringLiteral("empty-lines"));
    core::ProjectDataset dataset;
    for (int i = 1; i <= 10; ++i) {
        core::Line line;
        line.id = QStringLiteral("L%1").arg(i);
        line.name = line.id;
        dataset.lines.append(line);
        // Lines and paths are parallel lists matched by index, so one entry is added to each in
        // every round.
        dataset.linePaths().append(line.id);
    }
    std::error_code ec;
    ASSERT_TRUE(core::archive::writeDatasetArchive(dataset, core::toFsPath(project), {"empty", "", "", {}}, ec)) << ec.message();
    MainWindow* window = openFolder(project);
    const QString destination = temp.filePath(QStringLiteral("out"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::No);
    entry(window)->trigger();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Export Project Archive"));
    // Ten lines are affected and eight are named, which leaves 10 - 8 = 2 for the closing remark.
    // The destination checked below stays empty because the export stops before it writes.
    EXPECT_EQ(boxes[0].text, QStringLiteral("Export stopped: 10 line(s) have zero stations after hydration.\nStation "
                                            "counts in archive headers would be zero for these lines.\n\nAffected "
                                            "lines:\nL1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\n... (2 more)"));
    EXPECT_TRUE(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Closing the window while the archive is being written waits for the writer: when the close
// returns, the new archive is complete.
TEST_F(ArchiveExportWindowTest, ClosingWaitsForTheWriter)
{
    QString error;
    folder = testsupport::makeSurveyProject(temp.filePath("survey"), {20261220, 12, 600, 3, 30, false}, &error);
    ASSERT_FALSE(folder.isEmpty()) << error.toStdString();
    MainWindow* window = openFolder(folder);
    const QString destination = temp.filePath(QStringLiteral("closing"));
    QDir().mkpath(destination);
    // The environment belongs to the whole process, so the variable is removed again after the
    // export to keep it out of later tests.
    qputenv("TESSARON_FAST_SHUTDOWN", "0");
    bool closedWhileWriting = false;
    bool completeAfterClose = false;
    // The writer waits at its first line until the close is asked for, so a fast disk cannot
    // finish the export before the window closes.
    std::atomic<bool> writing{false};
    // Both flags are atomic because the hook runs on the writer's thread while the modal handler
    // runs on the window's thread.
    std::atomic<bool> closing{false};
    mainwindow::setArchiveExportStepHookForTests([&](int step, const std::function<bool()>&) {
        if (step != 0)
            return;
        writing = true;
        // If the close never comes, the writer goes on after 20 seconds and the checks fail,
        // instead of the test hanging.
        const QDeadlineTimer limit(20000);
        while (!closing && !limit.hasExpired())
            QThread::msleep(1);
    });
    // Deals with the progress window alone; the export dialog is left to the handler that answer()
    // adds below.
    testsupport::onModals([&](QWidget* modal) {
        auto* progress = qobject_cast<QProgressDialog*>(modal);
        // The text can change to the writing stage before the writer has reached its hook, so the
        // flag is tested as well. From then on the writer is held, and the manifest file cannot
        // appear by itself.
        if (!progress || !progress->labelText().startsWith(QStringLiteral("Export: writing")) || !writing)
            return false;
        closedWhileWriting = !QFileInfo::exists(QDir(destination).filePath(QStringLiteral("project.archive")));
        // Has to be set before close(): the close waits for the writer and the writer waits for
        // this flag, so the other order would hold both until the 20 second limit.
        closing = true;
        window->close();
        // Read directly after close() returns, with nothing in between, so a close that only hid
        // the window and left the writer running would give false.
        completeAfterClose = QFileInfo::exists(QDir(destination).filePath(QStringLiteral("project.archive")));
        return true;
    });
    answer(destination, QMessageBox::No);
    entry(window)->trigger();
    mainwindow::setArchiveExportStepHookForTests({});
    qunsetenv("TESSARON_FAST_SHUTDOWN");
    EXPECT_TRUE(closedWhileWriting);
    EXPECT_TRUE(completeAfterClose);
    EXPECT_FALSE(window->isVisible());
}

// A TEM-files export of a line whose decays sit in a separate TEM file attaches them first, so
// the export holds that line's TEM file too.
TEST_F(ArchiveExportWindowTest, TemFilesExportAttachesALinesTemFile)
{
    QString error;
    const QString project = testsupport::makeSurveyProject(temp.filePath("survey"), {20261221, 2, 30, 1, 20, false}, &error);
    ASSERT_FALSE(project.isEmpty()) << error.toStdString();
    testsupport::SurveyDataset survey = testsupport::loadSurveyDataset(project);
    ASSERT_TRUE(survey.ok);
    const QString expected = temp.filePath(QStringLiteral("expected"));
    QDir().mkpath(expected);
    // The reference files are made while the dataset still has its decays in both lines; the
    // removal below works on this same dataset and must come later.
    const qirdata::TemExportResult all = qirdata::exportTemFiles(survey.dataset, expected, {});
    ASSERT_TRUE(all.error.isEmpty()) << all.error.toStdString();
    const QStringList names = QDir(expected).entryList({QStringLiteral("*.tem")}, QDir::Files);
    ASSERT_EQ(names.size(), 2);

    // Line 1 loses its decays in the archive; they stay in the project's "tem" folder.
    const QString lineId = survey.dataset.lines[0].id;
    for (core::Station& station : survey.dataset.lines[0].stations)
        station.series.removeIf([](const core::StationSeries& s) { return s.kind == core::kTemSeriesKind; });
    std::error_code ec;
    core::archive::DatasetWriteOptions replace;
    // The project folder already holds an archive, and this write is meant to take its place.
    replace.replace = true;
    ASSERT_TRUE(core::archive::writeDatasetArchive(survey.dataset, core::toFsPath(project),
                                                   {survey.manifest.projectLabel, "", survey.manifest.mappingHash, {}}, ec,
                                                   {}, replace));
    QDir(project).mkpath(QStringLiteral("tem"));
    // Takes the first exported name containing the line id, or an empty string if there is none.
    // The file is then copied under the bare id, so a line L1 would get tem/L1.tem.
    const QString lineFile = names.filter(lineId).value(0);
    ASSERT_FALSE(lineFile.isEmpty());
    ASSERT_TRUE(QFile::copy(QDir(expected).filePath(lineFile), QDir(project).filePath(QStringLiteral("tem/") + lineId + QStringLiteral(".tem"))));

    MainWindow* window = openFolder(project);
    const QString destination = temp.filePath(QStringLiteral("tem-out"));
    QDir().mkpath(destination);
    answer(destination, QMessageBox::No, [](mainwindow::ProjectArchiveExportDialog* dialog) {
        dialog->findChild<QRadioButton*>(QStringLiteral("TemExportFormat"))->setChecked(true);
    });
    entry(window)->trigger();
    // There is a single box because a TEM export ends with its report and does not offer to open
    // the result.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Export TEM Files")) << boxes[0].text.toStdString();
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exported 2 TEM files to ") + destination);
    EXPECT_EQ(QDir(destination).entryList({QStringLiteral("*.tem")}, QDir::Files), names);
    // Every decay row of the line is there (the header may name its source differently).
    EXPECT_EQ(testsupport::readFileBytes(QDir(destination).filePath(lineFile)).count('\n'),
              testsupport::readFileBytes(QDir(expected).filePath(lineFile)).count('\n'));
}

// Cancel while the TEM files are written: the export stops before the next line, reports the
// cancel and leaves the destination (and the folder beside it) as it was.
TEST_F(ArchiveExportWindowTest, CancelWhileWritingTemFilesWritesNothing)
{
    MainWindow* window = openSurvey(4);
    ASSERT_FALSE(folder.isEmpty());
    // The destination sits in a folder of its own, so anything the export put beside it, such as a
    // temporary folder, would show up in the final listing.
    const QString outer = temp.filePath(QStringLiteral("outer"));
    const QString destination = QDir(outer).filePath(QStringLiteral("tem-cancelled"));
    QDir().mkpath(destination);
    // At the third line the progress window's Cancel is pressed; the writer goes on only once the
    // window has passed the cancel on.
    std::atomic<int> reached{-1};
    mainwindow::setArchiveExportStepHookForTests([&reached](int step, const std::function<bool()>& cancelled) {
        // Keeps the latest step reached. Steps count from 0, so a stop at the third of the four
        // lines leaves 2; a writer that carried on would leave 3.
        reached = step;
        if (step != 2)
            return;
        // The hook runs on the writer's thread and widgets may be used only on the main thread, so
        // the cancel is queued to qApp and runs in its event loop.
        QMetaObject::invokeMethod(qApp, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible())
                    progress->cancel();
        }, Qt::QueuedConnection);
        QDeadlineTimer limit(20000);
        // Holds the writer until it can see the cancel itself; otherwise it might start the fourth
        // line before the queued call has run. The function object is tested first because calling
        // an empty one throws, and the limit keeps a lost cancel from blocking the test.
        while (!(cancelled && cancelled()) && !limit.hasExpired())
            QThread::msleep(1);
    });
    answer(destination, QMessageBox::No, [](mainwindow::ProjectArchiveExportDialog* dialog) {
        dialog->findChild<QRadioButton*>(QStringLiteral("TemExportFormat"))->setChecked(true);
    });
    entry(window)->trigger();
    mainwindow::setArchiveExportStepHookForTests({});
    EXPECT_EQ(reached.load(), 2);
    // No box may appear after a cancel. If one does, its text is printed, and value(0) keeps that
    // message valid for an empty list.
    EXPECT_TRUE(boxes.isEmpty()) << boxes.value(0).text.toStdString();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Export canceled"));
    EXPECT_TRUE(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(QDir(outer).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("tem-cancelled")});
}

}  // namespace
}  // namespace shelltest
