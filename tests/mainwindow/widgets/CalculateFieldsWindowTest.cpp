// Processing > Calculate Fields... on a generated survey, and the install of calculated lines.
#include "ModalWatcher.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/commands/CalculateFieldsCommands.h"
#include "core/WorkerThreads.h"
#include "SurveyWindowFixture.h"

#include "export/CalculateFieldsEngine.h"

#include "common/Screenshot.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "export/CalculatedFields.h"
#include "export/ui/CalculateFieldsDialog.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QRadioButton>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <bit>
#include <tuple>

namespace shelltest {
namespace {

// True only when every station of the line has the channel. A line without stations gives false,
// so a line that is not in memory cannot pass as calculated.
bool hasChannel(const core::Line& line, const QString& name)
{
    if (line.stations.isEmpty())
        return false;
    for (const core::Station& station : line.stations) {
        if (stationAuxChannelIndex(station, name) < 0)
            return false;
    }
    return true;
}

// Looks the menu up by object name and compares the entry's text exactly, dots included. Entries
// of submenus are not searched, and null comes back when nothing matches.
QAction* processingEntry(MainWindow* window, const QString& text)
{
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
        if (menu->objectName() != QLatin1String("ProcessingMenu"))
            continue;
        for (QAction* action : menu->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

// Exact equality, NaN included: the first difference of two stations' series lists, or empty.
bool sameBits(double a, double b)
{
    // Comparing the bits lets a NaN equal the same NaN, which == would deny. It is also stricter
    // than ==, since 0.0 and -0.0 count as different.
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}

QString seriesDifference(const QList<core::StationSeries>& got, const QList<core::StationSeries>& want)
{
    // The size is settled first, so the loop below can index both lists with the same i.
    if (got.size() != want.size())
        return QStringLiteral("%1 series, expected %2").arg(got.size()).arg(want.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const core::StationSeries& a = got.at(i);
        const core::StationSeries& b = want.at(i);
        bool samples = a.samples.size() == b.samples.size();
        // The flag is part of the loop condition: lists of different length never enter the loop,
        // so at(k) stays in range, and the first unequal sample ends it.
        for (qsizetype k = 0; samples && k < a.samples.size(); ++k)
            samples = sameBits(a.samples.at(k).x(), b.samples.at(k).x()) && sameBits(a.samples.at(k).y(), b.samples.at(k).y());
        if (a.kind != b.kind || a.name != b.name || a.source != b.source || !samples || a.metadata != b.metadata)
            return QStringLiteral("series %1 (%2) differs").arg(i).arg(b.name);
    }
    return {};
}

}  // namespace

class CalculateFieldsWindowTest : public SurveyWindowTest {};

// Lines computed side by side in the window give every station the series list one pass of the
// engine over all lines gives, and the same counts and first skip.
TEST_F(CalculateFieldsWindowTest, RunOnSeveralThreadsMatchesOnePassOfTheEngine)
{
    constexpr int kLines = 12;
    constexpr int kStations = 1000;
    // Asks the same function and limit that decide the thread count, here for 12 x 1000 = 12000
    // stations. With fewer than two threads the comparison would prove nothing about parallel
    // work, so the test is skipped.
    if (core::workerThreadsFor(qint64(kLines) * kStations, mainwindow::kCalculateStationsPerThread) < 2)
        GTEST_SKIP() << "one core: the run takes no second thread";
    MainWindow* window = openSurveyFolder(makeSurvey(kLines, kStations), QSize(1280, 720));
    core::DataModel* model = window->dataModel();
    // Two lines skip a station each for different reasons: the first one's reason is reported.
    core::ProjectDataset edited = model->dataset();
    for (const auto& [line, station, drop] : {std::tuple{9, 2, false}, std::tuple{3, 5, true}}) {
        core::Station& s = edited.lines[line].stations[station];
        const int tx = stationAuxChannelIndex(s, QStringLiteral("TxHeight"));
        ASSERT_GE(tx, 0);
        if (drop)
            s.series.removeAt(tx);
        else
            s.series[tx].samples.clear();
    }
    model->replaceDataset(edited);
    // Gives up this copy's share of the implicitly shared lists, so it neither keeps old data
    // alive nor causes extra copies when the lines are written.
    edited = {};
    QAction* entry = processingEntry(window, QStringLiteral("Calculate Fields..."));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    auto* dialog = window->findChild<CalculateFieldsDialog*>();
    ASSERT_NE(dialog, nullptr);

    // One run of the dialog. The operator, b and constant are used only when advanced is false; an
    // empty b selects the constant as the right-hand side.
    struct Case {
        const char* a;
        CalculatedFieldOperator op;
        const char* b;  // empty: the constant
        double constant;
        bool advanced;
        const char* output;
    };
    // The order matters: the third case writes to TXH_PLUS10, which exists only because the first
    // case has run.
    const Case cases[] = {
        {"TxHeight", CalculatedFieldOperator::Add, "", 10.0, false, "TXH_PLUS10"},
        // MagTMI has nulls: skipped stations, and the first skip of the first line that has one.
        {"MagTMI", CalculatedFieldOperator::Multiply, "TxHeight", 0.0, false, "MAG_TIMES_TXH"},
        // Rewrites a channel the first case created.
        {"TxCurrent", CalculatedFieldOperator::Subtract, "", 0.5, false, "TXH_PLUS10"},
        {"TxHeight", CalculatedFieldOperator::Assign, "", 0.0, true, "TXH_4DIFF"},
    };
    // Matches the start of the entry, so an entry may carry more text after the channel name. The
    // assertion inside a lambda leaves only the lambda; on a missing entry the test records a
    // failure and goes on with the old selection.
    const auto choose = [dialog](const char* combo, const char* text) {
        auto* box = dialog->findChild<QComboBox*>(QLatin1String(combo));
        const int i = box->findText(QLatin1String(text), Qt::MatchStartsWith);
        ASSERT_GE(i, 0) << combo << " " << text;
        box->setCurrentIndex(i);
    };
    // Message boxes are confirmed, and other modal widgets such as the progress dialog are left
    // alone to run their course.
    const auto answerBoxes = [](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            answerBox(box, QMessageBox::Ok);
    };

    // Cancelled as soon as the computation shows its progress: the helpers stop, nothing is
    // installed and the project's lines are the very ones from before.
    {
        choose("fieldA", "TxHeight");
        dialog->findChild<QComboBox*>(QStringLiteral("rhsKind"))->setCurrentIndex(1);
        dialog->findChild<QLineEdit*>(QStringLiteral("basicOutput"))->setText(QStringLiteral("CANCELLED"));
        // This copy shares its station lists with the model. The sharing is what the check after
        // the cancel relies on, so it must be taken before the click.
        const core::ProjectDataset before = model->dataset();
        QSignalSpy changes(model, &core::DataModel::projectDatasetChanged);
        // A zero-interval timer fires whenever the event loop is idle, also while the run is busy
        // behind the click. It looks for the progress dialog by the start of its label, so
        // progress shown for another stage is not cancelled.
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [window] {
            for (QProgressDialog* progress : window->findChildren<QProgressDialog*>())
                if (progress->labelText().startsWith(QStringLiteral("Calculating line")))
                    progress->cancel();
        });
        cancel.start(0);
        ModalWatcher watcher(answerBoxes);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("calculate")), Qt::LeftButton);
        watcher.stop();
        cancel.stop();
        ASSERT_FALSE(watcher.seen.isEmpty());
        // The watcher notes a box as title, a bar and then the text, so this checks both parts of
        // the last message.
        EXPECT_EQ(watcher.seen.last(), QStringLiteral("Calculate Fields|Calculation cancelled."));
        EXPECT_EQ(changes.count(), 0);
        for (qsizetype l = 0; l < before.lines.size(); ++l) {
            // Still sharing the same buffer is stronger than equal values: it shows that the lines
            // were not even replaced by identical copies.
            EXPECT_TRUE(model->dataset().lines.at(l).stations.isSharedWith(before.lines.at(l).stations));
            EXPECT_FALSE(hasChannel(before.lines.at(l), QStringLiteral("CANCELLED")));
        }
        // The button must be usable again after a cancel, as the cases below press it in the same
        // dialog.
        EXPECT_TRUE(dialog->findChild<QPushButton*>(QStringLiteral("calculate"))->isEnabled());
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Describes the same run twice: the operation is filled in for the engine while the
        // dialog's fields are set to match, so both sides compute from equal input.
        CalculateFieldsOperation operation;
        operation.targetField = QLatin1String(c.output);
        operation.inputA = QLatin1String(c.a);
        operation.advanced = c.advanced;
        dialog->findChild<QTabWidget*>(QStringLiteral("operationTabs"))->setCurrentIndex(c.advanced ? 1 : 0);
        if (c.advanced) {
            operation.algorithm = CalculatedFieldAlgorithm::FourthDifference;
            // Uses the enum value as the combo index, so the entries must stand in the order of
            // the enum. The operator below is found through its item data and does not depend on
            // the order.
            dialog->findChild<QComboBox*>(QStringLiteral("algorithm"))->setCurrentIndex(int(operation.algorithm));
            choose("inputA", c.a);
            dialog->findChild<QLineEdit*>(QStringLiteral("advancedOutput"))->setText(operation.targetField);
        } else {
            operation.op = c.op;
            // An empty string starts with the terminator, so !*c.b is true for the cases that use
            // the constant.
            operation.constantMode = !*c.b;
            operation.constant = c.constant;
            operation.inputB = QLatin1String(c.b);
            choose("fieldA", c.a);
            auto* op = dialog->findChild<QComboBox*>(QStringLiteral("operator"));
            op->setCurrentIndex(op->findData(int(c.op)));
            dialog->findChild<QComboBox*>(QStringLiteral("rhsKind"))->setCurrentIndex(operation.constantMode ? 1 : 0);
            if (operation.constantMode)
                dialog->findChild<QLineEdit*>(QStringLiteral("constant"))->setText(QString::number(c.constant));
            else
                choose("fieldB", c.b);
            dialog->findChild<QLineEdit*>(QStringLiteral("basicOutput"))->setText(operation.targetField);
        }

