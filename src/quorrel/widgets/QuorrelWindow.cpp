/*
 * Builds the main window of a table viewer and carries a data source from its path or text to the
 * table, plots, map and statistics. fileParser() or a text handler makes a ParseTask, startParse()
 * runs it on a worker, and handleParseFinished() binds the result and queues the rest as
 * m_applySteps, one per turn of the event loop. loadPathBlocking() does the same work without that
 * queue. Parse tasks get copies of their inputs, while widgets and members change on the GUI
 * thread. isParsing() spans the read and the queued steps, and the interactive loaders ask it
 * before starting.
 */
#include "quorrel/widgets/QuorrelWindow.h"

#include "ui/common/widgets/InformationBox.h"

#include "core/DataWorkPool.h"
#include "core/ReadWatch.h"
#include "core/SettingsWriter.h"
#include "quorrel/HoverReadout.h"
#include "quorrel/plots/QuorrelMapWidget.h"
#include "quorrel/widgets/QuorrelArrayPlotDelegate.h"

#include "core/NumberParse.h"
#include "core/Paths.h"
#include "core/SpatialFiles.h"
#include "maps/overlays/SpatialOverlayModel.h"
#include "platform/DesktopLaunchers.h"
#include "platform/PublishFiles.h"
#include "quorrel/Parsers.h"
#include "quorrel/plots/QuorrelXyPlotWidget.h"
#include "quorrel/QuorrelGridModel.h"
#include "quorrel/RowOrderProxyModel.h"
#include "quorrel/Summaries.h"
#include "quorrel/widgets/WindowGeometry.h"
#include "settings/NavigationSettingsDialog.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/StatusBarMessages.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/WheelInputGuard.h"
#include "views/widgets/ProfileTickers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleValidator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyle>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>
#include <cmath>
#include <exception>
#include <limits>
#include <set>

namespace quorrel {

namespace {

const QString kBusyText = QStringLiteral("Already processing data. Please wait...");
// Rows a table's view is told of in one turn of the event loop after a load.
constexpr qsizetype kTableRowsPerTurn = 1000000;
// Ten entries match the ten digit shortcuts, Alt+1 to Alt+9 and then Alt+0. An eleventh would get
// Alt+0 a second time, since setupMenus() gives 0 to every index from 9 on.
constexpr int kRecentFileCount = 10;

QString versionForTitle()
{
    const QString version = QCoreApplication::applicationVersion().trimmed();
    return version.isEmpty() ? QStringLiteral("dev") : version;
}

// Indexed in the order Line, X, Y, Colour, which kRoleMarks, m_roleColumns and the lists of role
// combos share. The index is not checked here, so callers must keep to 0 through 3.
const QColor& roleColour(int role)
{
    static const QColor colours[] = {QColor(245, 235, 160), QColor(198, 241, 164), QColor(170, 235, 245),
                                     QColor(205, 189, 120)};
    return colours[role];
}

QColor roleTextColour(int role)
{
    // Picks black or white text by the background's lightness on a scale of 0 to 255. The darkest
    // colour above has (205 + 120) / 2, about 162, so all four get black text; white would apply
    // to a colour below 140.
    return roleColour(role).lightness() < 140 ? QColor(Qt::white) : QColor(Qt::black);
}

const char* const kRoleMarks[] = {"Line", "X", "Y", "Colour"};

// Falls back in steps when no item carries the value: first the blank item stored with -1, then
// the first item, and in an empty combo no selection. A role whose column is gone therefore shows
// as blank and not as some other column.
void selectComboItemByData(QComboBox* combo, int value)
{
    if (!combo)
        return;
    int index = combo->findData(value);
    if (index < 0)
        index = combo->findData(-1);
    if (index < 0 && combo->count() > 0)
        index = 0;
    combo->setCurrentIndex(index);
}

QVBoxLayout* pageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    return layout;
}

// The width follows a minimum of 12 characters instead of the longest item, so a dataset with a
// very long column name cannot stretch the row it stands in.
QComboBox* roleSelector(QWidget* parent, const char* objectName)
{
    auto* combo = new QComboBox(parent);
    if (objectName)
        combo->setObjectName(QLatin1String(objectName));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(12);
    return combo;
}


// Gives the XY plot and the line plot the same mouse behaviour. The drag and zoom interactions
// have to be enabled as well as the axis directions, because the directions by themselves do not
// switch anything on.
void setupPlot(QPlotWidget* plot, const QString& x, const QString& y)
{
    plot->xAxis->setLabel(x);
    plot->yAxis->setLabel(y);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectLegend);
    plot->setRightButtonPanEnabled(true);
    plot->setRightButtonPanOrientations(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
}

// Why a path cannot be opened as a data file, saying what it is; empty when it can be tried.
QString unopenableFileText(const QString& path)
{
    // Goes from the most specific reason to the most general. A path that exists but is not a
    // regular file gets its own text, and "does not exist" is said when nothing better explains
    // the absence.
    if (const QString notRegular = core::notRegularFileText(path); !notRegular.isEmpty())
        return notRegular;
    if (!QFileInfo(path).isFile()) {
        // A file an interrupted export moved aside is held by it: say whose, or finish it.
        QString held;
        // A false answer means the file stays held, and the reason is passed on. After a true one
        // the file may be back in place, so its existence is tested again before it is reported
        // missing.
        if (!platform::finishInterruptedPublish(path, &held))
            return held;
        if (!QFileInfo(path).isFile()) {
            // A folder on its way this account may not search hides a file that may well be there.
            if (const QString hidden = core::unsearchableFolderText(path); !hidden.isEmpty())
                return hidden;
            return QStringLiteral("File does not exist: %1").arg(path);
        }
    }
    return QString();
}

}  // namespace

// The menus come first, then the tabs, since updateStatusLabel() and the geometry work on finished
// widgets. The parse watcher is made last and isParsing() allows for it being null, so code that
// runs during construction may ask whether a load is under way.
QuorrelWindow::QuorrelWindow(QWidget* parent, bool headless) : QMainWindow(parent), m_headless(headless)
{
    setAcceptDrops(true);
    setupMenus();
    setupUi();
    restoreGeometryFromSettings();
    m_selectionSummaryText = QStringLiteral("Selection: none");
    updateStatusLabel();
    m_parseWatcher = new QFutureWatcher<ParseResult>(this);
    connect(m_parseWatcher, &QFutureWatcher<ParseResult>::finished, this, &QuorrelWindow::handleParseFinished);
    showStatus(QStringLiteral("Ready."));
}

QuorrelWindow::~QuorrelWindow()
{
    // Hidden while the models and delegates the views use still exist: QWidget's own destructor
    // would hide the views after them, and a table header would ask a freed model for its size.
    hide();
    // The task owns copies of its inputs; waiting keeps its result from outliving the watcher.
    // A vector read stops at its next feature.
    if (m_loadWatch)
        m_loadWatch->cancel();
    if (m_parseWatcher && m_parseWatcher->isRunning())
        m_parseWatcher->waitForFinished();
    // Recent files and the last file are handed over for writing in the background; this flush
    // comes before the window goes, so that such a write is not left behind at exit.
    core::flushBackgroundSettings();
}

// ---------------------------------------------------------------------------------------------
// Construction

void QuorrelWindow::setupMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    connect(file->addAction(QStringLiteral("Open...")), &QAction::triggered, this, &QuorrelWindow::openFileDialog);
    m_reloadAction = file->addAction(QStringLiteral("Reload"));
    connect(m_reloadAction, &QAction::triggered, this, &QuorrelWindow::reloadCurrentFile);
    connect(file->addAction(QStringLiteral("Folder Explorer")), &QAction::triggered, this,
            &QuorrelWindow::openCurrentFileInFolderExplorer);
    m_saveAction = file->addAction(QStringLiteral("Save to file..."));
    connect(m_saveAction, &QAction::triggered, this, &QuorrelWindow::saveToFile);
    file->addSeparator();
    // The actions are created once, empty and hidden, and showRecentFiles() fills them later.
    // Index 0 gets Alt+1, index 8 Alt+9 and index 9 Alt+0, and the texts use the same digits as
    // menu mnemonics.
    for (int i = 0; i < kRecentFileCount; ++i) {
        auto* action = file->addAction(QString());
        action->setVisible(false);
        action->setShortcut(QKeySequence(QStringLiteral("Alt+%1").arg(i < 9 ? i + 1 : 0)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, &QuorrelWindow::openRecentFileAction);
        m_recentActions.append(action);
    }
    file->addSeparator();
    connect(file->addAction(QStringLiteral("Navigation settings...")), &QAction::triggered, this,
            [this] { settings::openSystemNavigationSettings(this); });
    connect(file->addAction(QStringLiteral("Exit")), &QAction::triggered, this, &QWidget::close);

    QMenu* processing = menuBar()->addMenu(QStringLiteral("Processing"));
    connect(processing->addAction(QStringLiteral("Transform coordinates...")), &QAction::triggered, this,
            &QuorrelWindow::transformCoordinates);
    for (const char* text : {"Add line field from X/Y separation...", "Sample grid...", "IP Tools..."})
        processing->addAction(QLatin1String(text))->setEnabled(false);
    QMenu* exporting = menuBar()->addMenu(QStringLiteral("Export"));
    for (const char* text : {"Points...", "Flight path...", "Grids..."})
        exporting->addAction(QLatin1String(text))->setEnabled(false);
    connect(exporting->addAction(QStringLiteral("Clipping...")), &QAction::triggered, this,
            &QuorrelWindow::exportPolygonClip);
    connectToolActions(processing, exporting);

    auto* paste = new QAction(QStringLiteral("Paste into text tab"), this);
    paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    paste->setShortcutContext(Qt::WindowShortcut);
    connect(paste, &QAction::triggered, this, [this] { pasteIntoTextTab(); });
    // This action stands in no menu, so it is attached to the window itself; a shortcut works only
    // for an action that belongs to a widget. The same holds for the copy action below.
    addAction(paste);
    auto* copy = new QAction(QStringLiteral("Copy table selection"), this);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WindowShortcut);
    connect(copy, &QAction::triggered, this, &QuorrelWindow::copyTableSelectionFromShortcut);
    addAction(copy);

    auto* corner = new QWidget(menuBar());
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(0, 0, 0, 0);
    cornerLayout->setSpacing(2);
    QList<QToolButton*> cornerButtons;
    for (const auto& [name, tip, icon] :
         {std::tuple{"QuorrelMenuBarClipboard", "Clipboard", ":/app/icons/clipboard-copy.svg"},
          std::tuple{"QuorrelMenuBarTheme", "Theme", ":/app/icons/digitise-palette.svg"}}) {
        auto* button = new QToolButton(corner);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(QLatin1String(tip));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        ui::applyThemedIcon(button, QLatin1String(icon));
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        cornerLayout->addWidget(button);
        cornerButtons.append(button);
    }
    // The positions follow the loop above: the clipboard button is first and the theme button
    // second. Reordering the tuples would swap their menus.
    setupCornerMenus(cornerButtons.at(0), cornerButtons.at(1));
    menuBar()->setCornerWidget(corner, Qt::TopRightCorner);
    // Has to follow the loop that made the recent actions, because it fills exactly the entries
    // found in m_recentActions.
    refreshRecentFilesMenu();
}

