// The menu bar: six menus whose shortcuts work from any view window, and the corner buttons
// (side panels, clipboard copies, theme). Each entry only forwards to its handler.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/CalculateFieldsCommand.h"

#include "mainwindow/LineOrder.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/CheckableMenuAction.h"
#include "ui/common/widgets/DebugDialog.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/DockPanel.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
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

// An entry whose command belongs to a part of the program not in this window yet.
void addPendingEntry(QMenu* menu, const QString& text, const char* objectName = nullptr)
{
    QAction* action = menu->addAction(text);
    if (objectName)
        action->setObjectName(QString::fromLatin1(objectName));
    action->setEnabled(false);
}

}  // namespace

void MainWindow::setupMenuBar()
{
    QMenuBar* bar = menuBar();

    QMenu* project = bar->addMenu(tr("&Project"));
    project->setObjectName(QStringLiteral("ProjectMenu"));
    connect(addEntry(project, tr("Folder Explorer")), &QAction::triggered, this, &MainWindow::handleOpenFolderExplorer);
    connect(addEntry(project, tr("New...")), &QAction::triggered, this, &MainWindow::handleNewProject);
    connect(addEntry(project, tr("Open Project...")), &QAction::triggered, this, &MainWindow::handleOpenRecentProject);
    addPendingEntry(project, tr("Manage subprojects..."));
    connect(addEntry(project, tr("Import...")), &QAction::triggered, this, &MainWindow::handleImportData);
    QAction* importSct = addEntry(project, tr("Import SCT Sections to New Project..."));
    importSct->setObjectName(QStringLiteral("actionImportSctSections"));
    connect(importSct, &QAction::triggered, this, &MainWindow::handleImportSctSections);
    addPendingEntry(project, tr("Drilling..."));
    addPendingEntry(project, tr("DEM..."));
    addPendingEntry(project, tr("Packager..."), "actionProjectPackager");
    connect(addEntry(project, tr("Rebuild index...")), &QAction::triggered, this, &MainWindow::handleRefreshProjectIndex);
    QMenu* snapshot = project->addMenu(tr("Snapshot"));
    addPendingEntry(snapshot, tr("Save..."));
    addPendingEntry(snapshot, tr("Restore..."));
    addPendingEntry(project, tr("Details..."));
    connect(addEntry(project, tr("&Settings...")), &QAction::triggered, this, &MainWindow::openSettings);

    QMenu* view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("ViewMenu"));
    // The sub-project selector enables these once it lists sub-projects.
    m_priorProjectAction = addEntry(view, tr("Prior Project"), QKeySequence(Qt::Key_F6));
    m_nextProjectAction = addEntry(view, tr("Next Project"), QKeySequence(Qt::Key_F7));
    m_priorProjectAction->setEnabled(false);
    m_nextProjectAction->setEnabled(false);
    connect(m_priorProjectAction, &QAction::triggered, this, &MainWindow::handlePriorProject);
    connect(m_nextProjectAction, &QAction::triggered, this, &MainWindow::handleNextProject);
    view->addSeparator();
    m_profileAction = addEntry(view, tr("&Profile"), QKeySequence(Qt::CTRL | Qt::Key_P));
    m_sectionAction = addEntry(view, tr("&Section"), QKeySequence(Qt::CTRL | Qt::Key_S));
    m_linePlotAction = addEntry(view, tr("&Line Plot"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    m_linePlotAction->setToolTip(tr("Stacked line plots of Core, Aux, Digitised and Tau channels for the current line"));
    m_linePlotAction->setStatusTip(m_linePlotAction->toolTip());
    m_lineContextAction = addEntry(view, tr("Line context map"));
    m_panelOrderAction = addEntry(view, tr("Set panel &order..."));
    view->addSeparator();
    QAction* fitAll = addEntry(view, tr("Fit All &Sections"), QKeySequence(Qt::Key_F2));
    fitAll->setToolTip(tr("Fit all visible CDI sections"));
    connect(fitAll, &QAction::triggered, this, &MainWindow::handleFitAllSections);
    QAction* fitCurrent = addEntry(view, tr("Fit Current Section"), QKeySequence(Qt::ALT | Qt::Key_F2));
    fitCurrent->setToolTip(tr("Fit only the current CDI section"));
    connect(fitCurrent, &QAction::triggered, this, [this] { m_neighbours.sections->fitCurrentSection(); });
    connect(addEntry(view, tr("Previous Line"), QKeySequence(Qt::Key_F3)), &QAction::triggered, this,
            &MainWindow::selectPreviousLine);
    connect(addEntry(view, tr("Next Line"), QKeySequence(Qt::Key_F4)), &QAction::triggered, this,
            &MainWindow::selectNextLine);
    m_autoFitAction = addEntry(view, tr("Auto fit"));
    m_autoFitAction->setCheckable(true);
    m_autoFitAction->setToolTip(
        tr("When enabled, F3/F4 line changes apply Fit All Sections to the new line before linked views update."));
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
    connect(m_showLeftPanelAction, &QAction::toggled, this, &MainWindow::handleShowLeftPanelToggled);
    connect(m_showRightPanelAction, &QAction::toggled, this, &MainWindow::handleShowRightPanelToggled);

    QMenu* processing = bar->addMenu(tr("P&rocessing"));
    processing->setObjectName(QStringLiteral("ProcessingMenu"));
    addPendingEntry(processing, tr("Update TEM Data..."));
    addPendingEntry(processing, tr("Update TEM Times..."));
    addPendingEntry(processing, tr("Decay Analysis..."));
    addPendingEntry(processing, tr("Grid Sample..."));
    m_reorderLinesAction = processing->addAction(tr("Reorder Lines..."));
    m_reorderLinesAction->setEnabled(false);
    connect(m_reorderLinesAction, &QAction::triggered, this, [this] { lineOrder().handleReorderLines(); });
    addPendingEntry(processing, tr("Reassign Stations..."));
    addPendingEntry(processing, tr("Line Directions..."), "actionLineDirections");
    addPendingEntry(processing, tr("Update Digitising..."));
    connect(addEntry(processing, tr("Calculate Fields...")), &QAction::triggered, this,
            [this] { mainwindow::openCalculateFields(*this); });
    addPendingEntry(processing, tr("DOI Analysis..."), "ConductivityDoiAction");

    QMenu* exports = bar->addMenu(tr("&Export"));
    exports->setObjectName(QStringLiteral("ExportMenu"));
    for (const QString& text : {tr("CDI Slices..."), tr("Tau..."), tr("Plan Grids..."), tr("Sections..."),
                                tr("Layout..."), tr("CDI Section View (TIFF)..."), tr("GDF..."), tr("Flight path...")})
        addPendingEntry(exports, text);
    exports->addSeparator();
    addPendingEntry(exports, tr("Project Archive..."));

    QMenu* tools = bar->addMenu(tr("&Tools"));
    tools->setObjectName(QStringLiteral("ToolsMenu"));
    QAction* external = addEntry(tools, tr("External Application..."));
    external->setObjectName(QStringLiteral("ExternalApplicationAction"));
    connect(external, &QAction::triggered, this, &MainWindow::handleLaunchExternalApplication);
    tools->addSeparator();
    m_cursorBridgeAction = addEntry(tools, tr("Cursor Bridge"));
    m_cursorBridgeAction->setCheckable(true);
    m_cursorBridgeAction->setToolTip(tr("Enable or disable the local HTTP cursor bridge used by external integrations."));
    connect(m_cursorBridgeAction, &QAction::toggled, this, &MainWindow::setCursorBridgeEnabled);
    m_cursorBridgeSettingsAction = addEntry(tools, tr("Cursor Bridge Settings..."));
    connect(m_cursorBridgeSettingsAction, &QAction::triggered, this, &MainWindow::showCursorBridgeSettings);
    tools->addSeparator();
    m_tileDiagnosticsAction = addEntry(tools, tr("Tile diagnostics..."));
    connect(m_tileDiagnosticsAction, &QAction::triggered, this, &MainWindow::showTileDiagnostics);

    QMenu* help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("HelpMenu"));
    m_helpMenuAction = help->menuAction();
    buildMenuBarLineSelector(bar);
    QAction* offline = addEntry(help, tr("Help"));
    offline->setObjectName(QStringLiteral("actionOfflineHelp"));
    offline->setVisible(false);
    connect(offline, &QAction::triggered, this, &MainWindow::handleOfflineHelp);
    QAction* online = addEntry(help, tr("Online help"));
    online->setObjectName(QStringLiteral("actionOnlineHelp"));
    online->setVisible(false);
    connect(online, &QAction::triggered, this, &MainWindow::handleOnlineHelp);
    help->addSeparator()->setVisible(false);
    connect(addEntry(help, tr("Contents"), QKeySequence(Qt::Key_F1)), &QAction::triggered, this,
            &MainWindow::showHelpContentsDialog);
    help->addSeparator();
    QAction* debug = addEntry(help, tr("Debug..."));
    debug->setObjectName(QStringLiteral("actionDebug"));
    connect(debug, &QAction::triggered, this, &MainWindow::handleShowDebugDialog);
    connect(addEntry(help, tr("About Tessaron...")), &QAction::triggered, this, &MainWindow::showAboutDialog);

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
    connect(m_menuBarLeftPanels, &QToolButton::clicked, this, &MainWindow::handleLeftPanelsButtonClicked);
    m_menuBarRightPanels = makeButton("TessaronMenuBarRightPanels", tr("Show or hide right sidebar"));
    connect(m_menuBarRightPanels, &QToolButton::clicked, this, &MainWindow::handleRightPanelsButtonClicked);
    QToolButton* clipboard = makeButton("TessaronMenuBarClipboard", tr("Clipboard"));
    clipboard->setPopupMode(QToolButton::InstantPopup);
    clipboard->setMenu(buildClipboardMenu());
    ui::applyThemedIcon(clipboard, QStringLiteral(":/app/icons/clipboard-copy.svg"));
    QToolButton* theme = makeButton("TessaronMenuBarTheme", tr("Theme"));
    theme->setAccessibleName(QString());
    theme->setPopupMode(QToolButton::InstantPopup);
    theme->setMenu(buildThemeMenu());
    ui::applyThemedIcon(theme, QStringLiteral(":/app/icons/digitise-palette.svg"));
    bar->setCornerWidget(corner, Qt::TopRightCorner);
}

