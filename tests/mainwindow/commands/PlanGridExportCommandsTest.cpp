/*
 * Drives the plan grid and flight path exports through their real dialogs, while the gridding
 * itself is replaced by a runner that only records its input and reports results. DialogDriver
 * fills in the dialog, presses Process and answers the boxes, all from a handler called while the
 * command blocks. The fixture's runner can call duringRun to act in the middle of a job, away from
 * the window's thread. Results are then read from the boxes, the job table, the status line and
 * the files in the Grids folder.
 */
#include "TestCommandContext.h"

#include "common/ModalSteps.h"
#include "common/ProjectSettingsTest.h"
#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "digitising/DigitisingService.h"
#include "export/ui/GridExportDialog.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/PlanGridExportCommands.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/EpsgPickerDialog.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using namespace processing::plangrid;

// Lines of stations 10 m apart; line i runs east at northing 5000 + 100 i.
core::ProjectDataset surveyLines(int lines, int stations)
{
    core::ProjectDataset d;
    for (int i = 0; i < lines; ++i) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(i + 1);
        for (int j = 0; j < stations; ++j) {
            core::Station s;
            s.easting = 1000 + j * 10.0;
            // Northing also creeps up by half a metre per station, so with 30 stations the first
            // line ends at 5014.5. Station 2 of the second line lies at 1020 east, 5101 north.
            s.northing = 5000 + i * 100.0 + j * 0.5;
            s.station = j * 10.0;
            line.stations.append(s);
        }
        d.lines.append(line);
    }
    return d;
}

// Drives "Grid Export": sets it up, presses Process the given number of times, answers every box
// with the next scripted button (else its first button) and closes the dialog.
struct DialogDriver {
    // Called once, when the dialog is first seen, and not again before later presses.
    std::function<void(ui::GridExportDialog*)> setup;
    // With 0 the dialog is set up and closed without running a job.
    int processes = 1;
    // Taken one per box in order, with ampersands ignored. An empty entry, or none left, picks the
    // button with the accept role.
    QStringList answers;
    QStringList boxes;  // "title|text" of every box shown
    QHash<QString, QString> statuses;  // the job table's "Status" column when the dialog closed
    std::function<void(QDialog*)> otherDialog;  // answers dialogs other than boxes; rejected otherwise
    std::function<void()> beforeProcess;  // runs just before each press of Process
    int processed = 0;
    // Set from the moment a press is queued until its click returns. The job turns the event loop,
    // which can bring the handler back to the same dialog, and without this flag it would press
    // again or close it.
    bool busy = false;
    bool started = false;

    void arm()
    {
        // The handler keeps a pointer to this driver, so the driver must stay alive and in place
        // while it is armed.
        testsupport::onModals([this](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                if (box->windowTitle() == QLatin1String("Overwrite Existing Grid")
                    || box->text() == QLatin1String("Missing Coordinate Reference System"))
                    testsupport::saveScreenshot(box, QStringLiteral("grid-export-box-%1").arg(boxes.size()));
                const QString wanted = answers.isEmpty() ? QString() : answers.takeFirst();
                // The first button is the fallback when no text matches and no button has the
                // accept role, so a box is not left unanswered for want of a match.
                QAbstractButton* chosen = box->buttons().value(0);
                for (QAbstractButton* b : box->buttons())
                    if (QString(b->text()).remove(QLatin1Char('&')) == QString(wanted).remove(QLatin1Char('&'))
                        || (wanted.isEmpty() && box->buttonRole(b) == QMessageBox::AcceptRole))
                        chosen = b;
                // The click is queued so that it lands after this handler has returned. False is
                // returned because more boxes and the dialog itself are still to come.
                QTimer::singleShot(0, chosen, &QAbstractButton::click);
                return false;
            }
            auto* dialog = qobject_cast<ui::GridExportDialog*>(modal);
            if (!dialog) {
                // Progress windows are left alone: they close with the work they show, and
                // rejecting one would disturb the job.
                if (auto* other = qobject_cast<QDialog*>(modal); other && !modal->inherits("QProgressDialog")) {
                    if (otherDialog)
                        otherDialog(other);
                    else
                        other->reject();
                }
                return false;
            }
            if (busy)
                return false;
            if (!started) {
                started = true;
                if (setup)
                    setup(dialog);
            }
            if (processed < processes) {
                busy = true;
                // The press is queued for the same reason as the box answers. The click returns
                // when the job is over, so processed counts finished jobs and a second press waits
                // for the first.
                QTimer::singleShot(0, dialog, [this, dialog] {
                    if (beforeProcess)
                        beforeProcess();
                    dialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess"))->click();
                    ++processed;
                    busy = false;
                });
                return false;
            }
            // All presses are done: before closing, the table is read into a map from the channel
            // key, kept as the tooltip of column 0, to the status text in column 2.
            QTableWidget* table = dialog->findChild<ui::ChannelSelectionWidget*>()->selectedTable();
            for (int row = 0; row < table->rowCount(); ++row)
                statuses.insert(table->item(row, 0)->toolTip(), table->item(row, 2)->text());
            dialog->reject();
            return true;
        });
    }
};

// Runs the step on the widget's thread and waits for it (at once when already there).
void runOnWindowThread(QWidget* widget, const std::function<void()>& step)
{
    // A blocking queued call to one's own thread would wait for itself for ever, so the step is
    // called directly in that case.
    if (QThread::currentThread() == widget->thread())
        step();
    else
        QMetaObject::invokeMethod(widget, step, Qt::BlockingQueuedConnection);
}

