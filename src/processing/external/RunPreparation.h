#pragma once

// Preparing a Run Package: the run folder with the exported data, the playbook's files, the
// run record, the import recipe and launcher and the summary.

#include "processing/external/Outcome.h"
#include "processing/external/RunInput.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace core {
struct ProjectDataset;
}

namespace processing::external {

struct PrepareHooks {
    // The time that names the run folder; the current local time when empty.
    std::function<QDateTime()> now;
};

// Run folders tried under one stamp before preparation gives up.
inline constexpr int kRunFolderAttempts = 1000;

Outcome prepareRunPackage(core::ProjectDataset dataset, QString projectFolder, QString playbookFolder, QJsonObject job,
                          Selection selection, QString resultName, QString resultMode,
                          const PrepareHooks& hooks = {});

}  // namespace processing::external
