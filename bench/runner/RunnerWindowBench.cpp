// The runner window's heavy steps: building it on a 1,000-line project, rebuilding a mappings
// table of 200 bindings or filling it from empty, expanding 1,000 variation Jobs, and showing
// what a talkative Job printed in one poll.
#include "common/BenchRun.h"

#include "processing/external/widgets/ExternalRunnerWindow.h"
#include "processing/external/widgets/RunnerVariations.h"

#include "core/ProjectDataset.h"

#include <QApplication>
#include <QJsonArray>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// Lines as the project index gives them (no stations yet), the first one loaded with 200
// stations of 3 x 30 gates and 10 auxiliary channels.
core::ProjectDataset project(int lines)
{
    core::ProjectDataset dataset;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1000 + l);
        line.id = QString::number(1000 + l);
        line.acquisitionAzimuthDegrees = 90.0;
        dataset.lines.append(line);
    }
    for (int s = 0; s < 200 && lines > 0; ++s) {
        core::Station station;
        station.station = s * 25.0;
        station.easting = 500000 + s * 25.0;
        station.northing = 7000000;
        station.rl = 300;
        for (int c = 0; c < 13; ++c) {
            core::StationSeries series;
            series.name = c < 3 ? QStringLiteral("EM_%1").arg(QChar('X' + c)) : QStringLiteral("AUX%1").arg(c);
            for (int g = 0; g < (c < 3 ? 30 : 1); ++g)
                series.samples.append(QPointF(g, 1.0 / (g + s + 1)));
            station.series.append(series);
        }
        dataset.lines[0].stations.append(station);
    }
    return dataset;
}

QJsonObject jobWithBindings(int count)
{
    QJsonArray bindings;
    for (int i = 0; i < count; ++i)
        bindings.append(QJsonObject{{"name", QStringLiteral("param%1").arg(i)},
                                    {"mode", i % 2 ? "column" : "text"},
                                    {"source", i % 2 ? "EM_Z" : ""},
                                    {"value", QString::number(i)},
                                    {"occurrences", QJsonArray{QStringLiteral("run.sh:%1").arg(i + 1)}}});
    return {{"name", "bench"}, {"entry", "run.sh"}, {"bindings", bindings}};
}

void BM_ConstructWindowOnThousandLines(benchmark::State& state)
{
    QTemporaryDir folder;
    const core::ProjectDataset dataset = project(1000);
    for (auto _ : state) {
        {
            ui::ExternalRunnerWindow window(dataset, folder.path());
            benchmark::DoNotOptimize(&window);
        }
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConstructWindowOnThousandLines)->Unit(benchmark::kMillisecond);

void BM_RebuildTwoHundredBindingMappings(benchmark::State& state)
{
    QTemporaryDir folder;
    ui::ExternalRunnerWindow window(project(20), folder.path());
    window.applyJob(jobWithBindings(200));
    for (auto _ : state) {
        window.rebuildMappingsTable();
        // The replaced rows go when the event loop runs, as it does between two rebuilds.
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildTwoHundredBindingMappings)->Unit(benchmark::kMillisecond);

// The same table filled from empty, as after choosing another Playbook: every row's widgets are made.
void BM_FillTwoHundredBindingMappingsFromEmpty(benchmark::State& state)
{
    QTemporaryDir folder;
    ui::ExternalRunnerWindow window(project(20), folder.path());
    const QJsonObject empty = jobWithBindings(0);
    const QJsonObject job = jobWithBindings(200);
    for (auto _ : state) {
        state.PauseTiming();
        window.applyJob(empty);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window.applyJob(job);
    }
}
BENCHMARK(BM_FillTwoHundredBindingMappingsFromEmpty)->Unit(benchmark::kMillisecond);

void BM_ExpandThousandVariationJobs(benchmark::State& state)
{
    QStringList values;
    for (int i = 0; i < 1000; ++i)
        values << QString::number(i * 0.5);
    const QString text = values.join('\n');
    const QJsonObject job = jobWithBindings(40);
    for (auto _ : state) {
        const ui::VariationCheck check = ui::checkVariations("param4", text, "", "");
        QString error;
        benchmark::DoNotOptimize(ui::expandVariationJobs(job, check.specs, &error));
    }
}
BENCHMARK(BM_ExpandThousandVariationJobs)->Unit(benchmark::kMillisecond);

// 300,000 output lines (2 MB) read in one poll, as a verbose solver leaves them between two ticks.
void BM_ShowThreeHundredThousandLogLines(benchmark::State& state)
{
    QTemporaryDir folder;
    ui::ExternalRunnerWindow window(project(20), folder.path());
    QString text;
    for (int i = 1; i <= 300000; ++i)
        text += QString::number(i) + QLatin1Char('\n');
    for (auto _ : state)
        window.appendLog(text);
}
BENCHMARK(BM_ShowThreeHundredThousandLogLines)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
