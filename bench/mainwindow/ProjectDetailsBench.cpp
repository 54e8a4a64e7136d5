// The project details table and summary, and the auxiliary channel names the main window offers.
#include "mainwindow/AuxiliaryRecords.h"
#include "mainwindow/ProjectDetails.h"

#include "core/DataModel.h"
#include "core/archive/BlobFormat.h"
#include "core/archive/Manifest.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// One line's stations: `count` stations sharing one series list (the loop cost is per series,
// the memory stays small).
QList<core::Station> stationsWith(int count, const QList<core::StationSeries>& series)
{
    QList<core::Station> stations;
    stations.reserve(count);
    for (int s = 0; s < count; ++s) {
        core::Station station;
        // Stations step by 10 and eastings grow at the same rate, so station 3 sits at 30 with
        // easting 400030; the northing creeps by 1 a station, which keeps the points distinct on
        // both axes.
        station.station = s * 10.0;
        station.easting = 400000.0 + s * 10.0;
        station.northing = 7000000.0 + s;
        station.series = series;
        stations.append(station);
    }
    return stations;
}

// Builds `lines` lines that all take the same station list, named from L1000 upwards, so 200 lines
// run from L1000 to L1199.
core::ProjectDataset datasetOf(int lines, const QList<core::Station>& stations)
{
    core::ProjectDataset dataset;
    for (int l = 0; l < lines; ++l) {
        core::Line line;
        line.name = QStringLiteral("L%1").arg(1000 + l);
        line.stations = stations;
        dataset.lines.append(line);
        // Paths and lines are matched by position, so each line appended needs its path appended
        // in the same pass.
        dataset.linePaths().append(QStringLiteral("/survey/L%1.cdi").arg(1000 + l));
    }
    return dataset;
}

// 1,000 manifest lines not loaded yet, each with a blob file holding just its header.
void BM_ProjectDetailsArchivePlaceholders(benchmark::State& state)
{
    // The folder is deleted when this object goes out of scope, so it has to outlive the timed
    // loop, which hands its path to each ProjectDetails.
    QTemporaryDir folder;
    core::archive::Manifest manifest;
    manifest.formatVersion = core::archive::kManifestFormatVersion;
    QByteArray header(core::archive::kBlobMagic, 8);
    const std::uint32_t version = core::archive::kBlobFormatVersion;
    // The version goes in as its four raw bytes in memory, in the byte order of the machine
    // running the benchmark.
    header.append(reinterpret_cast<const char*>(&version), 4);
    // Twenty zero bytes complete the header: 8 for the magic, 4 for the version and 20 here make
    // 32 bytes.
    header.append(QByteArray(20, '\0'));
    for (int l = 0; l < 1000; ++l) {
        core::archive::ManifestLine entry;
        entry.lineId = std::string("L").append(std::to_string(1000 + l));
        entry.blobFilename = entry.lineId + ".qirline";
        // The sizes, counts and ranges are only what the manifest declares; the file written below
        // is 32 bytes long.
        entry.blobSize = 400000;
        entry.stationCount = 2000;
        entry.minEasting = 400000.0;
        entry.maxEasting = 420000.0;
        entry.minRl = 300.0;
        entry.maxRl = 350.0;
        entry.temSeriesCount = 6000;
        entry.temComponentNames = {"Z", "X", "Y"};
        entry.auxiliaryFieldNames = {"Mag", "Rad", "DOI"};
        // The QFile closes at the end of each pass, so the headers have been written out before
        // timing starts.
        QFile file(folder.filePath(QString::fromStdString(entry.blobFilename)));
        file.open(QIODevice::WriteOnly);
        file.write(header);
        manifest.lines.push_back(entry);
    }
    // With no lines in the dataset, the manifest is the only source of lines for the details.
    const core::ProjectDataset empty;
    for (auto _ : state) {
        // Built inside the loop, so each iteration pays for construction as well as for every row
        // and the summary.
        const mainwindow::ProjectDetails details(empty, &manifest, folder.path());
        for (int r = 0; r < details.rowCount(); ++r)
            benchmark::DoNotOptimize(details.row(r));
        benchmark::DoNotOptimize(details.summaryText());
    }
}
BENCHMARK(BM_ProjectDetailsArchivePlaceholders)->Unit(benchmark::kMillisecond);

