#pragma once

// Sun shading of a coloured relief, as the sun controls and the grid options set it.

namespace ui {

struct SunShadingSettings {
    bool enabled = false;
    double azimuth = 45.0;
    double elevation = 45.0;
    double strength = 0.85;
    double ambient = 0.35;
    double relief = 40.0;
    double gamma = 0.88;
    double vibrance = 0.18;
    double snowCap = 0.0;  // percent of the table's top faded to white
};

}  // namespace ui
