// The menu bar: six menus whose shortcuts work from any view window, and the corner buttons
// (side panels, clipboard copies, theme). Each entry only forwards to its handler.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/commands/CdiSectionViewCommands.h"
#include "mainwindow/commands/SettingsCommands.h"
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

// Builds the menu bar from left to right in a single pass, where the order of the calls is the
// order on screen. Most entries are added by command objects: some are reached through the command
// modules, others are created here with the window as parent, which keeps them alive until the
// window is destroyed. The View actions are stored in the shell's shared action set, and the
// sidebar buttons in the corner toggle those same actions, so the View menu has to be built before
// the corner. The line selector sits between the last menu and the corner and depends on both.
QAction* addEntry(QMenu* menu, const QString& text, const QKeySequence& shortcut = {})
{
    QAction* action = menu->addAction(text);
    if (!shortcut.isEmpty()) {
        // Qt's default shortcut context reacts only while the action's own window is active. The
        // application context is what lets the keys work from the other view windows.
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    return action;
}

}  // namespace

// Meant to run once, since each call would add all the menus again. The command modules, shell
// panels and cursor bridge must already exist, because their entries and slots are used right
// away.
void MainWindow::setupMenuBar()
{
    QMenuBar* bar = menuBar();
    // A reference, not a copy: the actions stored through it below are the ones the shell panels
    // see.
    mainwindow::ShellActions& shell = shellPanels().actions();

    QMenu* project = bar->addMenu(tr("&Project"));
    // Object names are not translated, so the menu can be found by name in any language, unlike by
    // its title.
    project->setObjectName(QStringLiteral("ProjectMenu"));
    commandModules().projectCommands().addFolderExplorerEntry(project);
    commandModules().utilityCommands().addNewProjectEntry(project);
    commandModules().projectCommands().addOpenProjectEntry(project);
    commandModules().subProjects().addManageEntry(project);
    commandModules().importCommands().addProjectMenuEntries(project);
    (new mainwindow::DrillingCommands(commandModules().context(), commandModules().registry(), this))->addEntry(project);
    commandModules().projectDialogCommands().addDemEntry(project);
    commandModules().packagerCommands().addPackagerEntry(project);
    commandModules().projectCommands().addRebuildIndexEntry(project);
    // The submenu is created at this point to hold its place among the project entries; the
    // snapshot commands then fill it.
    QMenu* snapshot = project->addMenu(tr("Snapshot"));
    (new mainwindow::SnapshotCommands(commandModules().context(), commandModules().registry(), this))->addEntries(snapshot);
    commandModules().projectDialogCommands().addDetailsEntry(project);
    commandModules().settingsCommands().addSettingsEntry(project);
    // Explicit, as some platforms bind no standard Quit key; closing runs the usual close checks.
    QAction* quit = addEntry(project, tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setObjectName(QStringLiteral("actionQuit"));
    // On macOS this role moves the entry to the application menu, where users expect Quit.
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("ViewMenu"));
    commandModules().projectCommands().addSubProjectStepEntries(view);
    view->addSeparator();
    shell.profile = addEntry(view, tr("&Profile"), QKeySequence(Qt::CTRL | Qt::Key_P));
    shell.section = addEntry(view, tr("&Section"), QKeySequence(Qt::CTRL | Qt::Key_S));
    shell.linePlot = addEntry(view, tr("&Line Plot"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    shell.linePlot->setToolTip(tr("Stacked line plots of Core, Aux, Digitised and Tau channels for the current line"));
    // Menus don't show tool tips by default, so the same text also serves as status tip, which the
    // status bar shows while the entry is highlighted.
    shell.linePlot->setStatusTip(shell.linePlot->toolTip());
    shell.lineContext = addEntry(view, tr("Line context map"));
    shell.panelOrder = addEntry(view, tr("Set panel &order..."));
    view->addSeparator();
    commandModules().sectionDisplayCommands().addFitEntries(view);
    commandModules().lineOrderCommands().addStepEntries(view);
    view->addSeparator();
    shell.showLeftPanel = addEntry(view, tr("Show &LHS panel"));
    shell.showRightPanel = addEntry(view, tr("Show &RHS panel"));
    // The panel order entry is left out because it opens a dialog and has no on or off state.
    for (QAction* action : {shell.profile, shell.section, shell.linePlot, shell.lineContext,
                            shell.showLeftPanel, shell.showRightPanel})
        action->setCheckable(true);
    // The panel entries use triggered, which fires when the user activates them but not when code
    // calls setChecked. Updating a check mark to match its panel therefore doesn't toggle the
    // panel again.
    connect(shell.profile, &QAction::triggered, &shellPanels(), &mainwindow::WindowShellPanels::toggleProfilePanel);
    connect(shell.section, &QAction::triggered, &shellPanels(), &mainwindow::WindowShellPanels::toggleSectionPanel);
    connect(shell.linePlot, &QAction::triggered, &shellPanels(), &mainwindow::WindowShellPanels::toggleLinePlotPanel);
    connect(shell.lineContext, &QAction::triggered, &shellPanels(), &mainwindow::WindowShellPanels::toggleLineContextPanel);
    connect(shell.panelOrder, &QAction::triggered, &shellPanels(), &mainwindow::WindowShellPanels::showPanelOrderDialog);
    using Collapse = void (mainwindow::WindowShellPanels::*)(bool);
    // The side panels use toggled instead, because the corner buttons call toggle(), which emits
    // toggled but not triggered. The check means shown while the slots take collapsed, hence the
    // negation: checking the left entry calls setSectionLeftPanelCollapsed(false).
    for (const auto& [action, collapse] : {std::pair<QAction*, Collapse>{shell.showLeftPanel, &mainwindow::WindowShellPanels::setSectionLeftPanelCollapsed},
                                           std::pair<QAction*, Collapse>{shell.showRightPanel, &mainwindow::WindowShellPanels::setSectionRightPanelCollapsed}})
        connect(action, &QAction::toggled, this, [this, collapse](bool checked) {
            (shellPanels().*collapse)(!checked);
            // The checks are matched and the state is stored only after the panel has changed, so
            // both see the new layout. Qt emits toggled only on a real change, so setting a check
            // to the value it already has doesn't run this handler again.
            shellPanels().syncViewActionChecks();
            shellPanels().persistFixedShellState();
        });

    QMenu* processing = bar->addMenu(tr("P&rocessing"));
    processing->setObjectName(QStringLiteral("ProcessingMenu"));
    // One object serves both entries, so it is kept in a variable; the single-entry commands below
    // are created and used in one expression.
    auto* temUpdates = new mainwindow::TemUpdateCommands(commandModules().context(), commandModules().registry(), this);
    temUpdates->addDataEntry(processing);
    temUpdates->addTimesEntry(processing);
    (new mainwindow::DecayAnalysisCommands(commandModules().context(), commandModules().registry(), this))->addEntry(processing);
    (new mainwindow::GridSampleCommands(commandModules().context(), commandModules().registry(), this))->addEntry(processing);
    commandModules().lineOrderCommands().addReorderEntry(processing);
    (new mainwindow::ReassignStationsCommands(commandModules().context(), commandModules().registry(), this))->addEntry(processing);
    (new mainwindow::LineDirectionsCommands(commandModules().context(), commandModules().registry(), this))->addEntry(processing);
    (new mainwindow::UpdateDigitisingCommands(commandModules().context(), commandModules().registry(), this))->addEntry(processing);
    commandModules().calculateFieldsCommands().addEntry(processing);
    (new mainwindow::DoiCommands(commandModules().context(), commandModules().registry(), commandModules().subProjects(), this))->addEntry(processing);

    QMenu* exports = bar->addMenu(tr("&Export"));
    exports->setObjectName(QStringLiteral("ExportMenu"));
    (new mainwindow::PlanSliceCommands(commandModules().context(), commandModules().registry(), this))->addEntry(exports);
    (new mainwindow::TauExportCommands(commandModules().context(), commandModules().registry(), [this] { commandModules().viewSettingsCommands().tauSettingsEdited(); }, this))
        ->addEntry(exports);
    commandModules().planGridExportCommands().addPlanGridsEntry(exports);
    (new mainwindow::SectionGridCommands(commandModules().context(), commandModules().registry(), this))->addEntry(exports);
    (new mainwindow::SectionMapCommands(commandModules().context(), commandModules().registry(), this))->addEntry(exports);
    (new mainwindow::CdiSectionViewCommands(commandModules().context(), commandModules().registry(), this))->addEntry(exports);
    // These commands are registered with the modules, not just parented to the window, so that
    // other code can reach them through the accessor. Registration must come first, as the next
    // line already uses that accessor.
    commandModules().setGdfExportCommands(new mainwindow::GdfExportCommands(commandModules().context(), commandModules().registry(), this));
    commandModules().gdfExportCommands()->addEntry(exports);
    // The flight path entry comes from the same object as the plan grids entry above; it is added
    // separately to keep its place after the GDF export.
    commandModules().planGridExportCommands().addFlightPathEntry(exports);
    exports->addSeparator();
    commandModules().archiveExportCommands().addEntry(exports);

    QMenu* tools = bar->addMenu(tr("&Tools"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    commandModules().utilityCommands().addExternalApplicationEntry(tools);
    tools->addSeparator();
    QAction* cursorBridgeAction = addEntry(tools, tr("Cursor Bridge"));
    // The bridge gets the action itself, while the settings action below is kept in the window's
    // state.
    cursorBridge().setCursorBridgeAction(cursorBridgeAction);
    cursorBridgeAction->setCheckable(true);
    cursorBridgeAction->setToolTip(tr("Enable or disable the local HTTP cursor bridge used by external integrations."));
    // With toggled, a check changed by code reaches the bridge too, not only a click on the entry.
    connect(cursorBridgeAction, &QAction::toggled, &cursorBridge(), &mainwindow::WindowCursorBridge::setCursorBridgeEnabled);
    d->m_cursorBridgeSettingsAction = addEntry(tools, tr("Cursor Bridge Settings..."));
    connect(d->m_cursorBridgeSettingsAction, &QAction::triggered, &cursorBridge(), &mainwindow::WindowCursorBridge::showCursorBridgeSettings);
    tools->addSeparator();
    commandModules().tileDiagnosticsCommands().addEntry(tools);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    // The selector is placed from this action's geometry in the bar, so Help has to stay the last
    // menu. If its title ends at pixel 300, the selector starts at 300 + 1 + 12 = 313.
    d->m_helpMenuAction = help->menuAction();
    d->m_menuBarLineSelector.build(bar, d->m_helpMenuAction, commandModules().subProjects());
    commandModules().utilityCommands().addHelpMenuEntries(help);

    auto* corner = new QWidget(bar);
    // The selector ends before the corner widget, so the window must also see the corner's moves
    // and resizes. The selector's build step installs the same filter on the bar.
    corner->installEventFilter(this);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    cornerLayout->setSpacing(2);
    // The buttons show only an icon, so the tip doubles as the accessible name that a screen
    // reader can announce. Each button is appended to the layout, so the order of the calls is the
    // order from left to right.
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
    shell.menuBarLeftPanels = makeButton("TessaronMenuBarLeftPanels", tr("Show or hide left sidebar"));
    // The button toggles the View action instead of the panel, so the check mark, the panel and
    // the stored state all change along one path.
    connect(shell.menuBarLeftPanels, &QToolButton::clicked, shell.showLeftPanel, &QAction::toggle);
    shell.menuBarRightPanels = makeButton("TessaronMenuBarRightPanels", tr("Show or hide right sidebar"));
    connect(shell.menuBarRightPanels, &QToolButton::clicked, shell.showRightPanel, &QAction::toggle);
    QToolButton* clipboard = makeButton("TessaronMenuBarClipboard", tr("Clipboard"));
    // With an instant popup a press opens the menu directly, so no click handler is connected. The
    // button doesn't take ownership of the menu it is given.
    clipboard->setPopupMode(QToolButton::InstantPopup);
    clipboard->setMenu(commandModules().clipboardCommands().buildClipboardMenu(this));
    ui::applyThemedIcon(clipboard, QStringLiteral(":/app/icons/clipboard-copy.svg"));
    QToolButton* theme = makeButton("TessaronMenuBarTheme", tr("Theme"));
    theme->setAccessibleName(QString());
    theme->setPopupMode(QToolButton::InstantPopup);
    theme->setMenu(commandModules().utilityCommands().buildThemeMenu(this));
    ui::applyThemedIcon(theme, QStringLiteral(":/app/icons/digitise-palette.svg"));
    // The corner's left edge limits the selector. With that edge at 1200 and the selector starting
    // at 313, 1200 - 313 - 8 = 879 pixels are free, so the width is capped at 280, or at 560 while
    // the sub-project choice shows.
    bar->setCornerWidget(corner, Qt::TopRightCorner);
}
