// A Geosoft database import end to end over an in-memory reader: the per-row token building,
// the row interpreter and the line commits, without the GX runtime.
#include "common/BenchRun.h"
#include "common/FakeDatasetReader.h"
#include "import/ImportRun.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cmath>

namespace {

using core::archive::ImportRole;

constexpr int kLines = 50;
constexpr int kSamples = 2000;
constexpr int kExtraChannels = 12;

core::archive::ColumnMapping mapped(ImportRole role, const QString& field)
{
    core::archive::ColumnMapping m;
    m.role = role;
    m.fieldName = field;
    return m;
}

// The synthetic survey is filled once, untimed; each iteration then runs the whole import from the
// same reader and request.
void BM_GeosoftImport(benchmark::State& state)
{
    testsupport::FakeDatasetReader reader;
    // These four names must stay in front: the extra channels are found at names.at(4 + c), both
    // when filling and when mapping.
    QStringList names = {"FID", "X", "Y", "DEM"};
    for (int c = 0; c < kExtraChannels; ++c)
        names.append(QStringLiteral("EM%1").arg(c));
    for (const QString& name : names)
        reader.addChannel(name, 2, -99999.0);
    for (int l = 0; l < kLines; ++l) {
        testsupport::FakeLine& line = reader.addLine(QStringLiteral("L%1").arg(1000 + 10 * l));
        for (const QString& name : names)
            line.values[name].reserve(kSamples);
        for (int i = 0; i < kSamples; ++i) {
            line.values["FID"].append(i * 0.1);
            line.values["X"].append(400000.0 + 12.5 * i);
            line.values["Y"].append(7000000.0 + 200.0 * l + std::sin(i / 50.0));
            line.values["DEM"].append(300.0 + std::cos(i / 80.0) * 20.0);
            // Amplitude falls with the channel and grows with the sample: c = 3, i = 100 gives
            // 0.368 * 2 = 0.736.
            for (int c = 0; c < kExtraChannels; ++c)
                line.values[names.at(4 + c)].append(std::exp(-c / 3.0) * (1.0 + 0.01 * i));
        }
    }
    // Must outlive the loop, since the output goes below it and the folder is deleted with this
    // object.
    QTemporaryDir dir;
    qirdata::ArchiveImportRequest request;
    request.sourcePath = dir.filePath("survey.gdb");
    request.outputDirectory = dir.filePath("project");
    // Every iteration writes to the same folder, so the mode has to replace the previous result
    // rather than merge into it.
    request.targetMode = qirdata::ImportTargetMode::Overwrite;
    // LINE is not among the channels added above; line names are given only through addLine.
    request.columnMappings = {mapped(ImportRole::LineId, "LINE"), mapped(ImportRole::Station, "FID"),
                              mapped(ImportRole::Easting, "X"), mapped(ImportRole::Northing, "Y"),
                              mapped(ImportRole::Dem, "DEM")};
    for (int c = 0; c < kExtraChannels; ++c)
        request.columnMappings.append(mapped(ImportRole::Auxiliary, names.at(4 + c)));
    qirdata::ImportExecutionOptions options;
    // The options hold a plain pointer, so the reader has to stay alive for every import.
    options.reader = &reader;
    for (auto _ : state) {
        QString error;
        const qirdata::ImportSummary summary = qirdata::importToArchive(request, &error, options);
        // The line count also catches an import that reports no error but writes too few or too
        // many lines.
        if (!error.isEmpty() || summary.linesWritten != kLines)
            state.SkipWithError(error.toUtf8().constData());
    }
    // An item is one row: 50 * 2000 = 100,000 per import.
    state.SetItemsProcessed(state.iterations() * kLines * kSamples);
    state.counters["rows/s"] = benchmark::Counter(double(state.iterations()) * kLines * kSamples,
                                                  benchmark::Counter::kIsRate);
}
// Rates use wall time, because the default CPU time covers only the calling thread.
BENCHMARK(BM_GeosoftImport)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
