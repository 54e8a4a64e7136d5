#include "core/archive/DataModelArchive.h"

#include "core/DataModel.h"
#include "core/archive/ArchiveDataset.h"

namespace core::archive {

bool loadArchiveIntoModel(DataModel& model, const std::filesystem::path& folder, std::error_code& ec)
{
    ProjectDataset dataset;
    archive::Manifest manifest;
    archive::ArchiveLoadOptions options;
    options.readLineData = true;
    if (!archive::openArchiveDataset(folder, dataset, manifest, ec, options))
        return false;
    // Manifest first: views reacting to the dataset may already ask for it.
    model.setManifest(std::move(manifest));
    model.setDataset(std::move(dataset));
    ec.clear();
    return true;
}

}  // namespace core::archive