// The order of the tabs matters beyond their looks. buildXyTab() creates the overlay model that
// buildMapTab() connects to, and both plots must exist before the status bar is told to watch
// them.
void QuorrelWindow::setupUi()
{
    updateWindowTitle();
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    m_tabs = new QTabWidget(central);
    m_dataTab = buildDataTab();
    m_tabs->addTab(m_dataTab, QStringLiteral("DATA"));
    m_textTab = buildTextTab();
    m_tabs->addTab(m_textTab, QStringLiteral("TEXT"));
    m_xyTab = buildXyTab();
    m_tabs->addTab(m_xyTab, QStringLiteral("XY PLOT"));
    m_linePlotTab = buildLinePlotTab();
    m_tabs->addTab(m_linePlotTab, QStringLiteral("LINE PLOT"));
    m_mapTab = buildMapTab();
    m_tabs->addTab(m_mapTab, QStringLiteral("MAP"));
    m_tabs->addTab(buildStatsTab(), QStringLiteral("STATS"));
    m_tabs->addTab(buildSettingsTab(), QStringLiteral("SETTINGS"));
    // Connected after the tabs are added, because adding the first one already changes the current
    // tab, at a time when the status label does not exist yet. Statistics are refreshed here so
    // that they can wait until their tab is looked at.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        updateStatusLabel();
        refreshColumnStatisticsIfShown();
    });

    m_statusLabel = new QLabel(QStringLiteral("Selection: none"), this);
    m_statusLabel->setObjectName(QStringLiteral("QuorrelTabStatusLabel"));
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sized to its text: the bar's messages take the room left of it.
    m_statusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_statusLabel->setMinimumWidth(40);
    statusBar()->addPermanentWidget(m_statusLabel, 0);
    m_busyBar = new QProgressBar(this);
    m_busyBar->setObjectName(QStringLiteral("QuorrelBusyProgressBar"));
    m_busyBar->setMinimumWidth(140);
    m_busyBar->setMaximumWidth(190);
    // Two pixels less than the text height keeps the bar from making the status bar taller, with
    // 10 pixels as the least for very small fonts.
    m_busyBar->setFixedHeight(std::max(10, statusBar()->fontMetrics().height() - 2));
    m_busyBar->setTextVisible(false);
    m_busyBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_busyBar->setRange(0, 100);
    m_busyBar->setValue(0);
    m_busyBar->hide();
    statusBar()->addPermanentWidget(m_busyBar, 0);
    m_loadCancelButton = new QToolButton(this);
    m_loadCancelButton->setObjectName(QStringLiteral("QuorrelLoadCancelButton"));
    m_loadCancelButton->setText(QStringLiteral("Cancel"));
    m_loadCancelButton->setToolTip(QStringLiteral("Stop reading the vector file."));
    m_loadCancelButton->hide();
    connect(m_loadCancelButton, &QToolButton::clicked, this, &QuorrelWindow::cancelLoad);
    statusBar()->addPermanentWidget(m_loadCancelButton, 0);
    // The bar's messages show left of the tab's status, whatever its length; a plot's hover
    // readout ends where the pointer leaves the plot.
    ui::StatusBarMessages* messages = ui::StatusBarMessages::install(statusBar(), 0, 1);
    // When the pointer leaves the plot its readout is emptied, and updateStatusLabel() then shows
    // the placeholder for the XY plot or an empty text for the line plot.
    messages->watchReadoutView(m_xyPlot, [this] {
        m_xyStatusText.clear();
        updateStatusLabel();
    });
    messages->watchReadoutView(m_linePlot, [this] {
        m_linePlotStatusText.clear();
        updateStatusLabel();
    });
    m_loadProgressTimer = new QTimer(this);
    // Four updates a second while a vector file is read. The timer is started by openPath() and
    // stopped by handleParseFinished(), so it is idle at other times.
    m_loadProgressTimer->setInterval(250);
    connect(m_loadProgressTimer, &QTimer::timeout, this, &QuorrelWindow::showLoadProgress);

    layout->addWidget(m_tabs, 1);
    setCentralWidget(central);
    installWheelInputGuard(central);
    // With no headers yet there are no array groups, so this hides the array controls until a
    // dataset brings some.
    updateArrayControlsVisibility();
}

QWidget* QuorrelWindow::buildDataTab()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = pageLayout(page);
    layout->addLayout(buildDataFileRow(page));
    layout->addLayout(buildDataParseRow(page));
    layout->addLayout(buildDataLimitRow(page));
    layout->addLayout(buildDataRoleRow(page));
    layout->addWidget(buildArrayControls(page));
    layout->addWidget(buildDataTable(page), 1);

    m_loadSummaryLabel = new QLabel(page);
    // An ignored width lets a long summary be cut off instead of forcing the whole window to grow
    // to the length of its text.
    m_loadSummaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_loadSummaryLabel);

    // The loop variable is copied into each connection, so every combo reports its own role. These
    // combos and their twins on the XY tab meet in onRoleComboChanged(), which keeps the two sets
    // alike.
    for (int role = 0; role < 4; ++role) {
        QComboBox* combo = m_dataRoleCombos.at(role);
        connect(combo, &QComboBox::currentIndexChanged, this, [this, role, combo] { onRoleComboChanged(role, combo); });
    }
    return page;
}

QHBoxLayout* QuorrelWindow::buildDataFileRow(QWidget* page)
{
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("File:"), page));
    m_pathEdit = new QLineEdit(page);
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setPlaceholderText(QStringLiteral("No file loaded"));
    fileRow->addWidget(m_pathEdit, 1);
    auto* open = new QToolButton(page);
    open->setText(QStringLiteral("Open..."));
    connect(open, &QToolButton::clicked, this, &QuorrelWindow::openFileDialog);
    fileRow->addWidget(open);
    auto* reload = new QPushButton(QStringLiteral("Reload"), page);
    connect(reload, &QPushButton::clicked, this, &QuorrelWindow::reloadCurrentFile);
    fileRow->addWidget(reload);
    return fileRow;
}

QHBoxLayout* QuorrelWindow::buildDataParseRow(QWidget* page)
{
    auto* parseRow = new QHBoxLayout;
    parseRow->addWidget(new QLabel(QStringLiteral("Delimiter:"), page));
    m_delimiterCombo = new QComboBox(page);
    // The Auto item carries no data, which readLoadOptions() and the text loaders see as an empty
    // string and take as a request to detect the delimiter.
    m_delimiterCombo->addItem(QStringLiteral("Auto"));
    m_delimiterCombo->addItem(QStringLiteral("Comma"), QStringLiteral(","));
    m_delimiterCombo->addItem(QStringLiteral("Tab"), QStringLiteral("\t"));
    m_delimiterCombo->addItem(QStringLiteral("Semicolon"), QStringLiteral(";"));
    m_delimiterCombo->addItem(QStringLiteral("Pipe"), QStringLiteral("|"));
    m_delimiterCombo->addItem(QStringLiteral("Space"), QStringLiteral(" "));
    parseRow->addWidget(m_delimiterCombo);
    m_headerCombo = new QComboBox(page);
    // Three states in one combo: true, false, and no data at all for Auto. An invalid variant must
    // stay distinct from false, or Auto would turn into "no header".
    m_headerCombo->addItem(QStringLiteral("Header: Auto"));
    m_headerCombo->addItem(QStringLiteral("Header: Yes"), true);
    m_headerCombo->addItem(QStringLiteral("Header: No"), false);
    parseRow->addWidget(m_headerCombo);
    parseRow->addWidget(new QLabel(QStringLiteral("Header row:"), page));
    m_headerRowSpin = new QSpinBox(page);
    m_headerRowSpin->setRange(1, 100);
    m_headerRowSpin->setValue(1);
    parseRow->addWidget(m_headerRowSpin);
    m_headerOnlyCheck = new QCheckBox(QStringLiteral("Header-only preview"), page);
    parseRow->addWidget(m_headerOnlyCheck);
    parseRow->addStretch();
    return parseRow;
}

QHBoxLayout* QuorrelWindow::buildDataLimitRow(QWidget* page)
{
    auto* limitRow = new QHBoxLayout;
    m_limitRowsCheck = new QCheckBox(QStringLiteral("Limit rows"), page);
    limitRow->addWidget(m_limitRowsCheck);
    m_rowLimitSpin = new QSpinBox(page);
    m_rowLimitSpin->setRange(100, 5000000);
    m_rowLimitSpin->setValue(20000);
    // Starts disabled to match the unchecked box; the connection below keeps the two in step from
    // then on. readLoadOptions() also looks at the box, so the number has no effect while it is
    // off.
    m_rowLimitSpin->setEnabled(false);
    connect(m_limitRowsCheck, &QCheckBox::toggled, m_rowLimitSpin, &QWidget::setEnabled);
    limitRow->addWidget(m_rowLimitSpin);
    limitRow->addWidget(new QLabel(QStringLiteral("No data:"), page));
    m_noDataEdit = new QLineEdit(page);
    m_noDataEdit->setValidator(new QDoubleValidator(m_noDataEdit));
    m_noDataEdit->setPlaceholderText(QStringLiteral("none"));
    m_noDataEdit->setMaximumWidth(90);
    m_noDataEdit->setToolTip(QStringLiteral("Numeric cells equal to this value are treated as missing (blank) when "
                                            "loading.\nLeave empty to keep all values."));
    // The default applies when nothing has been stored. The text is passed along with each load,
    // so a later edit does not alter a parse already running.
    m_noDataEdit->setText(QSettings().value(QStringLiteral("quorrel/noDataValue"), QStringLiteral("-99999")).toString());
    limitRow->addWidget(m_noDataEdit);
    connect(m_noDataEdit, &QLineEdit::editingFinished, this, &QuorrelWindow::commitNoDataValue);
    m_listAllNodesCheck = new QCheckBox(QStringLiteral("List all Nodes"), page);
    m_listAllNodesCheck->setObjectName(QStringLiteral("quorrelListAllNodesCheck"));
    // Stays disabled until bindParseResult() sees a vector dataset. The box for Geosoft lines
    // below works the same way with its own file type.
    m_listAllNodesCheck->setEnabled(false);
    m_listAllNodesCheck->setToolTip(
        QStringLiteral("Show one table row for each geometry node, repeating the feature attributes."));
    limitRow->addWidget(m_listAllNodesCheck);
    m_loadAllGdbLinesCheck = new QCheckBox(QStringLiteral("Load all GDB lines"), page);
    m_loadAllGdbLinesCheck->setObjectName(QStringLiteral("quorrelLoadAllGdbLinesCheck"));
    m_loadAllGdbLinesCheck->setEnabled(false);
    m_loadAllGdbLinesCheck->setToolTip(
        QStringLiteral("Load every line in the Geosoft database instead of only the first line."));
    limitRow->addWidget(m_loadAllGdbLinesCheck);
    // The choice is part of the load options, so a change needs the file read again. The checks
    // keep a toggle from reloading data of another kind or data that has no file behind it.
    connect(m_listAllNodesCheck, &QCheckBox::toggled, this, [this] {
        if (m_isVectorDataset && !m_currentFile.isEmpty())
            reloadFile(true);
    });
    connect(m_loadAllGdbLinesCheck, &QCheckBox::toggled, this, [this] {
        if (isCurrentFileGeosoftGdb() && !m_currentFile.isEmpty())
            reloadFile(true);
    });
    limitRow->addStretch();
    return limitRow;
}

QHBoxLayout* QuorrelWindow::buildDataRoleRow(QWidget* page)
{
    auto* roleRow = new QHBoxLayout;
    const char* const names[] = {"quorrelRoleLineCombo", "quorrelRoleXCombo", "quorrelRoleYCombo",
                                 "quorrelRoleColourCombo"};
    const char* const labels[] = {"Line:", "X:", "Y:", "Colour:"};
    for (int role = 0; role < 4; ++role) {
        roleRow->addWidget(new QLabel(QLatin1String(labels[role]), page));
        QComboBox* combo = roleSelector(page, names[role]);
        // The position in this list is the role number, which syncRoleCombos() and
        // refreshRoleIndicators() rely on when they look a combo up by role.
        m_dataRoleCombos.append(combo);
        roleRow->addWidget(combo);
    }
    roleRow->addStretch();
    return roleRow;
}

QWidget* QuorrelWindow::buildArrayControls(QWidget* page)
{
    m_arrayControls = new QWidget(page);
    auto* arrayRow = new QHBoxLayout(m_arrayControls);
    arrayRow->setContentsMargins(0, 0, 0, 0);
    arrayRow->setSpacing(6);
    arrayRow->addWidget(new QLabel(QStringLiteral("Arrays:"), m_arrayControls));
    m_arrayModeGroup = new QButtonGroup(this);
    const std::tuple<const char*, int, const char*> modes[] = {
        {"Plot", 2, "Display array channels as inline plots using full-precision values."},
        {"Formatted", 0, "Display formatted values where source formatting is available."},
        {"Float", 1, "Display full numeric values where available."}};
    for (const auto& [text, id, tip] : modes) {
        auto* radio = new QRadioButton(QLatin1String(text), m_arrayControls);
        radio->setToolTip(QLatin1String(tip));
        // Plot is preselected before the handler is connected. The handler calls refreshTable(),
        // which needs the table, and buildDataTab() creates the table after these controls.
        radio->setChecked(id == 2);
        m_arrayModeGroup->addButton(radio, id);
        arrayRow->addWidget(radio);
    }
    arrayRow->addStretch();
    // Changing the choice sends two signals, one for the button switched off and one for the
    // button switched on. Only the second is acted on, so the table is bound again once and not
    // twice.
    connect(m_arrayModeGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (!checked)
            return;
        const int id = m_arrayModeGroup->checkedId();
        m_tableDisplayMode = id == 1 ? TableDisplayMode::Float
                                     : (id == 2 ? TableDisplayMode::Plot : TableDisplayMode::Formatted);
        refreshTable();
    });
    return m_arrayControls;
}

// Values pass from the grid model through the row order proxy to the view. Rows seen in the view
// or its selection are therefore proxy rows, and after a sort they differ from the rows of m_rows.
QTableView* QuorrelWindow::buildDataTable(QWidget* page)
{
    m_model = new QuorrelGridModelImpl(this);
    // Sorted only when asked: a new dataset then binds without mapping every row.
    m_proxy = new RowOrderProxyModel(this);
    m_proxy->setSourceModel(m_model);
    // A million rows take seconds to order: their texts are read and sorted on a worker.
    m_proxy->setTextSource([this](int column) { return m_model->displayTextsJob(column); });
    // The message waits until the new order is in place. Exchanging it for an empty text shows it
    // once, and refreshTable() clears it when a reset makes the sort pointless.
    connect(m_proxy, &RowOrderProxyModel::sortApplied, this, [this] {
        if (!m_sortedStatusText.isEmpty())
            showStatus(std::exchange(m_sortedStatusText, QString()));
    });
    m_table = new QTableView(page);
    m_table->setObjectName(QStringLiteral("quorrelDataTable"));
    m_table->setModel(m_proxy);
    m_table->setItemDelegate(new QuorrelArrayPlotDelegate(m_table));
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    // A wrapped number shows its first characters over the rest, its exponent cut off; the
    // columns are widened to their texts instead.
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    QHeaderView* header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionsClickable(false);
    header->setHighlightSections(true);
    header->setSortIndicatorShown(false);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateSelectionSummary(); });
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QTableView::customContextMenuRequested, this, &QuorrelWindow::showTableContextMenu);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, &QuorrelWindow::showHeaderContextMenu);
    // Remembers widths dragged by the user so that applyColumnWidths() can keep them. Changes made
    // by the window itself are masked by m_sizingColumns, and a size of 0 comes from hiding a
    // column, not from a choice of width.
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (!m_sizingColumns && size > 0)
            m_userColumnWidths.insert(column, size);
    });
    return m_table;
}

