#pragma once

#include "ui/dock/DockPanel.h"
#include "ui/dock/DockTypes.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QSplitter;

Q_MOC_INCLUDE("ui/dock/DockArea.h")

namespace ui {

class AutoHideContainer;
class DockArea;
class FloatingDockWindow;

// The docking workspace of a window: one central panel, auto-hide panels as icon tabs on a left
// and a right side bar (title as tool tip) that slide out over the centre, pinned panels in areas
// beside the centre (tabbed when several share a side) and floating panels in top-level windows
// owned by the parent's window. The layout is saved to and restored from bytes that the owner
// keeps in its settings.
//
// Usage: create it with a parent and an object name, place it (a main window's central widget or a
// layout), setCentralPanel, then addAutoHidePanel / addPinnedPanel / addPanelFloating. GUI thread.
class DockWorkspace : public QWidget {
    Q_OBJECT
public:
    DockWorkspace(QWidget* parent, const QString& objectName);
    ~DockWorkspace() override;

    // The panel becomes the centre and cannot move; it must be set before saveState.
    void setCentralPanel(DockPanel* panel);
    DockPanel* centralPanel() const { return m_central; }
    DockArea* centralArea() const { return m_centralArea; }

    // Adds the panel (or moves one already here) as an icon tab appended to the side's bar.
    AutoHideContainer* addAutoHidePanel(DockPanel* panel, DockSide side);
    // Adds the panel (or moves one already here) to the pinned area of a side, as its last tab.
    DockArea* addPinnedPanel(DockPanel* panel, DockSide side);
    // Adds the panel (or moves one already here) into its own floating window.
    FloatingDockWindow* addPanelFloating(DockPanel* panel);

    // Every panel but the centre, in the order they were added.
    QList<DockPanel*> panels() const;
    DockPanel* findPanel(const QString& objectName) const;
    // The pinned area of a side, null until a panel was first pinned there.
    DockArea* pinnedArea(DockSide side) const;
    // Panels whose tabs are on a side bar, in tab order.
    QList<DockPanel*> autoHidePanels(DockSide side) const;

    // versions: the caller's own (its layouts of another version are refused).
    QByteArray saveState(int version) const;
    // All or nothing: bytes of another format, version or workspace, naming an unknown panel, or
    // damaged in any way change nothing and give false. Panels the bytes do not name keep their
    // state. Auto-hide panels come back collapsed.
    bool restoreState(const QByteArray& state, int version);
    // Names of panels the workspace no longer has: their records in stored layouts are skipped.
    void setRetiredPanelNames(const QStringList& names) { m_retiredNames = names; }

signals:
    void dockAreaCreated(DockArea* area);
    void stateRestored();
    // An auto-hide panel slid open over the centre, or moved or resized there; null once it closed.
    void overlayChanged(QWidget* overlay);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DockPanel;
    friend class AutoHideContainer;
    friend class DockArea;
    friend class FloatingDockWindow;
    struct ParsedState;

    void adopt(DockPanel* panel);
    void place(DockPanel* panel, DockPanel::Mode mode, DockSide side, int index);
    void detach(DockPanel* panel);
    void setPanelOpen(DockPanel* panel, bool open, bool slideOut);
    DockArea* ensurePinnedArea(DockSide side);
    void containerExpanded(AutoHideContainer* container);
    void containerCollapsed(AutoHideContainer* container);
    void layoutOverlays();
    void updateSideBars();
    void showPinnedArea(DockSide side, int width);
    void applySplitterWidths();
    bool parseState(const QByteArray& state, int version, ParsedState& out) const;

    QWidget* m_sideBars[2] = {nullptr, nullptr};
    QSplitter* m_splitter = nullptr;
    DockArea* m_centralArea = nullptr;
    DockArea* m_pinnedAreas[2] = {nullptr, nullptr};
    QPointer<DockPanel> m_central;
    QList<QPointer<DockPanel>> m_panels;
    QList<QPointer<FloatingDockWindow>> m_floatingWindows;
    int m_pinnedWidth[2] = {0, 0};
    QPointer<AutoHideContainer> m_expanded;
    bool m_filtering = false;
    QStringList m_retiredNames;
};

}  // namespace ui
