// The grid window's frame: menus, corner buttons, tool panels, status bar, the left and right
// panels, the layout section and the stored layout.

#include "grid/widgets/TilvaneWindow.h"
#include "grid/widgets/GridContourPanel.h"

#include "grid/widgets/GridProbeState.h"

#include "grid/widgets/GridWindowHelpers.h"
#include "gridrecord/GridWindowRules.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "settings/NavigationSettingsDialog.h"
#include "ui/common/widgets/CheckableMenuAction.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/StatusBarMessages.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/ThemedIcons.h"
#include "ui/common/widgets/WheelInputGuard.h"
#include "ui/dock/AutoHidePanels.h"
#include "ui/dock/DockWorkspace.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tilvane/ keys are read and written through settingValue and setSettingValue, while the two
// appearance/ keys belong to the application scope. Changing the text of a key cuts users off from
// the value already stored under the old one.
const QString kLeftPanelKey = QStringLiteral("tilvane/leftPanelVisible");
const QString kRightPanelKey = QStringLiteral("tilvane/rightPanelVisible");
const QString kAutoHideKey = QStringLiteral("tilvane/autoHideState");
const QString kLayoutModeKey = QStringLiteral("tilvane/layoutMode");
const QString kLayoutCountKey = QStringLiteral("tilvane/layoutCount");
const QString kThemeKey = QStringLiteral("appearance/tilvane/themeMode");
const QString kLightThemeOnCopyKey = QStringLiteral("appearance/lightThemeOnCopy");
// The side a panel is given in addPanel is the side that later setPanelsOpen and isPanelOpen calls
// have to name, so both constants are used for adding, opening and querying alike.
constexpr int kLeftSide = 0;
constexpr int kRightSide = 1;

// Looks the store up at each call instead of keeping a reference at namespace scope, so loading
// this file does not touch the AppSettings singleton during static initialisation.
settings::SettingsIO& io()
{
    return settings::AppSettings::instance().io();
}

// Hands back two things: the widget, which the caller adds to its own layout, and through the out
// parameter the layout to fill with buttons. The pointer is written without a test, so it must not
// be null. The margins are zero so that a row lines up with its neighbours in a section.
QWidget* row(QWidget* parent, QHBoxLayout** layout, int spacing = 6)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    *layout = h;
    return w;
}

}  // namespace

// Builds in stages with two early ends. Every window gets the refresh action, a window without a
// menu bar stops there, and an embedded one stops before the corner buttons. The clipboard and
// theme members are therefore set only in a standalone window with a menu bar, and code that uses
// them elsewhere has to test for null.
void TilvaneWindow::buildMenus()
{
    m_refreshAction = new QAction(QStringLiteral("&Refresh"), this);
    m_refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    m_refreshAction->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_refreshAction, &QAction::triggered, this, &TilvaneWindow::refreshWorkingFolder);
    // A QAction's shortcut works only once the action belongs to a widget. Adding it to the window
    // keeps F5 alive when showMenuBar is off and no menu holds the action.
    addAction(m_refreshAction);
    if (!m_options.showMenuBar)
        return;

    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open\u2026"), this, &TilvaneWindow::addGridFiles);
    file->addAction(QStringLiteral("Save grids to\u2026"), this, &TilvaneWindow::saveGridsTo);
    file->addAction(QStringLiteral("Export GeoTIFF\u2026"), this, &TilvaneWindow::handleExportGeoTiff);
    file->addAction(QStringLiteral("Copy view to clipboard"), this, &TilvaneWindow::copyViewToClipboard);
    file->addAction(QStringLiteral("Defaults\u2026"), this, &TilvaneWindow::showDefaultsDialog);
    file->addAction(QStringLiteral("Navigation settings..."), this,
                    [this] { settings::openSystemNavigationSettings(this); });
    // The same action object goes into File here and into View in a standalone window, so F5 stays
    // bound to one action wherever its menu entry is shown.
    if (m_options.embedded)
        file->addAction(m_refreshAction);
    file->addAction(QStringLiteral("Show Folder in File Manager"), this, &TilvaneWindow::handleFolderExplorer);
    if (!m_options.embedded)
        file->addAction(QStringLiteral("Details\u2026"), this, &TilvaneWindow::showGridDetails);

    QMenu* processing = bar->addMenu(QStringLiteral("&Processing"));
    processing->addAction(QStringLiteral("&Range Clipping\u2026"), this, &TilvaneWindow::handleProcessingRangeClipping);
    processing->addAction(QStringLiteral("&Clipping\u2026"), this, &TilvaneWindow::handleProcessingPolygonClipping);

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    if (!m_options.embedded) {
        // Embedded windows get none of these keys. With the application context a key works from
        // the program's other windows too, not just while this one is active.
        const std::pair<QString, Qt::Key> keyed[] = {{QStringLiteral("Reset view"), Qt::Key_F2},
                                                     {QStringLiteral("Previous Grid"), Qt::Key_F3},
                                                     {QStringLiteral("Next Grid"), Qt::Key_F4}};
        for (const auto& [text, key] : keyed) {
            QAction* action = view->addAction(text);
            action->setShortcut(QKeySequence(key));
            action->setShortcutContext(Qt::ApplicationShortcut);
            addAction(action);
            // F2 resets the view; the other two keys share one handler, where F3 gives -1 and F4
            // gives 1. The key is copied into the lambda because the array is gone by the time the
            // action fires.
            if (key == Qt::Key_F2)
                connect(action, &QAction::triggered, this, &TilvaneWindow::resetViewToGrids);
            else
                connect(action, &QAction::triggered, this, [this, key] { selectAdjacentGrid(key == Qt::Key_F3 ? -1 : 1); });
        }
        view->addAction(m_refreshAction);
        view->addSeparator();
    }
    view->addAction(QStringLiteral("Reset Layout"), this, &TilvaneWindow::resetLayout);
    view->addAction(QStringLiteral("Auto-hide All Tools"), this, &TilvaneWindow::autoHideAllTools);
    view->addAction(QStringLiteral("Pin All Tools"), this, &TilvaneWindow::pinAllTools);
    view->addSeparator();
    view->addAction(QStringLiteral("Save viewpoint\u2026"), this, &TilvaneWindow::handleSaveViewpoint);
    view->addAction(QStringLiteral("Load viewpoint\u2026"), this, &TilvaneWindow::handleLoadViewpoint);
    m_historyMenu = view->addMenu(QStringLiteral("History"));
    // The submenu is left empty here and built each time it is about to open, so the list does not
    // have to be kept up to date in between.
    connect(m_historyMenu, &QMenu::aboutToShow, this, &TilvaneWindow::buildRecentViewpointsMenu);

    if (m_options.embedded)
        return;

    m_menuBarCorner = new QWidget(bar);
    auto* corner = new QHBoxLayout(m_menuBarCorner);
    corner->setContentsMargins(0, 0, 0, 0);
    corner->setSpacing(2);
    m_menuBarLeftToggle = makePanelToggle(m_menuBarCorner, QStringLiteral("TilvaneMenuBarToggleLeftPanel"), true);
    m_menuBarRightToggle = makePanelToggle(m_menuBarCorner, QStringLiteral("TilvaneMenuBarToggleRightPanel"), false);
    corner->addWidget(m_menuBarLeftToggle);
    corner->addWidget(m_menuBarRightToggle);

    m_clipboardButton = new QToolButton(m_menuBarCorner);
    m_clipboardButton->setObjectName(QStringLiteral("TilvaneMenuBarClipboard"));
    m_clipboardButton->setAutoRaise(true);
    m_clipboardButton->setPopupMode(QToolButton::InstantPopup);
    m_clipboardButton->setToolTip(QStringLiteral("Clipboard"));
    m_clipboardMenu = new QMenu(m_clipboardButton);
    m_clipboardMenu->addAction(QStringLiteral("Current view"), this, &TilvaneWindow::copyViewToClipboard);
    m_clipboardMenu->addAction(QStringLiteral("Current view - transparent"), this,
                               &TilvaneWindow::copyTransparentViewToClipboard);
    m_clipboardMenu->addAction(QStringLiteral("Colourbar Horiz"), this,
                               [this] { copyColourBarSvgToClipboard(Qt::Horizontal); });
    m_clipboardMenu->addAction(QStringLiteral("Colourbar Vert"), this,
                               [this] { copyColourBarSvgToClipboard(Qt::Vertical); });
    m_clipboardMenu->addAction(QStringLiteral("Histogram"), this, &TilvaneWindow::copyHistogramSvgToClipboard);
    m_clipboardMenu->addSeparator();
    m_lightThemeOnCopyAction = m_clipboardMenu->addAction(QStringLiteral("Light theme on copy"));
    m_lightThemeOnCopyAction->setCheckable(true);
    m_lightThemeOnCopyAction->setChecked(lightThemeOnCopyEnabled());
    connect(m_lightThemeOnCopyAction, &QAction::toggled, this,
            [](bool on) { io().setValue(settings::Scope::Application, kLightThemeOnCopyKey, on); });
    // The setting is read again at each opening, so a change made elsewhere shows up. The blocker
    // keeps setChecked from emitting toggled, which would write the value just read straight back
    // to the store.
    connect(m_clipboardMenu, &QMenu::aboutToShow, this, [this] {
        const QSignalBlocker block(m_lightThemeOnCopyAction);
        m_lightThemeOnCopyAction->setChecked(lightThemeOnCopyEnabled());
    });
    m_clipboardButton->setMenu(m_clipboardMenu);
    corner->addWidget(m_clipboardButton);

    m_themeButton = new QToolButton(m_menuBarCorner);
    m_themeButton->setObjectName(QStringLiteral("TilvaneMenuBarTheme"));
    m_themeButton->setAutoRaise(true);
    m_themeButton->setPopupMode(QToolButton::InstantPopup);
    m_themeButton->setToolTip(QStringLiteral("Theme"));
    m_themeMenu = new QMenu(m_themeButton);
    m_themeGroup = new QActionGroup(m_themeMenu);
    m_themeGroup->setExclusive(true);
    const std::pair<const char*, const char*> themes[] = {
        {"System", "system"}, {"Fusion (System colours)", "fusion-system"}, {"Light", "light"}, {"Dark", "dark"}};
    // The id given to each action is what syncThemeMenu compares with the stored theme, so it must
    // be spelled the way normalisedThemeId returns it. A theme whose id differs would apply when
    // picked but show no tick.
    for (const auto& [text, id] : themes) {
        QAction* action =
            ui::addCheckableMenuAction(m_themeMenu, m_themeGroup, QString::fromLatin1(text), QString::fromLatin1(id));
        // This listens to triggered and not toggled: triggered comes from a user's choice, while
        // the setChecked calls in syncThemeMenu emit toggled alone and so do not apply the theme
        // again.
        connect(action, &QAction::triggered, this, [this, id = QString::fromLatin1(id)] { setThemeMode(id); });
    }
    connect(m_themeMenu, &QMenu::aboutToShow, this, &TilvaneWindow::syncThemeMenu);
    m_themeButton->setMenu(m_themeMenu);
    corner->addWidget(m_themeButton);

    bar->setCornerWidget(m_menuBarCorner, Qt::TopRightCorner);
    // The new toggles have no icon until this call. If m_toolPanels is not there yet, both sides
    // are drawn as closed, and buildToolPanelsAndStatusBar draws them again once the panels exist.
    updatePanelToggleIcons();
}