QWidget* QuorrelWindow::buildTextTab()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = pageLayout(page);
    auto* buttons = new QHBoxLayout;
    const std::tuple<const char*, QChar, bool> parsers[] = {
        {"Parse comma-separated", QLatin1Char(','), false},
        {"Parse tab-separated", QLatin1Char('\t'), false},
        {"Parse whitespace-separated", QLatin1Char(' '), true}};
    // Each button carries its own copy of the delimiter and the flag. When the flag is set the
    // text goes to the whitespace parser and the delimiter is not used, so runs of blanks are not
    // handled as a single-character delimiter would be.
    for (const auto& [text, delimiter, whitespace] : parsers) {
        auto* button = new QPushButton(QLatin1String(text), page);
        connect(button, &QPushButton::clicked, this,
                [this, delimiter, whitespace] { parseTextMemoWithDelimiter(delimiter, whitespace); });
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    m_textMemo = new QTextEdit(page);
    m_textMemo->setAcceptRichText(false);
    m_textMemo->setPlaceholderText(QStringLiteral("Paste or type delimited data here."));
    layout->addWidget(m_textMemo, 1);
    return page;
}

QWidget* QuorrelWindow::buildXyTab()
{
    auto* page = new QWidget(this);
    // Created ahead of the panels because this tab and the map tab share one overlay model. A file
    // added on either tab is an entry in the same list.
    m_overlayModel = new core::SpatialOverlayModel(this);
    m_overlayModel->setObjectName(QStringLiteral("quorrelSpatialOverlayModel"));
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    auto* splitter = new QSplitter(Qt::Horizontal, page);

    auto* left = new QScrollArea(splitter);
    left->setWidgetResizable(true);
    left->setFrameShape(QFrame::NoFrame);
    left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* leftContent = new QWidget(left);
    auto* leftLayout = new QVBoxLayout(leftContent);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(8);
    auto* columns = new ui::CollapsiblePanel(QStringLiteral("Columns"), leftContent);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);
    const char* const labels[] = {"Line", "X", "Y", "Colour"};
    const std::pair<const char*, const char*> checks[] = {{"Label #", "Label points with their Line value."},
                                                          {"Invert", "Invert X axis direction."},
                                                          {"Invert", "Invert Y axis direction."}};
    for (int role = 0; role < 4; ++role) {
        grid->addWidget(new QLabel(QLatin1String(labels[role]), columns), role, 0);
        QComboBox* combo = roleSelector(columns, nullptr);
        combo->setMaximumWidth(240);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(combo, role, 1);
        m_xyRoleCombos.append(combo);
        // The Colour role has no check box in this grid, and the checks array ends at three
        // entries, so the bound protects the lookup as well as the layout.
        if (role < 3) {
            auto* check = new QCheckBox(QLatin1String(checks[role].first), columns);
            check->setToolTip(QLatin1String(checks[role].second));
            grid->addWidget(check, role, 2);
            (role == 0 ? m_xyLabelCheck : role == 1 ? m_xyInvertXCheck : m_xyInvertYCheck) = check;
            connect(check, &QCheckBox::toggled, this, &QuorrelWindow::scheduleXyReplot);
        }
        connect(combo, &QComboBox::currentIndexChanged, this, [this, role, combo] { onRoleComboChanged(role, combo); });
    }
    columns->contentLayout()->addLayout(grid);
    // Built in the order their wiring needs, shown in the order the column reads.
    QWidget* view = buildXyViewPanel(leftContent);
    QWidget* colour = buildXyColourPanel(leftContent);
    leftLayout->addWidget(columns);
    leftLayout->addWidget(colour);
    // m_optimiseCheck, and m_aspectCheck at the plot further down, must exist when they are used
    // here. Keep the two panel builders above these uses, even though the widgets appear in
    // another order on screen.
    leftLayout->addWidget(m_optimiseCheck);
    leftLayout->addWidget(view);
    leftLayout->addWidget(buildOverlaysPanel(leftContent, true));
    leftLayout->addStretch();
    left->setWidget(leftContent);
    // Horizontal scrolling is off, so the column has to be wide enough for its content plus a
    // vertical scroll bar. If the content asks for 350 and the bar takes 16, the minimum becomes
    // 366; the maximum below never falls under the minimum.
    const int leftWidth = std::max(320, style()->pixelMetric(QStyle::PM_ScrollBarExtent) + leftContent->sizeHint().width());
    left->setMinimumWidth(leftWidth);
    left->setMaximumWidth(std::max(leftWidth, 380));

    m_xyPlot = new QuorrelXyPlotWidget(m_aspectCheck, splitter);
    setupPlot(m_xyPlot, QStringLiteral("X"), QStringLiteral("Y"));
    m_xyPlot->yAxis->setTickLabelRotation(-90);
    // Coordinates a few metres apart still label each tick differently.
    applyFixedNumberTicker(m_xyPlot->xAxis);
    applyFixedNumberTicker(m_xyPlot->yAxis);
    m_xyPlot->enableMeasureCursor();
    connect(m_xyPlot, &QCustomPlot::mouseDoubleClick, this, [this] { resetXyView(); });
    connect(m_xyPlot, &QCustomPlot::mouseMove, this, &QuorrelWindow::updateXyHover);
    {
        // Before the first load: one empty graph of blue 5-pixel squares.
        QCPGraph* graph = addXyScatterGraph(m_xyPlot);
        styleXyGraph(graph, QColor(Qt::blue));
    }

    // The Filter panel has a column of its own on the plot's right.
    auto* right = new QScrollArea(splitter);
    right->setWidgetResizable(true);
    right->setFrameShape(QFrame::NoFrame);
    right->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right->setMinimumWidth(280);
    right->setMaximumWidth(420);
    auto* rightContent = new QWidget(right);
    auto* rightLayout = new QVBoxLayout(rightContent);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(8);
    rightLayout->addWidget(buildXyFilterPanel(rightContent));
    rightLayout->addStretch();
    right->setWidget(rightContent);

    splitter->addWidget(left);
    splitter->addWidget(m_xyPlot);
    splitter->addWidget(right);
    // Stretch factors and sizes go by position: controls, plot, filter. Only the plot grows with
    // the window, and the two side columns keep their widths.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setChildrenCollapsible(false);
    splitter->setSizes({leftWidth, 900, 320});
    layout->addWidget(splitter);
    return page;
}

// The tooltip text doubles as the key for the icon. A text outside the table still gives a working
// button, which then shows its text instead of an icon, so renaming a tip means renaming it in the
// table too.
QToolButton* QuorrelWindow::navigationButton(QWidget* parent, const QString& text)
{
    static const std::pair<const char*, const char*> icons[] = {{"Zoom in", ":/app/icons/nav-zoom-in.svg"},
                                                                {"Zoom out", ":/app/icons/nav-zoom-out.svg"},
                                                                {"Reset view", ":/app/icons/nav-fit.svg"}};
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(text);
    button->setText(text);
    for (const auto& [name, icon] : icons)
        if (text == QLatin1String(name))
            ui::applyThemedIcon(button, QLatin1String(icon));
    return button;
}

QWidget* QuorrelWindow::buildLinePlotTab()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = pageLayout(page);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("X:"), page));
    m_lineXCombo = roleSelector(page, nullptr);
    top->addWidget(m_lineXCombo);
    QList<QWidget*> buttons;
    // The order of these texts fixes the order of the arguments in the wireLinePlot() call below:
    // zoom in, zoom out, reset.
    for (const char* tip : {"Zoom in", "Zoom out", "Reset view"})
        top->addWidget(buttons.emplaceBack(navigationButton(page, QLatin1String(tip))));
    top->addStretch();
    layout->addLayout(top);
    auto* lists = new QHBoxLayout;
    // The last element of each tuple is the address of a member pointer, so the loop fills
    // m_leftYList and m_rightYList themselves.
    for (const auto& [label, name, list] : {std::tuple{"Left Y", "quorrelLineLeftYList", &m_leftYList},
                                            std::tuple{"Right Y", "quorrelLineRightYList", &m_rightYList}}) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QLatin1String(label), page));
        *list = new QListWidget(page);
        (*list)->setObjectName(QLatin1String(name));
        (*list)->setSelectionMode(QAbstractItemView::ExtendedSelection);
        column->addWidget(*list);
        lists->addLayout(column, 1);
    }
    lists->addStretch();
    layout->addLayout(lists);
    m_linePlot = new QPlotWidget(page);
    m_linePlot->setObjectName(QStringLiteral("quorrelLinePlot"));
    m_linePlot->setAccessibleName(QStringLiteral("Quorrel line plot"));
    setupPlot(m_linePlot, QStringLiteral("Row"), QStringLiteral("Left Y"));
    m_linePlot->yAxis2->setLabel(QStringLiteral("Right Y"));
    m_linePlot->yAxis->setTickLabelRotation(90);
    // Fixed notation with the decimals the tick step needs (six on every tick read 1250.000000).
    applyFixedNumberTicker(m_linePlot->yAxis);
    applyFixedNumberTicker(m_linePlot->yAxis2);
    m_linePlot->yAxis2->setVisible(false);
    layout->addWidget(m_linePlot, 1);
    wireLinePlot(buttons.at(0), buttons.at(1), buttons.at(2));
    return page;
}

QWidget* QuorrelWindow::buildMapTab()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = pageLayout(page);
    m_mapSummaryLabel = new QLabel(page);
    m_mapSummaryLabel->setObjectName(QStringLiteral("quorrelMapSummaryLabel"));
    m_mapSummaryLabel->setWordWrap(true);
    layout->addWidget(m_mapSummaryLabel);
    auto* splitter = new QSplitter(Qt::Horizontal, page);
    auto* tools = new QScrollArea(splitter);
    tools->setObjectName(QStringLiteral("quorrelMapTools"));
    tools->setWidgetResizable(true);
    tools->setFrameShape(QFrame::NoFrame);
    tools->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tools->setMinimumWidth(300);
    m_mapWidget = new QuorrelMapWidget(splitter);
    m_mapWidget->setObjectName(QStringLiteral("quorrelMapPlot"));
    m_mapWidget->setAccessibleName(QStringLiteral("Quorrel vector map"));
    m_mapWidget->setToolTip(
        QStringLiteral("Right-drag to pan, scroll to zoom under the cursor, and double-click to fit the data."));
    auto* toolsContent = new QWidget(tools);
    auto* toolsLayout = new QVBoxLayout(toolsContent);
    toolsLayout->setContentsMargins(0, 0, 0, 0);
    toolsLayout->addWidget(buildOverlaysPanel(toolsContent, false));
    toolsLayout->addStretch();
    tools->setWidget(toolsContent);
    splitter->addWidget(tools);
    splitter->addWidget(m_mapWidget);
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({320, 900});
    layout->addWidget(splitter, 1);
    // Changes to the overlay list load the files they need. buildXyTab() has already created the
    // model, so the XY tab has to be built before this one.
    connect(m_overlayModel, &core::SpatialOverlayModel::entryChanged, this, &QuorrelWindow::loadOverlayFiles);
    // If overlays are set while no file is open, the first one also becomes the dataset.
    // openPath() then loads it as data, since with an empty m_currentFile it does not turn the
    // file into an overlay.
    connect(m_overlayModel, &core::SpatialOverlayModel::entriesReset, this, [this] {
        loadOverlayFiles();
        if (m_currentFile.isEmpty() && !m_overlayModel->entries().isEmpty() && !isParsing())
            openPath(m_overlayModel->entries().first().path, false);
    });
    return page;
}

QWidget* QuorrelWindow::buildStatsTab()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = pageLayout(page);
    m_statsTable = new QTableWidget(0, 7, page);
    m_statsTable->setObjectName(QStringLiteral("quorrelStatsTable"));
    m_statsTable->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Count"), QStringLiteral("Min"),
                                             QStringLiteral("Max"), QStringLiteral("Mean"), QStringLiteral("No data"),
                                             QStringLiteral("Non-numeric")});
    m_statsTable->horizontalHeader()->setStretchLastSection(true);
    m_statsTable->verticalHeader()->hide();
    m_statsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_statsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_statsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_statsTable, 1);
    return page;
}

