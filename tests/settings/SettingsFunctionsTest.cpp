/*
 * Checks the functions that turn settings text into enum numbers, the one that names a display
 * data type, and the pair that converts paths between absolute and project-relative form. All of
 * it is done on literal strings compared with expected results, so no test creates a file, a
 * folder or a settings store. The two path functions are also run one after the other, because a
 * path below the project folder must survive being stored as relative and resolved again.
 */
#include "settings/DisplayDataType.h"
#include "settings/SettingsFunctions.h"

#include <gtest/gtest.h>

using namespace settings;

TEST(SettingsParse, EnumTextTables)
{
    struct Case {
        int (*parse)(const QString&);
        const char* text;
        int expected;
    };
    // The cast gives this parser the same int result as the others, and a lambda without captures
    // converts to the plain function pointer that Case holds.
    const auto display = [](const QString& t) { return static_cast<int>(section::displayDataTypeFromString(t)); };
    // Case and outer blanks are ignored, but the whole word must match: " logresistivity " gives
    // 1, while "Log Conductivity" with its inner blank falls to 0. So 0 means either the first
    // name or unknown text.
    const Case cases[] = {
        {display, "Resistivity", 0},         {display, " logresistivity ", 1}, {display, "CONDUCTIVITY", 2},
        {display, "LogConductivity", 3},     {display, "Log Conductivity", 0}, {display, "", 0},
        {parseTauMethod, "TwoPoint", 0},     {parseTauMethod, " loglinear", 1}, {parseTauMethod, "POWERLAW", 2},
        {parseTauMethod, "v37", 3},          {parseTauMethod, "V38", 0},        {parseTauMethod, "", 0},
        {parseProfileScaleMode, "LogLinear", 0}, {parseProfileScaleMode, " log ", 1},
        {parseProfileScaleMode, "LINEAR", 2},    {parseProfileScaleMode, "logarithmic", 0},
        {parseProfileColourMode, "ColourLUT", 0}, {parseProfileColourMode, "monochrome ", 1},
        {parseProfileColourMode, "Mono", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.parse(QString::fromLatin1(c.text)), c.expected) << c.text;

    EXPECT_EQ(section::displayDataTypeName(section::Resistivity), "Resistivity");
    EXPECT_EQ(section::displayDataTypeName(section::LogResistivity), "LogResistivity");
    EXPECT_EQ(section::displayDataTypeName(2), "Conductivity");
    EXPECT_EQ(section::displayDataTypeName(3), "LogConductivity");
    // A number outside 0 to 3 is named LogResistivity, which parses back to 1, whereas unknown
    // text parses to 0. The two directions have different fallbacks.
    EXPECT_EQ(section::displayDataTypeName(4), "LogResistivity");
    EXPECT_EQ(section::displayDataTypeName(-1), "LogResistivity");
}

TEST(SettingsPaths, ResolveProjectPath)
{
    EXPECT_EQ(resolveProjectPath("/p/proj", ""), "");
    EXPECT_EQ(resolveProjectPath("/p/proj", ":/app/lut/jet.lut"), ":/app/lut/jet.lut");
    // An absolute path comes back untouched, with its ".." still in it; a relative one is joined
    // to the folder and then cleaned, as the last case shows.
    EXPECT_EQ(resolveProjectPath("/p/proj", "/abs/../x.lut"), "/abs/../x.lut");
    EXPECT_EQ(resolveProjectPath("/p/proj", "luts/a.lut"), "/p/proj/luts/a.lut");
    EXPECT_EQ(resolveProjectPath("/p/proj/", "../other/./b.lut"), "/p/other/b.lut");
}

TEST(SettingsPaths, ToProjectRelativePath)
{
    EXPECT_EQ(toProjectRelativePath("/p/proj", ""), "");
    EXPECT_EQ(toProjectRelativePath("/p/proj", ":/app/lut/jet.lut"), ":/app/lut/jet.lut");
    EXPECT_EQ(toProjectRelativePath("/p/proj", "luts/a.lut"), "luts/a.lut");
    EXPECT_EQ(toProjectRelativePath("/p/proj", "/p/proj/luts/a.lut"), "luts/a.lut");
    // The path is cleaned before it is compared: "/p/proj/./luts/../b.lut" is "/p/proj/b.lut",
    // which leaves "b.lut". The folder's trailing slash makes no difference.
    EXPECT_EQ(toProjectRelativePath("/p/proj/", "/p/proj/./luts/../b.lut"), "b.lut");
    // The folder itself becomes "." because empty text already stands for no path.
    EXPECT_EQ(toProjectRelativePath("/p/proj", "/p/proj"), ".");
    // Outside the folder (including a sibling with the same prefix, or another case): kept absolute.
    EXPECT_EQ(toProjectRelativePath("/p/proj", "/p/project2/a.lut"), "/p/project2/a.lut");
    EXPECT_EQ(toProjectRelativePath("/p/proj", "/p/Proj/a.lut"), "/p/Proj/a.lut");
    EXPECT_EQ(toProjectRelativePath("/p/proj", "/q/a.lut"), "/q/a.lut");
    // Round trip.
    EXPECT_EQ(resolveProjectPath("/p/proj", toProjectRelativePath("/p/proj", "/p/proj/x/y.grd")), "/p/proj/x/y.grd");
}
