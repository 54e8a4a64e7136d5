#pragma once

#include <string>
#include <string_view>

namespace core {

// Lower-cases A-Z only: file names compare the same whatever the user's locale.
inline std::string asciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace core
