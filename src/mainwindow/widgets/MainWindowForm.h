#pragma once

class QMainWindow;
class QMenuBar;
class QStatusBar;
class QWidget;

namespace Ui {

// The window's form: central widget, menu bar and status bar.
struct MainWindow {
    QWidget* centralwidget = nullptr;
    QMenuBar* menubar = nullptr;
    QStatusBar* statusbar = nullptr;

    void setupUi(QMainWindow* window);
};

}  // namespace Ui
