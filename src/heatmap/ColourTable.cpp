/*
 * Builds the table from ramps of three levels per entry, with exact cyan at 85 and yellow at 170;
 * entry 86 is (3, 255, 253) and the last is (255, 1, 0).
 */
#include "heatmap/ColourTable.h"

namespace heatmap {

LutColourTable buildDefaultColourTable()
{
    LutColourTable table;
    table.reserve(256);
    for (int i = 0; i < 256; ++i) {
        if (i < 85)
            table.append(qRgb(0, 3 * i, 255));
        else if (i == 85)
            table.append(qRgb(0, 255, 255));
        else if (i < 170)
            table.append(qRgb(3 * i - 255, 255, 511 - 3 * i));
        else if (i == 170)
            table.append(qRgb(255, 255, 0));
        else
            table.append(qRgb(255, 766 - 3 * i, 0));
    }
    return table;
}

}  // namespace heatmap
