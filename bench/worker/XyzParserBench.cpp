/*
 * Measures how fast XYZ text is parsed, once for a whole generated file and once for a single line
 * held in memory. The file is written before timing starts, and its size and line count turn the
 * times into rates.
 */
#include "worker/XyzReader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

QString makeFile(const QTemporaryDir& dir, int lines)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0, 1);
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        text += QByteArray::number(400000 + u(random) * 10000, 'f', 3) + ' '
                + QByteArray::number(6500000 + u(random) * 5000, 'f', 3) + ' ' + QByteArray::number(u(random) * 100, 'f', 4)
                + '\n';
    }
    const QString path = dir.filePath("bench.xyz");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // The file is closed when it goes out of scope on return, so the whole text is written before
    // the caller asks for its size.
    file.write(text);
    return path;
}

void BM_ParseXyzFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = makeFile(dir, int(state.range(0)));
    const qint64 bytes = QFile(path).size();
    for (auto _ : state) {
        std::size_t samples = 0;
        worker::XyzSampleParser::parseFile(
            path, [&](const double*, std::size_t count) { samples += count; return true; }, nullptr);
        benchmark::DoNotOptimize(samples);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseXyzFile)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_ParseXyzLine(benchmark::State& state)
{
    // Leading blanks, a tab, repeated blanks, a fourth field and a carriage return put the
    // parser's handling of untidy input into the measurement.
    const char line[] = "  403215.125\t6502110.500   87.2500 extra\r";
    double xyz[3];
    for (auto _ : state) {
        // The end pointer leaves out the literal's terminating zero.
        benchmark::DoNotOptimize(worker::XyzSampleParser::parseLine(line, line + sizeof(line) - 1, xyz));
        benchmark::DoNotOptimize(xyz);
    }
}
BENCHMARK(BM_ParseXyzLine);

}  // namespace

BENCHMARK_MAIN();
