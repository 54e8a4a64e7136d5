#pragma once

#include "core/ProjectDataset.h"

#include <QList>
#include <QPair>
#include <QString>

namespace settings {
struct CdiDataSettings;
}

namespace qirdata {

// (path, message) of a file or folder that could not be used.
using ImportIssues = QList<QPair<QString, QString>>;

// A project made of a folder of CDI files, one per line: read every file now (eager), or list
// them for on-demand loading (lazy). maxFiles above 0 takes only the first files by name.
// Problems with single files become issues; never throws.
core::ProjectDataset importCdiProjectDataset(const QString& folder, int maxFiles, bool eager,
                                             ImportIssues* issues);

// "line:%1|station:%2|east:%3|north:%4|rl:%5|data:%6" of the column indices.
QString cdiColumnSignature(const settings::CdiDataSettings& columns);

}  // namespace qirdata
