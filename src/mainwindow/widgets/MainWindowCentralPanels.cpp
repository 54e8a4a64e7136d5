// The shell's small helpers: storing the layout when a splitter is dragged.
#include "mainwindow/widgets/MainWindow.h"

void MainWindow::handleShellSplitterMoved()
{
    persistFixedShellState();
}
