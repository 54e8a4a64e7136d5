// Text import of a generated survey into an archive, end to end (configuration file, rows,
// CDI layers, TEM components, auxiliary channels, line commits), and its hot paths.
//
// The survey comes from the survey generator (tools/survey-gen): 2000 stations per line, each
// with 6 auxiliary channels, 30 CDI layers (conductivity and depth) and 3 TEM components of
// 40 gates. Its size is TESSARON_IMPORT_BENCH_BYTES (default 200M; 2G gives the full survey;
// suffixes k, M, G). It is written once into TESSARON_IMPORT_BENCH_DIR (default: a private
// temporary folder) and reused when present. TESSARON_IMPORT_BENCH_MODE picks the target mode
// of the end-to-end run (default Overwrite; Append re-imports into the archive of the last run).
// TESSARON_IMPORT_BENCH_STATIONS sets the stations per line (default 2000); a few stations give
// a project of many small lines, where the merges' index writes weigh most.

#include "datareaders/TemLine.h"
#include "import/CellNumbers.h"
#include "import/ImportConfigReader.h"
#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "import/RowTokens.h"
#include "import/TextRowStream.h"
#include "platform/ProcessMemory.h"
#include "survey-gen/SurveyGen.h"

#include "ImportBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace qirdata;

namespace {

struct Survey {
    QString folder;
    QString csv;
    QString config;
    qint64 bytes = 0;
    int lines = 0;
};

Survey& survey()
{
    static Survey s = [] {
        Survey out;
        const QString folder = importbench::surveyFolder("TESSARON_IMPORT_BENCH_DIR");
        surveygen::Options options;
        const int stations = qEnvironmentVariableIntValue("TESSARON_IMPORT_BENCH_STATIONS");
        options.stations = stations > 0 ? stations : 2000;
        options.components = 3;
        options.gates = 40;
        options.writeGdf2 = false;
        options.targetBytes = importbench::envBytes("TESSARON_IMPORT_BENCH_BYTES", 200000000ull);
        options.lines = surveygen::linesForTargetSize(options);
        options.baseName = QStringLiteral("survey_%1x%2").arg(options.lines).arg(options.stations);
        options.outputDirectory = folder;
        const surveygen::OutputFiles files = surveygen::outputFiles(options);
        out.folder = folder;
        out.lines = options.lines;
        out.csv = files.csv;
        out.config = files.csvConfig;
        if (!QFileInfo::exists(out.csv) || !QFileInfo::exists(out.config)) {
            const surveygen::Outcome generated = surveygen::generateSurvey(options);
            if (!generated.ok)
                qFatal("cannot generate the survey: %s", qPrintable(generated.error));
        }
        out.bytes = QFileInfo(out.csv).size();
        return out;
    }();
    return s;
}

void BM_TextImportToArchive(benchmark::State& state)
{
    const Survey& s = survey();
    const QString output = QDir(s.folder).filePath(QStringLiteral("archive"));
    QString error;
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(s.config, output, &error);
    if (!request) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    request->targetMode = parseImportTargetMode(qEnvironmentVariable("TESSARON_IMPORT_BENCH_MODE"),
                                                ImportTargetMode::Overwrite);
    const ImportSummary summary = importbench::runImportToArchive(state, *request, s.bytes, int(state.range(0)));
    state.counters["warnings"] = double(summary.warnings.size());
    state.counters["matched"] = summary.appendMatched;
}
// Argument: the thread count (1: one thread; 0: every core).
BENCHMARK(BM_TextImportToArchive)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Append and Update of the same survey onto an archive it was imported into before: every
// line is merged with its archived line. The archive is made once (untimed) by an Overwrite;
// merging the same stations again leaves it as it was, so every run meets the same archive.
// Arguments: the target mode (0 Append, 1 Update) and the thread count (1 or 0: every core).
void BM_TextMergeIntoArchive(benchmark::State& state)
{
    const Survey& s = survey();
    const QString output = QDir(s.folder).filePath(QStringLiteral("archive-merge"));
    QString error;
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(s.config, output, &error);
    if (!request) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    if (!QFileInfo::exists(QDir(output).filePath(QStringLiteral("project.archive")))) {
        request->targetMode = ImportTargetMode::Overwrite;
        importToArchive(*request, &error, ImportExecutionOptions());
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            return;
        }
    }
    request->targetMode = state.range(0) == 0 ? ImportTargetMode::Append : ImportTargetMode::Update;
    // The diagnostics go to one file, replaced by each run.
    request->appendPointLogPath = QDir(s.folder).filePath(QStringLiteral("merge-points.csv"));
    const ImportSummary summary = importbench::runImportToArchive(state, *request, s.bytes, int(state.range(1)));
    state.counters["matched"] = summary.appendMatched;
    state.counters["new"] = summary.appendNew;
}
BENCHMARK(BM_TextMergeIntoArchive)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// How long a cancel takes to stop an Overwrite: the cancel is asked for once half of the
// survey's lines are committed, whatever the speed of the import, and the time from the
// request to the return is reported. Argument: the thread count (1, or 0: every core).
void BM_CancelLatency(benchmark::State& state)
{
    const Survey& s = survey();
    const QString output = QDir(s.folder).filePath(QStringLiteral("archive-cancel"));
    QString error;
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(s.config, output, &error);
    if (!request) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    request->targetMode = ImportTargetMode::Overwrite;
    const int cancelAfterLines = std::max(1, s.lines / 2);
    double latencyMs = 0;
    for (auto _ : state) {
        std::atomic<bool> cancel{false};
        int committed = 0;
        std::chrono::steady_clock::time_point asked;
        ImportExecutionOptions options;
        options.threads = int(state.range(0));
        options.cancelRequested = [&cancel] { return cancel.load(); };
        options.progress = [&](const ImportProgressEvent& event) {
            if (event.kind != int(ImportProgressKind::LineCommitted) || cancel.load())
                return;
            if (++committed >= cancelAfterLines) {
                asked = std::chrono::steady_clock::now();
                cancel = true;
            }
        };
        QString message;
        importToArchive(*request, &message, options);
        const auto returned = std::chrono::steady_clock::now();
        latencyMs = message == QLatin1String("Import cancelled")
            ? std::chrono::duration<double, std::milli>(returned - asked).count()
            : -1.0;  // finished before the cancel came
        state.SetIterationTime(1e-3 * std::max(latencyMs, 0.0));
    }
    state.counters["cancel_ms"] = latencyMs;
    state.counters["cancel_after_lines"] = cancelAfterLines;
}
BENCHMARK(BM_CancelLatency)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

