/*
 * Pins down how component names, stored row settings and units decide what a profile row shows.
 * Names are folded to a key, stored texts are parsed into hashes or a row, and visibility is then
 * looked up by name or key. The channel bounds filter on top of that, and the unit lookup leaves
 * out whatever the row hides. Most inputs are built inline, so a case can be changed without
 * affecting the others.
 */
#include "settings/SettingsFunctions.h"
#include "views/ProfileComponents.h"
#include "views/ProfileRowSettings.h"
#include "views/ProfileSeries.h"

#include <gtest/gtest.h>

namespace {

// The gate index is what a row's channel bounds are compared with, and both bounds are inclusive.
ui::ProfileSeries tem(const QString& component, int gate, const QString& units = {})
{
    ui::ProfileSeries s;
    s.kind = 1;
    s.component = component;
    s.gateIndex = gate;
    s.units = units;
    return s;
}

}  // namespace

TEST(ProfileComponents, KeysFoldToLettersAndDigits)
{
    // Case, blanks and punctuation fall away, so "dB/dt-X" becomes "dbdtx". When nothing is left,
    // as with "()", the key is "tem" and never empty.
    const struct { QString text; QString key; } cases[] = {
        {"Z", "z"}, {"z", "z"}, {" Z ", "z"}, {"Z comp", "zcomp"}, {"dB/dt-X", "dbdtx"},
        {"", "tem"}, {"-", "tem"}, {"()", "tem"}, {"   ", "tem"},
        // Outside ASCII: letters of any script, whole code points, decimal digits only.
        {QString::fromUtf8("Zürich Ähre"), QString::fromUtf8("zürichähre")},
        {QString::fromUtf8("\xF0\x9D\x90\x80x"), QString::fromUtf8("\xF0\x9D\x90\x80x")},
        {QString::fromUtf8("Z\xC2\xB2"), "z"},
        {QString::fromUtf8("\xE2\x85\xA0"), "tem"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseTemComponentKey(c.text), c.key) << c.text.toStdString();
    EXPECT_TRUE(sameTemComponentKey("dB/dt Z", "DBDTZ"));
    EXPECT_FALSE(sameTemComponentKey("Z", "X"));
}

TEST(ProfileComponents, NormalisedHashesLetTheCanonicalKeyWin)
{
    // Both names fold to "z". The entry already spelled as its key wins, so the result is false
    // whatever order the hash is walked in.
    const auto vis1 = normaliseComponentVisibility({{"Z", true}, {"z", false}});
    EXPECT_EQ(vis1, (QHash<QString, bool>{{"z", false}}));
    // Neither spelling is the key itself here, so true OR false gives true.
    const auto vis2 = normaliseComponentVisibility({{"Z", true}, {"Z-", false}});
    EXPECT_EQ(vis2, (QHash<QString, bool>{{"z", true}}));  // aliases are OR-ed
    const auto vis3 = normaliseComponentVisibility({{"-", false}});
    EXPECT_EQ(vis3, (QHash<QString, bool>{{"tem", false}}));
    // Styles follow the same precedence: "x" with 2 beats "X" with 3, while "Y " has no rival and
    // becomes "y".
    const auto styles = normaliseComponentStyles({{"X", 3}, {"x", 2}, {"Y ", 4}});
    EXPECT_EQ(styles, (QHash<QString, int>{{"x", 2}, {"y", 4}}));
}

TEST(ProfileComponents, StoredEntriesParseOneByOne)
{
    // Two entries in one element, a leading "=", a non-integer, quotes, later entries win.
    const auto styles = parseComponentStyles({"Z=2, X=3", "=4", "Y=dashed", "\"W\" = '5'", "Z=1", "noequals"});
    // Parsing keeps the case of the names; folding them to keys is a separate step.
    EXPECT_EQ(styles, (QHash<QString, int>{{"Z", 1}, {"X", 3}, {"W", 5}}));
    // The global list takes one entry per element: the comma stays inside the value.
    EXPECT_EQ(parseComponentStyles({"Z=2, X=3"}, false), (QHash<QString, int>{}));
    // Numbers count as booleans, 0 being false and 2 true. An unreadable value drops the entry
    // instead of hiding the component, and so does a blank name.
    const auto vis = parseComponentVisibility({"Z=TRUE,X=0", "Y=false", "W=2", "V=maybe", " = 1"});
    EXPECT_EQ(vis, (QHash<QString, bool>{{"Z", true}, {"X", false}, {"Y", false}, {"W", true}}));
    // Sorting makes the stored list repeatable, since a hash has no fixed order. Capitals sort
    // before small letters, so "X" precedes "a".
    EXPECT_EQ(formatComponentVisibility({{"z", true}, {"X", false}, {"a", true}}), (QStringList{"X=0", "a=1", "z=1"}));
    EXPECT_EQ(formatComponentStyles({{"z", 3}, {"x", 1}}), (QStringList{"x=1", "z=3"}));
}

TEST(ProfileComponents, JsonRowsOverlayOnlyMembersOfTheRightType)
{
    // The row passed in is the template, and 3.0 is the known value that a rejected member must
    // leave in place.
    ProfileRowSettings row;
    row.lineStrokeWidth = 3.0;
    // A null target fails even for a valid object, and an array fails although it is valid JSON.
    EXPECT_FALSE(parseProfileRowJson("{}", nullptr));
    EXPECT_FALSE(parseProfileRowJson("[1,2]", &row));
    EXPECT_FALSE(parseProfileRowJson("not json", &row));
    ASSERT_TRUE(parseProfileRowJson(R"({"startChannel": 4, "endChannel": 9, "scaleMode": " log ",
        "colourMode": "MONOCHROME", "lineColourLutPath": "  a.lut ", "lineStrokeWidth": "wide",
        "linearLimit": 0.5, "stationAutoRange": false, "amplitudeAutoRange": 1, "stationMin": 10})", &row));
    EXPECT_EQ(row.startChannel, 4);
    EXPECT_EQ(row.endChannel, 9);
    EXPECT_EQ(row.scaleMode, ProfileScaleLog);
    EXPECT_EQ(row.colourMode, ProfileColourMonochrome);
    EXPECT_EQ(row.lineColourLutPath, "a.lut");
    EXPECT_DOUBLE_EQ(row.lineStrokeWidth, 3.0);  // a string keeps the template's value
    EXPECT_DOUBLE_EQ(row.linearLimit, 0.5);
    EXPECT_FALSE(row.stationAutoRange);
    EXPECT_TRUE(row.amplitudeAutoRange);  // a number is no boolean
    EXPECT_DOUBLE_EQ(row.stationMin, 10.0);
}

TEST(ProfileComponents, ModeTextsRoundTrip)
{
    // Mode 7 is unknown to both formatters and is written as the text of mode 0.
    const struct { int mode; QString scale; QString colour; } cases[] = {
        {0, "LogLinear", "ColourLUT"}, {1, "Log", "Monochrome"}, {2, "Linear", "ColourLUT"}, {7, "LogLinear", "ColourLUT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings::formatProfileScaleMode(c.mode), c.scale);
        EXPECT_EQ(settings::formatProfileColourMode(c.mode), c.colour);
    }
    EXPECT_EQ(settings::parseProfileScaleMode(" linear "), 2);
    EXPECT_EQ(settings::parseProfileScaleMode("bogus"), 0);
    EXPECT_EQ(settings::parseProfileColourMode("bogus"), 0);
}

TEST(ProfileComponents, RowVisibilityFollowsNamesKeysAndChannels)
{
    ProfileRowSettings row;
    row.componentVisibility = {{"Z", false}};
    EXPECT_FALSE(ui::componentVisibleInRow("Z", row));
    EXPECT_FALSE(ui::componentVisibleInRow("z ", row));  // matched through the normalised key
    EXPECT_TRUE(ui::componentVisibleInRow("X", row));
    // Components the row does not list are shown, and so is a blank name.
    EXPECT_TRUE(ui::componentVisibleInRow("  ", row));
    row.componentVisibility = {{"x", false}};
    EXPECT_FALSE(ui::componentVisibleInRow("X", row));

    // With no component hidden, the channel bounds alone decide the next checks.
    row.componentVisibility.clear();
    row.startChannel = 3;
    row.endChannel = 5;
    EXPECT_FALSE(ui::seriesVisibleInRow(tem("Z", 2), row));
    EXPECT_TRUE(ui::seriesVisibleInRow(tem("Z", 3), row));
    EXPECT_TRUE(ui::seriesVisibleInRow(tem("Z", 5), row));
    EXPECT_FALSE(ui::seriesVisibleInRow(tem("Z", 6), row));
    // A gate would have to be at least 6 and at most 2, so none passes. Swapping the bounds would
    // let gate 4 through.
    row.startChannel = 6;  // stored bounds are not reordered
    row.endChannel = 2;
    EXPECT_FALSE(ui::seriesVisibleInRow(tem("Z", 4), row));
}

TEST(ProfileComponents, AxisTitlesAndCommonUnits)
{
    EXPECT_EQ(ui::amplitudeAxisLabel(1, " nT/s "), "nT/s (log)");
    EXPECT_EQ(ui::amplitudeAxisLabel(0, "pV/Am^4"), "pV/Am^4 (log/linear)");
    EXPECT_EQ(ui::amplitudeAxisLabel(0, ""), "log/linear");
    EXPECT_EQ(ui::amplitudeAxisLabel(1, ""), "log");
    EXPECT_EQ(ui::amplitudeAxisLabel(2, ""), "");
    EXPECT_EQ(ui::amplitudeAxisLabel(2, "nT/s"), "nT/s");

    ProfileRowSettings row;
    // Units are compared without regard to case, and the first spelling is returned. Units that
    // really differ give an empty text, while a series without units is passed over.
    EXPECT_EQ(ui::commonTemUnits({tem("Z", 0, "pV/Am^4"), tem("Z", 1, "pv/am^4")}, row), "pV/Am^4");
    EXPECT_EQ(ui::commonTemUnits({tem("Z", 0, "pV/Am^4"), tem("X", 1, "nT/s")}, row), "");
    EXPECT_EQ(ui::commonTemUnits({tem("Z", 0, ""), tem("X", 1, " nT/s ")}, row), "nT/s");
    row.componentVisibility = {{"x", false}};  // a hidden component's units do not count
    EXPECT_EQ(ui::commonTemUnits({tem("Z", 0, "pV/Am^4"), tem("X", 1, "nT/s")}, row), "pV/Am^4");
    // Gate 1 is now past the last channel, so its nT/s no longer clashes with the pV/Am^4 of gate
    // 0.
    row.endChannel = 0;
    EXPECT_EQ(ui::commonTemUnits({tem("Z", 0, "pV/Am^4"), tem("Z", 1, "nT/s")}, row), "pV/Am^4");
    EXPECT_EQ(ui::commonTemUnits({}, row), "");
}
