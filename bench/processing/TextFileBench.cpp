// Whole data files on one core: reading records, clipping by a 1,000-vertex polygon with a hole,
// and transforming EPSG:28355 to 28356, each beside ogr2ogr doing the same to the same file.
// The survey-gen CSV is made once per run; TESSARON_BENCH_TEXT_MB sets its size (default 2048).

#include "../../tests/grid/ClipFixtures.h"
#include "grid/GridGdal.h"
#include "grid/PolygonClipPlan.h"
#include "processing/TextFileClip.h"
#include "processing/TextFileTransform.h"
#include "processing/TextRecordFields.h"
#include "processing/TextRecords.h"
#include "datareaders/Gdf2Definition.h"
#include "survey-gen/SurveyGen.h"
#include "common/ScratchFolder.h"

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

namespace {

namespace pc = processing::polygonclip;

// Holds the input that the whole-file benchmarks share. The constructor works in a fixed order:
// the CSV first, then a centre read from it, then the polygon around that centre. All of it lives
// in dir, so the files last as long as the fixture does.
struct Fixture {
    QTemporaryDir dir;
    QString csv;
    QString polygon;
    qint64 bytes = 0;
    double centreX = 0.0;
    double centreY = 0.0;

    Fixture()
    {
        initialiseGridGdal();
        const qint64 megabytes = qEnvironmentVariableIsSet("TESSARON_BENCH_TEXT_MB")
                                     ? qEnvironmentVariableIntValue("TESSARON_BENCH_TEXT_MB")
                                     : 2048;
        surveygen::Options options;
        options.outputDirectory = dir.path();
        options.writeGdf2 = false;
        // The default of 2048 gives 2,147,483,648 bytes, one more than a signed 32-bit int can
        // hold, hence the 64-bit arithmetic.
        options.targetBytes = std::uint64_t(megabytes) * 1024 * 1024;
        const surveygen::Outcome made = surveygen::generateSurvey(options);
        // Ends the whole process, since the benchmarks that read the file would have nothing to
        // measure.
        if (!made.ok)
            qFatal("survey-gen: %s", qPrintable(made.error));
        csv = surveygen::outputFiles(options).csv;
        // The real size of the file rather than the requested one; the throughput figures are
        // based on it.
        bytes = QFileInfo(csv).size();
        // The circle is centred on a station of the middle line.
        QFile file(csv);
        file.open(QIODevice::ReadOnly);
        // The jump usually lands inside a record. The first readLine throws away the rest of that
        // record, and the second one returns a complete one.
        file.seek(bytes / 2);
        file.readLine();
        const QList<QByteArray> fields = file.readLine().split(',');
        centreX = fields.value(2).toDouble();
        centreY = fields.value(3).toDouble();

        // 1,000 vertices: a circle of radius 6 km (900) with a hole of radius 2 km (100).
        polygon = dir.filePath(QStringLiteral("area.gpkg"));
        // Writes count + 1 points. The last one takes its angle from i % count, so for 900 both i
        // = 0 and i = 900 give angle 0 and the same text, and the ring closes exactly as WKT
        // requires.
        const auto ring = [this](double radius, int count) {
            QString text = QStringLiteral("(");
            for (int i = 0; i <= count; ++i) {
                const double angle = 2.0 * M_PI * (i % count) / count;
                text += QStringLiteral("%1 %2%3")
                            .arg(centreX + radius * std::cos(angle), 0, 'f', 3)
                            .arg(centreY + radius * std::sin(angle), 0, 'f', 3)
                            .arg(i == count ? QStringLiteral(")") : QStringLiteral(","));
            }
            return text;
        };
        // In WKT the first ring is the outer edge and the second a hole, so stations within 2 km
        // of the centre do not count as inside.
        clipfixtures::writeGpkg(polygon, {{"area", {QStringLiteral("POLYGON(%1,%2)").arg(ring(6000.0, 900), ring(2000.0, 100))}}});
    }
};

Fixture& fixture()
{
    // Created on first use, so a run filtered down to the GDF2 benchmark, which never asks for it,
    // does not generate the CSV. It is destroyed at program exit, and the temporary folder goes
    // with it.
    static Fixture f;
    return f;
}

// Columns count from zero, so 2 and 3 are the third and fourth fields, the same ones the fixture
// reads for its centre.
processing::TextInputLayout surveyLayout()
{
    processing::TextInputLayout layout;
    layout.xColumn = 2;  // Easting
    layout.yColumn = 3;  // Northing
    layout.hasHeader = true;
    return layout;
}

// Finds a line such as "VmRSS: 204800 kB", takes the first word after the key and turns kB into
// MB, here 200. The key has to include the colon. The result is 0 when the key is absent or the
// file cannot be read, as on systems without /proc.
double statusMegabytes(const QByteArray& key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0.0;
}

// Starts a new peak of the resident set (Linux: writing 5 to clear_refs resets VmHWM) and
// returns the resident set now, so that a run reports what it added.
double resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // If the file cannot be opened the old peak stays, and the growth reported later may then
    // include memory from earlier benchmarks.
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
    return statusMegabytes("VmRSS:");
}

