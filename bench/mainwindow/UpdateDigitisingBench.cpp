// Update Digitising: station rows recomputed per second over one large digitising file.
#include "mainwindow/DigitisingStations.h"
#include "mainwindow/LineGeometry.h"

#include "core/ProjectDataset.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

namespace {

// Straight east-west lines 200 m apart, 25 m stations; the file has one row per station with
// a station a metre off, a quoted note, and CRLF line ends.
struct DigitisingFixture {
    core::ProjectDataset dataset;
    QByteArray csv;
    // Data rows in `csv`, header excluded; the benchmark checks its update count against this.
    qint64 rows = 0;
};

DigitisingFixture digitisingFixture(int lineCount, int stationCount)
{
    DigitisingFixture fixture;
    fixture.csv = "Line,Station,East,North,Note\r\n";
    for (int l = 0; l < lineCount; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1000 + l * 10);
        for (int s = 0; s < stationCount; ++s) {
            core::Station station;
            station.station = s * 25.0;
            station.fid = s;
            station.easting = 500000.0 + s * 25.0;
            station.northing = 7000000.0 + l * 200.0;
            line.stations.append(station);
            // The quoted note holds a comma of its own, so a row has five fields but five commas,
            // and splitting on commas alone would miscount.
            fixture.csv += line.name.toUtf8() + ',' + QByteArray::number(station.station + 1.0, 'f', 1) + ','
                           + QByteArray::number(station.easting + 3.0, 'f', 2) + ','
                           + QByteArray::number(station.northing + 5.0, 'f', 2) + ",\"pick, top\"\r\n";
            ++fixture.rows;
        }
        // One path per line, appended in the same order as `lines`, so both lists share an index.
        fixture.dataset.linePaths().append(QStringLiteral("/survey/%1.cdi").arg(line.name));
        fixture.dataset.lines.append(line);
    }
    return fixture;
}

void BM_UpdateDigitisingRows(benchmark::State& state)
{
    const DigitisingFixture fixture = digitisingFixture(int(state.range(0)), int(state.range(1)));
    // Index and lookup are built before the loop, which keeps their cost out of the row rate.
    const mainwindow::LineGeometryIndex index = mainwindow::LineGeometryIndex::build(fixture.dataset);
    const mainwindow::DigitisingLineLookup lookup(index, {});
    for (auto _ : state) {
        // Fresh counts for each pass, because the check below compares them with the rows of a
        // single file.
        mainwindow::DigitisingUpdateCounts counts;
        QByteArray out;
        benchmark::DoNotOptimize(
            mainwindow::updateDigitisingStations(fixture.csv, QStringLiteral("/d/surface.csv"), lookup, counts, &out));
        if (counts.stationsUpdated != fixture.rows)
            state.SkipWithError("not every row was rewritten");
    }
    state.SetItemsProcessed(state.iterations() * fixture.rows);
    state.SetBytesProcessed(state.iterations() * fixture.csv.size());
    state.SetLabel("items = rows; limit 500k rows/s");
}
// 100 lines x 2,000 stations give 200,000 rows a pass, so the 500k rows/s limit means at most 400
// ms per iteration.
BENCHMARK(BM_UpdateDigitisingRows)->Args({100, 2000})->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
