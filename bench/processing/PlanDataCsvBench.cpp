// Plan data CSV of 2 M stations (1,000 lines × 2,000) with five fields, into a device that
// only counts the bytes (the formatting, without the disk).
#include "core/Line.h"
#include "core/ProjectDataset.h"
#include "processing/PlanDataCsv.h"

#include <QIODevice>

#include <benchmark/benchmark.h>

namespace {

// The device keeps nothing. Accepting the whole length makes QIODevice move pos() forward by it,
// because a device that is not sequential tracks its position, so pos() ends up as the number of
// bytes written.
class CountingDevice : public QIODevice {
public:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 length) override { return length; }
};

void BM_PlanDataCsv(benchmark::State& state)
{
    const int lines = int(state.range(0));
    const int stations = 2000;
    core::ProjectDataset d;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.name = QStringLiteral("%1").arg(100010 + l * 10);
        line.stations.resize(stations);
        for (int s = 0; s < stations; ++s) {
            core::Station& st = line.stations[s];
            st.station = s * 12.5;
            st.easting = 500000.0 + s * 12.5;
            st.northing = 7000000.0 + l * 200.0;
        }
        d.lines.append(std::move(line));
    }
    const QStringList fields{"core:easting", "core:dem", "Cond", "DOI", "Z_CH10"};
    QHash<QString, QList<double>> values;
    for (qsizetype f = 0; f < fields.size(); ++f) {
        // One flat column per field holds a value for each station of all lines, here 1,000 ×
        // 2,000 = 2,000,000. Field 1 at index 10 gets 100 + 0.123456 + 0.001 = 100.124456, so the
        // numbers need many digits.
        QList<double> column(qsizetype(lines) * stations);
        for (qsizetype i = 0; i < column.size(); ++i)
            column[i] = 100.0 + f * 0.123456 + i * 1e-4;
        values.insert(fields[f], column);
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        // A new sink per run starts at position 0, so its pos() is the size of that run alone and
        // the sum covers all runs, as SetBytesProcessed expects.
        CountingDevice sink;
        sink.open(QIODevice::WriteOnly);
        if (!processing::writePlanDataCsv(sink, d, fields, values)) {
            state.SkipWithError("write failed");
            break;
        }
        bytes += sink.pos();
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PlanDataCsv)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
