/*
 * Shows one open panel at a time from a list that also keeps closed ones, so a panel that reopens
 * returns to its old position. Changes of membership, title, icon or current panel end in refresh,
 * which rebuilds the tabs and title bar from m_panels and m_current, then emits currentChanged if
 * the announced panel differs. Tab clicks go the other way, through setCurrentPanel into refresh,
 * with m_refreshing cutting the loop. DockWorkspace decides on opening and closing: it changes the
 * panel's state first and calls refresh afterwards.
 */
#include "ui/dock/DockArea.h"

#include "ui/dock/DockPanel.h"
#include "ui/dock/DockTitleButton.h"
#include "ui/dock/DockWorkspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

DockArea::DockArea(Kind kind, DockSide side, DockWorkspace* workspace, QWidget* parent)
    : QFrame(parent), m_kind(kind), m_side(side), m_workspace(workspace)
{
    setObjectName(QStringLiteral("DockArea"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("DockAreaTitleBar"));
    m_titleBar->setBackgroundRole(QPalette::Button);
    m_titleBar->setAutoFillBackground(true);
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(6, 2, 2, 2);
    bar->setSpacing(4);
    m_iconLabel = new QLabel(m_titleBar);
    m_iconLabel->setFixedSize(16, 16);
    m_titleLabel = new QLabel(m_titleBar);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_tabs = new QTabBar(m_titleBar);
    m_tabs->setObjectName(QStringLiteral("DockAreaTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    m_tabs->setElideMode(Qt::ElideRight);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setIconSize(QSize(16, 16));
    bar->addWidget(m_iconLabel);
    bar->addWidget(m_titleLabel);
    bar->addWidget(m_tabs, 1);
    bar->addStretch();

    m_menuButton = makeDockTitleButton(m_titleBar, "DockAreaMenuButton",
                               QStringLiteral(":/app/icons/chevron-down.svg"), QString());
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menuButton->hide();
    bar->addWidget(m_menuButton);
    if (kind == PinnedArea) {
        m_autoHideButton = makeDockTitleButton(m_titleBar, "DockAreaAutoHideButton",
                                       QStringLiteral(":/app/icons/pin-off.svg"), tr("Auto-hide"));
        connect(m_autoHideButton, &QToolButton::clicked, this, [this] {
            if (DockPanel* panel = currentPanel())
                panel->setAutoHide(true, m_side);
        });
        bar->addWidget(m_autoHideButton);
    }
    m_closeButton = makeDockTitleButton(m_titleBar, "DockAreaCloseButton", QStringLiteral(":/app/icons/x.svg"),
                                tr("Close"));
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        if (DockPanel* panel = currentPanel(); panel && panel->isClosable())
            panel->toggleView(false);
    });
    bar->addWidget(m_closeButton);
    outer->addWidget(m_titleBar);

    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack, 1);

    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // refresh adds one tab per opened panel in the same order, so a tab index is an index into
        // openedPanels. Index -1 gives null, which setCurrentPanel ignores. Without the flag,
        // signals sent while refresh rebuilds the tabs would change the current panel.
        if (!m_refreshing)
            setCurrentPanel(openedPanels().value(index));
    });
    if (kind == CentreArea)
        m_titleBar->hide();
}

DockWorkspace* DockArea::workspace() const
{
    return m_workspace;
}

QList<DockPanel*> DockArea::members() const
{
    // Panels destroyed elsewhere leave null entries, which are skipped here until insertPanel or
    // removePanel drops them.
    QList<DockPanel*> list;
    for (const QPointer<DockPanel>& panel : m_panels) {
        if (panel)
            list.append(panel);
    }
    return list;
}

QList<DockPanel*> DockArea::openedPanels() const
{
    QList<DockPanel*> list;
    for (DockPanel* panel : members()) {
        if (!panel->isClosed())
            list.append(panel);
    }
    return list;
}

