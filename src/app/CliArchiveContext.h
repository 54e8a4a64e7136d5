#pragma once

#include "core/ProjectDataset.h"
#include "core/ArchiveRecords.h"
#include "core/archive/LineSequence.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

// The project archive the calculate-fields and export commands work on, loaded once by
// CommandLineOptions::loadCliArchiveContext and shared by every command of the run.
struct LoadedCliArchiveContext {
    // The lines without stations, as the index lists them; the commands go through `lines`, read
    // from the line files one line at a time, so no project is ever held whole.
    core::ProjectDataset dataset;
    std::unique_ptr<core::archive::LineSequence> lines;
    core::archive::Manifest manifest;
    QString coordinateReference;  // --crs, else the project setting, else the manifest; trimmed
    // Lines left out with --skip-missing-lines: one warning each, and the ids of the index's
    // unreadable lines, whose entries and files an in-place rewrite must keep.
    QStringList skippedLineWarnings;
    std::vector<std::string> unreadableLineIds;
};

// One text per line file the load could not use: missing first, then unreadable, in index order.
QStringList describeUnusableLineFiles(const QString& folder, const core::archive::ArchiveOpenReport& report);
