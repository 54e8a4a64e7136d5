/*
 * Checks how import column names are split into a base and an element index, and how neighbouring
 * columns are gathered into array groups. The later cases cover component names, signal types and
 * number texts, where input that cannot be used gives an empty string or no value.
 */
#include "ui/common/ImportFieldNames.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using ui::ArrayFieldGroup;
using ui::ArrayFieldName;

TEST(ImportFieldNames, ParsesTheThreeElementForms)
{
    // Pattern 0 with index -1 means the name is not an array element. The last underscore splits,
    // so A_B_3 has base A_B; _5 has no base, and 99999999999 does not fit a 32-bit int.
    const struct {
        QString name;
        QString base;
        int index;
        int pattern;
    } cases[] = {
        {"EM_[3]", "EM", 3, 3}, {"z[0]", "z", 0, 2}, {"A_B_3", "A_B", 3, 1}, {" Z_12 ", "Z", 12, 1},
        {"X", "X", -1, 0},      {"_5", "_5", -1, 0}, {"Z_99999999999", "Z_99999999999", -1, 0},
    };
    for (const auto& c : cases) {
        const ArrayFieldName parsed = ui::parseArrayFieldName(c.name);
        EXPECT_EQ(parsed.baseName, c.base) << c.name.toStdString();
        EXPECT_EQ(parsed.index, c.index) << c.name.toStdString();
        EXPECT_EQ(parsed.pattern, c.pattern) << c.name.toStdString();
    }
}

TEST(ImportFieldNames, GroupsAreRunsFromEachBasesFirstOccurrence)
{
    const auto groups = [](const QStringList& labels) {
        QStringList out;
        for (const ArrayFieldGroup& g : ui::arrayFieldGroups(labels))
            out.append(QStringLiteral("%1@%2x%3").arg(g.baseName).arg(g.firstColumn).arg(g.count));
        return out;
    };
    // A run ends at a gap in the index or at another column, and a later run of the same base adds
    // no group. Bases match without regard to case, but the bracket style must agree.
    EXPECT_EQ(groups({"Z_1", "Z_2", "Z_4"}), QStringList{"Z@0x2"});
    EXPECT_EQ(groups({"A_1", "A_2", "B", "A_3", "A_4"}), QStringList{"A@0x2"});
    EXPECT_EQ(groups({"z[0]", "Z[1]"}), QStringList{"z@0x2"});
    EXPECT_EQ(groups({"Z_1", "Z[2]"}), QStringList());
    EXPECT_EQ(groups({"Line", "EMZ_1", "EMZ_2", "EMZ_3", "EMX_1"}), QStringList{"EMZ@1x3"});
    EXPECT_EQ(ui::arrayGroupStartColumn({"Line", "EMZ_1", "EMZ_2"}, "emz"), 1);
    EXPECT_EQ(ui::arrayGroupStartColumn({"Line", "EMZ_1", "EMZ_2"}, " "), -1);
}

TEST(ImportFieldNames, ComponentNamesSignalTypesAndNumberTexts)
{
    EXPECT_EQ(ui::componentNameForField("EM_Z__[0]", {}), QStringLiteral("EM_Z"));
    EXPECT_EQ(ui::componentNameForField("Column 2", {"a", " "}), QStringLiteral("Column 2"));
    EXPECT_EQ(ui::componentNameForField("hz", {"Hz"}), QStringLiteral("Hz"));

    const struct {
        QString in;
        QString out;
    } signals_[] = {{"dB/dt", "dbdt"}, {" Derivative ", "dbdt"}, {"B-field", "b_field"},
                    {"magnetic field", "b_field"}, {"Auto signal", ""}, {"", ""}};
    for (const auto& c : signals_)
        EXPECT_EQ(ui::normalizeTemSignalType(c.in), c.out) << c.in.toStdString();

    // The sign is changed in the text itself, so 2.50 keeps its trailing zero. Zero and non-finite
    // input give no value.
    EXPECT_EQ(ui::negatedNumberText("2.50"), QStringLiteral("-2.50"));
    EXPECT_EQ(ui::negatedNumberText("+2"), QStringLiteral("-2"));
    EXPECT_EQ(ui::negatedNumberText("-1e12"), QStringLiteral("1e12"));
    EXPECT_FALSE(ui::negatedNumberText("0"));
    EXPECT_FALSE(ui::negatedNumberText("inf"));
    EXPECT_EQ(ui::parseFiniteNumber(" 1e3 "), 1000.0);
    EXPECT_FALSE(ui::parseFiniteNumber("nan"));
    EXPECT_FALSE(ui::parseFiniteNumber("1,5"));
}
