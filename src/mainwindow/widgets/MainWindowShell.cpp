// The fixed shell: menus of the shell, the centre and side panels and their persisted state.
#include "mainwindow/widgets/MainWindow.h"

#include "mainwindow/ShellLayout.h"
#include "mainwindow/widgets/WindowWorkspace.h"
#include "settings/AppSettings.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/AutoHideContainer.h"
#include "ui/dock/DockPanel.h"

#include <QAction>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "mainwindow/widgets/WindowHelpers.h"

using mainwindow::kFixedShellPanelNames;

namespace {

constexpr int kSideMinimumWidth = 325;

using mainwindow::windowhelpers::io;

using mainwindow::windowhelpers::projectValue;

using mainwindow::windowhelpers::setProjectValue;

bool shown(const QWidget* widget)
{
    return widget && !widget->isHidden();
}

using mainwindow::windowhelpers::setCheckedQuietly;

// A centre panel: a framed host whose content the views put in later.
QWidget* makePanel(const QString& objectName, const QString& title, QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(objectName);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* placeholder = new QLabel(title, panel);
    placeholder->setObjectName(objectName + QStringLiteral("Placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setEnabled(false);
    layout->addWidget(placeholder);
    return panel;
}

// A side-panel section: a titled box with an inner container that receives tool content.
QWidget* makeSection(const QString& objectName, const QString& title, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(objectName);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    auto* heading = new QLabel(title, section);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    layout->addWidget(heading);
    auto* content = new QWidget(section);
    content->setObjectName(objectName + QStringLiteral("Content"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return section;
}

QSplitter* makeSideControls(const QString& name, const QString& scrollName, QVBoxLayout*& sectionsLayout,
                            QWidget* parent)
{
    auto* controls = new QSplitter(Qt::Vertical, parent);
    controls->setObjectName(name);
    controls->setMinimumWidth(kSideMinimumWidth);
    auto* scroll = new QScrollArea(controls);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* holder = new QWidget(scroll);
    sectionsLayout = new QVBoxLayout(holder);
    sectionsLayout->setContentsMargins(0, 0, 0, 0);
    sectionsLayout->setSpacing(0);
    sectionsLayout->addStretch(1);
    scroll->setWidget(holder);
    controls->addWidget(scroll);
    controls->setCollapsible(0, false);
    controls->setHandleWidth(4);
    controls->setProperty("qirSplitHandleWidth", 4);
    return controls;
}

}  // namespace

void MainWindow::setupCentralPanels()
{
    QWidget* central = centralWidget();
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    m_shellContainer = new QWidget(central);
    m_shellContainer->setObjectName(QStringLiteral("ShellContainer"));
    centralLayout->addWidget(m_shellContainer);
    auto* shellLayout = new QVBoxLayout(m_shellContainer);
    shellLayout->setContentsMargins(0, 0, 0, 0);

    m_outerSplitter = new QSplitter(Qt::Horizontal, m_shellContainer);
    m_outerSplitter->setObjectName(QStringLiteral("MainShellSplitter"));
    m_outerSplitter->setChildrenCollapsible(false);
    m_outerSplitter->setHandleWidth(4);
    m_outerSplitter->setProperty("qirSplitHandleWidth", 4);
    shellLayout->addWidget(m_outerSplitter);

    QVBoxLayout* rightSections = nullptr;
    m_leftControls = makeSideControls(QStringLiteral("LeftControls"), QStringLiteral("SectionLeftControlsScroll"),
                                      m_leftSectionsLayout, m_outerSplitter);
    m_centerPanelsSplitter = new QSplitter(Qt::Vertical, m_outerSplitter);
    m_centerPanelsSplitter->setObjectName(QStringLiteral("CenterPanels"));
    m_centerPanelsSplitter->setChildrenCollapsible(true);
    m_centerPanelsSplitter->setHandleWidth(4);
    m_centerPanelsSplitter->setProperty("qirSplitHandleWidth", 4);
    m_rightControls = makeSideControls(QStringLiteral("RightControls"), QStringLiteral("SectionRightControlsScroll"),
                                       rightSections, m_outerSplitter);
    m_outerSplitter->addWidget(m_leftControls);
    m_outerSplitter->addWidget(m_centerPanelsSplitter);
    m_outerSplitter->addWidget(m_rightControls);
    m_outerSplitter->setStretchFactor(0, 0);
    m_outerSplitter->setStretchFactor(1, 1);
    m_outerSplitter->setStretchFactor(2, 0);
    m_outerSplitter->setSizes({325, 1200, 325});

    m_profilePanel = makePanel(QStringLiteral("ProfilePanel"), tr("Profile"), m_centerPanelsSplitter);
    m_linePlotPanel = makePanel(QStringLiteral("LinePlotPanel"), tr("Line plot"), m_centerPanelsSplitter);
    m_lineContextPanel = makePanel(QStringLiteral("LineContextPanel"), tr("Line context map"), m_centerPanelsSplitter);
    m_sectionPanel = makePanel(QStringLiteral("SectionPanel"), tr("Section"), m_centerPanelsSplitter);
    for (QWidget* panel : {m_profilePanel, m_linePlotPanel, m_lineContextPanel, m_sectionPanel})
        m_centerPanelsSplitter->addWidget(panel);
    for (int i = 0; i < 4; ++i)
        m_centerPanelsSplitter->setStretchFactor(i, 1);
    setupLineContextMap();
    m_lineContextPanel->hide();
    m_centerPanelsSplitter->setSizes({1, 1, 0, 1});

    QWidget* leftHolder = m_leftSectionsLayout->parentWidget();
    m_profileToolsSection = makeSection(QStringLiteral("ProfileTools"), tr("Profile"), leftHolder);
    m_sectionToolsSection = makeSection(QStringLiteral("SectionTools"), tr("Section"), leftHolder);
    m_linePlotToolsSection = makeSection(QStringLiteral("LinePlotTools"), tr("Line plot"), leftHolder);
    m_lineContextToolsSection = makeSection(QStringLiteral("LineContextTools"), tr("Line context map"), leftHolder);
    int position = 0;
    for (QWidget* section : {m_profileToolsSection, m_linePlotToolsSection, m_lineContextToolsSection, m_sectionToolsSection})
        m_leftSectionsLayout->insertWidget(position++, section);
    QWidget* rightHolder = rightSections->parentWidget();
    m_profilePropertiesSection = makeSection(QStringLiteral("ProfileProperties"), tr("Profile properties"), rightHolder);
    m_sectionPropertiesSection = makeSection(QStringLiteral("SectionProperties"), tr("Section properties"), rightHolder);
    rightSections->insertWidget(0, m_profilePropertiesSection);
    rightSections->insertWidget(1, m_sectionPropertiesSection);

    // Either splitter dragged: the layout is stored.
    connect(m_centerPanelsSplitter, &QSplitter::splitterMoved, this, &MainWindow::persistFixedShellState);
    connect(m_outerSplitter, &QSplitter::splitterMoved, this, &MainWindow::persistFixedShellState);
    for (QWidget* panel : {m_profilePanel, m_linePlotPanel, m_sectionPanel})
        panel->installEventFilter(this);
    syncSidePanelSections();
    syncViewActionChecks();
}

QWidget* MainWindow::fixedShellPanelByName(const QString& name) const
{
    if (name == QLatin1String("profile"))
        return m_profilePanel;
    if (name == QLatin1String("section"))
        return m_sectionPanel;
    if (name == QLatin1String("lineplot"))
        return m_linePlotPanel;
    if (name == QLatin1String("linecontext"))
        return m_lineContextPanel;
    return nullptr;
}

QStringList MainWindow::fixedShellPanelOrder() const
{
    QStringList order;
    if (!m_centerPanelsSplitter)
        return order;
    for (int i = 0; i < m_centerPanelsSplitter->count(); ++i) {
        QWidget* widget = m_centerPanelsSplitter->widget(i);
        for (const QString& name : kFixedShellPanelNames) {
            if (fixedShellPanelByName(name) == widget)
                order.append(name);
        }
    }
    return order;
}

void MainWindow::persistFixedShellState()
{
    QStringList order;
    QStringList shownNames;
    if (m_centerPanelsSplitter) {
        order = fixedShellPanelOrder();
        for (const QString& name : order) {
            if (m_shownPanels.contains(fixedShellPanelByName(name)))
                shownNames.append(name);
        }
    }
    setProjectValue(QStringLiteral("fixedShell/panelOrder"), order.join(QLatin1Char(',')));
    setProjectValue(QStringLiteral("fixedShell/shownPanels"), shownNames.join(QLatin1Char(',')));
    setProjectValue(QStringLiteral("fixedShell/profileVisible"), shown(m_profilePanel));
    setProjectValue(QStringLiteral("fixedShell/sectionVisible"), shown(m_sectionPanel));
    setProjectValue(QStringLiteral("fixedShell/linePlotVisible"), shown(m_linePlotPanel));
    setProjectValue(QStringLiteral("fixedShell/lineContextVisible"), shown(m_lineContextPanel));
    if (m_centerPanelsSplitter)
        setProjectValue(QStringLiteral("fixedShell/centerSplitterState"),
                        QString::fromLatin1(m_centerPanelsSplitter->saveState().toBase64()));
    if (m_outerSplitter)
        setProjectValue(QStringLiteral("fixedShell/outerSplitterState"),
                        QString::fromLatin1(m_outerSplitter->saveState().toBase64()));
}

void MainWindow::restoreFixedShellState()
{
    m_neighbours.views->ensureProfileWindow();
    m_neighbours.views->ensureLinePlotWindow();
    const QStringList order = mainwindow::parsePanelOrder(
        projectValue(QStringLiteral("fixedShell/panelOrder"), QStringLiteral("profile,lineplot,linecontext,section"))
            .toString());
    if (m_centerPanelsSplitter) {
        for (int i = 0; i < order.size(); ++i) {
            if (QWidget* panel = fixedShellPanelByName(order[i]))
                m_centerPanelsSplitter->insertWidget(i, panel);
        }
    }
    applyViewSettings();

    bool centerRestored = false;
    const QString centerState = projectValue(QStringLiteral("fixedShell/centerSplitterState")).toString().trimmed();
    if (!centerState.isEmpty() && m_centerPanelsSplitter) {
        centerRestored = m_centerPanelsSplitter->restoreState(QByteArray::fromBase64(centerState.toLatin1()));
        if (!centerRestored)
            qWarning() << "Could not restore workspace row splitter positions";
    }
    m_shownPanels.clear();
    if (io().contains(settings::Scope::Project, QStringLiteral("fixedShell/shownPanels"))) {
        const QStringList names =
            projectValue(QStringLiteral("fixedShell/shownPanels")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            if (QWidget* panel = fixedShellPanelByName(name))
                m_shownPanels.insert(panel);
        }
    } else if (centerRestored) {
        const QList<int> sizes = m_centerPanelsSplitter->sizes();
        for (int i = 0; i < m_centerPanelsSplitter->count(); ++i) {
            QWidget* widget = m_centerPanelsSplitter->widget(i);
            if (!widget->isHidden() || (i < sizes.size() && sizes[i] > 0))
                m_shownPanels.insert(widget);
        }
    }
    if (!m_lineContextMap && m_lineContextPanel) {
        m_shownPanels.remove(m_lineContextPanel);
        m_lineContextPanel->hide();
    }
    balanceCenterPanels();

    const QByteArray outerState = projectValue(QStringLiteral("fixedShell/outerSplitterState")).toByteArray();
    if (!outerState.isEmpty() && m_outerSplitter) {
        if (!m_outerSplitter->restoreState(QByteArray::fromBase64(outerState)))
            qWarning() << "Could not restore workspace sidebar splitter positions";
    }
    syncSidePanelSections();
    syncViewActionChecks();
}

void MainWindow::balanceCenterPanels()
{
    if (!m_centerPanelsSplitter || m_centerPanelsSplitter->count() == 0)
        return;
    int visible = 0;
    bool newlyShown = false;
    for (int i = 0; i < m_centerPanelsSplitter->count(); ++i) {
        QWidget* widget = m_centerPanelsSplitter->widget(i);
        if (widget->isHidden())
            continue;
        ++visible;
        if (!m_shownPanels.contains(widget)) {
            m_shownPanels.insert(widget);
            newlyShown = true;
        }
    }
    if (visible == 0)
        return;
    if (!newlyShown && !projectValue(QStringLiteral("fixedShell/centerSplitterState")).toByteArray().isEmpty())
        return;
    const int share =
        mainwindow::evenPanelShare(m_centerPanelsSplitter->height(), m_centerPanelsSplitter->handleWidth(), visible);
    QList<int> sizes;
    for (int i = 0; i < m_centerPanelsSplitter->count(); ++i)
        sizes.append(m_centerPanelsSplitter->widget(i)->isHidden() ? 0 : share);
    m_centerPanelsSplitter->setSizes(sizes);
}

void MainWindow::queueEnsurePanelHeight(QWidget* panel)
{
    if (!m_centerPanelsSplitter || !panel)
        return;
    QPointer<QWidget> weak(panel);
    QTimer::singleShot(0, this, [this, weak] {
        if (weak)
            ensurePanelHeight(weak);
    });
}

void MainWindow::ensurePanelHeight(QWidget* panel)
{
    if (!panel || !m_centerPanelsSplitter || panel->isHidden())
        return;
    const int index = m_centerPanelsSplitter->indexOf(panel);
    if (index < 0)
        return;
    QList<bool> visible;
    for (int i = 0; i < m_centerPanelsSplitter->count(); ++i)
        visible.append(!m_centerPanelsSplitter->widget(i)->isHidden());
    const auto sizes = mainwindow::ensurePanelHeightSizes(m_centerPanelsSplitter->sizes(), visible, index,
                                                          m_centerPanelsSplitter->height(),
                                                          m_centerPanelsSplitter->handleWidth());
    if (!sizes)
        return;
    m_centerPanelsSplitter->setSizes(*sizes);
    persistFixedShellState();
}

void MainWindow::toggleCenterPanel(QWidget* panel)
{
    if (!panel)
        return;
    panel->setVisible(panel->isHidden());
    balanceCenterPanels();
    if (!panel->isHidden()) {
        queueEnsurePanelHeight(panel);
        if (panel == m_profilePanel) {
            feedProfileWindow();
        } else if (panel == m_lineContextPanel) {
            m_neighbours.sections->refreshLineContextMap();
            m_neighbours.sections->syncStationRangeFromSections();
        }
    }
    syncSidePanelSections();
    syncViewActionChecks();
    persistFixedShellState();
}

void MainWindow::toggleProfilePanel()
{
    m_neighbours.views->ensureProfileWindow();
    toggleCenterPanel(m_profilePanel);
    schedulePanelAlignment();
}

void MainWindow::toggleSectionPanel()
{
    toggleCenterPanel(m_sectionPanel);
}

void MainWindow::toggleLinePlotPanel()
{
    m_neighbours.views->ensureLinePlotWindow();
    toggleCenterPanel(m_linePlotPanel);
    scheduleLinePlotRefresh();
}

void MainWindow::toggleLineContextPanel()
{
    // Without a map the panel would stay empty.
    if (m_lineContextMap)
        toggleCenterPanel(m_lineContextPanel);
}

void MainWindow::resetFixedShellPanels()
{
    m_neighbours.views->ensureProfileWindow();
    m_neighbours.views->ensureLinePlotWindow();
    for (QWidget* panel : {m_profilePanel, m_sectionPanel, m_linePlotPanel, m_lineContextPanel}) {
        if (panel)
            panel->show();
    }
    if (m_centerPanelsSplitter) {
        QList<int> sizes;
        for (int i = 0; i < m_centerPanelsSplitter->count(); ++i)
            sizes.append(i == m_centerPanelsSplitter->count() - 1 ? 2 : 1);
        m_centerPanelsSplitter->setSizes(sizes);
    }
    balanceCenterPanels();
    setSectionLeftPanelCollapsed(false);
    setSectionRightPanelCollapsed(false);
    syncSidePanelSections();
    syncViewActionChecks();
    persistFixedShellState();
}

void MainWindow::showPanelOrderDialog()
{
    if (!m_centerPanelsSplitter)
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("PanelOrderDialog"));
    dialog.setWindowTitle(tr("Panel order"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* intro = new QLabel(tr("Set top-to-bottom order for Profile / Section / Line plot / Line context map."), &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* list = new QListWidget(&dialog);
    for (const QString& name : fixedShellPanelOrder()) {
        auto* item = new QListWidgetItem(mainwindow::fixedShellPanelTitle(name), list);
        item->setData(Qt::UserRole, name);
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    layout->addWidget(list, 1);
    auto* row = new QWidget(&dialog);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* up = new QPushButton(tr("Move up"), row);
    auto* down = new QPushButton(tr("Move down"), row);
    rowLayout->addWidget(up);
    rowLayout->addWidget(down);
    rowLayout->addStretch(1);
    layout->addWidget(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(up, &QPushButton::clicked, list, [list] {
        const int r = list->currentRow();
        if (r <= 0)
            return;
        list->insertItem(r - 1, list->takeItem(r));
        list->setCurrentRow(r - 1);
    });
    connect(down, &QPushButton::clicked, list, [list] {
        const int r = list->currentRow();
        if (r < 0 || r >= list->count() - 1)
            return;
        list->insertItem(r + 1, list->takeItem(r));
        list->setCurrentRow(r + 1);
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    for (int j = 0; j < list->count(); ++j) {
        if (QWidget* panel = fixedShellPanelByName(list->item(j)->data(Qt::UserRole).toString()))
            m_centerPanelsSplitter->insertWidget(j, panel);
    }
    syncSidePanelSections();
    persistFixedShellState();
}

void MainWindow::setSectionLeftPanelCollapsed(bool collapsed)
{
    if (collapsed == m_leftPanelCollapsed && m_leftControls)
        return;
    m_leftPanelCollapsed = collapsed;
    applySidePanelToolDocks();
    if (m_leftControls && m_workspace->toolDockRecords().isEmpty())
        m_leftControls->setVisible(!collapsed);
    setProjectValue(QStringLiteral("section/leftPanelVisible"), !collapsed);
    centralWidget()->updateGeometry();
    syncViewActionChecks();
    updateSidePanelToggleIcons();
    schedulePanelAlignment();
}

void MainWindow::setSectionRightPanelCollapsed(bool collapsed)
{
    if (collapsed == m_rightPanelCollapsed && m_rightControls)
        return;
    m_rightPanelCollapsed = collapsed;
    applySidePanelToolDocks();
    if (m_rightControls && m_workspace->toolDockRecords().isEmpty())
        m_rightControls->setVisible(!collapsed);
    setProjectValue(QStringLiteral("section/rightPanelVisible"), !collapsed);
    centralWidget()->updateGeometry();
    syncViewActionChecks();
    updateSidePanelToggleIcons();
    schedulePanelAlignment();
}

void MainWindow::restoreSidePanelVisibility()
{
    setSectionLeftPanelCollapsed(!projectValue(QStringLiteral("section/leftPanelVisible"), true).toBool());
    setSectionRightPanelCollapsed(!projectValue(QStringLiteral("section/rightPanelVisible"), true).toBool());
    syncSidePanelSections();
    if (m_neighbours.views->profileWindowExists())
        m_neighbours.views->setDecayPlotAvailable(projectValue(QStringLiteral("profile/rightPanelVisible"), true).toBool());
}

void MainWindow::updateSidePanelToggleIcons()
{
    const QString left = m_leftPanelCollapsed ? QStringLiteral(":/app/icons/panel-left.svg")
                                              : QStringLiteral(":/app/icons/panel-left-filled.svg");
    const QString right = m_rightPanelCollapsed ? QStringLiteral(":/app/icons/panel-righ.svg")
                                                : QStringLiteral(":/app/icons/panel-right-filled.svg");
    m_statusBar.setSidebarIcons(left, right);
    if (m_menuBarLeftPanels)
        ui::applyThemedIcon(m_menuBarLeftPanels, left);
    if (m_menuBarRightPanels)
        ui::applyThemedIcon(m_menuBarRightPanels, right);
}

void MainWindow::applySidePanelToolDocks()
{
    if (m_workspace->toolDockRecords().isEmpty() || m_workspace->restoring())
        return;
    if (m_leftControls)
        m_leftControls->hide();
    if (m_rightControls)
        m_rightControls->hide();
    for (const mainwindow::WindowWorkspace::ToolDock& tool : m_workspace->toolDockRecords()) {
        const bool wanted = !(tool.right ? m_rightPanelCollapsed : m_leftPanelCollapsed) && !tool.panel->isHidden();
        if (wanted == tool.dock->isClosed()) {
            // An opened dock shows as its side-bar tab without sliding out.
            tool.dock->toggleView(wanted);
            if (ui::AutoHideContainer* container = tool.dock->autoHideContainer())
                container->collapseView(true);
        }
    }
    schedulePanelAlignment();
}

QWidget* MainWindow::sideSectionFor(QWidget* panel) const
{
    if (panel == m_profilePanel)
        return m_profileToolsSection;
    if (panel == m_sectionPanel)
        return m_sectionToolsSection;
    if (panel == m_linePlotPanel)
        return m_linePlotToolsSection;
    if (panel == m_lineContextPanel)
        return m_lineContextToolsSection;
    return nullptr;
}

bool MainWindow::sectionHasContent(QWidget* section) const
{
    if (!section)
        return false;
    const auto* content = section->findChild<QWidget*>(section->objectName() + QStringLiteral("Content"));
    if (!content || !content->layout())
        return false;
    // A panel its view hides (the profile's station values with Table off) leaves nothing to show.
    for (int i = 0; i < content->layout()->count(); ++i) {
        const QWidget* panel = content->layout()->itemAt(i)->widget();
        if (!panel || !panel->isHidden())
            return true;
    }
    return false;
}

void MainWindow::syncSidePanelSections()
{
    if (m_workspace->toolDockRecords().isEmpty() && m_centerPanelsSplitter && m_profileToolsSection && m_leftSectionsLayout) {
        QList<QWidget*> wanted;
        for (int i = 0; i < m_centerPanelsSplitter->count(); ++i) {
            if (QWidget* section = sideSectionFor(m_centerPanelsSplitter->widget(i)))
                wanted.append(section);
        }
        for (int i = 0; i < wanted.size(); ++i) {
            if (m_leftSectionsLayout->indexOf(wanted[i]) != i) {
                m_leftSectionsLayout->removeWidget(wanted[i]);
                m_leftSectionsLayout->insertWidget(i, wanted[i]);
            }
        }
    }
    auto setVisible = [](QWidget* section, bool visible) {
        if (section)
            section->setVisible(visible);
    };
    // A section (and so its tool dock) shows only with its view and with a body to show.
    const std::pair<QWidget*, QWidget*> sections[] = {
        {m_lineContextToolsSection, m_lineContextPanel}, {m_profileToolsSection, m_profilePanel},
        {m_sectionToolsSection, m_sectionPanel},         {m_linePlotToolsSection, m_linePlotPanel},
        {m_profilePropertiesSection, m_profilePanel},    {m_sectionPropertiesSection, m_sectionPanel}};
    for (const auto& [section, panel] : sections)
        setVisible(section, shown(panel) && sectionHasContent(section));
    applySidePanelToolDocks();
}

void MainWindow::syncViewActionChecks()
{
    setCheckedQuietly(m_showLeftPanelAction, !m_leftPanelCollapsed);
    setCheckedQuietly(m_showRightPanelAction, !m_rightPanelCollapsed);
    setCheckedQuietly(m_profileAction, shown(m_profilePanel));
    setCheckedQuietly(m_sectionAction, shown(m_sectionPanel));
    setCheckedQuietly(m_linePlotAction, shown(m_linePlotPanel));
    setCheckedQuietly(m_lineContextAction, shown(m_lineContextPanel));
    if (m_lineContextAction)
        m_lineContextAction->setEnabled(m_lineContextMap != nullptr);
    setCheckedQuietly(m_cursorBridgeAction, m_cursorBridgeEnabled);
}
