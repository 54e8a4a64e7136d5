/*
 * Runs the decay analysis command from opening its dialog to the finished channels, CSV file,
 * history entry and closing message. Small synthetic lines make the expected values easy to work
 * out by hand. The context stands in for the main window: it loads the unread line on request and
 * can fail, cancel or change the project at a chosen moment. The fixture answers the message boxes
 * and keeps their texts, so a run needs no user. The failure tests compare the dataset revision,
 * channels, CSV file and history to show that a stopped run left nothing behind.
 */
#include "TestCommandContext.h"

#include "common/FileBytes.h"
#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/DecayAnalysisCommands.h"
#include "mainwindow/commands/ViewWindows.h"
#include "views/profile/widgets/DecayAnalysisDialog.h"
#include "common/MessageBoxButtons.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Builds a station with one Z series of four gates. A negative one has the samples -0.01, -0.02,
// -0.03 and -0.04, the others a constant 1.0. The sample x is the gate index, while the times are
// in the metadata.
core::Station decayStation(double value, bool negative)
{
    core::Station station;
    station.station = value;
    station.easting = 500000.0 + value;
    station.northing = 7000000.0;
    core::StationSeries series;
    series.name = QStringLiteral("Z");
    series.metadata.insert(QStringLiteral("component"), QStringLiteral("Z"));
    series.metadata.insert(QStringLiteral("times_msec"), QVariantList{0.5, 1.0, 2.0, 4.0});
    for (int g = 0; g < 4; ++g)
        series.samples.append(QPointF(g, negative ? -0.01 * (g + 1) : 1.0));
    station.series.append(series);
    return station;
}

// One station per flag, placed at 100, 200, 300 and so on. An empty list gives a line without
// stations, which is how an unread line looks to the context below.
core::Line decayLine(const QString& id, const QList<bool>& negatives)
{
    core::Line line;
    line.id = id;
    for (int s = 0; s < negatives.size(); ++s)
        line.stations.append(decayStation(100.0 * (s + 1), negatives.at(s)));
    return line;
}

// Line L2 is listed but not read until the command asks for every line; `onAttach` runs once
// the lines are in (the point where the run takes its copy).
// Counts the times the profile is asked to shade the analysis anew.
class CountingProfile : public mainwindow::ProfileView {
public:
    void setLineSelectorVisible(bool) override {}
    void setDecayPlotAvailable(bool) override {}
    void setLinkedCursor(double, double, double) override {}
    void updateStationReadout() override {}
    void rebuildPlots() override {}
    void handleDecayAnalysisPreviewChanged() override { ++refreshes; }
    QList<ui::ProfileLegendEntry> legendEntries() const override { return {}; }
    int refreshes = 0;
};

// Loading has three outcomes, chosen by the test: cancelled, failed with a message, or L2 filled
// in.
class DecayLinesContext : public commandtest::TestCommandContext {
public:
    bool loadLines(const QList<int>& lines, const std::function<bool(int, int)>& progress, QString* error) override
    {
        calls << QStringLiteral("load %1").arg(lines.isEmpty() ? QStringLiteral("all") : QStringLiteral("some"));
        if (cancelLoad) {
            // Presses cancel on the run's own progress dialog if there is one, so the answer
            // returned by progress() is the command's reaction to that cancel.
            if (auto* dialog = parent.findChild<QProgressDialog*>())
                dialog->cancel();
            return progress(0, 2);
        }
        if (!failure.isEmpty()) {
            *error = failure;
            return false;
        }
        core::ProjectDataset dataset = model->dataset();
        // L2 is filled in only while it has no stations. A later load then leaves the model alone,
        // and its revision does not move during a run that merely asks for the lines again.
        if (dataset.lines.size() > 1 && dataset.lines[1].stations.isEmpty()) {
            dataset.lines[1] = decayLine(QStringLiteral("L2"), {true, false, true});
            model->setDataset(std::move(dataset));
        }
        return true;
    }
    mainwindow::ProfileView* profileView() const override { return profile; }
    bool attachLineTemSeries(const QString& path) override
    {
        // The hook fires once and is then cleared, so further attachments in the same run do not
        // repeat its effect.
        if (onAttach) {
            onAttach();
            onAttach = nullptr;
        }
        return TestCommandContext::attachLineTemSeries(path);
    }
    QStringList calls;
    mainwindow::ProfileView* profile = nullptr;
    bool cancelLoad = false;
    QString failure;
    std::function<void()> onAttach;
};

class DecayAnalysisCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::ProjectDataset dataset;
        dataset.lines = {decayLine(QStringLiteral("L1"), {true, false, false}), decayLine(QStringLiteral("L2"), {})};
        dataset.linePaths() = {QStringLiteral("/p/L1.xyz"), QStringLiteral("/p/L2.xyz")};
        model.setDataset(std::move(dataset));
        context.model = &model;
        context.folder = temp.path();
        // Dialogs run through the context are accepted without being shown, and message texts are
        // kept in boxes. Boxes that appear as real modals are handled in calculate() and go to the
        // same list.
        context.dialogRunner = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                boxes << box->text();
            return int(QDialog::Accepted);
        };
        csv = temp.filePath("run.csv");
    }
    void TearDown() override
    {
        // The armed steps capture this fixture and must not outlive it.
        testsupport::disarmModalSteps();
        // The dialogs belong to context.parent and would otherwise live until the context is
        // destroyed, which is after commands, since members are destroyed in reverse order.
        for (auto* dialog : context.parent.findChildren<ui::DecayAnalysisDialog*>())
            delete dialog;
    }
    // Opens the dialog with Z chosen, the flag channel and the CSV file asked for.
    ui::DecayAnalysisDialog* openDialog()
    {
        commands.handleDecayAnalysis();
        auto* dialog = context.parent.findChild<ui::DecayAnalysisDialog*>();
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded, null is returned and the caller asserts on it.
        EXPECT_TRUE(dialog);
        if (!dialog)
            return nullptr;
        QTreeWidget* tree = dialog->componentTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            tree->topLevelItem(i)->setCheckState(0, Qt::Checked);
        dialog->auxOutputBox()->setChecked(true);
        dialog->labelEdit()->setText(QStringLiteral("DecayFlag"));
        dialog->exportCsvBox()->setChecked(true);
        dialog->csvPathEdit()->setText(csv);
        return dialog;
    }
    // Presses Calculate; the closing box (with its file-manager button) is answered and recorded.
    void calculate(ui::DecayAnalysisDialog* dialog)
    {
        // Drops the steps of an earlier call, because one test calculates several times.
        testsupport::disarmModalSteps();
        testsupport::onModals([this](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Returning false leaves other modals, such as the progress dialog, unanswered.
            if (!box)
                return false;
            boxes << box->text();
            testsupport::clickButton(box, QMessageBox::Ok);
            return true;
        });
        ASSERT_TRUE(dialog->calculateButton()->isEnabled());
        dialog->calculateButton()->click();
    }
    // Returns the first sample of the named channel, or NaN if the station has none. Since a
    // written but unmatched station holds 0.0, NaN tells "not installed" apart from "no match".
    double channelValue(int line, int station, const QString& name) const
    {
        for (const core::StationSeries& series : model.dataset().lines.at(line).stations.at(station).series)
            if (series.name == name)
                return series.samples.first().y();
        return std::numeric_limits<double>::quiet_NaN();
    }

    QTemporaryDir temp;
    core::DataModel model;
    DecayLinesContext context;
    // The registry refers to the context and the commands to both, so these three must stay
    // declared in this order.
    mainwindow::CommandRegistry registry{context};
    mainwindow::DecayAnalysisCommands commands{context, registry};
    QString csv;
    QStringList boxes;
};

