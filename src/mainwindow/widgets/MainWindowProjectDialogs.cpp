// The hook every project dialog of the window runs through before it is shown modally.

#include "mainwindow/widgets/MainWindow.h"

#include <QDialog>

namespace {

MainWindow::DialogHook& dialogHook()
{
    static MainWindow::DialogHook hook;
    return hook;
}

}  // namespace

void MainWindow::setDialogHook(DialogHook hook)
{
    dialogHook() = std::move(hook);
}

int MainWindow::runProjectDialog(QDialog& dialog)
{
    if (dialogHook())
        dialogHook()(&dialog);
    return dialog.exec();
}
