/*
 * Prepares plotted points for colouring by number or by category. For numbers, a range is
 * resolved, each value gets a bin, and the points are gathered into one group per filled bin; for
 * categories, groups come from the labels or from hash buckets when there are many. Both grouping
 * functions can take a ready sort by X, so that each group comes out in X order without sorting
 * again. A small cache keeps legend samples under a text key made from the colour settings and the
 * plotted rows.
 */
#include "quorrel/XyColouring.h"

#include "core/DataWorkPool.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace quorrel {

namespace {

// Compares code units with case and without regard to locale, so category order is the same on
// each system; "Z" comes before "a".
struct Utf16Less {
    bool operator()(const QString& a, const QString& b) const
    {
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    }
};

}  // namespace

XyColourRange resolveXyColourRange(const QList<double>& values, std::optional<double> lo, std::optional<double> hi)
{
    XyColourRange range;
    double a = std::numeric_limits<double>::infinity();
    double b = -std::numeric_limits<double>::infinity();
    for (double v : values) {
        if (!std::isfinite(v))
            continue;
        a = std::min(a, v);
        b = std::max(b, v);
    }
    if (!std::isfinite(a))
        return range;
    // When all finite values are equal, the top moves to the next double, so the range is never
    // empty.
    if (!(a < b))
        b = std::nextafter(a, std::numeric_limits<double>::infinity());
    range.dataMin = a;
    range.dataMax = b;
    // Given limits count only as a pair, finite and in rising order; 10 and 10 falls back to the
    // data. The data's own limits are reported either way.
    const bool given = lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *lo < *hi;
    range.lo = given ? *lo : a;
    range.hi = given ? *hi : b;
    range.valid = true;
    return range;
}

// About one bin per 3000 or 250 points, within fixed limits. For 60000 points that is 20 or 240;
// for 30000 it is 12, raised from 10, or 120.
int xyColourBinCount(qsizetype points, bool optimise)
{
    const qsizetype n = std::max<qsizetype>(points, 0);
    return optimise ? int(std::clamp<qsizetype>(n / 3000, 12, 28)) : int(std::clamp<qsizetype>(n / 250, 32, 512));
}

XyColourBins computeXyColourBins(const QList<double>& values, qsizetype n, double lo, double hi, bool histogram,
                                 bool optimise)
{
    n = std::max<qsizetype>(n, 0);
    XyColourBins result;
    result.count = xyColourBinCount(n, optimise);
    // A point keeps -1 when its value is not finite or the values run out before it, and the
    // grouping then leaves it out.
    result.bins = QList<int>(n, -1);
    const int bins = result.count;
    if (n == 0 || bins < 1 || values.isEmpty())
        return result;
    double span = hi - lo;
    // Written as a negated test so that a NaN span is replaced as well as a zero or negative one.
    if (!(span > 0.0))
        span = 1.0;
    std::vector<double> stretch;
    if (histogram) {
        stretch.reserve(size_t(values.size()));
        for (double v : values) {
            if (std::isfinite(v) && v >= lo && v <= hi)
                stretch.push_back(v);
        }
        std::sort(stretch.begin(), stretch.end());
    }
    // The rank is divided by the size less one, so fewer than two values fall back to the linear
    // scale.
    const bool useStretch = stretch.size() >= 2;
    const qsizetype count = std::min(n, values.size());
    int* out = result.bins.data();
    for (qsizetype i = 0; i < count; ++i) {
        const double v = values.at(i);
        if (!std::isfinite(v))
            continue;
        double t = std::clamp((v - lo) / span, 0.0, 1.0);
        if (useStretch) {
            // The colour follows the rank, not the size. With sorted values 1, 2, 2, 100 and 32
            // bins, a 2 has one value below it, so t is 1/3 and the bin is 10; on the linear scale
            // from 1 to 100 it would be 0. Equal values share a bin.
            const auto below = std::lower_bound(stretch.begin(), stretch.end(), v) - stretch.begin();
            t = std::clamp(double(below) / double(stretch.size() - 1), 0.0, 1.0);
        }
        // Truncation leaves the last bin to t = 1 alone: with 32 bins, 0.999 gives 30 and 1.0
        // gives 31.
        out[i] = std::clamp(int(t * double(bins - 1)), 0, bins - 1);
    }
    return result;
}

