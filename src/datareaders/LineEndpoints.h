#pragma once

// The two ends of a survey line, as a reader's endpoint scan returns them and the import
// compares them.

#include <QString>

#include <limits>

namespace qirdata {

// The first and last position with finite coordinates.
struct LineEndpoints {
    bool hasStart = false;
    bool hasEnd = false;
    double startEasting = std::numeric_limits<double>::quiet_NaN();
    double startNorthing = std::numeric_limits<double>::quiet_NaN();
    double endEasting = std::numeric_limits<double>::quiet_NaN();
    double endNorthing = std::numeric_limits<double>::quiet_NaN();
};

struct LineEndpointHint {
    QString lineName;
    LineEndpoints endpoints;
    double azimuthDegrees = std::numeric_limits<double>::quiet_NaN();  // clockwise from north, start to end
};

}  // namespace qirdata