void typeInto(ui::GridExportDialog* dialog, const char* name, const QString& text)
{
    // Goes through the line edit inside the named input, as typing would, so the dialog reacts to
    // the change itself.
    dialog->findChild<ui::FloatInputWidget*>(QLatin1String(name))->lineEdit()->setText(text);
}

void chooseChannels(ui::GridExportDialog* dialog, const QStringList& channels)
{
    dialog->findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels(channels);
}

// Cell 10, radius 30, the given channels, the default region over the survey.
std::function<void(ui::GridExportDialog*)> basicSetup(const QStringList& channels)
{
    // The channel list is copied into the returned function, which runs later, when the caller's
    // list may be gone.
    return [channels](ui::GridExportDialog* dialog) {
        typeInto(dialog, "gridExportCellSize", QStringLiteral("10"));
        typeInto(dialog, "gridExportSearchRadius", QStringLiteral("30"));
        chooseChannels(dialog, channels);
    };
}

class PlanGridExportCommandsTest : public testsupport::ProjectSettingsTest {
protected:
    void SetUp() override
    {
        ProjectSettingsTest::SetUp();
        QDir().mkpath(projectFolder);
        context.folder = projectFolder;
        context.model = &model;
        context.digitisingPort = &digitising;
        context.coordinateReference = QStringLiteral("EPSG:28355");
        model.setDataset(surveyLines(4, 30));
        commands.setRunner([this](const PlanGridExportRunnerInput& input, const PlanGridExportRunnerHooks& hooks) {
            inputs.append(input);
            // Taken before duringRun is called, so it tells how many lines the run had at its
            // start; -1 means that no dataset came with it.
            datasetLinesSeen = input.dataset ? int(input.dataset->lines.size()) : -1;
            if (duringRun)
                duringRun(hooks);
            PlanGridExportRunnerResult result;
            int done = 0;
            for (const QString& channel : input.channels) {
                // Each channel is reported as a success with the path the real output would have,
                // but no grid file is written. Files that must already exist have to be created
                // with touch().
                PlanGridExportChannelResult r;
                r.channel = channel;
                r.succeeded = true;
                r.status = QStringLiteral("OK");
                r.outputPath = channelOutputPath(input.request.baseOutput, channel);
                result.producedFiles << r.outputPath;
                ++result.succeededCount;
                // The count is raised before it is passed on, so the first of two channels is
                // reported as 1 of 2.
                if (hooks.channelFinished)
                    hooks.channelFinished(r, ++done, int(input.channels.size()));
            }
            return result;
        });
    }
    // The modal handler goes first, since it may point at things the test body owned and must not
    // fire while the base cleans up.
    void TearDown() override
    {
        testsupport::disarmModalSteps();
        ProjectSettingsTest::TearDown();
    }