        // Copied from the model before the click, so it holds the results of the earlier cases
        // too. The engine writes to the copy, and copy-on-write keeps those writes out of the
        // model.
        core::ProjectDataset expected = model->dataset();
        CalculateFieldsStats stats;
        // An empty selection stands for all lines here, which makes this the single pass that the
        // threaded run is compared with.
        const QList<int> all = resolveLineIndices(expected, {});
        const FieldReferenceMap map = buildFieldReferenceMap(expected);
        ASSERT_TRUE(c.advanced ? applyAdvancedOperation(expected, operation, all, map, stats)
                               : applyBasicOperation(expected, operation, all, map, stats));
        // If no station were modified, the comparison below could pass with nothing calculated.
        ASSERT_GT(stats.modified, 0);
        if (QLatin1String(c.a) == QLatin1String("TxHeight") || QLatin1String(c.b) == QLatin1String("TxHeight")) {
            EXPECT_EQ(stats.firstIssue, QStringLiteral("Field 'TxHeight' is not available on this station."));
        }

        ModalWatcher watcher(answerBoxes);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("calculate")), Qt::LeftButton);
        watcher.stop();
        ASSERT_FALSE(watcher.seen.isEmpty());
        // The text is rebuilt from the engine's own counts, so the window must add up the stations
        // of its threads to the same totals. The line with the skip reason is present only if a
        // station was skipped for one.
        QString summary = QStringLiteral("Calculate Fields|Updated %1 station value(s).\nSkipped %2 station(s).")
                              .arg(stats.modified)
                              .arg(stats.skipped);
        summary += QStringLiteral("\n\nChanges are session-only until explicitly exported/saved.");
        if (!stats.firstIssue.isEmpty())
            summary += QStringLiteral("\n\nFirst skipped reason: %1").arg(stats.firstIssue);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(watcher.seen.last().toStdString(), summary.toStdString());

        const core::ProjectDataset& got = model->dataset();
        ASSERT_EQ(got.lines.size(), expected.lines.size());
        for (qsizetype l = 0; l < got.lines.size(); ++l) {
            const QList<core::Station>& stations = got.lines.at(l).stations;
            ASSERT_EQ(stations.size(), expected.lines.at(l).stations.size());
            for (qsizetype k = 0; k < stations.size(); ++k) {
                const QString difference =
                    seriesDifference(stations.at(k).series, expected.lines.at(l).stations.at(k).series);
                // Stops at the first station that differs; with 12000 stations, going on could
                // bury the cause under thousands of messages.
                ASSERT_TRUE(difference.isEmpty()) << "line " << l << " station " << k << ": " << difference.toStdString();
            }
        }
    }
    dialog->close();
    // The window's remembered settings (the Advanced tab here) would carry into the next test.
    calculateFieldsSessionState() = CalculateFieldsSessionState{};
}

