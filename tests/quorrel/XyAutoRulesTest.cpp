/*
 * Checks that auto rules survive a trip through JSON and pick the right columns for a file. One
 * test parses stored text and writes it back. The other runs a table of rule lists against one set
 * of headers and compares the matched rule and column indexes, where -1 means nothing was found.
 */
#include "quorrel/XyAutoRules.h"

#include <gtest/gtest.h>

using namespace quorrel;

namespace {
// Line and colour patterns default to empty, so a table row can leave them out.
XyAutoRule rule(const char* file, const char* x, const char* y, const char* line = "", const char* colour = "")
{
    XyAutoRule r;
    r.filePattern = QLatin1String(file);
    r.xPattern = QLatin1String(x);
    r.yPattern = QLatin1String(y);
    r.linePattern = QLatin1String(line);
    r.colourPattern = QLatin1String(colour);
    return r;
}
}  // namespace

TEST(QuorrelXyAutoRules, StoredRulesReadMissingKeysAsEmptyAndWriteAllNine)
{
    bool wasArray = false;
    // Spaces around a pattern are trimmed. An xPattern that holds a number reads as empty, which
    // leaves the last rule blank.
    const QList<XyAutoRule> rules = parseXyAutoRules(
        R"([{"filePattern":" csv$ ","xPattern":"east","yPattern":"north","invertY":true},7,{"xPattern":1}])", &wasArray);
    EXPECT_TRUE(wasArray);
    ASSERT_EQ(rules.size(), 2);  // the number is skipped
    EXPECT_EQ(rules.at(0).filePattern, QStringLiteral("csv$"));
    EXPECT_TRUE(rules.at(0).invertY);
    EXPECT_FALSE(rules.at(0).aspectLock);
    EXPECT_TRUE(rules.at(1).isBlank());
    // The blank rule is not written, so two parsed rules give one object.
    EXPECT_EQ(serialiseXyAutoRules(rules),
              QByteArray(R"([{"aspectLock":false,"colourPattern":"","filePattern":"csv$","invertColour":false,)"
                         R"("invertX":false,"invertY":true,"linePattern":"","xPattern":"east","yPattern":"north"}])"));
    for (const char* stored : {"", "{}", "not json", "\"text\""}) {
        // wasArray is still true from the call above, so the first pass also shows that the parser
        // resets it.
        EXPECT_TRUE(parseXyAutoRules(stored, &wasArray).isEmpty()) << stored;
        EXPECT_FALSE(wasArray) << stored;
    }
    EXPECT_EQ(serialiseXyAutoRules({XyAutoRule()}), QByteArray("[]"));
}

TEST(QuorrelXyAutoRules, TheFirstApplicableRuleWins)
{
    const QStringList headers{QStringLiteral("Line"), QStringLiteral("Easting"), QStringLiteral("EAST_M"),
                              QStringLiteral("Northing"), QStringLiteral("Con_5")};
    // An invalid line pattern such as [ only leaves line at -1 and rule 0 still matches, but a Y
    // pattern without a column passes the file on to the next rule.
    const struct {
        const char* name;
        QList<XyAutoRule> rules;
        const char* file;
        int rule, line, x, y, colour;
    } cases[] = {
        {"case-insensitive file", {rule("csv$", "east", "north")}, "Survey.CSV", 0, -1, 1, 3, -1},
        {"unanchored file", {rule("line", "east", "north", "^line$", "con")}, "Flightline_12.txt", 0, 0, 1, 3, 4},
        {"first column in order", {rule(".", "EAST", "north")}, "a.txt", 0, -1, 1, 3, -1},
        {"upper of two", {rule(".", "east_m", "north"), rule(".", "easting", "north")}, "a.txt", 0, -1, 2, 3, -1},
        {"no Y found, next row", {rule(".", "east", "elev"), rule(".", "east_m", "north")}, "a.txt", 1, -1, 2, 3, -1},
        {"lone parenthesis", {rule("(", "east", "north")}, "a.txt", -1, -1, -1, -1, -1},
        {"invalid column pattern", {rule(".", "east", "north", "[")}, "a.txt", 0, -1, 1, 3, -1},
        {"no X pattern", {rule(".", "", "north")}, "a.txt", -1, -1, -1, -1, -1},
        {"file does not match", {rule("\\.dat$", "east", "north")}, "a.txt", -1, -1, -1, -1, -1},
    };
    for (const auto& c : cases) {
        const XyAutoRuleMatch m = matchXyAutoRule(c.rules, QLatin1String(c.file), headers);
        EXPECT_EQ(m.rule, c.rule) << c.name;
        if (c.rule < 0)
            continue;
        EXPECT_EQ(m.line, c.line) << c.name;
        EXPECT_EQ(m.x, c.x) << c.name;
        EXPECT_EQ(m.y, c.y) << c.name;
        EXPECT_EQ(m.colour, c.colour) << c.name;
    }
    // If the spaces were trimmed and the empty rest searched for, it would match every header and
    // give 0.
    EXPECT_EQ(findColumnByPattern(headers, QStringLiteral("   ")), -1);
}