    QString grids() const { return QDir(projectFolder).filePath(QStringLiteral("Grids")); }
    QStringList filesMatching(const QString& pattern) const
    {
        return QDir(grids()).entryList({pattern}, QDir::Files, QDir::Name);
    }
    // Returns the log's lines without their time prefix, so tests can compare whole lines. A log
    // that cannot be opened gives an empty list.
    QStringList logLines(const QString& name) const
    {
        QFile file(QDir(grids()).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& line : lines)
            line = line.mid(line.indexOf(QLatin1String("] ")) + 2);  // drop the time prefix
        return lines;
    }
    void run(DialogDriver& driver)
    {
        // The original step is copied out before driver.setup is replaced; calling driver.setup
        // from within the new function would make it call itself.
        auto setup = driver.setup;
        driver.setup = [this, setup](ui::GridExportDialog* dialog) {
            lastDialog = dialog;
            if (setup)
                setup(dialog);
        };
        // Arming has to come first, because the command blocks in the modal dialog until the
        // driver closes it.
        driver.arm();
        commands.handleExportPlanGrids();
    }
    // Makes an empty file, which is enough for the export to see that a grid of that name exists.
    void touch(const QString& name)
    {
        QDir().mkpath(grids());
        QFile file(QDir(grids()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Declared before registry and commands, which hold on to it, so it is built before them and
    // destroyed after them.
    commandtest::TestCommandContext context;
    core::DataModel model;
    mainwindow::DigitisingStandIn digitising;
    mainwindow::CommandRegistry registry{context};
    mainwindow::PlanGridExportCommands commands{context, registry};
    QList<PlanGridExportRunnerInput> inputs;
    int datasetLinesSeen = 0;
    std::function<void(const PlanGridExportRunnerHooks&)> duringRun;
    // Stays null if the export dialog never opens, which is how a refusal before the dialog is
    // recognised.
    ui::GridExportDialog* lastDialog = nullptr;
};

TEST_F(PlanGridExportCommandsTest, WithoutLinesOnlyTheInformationShows)
{
    // An empty dataset replaces the fixture's four lines, so the command has to stop before
    // building its dialog.
    model.setDataset(core::ProjectDataset());
    DialogDriver driver;
    run(driver);
    EXPECT_EQ(driver.boxes, QStringList({"Export Grids|Load a project before exporting grids."}));
    EXPECT_EQ(lastDialog, nullptr);
}

TEST_F(PlanGridExportCommandsTest, ARunLeavesGridsLogArchiveAndStatuses)
{
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting", "core:northing", "core:station"});
    // This name only resembles an output of the project. The next one is the exact output of
    // core:station, so only that channel may raise the question.
    touch(QStringLiteral("projectx_core_station.ers"));
    touch(QStringLiteral("project_core_station.ers"));
    // One answer for the overwrite question; the closing report finds the list empty and is
    // accepted by default.
    driver.answers = {QStringLiteral("No")};
    // A picture of the job table before the dialog closes.
    duringRun = [&](const PlanGridExportRunnerHooks&) {
        // The dialog is the timer's context, so the picture is taken on the window's thread
        // although this step runs on the runner's.
        QTimer::singleShot(0, lastDialog, [&] { testsupport::saveScreenshot(lastDialog, QStringLiteral("grid-export-job")); });
    };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    const PlanGridExportRunnerInput& input = inputs.first();
    // The declined channel is removed before the run, so the runner sees two of the three.
    EXPECT_EQ(input.channels, QStringList({"core:easting", "core:northing"}));
    EXPECT_EQ(input.epsg, 28355);
    EXPECT_EQ(input.sampleIndices.size(), 120);
    EXPECT_EQ(input.region.cellSize, 10.0);
    ASSERT_EQ(driver.boxes.size(), 2);
    EXPECT_TRUE(driver.boxes[0].startsWith("Overwrite Existing Grid|Output file already exists:\n"));
    // These counts cover the channels that were run: the declined core:station is not among them
    // and shows in the job table and in the SKIP line of the log.
    EXPECT_EQ(driver.boxes[1], "Export Grids|Grid export complete. Succeeded: 2, Failed: 0, Skipped: 0, Cancelled: 0");
    EXPECT_EQ(context.statuses.last(), "Grid export complete: 2 succeeded, 0 failed, 0 skipped, 0 cancelled");
    EXPECT_EQ(driver.statuses.value("core:station"), "Skipped (file exists)");
    EXPECT_EQ(driver.statuses.value("core:easting"), "OK");

    const QStringList logs = filesMatching(QStringLiteral("plan_grid_log_*.log"));
    const QStringList archives = filesMatching(QStringLiteral("export-plan-grids-*.json"));
    ASSERT_EQ(logs.size(), 1);
    ASSERT_EQ(archives.size(), 1);
    // The name starts, 14 and 18 characters long, and the suffixes are cut off, leaving the time
    // stamps. They must agree, so that a log can be matched with its archive.
    EXPECT_EQ(logs.first().mid(14).chopped(4), archives.first().mid(18).chopped(5));  // one stamp
    const QStringList lines = logLines(logs.first());
    ASSERT_GE(lines.size(), 20) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.first(), "plan_grid_export_begin");
    EXPECT_TRUE(lines.contains("SKIP channel=core:station reason=file exists output="
                               + QDir::toNativeSeparators(QDir(grids()).filePath("project_core_station.ers"))));
    EXPECT_TRUE(lines.filter(QStringLiteral("export_plan_grids_archive=")).size() == 1);
    EXPECT_TRUE(lines.contains("summary=2 succeeded, 0 failed, 0 skipped, 0 cancelled"));
    // The list of files closes the log, with native separators and in the order in which the
    // channels were run.
    EXPECT_EQ(lines.mid(lines.size() - 4),
              QStringList({"produced_files_begin",
                           "produced_file=" + QDir::toNativeSeparators(QDir(grids()).filePath("project_core_easting.ers")),
                           "produced_file=" + QDir::toNativeSeparators(QDir(grids()).filePath("project_core_northing.ers")),
                           "produced_files_end"}));
    QFile archive(QDir(grids()).filePath(archives.first()));
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(archive.readAll()).object();
    EXPECT_EQ(o.value("coordinate_reference").toString(), "EPSG:28355");
    // The archive keeps the selection as made in the dialog, the declined channel included.
    EXPECT_EQ(o.value("selected_channels").toVariant().toStringList(),
              QStringList({"core:easting", "core:northing", "core:station"}));
}

TEST_F(PlanGridExportCommandsTest, NoToAllSkipsEveryExistingGridWithoutRunning)
{
    for (const char* name : {"project_core_easting.ers", "project_core_northing.ers"})
        touch(QLatin1String(name));
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting", "core:northing"});
    // One answer has to cover both existing files; the only other box is the closing report.
    driver.answers = {QStringLiteral("No to All")};
    run(driver);
    EXPECT_TRUE(inputs.isEmpty());
    ASSERT_EQ(driver.boxes.size(), 2);  // one question only
    // With nothing left to run, the report counts the skipped channels and has no cancelled part,
    // unlike the report after a run.
    EXPECT_EQ(driver.boxes[1], "Export Grids|Grid export complete. Succeeded: 0, Failed: 0, Skipped: 2");
    EXPECT_EQ(context.statuses.last(), "Grid export complete: 0 succeeded, 0 failed, 2 skipped");
    EXPECT_EQ(driver.statuses.value("core:easting"), "Skipped (file exists)");
    const QStringList lines = logLines(filesMatching(QStringLiteral("plan_grid_log_*.log")).value(0));
    // An empty list of files is still written between its begin and end lines, with (none) in
    // place of a path.
    EXPECT_EQ(lines.mid(lines.size() - 4),
              QStringList({"summary=0 succeeded, 0 failed, 2 skipped", "produced_files_begin", "produced_file=(none)",
                           "produced_files_end"}));
    // The archive describes a run, and there was none, so only the log is left behind.
    EXPECT_TRUE(filesMatching(QStringLiteral("export-plan-grids-*.json")).isEmpty());
}

TEST_F(PlanGridExportCommandsTest, YesToAllHoldsForOneJobAndTheNextAsksAgain)
{
    for (const char* name : {"project_core_easting.ers", "project_core_northing.ers"})
        touch(QLatin1String(name));
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting", "core:northing"});
    driver.processes = 2;
    // Each job needs two answers: the overwrite question and then, with the empty text, the
    // report. If the first Yes to All carried over, the second job would raise no question and the
    // count of two below would fail.
    driver.answers = {QStringLiteral("Yes to All"), QString(), QStringLiteral("Yes to All"), QString()};
    run(driver);
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs[0].channels.size(), 2);
    EXPECT_EQ(driver.boxes.filter(QStringLiteral("Overwrite Existing Grid|")).size(), 2);
    // Two jobs, two pairs of files, even within one second.
    EXPECT_EQ(filesMatching(QStringLiteral("plan_grid_log_*.log")).size(), 2);
    // Each job keeps its own files: a name built from the second alone would let the later job
    // write over the earlier one.
    EXPECT_EQ(filesMatching(QStringLiteral("export-plan-grids-*.json")).size(), 2);
}

// Each case types a region and cell size, then compares the start of every box in order and the
// number of runs. At a cell of 1, 1000 to 13000 by 5000 to 15000 is 12000 x 10000 = 120000000
// cells. Five such grids at 4 bytes a cell are 2400000000 bytes, or 2288.8 MB of 1048576 bytes.
TEST_F(PlanGridExportCommandsTest, CellLimitsAndTheMemoryQuestionComeInOrder)
{
    struct Case {
        const char* what;
        QString xMax, yMax, cell;
        QStringList channels;
        QStringList answers;
        QStringList boxTitlesStart;  // leading texts of the boxes in order
        // How often the runner may be reached: 0 when a limit or a declined question stops the
        // job.
        int runs;
    };
    // The survey lies within 1000..1290 x 5000..5300.
    const QList<Case> cases{
        {"exactly the limit, five grids: memory first, then the slow-grid question",
         "13000", "15000", "1",  // 12000 x 10000 cells
         {"core:easting", "core:northing", "core:station", "extra_a", "extra_b"},
         {"&Yes", "&Yes"},
         {"Export Grids|Estimated memory/output footprint is about 2288.8 MB. Continue?",
          "Export Grids|The selected region and cell size produce 120000000 cells per grid.", "Export Grids|Grid export"},
         1},
        {"one cell over the limit", "120001001", "5001", "1", {"core:easting"}, {},
         {"Export Grids|Selected region/cell size produces 120000001 cells"}, 0},
        {"memory declined", "13000", "15000", "1",
         {"core:easting", "core:northing", "core:station", "extra_a", "extra_b"}, {"&No"},
         {"Export Grids|Estimated memory/output footprint"}, 0},
    };
    for (const Case& c : cases) {
        // The fixture's list grows over the cases, so it is emptied for the count below to belong
        // to this case.
        inputs.clear();
        DialogDriver driver;
        driver.setup = [&](ui::GridExportDialog* dialog) {
            typeInto(dialog, "gridExportCellSize", c.cell);
            typeInto(dialog, "gridExportSearchRadius", QStringLiteral("30"));
            typeInto(dialog, "gridExportRegionXMin", QStringLiteral("1000"));
            typeInto(dialog, "gridExportRegionYMin", QStringLiteral("5000"));
            typeInto(dialog, "gridExportRegionXMax", c.xMax);
            typeInto(dialog, "gridExportRegionYMax", c.yMax);
            chooseChannels(dialog, c.channels);
        };
        driver.answers = c.answers;
        run(driver);
        EXPECT_EQ(inputs.size(), c.runs) << c.what;
        // Stops here if the numbers differ, because the loop below uses the expected count to
        // index the boxes shown.
        ASSERT_EQ(driver.boxes.size(), c.boxTitlesStart.size()) << c.what << "\n" << driver.boxes.join("\n").toStdString();
        for (int i = 0; i < c.boxTitlesStart.size(); ++i)
            EXPECT_TRUE(driver.boxes[i].startsWith(c.boxTitlesStart[i])) << c.what << ": " << driver.boxes[i].toStdString();
    }
}

TEST_F(PlanGridExportCommandsTest, TwoSamplesInTheRegionStopThreePass)
{
    // Stations lie 10 apart from 1000, so an edge at 1020 takes in three of them and the job runs,
    // while 1010 takes in two and it does not. The north range ends at 5050, below the second line
    // at 5100.
    for (const auto& [xMax, runs] : {std::pair{QStringLiteral("1020"), 1}, {QStringLiteral("1010"), 0}}) {
        inputs.clear();
        DialogDriver driver;
        driver.setup = [&](ui::GridExportDialog* dialog) {
            typeInto(dialog, "gridExportCellSize", QStringLiteral("10"));
            typeInto(dialog, "gridExportSearchRadius", QStringLiteral("30"));
            typeInto(dialog, "gridExportRegionXMin", QStringLiteral("1000"));
            typeInto(dialog, "gridExportRegionXMax", xMax);  // edges included: stations at 1000, 1010 (, 1020)
            typeInto(dialog, "gridExportRegionYMin", QStringLiteral("4990"));
            typeInto(dialog, "gridExportRegionYMax", QStringLiteral("5050"));  // line L1 only
            chooseChannels(dialog, {"core:easting"});
        };
        run(driver);
        EXPECT_EQ(inputs.size(), runs) << xMax.toStdString();
        if (!runs) {
            EXPECT_EQ(driver.boxes.value(0), "Export Grids|Insufficient samples remain inside the selected extent.");
            // The stop is shown in the job table as well as in the box, so the channel does not
            // keep a status of waiting.
            EXPECT_EQ(driver.statuses.value("core:easting"), "Insufficient samples in region");
        } else {
            EXPECT_EQ(inputs[0].sampleIndices.size(), 3);
        }
    }
}

TEST_F(PlanGridExportCommandsTest, CoordinateReferenceStops)
{
    // No EPSG in the text: nothing archived, no progress, the stop in the log.
    context.coordinateReference = QStringLiteral("local grid");
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting"});
    run(driver);
    EXPECT_TRUE(inputs.isEmpty());
    // The box list holds this one entry: no closing report follows a job stopped here.
    EXPECT_EQ(driver.boxes, QStringList({"Export Grids|Unable to resolve project EPSG from coordinate reference."}));
    EXPECT_EQ(driver.statuses.value("core:easting"), "Missing EPSG");
    EXPECT_TRUE(filesMatching(QStringLiteral("export-plan-grids-*.json")).isEmpty());
    // The log exists although nothing ran, and its last line gives the reference text that could
    // not be resolved.
    EXPECT_EQ(logLines(filesMatching(QStringLiteral("plan_grid_log_*.log")).value(0)).last(),
              "ERROR missing EPSG from coordinate reference=local grid");

    // No text at all: the prompt; cancelling it stops the job quietly.
    QDir(grids()).removeRecursively();
    // With the folder removed above, the only log found below is the one of this second job.
    context.coordinateReference.clear();
    DialogDriver prompt;
    prompt.setup = basicSetup({"core:easting"});
    prompt.answers = {QStringLiteral("Cancel")};
    run(prompt);
    EXPECT_TRUE(inputs.isEmpty());
    EXPECT_EQ(prompt.boxes, QStringList({"Export Grids|Missing Coordinate Reference System"}));
    EXPECT_EQ(logLines(filesMatching(QStringLiteral("plan_grid_log_*.log")).value(0)).last(),
              "CANCEL missing coordinate reference prompt cancelled");
    // Cancelling must leave the project's reference alone, so no change is announced.
    EXPECT_EQ(context.coordinateReferenceChanges, 0);
}

TEST_F(PlanGridExportCommandsTest, ACrsSetAtThePromptIsStoredAndUsed)
{
    context.coordinateReference.clear();
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting"});
    driver.answers = {QStringLiteral("Set CRS...")};
    // The picker is neither a message box nor the export dialog, so the driver passes it here
    // instead of rejecting it.
    driver.otherDialog = [](QDialog* dialog) {
        auto* picker = qobject_cast<ui::EpsgPickerDialog*>(dialog);
        ASSERT_NE(picker, nullptr);
        // The code is typed into the search line first, and then a visible list that has entries
        // gets its first row selected.
        picker->findChild<QLineEdit*>()->setText(QStringLiteral("28355"));
        for (QListWidget* list : picker->findChildren<QListWidget*>())
            if (list->count() > 0 && list->isVisible())
                list->setCurrentRow(0);
        // Queued, so that the picker is accepted from its own event loop after this step has
        // returned.
        QTimer::singleShot(0, picker, &ui::EpsgPickerDialog::acceptSelection);
    };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs[0].epsg, 28355);
    // One announcement for one change, and the run goes on in the same press with the reference
    // just chosen.
    EXPECT_EQ(context.coordinateReferenceChanges, 1);
    EXPECT_TRUE(settings::AppSettings::instance().coordinateReference().contains(QStringLiteral("28355")));
}

