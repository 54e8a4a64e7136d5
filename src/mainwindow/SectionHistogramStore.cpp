/*
 * Builds, stores and serves global value histograms over the section cells of a list of lines.
 * computeSectionHistogram walks the cells twice, first for the range and then for the counts, with
 * both walks split into bands of lines. SectionHistogramStore answers from its cache, then from
 * the file, then by computing, and it remembers which results were computed while lines were still
 * loading so that lineLoadsCompleted can drop them. recalculate bypasses both cache and file, and
 * replaces an existing file only after asking.
 */
#include "mainwindow/SectionHistogramStore.h"

#include "core/CdiValues.h"
#include "core/Line.h"
#include "heatmap/RowBands.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include "platform/SafeWrite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

namespace mainwindow {
namespace {

QString trSectionHistogram(const char* text) { return QCoreApplication::translate("SectionHistogram", text); }

double toSingle(double value)
{
    // The file writer stores the bounds as floats too, so the histogram in memory has the same
    // bounds as its file.
    volatile float f = float(value);  // keeps the rounding at -O2
    return double(f);
}

}  // namespace

QString sectionHistogramModeName(int displayDataType)
{
    switch (displayDataType) {
    case 0: return QStringLiteral("res");
    case 1: return QStringLiteral("logres");
    case 2: return QStringLiteral("cond");
    case 3: return QStringLiteral("logcond");
    default: return QStringLiteral("histogram");
    }
}

heatmap::SectionHistogram computeSectionHistogram(const QList<core::Line>& lines, int storedDataType,
                                                  int displayDataType, double dataScalar)
{
    heatmap::SectionHistogram h;
    h.displayDataType = displayDataType;
    h.storedDataType = storedDataType;
    const int lineCount = int(lines.size());
    qint64 work = 0;
    for (const core::Line& line : lines)
        work += line.cells.isEmpty() ? line.stations.size() : line.cells.size();
    constexpr qint64 kCellsPerBand = 500'000;
    auto forEachValue = [&](int first, int end, auto&& fn) {
        for (int i = first; i < end; ++i) {
            const QList<heatmap::HeatmapCell> cells = heatmap::cachedSectionCells(lines[i]);
            for (const heatmap::HeatmapCell& cell : cells) {
                const double v = core::cdiDisplayValue(cell, storedDataType, displayDataType, dataScalar);
                if (std::isfinite(v))
                    fn(v);
            }
        }
    };

    // Bands of lines run side by side. Their extremes merge in line order, so that of two equal
    // values (0 and -0) the first met wins, as in a single walk.
    struct Extremes {
        int firstLine = 0;
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
    };
    std::vector<Extremes> bands;
    std::mutex bandsMutex;
    // Each band gathers its own extremes and takes the lock only once, to hand them over.
    heatmap::forEachRowBand(lineCount, work, kCellsPerBand, [&](int first, int end) {
        Extremes e;
        e.firstLine = first;
        forEachValue(first, end, [&e](double v) {
            e.lo = std::min(e.lo, v);
            e.hi = std::max(e.hi, v);
        });
        const std::lock_guard<std::mutex> lock(bandsMutex);
        bands.push_back(e);
    });
    std::sort(bands.begin(), bands.end(), [](const Extremes& a, const Extremes& b) { return a.firstLine < b.firstLine; });
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const Extremes& e : bands) {
        lo = std::min(lo, e.lo);
        hi = std::max(hi, e.hi);
    }
    // Fails for no finite value (inf against -inf) as well as for one repeated value; the result
    // then carries no counts.
    if (!(lo < hi))
        return h;
    h.minimum = toSingle(lo);
    h.maximum = toSingle(hi);
    // Rounding can merge two close bounds: 1 and 1.00000001 both become 1 in single precision,
    // which would leave a span of 0 to divide by.
    if (!(h.minimum < h.maximum))
        return h;
    h.valid = true;
    h.counts = QList<int>(heatmap::kSectionHistogramBins, 0);
    const double span = h.maximum - h.minimum;
    const double minimum = h.minimum;
    int* counts = h.counts.data();
    std::mutex countsMutex;
    heatmap::forEachRowBand(lineCount, work, kCellsPerBand, [&](int first, int end) {
        std::vector<int> own(heatmap::kSectionHistogramBins, 0);
        qint64 total = 0;
        forEachValue(first, end, [&](double v) {
            // The rounded bounds may lie slightly inside the true extremes, so t is clamped to
            // bring such values into the end bins. With 4096 bins, t = 0.5 gives 2047.5 and lands
            // in bin 2047; the last bin takes only t = 1.
            const double t = std::clamp((v - minimum) / span, 0.0, 1.0);
            ++own[std::clamp(int(t * (heatmap::kSectionHistogramBins - 1)), 0, heatmap::kSectionHistogramBins - 1)];
            ++total;
        });
        const std::lock_guard<std::mutex> lock(countsMutex);
        for (int b = 0; b < heatmap::kSectionHistogramBins; ++b)
            counts[b] += own[b];
        h.total += total;
    });
    return h;
}

