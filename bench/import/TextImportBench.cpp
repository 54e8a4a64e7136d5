// Text import of a generated survey into an archive, end to end, and its hot paths.
//
// Size: TESSARON_IMPORT_BENCH_LINES (default 100) x TESSARON_IMPORT_BENCH_STATIONS (default
// 2000); each row carries 30 CDI layers (conductivity and depth) and 3 TEM components of 40
// gates. 1000 x 2000 gives the full survey of about 2 GB. The survey is written once into
// TESSARON_IMPORT_BENCH_DIR (default: a private temporary folder) and reused when present.

#include "import/ImportLogging.h"
#include "import/ImportRun.h"
#include "import/RowTokens.h"
#include "import/TextRowStream.h"
#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace qirdata;

namespace {

int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

struct Survey {
    QString folder;
    QString csv;
    qint64 bytes = 0;
    int lines = 0;
    int stations = 0;
};

std::unique_ptr<QTemporaryDir> g_tempDir;

// Deterministic survey: straight east-west lines 200 m apart, stations every 10 m, a smooth
// layered conductivity model and decaying TEM gates.
Survey& survey()
{
    static Survey s = [] {
        Survey out;
        out.lines = envInt("TESSARON_IMPORT_BENCH_LINES", 100);
        out.stations = envInt("TESSARON_IMPORT_BENCH_STATIONS", 2000);
        QString folder = qEnvironmentVariable("TESSARON_IMPORT_BENCH_DIR");
        if (folder.isEmpty()) {
            g_tempDir = std::make_unique<QTemporaryDir>();
            folder = g_tempDir->path();
        }
        QDir().mkpath(folder);
        out.folder = folder;
        out.csv = QDir(folder).filePath(QStringLiteral("survey_%1x%2.csv").arg(out.lines).arg(out.stations));
        if (!QFileInfo::exists(out.csv)) {
            QFile file(out.csv);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(out.csv));
            QByteArray header = "Line,Fid,East,North,DEM";
            for (int i = 1; i <= 30; ++i)
                header += ",Con_" + QByteArray::number(i);
            for (int i = 1; i <= 30; ++i)
                header += ",Depth_" + QByteArray::number(i);
            for (const char* c : {"X", "Y", "Z"})
                for (int g = 1; g <= 40; ++g)
                    header += "," + QByteArray(c) + "_" + QByteArray::number(g);
            file.write(header + "\n");
            QByteArray block;
            char cell[64];
            for (int line = 0; line < out.lines; ++line) {
                block.clear();
                for (int st = 0; st < out.stations; ++st) {
                    const double east = 500000.0 + 10.0 * st;
                    const double north = 6000000.0 + 200.0 * line;
                    int n = std::snprintf(cell, sizeof cell, "%d,%d,%.2f,%.2f,%.1f", 10010 + 10 * line, st, east, north,
                                          300.0 + 20.0 * std::sin(st * 0.01) + line * 0.1);
                    block.append(cell, n);
                    for (int k = 0; k < 30; ++k) {
                        n = std::snprintf(cell, sizeof cell, ",%.4g", 0.01 * (1.0 + 0.5 * std::sin(0.002 * st + 0.3 * k + line)));
                        block.append(cell, n);
                    }
                    for (int k = 0; k < 30; ++k) {
                        n = std::snprintf(cell, sizeof cell, ",%.1f", 4.0 * (k + 1) * (1.0 + 0.04 * k));
                        block.append(cell, n);
                    }
                    for (int c = 0; c < 3; ++c) {
                        for (int g = 0; g < 40; ++g) {
                            n = std::snprintf(cell, sizeof cell, ",%.4g",
                                              (c + 1) * 1e3 * std::exp(-0.2 * g) * (1.0 + 0.01 * std::sin(st + g)));
                            block.append(cell, n);
                        }
                    }
                    block.append('\n');
                }
                file.write(block);
            }
        }
        out.bytes = QFileInfo(out.csv).size();
        return out;
    }();
    return s;
}

ArchiveImportRequest surveyRequest(const Survey& s, const QString& output)
{
    ArchiveImportRequest r;
    r.sourcePath = s.csv;
    r.outputDirectory = output;
    r.targetMode = ImportTargetMode::Overwrite;
    const auto add = [&](core::archive::ImportRole role, const char* field) {
        core::archive::ColumnMapping m;
        m.role = role;
        m.fieldName = QString::fromLatin1(field);
        r.columnMappings.append(m);
    };
    using core::archive::ImportRole;
    add(ImportRole::LineId, "Line");
    add(ImportRole::Station, "Fid");
    add(ImportRole::Easting, "East");
    add(ImportRole::Northing, "North");
    add(ImportRole::Dem, "DEM");
    add(ImportRole::CdiConductivity, "Con_1");
    add(ImportRole::CdiDepth, "Depth_1");
    add(ImportRole::TemComponent, "X_1");
    add(ImportRole::TemComponent, "Y_1");
    add(ImportRole::TemComponent, "Z_1");
    return r;
}

// The split of the last run, from its IMPORT_PERF line.
QString g_lastPerfLine;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("IMPORT_PERF")))
        g_lastPerfLine = message;
}

double perfField(const QString& name)
{
    const QRegularExpression pattern(name + QStringLiteral("=([0-9.]+)"));
    return pattern.match(g_lastPerfLine).captured(1).toDouble();
}

void BM_TextImportToArchive(benchmark::State& state)
{
    const Survey& s = survey();
    const QString output = QDir(s.folder).filePath(QStringLiteral("archive"));
    const auto before = platform::readProcessMemoryCounters();
    ImportSummary summary;
    for (auto _ : state) {
        QString error;
        summary = importToArchive(surveyRequest(s, output), &error);
        if (!error.isEmpty())
            state.SkipWithError(qPrintable(error));
    }
    const auto after = platform::readProcessMemoryCounters();
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["file_mb"] = double(s.bytes) / 1e6;
    state.counters["stations"] = summary.stations;
    state.counters["rss_before_mb"] = double(before.residentBytes) / 1e6;
    state.counters["peak_rss_mb"] = double(after.peakResidentBytes) / 1e6;
    state.counters["prep_ms"] = perfField(QStringLiteral("prep_ms"));
    state.counters["row_ms"] = perfField(QStringLiteral("row_ms"));
    state.counters["flush_ms"] = perfField(QStringLiteral("flush_ms"));
    state.counters["other_ms"] = perfField(QStringLiteral("other_ms"));
}
BENCHMARK(BM_TextImportToArchive)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Reading and splitting the rows alone: the floor under the import.
void BM_StreamTextRows(benchmark::State& state)
{
    const Survey& s = survey();
    qint64 rows = 0;
    for (auto _ : state) {
        DelimitedRowStream stream;
        QString error;
        DelimitedRowStream::Options options;
        if (!stream.open(s.csv, options, &error))
            state.SkipWithError(qPrintable(error));
        QStringList row;
        while (stream.readRow(row))
            ++rows;
        benchmark::DoNotOptimize(row);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["rows"] = double(rows) / double(state.iterations());
}
BENCHMARK(BM_StreamTextRows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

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
    qputenv("TESSARON_IMPORT_PERF", "1");
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(captureMessages);
    // As the command line and the window do before an import: row diagnostics off.
    configureImportLogging(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
