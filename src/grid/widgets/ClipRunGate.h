#pragma once

// Test seam of the grid window's clipping runs (Clip grid / Set null inside over the displayed
// grids, and clipping by polygon files): called on the worker thread as each grid or pair starts,
// with its index from 0; a gate that blocks holds the run there so its progress window shows and
// can be cancelled. An empty gate restores normal work.

#include <functional>

namespace grid {

void setClipRunGateForTests(std::function<void(int index)> gate);
void passClipRunGate(int index);

}  // namespace grid
