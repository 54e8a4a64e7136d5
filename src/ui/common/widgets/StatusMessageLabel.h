#pragma once

class QLabel;
class QStatusBar;

namespace ui {

// QStatusBar paints its messages only left of its first visible permanent widget, so a bar whose
// permanent widgets start at its left edge or fill it shows none. This label takes the bar's
// current message instead, elided to the room it is given; it goes in as permanent widget `index`.
QLabel* insertStatusMessageLabel(QStatusBar* bar, int index, int stretch);

}  // namespace ui
