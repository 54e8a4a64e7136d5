// CDI reading on a generated survey (one CDI file per line) and SCT section building.
// TESSARON_BENCH_CDI_DIR keeps the generated files between runs; TESSARON_BENCH_CDI_LINES and
// TESSARON_BENCH_CDI_STATIONS change the size (default 100 lines x 2000 stations x 30 layers).

#include "common/BenchRun.h"
#include "datareaders/CdiFile.h"
#include "datareaders/TemFields.h"
#include "survey-gen/SurveyGen.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

// A non-empty error means that generation failed; files then still holds the expected paths, so
// the error has to be checked before reading them.
struct CdiSurvey {
    QStringList files;
    qint64 bytes = 0;
    QString error;
};

// Unset, non-numeric, zero and negative values all give the fallback. survey() therefore has at
// least one line, which its call to files.last() needs.
int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

const CdiSurvey& survey()
{
    // Declared outside the lambda so that the folder outlives it and remains until the program
    // exits.
    static std::unique_ptr<QTemporaryDir> temporary;
    static CdiSurvey result = [] {
        CdiSurvey s;
        surveygen::Options options;
        options.lines = envInt("TESSARON_BENCH_CDI_LINES", 100);
        options.stations = envInt("TESSARON_BENCH_CDI_STATIONS", 2000);
        options.writeCsv = false;
        options.writeGdf2 = false;
        options.writeCdi = true;
        // Puts the size in the name, bench100x2000 by default, so surveys of different sizes in a
        // kept folder have different names.
        options.baseName = QStringLiteral("bench%1x%2").arg(options.lines).arg(options.stations);
        options.outputDirectory = qEnvironmentVariable("TESSARON_BENCH_CDI_DIR");
        if (options.outputDirectory.isEmpty()) {
            temporary = std::make_unique<QTemporaryDir>();
            options.outputDirectory = temporary->path();
        }
        const surveygen::SurveyModel model(options);
        const QDir folder(surveygen::outputFiles(options).cdiFolder);
        // The paths come from the model and not from a folder listing, so they are known before
        // any file exists.
        for (int line = 0; line < options.lines; ++line)
            s.files.append(folder.filePath(surveygen::cdiFileName(model.lineNumber(line))));
        // Only the last line's file is looked for. If it is there, generation is skipped and the
        // kept files are used; a new temporary folder is empty and always leads to generation.
        if (!QFileInfo::exists(s.files.last())) {
            const surveygen::Outcome outcome = surveygen::generateSurvey(options);
            if (!outcome.ok)
                s.error = outcome.error;
        }
        for (const QString& file : s.files)
            s.bytes += QFileInfo(file).size();
        return s;
    }();
    return result;
}

// Reads every file once so the measured runs come from the page cache.
void warm(const CdiSurvey& s)
{
    for (const QString& path : s.files) {
        // Reads in pieces of 1 MiB and discards them. A file that cannot be opened is passed over
        // here and left for the benchmark to report.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 20).isEmpty()) {
            }
    }
}

void BM_ParseCdiFile(benchmark::State& state)
{
    const CdiSurvey& s = survey();
    if (!s.error.isEmpty()) {
        // SkipWithError marks the run as failed but does not leave the function, so the return is
        // needed.
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    warm(s);
    // The generated files are read with the default column settings.
    const settings::CdiDataSettings columns;
    qint64 stations = 0;
    for (auto _ : state) {
        // Reset in each pass, so the counter reports the stations of one pass and not the sum of
        // all.
        stations = 0;
        for (const QString& path : s.files) {
            QList<core::Station> out;
            QString error;
            if (!qirdata::parseCdiFile(path, columns, out, QStringLiteral("x"), 1, &error))
                state.SkipWithError(qPrintable(error));
            stations += out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["files"] = double(s.files.size());
    // Decimal megabytes, 1e6 bytes each.
    state.counters["file_mb"] = double(s.bytes) / 1e6;
    state.counters["stations"] = double(stations);
}
// Wall-clock time includes waiting for file reads, which CPU time would leave out.
BENCHMARK(BM_ParseCdiFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadCdiLine(benchmark::State& state)
{
    const CdiSurvey& s = survey();
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    warm(s);
    for (auto _ : state) {
        for (const QString& path : s.files) {
            // The result is a line with cells, where BM_ParseCdiFile stops at a list of stations.
            // Both go through the same files, so their times can be set side by side.
            const qirdata::LineLoadResult result = qirdata::readCdiLine({path, {}, 1, {}, {}});
            if (!result.ok())
                state.SkipWithError(qPrintable(result.error));
            benchmark::DoNotOptimize(result.line->cells.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
}
BENCHMARK(BM_ReadCdiLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The field split alone, on the rows of the first file: the floor under the parser.
void BM_SplitCdiRows(benchmark::State& state)
{
    const CdiSurvey& s = survey();
    // value(0) returns an empty path for an empty list, and opening that fails in the check below.
    QFile file(s.files.value(0));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no CDI file");
        return;
    }
    const QByteArray bytes = file.readAll();
    // Reused for all rows, so its storage is not allocated again for each one. The entries are
    // views, so bytes has to outlive them.
    std::vector<std::string_view> fields;
    for (auto _ : state) {
        std::size_t count = 0;
        std::string_view rest(bytes.constData(), std::size_t(bytes.size()));
        while (!rest.empty()) {
            // For "a\nb" the first pass finds end = 1, splits "a" and drops two characters. The
            // second finds no newline: substr takes all of "b", and dropping the full rest ends
            // the loop.
            const std::size_t end = rest.find('\n');
            qirdata::splitTemFields(rest.substr(0, end), fields, 9);
            count += fields.size();
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_SplitCdiRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
