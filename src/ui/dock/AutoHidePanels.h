#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

namespace ui {

class DockPanel;
class DockWorkspace;

// A window's tool panels as icon tabs on the left and right edges of a central workspace: a panel
// slides out over the workspace when the pointer rests on its tab and folds away on a click
// outside; each can be pinned beside the workspace and back. The layout is kept as bytes in the
// owner's settings.
class AutoHidePanels : public QWidget {
    Q_OBJECT
public:
    explicit AutoHidePanels(QWidget* workspace, QWidget* parent = nullptr);

    // side: 0 left, 1 right. The panel cannot be closed; its icon follows the palette.
    void addPanel(QWidget* tool, const QString& title, const QString& objectName,
                  const QString& iconPath, int side);

    // True when at least one panel of the side is not closed.
    bool isPanelOpen(int side) const;
    void setPanelsOpen(int side, bool open);
    // True: every panel auto-hides on its side, collapsed; false: every panel pinned on its side.
    void setAutoHideEnabled(bool enabled);

    QByteArray saveState() const;
    // False (with a warning) and nothing changed when the bytes cannot be applied.
    bool restoreState(const QByteArray& state);
    // Back to the layout captured when the last panel was added, every panel collapsed.
    void restorePendingState();

    DockWorkspace* dockWorkspace() const { return m_workspace; }
    QList<DockPanel*> panels() const { return m_panels; }

private:
    bool applyState(const QByteArray& state);

    DockWorkspace* m_workspace = nullptr;
    DockPanel* m_workspacePanel = nullptr;
    QList<DockPanel*> m_panels;
    QList<int> m_sides;
    QByteArray m_defaultState;
};

}  // namespace ui