bool writeSectionHistogramFile(const QString& path, const heatmap::SectionHistogram& histogram,
                               int displayDataType, int storedDataType, QString* error)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = trSectionHistogram("Cannot create folder %1").arg(QDir::toNativeSeparators(info.absolutePath()));
        return false;
    }
    platform::SafeFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QDataStream out(&file);
    // QDataStream defaults to big-endian and writes a float as 8 bytes; these two settings fix the
    // layout at little-endian with 4-byte floats.
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << heatmap::kSectionHistogramMagic << heatmap::kSectionHistogramVersion << heatmap::kSectionHistogramKind
        << qint32(displayDataType) << qint32(storedDataType) << float(histogram.minimum) << float(histogram.maximum);
    // The number of bins written is fixed; a histogram whose counts are empty is written as zeros.
    for (int i = 0; i < heatmap::kSectionHistogramBins; ++i)
        out << qint32(i < histogram.counts.size() ? histogram.counts[i] : 0);
    // commit is reached only if every write went through, and a failure of either reports the
    // file's error text.
    if (out.status() != QDataStream::Ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString histogramFileSetting(const QString& projectFolder, const QString& chosenPath)
{
    const QString cleaned = QDir::cleanPath(chosenPath.trimmed());
    if (projectFolder.isEmpty())
        return cleaned;
    const QString relative = QDir(projectFolder).relativeFilePath(cleaned);
    // relativeFilePath gives a leading .. for a path outside the folder and an absolute path for
    // another drive. From /data/p, /data/p/h/a.bin becomes h/a.bin, while /data/a.bin would be
    // ../a.bin and is kept in full.
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return cleaned;
    return QDir::cleanPath(relative);
}

heatmap::SectionHistogram SectionHistogramStore::compute(int displayDataType, const Inputs& inputs) const
{
    static const QList<core::Line> none;
    return computeSectionHistogram(inputs.lines ? *inputs.lines : none, inputs.storedDataType, displayDataType,
                                   inputs.dataScalar);
}

// Returns a reference into m_cache, so it must not be held across a later insert, removal or
// clear. A recompute request skips the file as well as the cache.
const heatmap::SectionHistogram& SectionHistogramStore::histogram(int displayDataType, bool recompute,
                                                                 const Inputs& inputs)
{
    if (recompute) {
        m_cache.remove(displayDataType);
        m_incomplete.remove(displayDataType);
    } else if (const auto it = m_cache.constFind(displayDataType); it != m_cache.cend()) {
        return it.value();
    }

    const QString file = inputs.file.trimmed();
    const bool doi = inputs.lines && heatmap::hasDoiCdiLayerSets(*inputs.lines);
    // The file is not consulted when the lines hold DOI layer sets, just as the write below leaves
    // them out. A histogram read here is not marked incomplete, so it survives lineLoadsCompleted.
    if (!doi && !recompute && !file.isEmpty()) {
        heatmap::SectionHistogram read;
        if (heatmap::readSectionHistogramFile(file, displayDataType, inputs.storedDataType, &read))
            return *m_cache.insert(displayDataType, read);
    }

    heatmap::SectionHistogram h = compute(displayDataType, inputs);
    // Only a missing file is created automatically; a partial project is never written.
    if (!doi && !file.isEmpty() && h.valid && inputs.allLinesLoaded && !QFileInfo::exists(file)) {
        // A failed write is ignored: the histogram is still cached, only without this path.
        if (writeSectionHistogramFile(file, h, displayDataType, inputs.storedDataType, nullptr))
            h.path = QDir::cleanPath(file);
    }
    if (!inputs.allLinesLoaded)
        m_incomplete.insert(displayDataType, true);
    return *m_cache.insert(displayDataType, h);
}

void SectionHistogramStore::lineLoadsCompleted()
{
    // Only flagged types lose their entry; the next request reads or computes them anew.
    for (auto it = m_incomplete.cbegin(); it != m_incomplete.cend(); ++it)
        m_cache.remove(it.key());
    m_incomplete.clear();
}

QString SectionHistogramStore::recalculate(int displayDataType, const Inputs& inputs, const RecalculateHooks& hooks)
{
    const QString file = inputs.file.trimmed();
    if (file.isEmpty()) {
        if (hooks.inform)
            hooks.inform(trSectionHistogram("Recalculate histogram"), trSectionHistogram("No project folder is available for writing a histogram file."));
        return QString();
    }
    // Without an ask hook an existing file counts as refused. Both early returns come before the
    // cache is touched, so the kept histogram stays as it was.
    if (QFileInfo::exists(file)
        && !(hooks.ask
             && hooks.ask(trSectionHistogram("Overwrite histogram file"),
                          trSectionHistogram("Histogram file already exists:\n%1\n\nOverwrite it?").arg(QDir::toNativeSeparators(file)))))
        return QString();

    m_cache.remove(displayDataType);
    m_incomplete.remove(displayDataType);
    heatmap::SectionHistogram h = compute(displayDataType, inputs);
    const bool doi = inputs.lines && heatmap::hasDoiCdiLayerSets(*inputs.lines);
    QString error;
    bool saved = false;
    if (!inputs.allLinesLoaded) {
        // A partial project is still computed and cached, but not written; for a valid histogram
        // this text becomes the reason in the status message.
        error = trSectionHistogram("Lines are still loading.");
    } else if (!doi && h.valid) {
        saved = writeSectionHistogramFile(file, h, displayDataType, inputs.storedDataType, &error);
        if (saved)
            h.path = QDir::cleanPath(file);
    }
    if (!inputs.allLinesLoaded)
        m_incomplete.insert(displayDataType, true);
    m_cache.insert(displayDataType, h);
    if (!h.valid)
        return trSectionHistogram("Global histogram recalculated but contains no finite samples");
    // Histograms of DOI layer sets are not saved by design of the branch above, so no failed save
    // is reported for them.
    if (!doi && !saved)
        return trSectionHistogram("Histogram computed but not saved: %1").arg(error);
    return trSectionHistogram("Recalculated global histogram: %1").arg(QDir::toNativeSeparators(h.path.isEmpty() ? file : h.path));
}

}  // namespace mainwindow
