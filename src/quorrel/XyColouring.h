#pragma once

// The arithmetic behind the XY plot's colours and its legend: colour ranges, numeric bins,
// categorical groups and the legend cache key. Values only, testable without widgets.

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace quorrel {

struct XyColourRange {
    double dataMin = 0.0;
    double dataMax = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    bool valid = false;
};

struct XyColourBins {
    QList<int> bins;  // one per point, -1 for none
    int count = 0;
};

struct XyColourGroups {
    QList<double> positions;  // 0..1 along the palette, one per group
    QList<QList<double>> xs;
    QList<QList<double>> ys;
};

// A categorical group: its label and palette position (or the bucket's fallback hue).
struct XyCategoryGroups {
    QList<double> positions;
    QList<int> fallbackHues;  // the HSV hue used when the palette is empty
    QList<QList<double>> xs;
    QList<QList<double>> ys;
};

// Range of the finite values; lo..hi in use is the given pair when finite and increasing.
XyColourRange resolveXyColourRange(const QList<double>& values, std::optional<double> lo = std::nullopt,
                                   std::optional<double> hi = std::nullopt);

int xyColourBinCount(qsizetype points, bool optimise);

XyColourBins computeXyColourBins(const QList<double>& values, qsizetype n, double lo, double hi, bool histogram,
                                 bool optimise);

// The points by ascending X, equal values in index order. Groups taken in this order hold their
// points by X, as the plot's graphs keep them, so the graphs need not sort them.
struct XyKeyOrder {
    QList<int> order;      // the index of each point in the plotted lists
    QList<double> xs, ys;  // the points in that order
};
XyKeyOrder xyKeyOrder(const QList<double>& xs, const QList<double>& ys);

// Each group's points in index order, or in key order when `keyed` (of the same points) is given.
XyColourGroups groupXyPointsByColourBin(const QList<double>& xs, const QList<double>& ys, const QList<int>& bins,
                                        int binCount, const XyKeyOrder* keyed = nullptr);

// Points grouped by label (ordered by UTF-16 code units); above 256 labels folded into hash buckets.
// Each group's points in index order, or in key order when `keyed` is given.
XyCategoryGroups groupXyPointsByCategory(const QList<double>& xs, const QList<double>& ys,
                                         const QStringList& labels, const XyKeyOrder* keyed = nullptr);

// Hash of the plotted row indices, keying the legend cache.
quint64 plottedRowsHash(const QList<int>& rows);

QString colourLegendKey(int colourColumn, bool numeric, bool invert, bool histogram, qsizetype count,
                        quint64 rowsHash);

// The sorted finite colour samples of one legend key, with the range they were taken for.
struct ColourLegendSamples {
    QList<double> sorted;
    double lo = 0.0;
    double hi = 0.0;
};

// Holds at most 17 entries; the smallest key goes first.
class ColourLegendCache {
public:
    const ColourLegendSamples* find(const QString& key) const;
    void insert(const QString& key, ColourLegendSamples samples);
    qsizetype size() const { return m_entries.size(); }
    QStringList keys() const { return m_entries.keys(); }

private:
    QMap<QString, ColourLegendSamples> m_entries;
};

}  // namespace quorrel
