// Flight paths of a 1,000-line × 2,000-station survey into a GeoPackage.
#include "core/ProjectDataset.h"
#include "export/FlightPathExport.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Builds a survey of gently waving lines in memory, then times exportFlightPaths writing all of it
// to a GeoPackage in a temporary folder. Only the export lies inside the loop.
void BM_FlightPathsGeoPackage(benchmark::State& state)
{
    core::ProjectDataset d;
    for (int l = 0; l < 1000; ++l) {
        core::Line line;
        line.id = QStringLiteral("L%1").arg(1000 + l);
        line.stations.reserve(2000);
        for (int s = 0; s < 2000; ++s) {
            core::Station st;
            st.easting = 500000.0 + s * 25.0;
            // The wave of 5 either side is small against the line spacing of 100, so neighbouring
            // lines never cross.
            st.northing = 7000000.0 + l * 100.0 + 5.0 * std::sin(s * 0.1);
            line.stations.append(st);
        }
        d.lines.append(std::move(line));
    }
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        QString error;
        // A new name per iteration makes each export create its file instead of meeting the
        // previous one.
        const QString path = dir.filePath(QStringLiteral("lines%1.gpkg").arg(run++));
        if (!exporting::exportFlightPaths(d, QStringLiteral("EPSG:28352"), path, exporting::FlightPathFormat::GeoPackage,
                                          &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.SetItemsProcessed(state.iterations() * 2000000);
}
BENCHMARK(BM_FlightPathsGeoPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