TEST_F(PlanGridExportCommandsTest, TheRunKeepsItsDatasetAndCannotBeEnteredTwice)
{
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting"});
    // These flags start at the opposite of what is expected, so a step that never ran makes its
    // check fail.
    bool processEnabledDuringRun = true;
    bool cancelAfterClose = false;
    bool offTheWindowThread = false;
    // The runner works away from the window, which goes on meanwhile: these steps are the window's.
    const auto onWindow = [&](const std::function<void()>& step) { runOnWindowThread(lastDialog, step); };
    duringRun = [&](const PlanGridExportRunnerHooks& hooks) {
        offTheWindowThread = QThread::currentThread() != qApp->thread();
        // A new load lands while the job runs.
        onWindow([&] { model.setDataset(surveyLines(1, 3)); });
        hooks.log(QStringLiteral("working"));
        onWindow([&] {
            processEnabledDuringRun = lastDialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess"))->isEnabled();
        });
        // While the dialog is visible the job must not see a cancel request; the hidden dialog
        // below is what raises it.
        EXPECT_FALSE(hooks.cancelRequested());
        onWindow([&] { lastDialog->hide(); });  // the dialog closed under the job
        cancelAfterClose = hooks.cancelRequested();
        onWindow([&] { lastDialog->show(); });
    };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_TRUE(offTheWindowThread);
    EXPECT_EQ(datasetLinesSeen, 4);
    // The disabled button is what keeps a second job from starting while the window goes on
    // handling events.
    EXPECT_FALSE(processEnabledDuringRun);
    EXPECT_TRUE(cancelAfterClose);
}