TEST_F(CalculateFieldsWindowTest, MenuOpensTheToolWindowAndCalculateInstallsOnce)
{
    MainWindow* window = openSurveyFolder(makeSurvey(4, 60), QSize(1280, 720));
    core::DataModel* model = window->dataModel();

    // A selected line that is not in memory is loaded before the run and computed too.
    core::ProjectDataset unloaded = model->dataset();
    // A line with an empty station list stands for one that has not been read into memory yet.
    unloaded.lines[1].stations.clear();
    model->replaceDataset(unloaded);

    QAction* entry = processingEntry(window, QStringLiteral("Calculate Fields..."));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    auto* dialog = window->findChild<CalculateFieldsDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Calculate Fields..."));
    // The dialog must not block the window, so it is neither modal nor the active modal widget.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A second trigger must reuse the open dialog, so the window still has one child of this type.
    entry->trigger();
    EXPECT_EQ(window->findChildren<CalculateFieldsDialog*>().size(), 1);

    auto* fieldA = dialog->findChild<QComboBox*>(QStringLiteral("fieldA"));
    fieldA->setCurrentIndex(fieldA->findText(QStringLiteral("Z")));
    dialog->findChild<QComboBox*>(QStringLiteral("operator"))->setCurrentIndex(1);
    // Index 1 of rhsKind is the constant, so no second channel has to be chosen. The constant
    // itself is left as the dialog offers it.
    dialog->findChild<QComboBox*>(QStringLiteral("rhsKind"))->setCurrentIndex(1);
    dialog->findChild<QLineEdit*>(QStringLiteral("basicOutput"))->setText(QStringLiteral("Z_PLUS_ONE"));

    // Attached after the test's own replaceDataset, so only the changes made by the run are
    // counted.
    QSignalSpy changes(model, &core::DataModel::projectDatasetChanged);
    ModalWatcher watcher([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            answerBox(box, QMessageBox::Ok);
    });
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("calculate")), Qt::LeftButton);
    watcher.stop();
    ASSERT_FALSE(watcher.seen.isEmpty());
    EXPECT_TRUE(watcher.seen.last().startsWith(QStringLiteral("Calculate Fields|Updated "))) << watcher.seen.join('\n').toStdString();
    // The loading stage installs the missing line, then the result is installed once.
    EXPECT_EQ(changes.count(), 2);
    for (const core::Line& line : model->dataset().lines)
        EXPECT_TRUE(hasChannel(line, QStringLiteral("Z_PLUS_ONE"))) << line.name.toStdString();
    // This flag tells the window that it holds calculated values which have not been saved.
    EXPECT_TRUE(window->project().calculatedFieldsInMemory());
    dialog->close();
}

