// The menu bar: six menus whose shortcuts work from any view window, and the corner buttons
// (side panels, clipboard copies, theme). Each entry only forwards to its handler.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/commands/CdiSectionViewCommands.h"
#include "mainwindow/commands/PlanSliceCommands.h"
#include "mainwindow/commands/SectionGridCommands.h"
#include "mainwindow/commands/TileDiagnosticsCommands.h"
#include "mainwindow/commands/DoiCommands.h"
#include "mainwindow/commands/DrillingCommands.h"
#include "mainwindow/widgets/WindowCommandContext.h"
#include "mainwindow/commands/CalculateFieldsCommands.h"
#include "mainwindow/commands/ProjectDialogCommands.h"
#include "mainwindow/commands/ProjectCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"

#include "mainwindow/LineOrder.h"
#include "mainwindow/commands/ClipboardCommands.h"
#include "mainwindow/commands/ImportCommands.h"
#include "mainwindow/commands/LineOrderCommands.h"
#include "mainwindow/commands/PackagerCommands.h"
#include "mainwindow/commands/DecayAnalysisCommands.h"
#include "mainwindow/commands/LineDirectionsCommands.h"
#include "mainwindow/commands/SnapshotCommands.h"
#include "mainwindow/commands/UpdateDigitisingCommands.h"
#include "mainwindow/commands/ReassignStationsCommands.h"
#include "mainwindow/commands/PlanGridExportCommands.h"
#include "mainwindow/commands/ArchiveExportCommands.h"
#include "mainwindow/commands/GdfExportCommands.h"
#include "mainwindow/commands/TauExportCommands.h"
#include "mainwindow/commands/ViewSettingsCommands.h"
#include "mainwindow/commands/SectionMapCommands.h"
#include "mainwindow/commands/UtilityCommands.h"
#include "mainwindow/commands/TemUpdateCommands.h"
#include "mainwindow/commands/GridSampleCommands.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/CheckableMenuAction.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/DockPanel.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include <utility>
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::io;

QAction* addEntry(QMenu* menu, const QString& text, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(text);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    return action;
}

}  // namespace

