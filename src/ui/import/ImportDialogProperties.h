#pragma once

// Dynamic property names the import dialog sets on its field combos.

namespace ui::importdialog {

inline constexpr const char* kUserEdited = "userEdited";        // the user picked the column
inline constexpr const char* kColumnChosen = "columnChosen";  // a field row set by the user or a configuration
inline constexpr const char* kKeptColumn = "keptColumn";      // a choice held while no preview is shown
inline constexpr const char* kPendingColumn = "pendingColumn";  // a column to select once the preview has it

}  // namespace ui::importdialog
