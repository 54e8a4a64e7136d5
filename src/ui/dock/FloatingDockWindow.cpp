#include "ui/dock/FloatingDockWindow.h"

#include "ui/dock/DockArea.h"
#include "ui/dock/DockPanel.h"
#include "ui/dock/DockWorkspace.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace ui {

FloatingDockWindow::FloatingDockWindow(DockWorkspace* workspace)
    : QWidget(nullptr, Qt::Window), m_workspace(workspace)
{
    // A window of its own, not a transient of the main window: window managers minimise a
    // transient's whole group, so minimising the floated view would hide the program. The
    // workspace deletes it.
    setObjectName(QStringLiteral("FloatingDockWindow"));
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new DockArea(DockArea::FloatingArea, LeftSide, workspace, this);
    layout->addWidget(m_area);
}

DockPanel* FloatingDockWindow::panel() const
{
    return m_area->members().value(0);
}

void FloatingDockWindow::closeEvent(QCloseEvent* event)
{
    DockPanel* floating = panel();
    if (floating && !floating->isClosable()) {
        event->ignore();
        return;
    }
    event->accept();
    if (floating)
        floating->toggleView(false);
}

}  // namespace ui
