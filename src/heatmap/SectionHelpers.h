#pragma once

#include "core/HeatmapCell.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <utility>

namespace core {
struct Line;
}

namespace heatmap {

// The line's cached section cells, or a fresh build when the cache is empty (not stored).
QList<HeatmapCell> cachedSectionCells(const core::Line& line);

// Whether any station of any line carries a DOI/CDI layer series (findDoiCdiLayerSet).
bool hasDoiCdiLayerSets(const QList<core::Line>& lines);

inline constexpr int kSectionHistogramBins = 4096;
// Header of a section histogram file (little-endian).
inline constexpr qint32 kSectionHistogramMagic = 0x51534854;
inline constexpr qint16 kSectionHistogramVersion = 2;
inline constexpr qint16 kSectionHistogramKind = 1;

// A section histogram file as read back: counts lowest values first.
struct SectionHistogram {
    QList<int> counts;
    double minimum = 0.0;
    double maximum = 0.0;
    qint64 total = 0;
    bool valid = false;  // finite minimum below maximum and a positive total
    QString path;        // cleaned
    int displayDataType = 0;
    int storedDataType = 0;
};

// Reads a section histogram file made for these data types. False, with *out unchanged, for a
// blank path, a missing or non-regular file, a wrong header, other data types or a short file.
bool readSectionHistogramFile(const QString& path, int displayDataType, int storedDataType,
                              SectionHistogram* out);

// The display value range of the lines: the histogram file's range when no station carries a
// DOI/CDI layer series and the file is valid for the types, else the finite cell values' range
// rounded to single precision; (0, 0) when there is no such range.
std::pair<double, double> sectionValueRange(const QList<core::Line>& lines, const QString& histogramPath,
                                            int storedDataType, int displayDataType, double dataScalar);

// Sums the counts into `bins` bins (at least 1); the input unchanged when it has no more bins.
QList<int> rebinHistogram(const QList<int>& counts, int bins);

}  // namespace heatmap
