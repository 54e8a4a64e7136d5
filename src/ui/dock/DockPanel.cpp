/*
 * Holds one content widget and the panel's state, and hands changes of place or open state to the
 * workspace it belongs to. DockWorkspace writes the private position fields directly as a friend;
 * this class reads them but does not set them. Title and icon changes arrive as widget events and
 * leave as signals, which keep tabs and title bars current.
 */
#include "ui/dock/DockPanel.h"

#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockArea.h"
#include "ui/dock/DockWorkspace.h"
#include "ui/dock/FloatingDockWindow.h"

#include <QAction>
#include <QEvent>
#include <QVBoxLayout>

namespace ui {

DockPanel::DockPanel(const QString& title, QWidget* parent) : QWidget(parent)
{
    setWindowTitle(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_toggleAction = new QAction(title, this);
    m_toggleAction->setCheckable(true);
    m_toggleAction->setChecked(true);
    // setChecked does not emit triggered, so syncing the check mark from code does not call
    // toggleView again.
    connect(m_toggleAction, &QAction::triggered, this, [this](bool checked) { toggleView(checked); });
}

DockPanel::~DockPanel() = default;

AutoHideContainer* DockPanel::autoHideContainer() const { return m_container; }
DockArea* DockPanel::dockArea() const { return m_area; }
FloatingDockWindow* DockPanel::floatingWindow() const { return m_floating; }
DockWorkspace* DockPanel::workspace() const { return m_workspace; }

void DockPanel::setWidget(QWidget* content)
{
    // Passing the current widget again must not reach the delete below.
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

void DockPanel::setClosable(bool closable)
{
    if (closable == m_closable)
        return;
    m_closable = closable;
    emit closableChanged(closable);
}

void DockPanel::setAutoHide(bool enable, DockSide side, int tabIndex)
{
    if (!m_workspace)
        return;
    m_workspace->place(this, enable ? AutoHidden : Pinned, side, tabIndex);
}

// Without a workspace only the flag, check mark and signal change, and only when m_closed equals
// open, which means the state differs.
void DockPanel::toggleView(bool open)
{
    if (m_workspace)
        m_workspace->setPanelOpen(this, open, true);
    else if (m_closed == open) {
        m_closed = !open;
        m_toggleAction->setChecked(open);
        emit viewToggled(open);
    }
}

bool DockPanel::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        emit titleChanged(windowTitle());
        break;
    case QEvent::WindowIconChange:
        emit iconChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

}  // namespace ui
