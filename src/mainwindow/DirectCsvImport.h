#pragma once

// Opening a plain CSV file without the import dialog: the line, easting, northing and station
// columns recognised from the header (qirdata::findRoleColumn), and the import request that writes the file into a fresh
// private project folder under the user's cache folder.

#include "import/ImportRequest.h"

#include <QString>

#include <memory>

class QTemporaryDir;
class QUuid;

namespace qirdata {
struct ImportRunOptions;
}

namespace mainwindow {

struct DirectCsvImportPlan {
    qirdata::ArchiveImportRequest request;
    int lineColumn = -1;
    int stationColumn = -1;
    int eastingColumn = -1;
    int northingColumn = -1;
    // The request's output folder (mode 0700); removed with the last copy of the plan, or earlier
    // through remove().
    std::shared_ptr<QTemporaryDir> projectFolder;
};

// "<base>_<ms>_<uuid>" with every run outside [A-Za-z0-9_-] made one "_"; "csv" for a blank base.
QString directCsvProjectFolderName(const QString& baseName, qint64 msecsSinceEpoch, const QUuid& uuid);

// Reads the header, picks the columns and creates the temporary project folder under the per-user
// cache folder; false with the reason in *reason when a required column is missing or a folder
// cannot be made.
bool autoDetectCsvImport(const QString& csvPath, DirectCsvImportPlan& plan, QString* reason);

// The run of a direct load: the plan's request into its private folder, no configuration file,
// launcher or run log beside the project.
qirdata::ImportRunOptions directCsvRunOptions(const DirectCsvImportPlan& plan);

}  // namespace mainwindow