// Calculated fields exported with the whole project count as saved: Project > Packager... and
// closing the window ask nothing about them afterwards.
TEST_F(CalculateFieldsWindowTest, AWholeProjectExportKeepsTheFieldsSoNothingAsksToDiscardThem)
{
    MainWindow* window = openSurveyFolder(makeSurvey(6, 40), QSize(1280, 720));
    // As an archive project opens: lines are read when a view or a command needs them.
    core::ProjectDataset placeholders = window->dataModel()->dataset();
    // Starts at 1: the first line keeps its stations and the others become placeholders.
    for (int i = 1; i < placeholders.lines.size(); ++i)
        placeholders.lines[i].stations.clear();
    window->dataModel()->replaceDataset(placeholders);
    QAction* calculate = processingEntry(window, QStringLiteral("Calculate Fields..."));
    ASSERT_NE(calculate, nullptr);
    calculate->trigger();
    auto* dialog = window->findChild<CalculateFieldsDialog*>();
    ASSERT_NE(dialog, nullptr);
    auto* fieldA = dialog->findChild<QComboBox*>(QStringLiteral("fieldA"));
    fieldA->setCurrentIndex(fieldA->findText(QStringLiteral("Z")));
    dialog->findChild<QComboBox*>(QStringLiteral("operator"))->setCurrentIndex(1);
    dialog->findChild<QComboBox*>(QStringLiteral("rhsKind"))->setCurrentIndex(1);
    dialog->findChild<QLineEdit*>(QStringLiteral("basicOutput"))->setText(QStringLiteral("HEIGHT_FT"));
    {
        ModalWatcher watcher([](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                answerBox(box, QMessageBox::Ok);
        });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("calculate")), Qt::LeftButton);
    }
    // Needed for the end of the test to mean anything: the flag has to be set here for its being
    // cleared later to say something about the export.
    ASSERT_TRUE(window->project().calculatedFieldsInMemory());

    // Export > Project Archive..., scope All, Export, then No to opening it.
    QAction* archive = nullptr;
    for (QAction* action : window->findChild<QMenu*>(QStringLiteral("ExportMenu"))->actions())
        if (action->text() == QStringLiteral("Project Archive..."))
            archive = action;
    ASSERT_NE(archive, nullptr);
    const QString destination = temp.filePath(QStringLiteral("exported"));
    ASSERT_TRUE(QDir().mkpath(destination));
    ModalWatcher exporting([&](QWidget* modal) {
        // Message boxes and progress dialogs are QDialogs too, so the order of the casts matters:
        // boxes are answered first and progress dialogs are excluded, which leaves the export
        // chooser. Only the question about opening the archive gets No.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            answerBox(box, box->objectName() == QStringLiteral("OpenExportedArchiveQuestion") ? QMessageBox::No
                                                                                               : QMessageBox::Ok);
        } else if (auto* chooser = qobject_cast<QDialog*>(modal); chooser && !qobject_cast<QProgressDialog*>(modal)) {
            chooser->findChild<QLineEdit*>(QStringLiteral("ExportDestination"))->setText(destination);
            // The scope is expected to be on All already and is not set here. If it is not, the
            // assertion leaves the handler before the export is started.
            ASSERT_TRUE(chooser->findChild<QRadioButton*>(QStringLiteral("ExportAllLines"))->isChecked());
            // The click is queued, not made directly, so that this handler has returned before the
            // dialog accepts and the export begins.
            QTimer::singleShot(0, chooser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                               &QPushButton::click);
        }
    });
    archive->trigger();
    exporting.stop();
    // On failure the messages seen during the export are printed, as they are the likeliest place
    // to find the cause.
    ASSERT_TRUE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("project.archive"))))
        << exporting.seen.join('\n').toStdString();

    // Project > Packager...: the packager's own dialog, and no question about the fields.
    ModalWatcher packaging([](QWidget* modal) {
        // A question, should one appear, is declined, and the packager's own dialog is rejected
        // from the event loop once the handler has returned, so no package is made.
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            answerBox(box, QMessageBox::Cancel);
        else if (auto* packager = qobject_cast<QDialog*>(modal))
            QTimer::singleShot(0, packager, &QDialog::reject);
    });
    window->findChild<QAction*>(QStringLiteral("actionProjectPackager"))->trigger();
    // Both halves are needed: without the first, the wait could end before a dialog has opened,
    // and without the second, while one is still on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !packaging.seen.isEmpty() && !QApplication::activeModalWidget(); }, 20000));
    packaging.stop();
    // An entry begins with the title of the box, so comparing its start finds the discard question
    // whatever its text says.
    for (const QString& seen : packaging.seen)
        EXPECT_FALSE(seen.startsWith(QStringLiteral("Discard Calculated Fields?"))) << seen.toStdString();
    EXPECT_FALSE(window->project().calculatedFieldsInMemory());
    dialog->close();
}

