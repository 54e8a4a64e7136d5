// The calculate-fields engine on a survey of 1,000 lines x 500 stations made by survey-gen and
// imported once. TESSARON_BENCH_CALC_FIELDS_DIR names a folder that keeps the imported project
// between runs; without it a private temporary folder is used.

#include "common/BenchRun.h"
#include "export/CalculateFieldsEngine.h"
#include "common/SurveyProject.h"
#include "core/Paths.h"
#include "core/archive/Archive.h"
#include "import/ImportLogging.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The state shared by the benchmarks below. A non-empty error means the other fields may be
// unfilled, so each benchmark tests it before touching the dataset. The dataset stays writable
// because the operations store their target channel in it, and that channel is still there for the
// next run.
struct Survey {
    QString project;
    core::ProjectDataset dataset;
    core::archive::Manifest manifest;
    QString temComponent;
    double loadMs = 0;
    QString error;
};

QString surveyFolder()
{
    // Static, because the folder is deleted with its QTemporaryDir: a local one would take the
    // project away on return, while the command benchmark still loads it from disk later.
    static std::unique_ptr<QTemporaryDir> temporary;
    QString folder = qEnvironmentVariable("TESSARON_BENCH_CALC_FIELDS_DIR");
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    return folder;
}

Survey& survey()
{
    // Built once, on the first call. The callers make that call before their timing loops, so
    // neither the import nor this load enters their figures.
    static Survey s = [] {
        Survey out;
        const QString folder = surveyFolder();
        out.project = QDir(folder).filePath(QStringLiteral("project"));
        // Reuse depends only on this file being there. The options below are not compared with a
        // kept project, so after changing them empty the kept folder to see the effect.
        if (!QFileInfo::exists(out.project + QStringLiteral("/project.archive"))) {
            testsupport::SurveyProjectOptions options;
            options.lines = 1000;
            options.stations = 500;
            options.components = 1;
            // Tied to the sample count of 30 tested below: change one without the other and no
            // series matches, which leaves temComponent empty.
            options.gates = 30;
            out.project = testsupport::makeSurveyProject(folder, options, &out.error);
            if (out.project.isEmpty())
                return out;
        }
        QElapsedTimer timer;
        timer.start();
        const testsupport::SurveyDataset loaded = testsupport::loadSurveyDataset(out.project);
        out.loadMs = double(timer.elapsed());
        if (!loaded.ok) {
            out.error = loaded.error;
            return out;
        }
        out.dataset = loaded.dataset;
        out.manifest = loaded.manifest;
        // Only the first station of the first line is looked at, so it stands for the whole
        // survey. There is no break: if several series matched, the last would win.
        for (const core::StationSeries& series : out.dataset.lines.first().stations.first().series) {
            if (series.kind == core::kTemSeriesKind && series.samples.size() == 30)
                out.temComponent = series.name;
        }
        return out;
    }();
    return s;
}

// Counted from the data and not computed from the options, so the rates also hold for a kept
// project of another size.
qint64 stationCount(const core::ProjectDataset& ds)
{
    qint64 n = 0;
    for (const core::Line& line : ds.lines)
        n += line.stations.size();
    return n;
}

// The first run creates the target channel on every station; the later ones rewrite it.
// Both rates are reported: creating touches fresh memory, rewriting reuses it.
void runOperation(benchmark::State& state, const CalculateFieldsOperation& operation)
{
    Survey& s = survey();
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    const FieldReferenceMap map = buildFieldReferenceMap(s.dataset);
    const QList<int> lines = resolveLineIndices(s.dataset, {});
    const double stations = double(stationCount(s.dataset));
    // One stats object gathers all the iterations; it is read after the loop, outside the timed
    // part.
    CalculateFieldsStats stats;
    double firstSeconds = 0;
    double laterSeconds = 0;
    qint64 run = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = operation.advanced ? applyAdvancedOperation(s.dataset, operation, lines, map, stats)
                                           : applyBasicOperation(s.dataset, operation, lines, map, stats);
        const double seconds = double(timer.nsecsElapsed()) * 1e-9;
        // The benchmarks that call this are registered with UseManualTime, so this value is the
        // time reported for the iteration.
        state.SetIterationTime(seconds);
        (run++ == 0 ? firstSeconds : laterSeconds) += seconds;
        if (!ok)
            state.SkipWithError("operation could not run");
    }
    // The rates below assume that every station was calculated, so even one skipped station turns
    // the result into an error carrying the first issue.
    if (stats.skipped > 0)
        state.SkipWithError(qPrintable(stats.firstIssue));
    state.SetItemsProcessed(state.iterations() * qint64(stations));
    state.counters["stations"] = stations;
    state.counters["create_per_s"] = firstSeconds > 0 ? stations / firstSeconds : 0;
    // The first run is left out of the count as well as the time. With 500,000 stations, 4 runs
    // and 1.5 s for the last three, this gives 500,000 x 3 / 1.5 = 1,000,000 per second.
    state.counters["rewrite_per_s"] = laterSeconds > 0 ? stations * double(run - 1) / laterSeconds : 0;
}

