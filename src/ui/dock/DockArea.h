#pragma once

#include "ui/dock/DockTypes.h"

#include <QFrame>
#include <QList>
#include <QPointer>

class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;

Q_MOC_INCLUDE("ui/dock/DockPanel.h")

namespace ui {

class DockPanel;
class DockWorkspace;

// A group of panels shown one at a time: the centre, a pinned group on one side (tabbed when it
// holds several) or the content of a floating window. Its title bar carries the tabs or the
// title, a small menu button whose menu the owner supplies, and, for pinned groups, an
// auto-hide button.
class DockArea : public QFrame {
    Q_OBJECT
public:
    enum Kind { CentreArea, PinnedArea, FloatingArea };

    Kind kind() const { return m_kind; }
    DockSide side() const { return m_side; }
    DockWorkspace* workspace() const;

    // Panels that are not closed, in tab order.
    QList<DockPanel*> openedPanels() const;
    DockPanel* currentPanel() const;
    void setCurrentPanel(DockPanel* panel);

    // The menu button shows only once a menu is set; the centre's title bar shows only then.
    void setMenu(QMenu* menu);
    QToolButton* menuButton() const { return m_menuButton; }

signals:
    void currentChanged(DockPanel* panel);

private:
    friend class DockWorkspace;
    friend class FloatingDockWindow;
    DockArea(Kind kind, DockSide side, DockWorkspace* workspace, QWidget* parent);

    void insertPanel(DockPanel* panel, int index);
    void removePanel(DockPanel* panel);
    int indexOf(DockPanel* panel) const;
    QList<DockPanel*> members() const;
    void refresh();
    void updateButtons();

    Kind m_kind;
    DockSide m_side;
    QPointer<DockWorkspace> m_workspace;
    QList<QPointer<DockPanel>> m_panels;
    QPointer<DockPanel> m_current;
    QPointer<DockPanel> m_reported;  // the current panel last announced
    QWidget* m_titleBar = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QTabBar* m_tabs = nullptr;
    QToolButton* m_menuButton = nullptr;
    QToolButton* m_autoHideButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    bool m_refreshing = false;
};

}  // namespace ui
