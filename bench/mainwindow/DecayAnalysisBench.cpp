// The decay run's phases over an in-memory survey: scan, ordering, channels and CSV files, and
// the whole run as the command makes it.
//
//   TESSARON_DECAY_BENCH_LINES sizes the whole run's survey (default 250 lines of 2,000
//   stations, about 2.6 kB a station in memory; the limit is given for 1,000 lines).
#include "core/DataModel.h"
#include "core/ProjectDataset.h"
#include "mainwindow/TemComponents.h"
#include "mainwindow/reprocessing/DecayAnalysisCsv.h"
#include "mainwindow/reprocessing/DecayAnalysisRun.h"
#include "views/profile/DecayAnalysis.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// decaySurvey() indexes its three names with a counter that runs to kComponents, so a larger count
// needs a matching entry in names, and in the component list of BM_DecaySortRows.
constexpr int kComponents = 3;
constexpr int kGates = 40;

// Lines of 2,000 stations with three components of 40 gates; one station in eight decays
// negative at late times. Components of a line share their names and metadata (gate times
// included), as the archive reader makes them.
core::ProjectDataset decaySurvey(int lineCount, int stationCount)
{
    static const char* const names[] = {"Z", "X", "Y"};
    core::ProjectDataset dataset;
    for (int l = 0; l < lineCount; ++l) {
        QVariantList times;
        // Gate times grow by a fifth per gate, from 0.01 ms at gate 0 to about 12.2 ms at gate 39.
        for (int g = 0; g < kGates; ++g)
            times.append(0.01 * std::pow(1.2, g));
        QStringList componentNames;
        QList<QVariantMap> metadata;
        for (const char* name : names) {
            componentNames.append(QString::fromLatin1(name));
            // Built once per line; the stations below take implicitly shared copies, which keeps a
            // large survey affordable in memory.
            metadata.append({{QStringLiteral("component"), componentNames.last()}, {QStringLiteral("times_msec"), times}});
        }
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1000 + l * 10);
        for (int s = 0; s < stationCount; ++s) {
            core::Station station;
            station.station = s * 25.0;
            station.easting = 500000.0 + l * 200.0 + s * 17.7;
            station.northing = 7000000.0 + s * 17.7;
            for (int c = 0; c < kComponents; ++c) {
                core::StationSeries series;
                series.name = componentNames.at(c);
                series.metadata = metadata.at(c);
                series.samples.reserve(kGates);
                // The component index shifts the pattern: Z (c = 0) turns negative at stations 0,
                // 8, 16, X at 7, 15 and Y at 6, 14. A station thus has at most one negative
                // component.
                const bool negative = (s + c) % 8 == 0;
                // The sample's x is the gate index, while the times are in the metadata. In a
                // negative series gate 20 is still 1/21, gate 21 drops to -0.042 and gate 39 ends
                // at -0.078.
                for (int g = 0; g < kGates; ++g)
                    series.samples.append(QPointF(g, negative && g > 20 ? -0.002 * g : 1.0 / (g + 1)));
                station.series.append(series);
            }
            line.stations.append(station);
        }
        dataset.lines.append(line);
        // Paths are matched to lines by index, so each line appends exactly one.
        dataset.linePaths().append(QStringLiteral("/survey/%1.xyz").arg(line.name));
    }
    return dataset;
}

// Takes the component keys from the dataset itself, so the selection follows whatever
// collectTemComponents() finds. The CSV path stays unset here; a benchmark that writes files sets
// it afterwards.
ui::DecayAnalysisOptions allComponents(const core::ProjectDataset& dataset)
{
    ui::DecayAnalysisOptions options;
    for (const mainwindow::TemComponentSummary& summary : mainwindow::collectTemComponents(dataset))
        options.selectedComponentKeys << summary.key;
    options.minTimeMs = 0.0;
    options.writeToAuxChannel = true;
    options.auxChannelName = QStringLiteral("DecayFlag");
    options.exportCsv = true;
    return options;
}

// Built on the first call and then shared, so callers fetch it before their timed loop. It holds
// 50 x 2,000 x 3 = 300,000 series and is const: a benchmark that edits stations works on a copy.
const core::ProjectDataset& sharedSurvey()
{
    static const core::ProjectDataset dataset = decaySurvey(50, 2000);
    return dataset;
}