// Reading every station takes seconds on a survey: the window goes on turning its event loop
// while the channels are listed for the dialog and while a Process gathers its samples.
TEST_F(PlanGridExportCommandsTest, TheWindowTurnsWhileEveryStationIsRead)
{
    bool turnedBeforeTheDialog = false;
    // Queued before the command starts, so it fires at the first turn of the event loop. Finding
    // no export dialog among the windows then shows that the loop turned while the channels were
    // still being listed.
    QTimer::singleShot(0, [&] {
        turnedBeforeTheDialog = true;
        for (QWidget* top : QApplication::topLevelWidgets())
            turnedBeforeTheDialog = turnedBeforeTheDialog && !qobject_cast<ui::GridExportDialog*>(top);
    });
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting"});
    bool turned = false;
    bool turnedBeforeTheRun = false;
    // Queued just before the press, this step can only run if the loop turns inside the press.
    driver.beforeProcess = [&] {
        QTimer::singleShot(0, [&] {
            turned = true;
            if (QWidget* reading = QApplication::activeModalWidget(); reading && reading->inherits("QProgressDialog"))
                testsupport::saveScreenshot(reading, QStringLiteral("plan-grids-reading-samples"));
        });
    };
    // Copies the flag when the runner starts, which separates turning during the gathering of
    // samples from turning later, during the run.
    duringRun = [&](const PlanGridExportRunnerHooks&) { turnedBeforeTheRun = turned; };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.first().sampleIndices.size(), 120);
    EXPECT_TRUE(turnedBeforeTheDialog);
    EXPECT_TRUE(turnedBeforeTheRun);
}

