#pragma once

#include "core/Line.h"
#include "core/HeatmapCell.h"

#include <limits>
#include <utility>
#include <vector>

namespace core {

// CDI data types, passed as int: 0 resistivity, 1 log10 resistivity, 2 conductivity,
// 3 log10 conductivity.
enum CdiDataType : int {
    CdiResistivity = 0,
    CdiLogResistivity = 1,
    CdiConductivity = 2,
    CdiLogConductivity = 3,
};

// A point sampled from a line's section.
struct SectionSample {
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
    double depth = std::numeric_limits<double>::quiet_NaN();
    double value = std::numeric_limits<double>::quiet_NaN();
    double log10Value = std::numeric_limits<double>::quiet_NaN();
    bool valid = false;
    bool insideStationRange = false;
    bool insideLayer = false;
};

// Stored value -> resistivity (ohm m). NaN for unknown types or non-finite results.
double decodeCdiValue(double value, int type, double scalar);
double decodeCdiValueLog10(double value, int type, double scalar);
// A value stored as (fromType, fromScalar) re-expressed as (toType, toScalar), so that
// decodeCdiValue gives the same resistivity. Same type: a plain rescale, sign kept.
double recodeCdiValue(double value, int fromType, double fromScalar, int toType, double toScalar);
double magnitudeWithFloor(double value, double floor);
double storedCdiDisplayValue(double stored, int storedType, int displayType, double scalar);
double cdiDisplayValue(const heatmap::HeatmapCell& cell, int storedType, int displayType,
                       double scalar);
SectionSample sampleSectionValueAt(const Line& line, double station, double rl, int type,
                                   double scalar);

// In (position, index) pairs sorted ascending: the smallest index among the positions within
// `tolerance` of x, or -1.
qsizetype firstIndexWithin(const std::vector<std::pair<double, qsizetype>>& sorted, double x, double tolerance);

// The finite-position stations of a line (those passing `keep`, when given) ordered by
// position, so nearest-station queries cost a binary search yet answer exactly as a scan
// in list order: ties go to the earlier station. Points into the line, which must outlive it.
class StationLookup {
public:
    explicit StationLookup(const Line& line, bool (*keep)(const Station&) = nullptr);
    bool isEmpty() const { return m_sorted.empty(); }
    double lowest() const { return m_sorted.front().first; }
    double highest() const { return m_sorted.back().first; }
    // First station in list order at the smallest distance from x; null when empty or x is
    // not finite.
    const Station* nearest(double x) const;
    // First station in list order within `tolerance` of x, else nearest(x).
    const Station* nearestWithin(double x, double tolerance) const;
    // List indices of the stations with lo < position < hi, in list order.
    void indicesBetween(double lo, double hi, std::vector<qsizetype>& out) const;

private:
    const Line* m_line;
    std::vector<std::pair<double, qsizetype>> m_sorted;
};

// sampleSectionValueAt() for many points on one line.
class SectionSampler {
public:
    SectionSampler(const Line& line, int type, double scalar);
    SectionSample at(double station, double rl) const;

private:
    StationLookup m_all;
    StationLookup m_layered;
    int m_type;
    double m_scalar;
};

}  // namespace core
