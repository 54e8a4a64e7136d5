// Gridding of scattered samples by TessaronGmtWorker against the same GMT modules run from GMT's
// own command line, on the same files in the same run. Run by hand from the build folder:
//
//   bench/worker/bench_worker_gridding [sample counts...]      (default: 1000000 10000000)
//
// For each count it writes one XYZ file, then for "surface -T0" and "nearneighbor -S25 -N4":
// worker = one signed TessaronGmtWorker run with --prefilter-block; command line = "gmt blockmean"
// into a text file, then "gmt <module>" on it. Times are wall clock (best of the repetitions),
// memory is the peak resident size of the processes (the larger of the two command-line steps).
#include "common/SpawnMeasure.h"
#include "worker/GmtWorkerSignature.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gdal.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using benchsupport::Measure;
using benchsupport::spawnAndMeasure;

// The fixed seed gives the same samples for the same count on every run. They lie in the rectangle
// that the gridding calls in main name as their region, and z is a smooth wave of up to 100 either
// way plus noise below 1.
void writeSamples(const QString& path, qint64 count)
{
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> u(0, 1);
    // The longest line needs about 33 characters, such as 10 for x, 11 for y and 9 for z with two
    // blanks and the line end, so 128 leaves ample room.
    std::vector<char> line(128);
    for (qint64 i = 0; i < count; ++i) {
        const double x = 400000 + u(random) * 10000;
        const double y = 6500000 + u(random) * 5000;
        const double z = std::sin(x / 700) * std::cos(y / 400) * 100 + u(random);
        char* p = line.data();
        char* end = line.data() + line.size();
        // to_chars ignores the locale, so the decimal sign is a point everywhere. It writes no
        // terminator and returns the place where the next character goes.
        p = std::to_chars(p, end, x, std::chars_format::fixed, 3).ptr;
        *p++ = ' ';
        p = std::to_chars(p, end, y, std::chars_format::fixed, 3).ptr;
        *p++ = ' ';
        p = std::to_chars(p, end, z, std::chars_format::fixed, 4).ptr;
        *p++ = '\n';
        std::fwrite(line.data(), 1, std::size_t(p - line.data()), file);
    }
    std::fclose(file);
}

// Reads a header of 12 bytes, with the columns at byte 4 and the rows at byte 8, followed by the
// values. When the file can't be opened the result is empty and columns and rows keep what they
// held.
std::vector<float> readPayload(const QString& path, int* columns, int* rows)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The counts are stored with the highest byte first, so the bytes 0, 0, 3, 232 give 3 * 256 +
    // 232 = 1000. The values after the header are copied in the machine's own byte order.
    const auto be = [&](int at) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
        return int((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
    };
    *columns = be(4);
    *rows = be(8);
    std::vector<float> values(std::size_t(*columns) * std::size_t(*rows));
    std::memcpy(values.data(), bytes.constData() + 12, values.size() * 4);
    return values;
}

