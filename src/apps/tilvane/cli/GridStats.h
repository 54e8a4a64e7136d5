#pragma once

// The grid side and the sidecar side of the histogram-sidecar analysis: one band read in a
// single pass into counts, extremes, a bounded sample and clip-window counts; percentiles, the
// implied clip and a summary of a sidecar's own histogram.

#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace grid {
struct HistogramSidecar;
}

namespace tilvane {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

struct GridStats {
    qint32 width = 0;
    qint32 height = 0;
    QString parserUsed;  // "gdal" or "legacy_geosoft"
    qint64 validCount = 0;
    double minimum = kNoValue;
    double maximum = kNoValue;
    double mean = kNoValue;
    QList<double> samples;  // every step-th valid value, sorted after reading
    qint64 inRangeCount = 0;
    qint64 belowCount = 0;
    qint64 aboveCount = 0;
};

inline constexpr qint64 kGridSampleTarget = 250000;

// The first band of a grid through GDAL's allowed raster drivers, else the native Geosoft reader
// when GDAL cannot open it at all. True when at least one valid value was read; on false the
// error holds why (it is left alone on success).
bool readGridStats(const QString& path, std::optional<double> lower, std::optional<double> upper, GridStats* stats,
                   QString* error);

// Linear interpolation between the sorted samples; NaN without samples or for a non-finite percent.
double percentileOfSamples(const GridStats& stats, double percent);
// The nearest of 100, 99.9, 99, 98, 97, 96, 95 (a tie goes to the higher); NaN for NaN.
double nearestClipPreset(double keptPercent, double* distance = nullptr);
// "no_clip_100", "clip_near_<preset>_(a)symmetric" or "clip_other_(a)symmetric"; empty for NaN.
QString classifyClipMode(double keptPercent, double belowPercent, double abovePercent);

struct SidecarHistogramSummary {
    bool valid = false;
    qint32 peakBin = -1;
    double peakValue = kNoValue;
    double peakFraction = kNoValue;
    double lowTailMassPercent = kNoValue;
    double highTailMassPercent = kNoValue;
    double cdfMidPercent = kNoValue;
    bool indexMonotonic = false;
    qint32 indexBelowOneCount = 0;
    qint32 indexAbove4096Count = 0;
    qint32 indexSaturatedHighBins = 0;
    double indexFitMae = kNoValue;
    double indexFitMaxAbsError = kNoValue;
};

SidecarHistogramSummary summariseSidecarHistogram(const grid::HistogramSidecar& sidecar);

}  // namespace tilvane
