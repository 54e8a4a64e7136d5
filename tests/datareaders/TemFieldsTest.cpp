/*
 * Checks the two text cutters: splitTemFields, which cuts a line into fields, and
 * gdf2::visitStreamLines, which cuts a stream into lines. Both hand out string views, so the tests
 * copy the pieces into std::string before they compare the text.
 */
#include "datareaders/Gdf2Records.h"
#include "datareaders/TemFields.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using qirdata::splitTemFields;

TEST(TemFieldsTest, CommasCutEveryFieldElseWhiteSpaceRuns)
{
    struct Case {
        std::string text;
        std::vector<std::string> fields;
    };
    // One comma anywhere turns white space into mere padding: "7,, ,2" gives four fields, two of
    // them empty, while "a \t b\t\tc" gives three.
    const Case cases[] = {
        {" a , b , c ", {"a", "b", "c"}},
        {"a,,b,", {"a", "", "b", ""}},
        {"7,, ,2", {"7", "", "", "2"}},
        {"a \t b\t\tc", {"a", "b", "c"}},
        {" \t ", {}},
        {"", {}},
        {",", {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::string_view> got = splitTemFields(c.text);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.fields);
    }
    std::vector<std::string_view> limited;
    splitTemFields("a,b,c,d", limited, 2);
    EXPECT_EQ(limited.size(), 2u);
    // The vector still holds two fields from the call before; a size of 3 shows that they are
    // replaced, not added to.
    splitTemFields("a b c d", limited, 3);
    EXPECT_EQ(limited.size(), 3u);
}

TEST(StreamLinesTest, AnyBreakEndsLinesAtCrLfAndCrLfAlike)
{
    const auto lines = [](const std::string& text, gdf2::LineBreaks breaks) {
        std::istringstream stream(text);
        std::vector<std::string> out;
        gdf2::visitStreamLines(
            stream, [&](std::string_view line) { out.emplace_back(line); return true; }, breaks);
        return out;
    };
    using B = gdf2::LineBreaks;
    const std::vector<std::string> abc = {"a", "b", "", "c"};
    EXPECT_EQ(lines("a\nb\n\nc", B::AnyBreak), abc);
    EXPECT_EQ(lines("a\r\nb\r\n\r\nc\r\n", B::AnyBreak), abc);
    EXPECT_EQ(lines("a\rb\r\rc\r", B::AnyBreak), abc);
    EXPECT_EQ(lines("a\rb\n\r\nc", B::AnyBreak), abc);
    // GDF2 data keeps its CR: only LF ends a line there.
    EXPECT_EQ(lines("a\r\nb\rc\n", B::Lf), (std::vector<std::string>{"a\r", "b\rc"}));

    // A CR LF split across the reader's 1 MiB blocks is still one break.
    std::string big(1 << 20, 'x');
    // CR becomes the last byte of the first block and LF the first of the next. Counted as two
    // breaks, they would add an empty line and make three.
    big[(1 << 20) - 1] = '\r';
    big += "\nnext\r\n";
    const std::vector<std::string> split = lines(big, B::AnyBreak);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].size(), std::size_t((1 << 20) - 1));
    EXPECT_EQ(split[1], "next");
}
