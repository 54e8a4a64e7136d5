#pragma once

#include <QPair>

#include <optional>

class MainWindow;

namespace mainwindow {

class MainWindowSectionViewer3D;
class SectionViewer3DController;

// The 3D section viewer as the window reaches it: made on the first open; colour pushes (with
// the live range while a histogram handle moves) and scene rebuilds go nowhere before that.
class WindowViewer3D {
public:
    explicit WindowViewer3D(MainWindow& window) : m_window(window) {}

    void openSectionViewer3D();
    void sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range);
    void scheduleSectionViewer3DRefresh();
    // Null before the first open.
    SectionViewer3DController* controller() const;

private:
    MainWindow& m_window;
    MainWindowSectionViewer3D* m_host = nullptr;  // a child of the window
};

}  // namespace mainwindow
