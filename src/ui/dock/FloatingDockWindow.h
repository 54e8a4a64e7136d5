#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

class DockArea;
class DockPanel;
class DockWorkspace;

// A top-level window of its own, deleted by the workspace, holding one floating panel. Geometry, moves,
// resizes and the maximised state are the window's own. Closing it closes the panel (its toggle
// action unchecks); reopening the panel shows the window where it was.
class FloatingDockWindow : public QWidget {
    Q_OBJECT
public:
    DockArea* dockArea() const { return m_area; }
    DockPanel* panel() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class DockWorkspace;
    explicit FloatingDockWindow(DockWorkspace* workspace);

    QPointer<DockWorkspace> m_workspace;
    DockArea* m_area = nullptr;
};

}  // namespace ui