QWidget* QuorrelWindow::buildSettingsTab()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = pageLayout(page);
    auto* lutRow = new QHBoxLayout;
    lutRow->addWidget(new QLabel(QStringLiteral("Default LUT"), page));
    auto* defaultLut = new QComboBox(page);
    defaultLut->setObjectName(QStringLiteral("quorrelDefaultLutCombo"));
    lutRow->addWidget(defaultLut);
    lutRow->addStretch();
    layout->addLayout(lutRow);
    setupDefaultLutCombo(defaultLut);
    auto* frame = new QFrame(page);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(8, 8, 8, 8);
    frameLayout->setSpacing(6);
    auto* intro = new QLabel(QStringLiteral("Auto Rules: when a filename matches, Line/X/Y/Colour columns, invert "
                                            "options and 1:1 map ratio are auto-applied."),
                             frame);
    intro->setWordWrap(true);
    frameLayout->addWidget(intro);
    auto* rules = new QTableWidget(0, 9, frame);
    rules->setHorizontalHeaderLabels({QStringLiteral("Filename regex"), QStringLiteral("Line column regex"),
                                      QStringLiteral("X column regex"), QStringLiteral("Y column regex"),
                                      QStringLiteral("Colour column regex"), QStringLiteral("Inv X"),
                                      QStringLiteral("Inv Y"), QStringLiteral("Inv Colour"),
                                      QStringLiteral("1:1 map ratio")});
    rules->verticalHeader()->hide();
    frameLayout->addWidget(rules, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add rule"), frame);
    auto* remove = new QPushButton(QStringLiteral("Remove selected"), frame);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    setupXyAutoRulesTable(rules, add, remove);
    frameLayout->addLayout(buttons);
    layout->addWidget(frame, 1);
    return page;
}

// Reads each value with a default, so a first start gives a window of 1320 by 860 at 200, 120. The
// accessors refer to the local settings object and must not outlive this method.
void QuorrelWindow::restoreGeometryFromSettings()
{
    QSettings settings;
    WindowGeometryAccessors accessors;
    accessors.getX = [&] { return settings.value(QStringLiteral("Quorrel/window/x"), 200).toInt(); };
    accessors.getY = [&] { return settings.value(QStringLiteral("Quorrel/window/y"), 120).toInt(); };
    accessors.getWidth = [&] { return settings.value(QStringLiteral("Quorrel/window/width"), 1320).toInt(); };
    accessors.getHeight = [&] { return settings.value(QStringLiteral("Quorrel/window/height"), 860).toInt(); };
    accessors.getMaximized = [&] { return settings.value(QStringLiteral("Quorrel/window/maximized"), false).toBool(); };
    const WindowGeometryState state = readWindowGeometry(accessors);
    const QRect fitted = fitRectToScreens(state.rect);
    // A stored rectangle that fits no screen any more comes back invalid; the window then takes
    // the default size and leaves its position to the system.
    if (fitted.isValid())
        setGeometry(fitted);
    else
        resize(1320, 860);
    // showMaximized() would also show the window, which a headless run must not do.
    if (state.maximized && !m_headless)
        showMaximized();
}

