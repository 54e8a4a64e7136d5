// The plan grid job's own work on 2 M samples (400 lines of 5,000 stations), driven through
// "Grid Export" with the runner replaced: sample collection, line and footprint selection, the
// request archive and the run log. Timed from the Process click to the runner call, plus from the
// runner's return to the closing report; the limit is 1.5 s. Counters: before_ms and after_ms.
#include "common/BenchRun.h"
#include "common/ModalSteps.h"
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "export/ui/GridExportDialog.h"
#include "mainwindow/commands/CommandRegistry.h"
#include "mainwindow/commands/PlanGridExportCommands.h"
#include "mainwindow/commands/TestCommandContext.h"
#include "mainwindow/commands/ShellNeighbours.h"
#include "processing/PlanGridRecords.h"
#include "ui/common/widgets/ChannelSelectionWidget.h"
#include "ui/common/widgets/FloatInputWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace processing::plangrid;

// The two sizes multiply to the 2,000,000 samples of the job.
constexpr int kLines = 400;
constexpr int kStations = 5000;

core::ProjectDataset surveyLines()
{
    core::ProjectDataset d;
    d.lines.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(10000 + i * 10);
        line.stations.reserve(kStations);
        for (int j = 0; j < kStations; ++j) {
            core::Station s;
            s.easting = 300000 + j * 10.0;
            // The northing wobbles by 0 to 3 m along a line. Lines are 100 m apart, so neighbours
            // never touch.
            s.northing = 6000000 + i * 100.0 + (j % 7) * 0.5;
            s.station = j * 10.0;
            line.stations.append(s);
        }
        d.lines.append(line);
    }
    return d;
}

// Answers the closing report at once and notes when it showed.
class ReportAnswerer : public QObject {
public:
    // -1 means that no box has shown since the last reset. If several show, the last one sets the
    // time.
    qint64 shownAt = -1;
    // Borrowed; it must be set before the filter is installed, because the first box reads it.
    const QElapsedTimer* clock = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                shownAt = clock->nsecsElapsed();
                QAbstractButton* first = box->buttons().value(0);
                // The Show event arrives while the box is still opening, so the click is queued
                // for the event loop. With the box as context the call is dropped if the box is
                // destroyed first. value(0) gives null for a box without buttons, which is then
                // accepted instead.
                QTimer::singleShot(0, box, [box, first] {
                    if (first)
                        first->click();
                    else
                        box->accept();
                });
            }
        }
        // Returning false lets the event go on to its receiver, so the box still shows normally.
        return false;
    }
};

void BM_PlanGridJobOwnWork(benchmark::State& state)
{
    QTemporaryDir folder;
    commandtest::TestCommandContext context;
    core::DataModel model;
    mainwindow::DigitisingStandIn digitising;
    // The context keeps plain pointers to the model and this object, both of which have to outlive
    // the commands. The registry and the commands are declared after them and so are destroyed
    // first.
    context.folder = folder.path();
    context.model = &model;
    context.digitisingPort = &digitising;
    context.coordinateReference = QStringLiteral("EPSG:28355");
    model.setDataset(surveyLines());
    mainwindow::CommandRegistry registry{context};
    mainwindow::PlanGridExportCommands commands{context, registry};

    QElapsedTimer clock;
    // The clock is started once and never restarted, so all the marks below can be subtracted from
    // each other.
    clock.start();
    qint64 runnerIn = -1;
    qint64 runnerOut = -1;
    int samplesSeen = 0;
    // Grids nothing: it reports success for each channel and names output paths without writing
    // files. The marks are its first and last work, so its own time falls into neither measured
    // part.
    commands.setRunner([&](const PlanGridExportRunnerInput& input, const PlanGridExportRunnerHooks&) {
        runnerIn = clock.nsecsElapsed();
        samplesSeen = int(input.sampleIndices.size());
        PlanGridExportRunnerResult result;
        result.succeededCount = int(input.channels.size());
        for (const QString& channel : input.channels)
            result.producedFiles << channelOutputPath(input.request.baseOutput, channel);
        runnerOut = clock.nsecsElapsed();
        return result;
    });

    ReportAnswerer answerer;
    answerer.clock = &clock;
    qApp->installEventFilter(&answerer);

    double beforeMs = 0;
    double afterMs = 0;
    for (auto _ : state) {
        qint64 clicked = -1;
        // Marks left from the previous iteration would otherwise pass the check after the command.
        runnerIn = runnerOut = answerer.shownAt = -1;
        // Registered before the command runs, because the command blocks in its dialog. Other
        // modals are declined with false.
        testsupport::onModals([&](QWidget* modal) {
            auto* dialog = qobject_cast<ui::GridExportDialog*>(modal);
            if (!dialog)
                return false;
            dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportCellSize"))
                ->lineEdit()
                ->setText(QStringLiteral("25"));
            dialog->findChild<ui::FloatInputWidget*>(QStringLiteral("gridExportSearchRadius"))
                ->lineEdit()
                ->setText(QStringLiteral("60"));
            dialog->findChild<ui::ChannelSelectionWidget*>()->setSelectedChannels({QStringLiteral("core:station")});
            // Filling in the fields stays out of the timing, and the click waits until this
            // handler has returned. The dialog is closed only after click() returns.
            QTimer::singleShot(0, dialog, [&, dialog] {
                clicked = clock.nsecsElapsed();
                dialog->findChild<QPushButton*>(QStringLiteral("gridExportProcess"))->click();
                dialog->reject();
            });
            return true;
        });
        commands.handleExportPlanGrids();
        // A mark still at -1 means that a stage was never reached, and the differences below would
        // be meaningless.
        if (clicked < 0 || runnerIn < 0 || answerer.shownAt < 0) {
            state.SkipWithError("the job did not reach the runner and its report");
            break;
        }
        const double before = double(runnerIn - clicked) / 1e6;
        const double after = double(answerer.shownAt - runnerOut) / 1e6;
        beforeMs += before;
        afterMs += after;
        // The marks are nanoseconds, before and after are milliseconds, and the library wants
        // seconds: 300 ms and 200 ms are passed on as 0.5.
        state.SetIterationTime((before + after) / 1e3);
    }
    // The filter and its clock are locals of this function, so they are detached from the
    // application before it returns.
    qApp->removeEventFilter(&answerer);
    testsupport::disarmModalSteps();
    // The loop can end early on an error, so the divisor is kept at 1 or more.
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["before_ms"] = beforeMs / n;
    state.counters["after_ms"] = afterMs / n;
    state.counters["samples"] = samplesSeen;
}
// Manual time makes the library use the values from SetIterationTime, which leave out the dialog
// entry and the replaced runner.
BENCHMARK(BM_PlanGridJobOwnWork)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before an application object exists.
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
