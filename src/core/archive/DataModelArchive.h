#pragma once

#include <filesystem>
#include <system_error>

namespace core {
class DataModel;
}

namespace core::archive {

// Opens the archive in the folder with every line's data, then installs the manifest and the
// dataset into the model. On failure the model is left as it was.
bool loadArchiveIntoModel(DataModel& model, const std::filesystem::path& folder, std::error_code& ec);

}  // namespace core::archive
