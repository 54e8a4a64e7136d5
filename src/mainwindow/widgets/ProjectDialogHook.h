#pragma once

#include <functional>

class QDialog;

namespace mainwindow {

// Project dialogs (the terrain raster, the line details, the sub-project list) run modally
// through here; tests replace the hook, which is called with each dialog just before it runs.
using ProjectDialogHook = std::function<void(QDialog* dialog)>;
void setProjectDialogHook(ProjectDialogHook hook);
int runProjectDialog(QDialog& dialog);

}  // namespace mainwindow
