// CDI section views, their ZIP packaging and plan slices: one long line painted, faded below
// its DOI and written as a georeferenced TIFF; many TIFF-sized files packed; plan slices of a
// large survey written as CSV rows.
#include "core/Line.h"
#include "grid/GeoTiffSoftwareTag.h"
#include "core/HeatmapCell.h"
#include "processing/CdiSectionView.h"
#include "processing/PlanSliceExport.h"
#include "processing/SectionRaster.h"
#include "processing/SectionRasterWriters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <cmath>

namespace cdiviewbench {

// With 30 layers a station this makes 300,000 cells for the section picture.
constexpr int kStations = 10000;
constexpr int kLayers = 30;

// 10,000 stations 10 m apart along an east-west line, 30 layers under a rolling ground.
core::Line layeredLine(int stations, double northing)
{
    core::Line line;
    line.id = QStringLiteral("L%1").arg(int(northing));
    line.stations.reserve(stations);
    for (int i = 0; i < stations; ++i) {
        core::Station s;
        s.station = 10.0 * i;
        s.easting = 300000.0 + 10.0 * i;
        s.northing = northing;
        // The ground rolls between 280 and 320 m, repeating about every 1,885 stations.
        s.rl = 300.0 + 20.0 * std::sin(i / 300.0);
        s.demElevation = s.rl;
        double top = s.rl;
        s.layers.reserve(kLayers);
        for (int k = 0; k < kLayers; ++k) {
            // Layers thicken downwards from 2 m to 13.6 m and together reach 234 m below the
            // ground.
            const double thickness = 2.0 + 0.4 * k;
            s.layers.append(
                {top, float(top - thickness), float(0.01 + 0.005 * (1.0 + std::sin(i / 50.0 + k / 5.0)))});
            // The running top stays in double, so rounding the bottoms to float does not add up
            // from layer to layer.
            top -= thickness;
        }
        line.stations.append(s);
    }
    return line;
}

// Turns each layer into a cell given by its centre and size. A layer from 300 down to 298 becomes
// centre 299, height 2; the width of 10 equals the station spacing, so neighbouring cells touch.
QList<heatmap::HeatmapCell> cellsOf(const core::Line& line)
{
    QList<heatmap::HeatmapCell> cells;
    cells.reserve(line.stations.size() * kLayers);
    for (const core::Station& s : line.stations)
        for (const core::CdiLayer& layer : s.layers)
            cells.append({s.station, (layer.top + layer.bottom) / 2.0, 10.0, layer.top - layer.bottom, layer.value, false});
    return cells;
}

void BM_CdiSectionViewTiff(benchmark::State& state)
{
    // Static, because the library may call this function several times while it looks for an
    // iteration count; line and cells are then built once and outside the timing.
    static const core::Line line = layeredLine(kStations, 7000000.0);
    static const QList<heatmap::HeatmapCell> cells = cellsOf(line);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours << qRgb(i, 255 - i, 128);
    QList<QPointF> doi;
    // The line lies 80 m below the ground, well inside the 234 m of layers, so there are cells on
    // both sides of it.
    for (const core::Station& s : line.stations)
        doi << QPointF(s.station, s.rl - 80.0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0001_L.tif"));
    QSize size;
    for (auto _ : state) {
        const QRectF bounds = processing::sectionCellBounds(cells);
        size = processing::sectionPictureSize(bounds, 1.0, 1.0, 1.0);
        processing::SectionPicture picture =
            processing::paintSectionPicture(cells, bounds, size, colours, 0.0, 0.05, 2, 2, 1.0);
        // Changes the picture in place, so it has to come before the TIFF is written.
        processing::applyBelowDoiTreatment(&picture, processing::doiLineInPicture(doi, bounds, size), 0);
        QString error;
        // The tag is stamped into the finished file, so the short circuit skips it when writing
        // failed.
        if (!processing::writeRgbaTiff(path, picture.rgba, picture.columns, picture.rows)
            || !stampGeoTiffSoftwareTagOnFile(path, &error))
            state.SkipWithError("TIFF not written");
        // The transform may be absent; testing it first keeps it from being dereferenced then. The
        // georeference goes into the same file, after the pixels and the tag.
        const auto transform = processing::sectionPictureGeoTransform(line, bounds, size, 1.0, &error);
        if (!transform || !processing::embedTiffGeoreference(path, *transform, QStringLiteral("EPSG:28352"), &error, 0, 0))
            state.SkipWithError("georeference not written");
    }
    state.counters["pixels"] = double(size.width()) * size.height();
}
BENCHMARK(BM_CdiSectionViewTiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZipPackaging(benchmark::State& state)
{
    QTemporaryDir dir;
    const QDir files(dir.filePath(QStringLiteral("files")));
    QDir().mkpath(files.path());
    QStringList names;
    QByteArray bytes(8 << 20, Qt::Uninitialized);
    // Fills the whole uninitialised buffer. The value climbs by about 31 a byte and wraps at 256,
    // for example 21 at i = 100, and the pattern repeats every 65,536 bytes.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 8);  // TIFF-like: partly repetitive
    for (int i = 0; i < 8; ++i) {
        // Padded to four digits, so i = 3 gives 0003_L.tif.
        names << QStringLiteral("%1_L.tif").arg(i, 4, 10, QLatin1Char('0'));
        QFile out(files.filePath(names.last()));
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
    }
    const QString zip = dir.filePath(QStringLiteral("out.zip"));
    for (auto _ : state) {
        QString error;
        if (!processing::writeZipArchive(zip, files, names, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    // Counts the input, 8 files of 8 MiB or 64 MiB an iteration, not the size of the archive.
    state.SetBytesProcessed(state.iterations() * qint64(bytes.size()) * names.size());
}
BENCHMARK(BM_ZipPackaging)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 lines of 500 stations at ten depths, CSV rows included.
void BM_PlanSlicesCsv(benchmark::State& state)
{
    static const QList<core::Line> lines = [] {
        QList<core::Line> list;
        const core::Line one = layeredLine(500, 7000000.0);
        // All 1,000 entries are copies of one line, with the same id and coordinates, so each
        // costs the same work.
        for (int i = 0; i < 1000; ++i)
            list << one;
        return list;
    }();
    processing::PlanSliceSettings settings{false, processing::buildSliceValues(false, 20, 200, 20), 2, 1.0};
    QTemporaryDir dir;
    qint64 stations = 0;
    for (auto _ : state) {
        QFile out(dir.filePath(QStringLiteral("slices.csv")));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // At least 1, since a step of 0 would keep the loop below from ever moving on.
        const int block = std::max(QThread::idealThreadCount(), 1);
        for (int first = 0; first < lines.size(); first += block) {
            QList<int> indices;
            // The last block may be short: with 16 threads it starts at 992 and stops at 1,000.
            for (int j = first; j < std::min<int>(first + block, int(lines.size())); ++j)
                indices << j;
            // Lines are worked out in parallel, yet the results come back in the order of the
            // indices, so the rows are written in line order. Going block by block limits how many
            // rows are held in memory. The call blocks, so the reference to `settings` stays
            // valid.
            const auto results = QtConcurrent::blockingMapped(indices, [&settings](int j) {
                return processing::planSliceLineRows(lines[j], settings, {}, {}, false);
            });
            for (const processing::PlanSliceLineRows& rows : results)
                out.write(rows.rows);
            for (int j : indices)
                stations += lines[j].stations.size();
        }
    }
    // Each iteration adds 1,000 x 500 = 500,000 stations; the rate flag divides the total by the
    // measured time.
    state.counters["stations/s"] = benchmark::Counter(double(stations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlanSlicesCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace cdiviewbench
