#pragma once

namespace ui {

// Side of an auto-hide bar or a pinned area; stored in saved layouts as 0 and 1.
enum DockSide : int { LeftSide = 0, RightSide = 1 };

}  // namespace ui
