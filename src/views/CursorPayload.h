#pragma once

#include <QString>

#include <limits>

// Which view a shared cursor comes from.
enum class CursorSource : int {
    None = 0,
    Profile = 1,
    GridWindow = 2,
    Section = 3,
    PlanMap = 4,
    DecayPlot = 5,
    LinePlot = 6,
    LineContextMap = 7,
    SectionViewer3D = 8,
};

// The linked-cursor position every view shares; NaN marks an unknown value.
struct CursorPayload {
    int kind = 0;  // a CursorSource
    QString sourcePath;  // line path
    QString lineName;
    double station = std::numeric_limits<double>::quiet_NaN();
    double rl = std::numeric_limits<double>::quiet_NaN();
    double east = std::numeric_limits<double>::quiet_NaN();
    double north = std::numeric_limits<double>::quiet_NaN();
};