// The button is not checkable and is returned without an icon: updatePanelToggleIcons shows open
// or closed by choosing the picture. A toggle added in a new place must be kept in a member and
// listed there, or it stays blank.
QToolButton* TilvaneWindow::makePanelToggle(QWidget* parent, const QString& objectName, bool left)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(left ? QStringLiteral("Show/hide left panel") : QStringLiteral("Show/hide right panel"));
    if (left)
        connect(button, &QToolButton::clicked, this, &TilvaneWindow::toggleLeftPanel);
    else
        connect(button, &QToolButton::clicked, this, &TilvaneWindow::toggleRightPanel);
    return button;
}

// Works from the inside out: the side panels, then the view area, then the AutoHidePanels object
// that takes the workspace and becomes the central widget, and last the status bar. The left panel
// is built before createMapView assigns m_mapView, so the section builders cannot count on that
// view.
void TilvaneWindow::buildToolPanelsAndStatusBar()
{
    m_workspace = new QWidget(this);
    auto* workspaceLayout = new QHBoxLayout(m_workspace);
    workspaceLayout->setContentsMargins(0, 0, 0, 0);
    workspaceLayout->setSpacing(6);

    // setWidget makes the scroll area the owner of the content and reparents it. With a resizable
    // widget the content follows the area's width, so a section that is too wide is cut off, since
    // the sideways bar is switched off.
    auto scroller = [this](QWidget* content, const QString& name) {
        auto* scroll = new QScrollArea(m_workspace);
        scroll->setObjectName(name);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(content);
        return scroll;
    };
    m_leftPanel = buildLeftPanel(m_workspace);
    m_leftPanelScroll = scroller(m_leftPanel, QStringLiteral("TilvaneLeftPanelScroll"));
    // Wide enough for the colour mapping's button row; the scroll area never scrolls sideways.
    m_leftPanelScroll->setMinimumWidth(m_leftPanel->minimumSizeHint().width()
                                       + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // An embedded window gets no right panel. The rest of the class tests m_options.embedded or
    // m_rightPanelScroll before it touches that side. The scroll area's minimum of 280 is 16 more
    // than its content's 264, which leaves some width for a vertical bar.
    if (!m_options.embedded) {
        m_rightPanel = buildRightPanel(m_workspace);
        m_rightPanelScroll = scroller(m_rightPanel, QStringLiteral("TilvaneRightPanelScroll"));
        m_rightPanel->setMinimumWidth(264);
        m_rightPanelScroll->setMinimumWidth(280);
    }

    m_viewArea = new QWidget(m_workspace);
    auto* viewLayout = new QVBoxLayout(m_viewArea);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->setSpacing(4);
    // The toggles sit above the view only where there is no menu bar corner to hold them. An
    // embedded window gets neither of these and relies on the left toggles in its status bar.
    if (!m_options.embedded && !m_options.showMenuBar) {
        QHBoxLayout* toggles = nullptr;
        QWidget* toggleRow = row(m_viewArea, &toggles, 4);
        toggles->addStretch(1);
        m_viewToggleLeft = makePanelToggle(toggleRow, QStringLiteral("TilvaneToggleLeftPanel"), true);
        m_viewToggleRight = makePanelToggle(toggleRow, QStringLiteral("TilvaneToggleRightPanel"), false);
        toggles->addWidget(m_viewToggleLeft);
        toggles->addWidget(m_viewToggleRight);
        viewLayout->addWidget(toggleRow);
    }
    m_viewGridLayout = new QGridLayout;
    m_viewGridLayout->setContentsMargins(0, 0, 0, 0);
    m_viewGridLayout->setHorizontalSpacing(6);
    m_viewGridLayout->setVerticalSpacing(6);
    m_mapView = createMapView(m_viewArea);
    // fitViewsBesideOverlay and the grid overlay tick walk m_mapViews, not m_mapView, so a view
    // has to be in this list to follow them. The first view goes in cell 0, 0 of the grid layout.
    m_mapViews.append(m_mapView);
    m_viewGridLayout->addWidget(m_mapView, 0, 0);
    viewLayout->addLayout(m_viewGridLayout, 1);
    workspaceLayout->addWidget(m_viewArea, 1);

    m_toolPanels = new ui::AutoHidePanels(m_workspace, this);
    m_toolPanels->setObjectName(QStringLiteral("TilvaneToolPanels"));
    const QString icon = QStringLiteral(":/app/icons/grid-3x3-coloured.svg");
    m_toolPanels->addPanel(m_leftPanelScroll, QStringLiteral("Grid tools"), QStringLiteral("TilvaneTools"), icon,
                           kLeftSide);
    if (m_rightPanelScroll)
        m_toolPanels->addPanel(m_rightPanelScroll, QStringLiteral("Grid properties"),
                               QStringLiteral("TilvaneProperties"), icon, kRightSide);
    setCentralWidget(m_toolPanels);
    // m_toolPanels now holds both sides, so the icons can show the real state. Toggles that do not
    // exist yet are passed over, and the status bar's own are drawn by the second call at the end.
    updatePanelToggleIcons();
    // A tool panel slid open over the grids leaves them the rest of the view.
    connect(m_toolPanels->dockWorkspace(), &ui::DockWorkspace::overlayChanged, this,
            &TilvaneWindow::fitViewsBesideOverlay);

    // The label doubles as the sign that the status bar is already filled. On a repeat call the
    // method ends here, so the two button groups and the message area are not added a second time.
    if (m_cursorLabel)
        return;
    QStatusBar* status = statusBar();
    // Makes one tight button group. The widget goes out through the pointer, to be added to the
    // status bar, and the layout is returned so that buttons can be added to it.
    auto group = [this](QWidget** out) {
        auto* w = new QWidget(this);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        *out = w;
        return h;
    };
    QWidget* leftGroup = nullptr;
    QHBoxLayout* left = group(&leftGroup);
    m_statusLeftToggleLeftEdge = makePanelToggle(leftGroup, QStringLiteral("TilvaneStatusToggleLeftPanelLeftEdge"), true);
    left->addWidget(m_statusLeftToggleLeftEdge);
    if (!m_options.embedded) {
        m_statusRightToggleLeftEdge =
            makePanelToggle(leftGroup, QStringLiteral("TilvaneStatusToggleRightPanelLeftEdge"), false);
        left->addWidget(m_statusRightToggleLeftEdge);
    }
    const std::tuple<const char*, const char*, const char*> zoom[] = {
        {"Zoom out", "TilvaneStatusZoomOut", ":/app/icons/nav-zoom-out.svg"},
        {"Zoom in", "TilvaneStatusZoomIn", ":/app/icons/nav-zoom-in.svg"},
        {"Reset view", "TilvaneStatusFit", ":/app/icons/nav-fit.svg"}};
    for (const auto& [tip, name, path] : zoom) {
        auto* button = new QToolButton(leftGroup);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setToolTip(tr(tip));
        ui::applyThemedIcon(button, QString::fromLatin1(path));
        const QLatin1String id(name);
        // The object name picks the action, and a name that matches neither test gets the view
        // reset. Zoom in passes 0.7 and zoom out its reciprocal, about 1.43, so one click of each
        // multiplies out to 1 and leads back to the starting scale.
        if (id == QLatin1String("TilvaneStatusZoomOut"))
            connect(button, &QToolButton::clicked, this, [this] { zoomMainView(1.0 / 0.7); });
        else if (id == QLatin1String("TilvaneStatusZoomIn"))
            connect(button, &QToolButton::clicked, this, [this] { zoomMainView(0.7); });
        else
            connect(button, &QToolButton::clicked, this, &TilvaneWindow::resetViewToGrids);
        left->addWidget(button);
    }
    // Permanent widgets stand from left to right in the order they are added. The left group, the
    // cursor label, the message area and the right group must therefore be added in this order.
    status->addPermanentWidget(leftGroup, 0);

    m_cursorLabel = new QLabel(this);
    m_cursorLabel->setObjectName(QStringLiteral("TilvaneCursorLabel"));
    m_cursorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_cursorLabel->hide();
    status->addPermanentWidget(m_cursorLabel, 0);

    // The room between the groups shows the bar's messages: QStatusBar would paint them left of
    // the left group, where there is none.
    ui::StatusBarMessages* messages = ui::StatusBarMessages::install(status, -1, 1);
    messages->label()->setObjectName(QStringLiteral("TilvaneStatusBarPanelToggleSpacer"));
    messages->setReadout(m_cursorLabel);

    QWidget* rightGroup = nullptr;
    QHBoxLayout* right = group(&rightGroup);
    // The panel toggles are made a second time for the right end of the bar. Both copies call the
    // same slots and get their icon from updatePanelToggleIcons, so they cannot show different
    // states.
    m_statusLeftToggleRightEdge =
        makePanelToggle(rightGroup, QStringLiteral("TilvaneStatusToggleLeftPanelRightEdge"), true);
    right->addWidget(m_statusLeftToggleRightEdge);
    if (!m_options.embedded) {
        m_statusRightToggleRightEdge =
            makePanelToggle(rightGroup, QStringLiteral("TilvaneStatusToggleRightPanelRightEdge"), false);
        right->addWidget(m_statusRightToggleRightEdge);
    }
    status->addPermanentWidget(rightGroup, 0);
    updatePanelToggleIcons();
}

// The digitising section goes here in an embedded window and into the right panel in a standalone
// one, so a window builds it at most once. The grid files section fills many members that other
// methods use, such as m_gridTable and the previous and next buttons.
QWidget* TilvaneWindow::buildLeftPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("TilvaneLeftPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    if (m_options.digitisingEnabled && m_options.embedded)
        layout->addWidget(buildDigitisingPanel(panel));
    layout->addWidget(buildGridFilesPanel(panel));
    layout->addWidget(buildLayoutPanel(panel));
    layout->addWidget(buildColourMappingSection(panel));
    layout->addWidget(buildShadingSection(panel));
    layout->addWidget(buildNavigationPanel(panel));
    layout->addWidget(buildOverlaysPanel(panel));
    // The contour panel keeps working with this window, which it is given by reference. It has to
    // exist before the connect below, which tells it to look at the current grid again each time
    // loading finishes.
    m_contourPanel = new grid::GridContourPanel(*this);
    layout->addWidget(m_contourPanel->build(panel));
    connect(this, &TilvaneWindow::recordLoadingFinished, m_contourPanel, &grid::GridContourPanel::currentGridChanged);
    // The stretch takes up the spare height, so the sections stay packed at the top when some are
    // collapsed. The wheel guard is installed after that, on the finished panel.
    layout->addStretch(1);
    installWheelInputGuard(panel);
    return panel;
}

// The order of the builders matters. buildGridFileTable connects to m_gridFilterEdit, which
// buildGridFilterRow creates, so the filter row must come first. The visibility row creates the
// previous and next buttons that beginNavigationStep switches off.
ui::CollapsiblePanel* TilvaneWindow::buildGridFilesPanel(QWidget* parent)
{
    auto* section = new ui::CollapsiblePanel(QStringLiteral("Grid files"), parent);
    QVBoxLayout* content = section->contentLayout();
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(6);
    QWidget* host = section->contentWidget();

    content->addWidget(buildGridFilterRow(host));
    content->addWidget(buildGridFileTable(host));
    content->addWidget(buildGridVisibilityRow(host));
    addAdjacentGridShortcuts();
    // Without the timer there is no navigation lock: beginNavigationStep sees a null
    // m_navigationTimer and lets every step of an embedded window through.
    if (!m_options.embedded)
        createNavigationTimer();
    content->addWidget(buildGridActionRow(host));
    content->addWidget(buildAddRemoveGridsRow(host));
    return section;
}

// The name filter, the filter list's load and save, and the reset to the whole list.
QWidget* TilvaneWindow::buildGridFilterRow(QWidget* host)
{
    QHBoxLayout* filter = nullptr;
    QWidget* filterRow = row(host, &filter);
    // The edit's textChanged is not connected here but at the end of buildGridFileTable, because
    // refreshGridTable needs the table to be there.
    m_gridFilterEdit = new QLineEdit(filterRow);
    m_gridFilterEdit->setClearButtonEnabled(true);
    m_gridFilterEdit->setPlaceholderText(QStringLiteral("Filter grids (comma separated)"));
    m_loadFilterListButton = new QPushButton(QStringLiteral("Load..."), filterRow);
    m_loadFilterListButton->setToolTip(QStringLiteral("Load a text list and filter by matching .ers/.grd filenames"));
    m_saveGridListButton = new QPushButton(QStringLiteral("Save..."), filterRow);
    m_saveGridListButton->setToolTip(QStringLiteral("Save currently shown grid paths to a list file"));
    auto* reset = new QToolButton(filterRow);
    reset->setAutoRaise(true);
    reset->setToolTip(QStringLiteral("Reset filters and show the full original grid list"));
    ui::applyThemedIcon(reset, QStringLiteral(":/app/icons/rotate-ccw.svg"));
    connect(m_loadFilterListButton, &QPushButton::clicked, this, &TilvaneWindow::loadGridFilterList);
    connect(m_saveGridListButton, &QPushButton::clicked, this, &TilvaneWindow::saveGridList);
    reset->setObjectName(QStringLiteral("TilvaneResetGridFilters"));
    connect(reset, &QToolButton::clicked, this, &TilvaneWindow::resetGridListFilters);
    filter->addWidget(m_gridFilterEdit, 1);
    filter->addWidget(m_loadFilterListButton);
    filter->addWidget(m_saveGridListButton);
    filter->addWidget(reset);
    return filterRow;
}

// One row a grid: its visible tick and its name; Space flips the selected rows' ticks.
QTableWidget* TilvaneWindow::buildGridFileTable(QWidget* host)
{
    m_gridTable = new QTableWidget(host);
    m_gridTable->setObjectName(QStringLiteral("TilvaneFileTable"));
    m_gridTable->setColumnCount(2);
    m_gridTable->setHorizontalHeaderLabels({QString(), QStringLiteral("Grid")});
    m_gridTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_gridTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_gridTable->setAlternatingRowColors(true);
    m_gridTable->setMinimumHeight(160);
    m_gridTable->verticalHeader()->hide();
    m_gridTable->verticalHeader()->setDefaultSectionSize(22);
    // The tick column shrinks to its content and the name column takes the rest of the width, so
    // the table has no empty strip at its right edge.
    m_gridTable->horizontalHeader()->setStretchLastSection(true);
    m_gridTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_gridTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_gridTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_gridTable->setContextMenuPolicy(Qt::NoContextMenu);
    // Needs the labels set above: setHorizontalHeaderLabels creates the header items, and
    // setHeaderColumnIcon does nothing for a column without one. The empty first label leaves room
    // for the icon alone.
    setHeaderColumnIcon(m_gridTable, 0, QStringLiteral(":/app/icons/digitise-visible.svg"), QStringLiteral("Visible"));
    // The table itself offers no context menu; the header does, and it hands the click position to
    // showVisibleColumnMenu.
    m_gridTable->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_gridTable->horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            &TilvaneWindow::showVisibleColumnMenu);

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), m_gridTable);
    // This context limits the shortcut to times when the table or a child of it has the focus. A
    // wider one would take the space bar away from the filter edit, where a space is ordinary
    // text.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, &TilvaneWindow::toggleSelectedRowsVisibility);
    m_gridTable->installEventFilter(this);

    // The signals are connected after the table is set up. itemChanged fires for changes made in
    // code as well as by the user, so code that fills or alters rows also reaches
    // handleGridItemChanged unless it blocks the table's signals.
    connect(m_gridFilterEdit, &QLineEdit::textChanged, this, &TilvaneWindow::refreshGridTable);
    connect(m_gridTable, &QTableWidget::itemSelectionChanged, this, &TilvaneWindow::handleGridSelectionChanged);
    connect(m_gridTable, &QTableWidget::itemChanged, this, &TilvaneWindow::handleGridItemChanged);
    return m_gridTable;
}

