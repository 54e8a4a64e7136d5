#pragma once

#include <QString>

#include <optional>

namespace core {
struct ProjectDataset;
namespace archive {
struct Manifest;
}
}  // namespace core

namespace mainwindow::project {

// Answers of the refresh question and the argument of a refresh.
enum RefreshMode : int { RefreshFast = 0, RefreshFull = 1, RefreshSessionOnly = 2, RefreshCancel = 3 };

// Rebuilds the index of `folder` from its line files, keeping the header of `current` (else
// of the saved index), saves it when asked and reads the project back as placeholders. Every
// output given is reset first; false with the reason in *error.
bool rebuildProjectIndex(const QString& folder, const core::archive::Manifest* current, bool fullDetails, bool save,
                         QString* error, core::ProjectDataset* dataset,
                         std::optional<core::archive::Manifest>* manifest);

}  // namespace mainwindow::project
