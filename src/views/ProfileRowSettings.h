#pragma once

#include <QHash>
#include <QString>

#include <limits>

// Amplitude axis scaling of a profile row; stored as "LogLinear", "Log", "Linear".
enum ProfileScaleMode : int {
    ProfileScaleLogLinear = 0,
    ProfileScaleLog = 1,
    ProfileScaleLinear = 2,
};

// Line colouring of a profile row; stored as "ColourLUT", "Monochrome".
enum ProfileColourMode : int {
    ProfileColourLut = 0,
    ProfileColourMonochrome = 1,
};

// The settings of one stacked profile row. Channels count from 0; the component hashes are keyed
// by normalised TEM component keys and shared between copies until one side writes.
struct ProfileRowSettings {
    int startChannel = std::numeric_limits<int>::min();  // from the first available channel
    int endChannel = std::numeric_limits<int>::max();    // to the last available channel
    int scaleMode = ProfileScaleLogLinear;
    int colourMode = ProfileColourLut;
    QString lineColourLutPath;  // trimmed; empty is the default palette
    int emphasiseEveryNthChannel = 0;  // 0 off, else 2..128
    double lineStrokeWidth = 2.0;
    double linearLimit = 1.0;
    bool stationAutoRange = true;
    double stationMin = 0.0;
    double stationMax = 1.0;
    bool amplitudeAutoRange = true;
    double amplitudeMin = -1.0;  // axis units of scaleMode
    double amplitudeMax = 1.0;
    double dataStationMin = 0.0;
    double dataStationMax = 1.0;
    double dataAmplitudeMin = -1.0;
    double dataAmplitudeMax = 1.0;
    bool showTau = false;           // filled only for the section-map report
    bool showDecayAnalysis = false; // likewise
    QHash<QString, bool> componentVisibility;  // a missing key is visible
    QHash<QString, int> componentStyles;       // Qt pen style 1..5; missing: the component's default
};