// The runner counts its own steps (stages within a channel): the bar follows them, not the
// number of channels.
TEST_F(PlanGridExportCommandsTest, TheBarFollowsTheRunnersStepsWithinAChannel)
{
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting"});
    // The values of -1 cannot come from the bar, so they show up if no visible progress window was
    // found.
    int value = -1;
    int maximum = -1;
    QString label;
    duringRun = [&](const PlanGridExportRunnerHooks& hooks) {
        // One channel with 20 steps of its own: a bar that counted channels would have a maximum
        // of 1.
        hooks.progress(3, 20, QStringLiteral("Gridding core:easting"));
        // Read on the window's thread, after what the runner reported has reached it.
        runOnWindowThread(lastDialog, [&] {
            // Hidden progress windows may still be children of the dialog, so only a visible one
            // is read.
            for (QProgressDialog* progress : lastDialog->findChildren<QProgressDialog*>()) {
                if (!progress->isVisible())
                    continue;
                value = progress->value();
                maximum = progress->maximum();
                label = progress->labelText();
            }
        });
    };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(maximum, 20);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(label, QStringLiteral("Gridding core:easting"));
}

// Edges that fall between cells: the estimate counts the cells the run writes, and the progress
// window stands over the middle of the dialog.
TEST_F(PlanGridExportCommandsTest, TheEstimateCountsTheWrittenCellsAndTheProgressStandsOverTheDialog)
{
    DialogDriver driver;
    const auto setup = basicSetup({"core:easting"});
    QString estimate;
    driver.setup = [&](ui::GridExportDialog* dialog) {
        setup(dialog);
        // The edges are put off the 10 m grid on purpose, so that counting by simple division
        // would give another result.
        typeInto(dialog, "gridExportRegionXMin", QStringLiteral("1005"));
        typeInto(dialog, "gridExportRegionXMax", QStringLiteral("1295"));
        typeInto(dialog, "gridExportRegionYMin", QStringLiteral("4995.5"));
        typeInto(dialog, "gridExportRegionYMax", QStringLiteral("5312.5"));
    };
    QList<QPoint> offsets;
    driver.beforeProcess = [&] {
        // The estimate is read just before the press, while it still describes the region about to
        // be run.
        estimate = lastDialog->findChild<QLabel*>(QStringLiteral("gridExportEstimate"))->text();
        QTimer::singleShot(0, [&] {
            if (QWidget* reading = QApplication::activeModalWidget(); reading && reading->inherits("QProgressDialog")) {
                // Offsets are taken between frame centres, so window borders count on both sides.
                offsets << reading->frameGeometry().center() - lastDialog->frameGeometry().center();
            }
        });
    };
    duringRun = [&](const PlanGridExportRunnerHooks& hooks) {
        hooks.progress(1, 4, QStringLiteral("Gridding core:easting"));
        runOnWindowThread(lastDialog, [&] {
            for (QProgressDialog* progress : lastDialog->findChildren<QProgressDialog*>()) {
                if (!progress->isVisible())
                    continue;
                offsets << progress->frameGeometry().center() - lastDialog->frameGeometry().center();
                // The progress window where it stands over the dialog.
                if (const QString shots = testsupport::screenshotDir(); !shots.isEmpty()) {
                    // Grabbing a widget draws only that widget, so the progress window is painted
                    // onto the picture of the dialog at its own distance from it.
                    QImage both = lastDialog->grab().toImage();
                    QPainter painter(&both);
                    painter.drawImage(progress->geometry().topLeft() - lastDialog->geometry().topLeft(),
                                      progress->grab().toImage());
                    // The painter has to be finished before the image it draws on is saved.
                    painter.end();
                    EXPECT_TRUE(both.save(QDir(shots).filePath(QStringLiteral("plan-grids-progress-over-dialog.png"))));
                }
            }
        });
    };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    const GridRegion& region = inputs.first().region;
    // The counts agree with edges moved outwards to multiples of the cell: 1000 to 1300 gives 30
    // columns and 4990 to 5320 gives 33 rows.
    EXPECT_EQ(region.nx, 30);
    EXPECT_EQ(region.ny, 33);
    EXPECT_TRUE(estimate.startsWith(QStringLiteral("Estimated grid: %1 x %2 cells (").arg(region.nx).arg(region.ny)))
        << estimate.toStdString();
    // The window reading the samples, then the one of the run.
    ASSERT_EQ(offsets.size(), 2);
    // Centres are whole pixels and sizes may be odd, so a few pixels are allowed in place of an
    // exact match.
    for (const QPoint& offset : offsets)
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << ',' << offset.y();
}

