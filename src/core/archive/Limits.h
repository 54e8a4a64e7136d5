#pragma once

// Bounds of the line blob and manifest formats. The writer refuses what the reader would
// refuse (value_too_large), so every file this build writes can be read back.

#include <cstdint>

namespace core::archive::limits {

inline constexpr std::uint64_t kMaxStationsPerLine = 16'777'216;
inline constexpr std::uint64_t kMaxFloatsPerArray = 16'777'216;
inline constexpr std::uint64_t kMaxCdiSetsPerStation = 256;
inline constexpr std::uint64_t kMaxTemEntriesPerStation = 65'536;
inline constexpr std::uint64_t kMaxAuxEntriesPerStation = 65'536;
inline constexpr std::uint64_t kMaxDictionaryEntries = 1'048'576;  // STRS, TTIM, TCMP, ACHN each
inline constexpr std::uint64_t kMaxStringBytes = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxNamesPerList = 65'536;
inline constexpr std::uint64_t kMaxSections = 64;
inline constexpr std::uint64_t kMaxBlobBytes = 16ull * 1024 * 1024 * 1024;

inline constexpr std::uint64_t kMaxManifestLines = 1'000'000;
inline constexpr std::uint64_t kMaxManifestBytes = 512ull * 1024 * 1024;

}  // namespace core::archive::limits
