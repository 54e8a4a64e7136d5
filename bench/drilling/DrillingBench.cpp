// The drilling load of 2,000 collars, 50,000 survey rows and 1,000,000 log rows with three
// channels; positionAtDepth on a hole with 50 survey stations; the rewrite of 1,000 planned
// holes in a design GeoPackage. Set TESSARON_DRILL_BENCH_LOG_ROWS for a quicker load.

#include "drilling/DesignGeoPackage.h"
#include "drilling/DrillingConfiguration.h"
#include "drilling/DrillingLoad.h"
#include "drilling/DrillingTrace.h"

#include "common/BenchRun.h"
#include "platform/Allocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

using namespace core::drilling;

namespace {

// Shared by the three CSV files: 50,000 / 2,000 gives 25 survey stations a hole. The division is
// in whole numbers, so a survey count that is not a multiple of the collars is rounded down.
constexpr int kCollars = 2000;
constexpr int kSurveyRows = 50000;

// Text that atoi cannot read as a number gives 0. The count is later split evenly over the holes,
// so a value below 2,000 writes a log file with a heading and no rows.
int logRows()
{
    const char* text = std::getenv("TESSARON_DRILL_BENCH_LOG_ROWS");
    return text ? std::atoi(text) : 1000000;
}

// The folder is deleted with its QTemporaryDir, and the configuration's sources hold paths into
// it, so the two are kept together for as long as a load may run.
struct LoadInputs {
    QTemporaryDir dir;
    Configuration configuration;
    qint64 rows = 0;
};

// The QFile closes at the end of the function, so the text is flushed before a load opens the
// path.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}

const LoadInputs& loadInputs()
{
    // A function static: the files are written on the first call only, however often the library
    // enters BM_Load, and the folder lasts until the program exits.
    static LoadInputs inputs = [] {
        LoadInputs in;
        QByteArray collars("HoleID,East,North,RL,Depth,Azimuth,Dip\n");
        for (int i = 0; i < kCollars; ++i)
            collars += QByteArray("DH") + QByteArray::number(i) + ',' + QByteArray::number(500000 + i * 25) + ','
                       + QByteArray::number(7000000 + (i % 40) * 50) + ",312.5,600,45,60\n";
        QByteArray surveys("HoleID,Depth,Azimuth,Dip\n");
        // 25 stations at 20 m run from 0 to 480 m, inside the 600 m collar depth, while the
        // azimuth goes from 45 to 49.8 and the dip from 60 to 52.8.
        const int stations = kSurveyRows / kCollars;
        for (int i = 0; i < kCollars; ++i) {
            for (int s = 0; s < stations; ++s)
                surveys += QByteArray("DH") + QByteArray::number(i) + ',' + QByteArray::number(s * 20) + ','
                           + QByteArray::number(45 + s * 0.2) + ',' + QByteArray::number(60 - s * 0.3) + '\n';
        }
        QByteArray logs("HoleID,From,To,Cu,Au,Lith\n");
        // The default 1,000,000 rows give 500 a hole, half a metre each, so the logs cover 0 to
        // 250 m without gaps.
        const int perHole = logRows() / kCollars;
        static const char* const lith[] = {"GRAN", "SCH", "QTZ", "BAS"};
        for (int i = 0; i < kCollars; ++i) {
            const QByteArray id = QByteArray("DH") + QByteArray::number(i) + ',';
            for (int s = 0; s < perHole; ++s)
                logs += id + QByteArray::number(s * 0.5) + ',' + QByteArray::number(s * 0.5 + 0.5) + ','
                        + QByteArray::number(0.01 * (s % 97)) + ',' + QByteArray::number(0.3 + (s % 13) * 0.07) + ','
                        + lith[s % 4] + '\n';
        }
        const QDir dir(in.dir.path());
        writeText(dir.filePath(QStringLiteral("collars.csv")), collars);
        writeText(dir.filePath(QStringLiteral("surveys.csv")), surveys);
        writeText(dir.filePath(QStringLiteral("logs.csv")), logs);

        Source collar;
        collar.path = dir.filePath(QStringLiteral("collars.csv"));
        // The second name of each pair must match a heading written above.
        collar.fields = {{"holeId", "HoleID"}, {"east", "East"}, {"north", "North"}, {"rl", "RL"},
                         {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
        Source survey;
        survey.role = SourceRole::Survey;
        survey.path = dir.filePath(QStringLiteral("surveys.csv"));
        survey.fields = {{"holeId", "HoleID"}, {"depth", "Depth"}, {"azimuth", "Azimuth"}, {"dip", "Dip"}};
        Source log;
        log.role = SourceRole::Log;
        log.path = dir.filePath(QStringLiteral("logs.csv"));
        log.fields = {{"holeId", "HoleID"}, {"from", "From"}, {"to", "To"}};
        for (const char* field : {"Cu", "Au", "Lith"}) {
            Channel channel;
            channel.field = QLatin1String(field);
            // Lith holds codes such as GRAN, so it alone is read as text.
            channel.numeric = QLatin1String(field) != QLatin1String("Lith");
            log.channels.append(channel);
        }
        in.configuration.sources = {collar, survey, log};
        // Counted from the rounded shares, so it equals the rows written, headings left out: 2,000
        // + 50,000 + 1,000,000 = 1,052,000 by default.
        in.rows = kCollars + stations * kCollars + perHole * kCollars;
        return in;
    }();
    return inputs;
}

void BM_Load(benchmark::State& state)
{
    // Fetched before the loop so that writing the files is not timed.
    const LoadInputs& inputs = loadInputs();
    for (auto _ : state) {
        LoadResult result = load(inputs.configuration);
        if (!result.error.isEmpty()) {
            state.SkipWithError(result.error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(result.holes.size());
    }
    // The library multiplies the value by the iterations and divides by the elapsed time, so the
    // rows of one load are given here.
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(inputs.rows), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time also counts waiting for the disk, which the thread's CPU time would leave out.
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PositionAtDepth(benchmark::State& state)
{
    Hole hole;
    hole.rl = 300;
    hole.azimuth = 30;
    hole.dip = 70;
    // Stations every 10 m from 0 to 490 m, bending from azimuth 30 to 54.5 and from dip 70 to
    // 50.4.
    for (int s = 0; s < 50; ++s)
        hole.surveys.append(SurveyStation{s * 10.0, 30 + s * 0.5, 70 - s * 0.4});
    double depth = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(positionAtDepth(hole, depth));
        // Steps of 1.7 m land mostly between stations. The depth climbs past the last station to
        // about 501.5 and then starts again at 0, so the calls cover interpolation and the stretch
        // below the surveys.
        depth = depth >= 500 ? 0 : depth + 1.7;
    }
    state.counters["calls/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PositionAtDepth);

void BM_WriteDesignGeoPackage(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("drill-design.gpkg"));
    QList<DesignedHole> holes;
    for (int i = 0; i < 1000; ++i) {
        DesignedHole h;
        h.id = QStringLiteral("PLAN-%1").arg(i + 1);
        h.east = 500000 + i * 10;
        h.north = 7000000 + (i % 30) * 25;
        h.rl = 310;
        h.azimuth = 90;
        h.dip = 60;
        h.depth = 250;
        // Whole-number division puts 30 holes on a line: L0 to L32 are full and L33 takes the last
        // 10.
        h.line = QStringLiteral("L%1").arg(i / 30);
        holes.append(h);
    }
    writeDesignGeoPackage(path, holes);  // the rewrite of an existing plan is what users meet
    for (auto _ : state) {
        QString error;
        // A failed write ends the run with its message, so no time is reported for a plan that was
        // not written.
        if (!writeDesignGeoPackage(path, holes, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_WriteDesignGeoPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: overlays are built and dropped there again and
    // again, and what the heap keeps for the next build is the program's.
    platform::tuneAllocatorForLargeData();
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv);
}
