// The hook every project dialog of the window runs through before it is shown modally.
#include "mainwindow/widgets/ProjectDialogHook.h"

#include <QDialog>

namespace mainwindow {

namespace {

ProjectDialogHook& dialogHook()
{
    static ProjectDialogHook hook;
    return hook;
}

}  // namespace

void setProjectDialogHook(ProjectDialogHook hook)
{
    dialogHook() = std::move(hook);
}

int runProjectDialog(QDialog& dialog)
{
    if (dialogHook())
        dialogHook()(&dialog);
    return dialog.exec();
}

}  // namespace mainwindow