XyKeyOrder xyKeyOrder(const QList<double>& xs, const QList<double>& ys)
{
    // A stable radix sort on the values' bits, turned so that unsigned order is numeric order
    // (-0 before 0); four passes of 16 bits, skipping a digit every value shares.
    const qsizetype n = xs.size();
    std::vector<quint64> keys(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        quint64 bits;
        std::memcpy(&bits, &xs.at(i), sizeof bits);
        // Negative values have all bits flipped, which reverses their order, and the others get
        // the top bit set to land above them. So -2, -1 and 1 start with hex 3FFF, 400F and BFF0.
        // A NaN sorts to one end according to its sign bit.
        keys[size_t(i)] = (bits >> 63) ? ~bits : bits | (quint64(1) << 63);
    }
    QList<int> order(n);
    for (qsizetype i = 0; i < n; ++i)
        order[i] = int(i);
    QList<int> scratch(n);
    std::vector<qsizetype> counts(size_t(1) << 16);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const quint64 key : keys)
            ++counts[size_t((key >> shift) & 0xFFFF)];
        // The test for no points must come first, as there is no front key then. A skipped pass
        // leaves the order as it is.
        if (n == 0 || counts[size_t((keys.front() >> shift) & 0xFFFF)] == n)
            continue;
        qsizetype start = 0;
        // Turns counts into start positions: 2, 0, 3 becomes 0, 2, 2.
        for (qsizetype& count : counts)
            start += std::exchange(count, start);
        // Walking in the current order and moving each start forward keeps ties in place; the
        // later passes rely on that to preserve the work of the earlier ones.
        for (const int i : std::as_const(order))
            scratch[counts[size_t((keys[size_t(i)] >> shift) & 0xFFFF)]++] = i;
        order.swap(scratch);
    }
    XyKeyOrder keyed;
    keyed.xs.resize(n);
    keyed.ys.resize(n);
    const qsizetype yCount = ys.size();
    for (qsizetype k = 0; k < n; ++k) {
        const int i = order.at(k);
        keyed.xs[k] = xs.at(i);
        // A point without a Y gets NaN, so the sorted lists keep equal lengths.
        keyed.ys[k] = i < yCount ? ys.at(i) : std::numeric_limits<double>::quiet_NaN();
    }
    keyed.order = std::move(order);
    return keyed;
}

