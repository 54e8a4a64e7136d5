// The packager's costs: inspecting a project that links 500 GeoTIFFs with sidecars; copying
// linked files into the project against cp on the same disk; the portable ZIP of a generated
// many-line project; thinning 1,000 lines of 2,000 stations at step 3.
// TESSARON_PACK_BENCH_COPY_MIB (default 2048), TESSARON_PACK_BENCH_LINES (default 1000) and
// TESSARON_PACK_BENCH_STATIONS (default 2000) make quicker runs.

#include "core/Paths.h"
#include "core/ArchiveRecords.h"
#include "core/archive/ArchiveWriter.h"
#include "packager/PackageOperations.h"
#include "settings/SettingsIO.h"

#include "common/BenchRun.h"
#include "common/ScratchFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <gdal.h>

#include <cstdlib>

using namespace ui::packager;

namespace {

// The fallback stands in only for a variable that is not set. Text that does not start with a
// number, the empty text included, gives 0 through atoi.
int envInt(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text ? std::atoi(text) : fallback;
}

void writeGeoTiff(const QString& path)
{
    char* options[] = {const_cast<char*>("TFW=YES"), nullptr};
    GDALDatasetH dataset = GDALCreate(GDALGetDriverByName("GTiff"), path.toUtf8().constData(), 8, 8, 1, GDT_Float32, options);
    // The origin is the top left corner and rows run south: 8 rows of 10 m from 7000080 end at
    // 7000000.
    double transform[6] = {500000, 10, 0, 7000080, 0, -10};
    GDALSetGeoTransform(dataset, transform);
    // Closing flushes the raster to disk and frees the handle.
    GDALClose(dataset);
    QFile aux(path + ".aux.xml");
    aux.open(QIODevice::WriteOnly);
    aux.write("<PAMDataset/>");
}

void BM_Inspect500GeoTiffs(benchmark::State& state)
{
    GDALAllRegister();
    QTemporaryDir dir;
    const QString project = dir.filePath("project");
    QDir().mkpath(project);
    QDir().mkpath(dir.filePath("grids"));
    QStringList ids;
    {
        // The inner scope matters: QSettings writes its pending values at the latest when
        // destroyed, so the file is complete before SettingsIO is pointed at the folder.
        QSettings ini(project + "/tessaron.ini", QSettings::IniFormat);
        for (int i = 0; i < 500; ++i) {
            const QString path = dir.filePath(QStringLiteral("grids/grid%1.tif").arg(i));
            writeGeoTiff(path);
            ids << QStringLiteral("g%1").arg(i);
            ini.setValue(QStringLiteral("grid/g%1/path").arg(i), path);
        }
        ini.setValue("project/gridRecords", ids);
    }
    settings::SettingsIO io;
    io.setProjectFolder(project);
    // Only the plan is made and then dropped; nothing is packaged, so the 500 links stay as they
    // are for the next iteration.
    for (auto _ : state) {
        const Plan plan = inspect(io, {}, "External");
        benchmark::DoNotOptimize(plan.filesToCopy);
    }
}
BENCHMARK(BM_Inspect500GeoTiffs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyIntoProjectAgainstCp(benchmark::State& state)
{
    // Widened before multiplying, because the default of 2048 x 1048576 is 2^31, one more than a
    // 32-bit int holds.
    const qint64 bytes = qint64(envInt("TESSARON_PACK_BENCH_COPY_MIB", 2048)) * 1048576;
    QTemporaryDir dir(QDir::current().filePath(".bench-packager-XXXXXX"));  // same disk as the copies
    const QString project = dir.filePath("project");
    QDir().mkpath(project);
    const QString source = dir.filePath("outside/big.hst");
    QDir().mkpath(dir.filePath("outside"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        QByteArray chunk(1048576, '\0');
        // Each fourth byte is random and the others stay zero. The one chunk is then written again
        // and again, so making the source costs little beyond the disk.
        for (int i = 0; i < chunk.size(); i += 4)
            chunk[i] = char(QRandomGenerator::global()->generate());
        for (qint64 written = 0; written < bytes; written += chunk.size())
            file.write(chunk);
    }
    {
        QSettings ini(project + "/tessaron.ini", QSettings::IniFormat);
        ini.setValue("section/histogramPath", source);
    }
    // The timer is not restarted between the two readings: the first is cp alone, the second is cp
    // and sync together.
    QElapsedTimer cpTimer;
    cpTimer.start();
    QProcess::execute("cp", {source, dir.filePath("cp-copy")});
    const double cpSeconds = cpTimer.nsecsElapsed() / 1e9;
    // The packager's copies reach the disk before the settings point at them; cp's do not.
    QProcess::execute("sync", {dir.filePath("cp-copy")});
    const double cpSyncSeconds = cpTimer.nsecsElapsed() / 1e9;
    // Removed before the packager runs, so that the disk does not hold this further copy of the
    // source meanwhile.
    QFile::remove(dir.filePath("cp-copy"));
    settings::SettingsIO io;
    io.setProjectFolder(project);
    int run = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter gives each run a destination name of its own, External-1 and then
        // External-2. Making the plan is not part of the timed work.
        const Plan plan = inspect(io, {}, QStringLiteral("External-%1").arg(++run));
        state.ResumeTiming();
        // A second clock around packageInPlace alone feeds the rates below, so they hold neither
        // the planning nor the restoring of the project.
        QElapsedTimer timer;
        timer.start();
        const Result result = packageInPlace(plan, [](qint64, qint64, const QString&) { return true; });
        seconds += timer.nsecsElapsed() / 1e9;
        if (!result.error.isEmpty()) {
            state.SkipWithError(result.error.toStdString().c_str());
            return;
        }
        state.PauseTiming();
        benchsupport::clearScratchFolder(plan.destination);
        QFile::copy(result.backupFolder + "/1-tessaron.ini", project + "/tessaron.ini");
        // The backup folder is cleared only after the settings file in it has been used by the
        // copy above.
        benchsupport::clearScratchFolder(result.backupFolder);
        QFile(project + "/tessaron.ini").setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QSettings ini(project + "/tessaron.ini", QSettings::IniFormat);
        // Points the setting at the outside file again, so that the next inspect has something to
        // copy.
        ini.setValue("section/histogramPath", source);
        // The value has to be on disk before SettingsIO is given the folder again.
        ini.sync();
        io.setProjectFolder(project);
        state.ResumeTiming();
    }
    // Bytes over all iterations divided by the summed seconds: two runs of 2 GiB in 4 seconds
    // together give about 1,074 MB/s.
    const double rate = double(bytes) * state.iterations() / seconds;
    state.counters["MB/s"] = rate / 1e6;
    // Ratios of throughput, not of time: 1 means as fast as cp, 0.5 means twice as long.
    state.counters["of cp"] = rate / (double(bytes) / cpSeconds);
    state.counters["of cp+sync"] = rate / (double(bytes) / cpSyncSeconds);
}
BENCHMARK(BM_CopyIntoProjectAgainstCp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A project archive of many lines with located stations and auxiliary values.
QString writeProject(const QString& folder, int lines, int stations)
{
    QDir().mkpath(folder);
    core::archive::ArchiveWriter writer(core::toFsPath(folder));
    // With this off, the manifest is left to the single saveManifest call after the loop instead
    // of being saved again for each line.
    writer.saveManifestAfterEachLine = false;
    std::error_code ec;
    // A fixed seed repeats the same coordinates on each run, which keeps runs comparable.
    QRandomGenerator random(7);
    for (int l = 0; l < lines; ++l) {
        core::archive::LinePayload payload;
        payload.lineId = QStringLiteral("%1").arg(100000 + l * 10).toStdString();
        payload.stations.reserve(size_t(stations));
        for (int s = 0; s < stations; ++s) {
            core::archive::StationPayload station;
            station.station = s * 12.5;
            station.easting = 500000 + s * 12.5 + random.bounded(1.0);
            station.northing = 7000000 + l * 200 + random.bounded(1.0);
            station.elevation = 300 + random.bounded(20.0);
            payload.stations.push_back(std::move(station));
        }
        writer.writeLine(payload, ec);
    }
    writer.saveManifest(ec);
    // Written to disk when `ini` is destroyed on return, so callers can read the folder at once.
    QSettings ini(folder + "/tessaron.ini", QSettings::IniFormat);
    ini.setValue("section/comment", "bench");
    return folder;
}

void BM_PortableZip(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString project = writeProject(dir.filePath("project"), envInt("TESSARON_PACK_BENCH_LINES", 1000),
                                         envInt("TESSARON_PACK_BENCH_STATIONS", 2000));
    settings::SettingsIO io;
    io.setProjectFolder(project);
    const ArchivePlan plan = inspectArchive(io, {project}, false, false, 1);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const Result result = exportZip(plan, dir.filePath("out.zip"), {});
        seconds += timer.nsecsElapsed() / 1e9;
        if (!result.error.isEmpty()) {
            state.SkipWithError(result.error.toStdString().c_str());
            return;
        }
    }
    // The rate counts the bytes read from the project according to the plan, not the size of the
    // ZIP, so better compression does not lower it.
    state.counters["source MB/s"] = double(plan.plan.bytesToCopy) * state.iterations() / seconds / 1e6;
}
BENCHMARK(BM_PortableZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SubsampleStep3(benchmark::State& state)
{
    QTemporaryDir dir;
    const int lines = envInt("TESSARON_PACK_BENCH_LINES", 1000);
    const int stations = envInt("TESSARON_PACK_BENCH_STATIONS", 2000);
    for (auto _ : state) {
        // Building the project takes the clock out of the run; only the thinning is timed.
        state.PauseTiming();
        const QString folder = writeProject(dir.filePath(QStringLiteral("p%1").arg(state.iterations())), lines, stations);
        state.ResumeTiming();
        QString error;
        if (!subsampleArchive(folder + "/project.archive", 3, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
    }
}
BENCHMARK(BM_SubsampleStep3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    // Registers GDAL's drivers through the callback, as writeGeoTiff depends on them. Nothing here
    // draws, so a QCoreApplication is enough.
    return benchsupport::runBenchmarks<QCoreApplication>(argc, argv, [] { GDALAllRegister(); });
}