// All, None, and the previous or next grid shown alone; off until there are grids.
QWidget* TilvaneWindow::buildGridVisibilityRow(QWidget* host)
{
    QHBoxLayout* visibility = nullptr;
    QWidget* visibilityRow = row(host, &visibility);
    const std::pair<const char*, const char*> buttons[] = {{"All", "Mark all grids visible"},
                                                           {"None", "Mark all grids hidden"},
                                                           {"<", "Show previous grid only"},
                                                           {">", "Show next grid only"}};
    for (const auto& [text, tip] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(text), visibilityRow);
        b->setToolTip(QString::fromLatin1(tip));
        b->setEnabled(false);
        visibility->addWidget(b);
        // The caption selects the branch, and whatever is not "<", ">" or "All" is treated as the
        // None button. A caption changed in the list above must be changed in its test too, or its
        // button would hide all grids and overwrite m_noGridsButton.
        if (QLatin1String(text) == QLatin1String("<")) {
            b->setObjectName(QStringLiteral("TilvanePreviousGrid"));
            m_previousGridButton = b;
            connect(b, &QPushButton::clicked, this, [this] { selectAdjacentGrid(-1); });
        } else if (QLatin1String(text) == QLatin1String(">")) {
            b->setObjectName(QStringLiteral("TilvaneNextGrid"));
            m_nextGridButton = b;
            connect(b, &QPushButton::clicked, this, [this] { selectAdjacentGrid(1); });
        } else if (QLatin1String(text) == QLatin1String("All")) {
            b->setObjectName(QStringLiteral("TilvaneAllGrids"));
            m_allGridsButton = b;
            connect(b, &QPushButton::clicked, this, [this] { markAllGridsVisible(true); });
        } else {
            b->setObjectName(QStringLiteral("TilvaneNoGrids"));
            m_noGridsButton = b;
            connect(b, &QPushButton::clicked, this, &TilvaneWindow::markAllGridsHidden);
        }
    }
    visibility->addStretch(1);
    return visibilityRow;
}

