#pragma once

#include <bit>
#include <cstdint>

namespace core {

// Unsigned keys in the order of the floats: negatives flipped whole, positives above them, so
// counting passes over key bits select ranks exactly. -0 sorts just below +0.
inline std::uint32_t floatOrderKey(float value)
{
    const auto bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

inline float floatFromOrderKey(std::uint32_t key)
{
    return std::bit_cast<float>((key & 0x80000000u) ? (key & 0x7FFFFFFFu) : ~key);
}

}  // namespace core
