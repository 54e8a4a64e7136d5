/*
 * Wraps a DockWorkspace around one central widget and switches tool panels in bulk, by side or all
 * together. m_panels and m_sides are parallel lists filled by addPanel, so an index means the same
 * panel in both. The bulk operations fold the containers they touch, which leaves tabs on the
 * edges and no slid-out panel. addPanel also saves the layout into m_defaultState, and
 * restorePendingState feeds it back through applyState.
 */
#include "ui/dock/AutoHidePanels.h"

#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"

#include <QDebug>
#include <QVBoxLayout>

namespace ui {
namespace {

constexpr int kStateVersion = 1;
constexpr int kPanelSize = 360;

// Anything but 1 counts as left, so 7 gives LeftSide.
DockSide sideOf(int side)
{
    return side == RightSide ? RightSide : LeftSide;
}

}  // namespace

AutoHidePanels::AutoHidePanels(QWidget* workspace, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_workspace = new DockWorkspace(this, QStringLiteral("ToolDockManager"));
    layout->addWidget(m_workspace);
    m_workspacePanel = new DockPanel(tr("Workspace"));
    m_workspacePanel->setObjectName(QStringLiteral("ToolWorkspace"));
    m_workspacePanel->setClosable(false);
    m_workspacePanel->setWidget(workspace);
    m_workspace->setCentralPanel(m_workspacePanel);
}

void AutoHidePanels::addPanel(QWidget* tool, const QString& title, const QString& objectName,
                              const QString& iconPath, int side)
{
    auto* panel = new DockPanel(title);
    panel->setObjectName(objectName);
    panel->setClosable(false);
    panel->setWidget(tool);
    // The larger value wins per dimension: a hint of 200x80 and a minimum of 150x100 give 200x100.
    if (tool)
        panel->setMinimumSize(tool->minimumSizeHint().expandedTo(tool->minimumSize()));
    panel->setPreferredSide(sideOf(side));
    if (AutoHideContainer* container = m_workspace->addAutoHidePanel(panel, sideOf(side)))
        container->setSize(kPanelSize);
    setThemedIconPath(panel, iconPath);
    m_panels.append(panel);
    m_sides.append(side);
    // Overwritten on each call, so the last snapshot holds every panel added.
    m_defaultState = saveState();
}

bool AutoHidePanels::isPanelOpen(int side) const
{
    for (int i = 0; i < m_panels.size(); ++i) {
        if (m_sides[i] == side && !m_panels[i]->isClosed())
            return true;
    }
    return false;
}

void AutoHidePanels::setPanelsOpen(int side, bool open)
{
    for (int i = 0; i < m_panels.size(); ++i) {
        DockPanel* panel = m_panels[i];
        // A change is due when closed equals the wanted open state: closed true with open true, or
        // both false.
        if (m_sides[i] != side || panel->isClosed() != open)
            continue;
        panel->toggleView(open);
        // toggleView(true) also slides the container out, so it is folded again here.
        if (AutoHideContainer* container = panel->autoHideContainer())
            container->collapseView(true);
    }
}

void AutoHidePanels::setAutoHideEnabled(bool enabled)
{
    for (int i = 0; i < m_panels.size(); ++i) {
        // Index -1 appends, so tabs follow the order of m_panels. Once pinned, a panel has no
        // container and the fold is skipped.
        m_panels[i]->setAutoHide(enabled, sideOf(m_sides[i]), -1);
        if (AutoHideContainer* container = m_panels[i]->autoHideContainer())
            container->collapseView(true);
    }
}

QByteArray AutoHidePanels::saveState() const
{
    return m_workspace->saveState(kStateVersion);
}

bool AutoHidePanels::applyState(const QByteArray& state)
{
    if (!m_workspace->restoreState(state, kStateVersion)) {
        qWarning() << "Could not restore auto-hide tool layout" << objectName();
        return false;
    }
    for (DockPanel* panel : std::as_const(m_panels)) {
        if (AutoHideContainer* container = panel->autoHideContainer())
            container->collapseView(true);
    }
    return true;
}

bool AutoHidePanels::restoreState(const QByteArray& state)
{
    return applyState(state);
}

void AutoHidePanels::restorePendingState()
{
    applyState(m_defaultState);
}

}  // namespace ui
