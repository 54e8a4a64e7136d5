/*
 * Runs the new-project import from its entry points, with timers and modal handlers standing in
 * for the user. runNewProjectImport blocks inside nested event loops, so a test first arms a
 * handler for each window it expects, then makes the call, and asserts on the recorded values once
 * it has returned. The launcher is replaced by one that records the program and arguments, so no
 * second program starts. That launcher is process-wide state, which the tests that set it clear
 * again. The import tests then load the archive whose path was handed to the launcher and check
 * its content.
 */
#include "app/ui/NewProjectImport.h"

#include "common/Screenshot.h"
#include "common/SurveyProject.h"
#include "common/ThicknessModel.h"
#include "core/ProjectDataset.h"
#include "import/ImportRequest.h"
#include "import/ImportRun.h"
#include "survey-gen/SurveyGen.h"
#include "ui/import/ImportDialog.h"
#include "ui/import/ImportProgressDialog.h"
#include "../../ui/import/ImportDialogFixtures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using core::archive::ImportRole;
using importtest::onModal;

namespace {

// Shared between a test and the launcher it installs. Each entry of calls is one launch, with the
// program first and its arguments after it.
struct Launches {
    QList<QStringList> calls;
    // The result the fake launcher returns. With false, the caller sees a program that could not
    // be started.
    bool succeed = true;
};

// The launcher keeps its own share of the record, so the record outlives this function and stays
// valid while the launcher is installed.
std::shared_ptr<Launches> recordLaunches(bool succeed = true)
{
    auto launches = std::make_shared<Launches>();
    launches->succeed = succeed;
    setNewProjectLauncher([launches](const QString& program, const QStringList& arguments) {
        // With the program put in front, at(0) is the program and at(1) the first argument, which
        // is the archive path in these tests.
        launches->calls.append(QStringList{program} + arguments);
        return launches->succeed;
    });
    return launches;
}

// Copies of what a message box showed. The box is gone by the time the blocked call returns and
// the test can compare, so the values are taken while it is open.
struct BoxSeen {
    QString title;
    QString text;
    QString informative;
    QString detailed;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
};

// Records the box and presses the button with the given text (or the first one).
void answerBox(std::shared_ptr<BoxSeen> seen, const QString& press, const QString& picture = QString())
{
    // Captures are by value because the handler runs later, when answerBox has already returned.
    onModal("QMessageBox", [seen, press, picture](QWidget* modal) {
        auto* box = static_cast<QMessageBox*>(modal);
        // The picture has to come before the click, which closes the box.
        if (!picture.isEmpty())
            testsupport::saveScreenshot(box, picture);
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->informative = box->informativeText();
        seen->detailed = box->detailedText();
        seen->icon = box->icon();
        // Stays null when no button carries the wanted text. The first button is then clicked, so
        // a wrong label shows up as a failed check and not as a box that blocks the run.
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons.append(button->text());
            if (button->text() == press)
                chosen = button;
        }
        // A box may have no default button; the recorded text then stays empty.
        if (box->defaultButton())
            seen->defaultButton = box->defaultButton()->text();
        (chosen ? chosen : box->buttons().first())->click();
    });
}

}  // namespace

