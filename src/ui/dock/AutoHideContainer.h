#pragma once

#include "ui/dock/DockTypes.h"

#include <QFrame>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ui {

class DockPanel;
class DockWorkspace;

// The slide-out frame of one auto-hide panel. It lies over the centre at its side's edge, as wide
// as its size (the user drags its inner edge), and is collapsed into its side-bar tab otherwise.
class AutoHideContainer : public QFrame {
    Q_OBJECT
public:
    DockPanel* panel() const { return m_panel; }
    DockSide side() const { return m_side; }

    void setSize(int pixels);
    int panelSize() const;

    // True folds the panel into its tab, false slides it out (only while the panel is open).
    void collapseView(bool collapse);
    bool isCollapsed() const { return m_collapsed; }

    // The icon tab on the side bar: resting on it opens the panel, a click toggles it.
    QAbstractButton* tab() const;

signals:
    void collapsedChanged(bool collapsed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DockWorkspace;
    AutoHideContainer(DockPanel* panel, DockSide side, DockWorkspace* workspace, QWidget* sideBar);
    ~AutoHideContainer() override;

    void updateTitle();

    QPointer<DockPanel> m_panel;
    DockSide m_side;
    QPointer<DockWorkspace> m_workspace;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QToolButton* m_closeButton = nullptr;
    QWidget* m_resizeHandle = nullptr;
    QPointer<QToolButton> m_tab;
    bool m_collapsed = true;
    int m_dragStartX = 0;
    int m_dragStartSize = 0;
};

}  // namespace ui
