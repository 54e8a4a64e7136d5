#pragma once

#include "core/ProjectDataset.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qirdata {

// The file name without its last extension; the whole file name when that leaves nothing.
QString fileBaseName(const QString& path);

// Puts a loaded or rebuilt line at its index, growing the list with empty lines as needed,
// and fills in a missing id, name and per-station line id. A negative index drops the line.
core::ProjectDataset placeLineInDataset(core::ProjectDataset dataset, int index, core::Line line,
                                        const QString& sourcePath);

// placeLineInDataset in two steps, so the per-station part can run where the line was read:
// the id a line at `index` gets when it has none, the fill-in, then the placement alone.
QString lineKeyInDataset(const core::ProjectDataset& dataset, int index, const QString& sourcePath);
void prepareLineForDataset(core::Line& line, const QString& key, const QString& sourcePath);
core::ProjectDataset placePreparedLine(core::ProjectDataset dataset, int index, core::Line line);

// A project made of a folder of CDI files, as the project loader hands it to the window.
struct CdiFolderLoadResult {
    QList<core::Line> lines;   // read lines, or (loaded lazily) one line without stations per file
    QDateTime timestamp;
    QStringList sourcePaths;  // one per line
    QString name;
    bool ok = true;            // false only when the folder is missing
    QString error;
    QStringList messages;      // one per rejected file
    QList<QPair<QString, QString>> failures;  // (file, message) as the CDI import reports them
};

struct CdiFolderLoadOptions {
    int maxFiles = 0;  // 0: every file
    bool eager = true;  // read every file now rather than on demand
};

// Runs on the project-loading worker thread.
CdiFolderLoadResult loadCdiFolderProject(const QString& folder, const CdiFolderLoadOptions& options);

} // namespace qirdata