void MainWindow::setupMenuBar()
{
    QMenuBar* bar = menuBar();

    QMenu* project = bar->addMenu(tr("&Project"));
    project->setObjectName(QStringLiteral("ProjectMenu"));
    m_projectCommands->addFolderExplorerEntry(project);
    m_utilityCommands->addNewProjectEntry(project);
    m_projectCommands->addOpenProjectEntry(project);
    m_subProjects->addManageEntry(project);
    m_importCommands->addProjectMenuEntries(project);
    (new mainwindow::DrillingCommands(*m_commandContext, *m_commands, this))->addEntry(project);
    m_projectDialogCommands->addDemEntry(project);
    m_packagerCommands->addPackagerEntry(project);
    m_projectCommands->addRebuildIndexEntry(project);
    QMenu* snapshot = project->addMenu(tr("Snapshot"));
    (new mainwindow::SnapshotCommands(*m_commandContext, *m_commands, this))->addEntries(snapshot);
    m_projectDialogCommands->addDetailsEntry(project);
    connect(addEntry(project, tr("&Settings...")), &QAction::triggered, this, &MainWindow::openSettings);

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("ViewMenu"));
    m_projectCommands->addSubProjectStepEntries(view);
    view->addSeparator();
    m_profileAction = addEntry(view, tr("&Profile"), QKeySequence(Qt::CTRL | Qt::Key_P));
    m_sectionAction = addEntry(view, tr("&Section"), QKeySequence(Qt::CTRL | Qt::Key_S));
    m_linePlotAction = addEntry(view, tr("&Line Plot"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    m_linePlotAction->setToolTip(tr("Stacked line plots of Core, Aux, Digitised and Tau channels for the current line"));
    m_linePlotAction->setStatusTip(m_linePlotAction->toolTip());
    m_lineContextAction = addEntry(view, tr("Line context map"));
    m_panelOrderAction = addEntry(view, tr("Set panel &order..."));
    view->addSeparator();
    m_sectionDisplayCommands->addFitEntries(view);
    m_lineOrderCommands->addStepEntries(view);
    view->addSeparator();
    m_showLeftPanelAction = addEntry(view, tr("Show &LHS panel"));
    m_showRightPanelAction = addEntry(view, tr("Show &RHS panel"));
    for (QAction* action : {m_profileAction, m_sectionAction, m_linePlotAction, m_lineContextAction,
                            m_showLeftPanelAction, m_showRightPanelAction})
        action->setCheckable(true);
    connect(m_profileAction, &QAction::triggered, this, &MainWindow::toggleProfilePanel);
    connect(m_sectionAction, &QAction::triggered, this, &MainWindow::toggleSectionPanel);
    connect(m_linePlotAction, &QAction::triggered, this, &MainWindow::toggleLinePlotPanel);
    connect(m_lineContextAction, &QAction::triggered, this, &MainWindow::toggleLineContextPanel);
    connect(m_panelOrderAction, &QAction::triggered, this, &MainWindow::showPanelOrderDialog);
    using Collapse = void (MainWindow::*)(bool);
    for (const auto& [action, collapse] : {std::pair<QAction*, Collapse>{m_showLeftPanelAction, &MainWindow::setSectionLeftPanelCollapsed},
                                           std::pair<QAction*, Collapse>{m_showRightPanelAction, &MainWindow::setSectionRightPanelCollapsed}})
        connect(action, &QAction::toggled, this, [this, collapse](bool checked) {
            (this->*collapse)(!checked);
            syncViewActionChecks();
            persistFixedShellState();
        });

    QMenu* processing = bar->addMenu(tr("P&rocessing"));
    processing->setObjectName(QStringLiteral("ProcessingMenu"));
    auto* temUpdates = new mainwindow::TemUpdateCommands(*m_commandContext, *m_commands, this);
    temUpdates->addDataEntry(processing);
    temUpdates->addTimesEntry(processing);
    (new mainwindow::DecayAnalysisCommands(*m_commandContext, *m_commands, this))->addEntry(processing);
    (new mainwindow::GridSampleCommands(*m_commandContext, *m_commands, this))->addEntry(processing);
    m_lineOrderCommands->addReorderEntry(processing);
    (new mainwindow::ReassignStationsCommands(*m_commandContext, *m_commands, this))->addEntry(processing);
    (new mainwindow::LineDirectionsCommands(*m_commandContext, *m_commands, this))->addEntry(processing);
    (new mainwindow::UpdateDigitisingCommands(*m_commandContext, *m_commands, this))->addEntry(processing);
    m_calculateFieldsCommands->addEntry(processing);
    (new mainwindow::DoiCommands(*m_commandContext, *m_commands, *m_subProjects, this))->addEntry(processing);

    QMenu* exports = bar->addMenu(tr("&Export"));
    exports->setObjectName(QStringLiteral("ExportMenu"));
    (new mainwindow::PlanSliceCommands(*m_commandContext, *m_commands, this))->addEntry(exports);
    (new mainwindow::TauExportCommands(*m_commandContext, *m_commands, [this] { m_viewSettings->tauSettingsEdited(); }, this))
        ->addEntry(exports);
    m_planGridExportCommands->addPlanGridsEntry(exports);
    (new mainwindow::SectionGridCommands(*m_commandContext, *m_commands, this))->addEntry(exports);
    (new mainwindow::SectionMapCommands(*m_commandContext, *m_commands, this))->addEntry(exports);
    (new mainwindow::CdiSectionViewCommands(*m_commandContext, *m_commands, this))->addEntry(exports);
    m_gdfExportCommands = new mainwindow::GdfExportCommands(*m_commandContext, *m_commands, this);
    m_gdfExportCommands->addEntry(exports);
    m_planGridExportCommands->addFlightPathEntry(exports);
    exports->addSeparator();
    m_archiveExportCommands->addEntry(exports);

    QMenu* tools = bar->addMenu(tr("&Tools"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    m_utilityCommands->addExternalApplicationEntry(tools);
    tools->addSeparator();
    m_cursorBridgeAction = addEntry(tools, tr("Cursor Bridge"));
    m_cursorBridgeAction->setCheckable(true);
    m_cursorBridgeAction->setToolTip(tr("Enable or disable the local HTTP cursor bridge used by external integrations."));
    connect(m_cursorBridgeAction, &QAction::toggled, this, &MainWindow::setCursorBridgeEnabled);
    m_cursorBridgeSettingsAction = addEntry(tools, tr("Cursor Bridge Settings..."));
    connect(m_cursorBridgeSettingsAction, &QAction::triggered, this, &MainWindow::showCursorBridgeSettings);
    tools->addSeparator();
    m_tileDiagnosticsCommands->addEntry(tools);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    m_helpMenuAction = help->menuAction();
    m_menuBarLineSelector.build(bar, m_helpMenuAction, *m_subProjects);
    m_utilityCommands->addHelpMenuEntries(help);

    auto* corner = new QWidget(bar);
    corner->installEventFilter(this);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    cornerLayout->setSpacing(2);
    auto makeButton = [corner, cornerLayout](const char* name, const QString& tip) {
        auto* button = new QToolButton(corner);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        cornerLayout->addWidget(button);
        return button;
    };
    m_menuBarLeftPanels = makeButton("TessaronMenuBarLeftPanels", tr("Show or hide left sidebar"));
    connect(m_menuBarLeftPanels, &QToolButton::clicked, m_showLeftPanelAction, &QAction::toggle);
    m_menuBarRightPanels = makeButton("TessaronMenuBarRightPanels", tr("Show or hide right sidebar"));
    connect(m_menuBarRightPanels, &QToolButton::clicked, m_showRightPanelAction, &QAction::toggle);
    QToolButton* clipboard = makeButton("TessaronMenuBarClipboard", tr("Clipboard"));
    clipboard->setPopupMode(QToolButton::InstantPopup);
    clipboard->setMenu(m_clipboardCommands->buildClipboardMenu(this));
    ui::applyThemedIcon(clipboard, QStringLiteral(":/app/icons/clipboard-copy.svg"));
    QToolButton* theme = makeButton("TessaronMenuBarTheme", tr("Theme"));
    theme->setAccessibleName(QString());
    theme->setPopupMode(QToolButton::InstantPopup);
    theme->setMenu(m_utilityCommands->buildThemeMenu(this));
    ui::applyThemedIcon(theme, QStringLiteral(":/app/icons/digitise-palette.svg"));
    bar->setCornerWidget(corner, Qt::TopRightCorner);
}