TEST_F(DecayAnalysisCommandsTest, EveryLineIsReadAndTheCompletionCountsOnlyMatchedSeries)
{
    ui::DecayAnalysisDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(context.calls, QStringList{"load all"});
    calculate(dialog);

    // The second line was read before the scan: its stations have the channels too.
    EXPECT_EQ(channelValue(0, 0, "DecayFlag"), 0.04);
    EXPECT_EQ(channelValue(0, 1, "DecayFlag"), 0.0);
    EXPECT_EQ(channelValue(1, 2, "DecayFlag"), 0.04);
    // The flag is the size of the strongest negative sample, 0.04, and the integrated channel the
    // sum of the four sizes: 0.01 + 0.02 + 0.03 + 0.04 = 0.1.
    EXPECT_EQ(channelValue(1, 2, "DecayFlag_Integrated"), 0.1);
    EXPECT_EQ(context.temAttachments.count("/p/L2.xyz"), 2);

    // Six series analysed, three matched: every count the user sees is three.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains("Scan complete for 6 TEM series.\nStrong-negative matches: 3\n"));
    // Cuts out the text between the heading and the next blank line and counts its lines, so the
    // list of matches must agree with the number above it.
    EXPECT_EQ(boxes.first().section("Top matches:\n", 1).section("\n\n", 0, 0).split('\n').size(), 3);
    // Unmatched stations count as changed too, because they receive the value 0.0: six changed,
    // three matched.
    EXPECT_TRUE(boxes.first().contains("updated in memory: 6 stations changed, 3 matched, 0 skipped"));
    EXPECT_TRUE(boxes.first().endsWith("Saved CSV file(s):\n" + csv));
    EXPECT_TRUE(context.statuses.contains("Decay analysis complete: 3 strong-negative matches."));
    ASSERT_EQ(context.history.size(), 1);
    EXPECT_EQ(context.history.first().first, "Decay Analysis");
    EXPECT_EQ(context.history.first().second, "3 matches; auxiliary field=DecayFlag; 6 auxiliary values updated; output=" + csv);
    EXPECT_EQ(testsupport::readFileBytes(csv).count('\n'), 7);  // header and every analysed series
}

TEST_F(DecayAnalysisCommandsTest, EditingTheDialogRedrawsTheProfileShading)
{
    CountingProfile profile;
    context.profile = &profile;
    ui::DecayAnalysisDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // Taken after openDialog(), whose own edits may already have caused refreshes.
    const int before = profile.refreshes;
    // Steps from the current value, because a spin box sends no change signal when it is set to
    // the value it already has.
    dialog->minConsecutiveSpin()->setValue(dialog->minConsecutiveSpin()->value() + 1);
    EXPECT_GT(profile.refreshes, before);
}

TEST_F(DecayAnalysisCommandsTest, AProjectChangedDuringTheRunIsNotOverwritten)
{
    ui::DecayAnalysisDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // A line load landing while the run works on its copy.
    context.onAttach = [this] {
        // The zero timer puts the change off until events are next processed, after the run has
        // taken its copy. Changing the model directly in the hook would put the new name into that
        // copy and leave no conflict to detect.
        QTimer::singleShot(0, &model, [this] {
            core::ProjectDataset changed = model.dataset();
            changed.lines[0].name = QStringLiteral("renamed");
            model.setDataset(std::move(changed));
        });
    };
    calculate(dialog);
    ASSERT_EQ(context.warnings.size(), 1);
    EXPECT_EQ(context.warnings.first().second,
              "The project changed while Decay Analysis was running; nothing was changed.");
    // The rename survives, and the missing channel, history entry and file show that the whole
    // result was dropped, not just part of it.
    EXPECT_EQ(model.dataset().lines.at(0).name, "renamed");
    EXPECT_TRUE(std::isnan(channelValue(0, 0, "DecayFlag")));
    EXPECT_TRUE(context.history.isEmpty());
    EXPECT_FALSE(QFile::exists(csv));
}