QMenu* MainWindow::buildClipboardMenu()
{
    auto* menu = new QMenu(tr("Clipboard"), this);
    menu->setObjectName(QStringLiteral("TessaronClipboardMenu"));
    connect(menu->addAction(tr("Main window (current view)")), &QAction::triggered, this,
            &MainWindow::handleCopyMainWindowToClipboard);
    connect(menu->addAction(tr("Section")), &QAction::triggered, this, &MainWindow::handleCopySectionViewToClipboard);
    connect(menu->addAction(tr("Section aux legend")), &QAction::triggered, this,
            &MainWindow::handleCopySectionAuxLegendToClipboard);
    connect(menu->addAction(tr("Map")), &QAction::triggered, this, &MainWindow::handleCopyMapViewToClipboard);
    connect(menu->addAction(tr("Profile")), &QAction::triggered, this, &MainWindow::handleCopyProfileViewToClipboard);
    connect(menu->addAction(tr("Profile legend")), &QAction::triggered, this,
            &MainWindow::handleCopyProfileLegendToClipboard);
    connect(menu->addAction(tr("Decay")), &QAction::triggered, this, &MainWindow::handleCopyDecayViewToClipboard);
    QMenu* section = menu->addMenu(tr("Section colourbar"));
    connect(section->addAction(tr("Horizontal")), &QAction::triggered, this,
            &MainWindow::handleCopySectionColourbarHorizontal);
    connect(section->addAction(tr("Vertical")), &QAction::triggered, this,
            &MainWindow::handleCopySectionColourbarVertical);
    QMenu* map = menu->addMenu(tr("Map colourbar"));
    connect(map->addAction(tr("Horizontal")), &QAction::triggered, this, &MainWindow::handleCopyMapColourbarHorizontal);
    connect(map->addAction(tr("Vertical")), &QAction::triggered, this, &MainWindow::handleCopyMapColourbarVertical);
    menu->addSeparator();
    m_lightThemeOnCopyAction = menu->addAction(tr("Light theme on copy"));
    m_lightThemeOnCopyAction->setCheckable(true);
    m_lightThemeOnCopyAction->setChecked(
        io().value(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), false).toBool());
    connect(m_lightThemeOnCopyAction, &QAction::toggled, this, &MainWindow::handleLightThemeOnCopyToggled);
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::syncLightThemeOnCopyAction);
    return menu;
}

