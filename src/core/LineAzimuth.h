#pragma once

#include "core/Line.h"

namespace core {

// The azimuth the line lists show: the acquisition direction when one was set, else the
// stations' own; NaN when neither is known.
inline double listedLineAzimuth(const Line& line)
{
    return line.acquisitionAzimuthDegrees ? *line.acquisitionAzimuthDegrees : line.azimuthDegrees;
}

}  // namespace core