// Alt+, and Alt+. step to the previous and next grid from anywhere in the window.
void TilvaneWindow::addAdjacentGridShortcuts()
{
    // The comma gives -1 and the period 1, the same steps as the < and > buttons, and all of them
    // end in selectAdjacentGrid. The direction is copied into the lambda because the list lives
    // only as long as the loop.
    for (const auto& [key, direction] : {std::pair{Qt::Key_Comma, -1}, std::pair{Qt::Key_Period, 1}}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, direction] { selectAdjacentGrid(direction); });
    }
}

// A step to the next grid waits for the grid it shows to load before the next one is taken.
void TilvaneWindow::createNavigationTimer()
{
    m_navigationTimer = new QTimer(this);
    m_navigationTimer->setSingleShot(true);
    // One millisecond is enough to move the check out of the running handler and into the event
    // loop, so checkNavigationLock runs after the code that started the step or reported the load
    // has returned.
    m_navigationTimer->setInterval(1);
    connect(m_navigationTimer, &QTimer::timeout, this, &TilvaneWindow::checkNavigationLock);
    // The timer does not repeat. If a check finds the grid still loading, the lock stays on and
    // the next recordLoadingFinished starts the timer again. Without a pending step the signal is
    // ignored here.
    connect(this, &TilvaneWindow::recordLoadingFinished, this, [this] {
        if (m_navigationPending)
            m_navigationTimer->start();
    });
}

