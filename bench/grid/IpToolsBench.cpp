// The IP tools: one apply pass over 500 loaded grids with 20 rules and an IPD file in each of 50
// folders, a 98 % central clip of a 10,000 x 10,000 grid with the memory it adds per cell, and
// the IPD reader's throughput.

#include "../common/LatticeCells.h"

#include "grid/IpPresets.h"
#include "grid/IpdPoints.h"
#include "gridrecord/IpRuleApply.h"
#include "platform/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <fstream>

namespace {

// Fills the cells row by row through a raw pointer, with the row's cosine computed once. Values
// stay within 49,800 to 50,300: a wave of at most 200 either side of 50,000 plus a repeating 0 to
// 100, e.g. row 3, column 5 adds (93 + 85) % 101 = 77.
QList<float> ipBenchValues(int columns, int rows)
{
    QList<float> values;
    values.resize(qsizetype(columns) * rows);
    float* v = values.data();
    for (int r = 0; r < rows; ++r) {
        const float wave = float(200.0 * std::cos(r * 0.013));
        for (int c = 0; c < columns; ++c)
            *v++ = 50000.0f + wave * float(std::sin(c * 0.01)) + float((r * 31 + c * 17) % 101);
    }
    return values;
}

// The path is only a name for the rule masks to match; no grid file is written there.
grid::GridRecord ipBenchRecord(const QString& path, int side, int id)
{
    grid::GridRecord r;
    r.recordId = id;
    r.path = path;
    r.rasterCells = benchsupport::northUpLatticeCells(500000, 7000000, 10, side, side, ipBenchValues(side, side));
    r.cells = r.rasterCells.validCells();
    r.loaded = true;
    return r;
}

// Lays the points out 400 to a depth level, 12.5 apart in x, each level 7.5 lower: point 401 is at
// x 500012.50 and z -12.50. The two leading lines hold no point, so a reader must return exactly
// the number asked for.
QByteArray ipBenchIpdText(int points)
{
    QByteArray text = "Splt Zplt Value\n\\ pseudo-section plot points\n";
    text.reserve(points * 24);
    for (int i = 0; i < points; ++i)
        text += QByteArray::number(500000 + (i % 400) * 12.5, 'f', 2) + '\t'
                + QByteArray::number(-5.0 - (i / 400) * 7.5, 'f', 2) + "\t1.25\n";
    return text;
}

// True only if the file opened and took all the bytes. QFile creates no folders, so the parent
// must exist already.
bool ipBenchWriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void BM_IpApplyPass500Grids(benchmark::State& state)
{
    QTemporaryDir dir;
    QList<grid::GridRecord> records;
    const QStringList kinds = {"zip", "zrs", "zlogres", "mag", "elev"};
    for (int folder = 0; folder < 50; ++folder) {
        const QString sub = QStringLiteral("L%1").arg(folder * 100);
        QDir(dir.path()).mkpath(sub);
        if (!ipBenchWriteBytes(dir.filePath(sub + "/plot.ipd"), ipBenchIpdText(400))) {
            state.SkipWithError("cannot write the IPD files");
            return;
        }
        for (int k = 0; k < 10; ++k) {
            // Folder 3 with k = 7 gives L300/L300_zlogres_n7.grd. Ten grids over five kinds put
            // each kind twice in a folder, 100 times in all.
            const QString name = QStringLiteral("%1/%1_%2_n%3.grd").arg(sub, kinds[k % kinds.size()]).arg(k);
            records.append(ipBenchRecord(dir.filePath(name), 40, int(records.size()) + 1));
        }
    }
    QList<grid::IpRule> rules;
    // These masks match none of the names above. They come first, so the default rules start at
    // index 17, which the two settings below rely on; a change to this count must move those
    // indexes too.
    for (int i = 0; i < 17; ++i) {
        grid::IpRule r;
        r.mask = QStringLiteral("*unused%1_*.grd").arg(i);
        rules.append(r);
    }
    rules += grid::defaultIpRules();
    rules[18].extras.insert(grid::kIpClipPercentExtra, 98.0);
    rules[17].extras.insert(grid::kIpdYOffsetExtra, 2.5);
    int reads = 0;
    grid::IpApplyPass pass;
    pass.rules = rules;
    pass.autoShowIpd = true;
    pass.showRecord = [](int) {};
    // Counts the reads over all iterations, hence the division further down: 50 per pass would be
    // one per folder, 500 one per record.
    pass.readPoints = [&reads](const QString& path) {
        ++reads;
        return grid::readIpdPoints(path);
    };
    for (auto _ : state) {
        // The records are not reset between iterations, so later passes start from whatever the
        // earlier ones left in them.
        const grid::IpApplyOutcome out = grid::applyIpRulesToRecords(&records, pass);
        benchmark::DoNotOptimize(out);
    }
    state.counters["reads/pass"] = double(reads) / double(state.iterations());
    state.counters["records"] = double(records.size());
}
BENCHMARK(BM_IpApplyPass500Grids)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peak resident memory counts from here on.
void ipBenchResetPeakMemory()
{
    // On Linux, writing 5 here resets the process's peak resident size to its current size. The
    // temporary stream closes at the end of the statement, so the reset is done on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_IpCentralClip(benchmark::State& state)
{
    const int side = int(state.range(0));
    grid::GridRecord record = ipBenchRecord(QStringLiteral("/bench/L1_zrs_n1.grd"), side, 1);
    grid::IpRule rule;
    rule.mask = QStringLiteral("*zrs_*.grd");
    rule.extras.insert(grid::kIpClipPercentExtra, 98.0);
    double addedBytes = 0.0;
    for (auto _ : state) {
        // The reset must come before the first reading, otherwise the peak from building the grid
        // would count as the clip's own.
        ipBenchResetPeakMemory();
        const std::uint64_t before = platform::readProcessMemoryCounters().residentBytes;
        grid::applyIpRuleToRecord(&record, rule);
        const std::uint64_t peak = platform::readProcessMemoryCounters().peakResidentBytes;
        // Keeps the largest increase of the iterations. The comparison guards the unsigned
        // subtraction, which would wrap to a huge number if the peak read lower than the start.
        addedBytes = std::max(addedBytes, double(peak > before ? peak - before : 0));
        if (record.autoRange)
            state.SkipWithError("no central range");
    }
    const double cells = double(side) * side;
    state.counters["bytes/cell"] = addedBytes / cells;
    state.counters["cells/s"] = benchmark::Counter(cells * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IpCentralClip)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ReadIpdPoints(benchmark::State& state)
{
    QTemporaryDir dir;
    const QByteArray text = ipBenchIpdText(int(state.range(0)));
    if (!ipBenchWriteBytes(dir.filePath("plot.ipd"), text)) {
        state.SkipWithError("cannot write the IPD file");
        return;
    }
    // The reader is given a grid path, not the IPD file's, and finds plot.ipd in the same folder;
    // the grid itself is never created.
    const QString grid = dir.filePath("L1_zip_n1.grd");
    for (auto _ : state) {
        const QList<QPointF> points = grid::readIpdPoints(grid);
        if (points.size() != state.range(0))
            state.SkipWithError("wrong point count");
        benchmark::DoNotOptimize(points.constData());
    }
    // Uses the file's size in bytes, so the result reads as text throughput.
    state.SetBytesProcessed(qint64(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadIpdPoints)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