XyColourGroups groupXyPointsByColourBin(const QList<double>& xs, const QList<double>& ys, const QList<int>& bins,
                                        int binCount, const XyKeyOrder* keyed)
{
    XyColourGroups groups;
    if (binCount <= 0 || xs.isEmpty() || ys.isEmpty() || bins.isEmpty())
        return groups;
    const qsizetype n = std::min({xs.size(), ys.size(), bins.size()});
    // Only the size is compared, so the caller must pass an order made from these same points. If
    // Y or the bins are shorter than X the sizes differ and the given order is used, as the sorted
    // indexes could reach past the end.
    const bool ordered = keyed && keyed->order.size() == n;
    const int* order = ordered ? keyed->order.constData() : nullptr;
    const int* binOf = bins.constData();
    // Sorted coordinates are read at k directly, while the bins stay in the original order and are
    // read through the index.
    const double* x = ordered ? keyed->xs.constData() : xs.constData();
    const double* y = ordered ? keyed->ys.constData() : ys.constData();
    // In chunks of points on several threads: each chunk counts its points per bin, then writes
    // them from its own offsets, so every group keeps the points' order.
    const int chunks = n >= 200000 ? std::clamp(core::dataWorkPool()->maxThreadCount(), 1, 8) : 1;
    const size_t bc = size_t(binCount);
    std::vector<qsizetype> counts(size_t(chunks) * bc, 0);
    std::vector<int> chunkIndexes(static_cast<size_t>(chunks));
    for (int c = 0; c < chunks; ++c)
        chunkIndexes[size_t(c)] = c;
    // Neighbouring chunks meet without gaps: 10 points in 3 chunks start at 0, 3 and 6, and end at
    // 10.
    const auto chunkBegin = [n, chunks](int c) { return n * c / chunks; };
    const auto forChunks = [&](const auto& work) {
        if (chunks == 1)
            work(0);
        else {
            const core::DataWorkWait poolWait;  // loads and exports run this on a data worker
            QtConcurrent::blockingMap(core::dataWorkPool(), chunkIndexes, [&work](int c) { work(c); });
        }
    };
    // Each chunk counts in its own stretch of the array, so the threads need no lock.
    forChunks([&](int c) {
        qsizetype* own = counts.data() + size_t(c) * bc;
        for (qsizetype k = chunkBegin(c), end = chunkBegin(c + 1); k < end; ++k) {
            const int b = binOf[order ? order[k] : k];
            if (b >= 0 && b < binCount)
                ++own[b];
        }
    });
    std::vector<qsizetype> sizes(bc, 0);
    // Chunk counts of 5, 7 and 2 in a bin become offsets 0, 5 and 12, and the size becomes 14.
    for (int b = 0; b < binCount; ++b) {
        // Each chunk's count becomes its offset in the group.
        for (int c = 0; c < chunks; ++c)
            sizes[size_t(b)] += std::exchange(counts[size_t(c) * bc + size_t(b)], sizes[size_t(b)]);
    }
    std::vector<int> groupOfBin(bc, -1);
    for (int b = 0; b < binCount; ++b) {
        if (sizes[size_t(b)] == 0)
            continue;
        groupOfBin[size_t(b)] = int(groups.positions.size());
        // Empty bins make no group, but the position comes from the bin number: with only bins 0
        // and 4 of 5 filled, the two groups still lie at 0.0 and 1.0.
        groups.positions.append(binCount == 1 ? 0.0 : std::clamp(double(b) / double(binCount - 1), 0.0, 1.0));
        groups.xs.append(QList<double>(sizes[size_t(b)]));
        groups.ys.append(QList<double>(sizes[size_t(b)]));
    }
    // Taken once all groups exist, since appending could move the lists. Fetching the pointers
    // here also keeps any detach of the shared lists out of the threads.
    std::vector<double*> xStart(bc, nullptr), yStart(bc, nullptr);
    for (int b = 0; b < binCount; ++b) {
        if (const int g = groupOfBin[size_t(b)]; g >= 0) {
            xStart[size_t(b)] = groups.xs[g].data();
            yStart[size_t(b)] = groups.ys[g].data();
        }
    }
    forChunks([&](int c) {
        // Each group filled through this chunk's own write positions.
        std::vector<double*> xAt(bc, nullptr), yAt(bc, nullptr);
        const qsizetype* offsets = counts.data() + size_t(c) * bc;
        for (size_t b = 0; b < bc; ++b) {
            if (xStart[b]) {
                xAt[b] = xStart[b] + offsets[b];
                yAt[b] = yStart[b] + offsets[b];
            }
        }
        // Must visit the same points with the same bin test as the counting pass; otherwise a
        // chunk would write into its neighbour's part of the group.
        for (qsizetype k = chunkBegin(c), end = chunkBegin(c + 1); k < end; ++k) {
            const int b = binOf[order ? order[k] : k];
            if (b < 0 || b >= binCount)
                continue;
            *xAt[size_t(b)]++ = x[k];
            *yAt[size_t(b)]++ = y[k];
        }
    });
    return groups;
}

