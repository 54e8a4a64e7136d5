#pragma once

#include "ui/dock/DockTypes.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QVBoxLayout;

namespace ui {

class AutoHideContainer;
class DockArea;
class DockWorkspace;
class FloatingDockWindow;

// One dockable panel of a DockWorkspace: a title (the window title), an object name (the key in
// saved layouts), an icon (the window icon, shown on its tab and title bar) and one content
// widget, shown without a scroll area. The workspace decides where it sits: folded into an icon
// tab on a side bar (auto-hide), in a pinned area beside the centre, in a floating window, or as
// the central panel.
class DockPanel : public QWidget {
    Q_OBJECT
public:
    enum Mode { AutoHidden = 0, Pinned = 1, Floating = 2, Central = 3 };

    explicit DockPanel(const QString& title, QWidget* parent = nullptr);
    ~DockPanel() override;

    // Takes ownership; a previous content widget is deleted.
    void setWidget(QWidget* content);
    QWidget* widget() const { return m_content; }

    void setIcon(const QIcon& icon) { setWindowIcon(icon); }
    QIcon icon() const { return windowIcon(); }

    // Off: no close button anywhere and a floating window refuses to close.
    void setClosable(bool closable);
    bool isClosable() const { return m_closable; }

    void setPreferredSide(DockSide side) { m_preferredSide = side; }
    DockSide preferredSide() const { return m_preferredSide; }

    // Auto-hide on a side bar at a tab index (-1 appends), or pinned in that side's area.
    // Needs the panel to belong to a workspace.
    void setAutoHide(bool enable, DockSide side, int tabIndex = -1);
    bool isAutoHide() const { return m_mode == AutoHidden; }
    Mode mode() const { return m_mode; }
    DockSide side() const { return m_side; }

    // Where the panel sits now: its auto-hide container, or the area of its pinned group,
    // floating window or the centre. Null when the panel is elsewhere.
    AutoHideContainer* autoHideContainer() const;
    DockArea* dockArea() const;
    FloatingDockWindow* floatingWindow() const;
    DockWorkspace* workspace() const;

    // Shows or closes the panel; an auto-hide panel that opens also slides out.
    void toggleView(bool open = true);
    bool isClosed() const { return m_closed; }
    // Checkable; the owner sets its text, shortcut and context.
    QAction* toggleViewAction() const { return m_toggleAction; }

    // Width of the slid-out auto-hide container, also while the panel is pinned.
    int autoHideSize() const { return m_autoHideSize; }

signals:
    void viewToggled(bool open);
    void titleChanged(const QString& title);
    void iconChanged();
    void closableChanged(bool closable);

protected:
    bool event(QEvent* event) override;

private:
    friend class DockWorkspace;
    friend class AutoHideContainer;

    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_content;
    QAction* m_toggleAction = nullptr;
    QPointer<DockWorkspace> m_workspace;
    QPointer<AutoHideContainer> m_container;
    QPointer<DockArea> m_area;
    QPointer<FloatingDockWindow> m_floating;
    QPointer<FloatingDockWindow> m_floatHost;  // kept while docked, so it reopens where it was
    Mode m_mode = AutoHidden;
    DockSide m_side = LeftSide;
    DockSide m_preferredSide = LeftSide;
    bool m_closed = false;
    bool m_closable = true;
    int m_autoHideSize = 360;
};

}  // namespace ui