// The summary of 200 loaded lines of 2,000 stations with three timed TEM components.
void BM_ProjectDetailsSummaryLoadedLines(benchmark::State& state)
{
    QList<core::StationSeries> series;
    for (const char* component : {"Z", "X", "Y"}) {
        core::StationSeries tem;
        tem.kind = core::kTemSeriesKind;
        tem.metadata.insert(QStringLiteral("component"), QString::fromLatin1(component));
        QVariantList times;
        for (int g = 0; g < 30; ++g) {
            // Times run from 0.01 to 0.30 in the metadata, while the sample's position is the gate
            // index: gate 4 has time 0.05 and sample (4, 1.0).
            times.append(0.01 * (g + 1));
            tem.samples.append({double(g), 1.0});
        }
        tem.metadata.insert(QStringLiteral("times_msec"), times);
        series.append(tem);
    }
    const core::ProjectDataset dataset = datasetOf(200, stationsWith(2000, series));
    for (auto _ : state) {
        // No manifest and an empty folder path, the reverse of the placeholder case: everything
        // comes from the dataset.
        const mainwindow::ProjectDetails details(dataset, nullptr, QString());
        benchmark::DoNotOptimize(details.summaryText());
    }
}
BENCHMARK(BM_ProjectDetailsSummaryLoadedLines)->Unit(benchmark::kMillisecond);

QList<core::StationSeries> sixAuxChannels()
{
    QList<core::StationSeries> series;
    for (const char* name : {"Mag", "Rad", "DOI", "TxCurrent", "TxHeight", ""}) {
        core::StationSeries aux;
        aux.kind = core::kDerivedSeriesKind;
        aux.name = QString::fromLatin1(name);
        aux.samples = {{0.0, 1.5}};
        series.append(aux);
    }
    return series;
}

// Every line scanned: 1,000 lines of 2,000 stations with six auxiliary channels.
void BM_AuxChannelNamesCold(benchmark::State& state)
{
    core::DataModel model;
    model.setDataset(datasetOf(1000, stationsWith(2000, sixAuxChannels())));
    for (auto _ : state) {
        // A new cache for each iteration, so no names carry over from the pass before.
        mainwindow::AuxChannelNameCache cache;
        benchmark::DoNotOptimize(cache.collect(model));
    }
}
BENCHMARK(BM_AuxChannelNamesCold)->Unit(benchmark::kMillisecond);

// The same project after one line was loaded again: only that line is scanned.
void BM_AuxChannelNamesOneLineChanged(benchmark::State& state)
{
    core::DataModel model;
    const QList<core::Station> stations = stationsWith(2000, sixAuxChannels());
    model.setDataset(datasetOf(1000, stations));
    mainwindow::AuxChannelNameCache cache;
    // Fills the cache before timing, so even the first timed call finds the other 999 lines
    // already collected.
    cache.collect(model);
    int changed = 0;
    for (auto _ : state) {
        // Copying the dataset, building the new stations and installing them stay outside the
        // measured time, which leaves just the collect call.
        state.PauseTiming();
        core::ProjectDataset dataset = model.dataset();
        dataset.lines[changed++ % 1000].stations = stationsWith(2000, sixAuxChannels());
        model.setDataset(dataset);
        state.ResumeTiming();
        benchmark::DoNotOptimize(cache.collect(model));
    }
}
BENCHMARK(BM_AuxChannelNamesOneLineChanged)->Unit(benchmark::kMillisecond);

}  // namespace
