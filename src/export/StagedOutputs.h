#pragma once

#include <QString>

namespace exporting {

// Moves every file of the staging folder into `folder`. Every target is checked first, so a
// target that cannot be replaced stops the move before any file moved.
bool publishStagedOutputs(const QString& stagingDir, const QString& folder, QString* message);

}  // namespace exporting
