/*
 * Times the survey generator at three depths: one station's values, those values formatted as CSV
 * and DAT text, and whole surveys written to disk. All three start from benchOptions, so the step
 * from one figure to the next shows what formatting and file output add. The first two reuse their
 * buffers between iterations and walk along one line, while the last calls generateSurvey afresh
 * each time.
 */
#include "survey-gen/SurveyGen.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

surveygen::Options benchOptions()
{
    surveygen::Options options;
    options.seed = 11;
    options.lines = 4;
    options.stations = 500;
    options.components = 3;
    options.gates = 30;
    return options;
}

}  // namespace

// The model alone: geometry, smooth fields, layered earth and decays of one station.
static void BM_SurveyModelStation(benchmark::State& state)
{
    const surveygen::SurveyModel model(benchOptions());
    // station() writes through a bare pointer, so the buffer is sized from the layout to hold one
    // full row.
    std::vector<surveygen::Number> values(static_cast<std::size_t>(model.layout().valueCount));
    int station = 0;
    for (auto _ : state) {
        model.station(1, station, values.data());
        // Wraps to 0 after the last station, so the index stays in range for any iteration count.
        station = (station + 1) % model.stationCount();
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SurveyModelStation);

// Model plus CSV and DAT text, in memory: the ceiling of the file writer.
static void BM_SurveyRowsInMemory(benchmark::State& state)
{
    const surveygen::SurveyModel model(benchOptions());
    const surveygen::RowFormatter formatter(model.layout());
    std::vector<surveygen::Number> values(static_cast<std::size_t>(model.layout().valueCount));
    std::string csv;
    std::string dat;
    std::int64_t bytes = 0;
    int station = 0;
    for (auto _ : state) {
        // Clearing keeps the strings' capacity, so later rows seldom allocate.
        csv.clear();
        dat.clear();
        model.station(2, station, values.data());
        formatter.appendCsvRow(values.data(), csv);
        formatter.appendDatRow(values.data(), dat);
        // Summed per row, as the text length can vary from station to station.
        bytes += static_cast<std::int64_t>(csv.size() + dat.size());
        station = (station + 1) % model.stationCount();
        benchmark::DoNotOptimize(csv.data());
        benchmark::DoNotOptimize(dat.data());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_SurveyRowsInMemory);

// End to end into files (CSV and GDF2 with configurations), about 40 MB per run.
static void BM_GenerateSurveyFiles(benchmark::State& state)
{
    QTemporaryDir dir;
    surveygen::Options options = benchOptions();
    // Ten lines of 500 stations make 5,000 stations, against 2,000 with the shared options.
    options.lines = 10;
    options.outputDirectory = dir.path();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const surveygen::Outcome outcome = surveygen::generateSurvey(options);
        if (!outcome.ok) {
            state.SkipWithError(outcome.error.toStdString().c_str());
            // SkipWithError does not leave the loop by itself.
            break;
        }
        bytes += static_cast<std::int64_t>(outcome.dataBytes);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_GenerateSurveyFiles)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
