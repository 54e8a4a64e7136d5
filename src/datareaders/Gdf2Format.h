#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gdf2 {

// Fortran-style edit descriptor letters, with the codes stored in files and settings.
enum class FormatType : int {
    A = 0,  // text
    I = 1,  // integers
    F = 2,  // reals, fixed notation
    E = 3,  // reals, exponent notation
    D = 4,  // reals, exponent notation with the letter D
    L = 5,  // logical values
    X = 6,  // skipped columns
};

struct Format {
    FormatType type = FormatType::A;
    std::int32_t repeat = 1;
    std::int32_t width = 0;
    std::int32_t decimals = 0;
};

// Limits that keep a hostile definition from asking for billions of values or columns.
inline constexpr std::int32_t kMaxFormatRepeat = 10000;
inline constexpr std::int32_t kMaxFormatWidth = 1000;
inline constexpr std::int32_t kMaxFormatDecimals = 1000;

// Parses "[repeat]Letter width[.decimals]" (whitespace anywhere is ignored).
// Throws std::runtime_error with the user-facing message on bad input.
Format parseFortranFormat(std::string_view text);

// The canonical text of a format: "8F16.6", "I10", "A4", "X2".
std::string formatText(const Format& format);

char formatLetter(FormatType type);

}  // namespace gdf2