// Largest difference between the worker's payload and the command line's grid (both north-up).
double maxDifference(const QString& payload, const QString& grid)
{
    int columns = 0, rows = 0;
    const std::vector<float> a = readPayload(payload, &columns, &rows);
    GDALDatasetH dataset = GDALOpen(QFile::encodeName(grid).constData(), GA_ReadOnly);
    if (!dataset || a.empty())
        return NAN;
    std::vector<float> b(a.size());
    // The buffer is sized from the payload, so the grid is read only when both sizes agree.
    const bool sameSize = GDALGetRasterXSize(dataset) == columns && GDALGetRasterYSize(dataset) == rows;
    const bool read = sameSize && GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Read, 0, 0, columns, rows,
                                               b.data(), columns, rows, GDT_Float32, 0, 0) == CE_None;
    GDALClose(dataset);
    // NAN means that no comparison was possible, which keeps it apart from a real difference and
    // from the INFINITY below.
    if (!read)
        return NAN;
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A cell that is empty in one grid and filled in the other counts as an infinite
        // difference; cells empty in both are passed over.
        if (std::isnan(a[i]) != std::isnan(b[i]))
            return INFINITY;
        if (!std::isnan(a[i]))
            worst = std::max(worst, std::fabs(double(a[i]) - double(b[i])));
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    GDALAllRegister();
    // The worker is looked up relative to this program's own folder, two levels up and then in
    // bin, so the current folder doesn't matter.
    const QString worker = QCoreApplication::applicationDirPath() + "/../../bin/TessaronGmtWorker";
    const QString gmt = QStandardPaths::findExecutable("gmt");
    if (!QFile::exists(worker) || gmt.isEmpty()) {
        std::fprintf(stderr, "needs %s and gmt on PATH\n", qPrintable(worker));
        return 1;
    }
    QList<qint64> counts;
    for (const QString& a : QCoreApplication::arguments().mid(1))
        counts << a.toLongLong();
    if (counts.isEmpty())
        counts = {1000000, 10000000};

    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString region = "-R400000.0000000000/410000.0000000000/6500000.0000000000/6505000.0000000000";
    // Each edge moves inward by 5, half a cell, so the nodes fall on the centres of the cells:
    // (409995 - 400005) / 10 + 1 = 1000 columns, and likewise 500 rows. maxDifference needs the
    // worker's grid to have that same size.
    const QString inset = "-R400005.0000000000/409995.0000000000/6500005.0000000000/6504995.0000000000";
    const QString increment = "-I10.0000000000/10.0000000000";
    struct Method {
        const char* name;
        QStringList extra;
    };
    const Method methods[] = {{"surface", {"-T0"}}, {"nearneighbor", {"-S25", "-N4"}}};

    std::printf("%-9s %-13s %10s %10s %7s %10s %10s %7s %10s\n", "samples", "method", "worker s", "gmt s",
                "time", "worker MB", "gmt MB", "memory", "max diff");
    for (const qint64 count : counts) {
        const QString xyz = dir.filePath(QString("samples-%1.xyz").arg(count));
        writeSamples(xyz, count);
        // With the default counts, 1000000 samples are run three times and 10000000 twice.
        const int repetitions = count > 2000000 ? 2 : 3;
        for (const Method& method : methods) {
            Measure bestWorker, bestCli;
            // Larger than any real time, so the first repetition always replaces it.
            bestWorker.seconds = bestCli.seconds = 1e30;
            bool ok = true;
            for (int r = 0; r < repetitions && ok; ++r) {
                const QString workDir = dir.filePath(QString("job-%1").arg(method.name));
                // The bounds and the cell size repeat those in region and increment; change them
                // together, or the two sides grid different things.
                const QStringList job{"--method", method.name, "--xmin", "400000", "--xmax", "410000",
                                      "--ymin", "6500000", "--ymax", "6505000", "--cell", "10",
                                      "--prefilter-block", "10", "--extra", method.extra.join(' '),
                                      "--xyz", xyz, "--out", workDir + "/grid_payload.bin", "--workdir", workDir};
                const Measure w = spawnAndMeasure(worker, worker::signGmtWorkerArguments(job));

                const QString means = dir.filePath("means.xyz");
                const Measure b = spawnAndMeasure(gmt, {"blockmean", xyz, region, "-I10.0000000000"}, means);
                const Measure g = spawnAndMeasure(
                    gmt, QStringList{method.name, inset, increment, "-rg"} + method.extra
                             + QStringList{means, "-G" + dir.filePath(QString("cli-%1.nc").arg(method.name))});
                ok = w.ok && b.ok && g.ok;
                if (w.seconds < bestWorker.seconds)
                    bestWorker = w;
                // The two steps run one after the other, so their times add up while the peak is
                // the larger one: 2 s with 100 MB and 3 s with 300 MB count as 5 s and 300 MB. The
                // memory shown belongs to the fastest repetition.
                if (b.seconds + g.seconds < bestCli.seconds)
                    bestCli = Measure{true, b.seconds + g.seconds, std::max(b.peakKb, g.peakKb)};
            }
            if (!ok) {
                std::printf("%-9lld %-13s failed\n", count, method.name);
                continue;
            }
            // Each repetition writes to the same paths, so the files compared are those of the
            // last one, which need not be the fastest.
            const double difference = maxDifference(dir.filePath(QString("job-%1/grid_payload.bin").arg(method.name)),
                                                    dir.filePath(QString("cli-%1.nc").arg(method.name)));
            // Both ratios are worker over command line, so 2 s against 4 s prints 0.500 and a
            // value below 1 favours the worker.
            std::printf("%-9lld %-13s %10.3f %10.3f %7.3f %10.1f %10.1f %7.3f %10.2g\n", count, method.name,
                        bestWorker.seconds, bestCli.seconds, bestWorker.seconds / bestCli.seconds,
                        double(bestWorker.peakKb) / 1024, double(bestCli.peakKb) / 1024,
                        double(bestWorker.peakKb) / double(bestCli.peakKb), difference);
            // Output to a file or pipe is buffered, so without this a finished row could stay
            // unseen during the long runs that follow.
            std::fflush(stdout);
        }
        // Sample files take roughly 30 bytes a line, some 300 MB for 10000000 samples, so each
        // goes before the next is written.
        QFile::remove(xyz);
    }
    return 0;
}
