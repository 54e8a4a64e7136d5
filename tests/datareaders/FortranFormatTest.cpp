/*
 * Checks gdf2::parseFortranFormat and gdf2::formatText with tables of input text and expected
 * result. An accepted text is parsed, compared member by member and written back, so one row
 * covers both directions. A rejected text goes through errorOf, which turns the exception into its
 * message, so the exact wording is under test too.
 */
#include "datareaders/Gdf2Format.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using gdf2::Format;
using gdf2::FormatType;

namespace {

// Catches std::runtime_error only; an exception of another type leaves the helper and fails the
// calling test. The marker for a parse without error matches no expected message, so a wrongly
// accepted text shows up as a mismatch.
std::string errorOf(const std::string& text)
{
    try {
        gdf2::parseFortranFormat(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(FortranFormat, AcceptedForms)
{
    struct Case {
        const char* text;
        FormatType type;
        int repeat, width, decimals;
        const char* canonical;
    };
    // A missing repeat is read as 1 and left out again on writing. Blanks vanish even between the
    // parts, so " 8 F10 . 2 " comes back as 8F10.2.
    const Case cases[] = {
        {"I10", FormatType::I, 1, 10, 0, "I10"},
        {"F10.3", FormatType::F, 1, 10, 3, "F10.3"},
        {"3F12.4", FormatType::F, 3, 12, 4, "3F12.4"},
        {"E15.6", FormatType::E, 1, 15, 6, "E15.6"},
        {"30D15.5", FormatType::D, 30, 15, 5, "30D15.5"},
        {"A20", FormatType::A, 1, 20, 0, "A20"},
        {"L1", FormatType::L, 1, 1, 0, "L1"},
        {"X2", FormatType::X, 1, 2, 0, "X2"},
        {"3X2", FormatType::X, 3, 2, 0, "3X2"},
        {"f10.2", FormatType::F, 1, 10, 2, "F10.2"},
        {" 8 F10 . 2 ", FormatType::F, 8, 10, 2, "8F10.2"},
        {"F0", FormatType::F, 1, 0, 0, "F0"},
        {"I5.2", FormatType::I, 1, 5, 2, "I5"},  // decimals after any letter, written only for reals
        {"10000F1000.1000", FormatType::F, 10000, 1000, 1000, "10000F1000.1000"},
    };
    for (const Case& c : cases) {
        const Format f = gdf2::parseFortranFormat(c.text);
        EXPECT_EQ(f.type, c.type) << c.text;
        EXPECT_EQ(f.repeat, c.repeat) << c.text;
        EXPECT_EQ(f.width, c.width) << c.text;
        EXPECT_EQ(f.decimals, c.decimals) << c.text;
        EXPECT_EQ(gdf2::formatText(f), c.canonical) << c.text;
    }
}

TEST(FortranFormat, ErrorMessages)
{
    // Messages quote the text without its blanks, as the last row shows, and name an unknown type
    // letter in upper case.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Empty Fortran format"},
        {"  \t", "Empty Fortran format"},
        {"12", "Missing type in Fortran format: 12"},
        {"Q5", "Unknown Fortran format type: Q"},
        {"q5", "Unknown Fortran format type: Q"},
        {".5", "Unknown Fortran format type: ."},
        {"F", "Missing width in Fortran format: F"},
        {"2X", "Missing width in Fortran format: 2X"},
        {"F.5", "Width expected in Fortran format: F.5"},
        {"F10,2", "Unexpected character in Fortran format: F10,2"},
        {"F10.", "Empty integer in format"},
        {"E12.4E2", "Trailing junk in Fortran format: E12.4E2"},
        {"F 10 . 2 x", "Trailing junk in Fortran format: F10.2x"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_EQ(errorOf(text), message) << text;
}

TEST(FortranFormat, SizesAreBoundedAndCannotOverflow)
{
    // The limits are inclusive: 10000 and 1000 pass in AcceptedForms, and 10001 fails here.
    EXPECT_EQ(errorOf("10001F10.2"), "Fortran format repeat above 10000: 10001F10.2");
    EXPECT_EQ(errorOf("2000000000F10.2"), "Fortran format repeat above 10000: 2000000000F10.2");
    EXPECT_EQ(errorOf("F1001"), "Fortran format width above 1000: F1001");
    // More digits than a built-in integer can hold must still give the range message, not a
    // wrapped value that happens to fit.
    EXPECT_EQ(errorOf("F99999999999999999999999.1"),
              "Fortran format width above 1000: F99999999999999999999999.1");
    EXPECT_EQ(errorOf("F10.99999999999999999999"),
              "Fortran format decimals above 1000: F10.99999999999999999999");
}
