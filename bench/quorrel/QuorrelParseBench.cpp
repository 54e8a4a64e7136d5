// Quorrel's parse of a generated survey into the dataset the window holds (rows, names and the
// numeric column cache), for the CSV, for the DAT with its DFN, and the header-only preview; and
// the CSV export of the parsed table.
// TESSARON_QUORREL_BENCH_BYTES sets the survey size (default 100M); TESSARON_QUORREL_BENCH_DIR
// keeps the survey between runs.

#include "import/ImportBenchSupport.h"
#include "platform/ProcessMemory.h"
#include "quorrel/CsvExport.h"
#include "quorrel/Parsers.h"
#include "survey-gen/SurveyGen.h"

#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

namespace {

// Paths only: the benchmarks share the files on disk, not their content.
struct Survey {
    QString csv;
    QString dat;
};

const Survey& survey()
{
    // Made on the first call and then shared by all benchmarks. Callers ask for it before their
    // timed loop, so generating the survey is not measured.
    static const Survey s = [] {
        surveygen::Options options;
        options.stations = 2000;
        options.components = 3;
        options.gates = 40;
        options.targetBytes = importbench::envBytes("TESSARON_QUORREL_BENCH_BYTES", 100000000ull);
        // Needs the stations, components, gates and target size set above, since it works out the
        // line count from them. The base name then uses that count.
        options.lines = surveygen::linesForTargetSize(options);
        // The line and station counts are part of the name, so a kept folder can hold surveys of
        // several sizes: 120 lines give quorrel_120x2000. Components and gates are not in it, so
        // after changing them a kept file of the same name would still be reused.
        options.baseName = QStringLiteral("quorrel_%1x%2").arg(options.lines).arg(options.stations);
        options.outputDirectory = importbench::surveyFolder("TESSARON_QUORREL_BENCH_DIR");
        const surveygen::OutputFiles files = surveygen::outputFiles(options);
        // Reuses the survey only if both files exist; when either is missing, the generator runs
        // again. A failure there ends the process, because the benchmarks have no input without
        // it.
        if (!QFileInfo::exists(files.csv) || !QFileInfo::exists(files.dat)) {
            const surveygen::Outcome generated = surveygen::generateSurvey(options);
            if (!generated.ok)
                qFatal("cannot generate the survey: %s", qPrintable(generated.error));
        }
        return Survey{files.csv, files.dat};
    }();
    return s;
}

// Shared loop for the parse benchmarks. Parse is any callable that takes the path and returns a
// ParseResult; a failed parse ends the benchmark with the parser's own error text.
template <typename Parse>
void runParse(benchmark::State& state, const QString& path, Parse parse)
{
    qint64 rows = 0;
    for (auto _ : state) {
        // The result lives inside the loop, so freeing its rows and columns is part of the
        // measured time.
        quorrel::ParseResult result = parse(path);
        if (!result.ok) {
            state.SkipWithError(qPrintable(result.errorText));
            return;
        }
        rows = result.rows.size();
        benchmark::DoNotOptimize(result.numericColumns.size());
    }
    // The rate always uses the size of the whole file, also for the header preview. Compare the
    // preview by its time, not by its bytes per second.
    const qint64 bytes = QFileInfo(path).size();
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["rows"] = double(rows);
    // The peak belongs to the whole process and does not fall between benchmarks. Run one
    // benchmark alone, with --benchmark_filter, to read its own figure.
    state.counters["peak_rss_mb"] = double(platform::readProcessMemoryCounters().peakResidentBytes) / 1e6;
}

void BM_QuorrelParseCsv(benchmark::State& state)
{
    runParse(state, survey().csv, [](const QString& path) {
        return quorrel::parseDelimitedFile(path, std::nullopt, std::nullopt, 1, false, 0);
    });
}

void BM_QuorrelParseDatWithDfn(benchmark::State& state)
{
    runParse(state, survey().dat, [](const QString& path) { return quorrel::parseGdfLikeFile(path, false, 0); });
}

// TESSARON_QUORREL_PREVIEW_FILE previews that file instead, such as one too big to generate.
void BM_QuorrelHeaderPreviewCsv(benchmark::State& state)
{
    // survey() is called only when the variable is not set, so previewing a given file does not
    // generate a survey first.
    const QString file = qEnvironmentVariableIsSet("TESSARON_QUORREL_PREVIEW_FILE")
                             ? qEnvironmentVariable("TESSARON_QUORREL_PREVIEW_FILE")
                             : survey().csv;
    // Differs from the full CSV parse only in the fifth argument, true here and false there.
    runParse(state, file, [](const QString& path) {
        return quorrel::parseDelimitedFile(path, std::nullopt, std::nullopt, 1, true, 0);
    });
}

// The parsed table written back as CSV, as --export-csv does; the parse is not timed.
void BM_QuorrelExportCsv(benchmark::State& state)
{
    // A full parse, not the preview, so the table holds every row to be written.
    const quorrel::ParseResult table = quorrel::parseDelimitedFile(survey().csv, std::nullopt, std::nullopt, 1, false, 0);
    if (!table.ok) {
        state.SkipWithError(qPrintable(table.errorText));
        return;
    }
    // Goes next to the survey, so the export is written to the same disk the survey is on.
    const QString output = survey().csv + QStringLiteral(".export.csv");
    for (auto _ : state) {
        QString error;
        if (!quorrel::writeCsvFile(table.headers, table.rows, output, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    // The size must be read before the file is removed below. Removing it keeps a folder that is
    // reused between runs from holding a second large CSV.
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(output).size());
    state.counters["rows"] = double(table.rows.size());
    QFile::remove(output);
}

}  // namespace

// One pass handles the whole survey, so the count is fixed at one. The header preview has no fixed
// count and lets the library repeat it until the timing is steady.
BENCHMARK(BM_QuorrelExportCsv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QuorrelHeaderPreviewCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuorrelParseCsv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_QuorrelParseDatWithDfn)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Written out instead of BENCHMARK_MAIN so that a QCoreApplication exists before the first
// benchmark runs and outlives the last one.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