void QuorrelWindow::closeEvent(QCloseEvent* event)
{
    if (m_cancelTextFileJob) {
        // The flag is set before the job is cancelled, so whatever the cancel sets off already
        // finds the window marked as closing.
        m_textFileJobClosing = true;
        m_cancelTextFileJob();
    }
    WindowGeometryState state = captureWindowGeometry(this);
    // Fitted on the way out as well as on the way in, so a position partly off the screen is not
    // stored as it stands.
    state.rect = fitRectToScreens(state.rect);
    QSettings settings;
    WindowGeometryAccessors accessors;
    accessors.setMaximized = [&](bool v) { settings.setValue(QStringLiteral("Quorrel/window/maximized"), v); };
    accessors.setX = [&](int v) { settings.setValue(QStringLiteral("Quorrel/window/x"), v); };
    accessors.setY = [&](int v) { settings.setValue(QStringLiteral("Quorrel/window/y"), v); };
    accessors.setWidth = [&](int v) { settings.setValue(QStringLiteral("Quorrel/window/width"), v); };
    accessors.setHeight = [&](int v) { settings.setValue(QStringLiteral("Quorrel/window/height"), v); };
    writeWindowGeometry(accessors, state);
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Recent files

QStringList QuorrelWindow::loadRecentFiles() const
{
    QStringList kept;
    // Blank entries and files that no longer exist are left out of the result. The stored list
    // itself is not changed here; it shrinks at the next write, because recentFilesWith() starts
    // from this filtered list.
    for (const QString& entry : core::storedSetting(QStringLiteral("Quorrel/recentFiles")).toStringList()) {
        if (!entry.trimmed().isEmpty() && QFileInfo::exists(entry))
            kept.append(entry);
    }
    return kept;
}

QStringList QuorrelWindow::recentFilesWith(const QString& path) const
{
    // The desktop's recent-documents list is not published on this platform.
    QStringList list = loadRecentFiles();
    // An entry already present moves to the front instead of appearing twice: C added to B, A, C
    // gives C, B, A. The comparison is on the exact text, so callers should pass absolute paths
    // spelled in one way.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kRecentFileCount)
        list.removeLast();
    return list;
}

void QuorrelWindow::addRecentFile(const QString& path)
{
    if (path.trimmed().isEmpty())
        return;
    const QStringList list = recentFilesWith(path);
    core::storeSettingsInBackground({{QStringLiteral("Quorrel/recentFiles"), list}});
    // The menu is filled from the list just built, not read back from the settings, because the
    // write may still be waiting on its worker.
    showRecentFiles(list);
}

void QuorrelWindow::refreshRecentFilesMenu()
{
    showRecentFiles(loadRecentFiles());
}

// Reuses the fixed set of actions. Surplus ones are hidden and their path is emptied too, so a
// shortcut cannot open a file that has left the list.
void QuorrelWindow::showRecentFiles(const QStringList& list)
{
    for (int i = 0; i < m_recentActions.size(); ++i) {
        QAction* action = m_recentActions.at(i);
        if (i < list.size()) {
            action->setText(QStringLiteral("&%1 %2").arg(i < 9 ? i + 1 : 0).arg(list.at(i)));
            action->setData(list.at(i));
            action->setVisible(true);
        } else {
            action->setVisible(false);
            action->setText(QString());
            action->setData(QVariant());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

bool QuorrelWindow::isParsing() const
{
    // Data counts as being parsed until the queued steps have run as well. A load started between
    // two steps would change the members that the remaining ones still read.
    return (m_parseWatcher && m_parseWatcher->isRunning()) || !m_applySteps.isEmpty();
}

// Gathers the controls into plain values on the GUI thread, so that the parser does not have to
// touch a widget. A header-only request from the caller or from the check box is enough by itself.
QuorrelWindow::LoadOptions QuorrelWindow::readLoadOptions(bool headerOnly) const
{
    LoadOptions options;
    options.headerOnly = headerOnly || m_headerOnlyCheck->isChecked();
    // Zero stands for no limit, whatever number the disabled spin box holds.
    options.rowLimit = m_limitRowsCheck->isChecked() ? m_rowLimitSpin->value() : 0;
    const QString delimiter = m_delimiterCombo->currentData().toString();
    if (!delimiter.isEmpty())
        options.delimiter = delimiter.at(0);
    // Auto leaves the optional empty, and each loader settles what that means: files hand it to
    // the parser, while clipboard and memo text take it as "has a header".
    const QVariant header = m_headerCombo->currentData();
    if (header.isValid())
        options.header = header.toBool();
    options.headerRow = m_headerRowSpin->value();
    options.listAllNodes = m_listAllNodesCheck->isChecked();
    options.loadAllLines = m_loadAllGdbLinesCheck->isChecked();
    return options;
}

// Chooses the parser and returns it as a task that can run on any thread; what the task needs is
// copied into it, so it holds no pointer to the window. The tests run from special to general:
// vector suffix, Geosoft database, GDF-like suffix, then delimited text. The watch reaches vector
// reads only.
QuorrelWindow::ParseTask QuorrelWindow::fileParser(const QString& path, const LoadOptions& o, bool formatChannels,
                                                   std::shared_ptr<core::ReadWatch> watch) const
{
    if (core::hasSpatialFileSuffix(path))
        return [path, nodes = o.listAllNodes, watch] { return parseVectorFile(path, nodes, watch.get()); };
    if (QFileInfo(path).suffix().trimmed().compare(QLatin1String("gdb"), Qt::CaseInsensitive) == 0) {
        return [path, formatChannels, all = o.loadAllLines, factory = m_geosoftFactory] {
            return parseGeosoftPreview(path, formatChannels, all, factory);
        };
    }
    // The suffix alone does not decide here: a file with such a name whose content looks delimited
    // is parsed as delimited text.
    if (isGdfLikeSuffix(QFileInfo(path).suffix()) && !fileLooksDelimited(path))
        return [path, o] { return parseGdfLikeFile(path, o.headerOnly, o.rowLimit); };
    // The row number counts when the user has chosen "Header: Yes". With Auto or No, row 1 is
    // passed whatever the spin box says.
    const int headerRow = o.header.value_or(false) ? o.headerRow : 1;
    return [path, o, headerRow] {
        return parseDelimitedFile(path, o.delimiter, o.header, headerRow, o.headerOnly, o.rowLimit);
    };
}

// There is one set of pending members, so there can be one parse at a time; the callers test
// isParsing() first. handleParseFinished() takes these values back when the watcher reports the
// end.
void QuorrelWindow::startParse(ParseTask task, const QString& label, const QString& path, bool fromClipboard,
                               const QString& clipboardText, bool rememberFile)
{
    // A hook, when set, receives the task and supplies the one to run in its place.
    // loadPathBlocking() applies it too, so both ways of loading pass through it.
    if (m_parseTaskHook)
        task = m_parseTaskHook(task);
    m_pendingSourceLabel = label;
    m_pendingSourcePath = path;
    m_pendingStartMs = QDateTime::currentMSecsSinceEpoch();
    m_pendingFromClipboard = fromClipboard;
    m_pendingClipboardText = clipboardText;
    m_pendingRememberFile = rememberFile;
    // Read now, because the worker must not touch the widget and the field may be edited while the
    // parse runs.
    const QString noData = m_noDataEdit->text();
    m_parseWatcher->setFuture(QtConcurrent::run(core::dataWorkPool(), [task = std::move(task), noData] {
        // An escaping error ends as a failed load with its text, never without a result.
        try {
            ParseResult result = task();
            // The remaining preparation is done on the worker as well, so the GUI thread gets a
            // result that needs little more than moving into place. A failed result has nothing to
            // prepare.
            if (result.ok)
                finishParseResult(result, noData);
            return result;
        } catch (const std::exception& error) {
            ParseResult failed;
            failed.errorText = QString::fromUtf8(error.what());
            return failed;
        } catch (...) {
            ParseResult failed;
            failed.errorText = QStringLiteral("Unknown error while parsing.");
            return failed;
        }
    }));
}

// A true answer means that a load has begun or the file was accepted as an overlay, not that data
// is shown. The outcome of a load arrives later in handleParseFinished().
bool QuorrelWindow::openPath(const QString& path, bool headerOnly)
{
    if (const QString why = unopenableFileText(path); !why.isEmpty()) {
        warn(QStringLiteral("Quorrel"), why);
        return false;
    }
    if (isParsing()) {
        showStatus(kBusyText, 3000);
        return false;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Cleared on each call, so a tab remembered for an earlier load cannot attract this one.
    m_tabAfterLoad = nullptr;
    if (core::hasSpatialFileSuffix(absolute)) {
        QWidget* current = m_tabs->currentWidget();
        const bool onSpatialTab = current == m_xyTab || current == m_mapTab;
        // A second vector file joins the data shown as an overlay, provided that data is a vector
        // dataset or the XY or MAP tab is in front. Opening it from the DATA tab over a CSV file
        // replaces the CSV instead, and opening the current file again loads it afresh.
        if (!m_currentFile.isEmpty() && m_currentFile != absolute && (m_isVectorDataset || onSpatialTab))
            return addOverlayFile(absolute);
        // A vector load normally ends on the map. Remembering the tab here keeps a user who opened
        // the file from the XY tab on the XY tab.
        if (onSpatialTab)
            m_tabAfterLoad = current;
    }

    m_pathEdit->setText(absolute);
    m_model->showStatusMessage(QStringLiteral("Loading %1...").arg(QFileInfo(path).fileName()));
    const QString loading = QStringLiteral("Loading %1...").arg(QDir::toNativeSeparators(absolute));
    m_loadSummaryLabel->setText(loading);
    showStatus(loading);
    setBusyProgress(QStringLiteral("Loading data"), true);
    // A vector file reads to the end however long it takes; the window shows how far and offers Cancel.
    m_loadWatch.reset();
    // Delimited and database files get no watch, so for them the Cancel button stays hidden and
    // the bar keeps moving without a percentage.
    if (core::hasSpatialFileSuffix(absolute)) {
        m_loadWatch = std::make_shared<core::ReadWatch>();
        m_loadCancelButton->setEnabled(true);
        m_loadCancelButton->show();
        m_loadProgressTimer->start();
    }
    // The absolute path serves as label and as source, so the message at the end and a later
    // reload do not depend on the working directory.
    startParse(fileParser(absolute, readLoadOptions(headerOnly), true, m_loadWatch), absolute, absolute, false, {},
               true);
    return true;
}

// Only asks the read to stop. The load ends when the reader notices and handleParseFinished()
// runs; until then isParsing() stays true and a new load is refused.
void QuorrelWindow::cancelLoad()
{
    if (!m_loadWatch || !isParsing())
        return;
    m_loadWatch->cancel();
    // One request is enough, and openPath() enables the button again for the next vector file.
    m_loadCancelButton->setEnabled(false);
    showStatus(QStringLiteral("Cancelling the read of %1...").arg(QFileInfo(m_pendingSourcePath).fileName()));
}

void QuorrelWindow::showLoadProgress()
{
    // After a cancel the updates stop, or the next tick would replace the "Cancelling" message
    // with the progress text.
    if (!m_loadWatch || m_loadWatch->cancelled() || !m_busyBar)
        return;
    const qint64 total = m_loadWatch->total();
    // While the total is unknown the bar keeps the moving state set by openPath(). With a total of
    // 200 and 50 done it switches to a percentage and shows 25; a count beyond the total is held
    // at 100.
    if (total > 0) {
        m_busyBar->setRange(0, 100);
        m_busyBar->setValue(int(std::min<qint64>(100, m_loadWatch->done() * 100 / total)));
    }
    showRoutineStatus(QStringLiteral("Reading %1: %2")
                          .arg(QFileInfo(m_pendingSourcePath).fileName(), core::readWatchProgressText(*m_loadWatch)));
}

// Parses the clipboard as a dataset with no file behind it. The empty path keeps it out of the
// recent files, and the text travels along so that the TEXT tab shows it once the parse has
// succeeded.
bool QuorrelWindow::loadFromClipboard()
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.trimmed().isEmpty()) {
        inform(QStringLiteral("Quorrel"), QStringLiteral("Clipboard is empty."));
        return false;
    }
    if (isParsing()) {
        showStatus(kBusyText, 3000);
        return false;
    }
    setBusyProgress(QStringLiteral("Parsing clipboard data"), true);
    const QString chosen = m_delimiterCombo->currentData().toString();
    // A delimiter chosen in the combo wins; detection runs only on Auto. A blank, chosen or
    // detected, selects the whitespace parser below.
    const QChar delimiter = chosen.isEmpty() ? detectTextDelimiter(text) : chosen.at(0);
    LoadOptions o = readLoadOptions(false);
    const bool header = o.header.value_or(true);
    ParseTask task;
    if (delimiter == QLatin1Char(' '))
        task = [text, header, o] { return parseWhitespaceText(text, header, o.headerRow, o.headerOnly, o.rowLimit); };
    else
        task = [text, delimiter, header, o] {
            return parseDelimitedText(text, delimiter, header, o.headerRow, o.headerOnly, o.rowLimit);
        };
    startParse(std::move(task), QStringLiteral("Clipboard"), {}, true, text, false);
    return true;
}

// Puts the text into the memo and parses it from there, so the tab shows what was read and the
// user can correct it and parse again. The text is shown even when a running load then refuses the
// parse.
bool QuorrelWindow::pasteIntoTextTab()
{
    if (!m_textMemo || !m_tabs || !m_textTab)
        return false;
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.trimmed().isEmpty()) {
        inform(QStringLiteral("Quorrel"), QStringLiteral("Clipboard is empty."));
        return false;
    }
    m_tabs->setCurrentWidget(m_textTab);
    m_textMemo->setFocus();
    m_textMemo->setPlainText(text);
    const QString chosen = m_delimiterCombo->currentData().toString();
    const QChar delimiter = chosen.isEmpty() ? detectTextDelimiter(text) : chosen.at(0);
    return parseTextMemoWithDelimiter(delimiter, delimiter == QLatin1Char(' '));
}

// Unlike the clipboard load, nothing is written back to the memo afterwards: the text is already
// there, and the user's edits made during the parse are kept.
bool QuorrelWindow::parseTextMemoWithDelimiter(QChar delimiter, bool whitespace)
{
    if (!m_textMemo)
        return false;
    const QString text = m_textMemo->toPlainText();
    if (text.trimmed().isEmpty()) {
        inform(QStringLiteral("Quorrel"), QStringLiteral("Text tab is empty."));
        return false;
    }
    if (isParsing()) {
        showStatus(kBusyText, 3000);
        return false;
    }
    setBusyProgress(QStringLiteral("Parsing text memo"), true);
    LoadOptions o = readLoadOptions(false);
    // Typed text is taken to have a header unless the user chose No. The header row number is
    // passed as set, in contrast to fileParser(), which uses it only for an explicit Yes.
    const bool header = o.header.value_or(true);
    ParseTask task;
    if (whitespace)
        task = [text, header, o] { return parseWhitespaceText(text, header, o.headerRow, o.headerOnly, o.rowLimit); };
    else
        task = [text, delimiter, header, o] {
            return parseDelimitedText(text, delimiter, header, o.headerRow, o.headerOnly, o.rowLimit);
        };
    startParse(std::move(task), QStringLiteral("Text memo"), {}, false, {}, false);
    return true;
}

// The recent list has been filtered to files that exist, so its first entry is the most recent one
// still present. The separate last-file setting is used when that list is empty, and openPath()
// reports it if the file is gone.
bool QuorrelWindow::reloadLastFile()
{
    const QStringList recent = loadRecentFiles();
    if (!recent.isEmpty())
        return openPath(recent.first(), false);
    const QString last = core::storedSetting(QStringLiteral("Quorrel/lastFile")).toString();
    if (!last.trimmed().isEmpty())
        return openPath(last, false);
    return false;
}

// Loads a file completely before returning, for callers that go on to use the data. Failures come
// back as false with the text in error and never as a message box. A caller that passes waiting
// hears about the progress, on its own thread, about four times a second.
bool QuorrelWindow::loadPathBlocking(const QString& path, bool headerOnly, QString* error, bool formatChannels,
                                     const std::function<void(const core::ReadWatch&)>& waiting)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (const QString why = unopenableFileText(path); !why.isEmpty())
        return fail(why);
    // A load the window started itself finishes first: the blocking load never races it.
    if (m_parseWatcher->isRunning()) {
        m_parseWatcher->waitForFinished();
        // Waiting for the future does not run handleParseFinished(), because the watcher learns of
        // the end through posted events. They are delivered by hand here, so the earlier result is
        // taken before the new load starts.
        QCoreApplication::sendPostedEvents(m_parseWatcher);
    }
    // Handling the earlier result may have queued its remaining steps; they are run now, or they
    // would act later on the dataset loaded below.
    finishApplySteps();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto watch = std::make_shared<core::ReadWatch>();
    ParseTask task = fileParser(absolute, readLoadOptions(headerOnly), formatChannels, watch);
    if (m_parseTaskHook)
        task = m_parseTaskHook(task);
    ParseResult result;
    try {
        // With a callback the read moves to a worker and this thread stays free to report. Without
        // one the task runs right here, and nothing is heard until it is done.
        if (waiting) {
            // No limit: the read runs as long as the file needs, and the caller hears how far it is.
            QFuture<ParseResult> running = QtConcurrent::run([task] {
                try {
                    return task();
                } catch (const std::exception& e) {
                    ParseResult failed;
                    failed.errorText = QString::fromUtf8(e.what());
                    return failed;
                }
            });
            while (!running.isFinished()) {
                waiting(*watch);
                // Each report is followed by up to 250 ms of waiting in slices of 10 ms, so a read
                // that ends early is noticed within about a slice. No events are processed in
                // between, and the window does not repaint.
                QDeadlineTimer turn(250);
                while (!running.isFinished() && !turn.hasExpired())
                    QThread::msleep(10);
            }
            result = running.takeResult();
        } else {
            result = task();
        }
        // startParse() has this done inside its task; here it is done once after either branch, so
        // a result is never prepared twice.
        if (result.ok)
            finishParseResult(result, m_noDataEdit->text());
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!result.ok)
        return fail(result.errorText);
    // The result is moved, which hands a large dataset over without copying it. From here on the
    // window shows the new data.
    if (!applyParseResult(std::move(result), absolute, absolute))
        return fail(QStringLiteral("Failed to apply parsed dataset."));
    // Command-line runs leave the user's recent files and last file alone.
    if (!m_headless)
        rememberLoadedFile(m_currentFile);
    if (error)
        error->clear();
    return true;
}

// The last file and the recent list are stored together so that they agree. The menu is updated
// from the same list, without waiting for the write.
void QuorrelWindow::rememberLoadedFile(const QString& path)
{
    if (path.trimmed().isEmpty())
        return;
    // One write for both keys, on a worker: syncing the file to disk is no work for this thread.
    const QStringList list = recentFilesWith(path);
    core::storeSettingsInBackground(
        {{QStringLiteral("Quorrel/lastFile"), path}, {QStringLiteral("Quorrel/recentFiles"), list}});
    showRecentFiles(list);
}

void QuorrelWindow::handleParseFinished()
{
    // A rebuild reads the numeric caches a new dataset empties: apply the result after it.
    if (m_xyRebuildActive) {
        QTimer::singleShot(0, this, &QuorrelWindow::handleParseFinished);
        return;
    }
    // Taken, not copied: the dataset must not stay shared with the finished future.
    ParseResult result = m_parseWatcher->future().takeResult();
    // The pending values are copied and cleared before the result is applied, so nothing of this
    // load remains for the next one. The start time is kept until endLoad() or a failure resets
    // it.
    const QString label = m_pendingSourceLabel;
    const QString path = m_pendingSourcePath;
    const qint64 start = m_pendingStartMs;
    const bool fromClipboard = m_pendingFromClipboard;
    const QString clipboardText = m_pendingClipboardText;
    const bool remember = m_pendingRememberFile;
    m_pendingSourceLabel.clear();
    m_pendingSourcePath.clear();
    m_pendingFromClipboard = false;
    m_pendingClipboardText.clear();
    m_pendingRememberFile = false;

    // Painted when this turn ends: events handled in here would make it longer.
    if (m_busyBar)
        hideBusyBar();
    // Asked before the watch is released on the next line, since afterwards a cancelled read could
    // not be told from a failed one.
    const bool cancelled = m_loadWatch && m_loadWatch->cancelled();
    m_loadWatch.reset();
    m_loadProgressTimer->stop();
    m_loadCancelButton->hide();
    if (!result.ok) {
        m_pendingStartMs = 0;
        m_showTableAfterLoad = false;
        // The File field keeps showing the file that did not load: Reload tries that one again.
        if (!path.trimmed().isEmpty())
            m_unfinishedFile = path;
        // A read the user stopped is no failure to warn about; the earlier data stays.
        if (cancelled) {
            m_model->showStatusMessage(QStringLiteral("Load cancelled."));
            m_loadSummaryLabel->setText(result.errorText.isEmpty() ? QStringLiteral("Load cancelled.") : result.errorText);
            showStatus(result.errorText, 7000);
            return;
        }
        m_model->showStatusMessage(QStringLiteral("Load failed."));
        m_loadSummaryLabel->setText(QStringLiteral("Load failed."));
        showStatus(QStringLiteral("Load failed."));  // not the load's progress text
        warn(QStringLiteral("Quorrel"), result.errorText);
        return;
    }
    if (fromClipboard && m_textMemo)
        m_textMemo->setPlainText(clipboardText);
    // Only the data itself is put in place in this turn, with a first share of the table's rows.
    // The steps queued below do the rest, and isParsing() stays true as long as any of them waits.
    if (!bindParseResult(std::move(result), label, path, true)) {
        m_pendingStartMs = 0;
        return;
    }
    // The rest in turns of the event loop of their own, each painted before the next: together
    // with the table's first paint they held the window past what a user notices.
    m_applySteps = {
        [this] { announceTableRows(); },
        [this] { finishDatasetLoad(ApplyPart::Columns); },
        [this] { finishDatasetLoad(ApplyPart::Summaries); },
        // The plot of the new data before the load's message: its progress and result texts would
        // take the message's place in the bar.
        [this] {
            // The summaries step has started the replot timer. Stopping it and plotting at once
            // puts the plot ahead of the final message, and keeps the timer from plotting the same
            // data a second time.
            if (m_xyReplotTimer && m_xyReplotTimer->isActive()) {
                m_xyReplotTimer->stop();
                applyPlot();
            }
        },
        [this, path, start, remember] { endLoad(path, start, remember); },
    };
    // Queued, not called, so that this turn ends and the table can be painted before the first
    // step runs.
    QMetaObject::invokeMethod(this, &QuorrelWindow::runNextApplyStep, Qt::QueuedConnection);
}

void QuorrelWindow::runNextApplyStep()
{
    if (m_applySteps.isEmpty())
        return;
    // As for the result itself: a running rebuild reads what these steps change.
    if (m_xyRebuildActive) {
        QTimer::singleShot(0, this, &QuorrelWindow::runNextApplyStep);
        return;
    }
    // Taken off the list before it runs, because announceTableRows() may put another step at the
    // front. It also means that during the last step the list is empty and isParsing() no longer
    // holds the window for this load.
    const std::function<void()> step = m_applySteps.takeFirst();
    step();
    if (!m_applySteps.isEmpty())
        QMetaObject::invokeMethod(this, &QuorrelWindow::runNextApplyStep, Qt::QueuedConnection);
}

// Runs the remaining steps at once, including any a step adds. A queued call to runNextApplyStep()
// that arrives afterwards finds the list empty and returns.
void QuorrelWindow::finishApplySteps()
{
    while (!m_applySteps.isEmpty())
        m_applySteps.takeFirst()();
}

// Comes last so that its message stays in the status bar and the time covers the whole load,
// plotting included. A headless window does not touch the user's recent files.
void QuorrelWindow::endLoad(const QString& path, qint64 start, bool remember)
{
    m_pendingStartMs = 0;
    if (remember && !m_headless && !m_currentFile.trimmed().isEmpty())
        rememberLoadedFile(m_currentFile);
    // Clipboard and memo data have an empty path and get no such message; for them the summary set
    // by updateLoadSummary() remains.
    if (!path.trimmed().isEmpty() && start >= 1) {
        // The start was taken from the wall clock, which may be set back during a load; the lower
        // bound keeps the time shown from going negative.
        const double seconds = std::max(double(QDateTime::currentMSecsSinceEpoch() - start) / 1000.0, 0.0);
        const QFileInfo info(path);
        const QString message = QStringLiteral("Loaded %1 [%2] in %3 seconds.")
                                    .arg(QDir::toNativeSeparators(path), formatFileSize(info.exists() ? info.size() : -1),
                                         QString::number(seconds, 'f', 2));
        // The DATA tab's label says it too, until a selection replaces it.
        m_selectionSummaryText = message;
        updateStatusLabel();
        showStatus(message);
    }
}

// Applies a result in a single call. The same parts run in the same order as in the stepwise way,
// but the table is told of its rows at once and no event loop is needed.
bool QuorrelWindow::applyParseResult(ParseResult result, const QString& label, const QString& path)
{
    if (!bindParseResult(std::move(result), label, path))
        return false;
    finishDatasetLoad(ApplyPart::Columns);
    finishDatasetLoad(ApplyPart::Summaries);
    reportBusyProgress(100, QStringLiteral("Done"));
    return true;
}

// Replaces the current dataset with the parsed one and brings the table up to date. On a failed
// result it returns before changing anything, so the old data stays usable. The stepwise flag
// limits how many rows the table hears of in this call.
bool QuorrelWindow::bindParseResult(ParseResult result, const QString& label, const QString& path, bool stepwise)
{
    if (!result.ok)
        return false;
    // Set before the overlays are touched below. The handler for a reset overlay list opens its
    // first entry as a dataset whenever this path is empty.
    m_currentFile = path.trimmed();
    m_unfinishedFile.clear();
    m_pathEdit->setText(label.trimmed().isEmpty() ? QStringLiteral("Clipboard") : label);
    updateWindowTitle();
    m_datasetDelimiter = result.delimiter;
    m_datasetHasHeader = result.hasHeader;
    m_datasetTruncated = result.truncated;
    m_datasetRowLimit = m_limitRowsCheck->isChecked() ? m_rowLimitSpin->value() : 0;
    m_datasetSourceLines = result.sourceLineCount;
    // Widths chosen by the user belong to the columns of the old dataset and would fall on
    // unrelated columns of the new one.
    m_userColumnWidths.clear();
    // The dataset shown until now is freed off the GUI thread: millions of rows take a while.
    struct Dropped {
        CompactRows rows;
        QMap<int, QList<double>> numbers;
        QMap<int, QList<double>> cached;
    };
    // Each exchange installs the new value and hands the old one to the worker, so both happen in
    // one step. The lists derived from the old cells go along, since they must not be found again
    // for a new column with the same number.
    core::releaseOnDataWorker(Dropped{std::exchange(m_rows, std::move(result.rows)),
                                      std::exchange(m_parsedNumericColumns, std::move(result.numericColumns)),
                                      std::exchange(m_numericValuesCache, {})});
    m_headers = std::move(result.headers);
    m_parsedNumericRanges = std::move(result.numericRanges);
    m_columnsWithoutNumbers.clear();
    // A column that the parse searched without finding numbers is noted, and numericColumnValues()
    // then skips reading its cells. If the parse did not search, the set stays empty and the cells
    // are read on demand.
    for (int c = 0; result.numbersScanned && c < m_headers.size(); ++c) {
        if (!m_parsedNumericColumns.contains(c))
            m_columnsWithoutNumbers.insert(c);
    }
    m_vectorPointCount = result.vectorPointCount;
    m_isVectorDataset = result.isVector;
    m_listAllNodesCheck->setEnabled(m_isVectorDataset);
    const bool gdb = isCurrentFileGeosoftGdb();
    m_loadAllGdbLinesCheck->setEnabled(gdb);
    if (m_isVectorDataset && m_overlayModel) {
        // The dataset's own geometry serves the overlay of the same file.
        QString key = m_currentFile;
        // The cache goes by the path as the overlay entry spells it. When an entry for the same
        // file exists under another spelling, that spelling is used, so the geometry is kept once
        // and found under the entry's path.
        for (const auto& entry : m_overlayModel->entries()) {
            if (core::samePath(entry.path, m_currentFile))
                key = entry.path;
        }
        if (auto earlier = m_overlayCache.find(key); earlier != m_overlayCache.end())
            core::releaseOnDataWorker(std::move(earlier.value()));
        // Stored before the overlay is added and loaded below, so the geometry just parsed is
        // already there for it. The file's modification time is kept beside it.
        m_overlayCache.insert(key, {std::move(result.vectorLines), std::move(result.vectorPoints),
                                    QFileInfo(m_currentFile).lastModified(), result.vectorExtent});
        addOverlayFile(m_currentFile);
        loadOverlayFiles();
    }
    applyNoDataValue(result);

    // Vector and Geosoft data start with no Line, X or Y, so columns from the previous dataset do
    // not carry over. For other files the earlier column numbers stay unless the parse proposes
    // new ones. The Colour role is not reset here.
    if (m_isVectorDataset || gdb) {
        m_roleColumns[LineRole] = -1;
        m_roleColumns[XRole] = -1;
        m_roleColumns[YRole] = -1;
    }
    const int columns = int(m_headers.size());
    const int proposed[] = {result.lineColumn, result.xColumn, result.yColumn};
    // A proposal is taken only if it names an existing column; -1 leaves the role as it is.
    for (int role = 0; role < 3; ++role) {
        if (proposed[role] >= 0 && proposed[role] < columns)
            m_roleColumns[role] = proposed[role];
    }
    // Drops roles that point past the new columns: a Colour role on column 7 becomes unset when
    // the new data has five. Later code indexes m_headers with these numbers.
    for (int& column : m_roleColumns) {
        if (column >= columns)
            column = -1;
    }
    // The table's binding hands these maps to the model and hides columns by them, so they are
    // rebuilt before refreshTable().
    rebuildArrayColumnMaps();
    updateArrayControlsVisibility();
    clearDerivedColumnCaches();
    reportBusyProgress(10, QStringLiteral("Updating table"));
    refreshTable(stepwise ? kTableRowsPerTurn : -1);
    reportBusyProgress(72, QStringLiteral("Applying rules"));
    return true;
}

void QuorrelWindow::applyNoDataValue(ParseResult& result)
{
    // The blanking itself ran with the parse, off the GUI thread.
    m_noDataText = result.noDataText;
    m_noDataCounts = std::move(result.noDataCounts);
    // There is one count for each column afterwards; columns the parse gave no count for get 0.
    m_noDataCounts.resize(m_headers.size(), 0);
}

// Keeps the grouping in both directions. A group of four starting at column 3 maps 3, 4, 5 and 6
// to leader 3, and leader 3 to that list. Columns outside a group are absent, so lookups use the
// column itself as the default.
void QuorrelWindow::rebuildArrayColumnMaps()
{
    m_arrayLeaderOfColumn.clear();
    m_arrayMembersOfLeader.clear();
    for (const ui::ArrayFieldGroup& group : ui::arrayFieldGroups(m_headers)) {
        QList<int> members;
        for (int i = 0; i < group.count; ++i) {
            m_arrayLeaderOfColumn.insert(group.firstColumn + i, group.firstColumn);
            members.append(group.firstColumn + i);
        }
        m_arrayMembersOfLeader.insert(group.firstColumn, members);
    }
}

// Everything here is worked out from the cells and would be wrong for new ones. The values are
// filled again on demand, while the parsed columns and their ranges stay, since they arrived with
// the data.
void QuorrelWindow::clearDerivedColumnCaches()
{
    m_xyColourStates.clear();
    m_xyColourStateColumn = -1;
    m_numericValuesCache.clear();
    m_numericRanges.clear();
}

// Finishes what the binding leaves open, in two parts that must run in this order: the choices and
// roles first, then the summaries, the plot and the tab, which read the roles.
void QuorrelWindow::finishDatasetLoad(ApplyPart part)
{
    if (part == ApplyPart::Columns) {
        refreshColumnStatisticsIfShown();
        populateColumnChoices();
        // Rules go by file name, so clipboard and memo data, which have no path, do not get here,
        // and vector data is kept out by its flag. The choices are filled first, for the rule to
        // select among.
        if (!m_isVectorDataset && !m_currentFile.trimmed().isEmpty()) {
            // Only a Geosoft database proposes X and Y, which a matching rule keeps.
            const bool gdb = isCurrentFileGeosoftGdb();
            applyXyAutoRule(m_currentFile, gdb ? m_roleColumns.at(XRole) : -1, gdb ? m_roleColumns.at(YRole) : -1);
        }
        return;
    }
    updateCoordinateBoundsSummary();
    updateLoadSummary();
    updateSelectionSummary();
    scheduleXyReplot();
    // An explicit wish to see the table comes first, then the spatial tab the user opened a vector
    // file from, and last the automatic choice. Each wish is cleared so that it holds for one
    // load.
    if (m_showTableAfterLoad) {
        m_showTableAfterLoad = false;
        m_tabs->setCurrentWidget(m_dataTab);
    } else if (m_tabAfterLoad && m_isVectorDataset) {
        m_tabs->setCurrentWidget(m_tabAfterLoad);
    } else {
        switchToLoadedDataTab();
    }
    m_tabAfterLoad = nullptr;
}

// Vector data goes to the map. Tabular data goes to the XY plot if at least one row has a finite X
// and a finite Y, and otherwise to the table, with a message that says why.
void QuorrelWindow::switchToLoadedDataTab()
{
    if (!m_tabs || !m_dataTab || !m_xyTab)
        return;
    if (m_isVectorDataset && m_mapTab) {
        m_tabs->setCurrentWidget(m_mapTab);
        showStatus(QStringLiteral("Vector data loaded. Showing the map."), 5000);
        return;
    }
    const int x = m_roleColumns.value(XRole, -1);
    const int y = m_roleColumns.value(YRole, -1);
    if (x >= 0 && y >= 0 && !m_rows.isEmpty()) {
        const QList<double> xs = numericColumnValues(x);
        const QList<double> ys = numericColumnValues(y);
        const qsizetype n = std::min(xs.size(), ys.size());
        // Both values must be finite in the same row: X present only in row 1 and Y only in row 2
        // would give no point. The search stops at the first match, so ordinary data is settled
        // within a few rows.
        for (qsizetype i = 0; i < n; ++i) {
            if (std::isfinite(xs.at(i)) && std::isfinite(ys.at(i))) {
                m_tabs->setCurrentWidget(m_xyTab);
                showStatus(QStringLiteral("Parsed data loaded and XY rules produced a valid plot."), 5000);
                return;
            }
        }
    }
    m_tabs->setCurrentWidget(m_dataTab);
    showStatus(QStringLiteral("Parsed data loaded, but XY rules did not produce plottable values. Showing table."),
               6000);
}

bool QuorrelWindow::isCurrentFileGeosoftGdb() const
{
    // Decided by the suffix alone, without regard to case, as fileParser() does. Data without a
    // file is never taken for a database.
    return !m_currentFile.trimmed().isEmpty()
           && QFileInfo(m_currentFile).suffix().compare(QLatin1String("gdb"), Qt::CaseInsensitive) == 0;
}

void QuorrelWindow::openFileDialog()
{
    const QString folder = m_currentFile.isEmpty() ? QString() : QFileInfo(m_currentFile).absolutePath();
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open data file"), folder,
        QStringLiteral("Supported files (*.gdb *.csv *.txt *.tsv *.dat *.dfn *.gdf *.log *.gpkg *.shp *.tab *.dxf);;"
                       "Geosoft Database (*.gdb);;Delimited (*.csv *.txt *.tsv *.dat *.dfn *.gdf *.log);;"
                       "GIS files (*.gpkg *.shp *.tab *.dxf);;All files (*.*)"));
    if (!file.isEmpty())
        openPath(file, false);
}