DockPanel* DockArea::currentPanel() const
{
    // m_current can still point to a panel that was just closed, before refresh runs; callers get
    // null then.
    return openedPanels().contains(m_current.data()) ? m_current.data() : nullptr;
}

void DockArea::setCurrentPanel(DockPanel* panel)
{
    if (!panel || !openedPanels().contains(panel) || panel == m_current)
        return;
    m_current = panel;
    refresh();
}

void DockArea::setMenu(QMenu* menu)
{
    m_menuButton->setMenu(menu);
    m_menuButton->setVisible(menu != nullptr);
    if (m_kind == CentreArea)
        m_titleBar->setVisible(menu != nullptr);
}

// Closed members count too: with A closed and B open after it, B has index 1 though it is the
// first tab.
int DockArea::indexOf(DockPanel* panel) const
{
    return int(members().indexOf(panel));
}

void DockArea::insertPanel(DockPanel* panel, int index)
{
    // Null entries go first, since index counts live panels. With three left, -1 and 5 both become
    // 3, the end.
    m_panels.removeAll(QPointer<DockPanel>());
    if (index < 0 || index > m_panels.size())
        index = int(m_panels.size());
    m_panels.insert(index, panel);
    m_stack->addWidget(panel);
    panel->show();
    connect(panel, &DockPanel::titleChanged, this, &DockArea::refresh);
    connect(panel, &DockPanel::iconChanged, this, &DockArea::refresh);
    connect(panel, &DockPanel::closableChanged, this, &DockArea::updateButtons);
    // An open newcomer becomes the current panel; a closed one leaves the choice as it was.
    if (!panel->isClosed())
        m_current = panel;
    refresh();
}

void DockArea::removePanel(DockPanel* panel)
{
    m_panels.removeAll(QPointer<DockPanel>(panel));
    m_panels.removeAll(QPointer<DockPanel>());
    // Without this, a title change would still refresh an area the panel has left.
    disconnect(panel, nullptr, this, nullptr);
    // The stack lets go of the widget without deleting it or changing its parent, so the caller
    // has to give it a new one.
    m_stack->removeWidget(panel);
    if (m_current == panel)
        m_current = nullptr;
    refresh();
}

void DockArea::refresh()
{
    const QList<DockPanel*> open = openedPanels();
    // Falls back to the first open panel, or to null when none is open.
    if (!open.contains(m_current.data()))
        m_current = open.value(0);

    m_refreshing = true;
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    for (DockPanel* panel : open) {
        const int tab = m_tabs->addTab(panel->icon(), panel->windowTitle());
        m_tabs->setTabToolTip(tab, panel->windowTitle());
    }
    m_tabs->setCurrentIndex(int(open.indexOf(m_current.data())));
    m_refreshing = false;

    const bool tabbed = open.size() > 1;
    m_tabs->setVisible(tabbed);
    m_iconLabel->setVisible(!tabbed);
    m_titleLabel->setVisible(!tabbed);
    if (m_current) {
        m_titleLabel->setText(m_current->windowTitle());
        m_iconLabel->setPixmap(m_current->icon().pixmap(QSize(16, 16)));
        m_stack->setCurrentWidget(m_current);
    } else {
        m_titleLabel->clear();
        m_iconLabel->clear();
    }
    // Only a pinned area hides itself when empty, which gives its room to the centre. The
    // visibility of the centre and of floating windows is set by DockWorkspace.
    if (m_kind == PinnedArea)
        setVisible(!open.isEmpty());
    updateButtons();
    // Comes last so that listeners find the tabs, stack and buttons up to date. A mere title
    // change emits nothing.
    if (m_reported != m_current) {
        m_reported = m_current;
        emit currentChanged(m_current);
    }
}

void DockArea::updateButtons()
{
    DockPanel* panel = currentPanel();
    m_closeButton->setVisible(panel && panel->isClosable());
    if (m_autoHideButton)
        m_autoHideButton->setEnabled(panel != nullptr);
}

}  // namespace ui
