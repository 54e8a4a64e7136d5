// Reading a large GeoPackage of lines, drawing and picking many drill holes on a full-HD view,
// and painting the measuring overlay.
#include "common/BenchRun.h"
#include "fixture-files/PointShapefile.h"

#include "drilling/DrillingOverlay.h"
#include "maps/DrillingOverlayPainter.h"
#include "maps/OverlayRenderer.h"
#include "maps/overlays/VectorFileReaders.h"
#include "maps/widgets/MeasureCursor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// 10,000 lines of 100 vertices with five fields.
QString writeLines(const QString& path)
{
    // Drivers have to be registered before GetDriverByName can find one by name. A repeated call
    // does no harm, so the function can run once per benchmark call.
    GDALAllRegister();
    // Zero width, height and bands with GDT_Unknown give a dataset with vector layers only. The
    // unique_ptr closes it when the function returns, so the GeoPackage is complete on disk before
    // the caller opens the path.
    std::unique_ptr<GDALDataset> dataset(GetGDALDriverManager()->GetDriverByName("GPKG")->Create(
        path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRLayer* layer = dataset->CreateLayer("lines", nullptr, wkbLineString, nullptr);
    bool written = true;
    for (const char* name : {"line", "flight", "date", "operator", "note"}) {
        OGRFieldDefn field(name, OFTString);
        written = written && layer->CreateField(&field) == OGRERR_NONE;
    }
    // One transaction spans all 10,000 inserts, as SQLite would otherwise commit them one by one.
    // `written` short-circuits: after the first failure the later create calls are skipped and the
    // function returns an empty path.
    written = written && layer->StartTransaction() == OGRERR_NONE;
    for (int l = 0; l < 10000; ++l) {
        OGRFeature feature(layer->GetLayerDefn());
        for (int f = 0; f < 5; ++f)
            feature.SetField(f, QStringLiteral("value %1-%2").arg(l).arg(f).toUtf8().constData());
        OGRLineString line;
        for (int v = 0; v < 100; ++v)
            line.addPoint(500000.0 + v * 25.0, 7000000.0 + l * 50.0 + std::sin(v * 0.1) * 5.0);
        // SetGeometry stores a copy, so the line on the stack may go out of scope at the end of
        // the pass.
        feature.SetGeometry(&line);
        written = written && layer->CreateFeature(&feature) == OGRERR_NONE;
    }
    written = written && layer->CommitTransaction() == OGRERR_NONE;
    return written ? path : QString();  // no file: the read reports it
}

void BM_ReadVectorOverlayGpkg(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeLines(dir.filePath(QStringLiteral("lines.gpkg")));
    // Summed over all iterations, 10,000 x 100 = 1,000,000 vertices for a full read, because a
    // kIsRate counter divides the total by the time of the whole run.
    qint64 vertices = 0;
    for (auto _ : state) {
        core::VectorOverlayData data;
        QString error;
        if (!core::readVectorOverlayFile(path, &data, false, &error))
            state.SkipWithError(error.toUtf8().constData());
        for (const QPolygonF& line : data.polylines)
            vertices += line.size();
    }
    state.counters["vertices/s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadVectorOverlayGpkg)->Unit(benchmark::kMillisecond);

// A DXF of 20,000 closed four-vertex polylines (about 4 MB), with LF line endings (0) or with a
// lone CR after its first two lines (1, read from a normalised copy), and a one-feature DXF (2)
// for the fixed cost of a read.
void BM_ReadVectorOverlayDxf(benchmark::State& state)
{
    QTemporaryDir dir;
    const int polylines = state.range(0) == 2 ? 1 : 20000;
    QByteArray text = "0\nSECTION\n2\nENTITIES\n";
    // The polylines stand on a grid 50 m apart with 200 to a row: i = 201 gives x = 500050 and y =
    // 7000050.
    for (int i = 0; i < polylines; ++i) {
        const QByteArray x = QByteArray::number(500000 + (i % 200) * 50);
        const QByteArray y = QByteArray::number(7000000 + (i / 200) * 50);
        // DXF text alternates a group code line with a value line. Appending ".5" to the
        // whole-number text makes a half-metre square: (x, y), (x.5, y), (x.5, y.5), (x, y.5). The
        // coordinates must therefore stay integers here.
        text += "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n" + x + "\n20\n" + y + "\n10\n" + x + ".5\n20\n" + y
            + "\n10\n" + x + ".5\n20\n" + y + ".5\n10\n" + x + "\n20\n" + y + ".5\n";
    }
    text += "0\nENDSEC\n0\nEOF\n";
    if (state.range(0) == 1) {
        // Finds the end of the second line: the newlines of "0\nSECTION\n" are at 1 and 9, so the
        // first 10 bytes keep their LF and the rest turns to CR. One byte replaces one byte, so
        // the size equals that of case 0 and the two throughputs compare directly.
        const qsizetype second = text.indexOf('\n', text.indexOf('\n') + 1);
        text = text.left(second + 1) + text.mid(second + 1).replace('\n', '\r');
    }
    const QString path = dir.filePath(QStringLiteral("lines.dxf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the DXF");
        return;
    }
    // Closing flushes QFile's buffer, without which the reader could find a truncated file.
    file.close();
    for (auto _ : state) {
        core::VectorOverlayData data;
        QString error;
        // The count is checked as well as the result, so a read that drops polylines can't pass
        // for a fast one.
        if (!core::readVectorOverlayFile(path, &data, false, &error) || data.polylines.size() != polylines)
            state.SkipWithError(error.toUtf8().constData());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadVectorOverlayDxf)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// A point shapefile with two fields read whole, as `quorrel points.shp --export-csv` reads it:
// 600,000 points by default, TESSARON_BENCH_SHAPEFILE_POINTS others (6,000,000 for the large
// file that once hit a time limit). Beside it, once, the same file through GDAL's own tools:
// `ogrinfo -al -so` (opens and counts) and `ogr2ogr -f CSV` (reads every feature).
void BM_ReadVectorOverlayShapefilePoints(benchmark::State& state)
{
    bool set = false;
    // The variable is parsed as an int. When it is unset, not a number, beyond the int range, zero
    // or negative, the default count is used.
    const qint64 wanted = qEnvironmentVariableIntValue("TESSARON_BENCH_SHAPEFILE_POINTS", &set);
    const qint64 points = set && wanted > 0 ? wanted : 600000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.shp"));
    // The points fill a 5 m grid, 3,000 to a row: i = 3000 starts the second row at (500000,
    // 7000005), and the default 600,000 points make 200 rows.
    if (!fixturefiles::writePointShapefile(path, "points", points, "P", [](qint64 i) {
            return OGRPoint(500000.0 + double(i % 3000) * 5.0, 7000000.0 + double(i / 3000) * 5.0);
        })) {
        state.SkipWithError("cannot write the shapefile");
        return;
    }
    // Gives the wall time in seconds including process start, or -1 when the tool can't be started
    // or exits with an error, so a machine without the GDAL tools still runs the benchmark.
    // waitForFinished(-1) sets no time limit, which the large files need.
    const auto timed = [&](const QString& program, const QStringList& arguments) {
        QElapsedTimer timer;
        timer.start();
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(program, arguments);
        const bool ok = tool.waitForFinished(-1) && tool.exitCode() == 0;
        return ok ? double(timer.elapsed()) / 1000.0 : -1.0;
    };
    state.counters["ogrinfo_so_s"] = timed(QStringLiteral("ogrinfo"), {QStringLiteral("-al"), QStringLiteral("-so"), path});
    state.counters["ogr2ogr_csv_s"] =
        timed(QStringLiteral("ogr2ogr"), {QStringLiteral("-f"), QStringLiteral("CSV"), dir.filePath(QStringLiteral("copy.csv")),
                                          path, QStringLiteral("-lco"), QStringLiteral("GEOMETRY=AS_XY")});
    for (auto _ : state) {
        core::VectorOverlayData data;
        QString error;
        if (!core::readVectorOverlayFile(path, &data, false, &error) || data.rows.size() != points)
            state.SkipWithError(error.toUtf8().constData());
    }
    state.counters["points"] = double(points);
    state.counters["points/s"] =
        benchmark::Counter(double(points) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// A fixed single iteration keeps the library from calling the function again with growing
// iteration counts, which would write the shapefile and run both tools each time.
BENCHMARK(BM_ReadVectorOverlayShapefilePoints)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// 60 holes with 300-point traces, 15,000 filled intervals, 150 labels and 60 planned holes.
core::drilling::DrillingOverlay manyHoles()
{
    core::drilling::DrillingOverlay overlay;
    for (int h = 0; h < 60; ++h) {
        const QString id = QStringLiteral("DH%1").arg(h, 3, 10, QLatin1Char('0'));
        const double x = 50.0 + h * 30.0;
        core::drilling::OverlayLine trace;
        trace.holeId = id;
        // A trace drifts 59.8 to the right over its 300 points and hole columns are 30 apart, so
        // each trace reaches across the columns of its next neighbours. The last one ends at x =
        // 1879.8, still inside the 1920-pixel view.
        for (int i = 0; i < 300; ++i)
            trace.points.append({x + i * 0.2, 1000.0 - i * 3.0});
        overlay.lines.append(trace);
        for (int k = 0; k < 250; ++k) {
            core::drilling::OverlayLine interval;
            interval.holeId = id;
            interval.filled = true;
            // 37 and 360 share no factor, so the 250 intervals of a hole all get different hues.
            interval.colour = QColor::fromHsv((k * 37) % 360, 200, 220);
            // Intervals are 3 high at a pitch of 3.6, leaving gaps of 0.6. The last one, k = 249,
            // spans 103.6 down to 100.6, so a hole fills nearly the height of the view.
            const double y = 1000.0 - k * 3.6;
            interval.points = {{x, y}, {x, y - 3.0}, {x + 8.0, y - 3.0}, {x + 8.0, y}};
            overlay.lines.append(interval);
        }
        overlay.collars.append({x, 1000.0});
        overlay.holeIds.append(id);
        overlay.crossings.append({{x + 15.0, 500.0}, QStringLiteral("P%1").arg(h)});
    }
    for (int l = 0; l < 150; ++l) {
        core::drilling::OverlayLabel label;
        // Labels fill rows of 60 from the collars down, 300 apart: l = 125 sits at x = 200, y =
        // 400. The third row holds only 30.
        label.x = 50.0 + (l % 60) * 30.0;
        label.y = 1000.0 - (l / 60) * 300.0;
        label.text = QStringLiteral("DH%1  %2 m").arg(l % 60).arg(l * 10);
        label.angle = 30.0;
        overlay.labels.append(label);
    }
    // Lower case on purpose of the data or not, this differs from the stored "DH030", so it
    // matches hole 30 only where ids are compared without regard to case.
    overlay.highlightedHoleId = QStringLiteral("dh030");
    return overlay;
}

QPointF toScreen(const QPointF& p)
{
    // One unit is one pixel, with y flipped: the collars at 1000 land at 40 and the lowest
    // interval edge at 100.6 lands at 939.4, both inside 1080 rows.
    return {p.x(), 1040.0 - p.y()};
}

void BM_PaintDrillingOverlayFullHd(benchmark::State& state)
{
    const core::drilling::DrillingOverlay overlay = manyHoles();
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        ui::paintDrillingOverlay(painter, overlay, toScreen, QRectF(0, 0, 1920, 1080), 1.0);
    }
}
BENCHMARK(BM_PaintDrillingOverlayFullHd)->Unit(benchmark::kMillisecond);

// A click on a view that has not painted, across the holes. The view either only lends its mapper,
// or says which transform the mapper is, with the reach the section builder measures or without
// one (as the plan overlay comes).
enum class Known { Mapper, Transform, TransformAndReach };

void drillingHoleIdAtCold(benchmark::State& state, Known known)
{
    core::drilling::DrillingOverlay overlay = manyHoles();
    // The reach is measured before the timed loop, so its cost is not part of the click.
    if (known == Known::TransformAndReach)
        overlay.reach = core::drilling::measureOverlayReach(overlay.lines, overlay.labels);
    // Must stay equal to toScreen: both send (x, y) to (x, 1040 - y). If one changes alone, the
    // variants no longer ask about the same picture.
    const QTransform transform(1.0, 0.0, 0.0, -1.0, 0.0, 1040.0);  // toScreen
    const QTransform* affine = known == Known::Mapper ? nullptr : &transform;
    int i = 0;
    for (auto _ : state) {
        // The click moves one pixel per iteration from x = 37 to 1836 and then wraps, so hits and
        // misses are averaged over all the holes. Screen row 400 is overlay y = 640, within the
        // depth of every hole. The null placement keeps each lookup cold.
        benchmark::DoNotOptimize(ui::drillingHoleIdAt(overlay, toScreen, QRectF(0, 0, 1920, 1080),
                                                      QPointF(37 + (i % 1800), 400), nullptr, {}, affine));
        ++i;
    }
}

void BM_DrillingHoleIdAt(benchmark::State& state)
{
    drillingHoleIdAtCold(state, Known::Mapper);
}
BENCHMARK(BM_DrillingHoleIdAt)->Unit(benchmark::kMicrosecond);

void BM_DrillingHoleIdAtAffine(benchmark::State& state)
{
    drillingHoleIdAtCold(state, Known::Transform);
}
BENCHMARK(BM_DrillingHoleIdAtAffine)->Unit(benchmark::kMicrosecond);

void BM_DrillingHoleIdAtAffineWithReach(benchmark::State& state)
{
    drillingHoleIdAtCold(state, Known::TransformAndReach);
}
BENCHMARK(BM_DrillingHoleIdAtAffineWithReach)->Unit(benchmark::kMicrosecond);

// A click on a view after it painted: the paint's placement answers, as the section views keep it.
void BM_DrillingHoleIdAtAfterPaint(benchmark::State& state)
{
    const core::drilling::DrillingOverlay overlay = manyHoles();
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    ui::DrillingPlacement placement;
    {
        // The painter ends with this block, before the timing starts. The image is never cleared
        // because only the placement filled by the paint is used.
        QPainter painter(&image);
        ui::paintDrillingOverlay(painter, overlay, toScreen, QRectF(0, 0, 1920, 1080), 1.0, &placement, {1.0});
    }
    int i = 0;
    for (auto _ : state) {
        // Overlay, mapper, area and {1.0} repeat those of the paint, so the placement describes
        // the same view the click is asked about. Change them in both calls together.
        benchmark::DoNotOptimize(ui::drillingHoleIdAt(overlay, toScreen, QRectF(0, 0, 1920, 1080),
                                                      QPointF(37 + (i % 1800), 400), &placement, {1.0}));
        ++i;
    }
}
BENCHMARK(BM_DrillingHoleIdAtAfterPaint)->Unit(benchmark::kMicrosecond);

void BM_PaintMeasureOverlay(benchmark::State& state)
{
    ui::MeasureCursorMetrics m;
    m.pixelsPerUnitX = m.pixelsPerUnitY = 0.5;
    m.unitSuffix = QStringLiteral(" m");
    m.azimuthMode = true;
    m.rotationDegrees = 25.0;
    m.colour = Qt::black;
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (auto _ : state) {
        QPainter painter(&image);
        // The measured line runs 340 pixels right and 240 up, about 416 pixels, or some 832 m at
        // half a pixel per unit.
        ui::MeasureCursor::paintMeasurement(painter, QRectF(image.rect()), {960, 540}, {1300, 300}, true, m);
    }
}
BENCHMARK(BM_PaintMeasureOverlay)->Unit(benchmark::kMicrosecond);

// The overlay renderer at survey scale: 3,000,000 scattered points and 302 flight lines of 2,000
// vertices, drawn into a 1280 x 800 map image on the worker (whole view, and zoomed 8x), and a
// view's repaint once its image is kept (the GUI thread's whole share).
maps::OverlayLayer surveyPoints(qsizetype count)
{
    QList<QPointF> points;
    points.reserve(count);
    // Multiplying by primes and taking the remainder scatters the points without a random
    // generator, so every run draws the same set: i = 1 gives offsets 7919 and 4674. The pair of
    // offsets repeats only after 30011 x 20011 steps, so 3,000,000 points never coincide. The
    // products pass 32 bits, hence qsizetype.
    for (qsizetype i = 0; i < count; ++i)
        points.append(QPointF(500000.0 + double((i * 7919) % 30011) * 1.0, 7000000.0 + double((i * 104729) % 20011) * 1.0));
    return {std::make_shared<const maps::OverlayShapes>(maps::OverlayShapes{{}, std::move(points)}), QColor(31, 119, 180)};
}

maps::OverlayLayer surveyLines()
{
    QList<QPolygonF> lines;
    // The lines cover about 29,985 by 19,866 m, close to the extent of the points, so one
    // transform frames both data sets.
    for (int l = 0; l < 302; ++l) {
        QPolygonF line;
        for (int v = 0; v < 2000; ++v)
            line.append(QPointF(500000.0 + v * 15.0, 7000000.0 + l * 66.0 + std::sin(v * 0.05) * 4.0));
        lines.append(line);
    }
    return {std::make_shared<const maps::OverlayShapes>(maps::OverlayShapes{std::move(lines), {}}), QColor(214, 39, 40)};
}

void BM_DrawOverlayLayersOnWorker(benchmark::State& state)
{
    const bool points = state.range(0) == 0;
    const double zoom = double(state.range(1));
    const QList<maps::OverlayLayer> layers{points ? surveyPoints(3000000) : surveyLines()};
    const QSize size(1280, 800);
    // At zoom 1 the 30,011 m width fills 1,280 pixels, about 0.043 pixels per metre; at zoom 8 the
    // image shows some 3,750 m.
    const double scale = zoom * 1280.0 / 30011.0;
    QTransform toPixels;
    // QTransform applies the last call first: the data centre moves to the origin, is scaled with
    // north up, then moves to the image centre. So (515005, 7010005) lands on (640, 400).
    toPixels.translate(640, 400);
    toPixels.scale(scale, -scale);
    toPixels.translate(-515005.0, -7010005.0);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        maps::drawOverlayLayers(painter, layers, toPixels, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    state.SetLabel(points ? "3M points" : "302 lines x 2000 vertices");
}
BENCHMARK(BM_DrawOverlayLayersOnWorker)
    ->Args({0, 1})->Args({0, 8})->Args({1, 1})->Args({1, 8})->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OverlayImageRepaint(benchmark::State& state)
{
    maps::OverlayImage overlay;
    overlay.setLayers({surveyPoints(3000000)});
    const double scale = 1280.0 / 30011.0;
    QTransform toWidget;
    toWidget.translate(640, 400);
    toWidget.scale(scale, -scale);
    toWidget.translate(-515005.0, -7010005.0);
    QImage target(1280, 800, QImage::Format_ARGB32_Premultiplied);
    const QRectF area(0, 0, 1280, 800);
    {
        // This first paint uses the same transform and area as the timed ones, so the image it
        // asks for is the one they reuse.
        QPainter painter(&target);
        overlay.paint(painter, toWidget, area);
    }
    QElapsedTimer waited;
    waited.start();
    // Events are processed while waiting because results from a worker reach this thread through
    // its event loop. The wait is capped at 120 s so the benchmark can't hang.
    while (!overlay.isCurrent() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto _ : state) {
        QPainter painter(&target);
        overlay.paint(painter, toWidget, area);
    }
    state.counters["worker_ms"] = double(waited.elapsed());
}
BENCHMARK(BM_OverlayImageRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin when the application object is built, so this has to come
    // before runBenchmarks.
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
