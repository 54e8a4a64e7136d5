#pragma once

#include <QString>

#include <filesystem>

namespace core {

// QString <-> filesystem path through the local 8-bit file name encoding. Never through
// wide strings: those throw for non-ASCII names on this platform.
std::filesystem::path toFsPath(const QString& path);
QString fromFsPath(const std::filesystem::path& path);

}  // namespace core
