#pragma once

// Reading back the manifest of an archive a command has just rewritten.

#include "core/ArchiveRecords.h"

#include <QPair>
#include <QString>

#include <optional>

namespace mainwindow {

// The folder's "project.archive"; an empty project label becomes the folder's name. On a
// failure the manifest is empty and the text is "Archive exported, but failed to reload
// manifest: %1". Never throws.
QPair<std::optional<core::archive::Manifest>, QString> reloadArchiveManifest(const QString& folder);

}  // namespace mainwindow
