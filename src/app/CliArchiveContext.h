#pragma once

#include "core/ProjectDataset.h"
#include "core/archive/ArchiveRecords.h"

#include <QString>

// The project archive the calculate-fields and export commands work on, loaded once by
// CommandLineOptions::loadCliArchiveContext and shared by every command of the run.
struct LoadedCliArchiveContext {
    core::ProjectDataset dataset;
    core::archive::Manifest manifest;
    QString coordinateReference;  // --crs, else the project setting, else the manifest; trimmed
};