void BM_DecayScan(benchmark::State& state)
{
    const core::ProjectDataset& dataset = sharedSurvey();
    const ui::DecayAnalysisOptions options = allComponents(dataset);
    for (auto _ : state) {
        // A new scan per iteration, so that growing the row storage from empty is part of the
        // measured time.
        mainwindow::DecayScan scan;
        mainwindow::scanDecaySeries(dataset, options, &scan, [](int) { return true; });
        benchmark::DoNotOptimize(scan.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * qint64(dataset.lines.size()) * 2000 * kComponents);
    state.SetLabel("items = series; limit 6M series in 2.5 s (2.4M/s)");
}
// CPU time covers all threads of the process, while the rate compared with the limit in the label
// comes from wall time.
BENCHMARK(BM_DecayScan)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// 6,000 rows per line: the line keys are collated once each, not per comparison. The rows come
// as the scan gives them, a line's rows together and the lines in key order, with the stations
// of a line shuffled.
void BM_DecaySortRows(benchmark::State& state)
{
    const int lines = int(state.range(0));
    mainwindow::DecayScan unsorted;
    // 7919 is prime and does not divide the line count, so the products modulo the count visit
    // every number once and no key repeats. With 250 lines, l = 1 gives 169 and the key L2690.
    for (int l = 0; l < lines; ++l)
        unsorted.lineKeys << QStringLiteral("/survey/L%1.xyz").arg(1000 + ((l * 7919) % lines) * 10);
    unsorted.components = {{"z", "Z"}, {"x", "X"}, {"y", "Y"}};
    std::vector<int> visitOrder(std::size_t(lines), 0);
    std::iota(visitOrder.begin(), visitOrder.end(), 0);
    // Sorts indices and leaves lineKeys as it is, because a row refers to its line by position in
    // that list. With 250 lines the order starts 0 (L1000), 179 (L1010).
    std::stable_sort(visitOrder.begin(), visitOrder.end(), [&](int a, int b) {
        return QString::localeAwareCompare(unsorted.lineKeys.at(a), unsorted.lineKeys.at(b)) < 0;
    });
    for (const int l : visitOrder)
        for (int s = 0; s < 2000; ++s)
            for (int c = 0; c < kComponents; ++c) {
                mainwindow::DecayScanRow row;
                row.line = l;
                row.component = c;
                // 104729 shares no factor with 2000, so each station number occurs once per
                // component: s = 1 gives 729 x 25 = 18225. The largest product, about 209 million,
                // still fits an int.
                row.station = ((s * 104729) % 2000) * 25.0;
                row.maxStrongMagnitude = s % 5;
                unsorted.rows.push_back(row);
            }
    for (auto _ : state) {
        state.PauseTiming();
        // Sorting works in place, so each iteration needs the unsorted rows again; the copy is
        // kept out of the time.
        mainwindow::DecayScan scan = unsorted;
        state.ResumeTiming();
        mainwindow::sortDecayRows(scan);
        benchmark::DoNotOptimize(scan.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * qint64(unsorted.rows.size()));
    state.SetLabel("items = rows; limit 6M rows in 2 s (3M/s)");
}
BENCHMARK(BM_DecaySortRows)->Arg(250)->Unit(benchmark::kMillisecond);

// Times only the writing of the channels: one scan, made before the loop, serves every iteration.
void BM_DecayChannels(benchmark::State& state)
{
    const core::ProjectDataset& dataset = sharedSurvey();
    const ui::DecayAnalysisOptions options = allComponents(dataset);
    mainwindow::DecayScan scan;
    mainwindow::scanDecaySeries(dataset, options, &scan);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from a survey without the channels; the shared one must stay
        // unedited for the other benchmarks.
        core::ProjectDataset copy = dataset;
        state.ResumeTiming();
        mainwindow::DecayChannelTally tally;
        mainwindow::applyDecayChannels(copy, scan, options.auxChannelName, &tally);
        benchmark::DoNotOptimize(tally.changed);
        state.PauseTiming();
        // Emptied while the clock is stopped, since otherwise the edited survey would be destroyed
        // at the end of the loop body, in measured time.
        copy = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * scan.stationEntries());
    state.SetLabel("items = stations; limit 2M stations in 2 s (1M/s)");
}
BENCHMARK(BM_DecayChannels)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Scan and ordering are done beforehand, so the loop holds the file output alone. The temporary
// folder outlives the loop and takes the files with it when it goes.
void BM_DecayCsv(benchmark::State& state)
{
    const core::ProjectDataset& dataset = sharedSurvey();
    ui::DecayAnalysisOptions options = allComponents(dataset);
    mainwindow::DecayScan scan;
    mainwindow::scanDecaySeries(dataset, options, &scan);
    mainwindow::sortDecayRows(scan);
    QTemporaryDir temp;
    options.csvOutputPath = temp.filePath(QStringLiteral("run.csv"));
    const std::atomic_bool cancel = false;
    qint64 bytes = 0;
    for (auto _ : state) {
        const mainwindow::DecayCsvOutcome outcome =
            mainwindow::writeDecayCsvFiles(scan, options, QStringLiteral("DecayFlag_Integrated"), cancel);
        if (outcome.failure != mainwindow::DecayCsvOutcome::None)
            state.SkipWithError("the files were not written");
        for (const QString& file : outcome.saved)
            bytes += QFileInfo(file).size();
    }
    // Already summed over the iterations from the sizes on disk, so it is not multiplied as the
    // item count is.
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * qint64(scan.rows.size()));
    state.SetLabel("limit 150 MB/s");
}
BENCHMARK(BM_DecayCsv)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Scan, ordering, the edited copy with both channels, its install in the model (the old copy
// released), and the CSV files, each timed; every line in memory.
void BM_DecayWholeRun(benchmark::State& state)
{
    const int envLines = qEnvironmentVariableIntValue("TESSARON_DECAY_BENCH_LINES");
    // An unset variable or text that is no number reads as 0, so these and negative values give
    // the default of 250 lines, or 500,000 stations.
    const int lines = envLines > 0 ? envLines : 250;
    core::DataModel model;
    model.setDataset(decaySurvey(lines, 2000));
    ui::DecayAnalysisOptions options = allComponents(model.dataset());
    QTemporaryDir temp;
    options.csvOutputPath = temp.filePath(QStringLiteral("run.csv"));
    const std::atomic_bool cancel = false;
    double scanS = 0, sortS = 0, channelsS = 0, installS = 0, csvS = 0;
    qint64 rows = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer whole;
        whole.start();
        QElapsedTimer phase;
        phase.start();
        // Read before the dataset is taken: a change between the two then makes the install below
        // refuse, whereas the other order would let it overwrite newer data.
        const quint64 revision = model.datasetRevision();
        core::ProjectDataset dataset = model.dataset();
        mainwindow::DecayScan scan;
        mainwindow::scanDecaySeries(dataset, options, &scan, [](int) { return true; });
        scanS = double(phase.nsecsElapsed()) / 1e9;
        phase.restart();
        mainwindow::sortDecayRows(scan);
        sortS = double(phase.nsecsElapsed()) / 1e9;
        phase.restart();
        core::ProjectDataset edited = dataset;
        mainwindow::DecayChannelTally tally;
        mainwindow::applyDecayChannels(edited, scan, options.auxChannelName, &tally, [](qint64, qint64) { return true; });
        channelsS = double(phase.nsecsElapsed()) / 1e9;
        phase.restart();
        // The edited copy is moved into the model and must not be used after this.
        if (!model.replaceDatasetIfRevision(revision, std::move(edited))) {
            state.SkipWithError("the model moved");
            return;
        }
        // Lets go of the old survey inside the install phase, so that its release counts there.
        // The CSV writer needs only the scan and the options.
        dataset = {};
        installS = double(phase.nsecsElapsed()) / 1e9;
        phase.restart();
        const mainwindow::DecayCsvOutcome outcome =
            mainwindow::writeDecayCsvFiles(scan, options, QStringLiteral("DecayFlag_Integrated"), cancel);
        if (outcome.failure != mainwindow::DecayCsvOutcome::None)
            state.SkipWithError("the files were not written");
        csvS = double(phase.nsecsElapsed()) / 1e9;
        // Manual timing needs this in every iteration. It is taken before the file sizes are
        // looked up, which leaves that out of the whole.
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
        for (const QString& file : outcome.saved)
            bytes += QFileInfo(file).size();
        rows = qint64(scan.rows.size());
    }
    state.counters["stations"] = double(lines) * 2000;
    state.counters["rows"] = double(rows);
    state.counters["scan_s"] = scanS;
    state.counters["sort_s"] = sortS;
    state.counters["channels_s"] = channelsS;
    state.counters["install_s"] = installS;
    state.counters["csv_s"] = csvS;
    state.SetBytesProcessed(bytes);
    state.SetLabel("limit 15 s for 2M stations");
}
// One iteration only: the phase times are assigned, not summed, and a second pass would start from
// a model that already has the channels.
BENCHMARK(BM_DecayWholeRun)->Iterations(1)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kSecond);

}  // namespace