// Feeds hand-made summaries to reportNewProjectImport, so no import runs and /p/archive need not
// exist. Each case fixes the button pressed, the exit code, the title of the last box and the
// launch expected.
TEST(NewProjectImport, OutcomeBoxesAndExitCodes)
{
    // 25 warnings exceed the ten that the details list, so the shortening is exercised.
    QStringList warnings;
    for (int i = 1; i <= 25; ++i)
        warnings.append(QStringLiteral("warning %1").arg(i));
    struct Case {
        const char* what;
        QString error;
        int lines;
        QStringList warnings;
        // False makes the fake launcher refuse, which brings up a second box after the first.
        bool launchWorks;
        QString press;
        int code;
        // The title of the box that ends the case: the first one, or the second when the launch
        // fails.
        QString title;
        QStringList launched;  // arguments after the program
    };
    // An empty error means the import completed. The cancelled text ends with 0 like a success,
    // another error with 2, and a launch that fails after a good import with 5.
    const std::vector<Case> cases = {
        {"load now", {}, 4, {}, true, "Load Now", 0, "Import Complete", {"/p/archive"}},
        {"closed", {}, 4, {}, true, "Close", 0, "Import Complete", {}},
        {"no lines: Close only", {}, 0, {}, true, "Close", 0, "Import Complete", {}},
        {"restart fails", {}, 2, {}, false, "Load Now", 5, "Unable to Open Project", {"/p/archive"}},
        {"cancelled", "Import cancelled", 0, {}, true, "OK", 0, "Import Cancelled", {}},
        {"failed", "Source file not found", 0, {}, true, "OK", 2, "Import Failed", {}},
        {"warnings", {}, 3, warnings, true, "Close", 0, "Import Complete", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<Launches> launches = recordLaunches(c.launchWorks);
        qirdata::ImportSummary summary;
        summary.error = c.error;
        summary.linesWritten = c.lines;
        // For example, 4 lines give 800 stations.
        summary.stations = c.lines * 200;
        summary.warnings = c.warnings;
        summary.archiveFolder = QStringLiteral("/p/archive");
        auto first = std::make_shared<BoxSeen>();
        auto second = std::make_shared<BoxSeen>();
        answerBox(first, c.press,
                  c.warnings.isEmpty() ? QString() : QStringLiteral("new_project_import_complete_warnings"));
        // The second handler is armed 200 ms later from the event loop of the open box, which
        // leaves the first box time to be answered by its own handler. Armed together, both could
        // go for the same box.
        if (!c.launchWorks)
            QTimer::singleShot(200, [second] { answerBox(second, QStringLiteral("OK")); });
        // Blocks until the boxes are answered, so the handlers above must be in place before it.
        EXPECT_EQ(reportNewProjectImport(summary), c.code);
        EXPECT_EQ(c.launchWorks ? first->title : second->title, c.title);
        QList<QStringList> expectedCalls;
        // The program to start is the running executable itself. For "load now" the one expected
        // call is the test's own path followed by /p/archive; with no launch the list stays empty.
        if (!c.launched.isEmpty())
            expectedCalls.append(QStringList{QCoreApplication::applicationFilePath()} + c.launched);
        EXPECT_EQ(launches->calls, expectedCalls);
        if (c.error.isEmpty()) {
            // Loading is offered once at least one line was written: 4 lines show the button and 0
            // lines leave it out, even though both imports succeeded.
            EXPECT_EQ(first->buttons.contains(QStringLiteral("Load Now")), c.lines >= 1);
            if (c.lines >= 1) {
                EXPECT_EQ(first->defaultButton, QStringLiteral("Load Now"));
            }
        } else {
            // On failure or cancellation the box shows the summary's error text unchanged.
            EXPECT_EQ(first->text, c.error);
        }
        if (!c.warnings.isEmpty()) {
            EXPECT_EQ(first->icon, QMessageBox::Warning);
            // The count covers all 25 warnings, while the details below hold eleven lines: the
            // first ten and a closing remark.
            EXPECT_EQ(first->informative, QStringLiteral("25 warnings were recorded during import."));
            QStringList shown = warnings.mid(0, 10);
            shown.append(QStringLiteral("...additional warnings not shown."));
            EXPECT_EQ(first->detailed, shown.join(QLatin1Char('\n')));
        } else if (c.error.isEmpty()) {
            EXPECT_EQ(first->icon, QMessageBox::Information);
        }
    }
    // Without this, later tests in the same process would still go through the recording launcher.
    setNewProjectLauncher({});
}

TEST(NewProjectImport, CancelInTheImportDialogEndsQuietly)
{
    bool progressSeen = false;
    onModal("ui::ImportDialog", [&progressSeen](QWidget* modal) {
        // The zero timer runs when the event loop turns again, after the reject() below, so it
        // looks at what follows the import dialog and not at the dialog itself.
        QTimer::singleShot(0, [&progressSeen] {
            progressSeen = QApplication::activeModalWidget()
                           && QApplication::activeModalWidget()->inherits("ui::ImportProgressDialog");
        });
        static_cast<QDialog*>(modal)->reject();
    });
    // No source file is given, and backing out counts as a normal end with code 0.
    EXPECT_EQ(runNewProjectImport(QString()), 0);
    EXPECT_FALSE(progressSeen);
}

// A generated survey of 4 lines of 200 stations goes through the dialog into a new project.
TEST(NewProjectImport, SurveyCsvBecomesAProjectThatCanBeOpened)
{
    // The folder and everything in it are deleted when the test ends, so the project has to be
    // loaded within the test.
    QTemporaryDir dir;
    surveygen::Options options;
    options.seed = 11;
    options.lines = 4;
    options.stations = 200;
    options.components = 1;
    options.gates = 20;
    options.writeGdf2 = false;
    options.outputDirectory = dir.filePath(QStringLiteral("survey"));
    // The rest of the test needs the generated file, hence an assertion that stops here.
    ASSERT_TRUE(surveygen::generateSurvey(options).ok);
    const QString csv = surveygen::outputFiles(options).csv;
    // Built from the same options as the file just written, so its gate times are the ones to
    // enter for that survey.
    const surveygen::SurveyModel model(options);
    QList<double> times(model.gateTimesMs().begin(), model.gateTimesMs().end());
    const QString output = dir.filePath(QStringLiteral("project"));

    const std::shared_ptr<Launches> launches = recordLaunches();
    onModal("ui::ImportDialog", [output, times](QWidget* modal) {
        auto* dialog = static_cast<ui::ImportDialog*>(modal);
        dialog->reloadPreview();  // rather than wait for the deferred one
        // Rejecting the dialog lets runNewProjectImport return. Leaving the handler with the
        // dialog still open would block the test.
        if (!dialog->isPreviewLoaded()) {
            ADD_FAILURE() << "no preview";
            dialog->reject();
            return;
        }
        const QStringList fields = dialog->previewFields();
        // Finds the row of a role among the required rows, then the optional ones, and selects the
        // column by its position in the preview's fields. A role without a row changes nothing.
        const auto pick = [&](ImportRole role, const QString& name) {
            for (const auto& rows : {dialog->requiredFieldRows(), dialog->optionalFieldRows()}) {
                for (const ui::ImportDialog::FieldRow& row : rows) {
                    if (row.role == role) {
                        dialog->selectColumnByIndex(row.combo, int(fields.indexOf(name)));
                        return;
                    }
                }
            }
        };
        pick(ImportRole::LineId, QStringLiteral("Line"));
        pick(ImportRole::Easting, QStringLiteral("Easting"));
        pick(ImportRole::Northing, QStringLiteral("Northing"));
        pick(ImportRole::Dem, QStringLiteral("Elevation"));
        // Component 0 gets EMZ_1 as its starting column, and the gate times follow below.
        dialog->selectColumnByIndex(dialog->temComponentRows().at(0).startCombo,
                                    int(fields.indexOf(QStringLiteral("EMZ_1"))));
        dialog->setComponentTimes(0, times);
        dialog->addAllAuxiliaryRows();
        auto* outputEdit = dialog->findChild<QLineEdit*>(QStringLiteral("outputPathEdit"));
        outputEdit->setText(output);
        // setText() emits textChanged but not textEdited, so the signal is sent by hand to make
        // the path count as typed by the user.
        emit outputEdit->textEdited(output);
        // The progress dialog is up next: picture it once lines come in.
        onModal("ui::ImportProgressDialog", [](QWidget* progress) {
            EXPECT_FALSE(static_cast<ui::ImportProgressDialog*>(progress)->statusText().trimmed().isEmpty());
            testsupport::saveScreenshot(progress, QStringLiteral("new_project_import_progress"));
        });
        // The click comes last because it starts the import, and the handler for the progress
        // window must be waiting by then.
        dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    });
    auto box = std::make_shared<BoxSeen>();
    // Armed from the first turn of the event loop inside runNewProjectImport, so it is registered
    // after the handler for the import dialog.
    QTimer::singleShot(0, [box] { answerBox(box, QStringLiteral("Load Now")); });
    EXPECT_EQ(runNewProjectImport(csv), 0);
    EXPECT_EQ(box->title, QStringLiteral("Import Complete")) << box->text.toStdString();
    // Both sizes are asserted because first() and at(1) below need the elements to exist.
    ASSERT_EQ(launches->calls.size(), 1);
    ASSERT_EQ(launches->calls.first().size(), 2);
    const QString archive = launches->calls.first().at(1);
    // Loading from the launched path checks two things at once: that the project was written, and
    // that the restarted program is pointed at it.
    const testsupport::SurveyDataset project = testsupport::loadSurveyDataset(archive);
    ASSERT_TRUE(project.ok) << project.error.toStdString();
    ASSERT_EQ(project.dataset.lines.size(), 4);
    int stations = 0;
    for (const core::Line& line : project.dataset.lines)
        stations += int(line.stations.size());
    // 4 lines of 200 stations.
    EXPECT_EQ(stations, 800);
    setNewProjectLauncher({});
}

// An inversion whose depth channel holds layer thicknesses, through the dialog as a user leaves it
// (depths below ground when negative): the layers are the running sums of the thicknesses.
TEST(NewProjectImport, AModelGivenAsThicknessesKeepsItsLayerDepths)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("project"));
    const std::shared_ptr<Launches> launches = recordLaunches();
    onModal("ui::ImportDialog", [output](QWidget* modal) {
        auto* dialog = static_cast<ui::ImportDialog*>(modal);
        dialog->reloadPreview();
        if (!dialog->isPreviewLoaded()) {
            ADD_FAILURE() << "no preview";
            dialog->reject();
            return;
        }
        // Returns the combo box of a role, or null when neither the required nor the optional rows
        // have it.
        const auto picker = [&](ImportRole role) -> QComboBox* {
            for (const auto& rows : {dialog->requiredFieldRows(), dialog->optionalFieldRows()})
                for (const ui::ImportDialog::FieldRow& row : rows)
                    if (row.role == role)
                        return row.combo;
            return nullptr;
        };
        dialog->selectColumnByName(picker(ImportRole::LineId), QStringLiteral("Line"));
        dialog->selectColumnByName(picker(ImportRole::Easting), QStringLiteral("Easting"));
        dialog->selectColumnByName(picker(ImportRole::Northing), QStringLiteral("Northing"));
        dialog->selectColumnByName(picker(ImportRole::Dem), QStringLiteral("Elevation"));
        dialog->selectColumnByName(picker(ImportRole::CdiConductivity), QStringLiteral("COND_1"));
        dialog->selectColumnByName(dialog->findChild<QComboBox*>(QStringLiteral("cdiDepthField")),
                                   QStringLiteral("THK_1"));
        auto* type = dialog->findChild<QComboBox*>(QStringLiteral("cdiDepthFieldType"));
        auto* sign = dialog->findChild<QComboBox*>(QStringLiteral("cdiDepthSign"));
        // Checked before the type changes, to pin down the setting a user would leave untouched.
        EXPECT_EQ(sign->currentText(), QStringLiteral("Depth is below ground when negative"));
        type->setCurrentIndex(type->findText(QStringLiteral("Thickness")));
        // The sign choice applies to depths, so picking Thickness has to disable it.
        EXPECT_FALSE(sign->isEnabled());
        auto* outputEdit = dialog->findChild<QLineEdit*>(QStringLiteral("outputPathEdit"));
        outputEdit->setText(output);
        emit outputEdit->textEdited(output);
        // Switching tabs serves the picture; a dialog without a tab widget skips it.
        if (auto* tabs = dialog->findChild<QTabWidget*>())
            tabs->setCurrentIndex(1);  // Fields, where the depth controls are
        testsupport::saveScreenshot(dialog, QStringLiteral("new_project_import_thickness_model"));
        dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    });
    auto box = std::make_shared<BoxSeen>();
    QTimer::singleShot(0, [box] { answerBox(box, QStringLiteral("Load Now")); });
    EXPECT_EQ(runNewProjectImport(testsupport::thicknessModelCsv()), 0);
    // Cleared before the assertions, which may leave the test early. The record stays readable
    // because the test holds its own share.
    setNewProjectLauncher({});
    EXPECT_EQ(box->title, QStringLiteral("Import Complete")) << box->text.toStdString();
    // The import reports no repairs: nothing was clamped.
    EXPECT_EQ(box->icon, QMessageBox::Information) << box->detailed.toStdString();
    ASSERT_EQ(launches->calls.size(), 1);
    const testsupport::SurveyDataset project = testsupport::loadSurveyDataset(launches->calls.first().at(1));
    ASSERT_TRUE(project.ok) << project.error.toStdString();
    // An empty text means the depths agree; otherwise the comparison prints the mismatch.
    EXPECT_EQ(testsupport::thicknessModelDepthMismatch(project.dataset).toStdString(), "");
}

