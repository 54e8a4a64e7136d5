/*
 * Checks that the four listed keys get their display labels and other text comes back as it was;
 * matching is exact, so a change of case or a trailing space is enough to miss.
 */
#include "QtPrinters.h"
#include "ui/common/CoreFieldLabel.h"

#include <gtest/gtest.h>

namespace {

TEST(CoreFieldLabel, NamesTheBuiltInKeysOnly)
{
    const struct {
        const char* key;
        const char* label;
    } cases[] = {
        {"core:easting", "Easting"},
        {"core:northing", "Northing"},
        {"core:station", "Station distance"},
        {"core:dem", "DEM"},
        {"CORE:EASTING", "CORE:EASTING"},
        {"core:easting ", "core:easting "},
        {"Cond_01", "Cond_01"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::coreFieldLabel(QString::fromUtf8(c.key)), QString::fromUtf8(c.label)) << c.key;
}

}  // namespace