void QuorrelWindow::openRecentFileAction()
{
    // The ten actions share this slot, so the path comes from the action that sent the signal.
    // Called in any other way, there is no sender and nothing happens.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QString path = action->data().toString();
    if (!path.trimmed().isEmpty())
        openPath(path, false);
}

void QuorrelWindow::openCurrentFileInFolderExplorer()
{
    if (m_currentFile.trimmed().isEmpty()) {
        inform(QStringLiteral("Folder Explorer"), QStringLiteral("No file is currently loaded."));
        return;
    }
    const QFileInfo info(m_currentFile);
    if (info.exists() && info.isFile())
        showInExplorer(info.absoluteFilePath());
    else
        inform(QStringLiteral("Folder Explorer"), QStringLiteral("Loaded file was not found: %1").arg(m_currentFile));
}

void QuorrelWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // Looks at the first address only. A mixed drag that starts with a web address is turned away,
    // while dropEvent() passes over addresses that are not local files.
    if (mime && mime->hasUrls() && !mime->urls().isEmpty() && mime->urls().first().isLocalFile())
        event->acceptProposedAction();
}

// The first file that can be opened becomes the dataset. Every vector file is added as an overlay
// as well, whereas further tables after the first opened file are ignored.
void QuorrelWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime)
        return;
    bool opened = false;
    bool accept = false;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString file = url.toLocalFile();
        if (core::hasSpatialFileSuffix(file)) {
            if (!opened && !isParsing())
                opened = openPath(file, false);
            // The call stands on the left of the "or" on purpose: the other way round, the first
            // success would keep the later files from being added.
            accept = addOverlayFile(file) || accept;
        } else if (!opened) {
            opened = openPath(file, false);
            accept = accept || opened;
        }
    }
    if (accept)
        event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------
