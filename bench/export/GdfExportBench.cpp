// GDF export of a 100-line × 2,000-station survey: 30 CDI layers, three TEM components of 30
// gates and four auxiliary channels per station.
#include "core/ProjectDataset.h"
#include "export/GdfExport.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Fills a project in memory with lines whose stations carry layers, single-value auxiliary series
// and multi-gate EM series, and BM_GdfExport then times writing that project out. The project is
// built once per benchmark run, ahead of the loop, and passed to each export unchanged. Throughput
// comes from the size of the data file that each export reports.
core::ProjectDataset gdfSurvey(int lines, int stations)
{
    core::ProjectDataset d;
    const char* components[] = {"Z", "X", "Y"};
    const char* aux[] = {"TxHeight", "TxCurrent", "PLNI", "MagTMI"};
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        // Line names are plain numbers: 100010, 100020 and so on, up to 101000 for 100 lines.
        line.name = QStringLiteral("%1").arg(100010 + l * 10);
        line.stations.reserve(stations);
        for (int s = 0; s < stations; ++s) {
            core::Station st;
            st.station = s * 12.5;
            st.fid = s;
            st.easting = 500000.0 + s * 12.5;
            st.northing = 7000000.0 + l * 200.0;
            st.rl = 300.0 + 10.0 * std::sin(s * 0.01);
            // Each layer's bottom is the next one's top: at rl 300, layer 0 spans 300 to 295 and
            // layer 29 spans 155 to 150.
            for (int k = 0; k < 30; ++k)
                st.layers.append({st.rl - k * 5.0, float(st.rl - (k + 1) * 5.0), float(0.01 + 0.001 * ((s + k) % 50))});
            for (int a = 0; a < 4; ++a) {
                core::StationSeries series;
                series.name = QString::fromLatin1(aux[a]);
                series.samples.append(QPointF(0, 30.0 + a + s * 0.001));
                st.series.append(series);
            }
            for (const char* c : components) {
                core::StationSeries series;
                series.name = QStringLiteral("EM") + QLatin1String(c);
                // The component is given in the metadata as well as in the last letter of the
                // name, as Z is for EMZ.
                series.metadata.insert(QStringLiteral("component"), QString::fromLatin1(c));
                // Values decay by gate, from 1e-3 at gate 0 to about 3e-6 at gate 29 for the first
                // station, and grow slowly along the line.
                for (int g = 0; g < 30; ++g)
                    series.samples.append(QPointF(g, 1e-3 * std::exp(-0.2 * g) * (1.0 + 0.001 * s)));
                st.series.append(series);
            }
            line.stations.append(std::move(st));
        }
        d.lines.append(std::move(line));
    }
    return d;
}

void BM_GdfExport(benchmark::State& state)
{
    const core::ProjectDataset d = gdfSurvey(int(state.range(0)), 2000);
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (auto _ : state) {
        exporting::GdfExportRequest request;
        request.outputPath = QFile::encodeName(dir.filePath(QStringLiteral("survey.dat"))).toStdString();
        exporting::GdfExportResult result;
        QString error;
        if (!exporting::writeGdfExport(d, request, &result, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        // Added up over the iterations, so SetBytesProcessed takes it as it is, whereas the item
        // count is multiplied by state.iterations().
        bytes += QFileInfo(result.datPath).size();
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2000);
}
BENCHMARK(BM_GdfExport)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
