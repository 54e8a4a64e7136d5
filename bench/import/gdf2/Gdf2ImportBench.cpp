// GDF2 import of a generated survey into an archive, end to end, and the stages under it.
//
// The survey (GDF2 only) is written by the survey generator once into TESSARON_GDF2_BENCH_DIR
// (default: a private temporary folder) and reused when present. Its size is
// TESSARON_GDF2_BENCH_BYTES, else TESSARON_IMPORT_BENCH_BYTES as for the text import (default
// 200M; 2G gives the full survey; suffixes k, M, G), with 3 TEM components of 30 gates and 30 CDI
// layers per station.

#include "core/Paths.h"
#include "core/archive/Manifest.h"
#include "datareaders/Gdf2Header.h"
#include "datareaders/Gdf2Records.h"
#include "import/CellNumbers.h"
#include "import/DataRecordLayout.h"
#include "import/Gdf2ImportStream.h"
#include "import/ImportConfigReader.h"
#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "import/LineDirectionScan.h"
#include "import/SourceColumns.h"
#include "platform/ProcessMemory.h"
#include "survey-gen/SurveyGen.h"

#include "../ImportBenchSupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace qirdata;

namespace {

struct Survey {
    QString folder;
    surveygen::OutputFiles files;
    qint64 bytes = 0;
};

const Survey& survey()
{
    static const Survey s = [] {
        Survey out;
        const std::uint64_t target = importbench::envBytes(
            "TESSARON_GDF2_BENCH_BYTES", importbench::envBytes("TESSARON_IMPORT_BENCH_BYTES", 200'000'000ull));
        const QString folder = importbench::surveyFolder("TESSARON_GDF2_BENCH_DIR");
        surveygen::Options options;
        options.seed = 8;
        options.stations = 2000;
        options.components = 3;
        options.gates = 30;
        options.writeCsv = false;
        options.writeGdf2 = true;
        options.targetBytes = target;
        options.baseName = QStringLiteral("bench-%1").arg(options.targetBytes);
        options.outputDirectory = folder;
        out.folder = folder;
        out.files = surveygen::outputFiles(options);
        if (!QFileInfo::exists(out.files.dat) || !QFileInfo::exists(out.files.gdf2Config)) {
            const surveygen::Outcome made = surveygen::generateSurvey(options);
            if (!made.ok)
                qFatal("cannot write the survey: %s", qPrintable(made.error));
        }
        out.bytes = QFileInfo(out.files.dat).size();
        return out;
    }();
    return s;
}

// The survey's definition and its data record layout; false (the benchmark skipped) without one.
bool readLayout(benchmark::State& state, gdf2::Definition& definition, std::optional<DataRecordLayout>& layout)
{
    gdf2::readHeader(definition, survey().files.dfn);
    layout = dataRecordType(definition);
    if (!layout)
        state.SkipWithError("no layout");
    return layout.has_value();
}

void BM_Gdf2ImportToArchive(benchmark::State& state)
{
    const Survey& s = survey();
    const QString output = QDir(s.folder).filePath(QStringLiteral("archive"));
    QString error;
    std::optional<ArchiveImportRequest> request = loadImportConfigFile(s.files.gdf2Config, output, &error);
    if (!request) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    importbench::runImportToArchive(state, *request, s.bytes, int(state.range(0)));
}
// Argument: the thread count (1: one thread; 0: every core).
BENCHMARK(BM_Gdf2ImportToArchive)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Decoding the records alone (the GDF2 record decoder), then with the row tokens of the
// decoded values: what the run's reader saves by taking plain numbers from the line.
void streamRecords(benchmark::State& state, bool withTokens)
{
    const Survey& s = survey();
    gdf2::Definition definition;
    std::optional<DataRecordLayout> layout;
    if (!readLayout(state, definition, layout))
        return;
    qint64 records = 0;
    qint64 characters = 0;
    for (auto _ : state) {
        gdf2::RecordDecoder decoder(definition);
        RecordTokenizer tokenizer(*layout);
        QStringList tokens;
        gdf2::openDataFile(decoder, toNativeFilePath(s.files.dat), [&](const gdf2::Record& record) {
            ++records;
            if (withTokens) {
                tokenizer.fill(record, tokens);
                characters += tokens.constLast().size();
            }
            return true;
        });
    }
    benchmark::DoNotOptimize(characters);
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["records"] = double(records) / double(state.iterations());
}

void BM_Gdf2DecodeRecords(benchmark::State& state)
{
    streamRecords(state, false);
}
BENCHMARK(BM_Gdf2DecodeRecords)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Gdf2RecordTokens(benchmark::State& state)
{
    streamRecords(state, true);
}
BENCHMARK(BM_Gdf2RecordTokens)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The run's reader: record types as the decoder detects them, plain numbers straight from the
// line into the row tokens.
void BM_Gdf2RowReader(benchmark::State& state)
{
    const Survey& s = survey();
    gdf2::Definition definition;
    std::optional<DataRecordLayout> layout;
    if (!readLayout(state, definition, layout))
        return;
    qint64 rows = 0;
    qint64 characters = 0;
    for (auto _ : state) {
        Gdf2RowReader reader(definition, *layout);
        reader.read(toNativeFilePath(s.files.dat), [&](const QStringList& tokens, int) {
            ++rows;
            characters += tokens.constLast().size();
            return true;
        });
    }
    benchmark::DoNotOptimize(characters);
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_Gdf2RowReader)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same reader as the run uses it: rows whose number cells stay the record's bytes, with
// the line and station fields as text, and every number then read from its cell.
void BM_Gdf2SourceRows(benchmark::State& state)
{
    const Survey& s = survey();
    gdf2::Definition definition;
    std::optional<DataRecordLayout> layout;
    if (!readLayout(state, definition, layout))
        return;
    const bool readNumbers = state.range(0) != 0;
    qint64 rows = 0;
    double sum = 0.0;
    for (auto _ : state) {
        Gdf2RowReader reader(definition, *layout);
        reader.setTextColumns({0, 1});
        reader.read(toNativeFilePath(s.files.dat), [&](SourceRow& row, int) {
            ++rows;
            if (readNumbers) {
                for (qsizetype i = 2; i < row.size(); ++i)
                    sum += cellNumber(row, i).value_or(0.0);
            }
            return true;
        });
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["rows"] = double(rows) / double(state.iterations());
}
// Argument: 0 the rows alone (the reading thread's share), 1 with every number read.
BENCHMARK(BM_Gdf2SourceRows)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The line-direction scan of the survey's data by file order: every record read for its line,
// easting and northing. The lines are those of the survey's archive, imported here when absent.
void BM_Gdf2LineDirectionScan(benchmark::State& state)
{
    const Survey& s = survey();
    const QString output = QDir(s.folder).filePath(QStringLiteral("archive"));
    const auto manifestFile = core::toFsPath(output) / core::archive::kManifestFileName;
    std::error_code ec;
    core::archive::Manifest manifest = core::archive::loadManifest(manifestFile, ec);
    QString error;
    if (manifest.lines.empty()) {
        const std::optional<ArchiveImportRequest> request = loadImportConfigFile(s.files.gdf2Config, output, &error);
        if (request)
            importToArchive(*request, &error);
        manifest = core::archive::loadManifest(manifestFile, ec);
    }
    LineDirectionRequest r;
    r.useGdf2 = true;
    r.defnPath = s.files.dfn;
    r.sourcePath = s.files.dat;
    r.eastingField = QStringLiteral("Easting");
    r.northingField = QStringLiteral("Northing");
    const std::optional<SourceColumns> columns = validateSourceColumns(r, &error);
    if (manifest.lines.empty() || !columns) {
        state.SkipWithError("no archive or no columns");
        return;
    }
    r.lineColumn = qint32(columns->headerLabels.indexOf(QStringLiteral("Line")));
    qsizetype directions = 0;
    for (auto _ : state) {
        const QList<LineDirectionResult> results = scanLineDirections(r, manifest, output, &error);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
        directions = results.size();
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["lines"] = double(directions);
}
BENCHMARK(BM_Gdf2LineDirectionScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_FieldValueText(benchmark::State& state)
{
    const gdf2::Value values[] = {1.56204e-02, 554301.64, 42655.9109837963, std::int64_t(900010), -99999.0};
    qint64 characters = 0;
    for (auto _ : state) {
        for (const gdf2::Value& v : values)
            characters += fieldValueText(v).size();
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * qint64(std::size(values)));
}
BENCHMARK(BM_FieldValueText);

}  // namespace

int main(int argc, char** argv)
{
    return importbench::runBenchmarks(argc, argv);
}
