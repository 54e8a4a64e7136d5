#pragma once

// The colours of the dialogs' line maps, taken from the dialog's palette and applied again
// whenever the palette or the theme changes.

class QWidget;

namespace heatmap {
class PlanMapRasterWidget;
}

namespace ui {

// A flat Base background; tracks in the Text colour (or near-black / near-white when Text is
// too close to Base in lightness) at alpha 195.
void applyLineMapTheme(const QWidget* dialog, heatmap::PlanMapRasterWidget* map);

// Applies the theme now and again on every palette or theme change of the dialog, the map or
// the application, for as long as the dialog lives.
void followLineMapTheme(QWidget* dialog, heatmap::PlanMapRasterWidget* map);

}  // namespace ui