TEST_F(PlanGridExportCommandsTest, ALogThatCannotBeWrittenIsNamedInTheReport)
{
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting"});
    // The output folder turns into a file while the grids are made.
    duringRun = [&](const PlanGridExportRunnerHooks&) {
        // A plain file in the place of the folder makes later writes below that path fail, while
        // the runner still reports its grid as made.
        QDir(grids()).removeRecursively();
        QFile blocker(grids());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    ASSERT_FALSE(driver.boxes.isEmpty());
    EXPECT_TRUE(driver.boxes.last().startsWith(
        "Export Grids|Grid export complete. Succeeded: 1, Failed: 0, Skipped: 0, Cancelled: 0\n\nRun log not written: "
        + QDir::toNativeSeparators(grids()) + "/plan_grid_log_"))
        << driver.boxes.last().toStdString();
}

// A channel the runner could not grid is named with its reason in the closing report, the job
// table and the log; the channels made beside it are counted.
TEST_F(PlanGridExportCommandsTest, TheReportNamesTheChannelsThatFailed)
{
    // Replaces the fixture's runner, because this test needs a failure: core:northing fails with a
    // reason and the other channels succeed.
    commands.setRunner([this](const PlanGridExportRunnerInput& input, const PlanGridExportRunnerHooks& hooks) {
        inputs.append(input);
        PlanGridExportRunnerResult result;
        int done = 0;
        for (const QString& channel : input.channels) {
            PlanGridExportChannelResult r;
            r.channel = channel;
            r.succeeded = channel != QLatin1String("core:northing");
            r.status = r.succeeded ? QStringLiteral("OK") : QStringLiteral("Failed");
            if (!r.succeeded)
                r.details = QStringLiteral("Too few samples in the grid region");
            // The conditional yields the counter itself, not a copy, so the increment reaches the
            // chosen field of the result.
            ++(r.succeeded ? result.succeededCount : result.failedCount);
            // The fixture's runner leaves this list empty; here each channel goes in, with its
            // reason for failing in details.
            result.channels.append(r);
            if (hooks.channelFinished)
                hooks.channelFinished(r, ++done, int(input.channels.size()));
        }
        return result;
    });
    DialogDriver driver;
    driver.setup = basicSetup({"core:easting", "core:northing", "core:station"});
    run(driver);
    ASSERT_EQ(inputs.size(), 1);
    ASSERT_FALSE(driver.boxes.isEmpty());
    EXPECT_EQ(driver.boxes.last(), "Export Grids|Grid export complete. Succeeded: 2, Failed: 1, Skipped: 0, Cancelled: 0"
                                   "\n\nFailed channels:\ncore:northing: Too few samples in the grid region");
    EXPECT_EQ(driver.statuses.value("core:northing"), "Failed");
    EXPECT_EQ(driver.statuses.value("core:station"), "OK");
    EXPECT_EQ(context.statuses.last(), "Grid export complete: 2 succeeded, 1 failed, 0 skipped, 0 cancelled");
}

// The project's own digitising service on its surface files.
class SurfacesPort : public mainwindow::DigitisingStandIn {
public:
    // Hands out a real service, so the channels offered depend on what is stored in the project's
    // surface files.
    const core::digitising::DigitisingService* service() const override { return &surfaces; }
    core::digitising::DigitisingService surfaces;
};

TEST_F(PlanGridExportCommandsTest, OnlyDigitisedValuesAreOfferedAsChannels)
{
    core::ProjectDataset d = surveyLines(4, 30);
    for (int i = 0; i < 4; ++i)
        d.cdiFiles.append(QDir(projectFolder).filePath(QStringLiteral("L%1.cdi").arg(i + 1)));
    model.setDataset(d);
    {
        // What digitising left: "Top" picked on the second line, without conductances; "Base"
        // added and never picked.
        core::digitising::DigitisingService editor;
        // The editor lives only in this block and is gone before the port opens the same project,
        // so what the port finds must have come from disk.
        ASSERT_TRUE(editor.switchProject(projectFolder, false));
        ASSERT_TRUE(editor.renameSurface(1, QStringLiteral("Top")));  // a project starts with surface 1
        ASSERT_EQ(editor.addSurface(QStringLiteral("Base"), {}), 2);
        // Three nodes at stations 0, 100 and 200, on levels 80, 79 and 78 and at depths 20, 21 and
        // 22. Depth, level and resistivity are filled in, which accounts for the three channels
        // expected below.
        for (int i = 0; i < 3; ++i) {
            core::digitising::Node node;
            node.station = i * 100.0;
            node.rl = 80.0 - i;
            node.depth = 20.0 + i;
            node.resistivity = 1.5;
            ASSERT_TRUE(editor.upsertNode(d.cdiFiles[1], 1, node, false));
        }
    }
    SurfacesPort port;
    ASSERT_TRUE(port.surfaces.switchProject(projectFolder, false));
    port.surfaces.loadSurfaceDescriptors();
    context.digitisingPort = &port;
    QStringList offered;
    DialogDriver driver;
    // No press is needed: the setup step reads the list, and the driver then closes the dialog.
    driver.processes = 0;
    driver.setup = [&](ui::GridExportDialog* dialog) {
        auto* list = dialog->findChild<ui::ChannelSelectionWidget*>()->findChild<QListWidget*>();
        // The channel key is kept in the tooltip, so the comparison does not depend on the
        // displayed text.
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->toolTip();
    };
    run(driver);
    EXPECT_EQ(offered.filter(QStringLiteral("Top_")), QStringList({"Top_Depth", "Top_LogRes", "Top_RL"}))
        << offered.join(u',').toStdString();
    EXPECT_TRUE(offered.filter(QStringLiteral("Base_")).isEmpty()) << offered.join(u',').toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("core:easting")));
}