// The four theme choices: one menu, opened from the menu bar's corner button.
QMenu* MainWindow::buildThemeMenu()
{
    auto* menu = new QMenu(tr("Theme"), this);
    menu->setObjectName(QStringLiteral("TessaronThemeMenu"));
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const QString texts[] = {tr("System"), tr("Fusion (System colours)"), tr("Light"), tr("Dark")};
    void (MainWindow::*handlers[])() = {&MainWindow::handleThemeModeSystem, &MainWindow::handleThemeModeFusionSystem,
                                        &MainWindow::handleThemeModeLight, &MainWindow::handleThemeModeDark};
    const QList<QString>& values = mainwindow::themeMenuValues();
    for (int i = 0; i < 4; ++i) {
        m_themeActions[i] = ui::addCheckableMenuAction(menu, group, texts[i], values.at(i));
        connect(m_themeActions[i], &QAction::triggered, this, handlers[i]);
    }
    connect(menu, &QMenu::aboutToShow, this, &MainWindow::syncThemeModeActions);
    return menu;
}

// --- Handlers ------------------------------------------------------------------------------------

void MainWindow::handleOpenFolderExplorer()
{
    openProjectFolderInExplorer();
}

void MainWindow::handleNewProject()
{
    startNewProjectInstance();
}

void MainWindow::handleShowLeftPanelToggled(bool checked)
{
    setSectionLeftPanelCollapsed(!checked);
    syncViewActionChecks();
    persistFixedShellState();
}

