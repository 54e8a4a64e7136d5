#pragma once

#include "digitising/Surfaces.h"

namespace shelltest {

// A node at (station, RL); original unless told otherwise.
inline core::digitising::Node digitisedNode(double station, double rl, bool original = true)
{
    core::digitising::Node n;
    n.station = station;
    n.rl = rl;
    n.original = original;
    return n;
}

}  // namespace shelltest