TEST_F(CalculateFieldsWindowTest, InstallKeepsLinesLoadedMeanwhileAndRefusesAnotherProject)
{
    MainWindow* window = openSurveyFolder(makeSurvey(3, 40), QSize(1280, 720));
    core::DataModel* model = window->dataModel();
    // Noted before the copy is taken. The number names the load that the copy belongs to, and the
    // install is accepted or refused by it.
    const int generation = window->projectController()->loadGeneration();

    // The run's copy: line 2 not in memory when it was taken, line 0 computed.
    core::ProjectDataset computed = model->dataset();
    const core::Line loadedLine2 = computed.lines.at(2);
    computed.lines[2].stations.clear();
    for (core::Station& station : computed.lines[0].stations) {
        CalculatedFieldValue value;
        value.scalar = 1.0;
        ASSERT_TRUE(assignCalculatedField(station, QStringLiteral("att:ONE"), QStringLiteral("ONE"), value, nullptr));
    }

    QSignalSpy changes(model, &core::DataModel::projectDatasetChanged);
    QStringList labels;
    ASSERT_TRUE(window->commandModules().calculateFieldsCommands().installCalculatedLines(generation, computed, {0},
                                                   [&labels](int, int, const QString& label) { labels.append(label); }));
    // One install gives one change signal, however many stations the line has.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(hasChannel(model->dataset().lines.at(0), QStringLiteral("ONE")));
    EXPECT_EQ(model->dataset().lines.at(2).stations.size(), loadedLine2.stations.size());
    EXPECT_EQ(labels.first(), QStringLiteral("Applying calculated values..."));

    // After a reload the copy belongs to another load: nothing is installed.
    window->project().loadData(false);
    // The reload goes on after loadData returns, so the test waits up to 20 seconds until neither
    // the project load nor the hydration is running.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !window->projectController()->projectLoadInProgress()
                   && !window->projectController()->hydrationRunning();
        },
        20000));
    // Forgets the signals of the reload itself, so that a count of 0 afterwards speaks for the
    // refused install.
    changes.clear();
    // Passes the number of the earlier load with the same computed copy. The progress callback is
    // optional and left out.
    EXPECT_FALSE(window->commandModules().calculateFieldsCommands().installCalculatedLines(generation, computed, {0}));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(hasChannel(model->dataset().lines.at(0), QStringLiteral("ONE")));
}

}  // namespace shelltest