// Diff (and Diff alt from its arrow), Probe and Transform.
QWidget* TilvaneWindow::buildGridActionRow(QWidget* host)
{
    // Must come first, as it creates the m_diffButton that is moved into the row further down.
    buildDifferenceButton(host);
    auto* probe = new QPushButton(QStringLiteral("Probe"), host);
    probe->setToolTip(QStringLiteral("Open the modeless grid probe/profile window"));
    probe->setObjectName(QStringLiteral("TilvaneProbeButton"));
    // showGridProbeWindow has to run before the other calls, which use m_probe->window at once.
    // Showing, raising and activating it also brings forward a probe window that is already open
    // behind others.
    connect(probe, &QPushButton::clicked, this, [this] {
        showGridProbeWindow();
        m_probe->window->show();
        m_probe->window->raise();
        m_probe->window->activateWindow();
    });
    m_transformButton = new QPushButton(QStringLiteral("Transform"), host);
    m_transformButton->setToolTip(
        QStringLiteral("Open multi-transform dialog (1VD, 2VD, THG, curvature, Sobel, Scharr, Prewitt)"));
    m_transformButton->setEnabled(false);
    m_transformButton->setObjectName(QStringLiteral("TilvaneTransformButton"));
    connect(m_transformButton, &QPushButton::clicked, this, &TilvaneWindow::handleShowMultiTransformDialog);

    QHBoxLayout* actions = nullptr;
    QWidget* actionRow = row(host, &actions);
    // The buttons were created as children of host, before the row existed. Moving them to
    // actionRow makes the row their owner, so they are shown, hidden and deleted with it.
    m_diffButton->setParent(actionRow);
    probe->setParent(actionRow);
    m_transformButton->setParent(actionRow);
    actions->addWidget(m_diffButton);
    actions->addWidget(probe);
    actions->addWidget(m_transformButton);
    actions->addStretch(1);
    return actionRow;
}

void TilvaneWindow::buildDifferenceButton(QWidget* host)
{
    m_diffButton = new QToolButton(host);
    m_diffButton->setObjectName(QStringLiteral("TilvaneDiffButton"));
    m_diffButton->setText(QStringLiteral("Diff"));
    m_diffButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_diffButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* diffMenu = new QMenu(m_diffButton);
    QAction* diff = diffMenu->addAction(QStringLiteral("Diff"));
    QAction* diffAlt = diffMenu->addAction(QStringLiteral("Diff alt"));
    connect(diff, &QAction::triggered, this, [this] { createDifferenceGrid(false); });
    connect(diffAlt, &QAction::triggered, this, [this] { createDifferenceGrid(true); });
    m_diffButton->setMenu(diffMenu);
    // The default action makes a click on the main part of the button run Diff, so no clicked
    // connection is needed. It also copies the action's text and tool tip onto the button, which
    // is why both are set after this call; set earlier, they would be replaced.
    m_diffButton->setDefaultAction(diff);
    m_diffButton->setText(QStringLiteral("Diff"));
    m_diffButton->setToolTip(
        QStringLiteral("Create a difference grid from the two visible grids. Use the arrow for Diff alt."));
    m_diffButton->setEnabled(false);
}

// Add and Remove, shown only where the window's options ask for them.
QWidget* TilvaneWindow::buildAddRemoveGridsRow(QWidget* host)
{
    QHBoxLayout* addRemove = nullptr;
    QWidget* addRemoveRow = row(host, &addRemove);
    m_addGridsButton = new QPushButton(QStringLiteral("Add"), addRemoveRow);
    m_removeGridsButton = new QPushButton(QStringLiteral("Remove"), addRemoveRow);
    m_addGridsButton->setObjectName(QStringLiteral("TilvaneAddGrids"));
    m_removeGridsButton->setObjectName(QStringLiteral("TilvaneRemoveGrids"));
    m_removeGridsButton->setEnabled(false);
    connect(m_removeGridsButton, &QPushButton::clicked, this, &TilvaneWindow::removeSelectedGrids);
    m_addGridsButton->setEnabled(true);
    connect(m_addGridsButton, &QPushButton::clicked, this, &TilvaneWindow::addGridFiles);
    addRemove->addWidget(m_addGridsButton);
    addRemove->addWidget(m_removeGridsButton);
    addRemove->addStretch(1);
    // The buttons are created even when they are not wanted, so both members point to real widgets
    // whatever the options say. The row is hidden as well, because a visible empty row would still
    // take up spacing in the section.
    if (!m_options.showAddRemoveButtons) {
        m_addGridsButton->hide();
        m_removeGridsButton->hide();
        addRemoveRow->hide();
    }
    return addRemoveRow;
}

// The numbers are the choice codes of applyVisibleColumnChoice: 0 for all visible, 1 for none and
// 2 for toggle. They must stay in step with that method.
QMenu* TilvaneWindow::buildVisibleColumnMenu()
{
    auto* menu = new QMenu(m_gridTable);
    connect(menu->addAction(QStringLiteral("All Visible")), &QAction::triggered, this,
            [this] { applyVisibleColumnChoice(0); });
    connect(menu->addAction(QStringLiteral("None Visible")), &QAction::triggered, this,
            [this] { applyVisibleColumnChoice(1); });
    connect(menu->addAction(QStringLiteral("Toggle Visible")), &QAction::triggered, this,
            [this] { applyVisibleColumnChoice(2); });
    return menu;
}