// Project > New starts the program on the source (`--new`), which runs this. A new project's files
// wait on the disk's syncs (seconds on a busy disk): the wait runs on the import's own thread while
// the progress window stays live.
TEST(NewProjectImport, AGdf2NewProjectWaitsForTheDiskOffTheGuiThread)
{
    QTemporaryDir dir;
    surveygen::Options options;
    options.seed = 3;
    options.lines = 1;
    options.stations = 38;
    // This test reads the .dat file and its configuration, so no CSV is needed.
    options.writeCsv = false;
    options.outputDirectory = dir.filePath(QStringLiteral("survey"));
    ASSERT_TRUE(surveygen::generateSurvey(options).ok);
    const surveygen::OutputFiles files = surveygen::outputFiles(options);
    const QString output = dir.filePath(QStringLiteral("project"));

    // Counted up on the GUI thread and read from the import's thread, hence atomic.
    std::atomic<int> ticks{0};
    QTimer ticker;
    // Five ticks take about 100 ms while the event loop is free to run, and none arrive while it
    // is blocked.
    ticker.setInterval(20);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start();
    std::atomic<bool> waitedOnGuiThread{false};
    std::atomic<bool> loopTurnedWhileWaiting{false};
    // The hook refers to local variables, so it has to be removed before the test ends.
    qirdata::detail::setArchiveWriteOutWaitForTests([&] {
        // On the GUI thread no tick could arrive during the sleep below, so the wait would run its
        // full length for nothing. The fault is noted and the hook returns.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            waitedOnGuiThread = true;
            return;
        }
        // The slow disk: this wait lasts until the window has turned its event loop a few times.
        const int from = ticks.load();
        // Ends when five more ticks have come, for example at 12 after starting from 7, or after
        // 3000 sleeps of 10 ms, about 30 seconds, so a frozen window fails the test without
        // hanging it.
        for (int i = 0; i < 3000 && ticks.load() < from + 5; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Each wait overwrites the flag, so the last one decides.
        loopTurnedWhileWaiting = ticks.load() >= from + 5;
    });

    const std::shared_ptr<Launches> launches = recordLaunches();
    onModal("ui::ImportDialog", [output, files](QWidget* modal) {
        auto* dialog = static_cast<ui::ImportDialog*>(modal);
        dialog->reloadPreview();
        QString error;
        // A failed load is reported but does not leave the handler, so the import button is still
        // clicked and the dialog does not stay open.
        EXPECT_TRUE(dialog->loadConfigFile(files.gdf2Config, &error)) << error.toStdString();
        auto* outputEdit = dialog->findChild<QLineEdit*>(QStringLiteral("outputPathEdit"));
        outputEdit->setText(output);
        emit outputEdit->textEdited(output);
        dialog->findChild<QPushButton*>(QStringLiteral("importButton"))->click();
    });
    auto box = std::make_shared<BoxSeen>();
    QTimer::singleShot(0, [box] { answerBox(box, QStringLiteral("Load Now")); });
    EXPECT_EQ(runNewProjectImport(files.dat), 0);
    // Removed straight after the import, while the counters it refers to still exist.
    qirdata::detail::setArchiveWriteOutWaitForTests({});
    setNewProjectLauncher({});

    EXPECT_FALSE(waitedOnGuiThread.load()) << "the import waited for the disk on the GUI thread";
    // Also shows that the hook ran: the flag above would stay false without any wait, whereas this
    // one needs a wait on another thread with the event loop turning.
    EXPECT_TRUE(loopTurnedWhileWaiting.load());
    EXPECT_EQ(box->title, QStringLiteral("Import Complete")) << box->text.toStdString();
    ASSERT_EQ(launches->calls.size(), 1);
    const testsupport::SurveyDataset project = testsupport::loadSurveyDataset(launches->calls.first().at(1));
    ASSERT_TRUE(project.ok) << project.error.toStdString();
    ASSERT_EQ(project.dataset.lines.size(), 1);
    EXPECT_EQ(project.dataset.lines.first().stations.size(), 38);
}
