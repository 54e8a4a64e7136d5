#pragma once

// Opening a plain CSV file without the import dialog: the line, easting, northing and station
// columns recognised from the header, and the import request that writes the file into a fresh
// private project folder under the user's cache folder.

#include "import/ImportRequest.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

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

// Trimmed, lower-cased, every run of characters outside a-z and 0-9 removed.
QString normalizeCsvHeaderKey(const QString& text);

// The leftmost untaken column with the best score (100 for an exact key, 60 for a label that
// contains a partial key); -1 when none scores. With `utmAxisKeys`, a label that contains the
// partial key "utm" scores through it only when its key without "utm" is one of them.
int findCsvColumn(const QStringList& labels, const QStringList& exactKeys, const QStringList& partialKeys,
                  const QSet<int>& taken, const QStringList* utmAxisKeys = nullptr);

// More than two non-empty cells among the first 40, and at least half of them numbers (a decimal
// comma is accepted when the cell has no point).
bool isMostlyNumericColumn(const QList<QStringList>& rows, int column);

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