// Table, roles and numeric columns

const QList<double>& QuorrelWindow::numericColumnValues(int column)
{
    static const QList<double> empty;
    if (column < 0 || column >= m_headers.size())
        return empty;
    // The reference returned points into the cache or to the shared empty list. Callers that go on
    // to other columns, or that may cause the cache to be cleared, should keep a copy; the list's
    // data is shared, so that is cheap.
    if (auto cached = m_numericValuesCache.constFind(column); cached != m_numericValuesCache.cend())
        return *cached;
    // Reading every cell again would only find what the parse found: a list of no numbers.
    if (m_columnsWithoutNumbers.contains(column))
        return empty;
    auto widen = [](std::optional<std::pair<double, double>>& range, double v) {
        if (!range)
            range = std::pair{v, v};
        else
            range = std::pair{std::min(range->first, v), std::max(range->second, v)};
    };
    std::optional<std::pair<double, double>> range;
    QList<double> values;
    if (auto parsed = m_parsedNumericColumns.constFind(column); parsed != m_parsedNumericColumns.cend()) {
        // The parse noted the range on its worker.
        values = *parsed;
        if (auto known = m_parsedNumericRanges.constFind(column); known != m_parsedNumericRanges.cend())
            range = *known;
    } else {
        // Starts with "not a number" in each row, so the list is as long as the table and row
        // numbers match between columns. Cells that are missing or cannot be read as numbers keep
        // that value.
        values = QList<double>(m_rows.size(), std::numeric_limits<double>::quiet_NaN());
        m_cellsReadForNumbers += m_rows.size();
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            double v = 0.0;
            // Rows may have fewer fields than there are headers, so the field count is checked
            // before the cell is read.
            if (column < m_rows.fieldCount(r) && parseFlexibleCell(m_rows.cellUtf8(r, column), &v)) {
                values[r] = v;
                widen(range, v);
            }
        }
    }
    // A column without any number gets no range, which numericRange() reports as nullopt instead
    // of an invented 0 to 0.
    if (range)
        m_numericRanges.insert(column, *range);
    return *m_numericValuesCache.insert(column, std::move(values));
}

// Only looks up what numericColumnValues() has noted. For a column not asked for since the caches
// were cleared it returns nullopt even though the column may hold numbers, so ask for the values
// first.
std::optional<std::pair<double, double>> QuorrelWindow::numericRange(int column) const
{
    if (auto found = m_numericRanges.constFind(column); found != m_numericRanges.cend())
        return *found;
    return std::nullopt;
}

// While the model reports more rows to come, the next share goes to the front of the queue. All
// rows are thus announced before the columns are populated and the summaries made.
void QuorrelWindow::announceTableRows()
{
    if (m_model->announceMoreRows(kTableRowsPerTurn))
        m_applySteps.prepend([this] { announceTableRows(); });
}

// Binds the window's data to the model afresh. It is needed after the data or the display mode has
// changed, because the model is given the addresses of the window's members and cannot see that
// their contents were replaced.
void QuorrelWindow::refreshTable(qsizetype firstRows)
{
    m_table->setSortingEnabled(false);
    // Painting stays off until the binding and the column visibility agree, so no half-updated
    // table is drawn.
    m_table->setUpdatesEnabled(false);
    // The reset returns the table to the source's order; a sort under way never lands.
    m_sortedStatusText.clear();
    m_model->beginBind();
    m_model->bind(&m_headers, &m_rows, &m_parsedNumericColumns, &m_arrayLeaderOfColumn, &m_arrayMembersOfLeader,
                  m_tableDisplayMode == TableDisplayMode::Plot, m_tableDisplayMode == TableDisplayMode::Float,
                  firstRows);
    m_model->endBind();
    // Hiding and showing columns sends resize signals, which would otherwise be recorded as widths
    // the user had chosen.
    m_sizingColumns = true;
    for (int c = 0; c < m_headers.size(); ++c) {
        const int leader = m_arrayLeaderOfColumn.value(c, c);
        // In Plot mode a group is drawn in its leader's cell alone. With columns 3 to 6 as a
        // group, 3 stays and 4, 5 and 6 are hidden; a column outside any group is its own leader
        // and stays visible.
        m_table->setColumnHidden(c, m_tableDisplayMode == TableDisplayMode::Plot && leader != c);
    }
    m_sizingColumns = false;
    m_table->setUpdatesEnabled(true);
    fitColumnWidths();
    updateSelectionSummary();
}

// Finds the widest text of each column on a worker, since that means going through the rows, and
// sets the widths when the answer arrives.
void QuorrelWindow::fitColumnWidths()
{
    // Counted up even when there is nothing to measure, so that an answer still on its way for
    // earlier contents is recognised as out of date and dropped.
    const quint64 generation = ++m_columnWidthsGeneration;
    if (m_model->inMessageMode() || m_headers.isEmpty())
        return;
    auto* watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Besides a newer request, a status message may have taken the table's place in the
        // meantime; column widths would then have nothing to apply to.
        if (generation == m_columnWidthsGeneration && !m_model->inMessageMode())
            applyColumnWidths(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(core::dataWorkPool(), m_model->widestTextsJob()));
}

void QuorrelWindow::applyColumnWidths(const QStringList& widest)
{
    QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics metrics(m_table->font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    // The item view's text margins, and a digit's width for the wider glyphs of another row's text.
    const int margins = 2 * (m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1) + digit;
    // Long texts (remarks, names) are cut at a bound no number reaches.
    const int most = std::max(header->defaultSectionSize(), 64 * digit);
    // The texts were gathered earlier, so the count is held to what both the answer and the header
    // have.
    const int columns = int(std::min<qsizetype>(widest.size(), header->count()));
    m_sizingColumns = true;
    for (int c = 0; c < columns; ++c) {
        const QString& text = widest.at(c);
        if (header->isSectionHidden(c))
            continue;
        // A width the user set stays, whatever the texts now shown.
        if (const auto user = m_userColumnWidths.constFind(c); user != m_userColumnWidths.cend()) {
            header->resizeSection(c, *user);
            continue;
        }
        if (text.isEmpty())
            continue;
        // Takes the larger of the measured width and one digit's width per character. With 8-pixel
        // digits and margins of 14, ten characters measuring 72 pixels ask for max(72, 80) + 14 =
        // 94. Columns are only ever widened here.
        const int wanted = std::min(most, std::max(metrics.horizontalAdvance(text), int(text.size()) * digit) + margins);
        if (wanted > header->sectionSize(c))
            header->resizeSection(c, wanted);
    }
    m_sizingColumns = false;
}

// The one path by which a user's change of role takes effect: both sets of combos, the header
// marks and the plots follow from it. A column out of range means "none", and setting the same
// column again does nothing, which spares a needless replot.
void QuorrelWindow::setRoleColumn(int role, int column)
{
    if (role < 0 || role > 3)
        return;
    if (column < 0 || column >= m_headers.size())
        column = -1;
    if (m_roleColumns.at(role) == column)
        return;
    // The colour settings are saved while the role still names the old column, and so has to
    // happen before the assignment below.
    if (role == ColourRole)
        storeXyColourState();
    m_roleColumns[role] = column;
    // Choosing a column ends a fixed colour and brings back the settings kept for that column.
    // Choosing "none" leaves a fixed colour as it is.
    if (role == ColourRole && column >= 0) {
        m_fixedColourActive = false;
        m_fixedColourValue.clear();
        restoreXyColourState(column);
    }
    syncRoleCombos();
    refreshRoleIndicators();
    updateCoordinateBoundsSummary();
    scheduleXyReplot();
    scheduleLinePlot();
}

// Changes made by syncRoleCombos() are ignored, or setting one combo from the roles would count as
// a new choice. The item's data is the column number, with -1 for the blank item.
void QuorrelWindow::onRoleComboChanged(int role, QComboBox* combo)
{
    if (m_syncingRoleCombos)
        return;
    setRoleColumn(role, combo->currentData().toInt());
}

// Copies the roles into the combos of both tabs. The blocker keeps their signals from listeners,
// and the flag covers handlers that ask for it; both are released only when the last combo has
// been set.
void QuorrelWindow::syncRoleCombos()
{
    m_syncingRoleCombos = true;
    for (int role = 0; role < 4; ++role) {
        for (QComboBox* combo : {m_dataRoleCombos.value(role), m_xyRoleCombos.value(role)}) {
            if (!combo)
                continue;
            const QSignalBlocker blocker(combo);
            selectComboItemByData(combo, m_roleColumns.at(role));
        }
    }
    // The line plot's X is the Line role: a change here only schedules the line plot.
    if (m_lineXCombo)
        selectComboItemByData(m_lineXCombo, m_roleColumns.at(LineRole));
    m_syncingRoleCombos = false;
}

void QuorrelWindow::refreshRoleIndicators()
{
    for (int role = 0; role < 4; ++role) {
        // An unset role gets an empty style sheet, which takes away the colour of an earlier
        // choice and returns the combo to its normal look.
        const QString sheet = m_roleColumns.at(role) >= 0
                                  ? QStringLiteral("QComboBox { background-color: %1; color: %2; }QComboBox "
                                                   "QAbstractItemView { background-color: %1; color: %2; }")
                                        .arg(roleColour(role).name(), roleTextColour(role).name())
                                  : QString();
        for (QComboBox* combo : {m_dataRoleCombos.value(role), m_xyRoleCombos.value(role),
                                 role == LineRole ? m_lineXCombo : nullptr}) {
            if (combo)
                combo->setStyleSheet(sheet);
        }
    }
    if (!m_table)
        return;
    // Old marks are removed first, since a role that has moved leaves its former column without
    // one.
    m_model->clearHeaderDecorations();
    const int modelColumns = m_model->columnCount();
    for (int column = 0; column < m_headers.size(); ++column) {
        // Finds the first role a column has, in the order Line, X, Y, Colour. A column used for
        // both X and Colour is therefore marked as X. While the model shows fewer columns than
        // there are headers, the surplus ones are skipped.
        const auto role = std::find(m_roleColumns.cbegin(), m_roleColumns.cend(), column);
        if (role == m_roleColumns.cend() || column >= modelColumns)
            continue;
        const int index = int(role - m_roleColumns.cbegin());
        m_model->setHeaderDecoration(column,
                                     QStringLiteral("%1 [%2]").arg(m_headers.at(column), QLatin1String(kRoleMarks[index])),
                                     QBrush(roleColour(index)), QBrush(roleTextColour(index)));
    }
}

// Refills every list of columns after new headers. Signals are blocked meanwhile, because clearing
// a combo changes its selection and would otherwise reset the role to "none".
void QuorrelWindow::populateColumnChoices()
{
    QList<QComboBox*> combos = m_dataRoleCombos + m_xyRoleCombos;
    combos.append(m_lineXCombo);
    for (QComboBox* combo : combos) {
        const QSignalBlocker blocker(combo);
        combo->clear();
        // The blank item comes first and carries -1, the value selectComboItemByData() falls back
        // to.
        combo->addItem(QString(), -1);
        for (int c = 0; c < m_headers.size(); ++c)
            combo->addItem(m_headers.at(c), c);
    }
    for (QListWidget* list : {m_leftYList, m_rightYList}) {
        const QSignalBlocker blocker(list);
        list->clear();
        for (int c = 0; c < m_headers.size(); ++c) {
            auto* item = new QListWidgetItem(m_headers.at(c), list);
            item->setToolTip(m_headers.at(c));
            item->setData(Qt::UserRole, c);
        }
    }
    // Filling the combos has lost their selection, so the roles are applied again from
    // m_roleColumns, which remained untouched.
    syncRoleCombos();
    refreshRoleIndicators();
    refreshXyFilterFields();
    refreshXyFilterValues();
    refreshXyFilterTable();
    setChannelListColumns(m_channelListColumns);
    scheduleLinePlot();
}

namespace {
// The distinct rows or columns of the view's selected cells, ascending.
QList<int> selectedLines(const QTableView* table, int (QModelIndex::*line)() const)
{
    // A set gives each row or column once and in ascending order, however the cells were selected.
    // Cells (4,1), (2,1) and (4,3) give rows 2 and 4.
    std::set<int> lines;
    if (table && table->selectionModel()) {
        for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) {
            if (index.isValid())
                lines.insert((index.*line)());
        }
    }
    return QList<int>(lines.begin(), lines.end());
}
}  // namespace