// The position is relative to the header, so it is mapped through the header and not through the
// table. exec returns once the menu has closed and the chosen action has run, so the menu can be
// deleted then. Left to its parent, one menu for each opening would pile up until the table is
// destroyed.
void TilvaneWindow::showVisibleColumnMenu(const QPoint& headerPosition)
{
    QMenu* menu = buildVisibleColumnMenu();
    menu->exec(m_gridTable->horizontalHeader()->mapToGlobal(headerPosition));
    delete menu;
}

// Tells the caller whether it may take the step. With no step pending it takes the lock for the
// target grid and returns true; while one is pending it returns false, so repeated key presses are
// dropped and not queued. For target 7 the lock holds until checkNavigationLock finds record 7
// loaded, hidden or gone.
bool TilvaneWindow::beginNavigationStep(int targetRecordId)
{
    if (!m_navigationTimer)
        return true;
    if (m_navigationPending)
        return false;
    m_navigationPending = true;
    m_previousGridButton->setEnabled(false);
    m_nextGridButton->setEnabled(false);
    m_pendingRecordId = targetRecordId;
    // Checks soon even if nothing has to be loaded. A target that is already loaded might not
    // bring a recordLoadingFinished, and the lock would then stay on.
    m_navigationTimer->start();
    return true;
}

// Holds the lock only while the target is still in m_records, is visible and has not loaded. A
// grid that was removed or hidden in the meantime matches no record here, so it cannot block
// navigation for good.
void TilvaneWindow::checkNavigationLock()
{
    for (const GridRecord& record : std::as_const(m_records)) {
        if (record.recordId == m_pendingRecordId && record.visible && !record.loaded)
            return;
    }
    // The lock is cleared before updateGridActionStates runs, so that the previous and next
    // buttons, switched off in beginNavigationStep, are judged against the new state.
    m_navigationPending = false;
    m_pendingRecordId = -1;
    updateGridActionStates();
}

ui::CollapsiblePanel* TilvaneWindow::buildLayoutPanel(QWidget* parent)
{
    auto* section = new ui::CollapsiblePanel(QStringLiteral("Layout"), parent);
    section->contentLayout()->setContentsMargins(0, 0, 0, 0);
    section->contentLayout()->setSpacing(6);
    QHBoxLayout* h = nullptr;
    QWidget* r = row(section->contentWidget(), &h);
    m_layoutAutoRadio = new QRadioButton(QStringLiteral("Auto"), r);
    m_layoutRowRadio = new QRadioButton(QStringLiteral("Row"), r);
    m_layoutColumnRadio = new QRadioButton(QStringLiteral("Column"), r);
    m_layoutGroupedRadio = new QRadioButton(QStringLiteral("Grouped"), r);
    // Set before the toggled signals are connected, as is the count of 1 below before its own
    // connect. Otherwise these defaults would reach saveLayoutSettings and overwrite the stored
    // layout before restoreToolLayout has read it.
    m_layoutAutoRadio->setChecked(true);
    // The four radios share one parent, which is what makes them exclude each other. A change of
    // choice therefore emits toggled twice, once for the button going off and once for the one
    // going on.
    for (QRadioButton* radio : {m_layoutAutoRadio, m_layoutRowRadio, m_layoutColumnRadio, m_layoutGroupedRadio}) {
        h->addWidget(radio);
        connect(radio, &QRadioButton::toggled, this, &TilvaneWindow::handleLayoutModeToggled);
    }
    auto* label = new QLabel(QStringLiteral("Count"), r);
    m_layoutCountSpin = new QSpinBox(r);
    // The same limits as the clamps in saveLayoutSettings and restoreToolLayout. If one changes,
    // the others must follow, or the spin box would alter a restored count.
    m_layoutCountSpin->setRange(1, 32);
    m_layoutCountSpin->setValue(1);
    m_layoutCountSpin->setFixedWidth(58);
    label->setBuddy(m_layoutCountSpin);
    h->addWidget(label);
    h->addWidget(m_layoutCountSpin);
    h->addStretch(1);
    connect(m_layoutCountSpin, &QSpinBox::valueChanged, this, &TilvaneWindow::handleLayoutCountChanged);
    section->contentLayout()->addWidget(r);
    return section;
}

// Built for standalone windows only, so m_infoLabel and the export section do not exist in an
// embedded one. The digitising section is placed here under the opposite test to the one in
// buildLeftPanel.
QWidget* TilvaneWindow::buildRightPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("TilvaneRightPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    layout->addWidget(buildSectionExportPanel(panel));
    if (m_options.digitisingEnabled && !m_options.embedded)
        layout->addWidget(buildDigitisingPanel(panel));
    if (m_options.ipRules)
        layout->addWidget(buildIpToolsPanel(panel));
    auto* info = new ui::CollapsiblePanel(QStringLiteral("Info"), panel);
    info->contentLayout()->setContentsMargins(0, 0, 0, 0);
    info->contentLayout()->setSpacing(6);
    m_infoLabel = new QLabel(QStringLiteral("Load Geosoft/ERMapper/netCDF/GeoTIFF grids to render a heatmap."),
                             info->contentWidget());
    m_infoLabel->setObjectName(QStringLiteral("TilvaneInfoLabel"));
    m_infoLabel->setWordWrap(true);
    info->contentLayout()->addWidget(m_infoLabel);
    layout->addWidget(info);
    layout->addStretch(1);
    installWheelInputGuard(panel);
    return panel;
}

// Counts the records ticked as visible, loaded or not. The layout handlers compare it with 1,
// since an arrangement makes no difference until there are two grids to place.
static int visibleRecordCount(const QList<grid::GridRecord>& records)
{
    return int(std::count_if(records.cbegin(), records.cend(), [](const grid::GridRecord& r) { return r.visible; }));
}

// Of the two signals that a change of choice emits, the one from the button going off is dropped,
// so the layout is rebuilt and saved once. The null tests cover a signal that arrives before all
// four radios exist.
void TilvaneWindow::handleLayoutModeToggled(bool checked)
{
    if (!checked || !m_layoutAutoRadio || !m_layoutRowRadio || !m_layoutColumnRadio || !m_layoutGroupedRadio)
        return;
    // Auto is what remains when none of the other three is checked. With several visible grids,
    // the panel count already laid out is passed again, so the same number of panels is arranged
    // in the new mode.
    m_layoutMode = m_layoutRowRadio->isChecked()       ? grid::LayoutRows
                   : m_layoutColumnRadio->isChecked()  ? grid::LayoutColumns
                   : m_layoutGroupedRadio->isChecked() ? grid::LayoutGrouped
                                                       : grid::LayoutAuto;
    if (visibleRecordCount(m_records) > 1)
        setPanelCount(m_laidOutCount);
    saveLayoutSettings();
}