TEST_F(DecayAnalysisCommandsTest, ACancelBeforeTheChannelsAreInstalledLeavesTheProjectAsItWas)
{
    // The run's progress (as the taskbar gets it) runs from 0 to 1000: the scan up to 600, the
    // channels up to 800.
    const struct {
        const char* phase;
        bool duringLoad;
        int from;
        int to;
    } cases[] = {{"loading lines", true, 0, 0}, {"scanning", false, 0, 600}, {"writing channels", false, 601, 800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        ui::DecayAnalysisDialog* dialog = openDialog();
        ASSERT_TRUE(dialog);
        // Read after the dialog is open, because opening it loads L2 the first time and that
        // changes the dataset.
        const quint64 revision = model.datasetRevision();
        context.statuses.clear();
        context.cancelLoad = c.duringLoad;
        // The loading case cancels inside loadLines() and needs no progress value, so it counts as
        // reached from the start.
        bool reached = c.duringLoad;
        context.onTaskbarProgress = [&](int value, int) {
            // Cancels at the first value inside the phase. For the channels that is above 600,
            // when the scan is already complete.
            if (value < c.from || value > c.to || c.duringLoad)
                return;
            reached = true;
            if (auto* progress = context.parent.findChild<QProgressDialog*>())
                progress->cancel();
        };
        calculate(dialog);
        EXPECT_EQ(model.datasetRevision(), revision);
        EXPECT_TRUE(std::isnan(channelValue(0, 0, "DecayFlag")));
        EXPECT_EQ(context.statuses, QStringList{"Decay analysis export canceled."});
        EXPECT_FALSE(QFile::exists(csv));
        EXPECT_TRUE(context.history.isEmpty());
        // Shows that the progress really entered the phase under test, so the row did not end for
        // some other reason.
        EXPECT_TRUE(reached);
        // Both must be reset before the next round: opening the dialog loads lines itself and
        // would be cancelled, and the progress callback refers to locals of this round.
        context.cancelLoad = false;
        context.onTaskbarProgress = nullptr;
        // Otherwise the next openDialog() could find this old dialog under the same parent.
        delete dialog;
    }
}

TEST_F(DecayAnalysisCommandsTest, RunsThatCannotStartSayWhy)
{
    ui::DecayAnalysisDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // No path with CSV export on.
    dialog->csvPathEdit()->setText("   ");
    // Called directly, without the modal steps of calculate(), because these refusals arrive as
    // warnings recorded by the context. A path of blanks counts as no path.
    commands.runDecayAnalysis(dialog);
    ASSERT_EQ(context.warnings.size(), 1);
    EXPECT_EQ(context.warnings.first().second, "Choose a CSV file path or disable CSV export.");

    // A line that cannot be read stops the run before anything changed.
    dialog->csvPathEdit()->setText(csv);
    context.failure = QStringLiteral("Line L2 could not be read.");
    const quint64 revision = model.datasetRevision();
    commands.runDecayAnalysis(dialog);
    ASSERT_EQ(context.warnings.size(), 2);
    EXPECT_EQ(context.warnings.last().second, "Line L2 could not be read.");
    EXPECT_EQ(model.datasetRevision(), revision);

    // No TEM series anywhere, or no lines at all.
    core::ProjectDataset plain;
    // A line without stations tells the two messages apart: the project has a line but no TEM
    // series, while the empty dataset further down has no lines at all.
    plain.lines = {core::Line{}};
    model.setDataset(plain);
    // The earlier failure would otherwise make loading the lines fail again.
    context.failure.clear();
    commands.handleDecayAnalysis();
    model.setDataset(core::ProjectDataset{});
    commands.handleDecayAnalysis();
    EXPECT_EQ(boxes, QStringList({"No TEM components were found.", "No project data is loaded."}));
}

TEST_F(DecayAnalysisCommandsTest, WithoutCsvFilesTheSummaryIsShownAndNoHistoryWritten)
{
    ui::DecayAnalysisDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    // openDialog() switches the export on, so it is turned off here while the auxiliary channel
    // stays requested.
    dialog->exportCsvBox()->setChecked(false);
    calculate(dialog);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().startsWith("Scan complete for 6 TEM series.")) << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().endsWith("This aux output is session-only until you explicitly export/save the archive."));
    // The channel is installed in memory even without a file. The history entry, in contrast, is
    // absent when no CSV was written.
    EXPECT_EQ(channelValue(1, 0, "DecayFlag"), 0.04);
    EXPECT_TRUE(context.history.isEmpty());
    EXPECT_FALSE(QFile::exists(csv));
}

}  // namespace