QList<int> QuorrelWindow::selectedTableColumns() const
{
    return selectedLines(m_table, &QModelIndex::column);
}

QList<int> QuorrelWindow::selectedTableRows() const
{
    // These are rows of the view, in its present order. After a sort they have to be mapped
    // through the proxy before they are used with m_rows.
    return selectedLines(m_table, &QModelIndex::row);
}

// Copies tab-separated lines that a spreadsheet can take. Fully selected columns are copied with
// their headers; any other selection is copied as the rectangle around it, without headers.
bool QuorrelWindow::copySelectionToClipboard()
{
    if (!m_table || !m_table->selectionModel())
        return false;
    const QModelIndexList selected = m_table->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        showStatus(QStringLiteral("No table cells selected."), 3000);
        return false;
    }
    QItemSelectionModel* selection = m_table->selectionModel();
    QAbstractItemModel* model = m_table->model();
    QList<int> fullColumns;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (selection->isColumnSelected(c, QModelIndex()))
            fullColumns.append(c);
    }
    QList<int> fullRows;
    for (int r = 0; r < model->rowCount(); ++r) {
        if (selection->isRowSelected(r, QModelIndex()))
            fullRows.append(r);
    }
    // Texts come from the view's model, so they appear in the order and the format shown on
    // screen, not as stored.
    auto text = [&](int r, int c) { return model->index(r, c).data(Qt::DisplayRole).toString(); };
    QStringList lines;
    if (!fullColumns.isEmpty()) {
        QStringList headerFields;
        for (const int c : fullColumns)
            headerFields.append(c < m_headers.size() ? m_headers.at(c) : QStringLiteral("Column %1").arg(c + 1));
        lines.append(headerFields.join(QLatin1Char('\t')));
        QList<int> rows = fullRows;
        // Whole rows selected along with the columns narrow the copy to those rows; if there are
        // none, all rows are written.
        if (rows.isEmpty()) {
            for (int r = 0; r < model->rowCount(); ++r)
                rows.append(r);
        }
        for (const int r : rows) {
            QStringList fields;
            for (const int c : fullColumns)
                fields.append(text(r, c));
            lines.append(fields.join(QLatin1Char('\t')));
        }
    } else {
        // The extremes start reversed so that the first cell sets all four. The selection is not
        // empty here, which the check near the top has made sure of.
        int top = std::numeric_limits<int>::max(), bottom = -1, left = std::numeric_limits<int>::max(), right = -1;
        std::set<std::pair<int, int>> cells;
        for (const QModelIndex& index : selected) {
            top = std::min(top, index.row());
            bottom = std::max(bottom, index.row());
            left = std::min(left, index.column());
            right = std::max(right, index.column());
            cells.insert({index.row(), index.column()});
        }
        // Cells inside the rectangle that are not selected become empty fields, which keeps the
        // others in their places. Cells (2,1) and (4,3) give three lines of three fields, with
        // text only in the first and the last.
        for (int r = top; r <= bottom; ++r) {
            QStringList fields;
            for (int c = left; c <= right; ++c)
                fields.append(cells.count({r, c}) ? text(r, c) : QString());
            lines.append(fields.join(QLatin1Char('\t')));
        }
    }
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')), QClipboard::Clipboard);
    showStatus(QStringLiteral("Copied %1 cell(s) to clipboard.").arg(selected.size()), 3000);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Summaries and the busy bar

void QuorrelWindow::updateSelectionSummary()
{
    if (!m_table)
        return;
    const QModelIndexList selected =
        m_table->selectionModel() ? m_table->selectionModel()->selectedIndexes() : QModelIndexList();
    // Cells are copied out as row, column and shown text, so the summary is worked out from plain
    // values without access to the model.
    QList<SelectedCell> cells;
    cells.reserve(selected.size());
    for (const QModelIndex& index : selected) {
        if (index.isValid())
            cells.append({index.row(), index.column(), index.data(Qt::DisplayRole).toString()});
    }
    m_selectionSummaryText = quorrel::selectionSummaryText(cells);
    updateStatusLabel();
}

// Keeps the line above the map up to date. It is hidden when the map has something to draw, a
// vector dataset or overlays, and otherwise says what is still needed before bounds can be given.
void QuorrelWindow::updateCoordinateBoundsSummary()
{
    if (!m_mapSummaryLabel)
        return;
    if (m_isVectorDataset || (m_overlayModel && !m_overlayModel->entries().isEmpty())) {
        m_mapSummaryLabel->hide();
        return;
    }
    m_mapSummaryLabel->show();
    if (m_rows.isEmpty() || m_headers.size() < 2) {
        m_mapSummaryLabel->setText(QStringLiteral("Load tabular XY data to preview map bounds summary."));
        return;
    }
    const int x = m_roleColumns.at(XRole);
    const int y = m_roleColumns.at(YRole);
    if (x < 0 || y < 0) {
        m_mapSummaryLabel->setText(QStringLiteral("Select X and Y columns on the XY PLOT tab."));
        return;
    }
    // The first list is kept as an object of its own, so asking for the second column, which may
    // add to the cache, cannot disturb it.
    const QList<double> xs = numericColumnValues(x);
    m_mapSummaryLabel->setText(coordinateBoundsText(xs, numericColumnValues(y)));
}

// Called after each load and shown on the DATA tab. The status message for a file is replaced by
// the one with the loading time when endLoad() runs.
void QuorrelWindow::updateLoadSummary()
{
    m_loadSummaryLabel->setText(loadSummaryText(m_rows.size(), m_headers.size(), m_datasetDelimiter, m_datasetHasHeader,
                                                m_datasetTruncated, m_datasetRowLimit));
    showStatus(m_currentFile.isEmpty() ? QStringLiteral("Loaded clipboard data.")
                                       : QStringLiteral("Loaded %1").arg(m_currentFile));
    updateStatusLabel();
}

void QuorrelWindow::updateStatusLabel()
{
    // Both are missing during the early part of construction, when other setup code may already
    // call this.
    if (!m_statusLabel || !m_tabs)
        return;
    // The label belongs to the tab in front: the selection, the line plot's readout, the XY
    // readout or the size of the data. Whoever changes one of these texts calls this method
    // afterwards, and it has no effect on view while another tab is shown.
    QWidget* current = m_tabs->currentWidget();
    QString text;
    if (current == m_dataTab)
        text = m_selectionSummaryText.isEmpty() ? QStringLiteral("Selection: none") : m_selectionSummaryText;
    else if (current == m_linePlotTab)
        text = m_linePlotStatusText;
    else if (current == m_xyTab)
        text = m_xyStatusText.isEmpty() ? xyHoverText(qQNaN(), qQNaN(), QString(), QString(), QStringLiteral("n/a"))
                                        : m_xyStatusText;
    else
        text = QStringLiteral("Rows loaded: %1  Columns: %2").arg(m_rows.size()).arg(m_headers.size());
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
}

void QuorrelWindow::updateArrayControlsVisibility()
{
    if (m_arrayControls)
        m_arrayControls->setVisible(!ui::arrayFieldGroups(m_headers).isEmpty());
}

// Shows the bar, either moving without a percentage or starting at 0. The bar draws no text of its
// own, so the words are shown in the status bar.
void QuorrelWindow::setBusyProgress(const QString& text, bool busy)
{
    if (!m_busyBar)
        return;
    if (busy) {
        // Equal ends make Qt draw a moving bar. reportBusyProgress() recognises this state by the
        // same two zeros.
        m_busyBar->setRange(0, 0);
        m_busyBar->setFormat(text.trimmed().isEmpty() ? QStringLiteral("Working...") : text);
    } else {
        m_busyBar->setRange(0, 100);
        m_busyBar->setValue(0);
        m_busyBar->setFormat(text.trimmed().isEmpty() ? QStringLiteral("%p%") : QStringLiteral("%1 %p%").arg(text));
    }
    m_busyBar->show();
    if (!text.trimmed().isEmpty())
        showBusyStatus(text);
    // A few milliseconds of event handling let the bar appear before the caller goes on to block.
    // User input is held back so that no click can start something in the middle of the operation.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 8);
}

void QuorrelWindow::reportBusyProgress(int percent, const QString& text)
{
    // With a hidden bar the call does nothing, not even handle events. handleParseFinished() hides
    // the bar before binding, so the reports made in bindParseResult() cannot interrupt it there.
    if (!m_busyBar || m_busyBar->isHidden())
        return;
    // A percentage is shown only when the bar has a real range. While it is moving without one,
    // the text alone is updated, because a value would have no meaning.
    if (m_busyBar->minimum() != 0 || m_busyBar->maximum() != 0) {
        const int clamped = std::clamp(percent, 0, 100);
        if (!text.trimmed().isEmpty())
            showBusyStatus(QStringLiteral("%1 (%2%)").arg(text).arg(clamped));
        m_busyBar->setValue(clamped);
    } else if (!text.trimmed().isEmpty()) {
        showBusyStatus(text);
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 6);
}

// Differs from hideBusyBar() in that it handles events right away, so the change is visible before
// the caller continues. Use the other one where events must wait.
void QuorrelWindow::hideBusyProgress()
{
    if (!m_busyBar)
        return;
    hideBusyBar();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 6);
}

void QuorrelWindow::showBusyStatus(const QString& text)
{
    m_busyStatusText = text;
    showRoutineStatus(text);
}

// Puts the range and the value back as well, so the next use does not begin with the moving state
// or the last percentage.
void QuorrelWindow::hideBusyBar()
{
    m_busyBar->hide();
    m_busyBar->setRange(0, 100);
    m_busyBar->setValue(0);
    m_busyBar->setFormat(QStringLiteral("%p%"));
}

void QuorrelWindow::updateWindowTitle()
{
    // Takes the name from m_currentFile, so call this after that has changed. Data without a file
    // leaves the program's name and version alone in the title.
    const QString name = QFileInfo(m_currentFile).fileName();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Quorrel %1").arg(versionForTitle())
                                  : QStringLiteral("Quorrel %1 %2").arg(versionForTitle(), name));
}

void QuorrelWindow::showStatus(const QString& text, int timeoutMs)
{
    statusBar()->showMessage(text, timeoutMs);
    // A message with a time limit is noted together with its end, for showRoutineStatus() to
    // respect. One without a limit clears the note and may be replaced at any moment.
    m_heldStatus = timeoutMs > 0 ? text : QString();
    m_heldStatusUntil = QDeadlineTimer(timeoutMs > 0 ? timeoutMs : 0);
}

// For progress and other messages that must give way. A timed message shown for 3000 ms blocks
// them for that long, but only while it is really the text in the bar; once something else has
// replaced it, it no longer counts.
void QuorrelWindow::showRoutineStatus(const QString& text)
{
    // A column added by an action re-plots at once: its result must not vanish under "Plotted …".
    if (!m_heldStatus.isEmpty() && !m_heldStatusUntil.hasExpired() && statusBar()->currentMessage() == m_heldStatus)
        return;
    showStatus(text);
}

// A hook takes the message before anything else, and a headless window shows nothing. Code that
// runs without a user must therefore pass its failure on by return value as well.
void QuorrelWindow::warn(const QString& title, const QString& text)
{
    if (m_messageHook)
        m_messageHook(title, text);
    else if (!m_headless)
        showBoundedBox(QMessageBox::Warning, title, text);
}

// Blocks until the user answers, with the event loop running meanwhile, so callers should have put
// their own state in order before they show a message.
void QuorrelWindow::showBoundedBox(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    // A long list (skipped rows, one line per failure) must not push OK off the screen.
    QMessageBox box(icon, title, QString(), QMessageBox::Ok, this);
    ui::setBoundedMessageText(box, text);
    box.exec();
}

// Follows the same route as warn() and differs in the icon alone; a hook receives both in the same
// form.
void QuorrelWindow::inform(const QString& title, const QString& text)
{
    if (m_messageHook)
        m_messageHook(title, text);
    else if (!m_headless)
        showBoundedBox(QMessageBox::Information, title, text);
}

}  // namespace quorrel