void TilvaneWindow::handleLayoutCountChanged(int value)
{
    // Anything below 2 is kept as 1, so the stored count is at least 1 whatever value comes in.
    m_layoutCount = value < 2 ? 1 : value;
    // The count shapes the layout in the row and column modes alone. In the auto and grouped modes
    // the new value is just stored, ready for a later change of mode.
    if (visibleRecordCount(m_records) > 1 && (m_layoutMode == grid::LayoutRows || m_layoutMode == grid::LayoutColumns))
        setPanelCount(m_laidOutCount);
    saveLayoutSettings();
}

// Writes the mode, the count and the right panel's state together, whichever of them changed. The
// clamp turns a count of 40 into 32 and 0 into 1. isRightPanelOpen returns false for every
// embedded window, so saving it there would record a closed panel that the window does not have.
void TilvaneWindow::saveLayoutSettings()
{
    setSettingValue(kLayoutModeKey, grid::layoutModeSettingText(m_layoutMode));
    setSettingValue(kLayoutCountKey, std::clamp(m_layoutCount, 1, 32));
    if (!m_options.embedded)
        setSettingValue(kRightPanelKey, isRightPanelOpen());
}

// Restores in order: the tool panels' own state, the left side, the layout mode and count, and the
// right side last. The separate left and right settings are applied after the saved panel state,
// so they win where the two disagree.
void TilvaneWindow::restoreToolLayout()
{
    bool rightDefault = false;
    if (m_options.restoreGridRecords || m_options.persistLayout) {
        const QByteArray state = settingValue(kAutoHideKey).toByteArray();
        // A standalone window that keeps its layout but has none stored starts with its tools
        // pinned and the right panel open. In the other cases rightDefault stays false, and the
        // right panel stays closed unless a stored value opens it.
        if (state.isEmpty() && m_options.persistLayout && !m_options.embedded) {
            m_toolPanels->setAutoHideEnabled(false);
            rightDefault = true;
        }
        // An empty state is not an error and is passed over. One that restoreState refuses gives a
        // five-second message, and restorePendingState takes over, the same call that resetLayout
        // starts with.
        if (!state.isEmpty() && !m_toolPanels->restoreState(state)) {
            showStatus(QStringLiteral("Could not restore Grid tool layout"), 5000);
            m_toolPanels->restorePendingState();
        }
        // An invalid variant means that nothing was stored, which differs from a stored false.
        // Without the test, a first start would close the left panel.
        const QVariant left = settingValue(kLeftPanelKey);
        if (left.isValid() && m_leftPanelScroll) {
            m_toolPanels->setPanelsOpen(kLeftSide, left.toBool());
            updatePanelToggleIcons();
        }
    }
    bool rewrite = false;
    m_layoutMode = grid::layoutModeFromSetting(settingValue(kLayoutModeKey).toString(), &rewrite);
    if (rewrite)
        setSettingValue(kLayoutModeKey, QStringLiteral("auto"));
    bool ok = false;
    // ok is false for a missing value or text that is not a number, and m_layoutCount then keeps
    // its value. A stored 50 becomes 32, a stored 0 is ignored, and the last line makes sure the
    // result is at least 1.
    const int count = settingValue(kLayoutCountKey).toInt(&ok);
    if (ok && count >= 1)
        m_layoutCount = std::min(count, 32);
    m_layoutCount = std::max(m_layoutCount, 1);
    {
        // Without the blockers, setting the controls would run the layout handlers. Those call
        // saveLayoutSettings, which would write the right panel's present state over
        // kRightPanelKey before it is read below. All the radios are blocked because checking one
        // also unchecks another, and that emits a signal too.
        const QSignalBlocker b1(m_layoutAutoRadio), b2(m_layoutRowRadio), b3(m_layoutColumnRadio),
            b4(m_layoutGroupedRadio), b5(m_layoutCountSpin);
        QRadioButton* radio = m_layoutMode == grid::LayoutRows      ? m_layoutRowRadio
                              : m_layoutMode == grid::LayoutColumns ? m_layoutColumnRadio
                                                                    : m_layoutAutoRadio;
        radio->setChecked(true);
        m_layoutCountSpin->setValue(m_layoutCount);
    }
    if (!m_options.embedded && m_rightPanelScroll) {
        const QVariant right = settingValue(kRightPanelKey);
        // Calls m_toolPanels directly and not toggleRightPanel, so that restoring a value does not
        // save it again.
        m_toolPanels->setPanelsOpen(kRightSide, right.isValid() ? right.toBool() : rightDefault);
        updatePanelToggleIcons();
    }
}

// Does nothing for a window that keeps neither its state nor its layout, or before m_toolPanels
// exists. It stores the state of the moment, so callers run it after they have changed the panels.
void TilvaneWindow::saveAutoHideState()
{
    if ((m_options.persistState || m_options.persistLayout) && m_toolPanels)
        setSettingValue(kAutoHideKey, m_toolPanels->saveState());
}

// Tells each map view how many pixels the overlay hides at its left or right edge. A null overlay,
// or one that does not touch a view, gives 0 and 0, which clears what an earlier overlay left
// behind.
void TilvaneWindow::fitViewsBesideOverlay(QWidget* overlay)
{
    for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
        int left = 0, right = 0;
        if (overlay) {
            // The overlay and the view may have different parents, so the overlay's corner goes
            // through global coordinates into the view's own. The intersection drops what lies
            // outside the view, so an overlay starting at -50 is measured from 0.
            const QRect covered =
                QRect(view->mapFromGlobal(overlay->mapToGlobal(QPoint(0, 0))), overlay->size()).intersected(view->rect());
            if (!covered.isEmpty()) {
                // QRect::right is the last pixel inside, hence the + 1. In a view 800 wide, an
                // overlay over pixels 0 to 299 gives left = 300, and one over 500 to 799 gives
                // right = 800 - 500 = 300. An overlay over the full width counts as left.
                if (covered.left() <= 0)
                    left = covered.right() + 1;
                else
                    right = view->width() - covered.left();
            }
        }
        view->setCoveredSides(left, right);
    }
}

bool TilvaneWindow::isLeftPanelOpen() const
{
    return m_toolPanels && m_toolPanels->isPanelOpen(kLeftSide);
}

// Returns false for an embedded window and before m_toolPanels is built, so callers need no test
// of their own.
bool TilvaneWindow::isRightPanelOpen() const
{
    return !m_options.embedded && m_toolPanels && m_toolPanels->isPanelOpen(kRightSide);
}

// buildToolPanelsAndStatusBar sets m_leftPanelScroll well before m_toolPanels, so passing the test
// here does not prove that m_toolPanels exists; call this after that method has finished. The
// icons are updated after the change because they are drawn from the panels' actual state.
void TilvaneWindow::setLeftPanelVisible(bool visible)
{
    if (!m_leftPanelScroll)
        return;
    m_toolPanels->setPanelsOpen(kLeftSide, visible);
    updatePanelToggleIcons();
    if (m_options.persistState || m_options.persistLayout)
        setSettingValue(kLeftPanelKey, visible);
}

// Goes through setLeftPanelVisible, so a click also stores the new state where the options ask for
// it.
void TilvaneWindow::toggleLeftPanel()
{
    setLeftPanelVisible(!(m_toolPanels && isLeftPanelOpen()));
}

