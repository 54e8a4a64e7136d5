#pragma once

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

namespace qirdata {

// Cuts one text line into fields (views into the text). A line holding a comma is cut at every
// comma, each piece trimmed and kept even when empty, so an empty field never shifts the columns
// after it; any other line gives its runs of non-white-space characters. White space is the C
// set: space, tab, LF, VT, FF, CR. At most maxFields fields are produced.
void splitTemFields(std::string_view text, std::vector<std::string_view>& fields,
                    std::size_t maxFields = std::numeric_limits<std::size_t>::max());
std::vector<std::string_view> splitTemFields(std::string_view text);

inline bool isTemWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trimTemField(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTemWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isTemWhiteSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

}  // namespace qirdata
