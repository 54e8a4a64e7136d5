/*
 * Turns Fortran edit descriptors such as "8F16.6" into Format values and back. parseFortranFormat
 * strips whitespace, then moves one position through the text: optional repeat, letter, width,
 * optional decimals. Numbers go through readBoundedDigits, which advances that position. Whatever
 * does not fit throws std::runtime_error, so a returned Format accounts for the whole text.
 */
#include "datareaders/Gdf2Format.h"

#include <cctype>
#include <stdexcept>
#include "datareaders/Gdf2Definition.h"

namespace gdf2 {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

using detail::isCSpace;

// Reads a run of digits starting at pos; values beyond the limit are refused before they can
// overflow, so a definition cannot ask for absurd sizes.
std::int32_t readBoundedDigits(const std::string& text, std::size_t& pos, std::int32_t limit,
                               const char* what)
{
    const std::size_t start = pos;
    std::int64_t value = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        // The 64-bit value is at most limit * 10 + 9 before the check, however many digits follow:
        // with a limit of 1000, "10000" reaches 1000, then 10000, and throws.
        value = value * 10 + (text[pos] - '0');
        if (value > limit)
            throw std::runtime_error(std::string("Fortran format ") + what + " above "
                                     + std::to_string(limit) + ": " + text);
        ++pos;
    }
    // Reached for "F16.", where no digit follows the point; for repeat and width the caller has
    // already seen a digit.
    if (pos == start)
        throw std::runtime_error("Empty integer in format");
    return static_cast<std::int32_t>(value);
}

}  // namespace

char formatLetter(FormatType type)
{
    switch (type) {
    case FormatType::I: return 'I';
    case FormatType::F: return 'F';
    case FormatType::E: return 'E';
    case FormatType::D: return 'D';
    case FormatType::L: return 'L';
    case FormatType::X: return 'X';
    case FormatType::A: break;
    }
    // Besides A, a value outside the enumerators, such as one cast from a stored code, also ends
    // here.
    return 'A';
}

Format parseFortranFormat(std::string_view input)
{
    std::string text;
    text.reserve(input.size());
    for (char c : input)
        if (!isCSpace(c))
            text.push_back(c);
    if (text.empty())
        throw std::runtime_error("Empty Fortran format");

    Format format;
    std::size_t pos = 0;
    // A written repeat of 0 passes here, as does a width of 0 below; applyHeaderFormat and
    // bindSlots refuse both.
    if (isDigit(text[0]))
        format.repeat = readBoundedDigits(text, pos, kMaxFormatRepeat, "repeat");
    if (pos >= text.size())
        throw std::runtime_error("Missing type in Fortran format: " + text);

    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos])));
    switch (letter) {
    case 'A': format.type = FormatType::A; break;
    case 'I': format.type = FormatType::I; break;
    case 'F': format.type = FormatType::F; break;
    case 'E': format.type = FormatType::E; break;
    case 'D': format.type = FormatType::D; break;
    case 'L': format.type = FormatType::L; break;
    case 'X': format.type = FormatType::X; break;
    default:
        throw std::runtime_error(std::string("Unknown Fortran format type: ") + letter);
    }
    ++pos;

    if (pos >= text.size())
        throw std::runtime_error("Missing width in Fortran format: " + text);
    if (!isDigit(text[pos]))
        throw std::runtime_error("Width expected in Fortran format: " + text);
    format.width = readBoundedDigits(text, pos, kMaxFormatWidth, "width");
    if (pos >= text.size())
        return format;

    if (text[pos] != '.')
        throw std::runtime_error("Unexpected character in Fortran format: " + text);
    ++pos;
    // Decimals are accepted after any letter, but formatText writes them only for F, E and D:
    // "A4.2" comes back as "A4".
    format.decimals = readBoundedDigits(text, pos, kMaxFormatDecimals, "decimals");
    if (pos < text.size())
        throw std::runtime_error("Trailing junk in Fortran format: " + text);
    return format;
}

std::string formatText(const Format& format)
{
    std::string text;
    // A repeat of 1 and decimals of 0 are left out because parsing restores them as defaults.
    if (format.repeat > 1)
        text += std::to_string(format.repeat);
    text += formatLetter(format.type);
    text += std::to_string(format.width);
    const bool real = format.type == FormatType::F || format.type == FormatType::E
        || format.type == FormatType::D;
    if (real && format.decimals > 0) {
        text += '.';
        text += std::to_string(format.decimals);
    }
    return text;
}

}  // namespace gdf2