void MainWindow::handleShowRightPanelToggled(bool checked)
{
    setSectionRightPanelCollapsed(!checked);
    syncViewActionChecks();
    persistFixedShellState();
}

void MainWindow::handleLaunchExternalApplication()
{
    startExternalApplication();
}

void MainWindow::handleOfflineHelp()
{
    showHelpWindow();
}

void MainWindow::handleOnlineHelp()
{
    openOnlineHelp();
}

void MainWindow::handleShowDebugDialog()
{
    ui::DebugDialog dialog(this);
    dialog.exec();
}

void MainWindow::handleFitAllSections()
{
    m_neighbours.sections->fitVisibleSections();
}

void MainWindow::handleLeftPanelsButtonClicked()
{
    if (m_showLeftPanelAction)
        m_showLeftPanelAction->toggle();
}

void MainWindow::handleRightPanelsButtonClicked()
{
    if (m_showRightPanelAction)
        m_showRightPanelAction->toggle();
}

void MainWindow::handleCopyMainWindowToClipboard()
{
    copyWidgetSnapshot(this, tr("Copied main window to clipboard"), tr("Unable to copy main window"), true);
}

void MainWindow::handleCopySectionViewToClipboard()
{
    // The section panel holds the slots in the fixed shell and inside the workspace dock alike.
    copyWidgetSnapshot(m_sectionPanel, tr("Copied section view to clipboard"), tr("Unable to copy section view"), false);
}

void MainWindow::handleCopySectionAuxLegendToClipboard()
{
    copySectionAuxiliaryLegend();
}

void MainWindow::handleCopyMapViewToClipboard()
{
    QWidget* target = m_mapDock ? m_mapDock->widget() : nullptr;
    if (!target)
        target = m_planMapWindow;
    copyWidgetSnapshot(target, tr("Copied map view to clipboard"), tr("Unable to copy map view"), false);
}

void MainWindow::handleCopyProfileViewToClipboard()
{
    copyWidgetSnapshot(m_profileWindow, tr("Copied profile view to clipboard"), tr("Unable to copy profile view"),
                       false);
}

void MainWindow::handleCopyProfileLegendToClipboard()
{
    copyProfileLegend();
}

void MainWindow::handleCopyDecayViewToClipboard()
{
    QWidget* decay = m_profileWindow ? m_profileWindow->findChild<QWidget*>(QStringLiteral("ProfileDecayPlot")) : nullptr;
    copyWidgetSnapshot(decay, tr("Copied decay view to clipboard"), tr("Unable to copy decay view"), false);
}

void MainWindow::handleCopySectionColourbarHorizontal()
{
    copySectionColourbar(true);
}

void MainWindow::handleCopySectionColourbarVertical()
{
    copySectionColourbar(false);
}

void MainWindow::handleCopyMapColourbarHorizontal()
{
    copyMapColourbar(true);
}

void MainWindow::handleCopyMapColourbarVertical()
{
    copyMapColourbar(false);
}

void MainWindow::handleLightThemeOnCopyToggled(bool checked)
{
    io().setValue(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), checked);
}

void MainWindow::syncLightThemeOnCopyAction()
{
    if (!m_lightThemeOnCopyAction)
        return;
    const bool blocked = m_lightThemeOnCopyAction->blockSignals(true);
    m_lightThemeOnCopyAction->setChecked(
        io().value(settings::Scope::Application, QString(settings::keys::LightThemeOnCopy), false).toBool());
    m_lightThemeOnCopyAction->blockSignals(blocked);
}

void MainWindow::handleThemeModeSystem()
{
    setThemeMode(QStringLiteral("system"));
}

void MainWindow::handleThemeModeFusionSystem()
{
    setThemeMode(QStringLiteral("fusion-system"));
}

void MainWindow::handleThemeModeLight()
{
    setThemeMode(QStringLiteral("light"));
}

void MainWindow::handleThemeModeDark()
{
    setThemeMode(QStringLiteral("dark"));
}

void MainWindow::syncThemeModeActions()
{
    syncThemeMenu();
}