TEST_F(PlanGridExportCommandsTest, FlightPathsAskForAMissingCrsAndReportWarningsInTheBoxOnly)
{
    const QString target = QDir(projectFolder).filePath(QStringLiteral("paths"));
    // Arms a handler for one export: it answers the file dialog once and the boxes from the given
    // list. The list is copied and used up inside the handler, while the texts go to the caller's
    // list, which must outlive it.
    auto drive = [&](QStringList answers, QStringList* boxes) {
        testsupport::onModals([answers, boxes, target](QWidget* modal) mutable {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                // The handler can meet the same file dialog again before the queued accept has
                // run; the property keeps it from answering twice.
                if (files->property("answered").toBool())
                    return false;
                files->setProperty("answered", true);
                // This filter names no format and the target has no suffix, so the .gpkg ending
                // checked below is chosen by the export.
                files->selectNameFilter(QStringLiteral("All Files (*)"));
                testsupport::chooseFile(files, target);
                // The cast is needed because accept() is protected in QFileDialog but public in
                // QDialog; the call is virtual and still reaches the file dialog's own version.
                QTimer::singleShot(0, files, [files] { static_cast<QDialog*>(files)->accept(); });
                return false;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                *boxes << box->windowTitle() + QLatin1Char('|') + box->text();
                const QString wanted = answers.isEmpty() ? QString() : answers.takeFirst();
                for (QAbstractButton* b : box->buttons())
                    if (QString(b->text()).remove(QLatin1Char('&')) == wanted
                        || (wanted.isEmpty() && box->buttonRole(b) == QMessageBox::AcceptRole)) {
                        QTimer::singleShot(0, b, &QAbstractButton::click);
                        break;
                    }
                // A box answered by default is taken as the last one, while after a scripted
                // answer the handler goes on listening.
                return wanted.isEmpty();
            }
            return false;
        });
    };
    // No coordinate reference: the prompt; cancelling it writes nothing.
    context.coordinateReference.clear();
    QStringList boxes;
    drive({QStringLiteral("Cancel")}, &boxes);
    commands.handleExportFlightPaths();
    EXPECT_EQ(boxes, QStringList({"Export Flight Paths|Missing Coordinate Reference System"}));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".gpkg")));
    // The scripted Cancel left the handler armed, so it is removed before the second export sets
    // up its own.
    testsupport::disarmModalSteps();

    // One line too short to draw: written with a warning that only the box shows.
    core::ProjectDataset d = surveyLines(3, 30);
    // Cutting the third line to a single station leaves it without a path to draw, while the other
    // two are still written.
    d.lines[2].stations.resize(1);
    model.setDataset(d);
    context.coordinateReference = QStringLiteral("EPSG:28355");
    boxes.clear();
    drive({}, &boxes);
    commands.handleExportFlightPaths();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Export Flight Paths|Flight paths exported to "
                                         + QDir::toNativeSeparators(target + ".gpkg") + "\n\nWarnings:\n"))
        << boxes.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".gpkg")));
    // The status line gives the path alone; the warnings are confined to the box.
    EXPECT_EQ(context.statuses.last(), "Flight paths exported to " + target + ".gpkg");
}

TEST(FlightPathOutput, FormatAndSuffixFollowTheNameAndFilter)
{
    using exporting::FlightPathFormat;
    struct Case {
        QString chosen, filter, path;
        FlightPathFormat format;
    };
    const QString gpkg = QStringLiteral("GeoPackage (*.gpkg)");
    const QString tab = QStringLiteral("MapInfo TAB (*.tab)");
    const QString all = QStringLiteral("All Files (*)");
    // A .tab or .gpkg ending wins over the filter, in any case, and the name stays as typed. Other
    // names get an ending from the filter, with GeoPackage for All Files. So paths.shp with the
    // TAB filter becomes paths.shp.tab: the unknown ending is kept and not replaced.
    const QList<Case> cases{
        {"/p/paths", tab, "/p/paths.tab", FlightPathFormat::MapInfoTab},
        {"/p/paths", all, "/p/paths.gpkg", FlightPathFormat::GeoPackage},
        {"/p/paths.TAB", gpkg, "/p/paths.TAB", FlightPathFormat::MapInfoTab},
        {"/p/paths.GPKG", tab, "/p/paths.GPKG", FlightPathFormat::GeoPackage},
        {"/p/paths.shp", tab, "/p/paths.shp.tab", FlightPathFormat::MapInfoTab},
    };
    for (const Case& c : cases) {
        const auto [path, format] = mainwindow::flightPathOutputFor(c.chosen, c.filter);
        EXPECT_EQ(path, c.path) << c.chosen.toStdString();
        EXPECT_EQ(format, c.format) << c.chosen.toStdString();
    }
}

}  // namespace
