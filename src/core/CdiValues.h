#pragma once

#include "core/Line.h"
#include "heatmap/HeatmapCell.h"

#include <limits>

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
double magnitudeWithFloor(double value, double floor);
double storedCdiDisplayValue(double stored, int storedType, int displayType, double scalar);
double cdiDisplayValue(const heatmap::HeatmapCell& cell, int storedType, int displayType,
                       double scalar);
SectionSample sampleSectionValueAt(const Line& line, double station, double rl, int type,
                                   double scalar);

}  // namespace core