void TilvaneWindow::toggleRightPanel()
{
    if (m_options.embedded || !m_rightPanelScroll)
        return;
    // The present state is asked of m_toolPanels and not kept in a flag, so the toggle is right
    // even if the panel was opened or closed by other means. saveLayoutSettings reads that state
    // as well, so it must run after this line.
    m_toolPanels->setPanelsOpen(kRightSide, !m_toolPanels->isPanelOpen(kRightSide));
    updatePanelToggleIcons();
    saveLayoutSettings();
}

// Takes the panels back with restorePendingState and then opens both sides, whatever that call
// left closed. The panel state is saved last, so that what is stored includes the opened sides.
void TilvaneWindow::resetLayout()
{
    m_toolPanels->restorePendingState();
    setLeftPanelVisible(true);
    if (!m_options.embedded && m_rightPanelScroll) {
        m_toolPanels->setPanelsOpen(kRightSide, true);
        updatePanelToggleIcons();
        saveLayoutSettings();
    }
    saveAutoHideState();
}

void TilvaneWindow::autoHideAllTools()
{
    // Switching auto-hide may change which sides count as open, so the toggle icons are drawn
    // again before the state is stored.
    m_toolPanels->setAutoHideEnabled(true);
    updatePanelToggleIcons();
    saveAutoHideState();
}

void TilvaneWindow::pinAllTools()
{
    // The same switch that restoreToolLayout uses for a standalone window with no stored layout,
    // here followed by a save so that the choice is kept for the next start.
    m_toolPanels->setAutoHideEnabled(false);
    updatePanelToggleIcons();
    saveAutoHideState();
}

// Draws all panel toggles from the panels' actual state, so it has to be called after each change
// to either side. It can run at any stage of construction: a missing m_toolPanels counts as
// closed, and toggles that the window does not have are null and passed over.
void TilvaneWindow::updatePanelToggleIcons()
{
    const bool leftOpen = m_toolPanels && m_toolPanels->isPanelOpen(kLeftSide);
    const bool rightOpen = !m_options.embedded && m_toolPanels && m_toolPanels->isPanelOpen(kRightSide);
    const QString leftIcon =
        leftOpen ? QStringLiteral(":/app/icons/panel-left-filled.svg") : QStringLiteral(":/app/icons/panel-left.svg");
    const QString rightIcon = rightOpen ? QStringLiteral(":/app/icons/panel-right-filled.svg")
                                        : QStringLiteral(":/app/icons/panel-righ.svg");
    for (QToolButton* b : {m_statusLeftToggleLeftEdge, m_statusLeftToggleRightEdge, m_viewToggleLeft, m_menuBarLeftToggle})
        if (b)
            ui::applyThemedIcon(b, leftIcon);
    for (QToolButton* b :
         {m_statusRightToggleLeftEdge, m_statusRightToggleRightEdge, m_viewToggleRight, m_menuBarRightToggle})
        if (b)
            ui::applyThemedIcon(b, rightIcon);
    // These two icons do not depend on the panels. setThemeMode also calls this method, so they
    // are applied again after a change of theme along with the toggles.
    if (m_clipboardButton)
        ui::applyThemedIcon(m_clipboardButton, QStringLiteral(":/app/icons/clipboard-copy.svg"));
    if (m_themeButton)
        ui::applyThemedIcon(m_themeButton, QStringLiteral(":/app/icons/digitise-palette.svg"));
}

// Reads the store at each call and keeps no copy, so the menu tick and the copy setting cannot
// drift apart. The setting is off until the user turns it on.
bool TilvaneWindow::lightThemeOnCopyEnabled() const
{
    return io().value(settings::Scope::Application, kLightThemeOnCopyKey, false).toBool();
}

// The theme is stored and applied first, since the panel background and the icons drawn after it
// are meant to match the new theme.
void TilvaneWindow::setThemeMode(const QString& themeId)
{
    grid::storeAndApplyThemeMode(kThemeKey, themeId, qobject_cast<QApplication*>(QCoreApplication::instance()));
    applyPanelBackgroundForTheme();
    updatePanelToggleIcons();
}

// Run each time the theme menu is about to open, so the tick follows the stored theme even if it
// was changed elsewhere. With nothing stored, "system" is ticked.
void TilvaneWindow::syncThemeMenu()
{
    if (!m_themeGroup)
        return;
    const QString id =
        grid::normalisedThemeId(io().value(settings::Scope::Application, kThemeKey, QStringLiteral("system")).toString());
    const bool exclusive = m_themeGroup->isExclusive();
    // An exclusive QActionGroup does not let its checked action be unchecked. Exclusivity is
    // lifted so that all ticks can be cleared when the stored id matches no entry, and the former
    // setting is put back afterwards.
    m_themeGroup->setExclusive(false);
    for (QAction* action : m_themeGroup->actions())
        action->setChecked(!id.isEmpty() && action->data().toString() == id);
    m_themeGroup->setExclusive(exclusive);
}

// Redraws the icon of the first column alone and leaves the tool tip and text as
// setHeaderColumnIcon set them. The palette is handed over before the icon is fetched, so that the
// icon is drawn in the current colours.
void TilvaneWindow::applyVisibleColumnHeaderIcon(QTableWidget* table)
{
    if (!table)
        return;
    if (QTableWidgetItem* item = table->horizontalHeaderItem(0)) {
        ui::ThemedIcons::instance().setPalette(QApplication::palette());
        item->setData(Qt::DecorationRole,
                      ui::ThemedIcons::instance().icon(QStringLiteral(":/app/icons/digitise-visible.svg"), 0));
    }
}

// Puts an icon in place of a column's title and moves the title into the tool tip. A null table, a
// column out of range or a column without a header item is ignored, so the labels must be set
// beforehand.
void TilvaneWindow::setHeaderColumnIcon(QTableWidget* table, int column, const QString& iconPath,
                                        const QString& toolTip)
{
    QTableWidgetItem* item = table ? table->horizontalHeaderItem(column) : nullptr;
    if (!item)
        return;
    ui::ThemedIcons::instance().setPalette(QApplication::palette());
    item->setData(Qt::DecorationRole, ui::ThemedIcons::instance().icon(iconPath, 0));
    item->setToolTip(toolTip);
    item->setText(QString());
    item->setTextAlignment(Qt::AlignCenter);
}

QCheckBox* TilvaneWindow::createGridOverlayCheckBox(QWidget* parent)
{
    m_gridOverlayCheck = new QCheckBox(QStringLiteral("Grid"), parent);
    m_gridOverlayCheck->setObjectName(QStringLiteral("TilvaneShowGridOverlay"));
    m_gridOverlayCheck->setToolTip(
        QStringLiteral("Draw East/North grid lines with automatic spacing and coordinate labels"));
    // Set before the connect below, so showing the present state does not write it to the
    // project's settings.
    m_gridOverlayCheck->setChecked(m_showGridOverlay);
    // Updates the member, stores the choice in the project scope and then passes it to every map
    // view, not just the first. Each view also has its spatial overlays applied again after the
    // change.
    connect(m_gridOverlayCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_showGridOverlay = on;
        io().setValue(settings::Scope::Project, QStringLiteral("tilvane/showGridOverlay"), on);
        for (heatmap::PlanMapRasterWidget* view : std::as_const(m_mapViews)) {
            view->setGridOverlayVisible(on);
            applySpatialOverlaysToView(view);
        }
    });
    return m_gridOverlayCheck;
}