QString legacyArchiveFolder()
{
    return QDir(survey().folder).filePath(QStringLiteral("archive-legacy"));
}

// The same import writing the plain CDI/TEM files of every line as well.
void BM_TextImportWithLegacyOutputs(benchmark::State& state)
{
    const Survey& s = survey();
    QString error;
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(s.config, legacyArchiveFolder(), &error);
    if (!request) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    request->targetMode = ImportTargetMode::Overwrite;
    request->writeLegacyOutputs = true;
    const ImportSummary summary = importbench::runImportToArchive(state, *request, s.bytes);
    state.counters["warnings"] = double(summary.warnings.size());
}
BENCHMARK(BM_TextImportWithLegacyOutputs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Loading the legacy TEM files of that import back as a native TEM project, on one thread.
void BM_LoadLegacyTemFolder(benchmark::State& state)
{
    const QString folder = QDir(legacyArchiveFolder()).filePath(QStringLiteral("legacy"));
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("*.tem")}, QDir::Files))
        bytes += f.size();
    if (bytes == 0) {
        state.SkipWithError("run BM_TextImportWithLegacyOutputs first");
        return;
    }
    qsizetype lines = 0;
    for (auto _ : state) {
        const NativeTemProject project = loadNativeTemProject(folder);
        if (!project.error.isEmpty())
            state.SkipWithError(qPrintable(project.error));
        lines = project.lines.size();
        benchmark::DoNotOptimize(project);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["tem_mb"] = double(bytes) / 1e6;
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_LoadLegacyTemFolder)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Reading and splitting the rows alone: the floor under the import. Rows are read one by one
// into reused storage, as the import reads them.
template <typename Row>
void streamRows(benchmark::State& state)
{
    const Survey& s = survey();
    qint64 rows = 0;
    for (auto _ : state) {
        DelimitedRowStream stream;
        QString error;
        const DelimitedRowStream::Options options;
        if (!stream.open(s.csv, options, &error))
            state.SkipWithError(qPrintable(error));
        Row row;
        while (stream.readRow(row))
            ++rows;
        benchmark::DoNotOptimize(row);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// Cells as strings of their own.
void BM_StreamTextRows(benchmark::State& state)
{
    streamRows<QStringList>(state);
}
BENCHMARK(BM_StreamTextRows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Cells as spans of the row's bytes.
void BM_StreamSourceRows(benchmark::State& state)
{
    streamRows<SourceRow>(state);
}
BENCHMARK(BM_StreamSourceRows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The rows read in blocks of lines and split on threads, as the import on several threads reads
// them. Argument: the splitting threads.
void BM_SplitSourceRows(benchmark::State& state)
{
    const Survey& s = survey();
    qint64 rows = 0;
    for (auto _ : state) {
        DelimitedRowStream stream;
        QString error;
        if (!stream.open(s.csv, DelimitedRowStream::Options(), &error))
            state.SkipWithError(qPrintable(error));
        SourceRow first;
        if (stream.readRow(first))
            ++rows;
        SplitRowReader reader(stream, int(state.range(0)));
        while (SourceRow* row = reader.next()) {
            benchmark::DoNotOptimize(row);
            ++rows;
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_SplitSourceRows)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_ParseNumberToken(benchmark::State& state)
{
    const QStringList tokens = {"6001400.00", "1.2345e+03", "0.0123", "-99999", "  42 ", "3.1e-05"};
    double sum = 0;
    for (auto _ : state) {
        for (const QString& t : tokens)
            sum += parseNumberToken(t).value_or(0.0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * tokens.size());
}
BENCHMARK(BM_ParseNumberToken);

void BM_ParseFloatListCell(benchmark::State& state)
{
    const QString cell = QStringLiteral("0.01,0.02,0.015,0.017,0.03,0.04,0.05,0.06");
    bool ok = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFloatList(cell, &ok));
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_ParseFloatListCell);

// The value cells of one generated row: 30 conductivities, 30 depths, 120 gates.
QStringList valueCellsOfARow()
{
    QStringList cells;
    for (int i = 0; i < 30; ++i)
        cells.append(QString::number(0.01 * (1 + i), 'g', 4));
    for (int i = 0; i < 30; ++i)
        cells.append(QString::number(4.0 * (i + 1) * (1.0 + 0.04 * i), 'f', 2));
    for (int i = 0; i < 120; ++i)
        cells.append(QString::number(1e3 * std::exp(-0.2 * (i % 40)), 'e', 5));
    return cells;
}

// The value cells of a row as text, each read into a list that is reused.
void BM_ValueCellsOfARow(benchmark::State& state)
{
    const QStringList cells = valueCellsOfARow();
    QList<float> values;
    std::vector<float> collected;
    for (auto _ : state) {
        collected.clear();
        for (const QString& cell : cells) {
            values.clear();
            appendFloatList(cell, values);
            collected.insert(collected.end(), values.cbegin(), values.cend());
        }
        benchmark::DoNotOptimize(collected.data());
    }
    state.SetItemsProcessed(state.iterations() * cells.size());
}
BENCHMARK(BM_ValueCellsOfARow);

// The same cells as a source row's bytes, appended to one list per row as a station's
// values are read.
void BM_ValueCellBytesOfARow(benchmark::State& state)
{
    const SourceRow row(valueCellsOfARow());
    std::vector<float> values;
    for (auto _ : state) {
        values.clear();
        for (qsizetype column = 0; column < row.size(); ++column)
            appendCellValues(row, column, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * row.size());
}
BENCHMARK(BM_ValueCellBytesOfARow);

void BM_LineKeyAndStationToken(benchmark::State& state)
{
    const QString line = QStringLiteral("10010.0");
    const QString station = QStringLiteral("1234::2");
    for (auto _ : state) {
        benchmark::DoNotOptimize(normaliseLineKey(line, true));
        benchmark::DoNotOptimize(stripSampleSuffix(station));
    }
}
BENCHMARK(BM_LineKeyAndStationToken);

}  // namespace

int main(int argc, char** argv)
{
    return importbench::runBenchmarks(argc, argv);
}