XyCategoryGroups groupXyPointsByCategory(const QList<double>& xs, const QList<double>& ys, const QStringList& labels,
                                         const XyKeyOrder* keyed)
{
    XyCategoryGroups groups;
    const qsizetype n = std::min({xs.size(), ys.size(), labels.size()});
    // Hashed per point, ordered once per distinct label.
    QHash<QString, int> firstSeen;
    QList<int> labelOfPoint(n, 0);
    for (qsizetype i = 0; i < n; ++i) {
        auto it = firstSeen.constFind(labels.at(i));
        // Labels are numbered as they first appear; the sorted map below keeps that number beside
        // each label.
        if (it == firstSeen.cend())
            it = firstSeen.insert(labels.at(i), int(firstSeen.size()));
        labelOfPoint[i] = it.value();
    }
    std::map<QString, int, Utf16Less> indexOfLabel;
    for (auto it = firstSeen.cbegin(); it != firstSeen.cend(); ++it)
        indexOfLabel.emplace(it.key(), it.value());
    const int labelCount = int(indexOfLabel.size());
    if (labelCount == 0)
        return groups;
    // Group index of every label (in first-seen numbering).
    QList<int> groupOfLabel(labelCount, -1);
    int groupCount = 0;
    // Beyond 256 distinct labels, they share hash buckets, so unrelated labels can end up in one
    // group. 60000 points give 40 buckets, and the count stays from 24 to 96.
    if (labelCount > 256) {
        const int buckets = int(std::clamp<qsizetype>(n / 1500, 24, 96));
        QList<int> bucketOfLabel(labelCount, 0);
        // The fixed seed keeps a label's bucket free of Qt's per-process hash seed, so colours do
        // not change between runs.
        for (const auto& [label, index] : indexOfLabel)
            bucketOfLabel[index] = int(qHash(label, size_t(0)) % size_t(buckets));
        QList<int> groupOfBucket(buckets, -1);
        for (int b : bucketOfLabel)
            groupOfBucket[b] = 0;
        for (int b = 0; b < buckets; ++b) {
            if (groupOfBucket[b] < 0)
                continue;
            // Group numbers run without gaps over the used buckets, while position and hue follow
            // the bucket number. Bucket 7 gets hue 385 % 360 = 25.
            groupOfBucket[b] = groupCount++;
            groups.positions.append(buckets < 2 ? 0.5 : double(b) / double(buckets - 1));
            groups.fallbackHues.append((b * 55) % 360);
        }
        for (int l = 0; l < labelCount; ++l)
            groupOfLabel[l] = groupOfBucket[bucketOfLabel[l]];
    } else {
        int k = 0;
        // The map is walked in label order, so k is the alphabetical rank: three labels lie at 0,
        // 0.5 and 1, and a single one in the middle at 0.5.
        for (const auto& [label, index] : indexOfLabel) {
            groupOfLabel[index] = k;
            groups.positions.append(labelCount == 1 ? 0.5 : double(k) / double(labelCount - 1));
            groups.fallbackHues.append((k * 55) % 360);
            ++k;
        }
        groupCount = labelCount;
    }
    groups.xs.resize(groupCount);
    groups.ys.resize(groupCount);
    const bool ordered = keyed && keyed->order.size() == n;
    const double* x = ordered ? keyed->xs.constData() : xs.constData();
    const double* y = ordered ? keyed->ys.constData() : ys.constData();
    for (qsizetype k = 0; k < n; ++k) {
        // Labels are numbered by original point, so a sorted position must first be turned back
        // into that index.
        const int g = groupOfLabel[labelOfPoint[ordered ? keyed->order.at(k) : k]];
        groups.xs[g].append(x[k]);
        groups.ys[g].append(y[k]);
    }
    return groups;
}

// Depends on the order of the rows as well as on their values, and mixes in the length last. The
// unsigned arithmetic wraps on overflow.
quint64 plottedRowsHash(const QList<int>& rows)
{
    constexpr quint64 prime = 0x100000001B3ULL;
    quint64 h = 0x14650FB0739D0383ULL;
    for (int r : rows)
        h = (h ^ (quint64(qint64(r)) + 0x9E3779B97F4A7C15ULL)) * prime;
    h = (h ^ quint64(rows.size())) * prime;
    return h;
}

// Column 3, numeric, not inverted, with histogram, 500 points and hash 42 gives
// "c=3|u=1|i=0|h=1|n=500|r=42". A setting that changes the legend must be part of the key, or old
// samples would be found for it.
QString colourLegendKey(int colourColumn, bool numeric, bool invert, bool histogram, qsizetype count,
                        quint64 rowsHash)
{
    return QStringLiteral("c=%1|u=%2|i=%3|h=%4|n=%5|r=%6")
        .arg(colourColumn)
        .arg(numeric ? 1 : 0)
        .arg(invert ? 1 : 0)
        .arg(histogram ? 1 : 0)
        .arg(count)
        .arg(rowsHash);
}

// The pointer leads into the cache itself, so use it before the next insert, which may remove or
// replace the entry.
const ColourLegendSamples* ColourLegendCache::find(const QString& key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? nullptr : &it.value();
}

void ColourLegendCache::insert(const QString& key, ColourLegendSamples samples)
{
    // Tested before inserting, so the cache holds at most 17 entries. The one dropped is whichever
    // comes first in the container, with no regard to use; replacing an existing key drops none.
    if (m_entries.size() > 16 && !m_entries.contains(key))
        m_entries.erase(m_entries.begin());
    m_entries.insert(key, std::move(samples));
}

}  // namespace quorrel
