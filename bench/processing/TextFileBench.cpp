// Whole data files on one core: reading records, clipping by a 1,000-vertex polygon with a hole,
// and transforming EPSG:28355 to 28356, each beside ogr2ogr doing the same to the same file.
// The survey CSV is made once per run; TESSARON_BENCH_TEXT_MB sets its size (default 2048).

#include "../../tests/grid/ClipFixtures.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipPlan.h"
#include "processing/TextFileClip.h"
#include "processing/TextFileTransform.h"
#include "processing/TextRecords.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal.h>
#include <ogr_api.h>

#include <cmath>
#include <cstdio>

namespace {

namespace pc = processing::polygonclip;

struct Fixture {
    QTemporaryDir dir;
    QString csv;
    QString polygon;
    qint64 bytes = 0;

    Fixture()
    {
        initialiseGridGdal();
        const qint64 megabytes = qEnvironmentVariableIsSet("TESSARON_BENCH_TEXT_MB")
                                     ? qEnvironmentVariableIntValue("TESSARON_BENCH_TEXT_MB")
                                     : 2048;
        csv = dir.filePath(QStringLiteral("survey.csv"));
        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        QByteArray block = "LINE,FID,x,y,ELEV,CH1,CH2,CH3,CH4,CH5,CH6\n";
        // Flight lines 100 m apart over a 20 km square around (500000, 7000000), a point every 5 m.
        qint64 row = 0;
        char line[256];
        while (bytes < megabytes * 1024 * 1024) {
            const qint64 lineNo = (row / 4000) % 200;
            const double x = 490000.0 + double(row % 4000) * 5.0;
            const double y = 6990000.0 + double(lineNo) * 100.0;
            const int n = std::snprintf(line, sizeof line, "%lld,%lld,%.2f,%.2f,%.2f,%.5f,%.5f,%.5f,%.5f,%.5f,%.5f\n",
                                        1000 + lineNo, row, x, y, 350.0 + std::sin(row * 0.01), 1.0 / (row % 97 + 1),
                                        2.0 / (row % 89 + 1), 3.0 / (row % 83 + 1), 4.0 / (row % 79 + 1),
                                        5.0 / (row % 73 + 1), 6.0 / (row % 71 + 1));
            block.append(line, n);
            ++row;
            if (block.size() > (1 << 20)) {
                bytes += file.write(block);
                block.clear();
            }
        }
        bytes += file.write(block);
        file.close();

        // A circle of 1,000 vertices, radius 6 km, with a hole of radius 2 km.
        polygon = dir.filePath(QStringLiteral("area.gpkg"));
        const auto ring = [](double radius, int count) {
            QString text = QStringLiteral("(");
            for (int i = 0; i <= count; ++i) {
                const double angle = 2.0 * M_PI * (i % count) / count;
                text += QStringLiteral("%1 %2%3")
                            .arg(500000.0 + radius * std::cos(angle), 0, 'f', 3)
                            .arg(7000000.0 + radius * std::sin(angle), 0, 'f', 3)
                            .arg(i == count ? QStringLiteral(")") : QStringLiteral(","));
            }
            return text;
        };
        clipfixtures::writeGpkg(polygon, {{"area", {QStringLiteral("POLYGON(%1,%2)").arg(ring(6000.0, 900), ring(2000.0, 100))}}});
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

processing::TextInputLayout surveyLayout()
{
    processing::TextInputLayout layout;
    layout.xColumn = 2;
    layout.yColumn = 3;
    layout.hasHeader = true;
    return layout;
}

double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

void BM_TextRecordReaderUtf8(benchmark::State& state)
{
    Fixture& f = fixture();
    qint64 records = 0;
    for (auto _ : state) {
        QFile file(f.csv);
        file.open(QIODevice::ReadOnly);
        processing::TextRecordReader reader(&file);
        QByteArray raw;
        QString text;
        while (reader.readRecord(raw, text))
            ++records;
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_ClipByPolygonWithHole(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("clip"));
    pc::PolygonClipOptions options;
    options.outputFolder = out;
    for (auto _ : state) {
        const pc::TextClipPlan plan =
            pc::buildTextClipPlan(f.csv, {}, options, {f.polygon}, QDateTime::currentDateTime());
        const pc::RunResult result = pc::clipTextFileByPolygons(plan, surveyLayout(), {}, {});
        if (!result.success)
            state.SkipWithError(result.error.toStdString().c_str());
        state.counters["inside"] = double(result.counts.value(0).inside);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    QDir(out).removeRecursively();
}

void BM_Ogr2OgrClip(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("ogr_clip.csv"));
    for (auto _ : state) {
        QFile::remove(out);
        const int code = QProcess::execute(QStringLiteral("ogr2ogr"),
                                           {"-f", "CSV", out, f.csv, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                                            "Y_POSSIBLE_NAMES=y", "-clipsrc", f.polygon});
        if (code != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    QFile::remove(out);
}

void BM_TransformCoordinates(benchmark::State& state)
{
    Fixture& f = fixture();
    processing::CoordinateTextRequest request;
    request.inputPath = f.csv;
    request.outputPath = f.dir.filePath(QStringLiteral("moved.csv"));
    request.sourceCrs = QStringLiteral("EPSG:28355");
    request.targetCrs = QStringLiteral("EPSG:28356");
    request.eastName = QStringLiteral("EAST_28356");
    request.northName = QStringLiteral("NORTH_28356");
    request.layout = surveyLayout();
    for (auto _ : state) {
        const processing::CoordinateTextResult result = processing::transformTextFileCoordinates(request, {});
        if (!result.success)
            state.SkipWithError(result.message.toStdString().c_str());
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["peak_MB"] = peakMegabytes();
    QFile::remove(request.outputPath);
}

void BM_Ogr2OgrTransform(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("ogr_moved.csv"));
    for (auto _ : state) {
        QFile::remove(out);
        const int code = QProcess::execute(
            QStringLiteral("ogr2ogr"), {"-f", "CSV", out, f.csv, "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
                                        "-s_srs", "EPSG:28355", "-t_srs", "EPSG:28356", "-lco", "GEOMETRY=AS_XY"});
        if (code != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    QFile::remove(out);
}

}  // namespace

BENCHMARK(BM_TextRecordReaderUtf8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClipByPolygonWithHole)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2OgrClip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TransformCoordinates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2OgrTransform)->Unit(benchmark::kMillisecond)->Iterations(1);