// A basic Add of a scalar auxiliary channel and a constant.
CalculateFieldsOperation addConstant()
{
    CalculateFieldsOperation op;
    op.targetField = QStringLiteral("TxHeight_plus10");
    op.inputA = QStringLiteral("TxHeight");
    op.op = CalculatedFieldOperator::Add;
    op.constantMode = true;
    op.constant = 10.0;
    return op;
}

void BM_CalculateAddConstant(benchmark::State& state)
{
    runOperation(state, addConstant());
}
// The fixed count gives one creating run and three rewrites. Left to choose its own count, the
// library may call the function several times, and the first run of a later call would find the
// channel already made.
BENCHMARK(BM_CalculateAddConstant)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

void BM_CalculateFourthDifferenceTem(benchmark::State& state)
{
    CalculateFieldsOperation op;
    op.advanced = true;
    op.targetField = QStringLiteral("EMZ_4Diff");
    // Read before runOperation tests the error. After a failed load the name is simply empty, and
    // runOperation skips before using it.
    op.inputA = survey().temComponent;
    op.algorithm = CalculatedFieldAlgorithm::FourthDifference;
    runOperation(state, op);
}
BENCHMARK(BM_CalculateFourthDifferenceTem)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// The whole command's split: load, one Add, the replacement write of every line.
void BM_CalculateFieldsCommandSplit(benchmark::State& state)
{
    // Only the path, the error and the first load time are taken from the shared survey. The
    // dataset is loaded afresh, so the Add creates its channel here whichever benchmarks ran
    // before.
    Survey& s = survey();
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    QTemporaryDir out;
    double loadMs = 0, opsMs = 0, writeMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        testsupport::SurveyDataset loaded = testsupport::loadSurveyDataset(s.project);
        // restart() returns the elapsed time and starts again from zero in one call, so the three
        // phases follow each other without a gap.
        loadMs = double(timer.restart());
        // The only owner, as in the command: the operation writes without copying lines.
        core::ProjectDataset dataset = std::move(loaded.dataset);
        CalculateFieldsStats stats;
        applyBasicOperation(dataset, addConstant(), resolveLineIndices(dataset, {}), buildFieldReferenceMap(dataset), stats);
        opsMs = double(timer.restart());
        core::archive::DatasetWriteOptions replace;
        replace.replace = true;
        core::archive::ArchiveMetadata metadata;
        metadata.projectLabel = loaded.manifest.projectLabel;
        std::error_code ec;
        if (!core::archive::writeDatasetArchive(dataset, core::toFsPath(out.path()), metadata, ec, {}, replace))
            state.SkipWithError(ec.message().c_str());
        writeMs = double(timer.elapsed());
    }
    // These hold the last iteration's values, which is the whole story only while the benchmark is
    // registered with one iteration.
    state.counters["load_ms"] = loadMs;
    state.counters["ops_ms"] = opsMs;
    state.counters["write_ms"] = writeMs;
    state.counters["first_load_ms"] = s.loadMs;
}
BENCHMARK(BM_CalculateFieldsCommandSplit)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // As the command line does before an import: row diagnostics off.
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv,
                                                         [] { qirdata::configureImportLogging(false); });
}
