#pragma once

// One series analysed by the decay run, and the order its result rows are listed in.

#include <QString>

#include "core/Nan.h"

namespace mainwindow {

struct DecayAnalysisRow {
    QString line;  // the line key of the series' line
    double station = core::kNaN;
    double easting = core::kNaN;
    double northing = core::kNaN;
    QString componentKey;
    QString componentLabel;  // the key when the component has no label
    int finiteSamplesInWindow = 0;
    int strongNegativeSamples = 0;
    int maxConsecutiveStrongNegative = 0;
    double negativeFraction = 0.0;
    double minimumAmplitude = core::kNaN;
    double maxStrongMagnitude = 0.0;
    double value = 0.0;  // maxStrongMagnitude when the series matches, else 0
    double integratedNegativeMagnitude = 0.0;
    double firstStrongNegativeTimeMs = core::kNaN;
    double lastStrongNegativeTimeMs = core::kNaN;
};

// Finite stations first, ascending; two stations that are not finite tie. Below, at or above 0.
int compareDecayStations(double a, double b);

// Line (locale-aware), then station (finite ones first, ascending), then component label and key
// (locale-aware), then the larger strong magnitude first.
bool decayMatchLess(const DecayAnalysisRow& a, const DecayAnalysisRow& b);

}  // namespace mainwindow