// The highest resident set since the last reset. Callers subtract what resetPeak returned, so the
// order is resetPeak, work, peakMegabytes.
double peakMegabytes()
{
    return statusMegabytes("VmHWM:");
}

void BM_TextRecordReaderUtf8(benchmark::State& state)
{
    Fixture& f = fixture();
    // Comes after fixture(), so that the memory used to generate the survey on first use is not
    // charged to the reader.
    const double residentBefore = resetPeak();
    qint64 records = 0;
    for (auto _ : state) {
        QFile file(f.csv);
        file.open(QIODevice::ReadOnly);
        processing::TextRecordReader reader(&file);
        // Both buffers live outside the loop and are passed to each readRecord call, so their
        // memory can be used again from record to record.
        QByteArray raw;
        QString text;
        while (reader.readRecord(raw, text))
            ++records;
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["peak_growth_MB"] = peakMegabytes() - residentBefore;
}

void BM_ClipByPolygonWithHole(benchmark::State& state)
{
    Fixture& f = fixture();
    const double residentBefore = resetPeak();
    const QString out = f.dir.filePath(QStringLiteral("clip"));
    pc::PolygonClipOptions options;
    options.outputFolder = out;
    for (auto _ : state) {
        // Planning is part of the measured time, as ogr2ogr also has to read the polygon within
        // its own run.
        const pc::TextClipPlan plan =
            pc::buildTextClipPlan(f.csv, {}, options, {f.polygon}, QDateTime::currentDateTime());
        const pc::RunResult result = pc::clipTextFileByPolygons(plan, surveyLayout(), {}, {});
        if (!result.success)
            state.SkipWithError(result.error.toStdString().c_str());
        // value(0) gives a default entry when the list is empty, so a failed run does not index
        // out of range.
        state.counters["inside"] = double(result.counts.value(0).inside);
    }
    state.counters["peak_growth_MB"] = peakMegabytes() - residentBefore;
    state.SetBytesProcessed(state.iterations() * f.bytes);
    benchsupport::clearScratchFolder(out);
}

void BM_Ogr2OgrClip(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("ogr_clip.csv"));
    for (auto _ : state) {
        // Removed first because the CSV driver does not write over an existing file by default.
        QFile::remove(out);
        // The time includes starting the process. The two name options turn the columns into point
        // geometry, without which there would be nothing to clip. The program has to be on the
        // PATH; execute returns a negative code if it cannot start or crashes, and that is
        // reported like any other failure.
        const int code = QProcess::execute(QStringLiteral("ogr2ogr"),
                                           {"-f", "CSV", out, f.csv, "-oo", "X_POSSIBLE_NAMES=Easting", "-oo",
                                            "Y_POSSIBLE_NAMES=Northing", "-clipsrc", f.polygon});
        if (code != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    QFile::remove(out);
}

void BM_TransformCoordinates(benchmark::State& state)
{
    Fixture& f = fixture();
    const double residentBefore = resetPeak();
    processing::CoordinateTextRequest request;
    request.inputPath = f.csv;
    request.outputPath = f.dir.filePath(QStringLiteral("moved.csv"));
    // Neighbouring MGA zones, 55 and 56, on the same GDA94 datum, so the work is undoing one
    // projection and applying the other, with no datum shift.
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
    state.counters["peak_growth_MB"] = peakMegabytes() - residentBefore;
    QFile::remove(request.outputPath);
}

void BM_Ogr2OgrTransform(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString out = f.dir.filePath(QStringLiteral("ogr_moved.csv"));
    for (auto _ : state) {
        QFile::remove(out);
        // GEOMETRY=AS_XY writes the moved coordinates as X and Y columns. By default the CSV
        // driver leaves the geometry out, and the result of the transform would not reach the
        // file.
        const int code = QProcess::execute(
            QStringLiteral("ogr2ogr"), {"-f", "CSV", out, f.csv, "-oo", "X_POSSIBLE_NAMES=Easting", "-oo", "Y_POSSIBLE_NAMES=Northing",
                                        "-s_srs", "EPSG:28355", "-t_srs", "EPSG:28356", "-lco", "GEOMETRY=AS_XY"});
        if (code != 0)
            state.SkipWithError("ogr2ogr failed");
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    QFile::remove(out);
}

// Sorting the records of a fixed-width GDF2 file into data and others, per record: 0 without a
// definition, 1 with a comment type beside a named data type without a tag field, 2 with a tag.
void BM_ClassifyGdf2Records(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const char* fields = "JOB:A6;LINE:A8;FID:I8;EAST:F12.2;NORTH:F12.2;ELEV:F8.1";
    const QByteArray prefix = kind == 2 ? "DATA" : "";
    processing::TextInputLayout layout;
    layout.fixedWidth = true;
    // With the four characters of the DATA tag in front, the fields move from 22 and 34 to 26 and
    // 38.
    layout.xField = {int(prefix.size()) + 22, 12};
    layout.yField = {int(prefix.size()) + 34, 12};
    if (kind > 0) {
        auto definition = std::make_shared<gdf2::Definition>();
        // Only kind 2 declares RT:A4 in the data record type, matching the prefix; for kind 1 the
        // data records carry no tag of their own.
        definition->parseDefnText(QStringLiteral("DEFN ST=RECORD,RT=COMM;RT:A4;COMMENTS:A76\nDEFN 1 ST=RECORD,RT=DATA;%1%2;END DEFN\n")
                                      .arg(kind == 2 ? QStringLiteral("RT:A4;") : QString(), QLatin1String(fields))
                                      .toStdString());
        layout.definition = std::move(definition);
        layout.recordType = QStringLiteral("DATA");
    }
    // 1,000,000 records, one in 100 a comment.
    std::vector<QByteArray> records;
    records.reserve(1000000);
    // Gives 10,000 comments and 990,000 data records. Line numbers run from 1000 to 1199 with
    // 5,000 records each, and the largest FID, 999999, fits its eight characters.
    for (int i = 0; i < 1000000; ++i)
        records.push_back(i % 100 == 0 ? QByteArray("COMM line ") + QByteArray::number(i)
                                       : prefix + QStringLiteral("A6G1  %1%2%3%4%5")
                                                      .arg(1000 + i / 5000, -8)
                                                      .arg(i, 8)
                                                      .arg(947000.0 + (i % 5000) * 0.5, 12, 'f', 2)
                                                      .arg(7035000.0 + i * 0.01, 12, 'f', 2)
                                                      .arg(350.0, 8, 'f', 1)
                                                      .toLatin1());
    qint64 data = 0;
    for (auto _ : state) {
        // A new classifier for each pass, so nothing it may have learned from the records carries
        // over to the next.
        processing::RecordClassifier classifier(layout, nullptr, true);
        data = 0;
        double x = 0.0;
        double y = 0.0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Record numbers start at 1. A record is counted only when it is classed as data and
            // point() also succeeds.
            if (classifier.classify(records[i].constData(), records[i].size(), qint64(i) + 1)
                == processing::RecordClassifier::Kind::Data)
                data += classifier.point(&x, &y);
        }
        benchmark::DoNotOptimize(data);
    }
    // data is reset in each pass, so this is the count of one pass, while the item total covers
    // all of them.
    state.counters["data"] = double(data);
    state.SetItemsProcessed(state.iterations() * qint64(records.size()));
}

}  // namespace

BENCHMARK(BM_TextRecordReaderUtf8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ClipByPolygonWithHole)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2OgrClip)->Unit(benchmark::kMillisecond)->Iterations(1);
// No fixed iteration count here: the records are in memory and a pass is short, so the library
// chooses how often to repeat it. The benchmarks around it go through the whole file and run once.
BENCHMARK(BM_ClassifyGdf2Records)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransformCoordinates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Ogr2OgrTransform)->Unit(benchmark::kMillisecond)->Iterations(1);
