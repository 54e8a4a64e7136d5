#pragma once

#include "mainwindow/widgets/WindowStatusBar.h"

#include <optional>

class MainWindow;
class QString;

namespace mainwindow {

// The window title and the status bar's project readouts: the coordinate reference, the cursor
// readout of digitising, the archive summary.
class WindowTitleStatus {
public:
    explicit WindowTitleStatus(MainWindow& window);

    WindowStatusBar& bar() { return m_bar; }
    void updateWindowTitle();
    // The coordinate reference, the title, the command states and the archive summary anew.
    void refreshProjectStatus();
    QString projectCoordinateReference() const;
    void updateCoordinateReferenceStatus();
    void chooseProjectCoordinateReference();
    void setDigitisingCursorStatus(const std::optional<QString>& text);

private:
    MainWindow& m_window;
    WindowStatusBar m_bar;
};

}  // namespace mainwindow
