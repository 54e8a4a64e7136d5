// The left control column: the section tools (controls, navigation, colour mapping, auxiliary
// curves) and the line context tools. Every control gets its start value before it is connected,
// or is selected with its signals blocked, so building the column runs no handler and stages no
// setting.
#include "mainwindow/widgets/WindowControlColumnsLeft.h"

#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/commands/LineContextCommands.h"
#include "mainwindow/commands/SectionDisplayCommands.h"
#include "mainwindow/commands/StationRangeCommands.h"
#include "mainwindow/panels/PanelTables.h"
#include "mainwindow/panels/QuietControls.h"
#include "mainwindow/panels/SectionControlValues.h"
#include "mainwindow/widgets/LineContextMapServices.h"
#include "mainwindow/widgets/LineContextMapView.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "maps/overlays/widgets/SpatialOverlayPanel.h"
#include "settings/AppSettings.h"
#include "settings/SettingsKeys.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/WheelInputGuard.h"
#include "views/widgets/TerrariumDisplayPanel.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// One name for the dynamic property that is set on both tool pages and on the auxiliary table. Qt
// accepts any name in setProperty, so a spelling that differed in one place would go unnoticed;
// the shared constant rules that out.
constexpr char kWheelGuardProperty[] = "tessaron.wheelGuardDisableFocusedWheel";

using mainwindow::windowhelpers::store;

// Finds the widget that holds a section's contents by a naming rule: the section's own object name
// followed by "Content". A section named "Tools" is searched for a child named "ToolsContent". The
// result is null for a null section or when no such child exists, so callers have to test it, and
// renaming a section means renaming its content widget too.
QWidget* contentOf(QWidget* section)
{
    if (!section)
        return nullptr;
    // Only direct children are searched, so a widget of the same name deeper inside the section
    // cannot be picked up by mistake.
    return section->findChild<QWidget*>(section->objectName() + QStringLiteral("Content"),
                                        Qt::FindDirectChildrenOnly);
}

// Adds a horizontal row without margins to a panel's layout. The default spacing of -1 means that
// the style's own spacing is kept, while 0 is a real value and packs the controls with no gap.
QHBoxLayout* makeRow(QVBoxLayout* into, int spacing = -1)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        row->setSpacing(spacing);
    // The outer layout takes over the row here, so callers fill the returned pointer but never
    // delete it.
    into->addLayout(row);
    return row;
}

// Makes a label tied to a control that already exists. With a buddy set, an ampersand shortcut in
// the label text, for example one added by a translation, moves the keyboard focus to that control
// without more code.
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setBuddy(buddy);
    return label;
}

// The state is set before the box is returned, so no caller can have connected to toggled yet and
// the start value goes unheard. An empty text gives a bare box, which the grid row uses because
// its caption is a separate label on the left.
QCheckBox* makeCheck(const QString& text, const QString& name, bool checked, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    return box;
}

}  // namespace

// Answers from the number kept beside the combo box, not from the combo's text, and gives 1.0, no
// exaggeration, as long as the column has not been built.
double mainwindow::WindowControlColumnsLeft::currentVerticalExaggeration() const
{
    return m_leftColumn ? m_leftColumn->verticalExaggerationValue : 1.0;
}

// Builds both tool pages once; later calls return at the first test. The shell panels and the
// command modules have to exist beforehand, because the page builders read start values from the
// commands and connect to them.
void mainwindow::WindowControlColumnsLeft::buildLeftControlColumn()
{
    if (m_leftColumn)
        return;
    // Created before any page, because the builders below write the pointers of their controls
    // into it and the command calls they make rely on those pointers.
    m_leftColumn = std::make_unique<mainwindow::LeftColumn>();
    QWidget* sectionContent = contentOf(m_window.shellPanels().fixedShell().sectionTools);
    QWidget* lineContextContent = contentOf(m_window.shellPanels().fixedShell().lineContextTools);
    if (!sectionContent || !lineContextContent)
        return;

    auto* sectionPage = new QWidget(sectionContent);
    sectionPage->setObjectName(QStringLiteral("SectionToolsPage"));
    // The content widget must already have a layout: it is used without a test, here and for the
    // line context page.
    sectionContent->layout()->addWidget(sectionPage);
    m_leftColumn->sectionPage = sectionPage;
    buildSectionToolsPage(sectionPage);

    auto* lineContextPage = new QWidget(lineContextContent);
    lineContextPage->setObjectName(QStringLiteral("LineContextToolsPage"));
    lineContextContent->layout()->addWidget(lineContextPage);
    m_leftColumn->lineContextPage = lineContextPage;
    buildLineContextToolsPage(lineContextPage);

    // The pages may move into tool docks, so each carries the wheel rule itself.
    for (QWidget* page : {sectionPage, lineContextPage}) {
        page->setProperty(kWheelGuardProperty, true);
        installWheelInputGuard(page);
    }
}

// Stacks the four section panels in the order in which they appear on screen.
void mainwindow::WindowControlColumnsLeft::buildSectionToolsPage(QWidget* page)
{
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(buildSectionControlsPanel(page));
    pageLayout->addWidget(buildSectionNavigationPanel(page));
    pageLayout->addWidget(buildSectionColourPanel(page));
    pageLayout->addWidget(buildSectionAuxiliaryPanel(page));
    // The stretch takes up the spare height, so the panels stay at the top when some of them are
    // collapsed.
    pageLayout->addStretch(1);
    // Has to come after buildSectionAuxiliaryPanel, which makes the table with its columns but no
    // rows and stores it in the left column.
    m_window.commandModules().auxiliaryTable().rebuildTable();
}

// Each helper appends one row to the panel and stores its controls in the left column, so the
// order of the calls is the order of the rows.
QWidget* mainwindow::WindowControlColumnsLeft::buildSectionControlsPanel(QWidget* page)
{
    auto* controls = new ui::CollapsiblePanel(MainWindow::tr("Controls"), page);
    controls->setObjectName(QStringLiteral("SectionControlsPanel"));
    addSectionCountRow(controls);
    addDepthAndExaggerationRow(controls);
    addGridAndDecimationRow(controls);
    return controls;
}

// The count can be picked from the list or typed. The two ways arrive through different signals,
// currentIndexChanged for a pick and editingFinished for typed text, and each has its own handler.
void mainwindow::WindowControlColumnsLeft::addSectionCountRow(ui::CollapsiblePanel* controls)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    QVBoxLayout* controlsLayout = controls->contentLayout();
    c.sectionCount = new QComboBox(controls);
    c.sectionCount->setObjectName(QStringLiteral("SectionCountCombo"));
    c.sectionCount->setEditable(true);
    // Typed numbers are not added to the list, so the fixed relation between place and value
    // holds: the entry at index 4 is always 5.
    c.sectionCount->setInsertPolicy(QComboBox::NoInsert);
    c.sectionCount->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c.sectionCount->setMaximumWidth(80);
    c.sectionCount->setMinimumContentsLength(3);
    // The number is stored as item data next to its text, so handlers can read it without parsing
    // the label.
    for (int n = 1; n <= 20; ++n)
        c.sectionCount->addItem(QString::number(n), n);
    // A line edit emits editingFinished only when its validator accepts the text. An empty field
    // or 0 therefore does not reach sectionCountEdited, while 12 does.
    c.sectionCount->lineEdit()->setValidator(new QIntValidator(1, 20, c.sectionCount));
    {
        QHBoxLayout* row = makeRow(controlsLayout, 6);
        row->addWidget(buddyLabel(MainWindow::tr("Sections"), c.sectionCount, controls));
        row->addWidget(c.sectionCount);
        row->addStretch(1);
    }
    // Connected after the list is filled: adding the first item to an empty combo moves its index
    // from -1 to 0 and emits currentIndexChanged, which would otherwise be taken for a choice of
    // one section.
    connect(c.sectionCount, &QComboBox::currentIndexChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::sectionCountChosen);
    connect(c.sectionCount->lineEdit(), &QLineEdit::editingFinished, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::sectionCountEdited);
    // Filling the list leaves its first entry selected. This call replaces it with the count in
    // force, and applySectionSettingsToControls uses the same call when the settings change later.
    m_window.commandModules().sectionDisplayCommands().syncSectionCountCombo();
}

// Puts the depth limit and the vertical exaggeration in one row. Both start values are cut to the
// range that the control allows, and the cut value is only shown, not written back to the store.
void mainwindow::WindowControlColumnsLeft::addDepthAndExaggerationRow(ui::CollapsiblePanel* controls)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    QVBoxLayout* controlsLayout = controls->contentLayout();
    c.maxDepth = new QDoubleSpinBox(controls);
    c.maxDepth->setObjectName(QStringLiteral("MaxSectionDepthSpin"));
    c.maxDepth->setDecimals(1);
    // The range has to be set before the value. A new spin box ends at 99.99, so a stored depth of
    // 1200 would be cut to that if setValue came first.
    c.maxDepth->setRange(0.0, 5000.0);
    c.maxDepth->setSingleStep(50.0);
    c.maxDepth->setSuffix(QStringLiteral(" m"));
    // Without keyboard tracking, typing 1200 does not report 1, 12 and 120 on the way;
    // valueChanged comes once, when the entry is finished. Arrow steps still report at once.
    c.maxDepth->setKeyboardTracking(false);
    c.maxDepth->setMaximumWidth(120);
    // A stored -5 shows as 0 and 7000 shows as 5000. The limits are the same as in setRange above
    // and in applySectionSettingsToControls, so all three have to change together.
    c.maxDepth->setValue(std::clamp(store().projectGroup().maxSectionDepth, 0.0, 5000.0));

    c.verticalExaggeration = new QComboBox(controls);
    c.verticalExaggeration->setObjectName(QStringLiteral("VerticalExaggerationCombo"));
    c.verticalExaggeration->setEditable(false);
    c.verticalExaggeration->setMaximumWidth(90);
    // The label is made for reading and the item data holds the exact factor; the search below
    // compares the data, not the text.
    for (double preset : mainwindow::verticalExaggerationPresets())
        c.verticalExaggeration->addItem(mainwindow::verticalExaggerationText(preset), preset);
    const double exaggeration = std::clamp(store().projectGroup().verticalExaggeration, 0.5, 10.0);
    // currentVerticalExaggeration returns this number, so it is set at build time even though no
    // change signal has been sent.
    c.verticalExaggerationValue = exaggeration;
    int selected = -1;
    for (int i = 0; i < c.verticalExaggeration->count(); ++i) {
        // Compared with a small tolerance because a factor that has been stored and read back may
        // differ in its last digits: 3.0000004 still selects a preset of 3, whereas 3.1 does not.
        if (std::abs(c.verticalExaggeration->itemData(i).toDouble() - exaggeration) <= 1e-6) {
            selected = i;
            break;
        }
    }
    // A stored factor that is no preset gets an entry of its own at the end of the list. With six
    // presets it becomes the item at index 6. Without this, the index would stay at -1 and the
    // combo would show nothing.
    if (selected < 0) {
        c.verticalExaggeration->addItem(mainwindow::verticalExaggerationText(exaggeration), exaggeration);
        selected = c.verticalExaggeration->count() - 1;
    }
    c.verticalExaggeration->setCurrentIndex(selected);
    {
        QHBoxLayout* row = makeRow(controlsLayout);
        row->addWidget(buddyLabel(MainWindow::tr("Max Depth"), c.maxDepth, controls));
        row->addWidget(c.maxDepth, 1);
        row->addWidget(buddyLabel(MainWindow::tr("V:H"), c.verticalExaggeration, controls));
        row->addWidget(c.verticalExaggeration);
    }
    // Two signals serve the depth: valueChanged follows each new value, such as every click on an
    // arrow, while editingFinished comes with Enter or when the box loses the focus. The handlers
    // for showing a change and for committing it are therefore separate.
    connect(c.maxDepth, &QDoubleSpinBox::valueChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::maxDepthChanged);
    connect(c.maxDepth, &QDoubleSpinBox::editingFinished, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::commitMaxDepth);
    connect(c.verticalExaggeration, &QComboBox::currentIndexChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::verticalExaggerationChosen);
}

// Adds the grid switch and the decimation list. The grid state is read through the section
// commands and not directly from the store, so the rule for reading it stays in one place.
void mainwindow::WindowControlColumnsLeft::addGridAndDecimationRow(ui::CollapsiblePanel* controls)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    QVBoxLayout* controlsLayout = controls->contentLayout();
    c.gridOverlay = makeCheck(QString(), QStringLiteral("SectionShowGridOverlay"), m_window.commandModules().sectionDisplayCommands().readStoredGridOverlay(), controls);
    c.gridOverlay->setToolTip(MainWindow::tr("Draw Station/RL grid lines with automatic spacing"));
    c.stationDecimation = new QComboBox(controls);
    c.stationDecimation->setObjectName(QStringLiteral("StationDecimationCombo"));
    c.stationDecimation->setEditable(false);
    c.stationDecimation->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c.stationDecimation->setMinimumContentsLength(2);
    c.stationDecimation->setMaximumWidth(80);
    // As with the section count, the entry at index n - 1 carries n, so the first entry stands for
    // 1. This list cannot be typed into, so it needs no validator.
    for (int n = 1; n <= 20; ++n)
        c.stationDecimation->addItem(QString::number(n), n);
    {
        QHBoxLayout* row = makeRow(controlsLayout);
        row->addWidget(buddyLabel(MainWindow::tr("Show grid"), c.gridOverlay, controls));
        row->addWidget(c.gridOverlay, 1);
        row->addWidget(buddyLabel(MainWindow::tr("Decimation"), c.stationDecimation, controls));
        row->addWidget(c.stationDecimation);
    }
    connect(c.gridOverlay, &QCheckBox::toggled, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::gridOverlayToggled);
    connect(c.stationDecimation, &QComboBox::currentIndexChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::stationDecimationChosen);
    // Runs last because the list has to be filled before the current decimation can be selected in
    // it.
    m_window.commandModules().sectionDisplayCommands().syncStationDecimationCombo();
}

// Builds two rows of icon buttons that forward to the window's sections object. That object must
// exist already, because the view history listener is registered with it before the method
// returns.
QWidget* mainwindow::WindowControlColumnsLeft::buildSectionNavigationPanel(QWidget* page)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    auto* navigation = new ui::CollapsiblePanel(MainWindow::tr("Navigation"), page);
    navigation->setObjectName(QStringLiteral("SectionNavigationPanel"));
    // Fetches the pointer anew at each click. The button handlers copy this small function, which
    // captures only this, and so they hold no sections pointer from build time.
    auto sections = [this] { return m_window.neighbours().sections.get(); };
    // Row 0 takes the paging buttons and row 1 those that move, zoom or restore the view; the
    // first argument of addButton is the index into this array.
    QHBoxLayout* navRows[2] = {makeRow(navigation->contentLayout(), 4), makeRow(navigation->contentLayout(), 4)};
    // Captures the local rows by reference, so it can be used only inside this method. The action
    // passed as run may be a temporary, because connect keeps its own copy of it.
    const auto addButton = [&](int row, const char* name, const char* icon, const QString& tip,
                               const std::function<void()>& run) {
        auto* button = new QToolButton(navigation);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setToolTip(tip);
        ui::applyThemedIcon(button, QString::fromLatin1(icon));
        // Using this as the context object ends the connection when the column object is
        // destroyed, so a handler cannot run with a dead this.
        connect(button, &QToolButton::clicked, this, run);
        navRows[row]->addWidget(button);
        return button;
    };
    addButton(0, "NavigationPageLeftButton", ":/app/icons/nav-page-left.svg", MainWindow::tr("Page view left (~90% overlap)"),
              [sections] { sections()->pageSectionsLeft(); });
    addButton(0, "NavigationPageRightButton", ":/app/icons/nav-page-right.svg", MainWindow::tr("Page view right (~90% overlap)"),
              [sections] { sections()->pageSectionsRight(); });
    addButton(0, "NavigationCarriageReturnButton", ":/app/icons/nav-carriage-return.svg",
              MainWindow::tr("Jump ahead by section count, then jump view to the minimum station"),
              [sections] { sections()->jumpAheadBySectionCount(); });
    addButton(1, "NavigationSnapLeftButton", ":/app/icons/nav-left.svg", MainWindow::tr("Jump view to the minimum station"),
              [sections] { sections()->snapSectionsToMinimumStation(); });
    addButton(1, "NavigationSnapRightButton", ":/app/icons/nav-right.svg", MainWindow::tr("Jump view to the maximum station"),
              [sections] { sections()->snapSectionsToMaximumStation(); });
    addButton(1, "NavigationSnapTopButton", ":/app/icons/nav-top.svg", MainWindow::tr("Align view to the highest RL"),
              [sections] { sections()->alignSectionsToHighestRl(); });
    // The factors of the two zoom buttons are reciprocal, 1.25 × 0.8 = 1, so one step out followed
    // by one step in gives the old extent again: 1000 becomes 1250 and then 1000. Changing one
    // factor means changing the other.
    addButton(1, "NavigationZoomOutButton", ":/app/icons/nav-zoom-out.svg", MainWindow::tr("Zoom out (expand current view ~25%)"),
              [sections] { sections()->zoomSections(1.25); });
    addButton(1, "NavigationZoomInButton", ":/app/icons/nav-zoom-in.svg", MainWindow::tr("Zoom in (reduce current view ~25%)"),
              [sections] { sections()->zoomSections(0.8); });
    addButton(1, "NavigationFitButton", ":/app/icons/nav-fit.svg", MainWindow::tr("Fit all visible sections"),
              [sections] { sections()->fitVisibleSections(); });
    // The only navigation button whose pointer is kept, since its enabled state changes while the
    // program runs.
    c.restoreView = addButton(1, "NavigationRestoreViewButton", ":/app/icons/rotate-ccw.svg",
                              MainWindow::tr("Restore previous view"), [sections] { sections()->restorePreviousSectionView(); });
    // Disabled until the listener below reports that there is an earlier view to go back to.
    c.restoreView->setEnabled(false);
    for (QHBoxLayout* row : navRows)
        row->addStretch(1);
    navigation->contentLayout()->addStretch(1);
    // The listener is kept by the sections object and may outlive the button. A QPointer becomes
    // null when its widget is destroyed, so a late report is ignored instead of reaching a deleted
    // button.
    QPointer<QToolButton> restore = c.restoreView;
    m_window.neighbours().sections->setViewHistoryListener([restore](bool available) {
        if (restore)
            restore->setEnabled(available);
    });
    return navigation;
}

// The shared colour mapping builder makes the widgets that the options ask for and returns their
// pointers in w. They are copied into the left column, where the section commands can use them,
// before the two connect methods give them names, start values and handlers.
QWidget* mainwindow::WindowControlColumnsLeft::buildSectionColourPanel(QWidget* page)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    // One copy of the settings serves both connect methods, so the mapping controls and the range
    // controls show the same state.
    const settings::SectionSettings section = store().sectionGroup();
    ui::ColourMappingPanelOptions options;
    options.title = MainWindow::tr("Colour Mapping");
    options.paletteRow = true;
    options.rangeTools = true;
    options.focusButton = false;
    options.resetButton = false;
    options.extraPercentiles = false;
    options.autoButton = false;
    options.histogramArea = true;
    options.rangeModeButtons = true;
    options.histogramFileButtons = true;
    options.saveHistogramButton = false;
    ui::ColourMappingPanelWidgets w;
    ui::CollapsiblePanel* colour = ui::buildColourMappingPanel(page, options, w);
    colour->setObjectName(QStringLiteral("SectionColourMappingPanel"));
    c.paletteRow = w.paletteRow;
    c.paletteCombo = w.paletteCombo;
    c.invert = w.invertCheck;
    c.linear = w.linearRadio;
    c.histogramMapping = w.histogramRadio;
    c.individual = w.individualRadio;
    c.global = w.globalRadio;
    // The builder's general file buttons get a meaning of their own here: reset runs
    // recalculateHistogram and browse runs selectHistogramFile.
    c.recalculate = w.histogramFileResetButton;
    c.selectFile = w.histogramFileBrowseButton;
    c.dataMin = w.minimumSpin;
    c.dataMax = w.maximumSpin;
    c.rangeReset = w.rangeResetButton;
    c.clip999 = w.percent99_9Button;
    c.clip99 = w.percent99Button;
    c.histogram = w.histogram;
    // Both calls work mainly on the pointers just copied into the left column, so they cannot move
    // above the copying. The widget struct is passed on as well, because the palette's clear and
    // browse buttons are not stored in the column.
    connectSectionMappingControls(w, section);
    connectSectionRangeControls(section);
    return colour;
}

// Gives the palette, mapping and range scope controls their stored state and connects them. Each
// control is tested first, because which widgets exist depends on the options passed to the panel
// builder.
void mainwindow::WindowControlColumnsLeft::connectSectionMappingControls(const ui::ColourMappingPanelWidgets& w, const settings::SectionSettings& section)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    if (c.paletteCombo) {
        // Fills the palette list before the connection is made, so that the index changes during
        // filling are not taken for a choice of palette.
        m_window.commandModules().sectionDisplayCommands().refreshLutCombo();
        connect(c.paletteCombo, &QComboBox::currentIndexChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::lutPresetChosen);
        m_window.commandModules().sectionDisplayCommands().updateLutToolTip();
    }
    if (w.clearButton) {
        w.clearButton->setToolTip(MainWindow::tr("Use the default colour palette"));
        connect(w.clearButton, &QToolButton::clicked, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::clearLut);
    }
    if (w.browseButton) {
        w.browseButton->setToolTip(MainWindow::tr("Choose a CSV or LUT colour table file"));
        connect(w.browseButton, &QToolButton::clicked, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::browseForLut);
    }
    if (c.invert) {
        c.invert->setObjectName(QStringLiteral("InvertColoursCheck"));
        c.invert->setChecked(section.invertLut);
        connect(c.invert, &QCheckBox::toggled, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::invertToggled);
    }
    // The pair is handled only when both radios exist, because the stored flag has to check one or
    // the other.
    if (c.linear && c.histogramMapping) {
        c.linear->setObjectName(QStringLiteral("SectionLinearMapRadio"));
        c.histogramMapping->setObjectName(QStringLiteral("SectionHistogramMapRadio"));
        (section.histogramEqualized ? c.histogramMapping : c.linear)->setChecked(true);
        // One connection covers both directions. The two radios exclude each other, so choosing
        // linear unchecks the histogram radio and sends toggled(false); connecting the linear
        // radio too would report each change twice.
        connect(c.histogramMapping, &QRadioButton::toggled, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::histogramMappingToggled);
    }
    // The stored range scope shows as it is, so a project kept in global mode can leave it.
    if (c.individual && c.global) {
        c.individual->setObjectName(QStringLiteral("SectionHistogramIndividualRadio"));
        c.global->setObjectName(QStringLiteral("SectionHistogramGlobalRadio"));
        (section.histogramGlobal ? c.global : c.individual)->setChecked(true);
        // Only the global radio is connected, for the same reason: choosing the individual scope
        // arrives as toggled(false).
        connect(c.global, &QRadioButton::toggled, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::histogramGlobalToggled);
    }
    if (c.recalculate) {
        c.recalculate->setObjectName(QStringLiteral("SectionHistogramRecalcButton"));
        connect(c.recalculate, &QToolButton::clicked, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::recalculateHistogram);
    }
    if (c.selectFile) {
        c.selectFile->setObjectName(QStringLiteral("SectionHistogramSelectFileButton"));
        connect(c.selectFile, &QToolButton::clicked, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::selectHistogramFile);
    }
    // Comes last so that it runs with the radios in their stored state;
    // applySectionSettingsToControls keeps the same order.
    m_window.commandModules().sectionDisplayCommands().updateHistogramControlsEnabled();
}

// Prepares the minimum and maximum boxes, the reset and clip buttons and the histogram. Here too a
// control that the builder did not make is skipped.
void mainwindow::WindowControlColumnsLeft::connectSectionRangeControls(const settings::SectionSettings& section)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    for (QDoubleSpinBox* spin : {c.dataMin, c.dataMax}) {
        if (!spin)
            continue;
        spin->setDecimals(1);
        // Decimals and range are set before the values further down. With the spin box defaults of
        // 0 to 99.99, a stored minimum of -50 would turn into 0. With one decimal, 12.34 is shown
        // as 12.3.
        spin->setRange(-1000000.0, 1000000.0);
        spin->setSingleStep(1.0);
    }
    if (c.dataMin) {
        c.dataMin->setObjectName(QStringLiteral("ColourDataMinSpin"));
        c.dataMin->setValue(section.dataMin);
        connect(c.dataMin, &QDoubleSpinBox::valueChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::dataMinChanged);
    }
    if (c.dataMax) {
        c.dataMax->setObjectName(QStringLiteral("ColourDataMaxSpin"));
        c.dataMax->setValue(section.dataMax);
        connect(c.dataMax, &QDoubleSpinBox::valueChanged, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::dataMaxChanged);
    }
    if (c.rangeReset) {
        c.rangeReset->setObjectName(QStringLiteral("DataRangeResetButton"));
        // Reset and the two clip buttons start disabled, because at build time the histogram holds
        // a message and no data to work from.
        c.rangeReset->setEnabled(false);
        connect(c.rangeReset, &QPushButton::clicked, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::resetRangeToHistogramData);
    }
    if (c.clip999) {
        c.clip999->setObjectName(QStringLiteral("DataRangeClip999Button"));
        c.clip999->setEnabled(false);
        // The clicked signal carries only a checked flag, so a lambda supplies the percentile:
        // 99.9 here and 99.0 for the other button. The commands object is the context, so the
        // connection ends with it.
        connect(c.clip999, &QPushButton::clicked, &m_window.commandModules().sectionDisplayCommands(), [this] { m_window.commandModules().sectionDisplayCommands().clipRange(99.9); });
    }
    if (c.clip99) {
        c.clip99->setObjectName(QStringLiteral("DataRangeClip99Button"));
        c.clip99->setEnabled(false);
        connect(c.clip99, &QPushButton::clicked, &m_window.commandModules().sectionDisplayCommands(), [this] { m_window.commandModules().sectionDisplayCommands().clipRange(99.0); });
    }
    if (c.histogram) {
        c.histogram->setObjectName(QStringLiteral("SectionHistogramWidget"));
        // Lets the main window see the histogram's events before the widget handles them.
        c.histogram->installEventFilter(&m_window);
        c.histogram->clearWithMessage(MainWindow::tr("Select a CDI file"));
        // A drag on the histogram reports through two signals, one while the range is moving and
        // one when it is finished, so the handlers can treat passing values differently from the
        // final one.
        connect(c.histogram, &ui::HistogramWidget::rangeAdjusting, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::rangeAdjusting);
        connect(c.histogram, &ui::HistogramWidget::rangeAdjustFinished, &m_window.commandModules().sectionDisplayCommands(), &mainwindow::SectionDisplayCommands::rangeAdjusted);
    }
}

// Builds the Add and Remove buttons and a table without rows. The rows come from rebuildTable,
// which buildSectionToolsPage calls once the panel is in place.
QWidget* mainwindow::WindowControlColumnsLeft::buildSectionAuxiliaryPanel(QWidget* page)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    auto* auxiliary = new ui::CollapsiblePanel(MainWindow::tr("Auxiliary"), page);
    auxiliary->setObjectName(QStringLiteral("SectionAuxiliaryPanel"));
    {
        QHBoxLayout* row = makeRow(auxiliary->contentLayout());
        c.auxiliaryAdd = new QPushButton(MainWindow::tr("Add"), auxiliary);
        c.auxiliaryAdd->setObjectName(QStringLiteral("AuxiliaryAddButton"));
        c.auxiliaryRemove = new QPushButton(MainWindow::tr("Remove"), auxiliary);
        c.auxiliaryRemove->setObjectName(QStringLiteral("AuxiliaryRemoveButton"));
        row->addWidget(c.auxiliaryAdd);
        row->addWidget(c.auxiliaryRemove);
        row->addStretch(1);
    }
    // The column order is a rule that the widths and tooltips below rely on by number: 0 visible,
    // 1 colour, 2 auxiliary, 3 DOI, 4 style, 5 scale, 6 offset, 7 null. Inserting a column shifts
    // all of these indices.
    auto* table = new QTableWidget(0, 8, auxiliary);
    c.auxiliaryTable = table;
    table->setObjectName(QStringLiteral("AuxiliaryTable"));
    table->setHorizontalHeaderLabels({QString(), QString(), MainWindow::tr("Auxiliary"), MainWindow::tr("DOI"), MainWindow::tr("Style"), MainWindow::tr("Scale"),
                                      MainWindow::tr("Offset"), MainWindow::tr("Null")});
    const char* tips[] = {"Visible", "Colour"};
    // The first two headers have no text, so a tooltip explains them. Their header items exist
    // because setHorizontalHeaderLabels creates one for each label, empty ones included; before
    // that call the lookup would return null.
    for (int column = 0; column < 2; ++column) {
        QTableWidgetItem* header = table->horizontalHeaderItem(column);
        header->setTextAlignment(Qt::AlignCenter);
        header->setToolTip(MainWindow::tr(tips[column]));
    }
    // Columns can be dragged to size, so the widths below are only start values. Columns 2 and 4
    // get none and begin at the header's default width.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(false);
    table->setColumnWidth(0, 26);
    table->setColumnWidth(1, 26);
    table->setColumnWidth(3, 38);
    for (int column : {5, 6, 7})
        table->setColumnWidth(column, 70);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    // Keeps room for five rows even when the table holds fewer. At the row height set just above,
    // the rows alone need 5 × 24 = 120 pixels, so the height is asked for after that setting.
    table->setMinimumHeight(mainwindow::tableHeightForRows(table, 5));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells do not open an editor on a double click or a key press.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    // A default QPalette sets no colours of its own, so the table goes back to those it inherits.
    // The viewport and the header are separate widgets and are reset one by one.
    table->setPalette(QPalette());
    table->viewport()->setPalette(QPalette());
    table->horizontalHeader()->setPalette(QPalette());
    // Makes the viewport and, below, the header paint their own background from the palette
    // instead of letting the parent show through.
    table->viewport()->setAutoFillBackground(true);
    table->horizontalHeader()->setAutoFillBackground(true);
    // The table carries the wheel property itself, in addition to the page around it.
    table->setProperty(kWheelGuardProperty, true);
    auxiliary->contentLayout()->addWidget(table);
    return auxiliary;
}

// Builds the Overlays, Options and XYZ map tiles panels. The controls that the line context
// commands and the map feed need later are stored in the left column; the other boxes are local
// and are reached through their signals or object names, so those names must stay as they are.
void mainwindow::WindowControlColumnsLeft::buildLineContextToolsPage(QWidget* page)
{
    mainwindow::LeftColumn& c = *m_leftColumn;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* overlays = new ui::CollapsiblePanel(MainWindow::tr("Overlays"), page);
    overlays->setObjectName(QStringLiteral("LineContextOverlaysPanel"));
    overlays->contentLayout()->setSpacing(6);
    // The start states of the overlay boxes are fixed here and not read from the settings: flight
    // path, annotations and grid are on, viewed ranges and labels are off. The connections follow
    // further down, so the handlers hear only later changes.
    QCheckBox* flightPath = makeCheck(MainWindow::tr("Flight path"), QStringLiteral("LineContextShowFlightPathOverlay"), true, overlays);
    QCheckBox* viewedRanges =
        makeCheck(MainWindow::tr("Viewed station ranges"), QStringLiteral("LineContextShowViewedStationRanges"), false, overlays);
    QCheckBox* annotations = makeCheck(MainWindow::tr("Annotations"), QStringLiteral("LineContextShowAnnotations"), true, overlays);
    QCheckBox* labels = makeCheck(MainWindow::tr("Label"), QStringLiteral("LineContextShowAnnotationLabels"), false, overlays);
    QCheckBox* grid = makeCheck(MainWindow::tr("Grid"), QStringLiteral("LineContextShowGridOverlay"), true, overlays);
    {
        QHBoxLayout* row = makeRow(overlays->contentLayout(), 8);
        row->addWidget(flightPath);
        row->addWidget(viewedRanges);
        row->addStretch(1);
        row = makeRow(overlays->contentLayout(), 8);
        row->addWidget(annotations);
        row->addWidget(labels);
        row->addWidget(grid);
        row->addStretch(1);
    }
    // The panel edits the model of the same overlay source that connectLineContextFeed offers to
    // the map, so the list and the drawing work from one set of overlays.
    auto* spatial = new ui::SpatialOverlayPanel(m_window.viewFeeds().ensureSpatialOverlayModel()->model(), overlays);
    spatial->setObjectName(QStringLiteral("LineContextSpatialOverlayPanel"));
    spatial->setToolTip(MainWindow::tr("Project spatial files drawn on the line context map. Drop supported files on the map "
                           "view or use Add spatial file..."));
    spatial->setBrowseFolder(settings::AppSettings::instance().projectFolder());
    overlays->contentLayout()->addWidget(spatial);
    // The map may not have been made when this page is built. In that case the link is left to
    // connectLineContextFeed, which finds the panel by its object name.
    if (m_lineContextMap)
        ui::installDropTarget(spatial, m_lineContextMap);
    connect(grid, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::gridToggled);
    connect(flightPath, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::flightPathToggled);
    connect(viewedRanges, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::viewedRangesToggled);
    connect(annotations, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::annotationsToggled);
    connect(labels, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::annotationLabelsToggled);
    layout->addWidget(overlays);

    auto* options = new ui::CollapsiblePanel(MainWindow::tr("Options"), page);
    options->setObjectName(QStringLiteral("LineContextOptionsPanel"));
    QCheckBox* multiple = makeCheck(MainWindow::tr("Show multiple lines"), QStringLiteral("LineContextShowMultipleLines"), false, options);
    options->contentLayout()->addWidget(multiple);
    options->setExpanded(false);
    connect(multiple, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::multipleLinesToggled);
    c.lineContextOptions = options;
    layout->addWidget(options);

    auto* tiles = new ui::CollapsiblePanel(MainWindow::tr("XYZ map tiles"), page);
    tiles->setObjectName(QStringLiteral("LineContextXyzPanel"));
    tiles->contentLayout()->setSpacing(6);
    c.xyzEnabled = makeCheck(MainWindow::tr("XYZ tiles"), QStringLiteral("LineContextXyzEnabled"), false, tiles);
    {
        QHBoxLayout* row = makeRow(tiles->contentLayout());
        row->addWidget(c.xyzEnabled);
        row->addStretch(1);
    }
    c.xyzOpacity = new QSlider(Qt::Horizontal, tiles);
    c.xyzOpacity->setObjectName(QStringLiteral("LineContextXyzOpacitySlider"));
    // The slider counts whole percent from 0 to 100, while the commands keep the opacity as a
    // fraction from 0 to 1. Code that passes a value between them has to convert it.
    c.xyzOpacity->setRange(0, 100);
    c.xyzOpacity->setMinimumWidth(40);
    c.xyzOpacity->setToolTip(MainWindow::tr("XYZ tile opacity (applied in the app, not by the server)"));
    // Rounding matters here: 0.29 × 100 comes out just below 29 in floating point, and a plain
    // cast to int would show 28. The clamp comes first, so a stored 1.4 gives 100.
    const int opacity = int(std::lround(std::clamp(m_window.commandModules().lineContextCommands().xyzOpacity(), 0.0, 1.0) * 100.0));
    c.xyzOpacity->setValue(opacity);
    // Uses the same rounded number as the slider, because the slider's change signal is not
    // connected yet and would not fill in the text.
    c.xyzOpacityLabel = new QLabel(MainWindow::tr("%1%").arg(opacity), tiles);
    c.xyzOpacityLabel->setObjectName(QStringLiteral("LineContextXyzOpacityValueLabel"));
    c.xyzOpacityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Fixed to the width of the longest text, so the slider beside it does not change size as the
    // value goes from 5% to 100%.
    c.xyzOpacityLabel->setFixedWidth(c.xyzOpacityLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    c.xyzWhiteBackground = makeCheck(MainWindow::tr("White b/g"), QStringLiteral("LineContextXyzWhiteBackground"), true, tiles);
    c.xyzWhiteBackground->setToolTip(MainWindow::tr("Use a white background underneath XYZ tiles"));
    {
        QHBoxLayout* row = makeRow(tiles->contentLayout());
        row->addWidget(new QLabel(MainWindow::tr("Opacity:"), tiles));
        row->addWidget(c.xyzOpacity, 1);
        row->addWidget(c.xyzOpacityLabel);
        row->addWidget(c.xyzWhiteBackground);
    }
    c.xyzServer = new QComboBox(tiles);
    c.xyzServer->setObjectName(QStringLiteral("LineContextXyzServer"));
    c.xyzServer->setToolTip(MainWindow::tr("Tile servers are shared with the Plan Map."));
    // Long server and theme names must not widen the column.
    c.xyzServer->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Asks for room for ten characters only; a longer name is cut in the closed box, and the
    // stretch in the row lets the combo grow when the column is wider.
    c.xyzServer->setMinimumContentsLength(10);
    auto* editServers = new QToolButton(tiles);
    editServers->setObjectName(QStringLiteral("LineContextXyzEditServersButton"));
    editServers->setText(QStringLiteral("..."));
    editServers->setToolTip(MainWindow::tr("Configure XYZ tile servers"));
    auto* refresh = new QToolButton(tiles);
    refresh->setObjectName(QStringLiteral("LineContextXyzRefresh"));
    refresh->setText(MainWindow::tr("Refresh"));
    refresh->setToolTip(MainWindow::tr("Notify server to refresh tiles and reload visible tiles"));
    {
        QHBoxLayout* row = makeRow(tiles->contentLayout());
        row->addWidget(new QLabel(MainWindow::tr("Server:"), tiles));
        row->addWidget(c.xyzServer, 1);
        row->addWidget(editServers);
        row->addWidget(refresh);
    }
    c.xyzTheme = new QComboBox(tiles);
    c.xyzTheme->setObjectName(QStringLiteral("LineContextXyzTheme"));
    c.xyzTheme->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c.xyzTheme->setMinimumContentsLength(10);
    {
        QHBoxLayout* row = makeRow(tiles->contentLayout());
        row->addWidget(new QLabel(MainWindow::tr("Theme:"), tiles));
        row->addWidget(c.xyzTheme, 1);
    }
    c.xyzStatus = new QLabel(tiles);
    c.xyzStatus->setObjectName(QStringLiteral("LineContextXyzStatus"));
    // A long status message wraps onto more lines instead of widening the column.
    c.xyzStatus->setWordWrap(true);
    tiles->contentLayout()->addWidget(c.xyzStatus);
    // The relief controls, shown while an elevation server is chosen.
    c.terrarium = new ui::TerrariumDisplayPanel(QStringLiteral("LineContext"), tiles);
    tiles->contentLayout()->addWidget(c.terrarium);
    connect(c.terrarium, &ui::TerrariumDisplayPanel::tilesUpdateRequested, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::tilesUpdateRequested);
    connect(editServers, &QToolButton::clicked, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::configureTileServers);
    connect(c.xyzEnabled, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::xyzToggled);
    connect(c.xyzWhiteBackground, &QCheckBox::toggled, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::whiteBackgroundToggled);
    // A slider reports each step while it is being dragged, so this handler runs many times in one
    // movement.
    connect(c.xyzOpacity, &QSlider::valueChanged, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::xyzOpacityChanged);
    // The server and theme lists are still empty at this point. connectLineContextFeed passes both
    // combos on to the map feed.
    connect(c.xyzServer, &QComboBox::currentIndexChanged, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::xyzServerChanged);
    connect(c.xyzTheme, &QComboBox::currentIndexChanged, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::xyzThemeChanged);
    connect(refresh, &QToolButton::clicked, &m_window.commandModules().lineContextCommands(), &mainwindow::LineContextCommands::refreshTiles);
    layout->addWidget(tiles);
}

// Every section control shows its stored value again, without a change signal or a write.
void mainwindow::WindowControlColumnsLeft::applySectionSettingsToControls()
{
    // The settings may change before the column exists; there is nothing to update then, and the
    // builders read the stored values themselves.
    if (!m_leftColumn)
        return;
    mainwindow::LeftColumn& c = *m_leftColumn;
    mainwindow::SectionDisplayCommands& commands = m_window.commandModules().sectionDisplayCommands();
    const settings::SectionSettings section = store().sectionGroup();
    mainwindow::setCheckedQuietly(c.invert, section.invertLut);
    mainwindow::setCheckedQuietly(c.linear, !section.histogramEqualized);
    mainwindow::setCheckedQuietly(c.histogramMapping, section.histogramEqualized);
    mainwindow::setCheckedQuietly(c.global, section.histogramGlobal);
    mainwindow::setCheckedQuietly(c.individual, !section.histogramGlobal);
    // Placed after the radios, as in the build, so that it sees the mapping and the scope just
    // restored.
    commands.updateHistogramControlsEnabled();
    mainwindow::setValueQuietly(c.dataMin, section.dataMin);
    mainwindow::setValueQuietly(c.dataMax, section.dataMax);
    commands.syncSectionCountCombo();
    commands.syncStationDecimationCombo();
    if (c.maxDepth) {
        // Uses the same limits as the box, so the value kept as pending and the value shown cannot
        // differ through the box cutting it.
        const double depth = std::clamp(store().projectGroup().maxSectionDepth, 0.0, 5000.0);
        // The pending value is reset together with the flag. If 800 was entered but not applied
        // and the store holds 500, the box, the pending value and the flag all return to the
        // stored state.
        c.pendingMaxDepth = depth;
        c.maxDepthPending = false;  // an edit not yet applied is dropped
        mainwindow::setValueQuietly(c.maxDepth, depth);
    }
    m_window.commandModules().auxiliaryTable().rebuildTable();
    // The palette list is refreshed before its tooltip, in the same order as when the panel was
    // connected.
    commands.refreshLutCombo();
    commands.updateLutToolTip();
}

// Only keeps the reference, so the object can be made before the window's panels and command
// modules are ready. The building waits for the separate calls, and the window has to outlive this
// object.
mainwindow::WindowControlColumnsLeft::WindowControlColumnsLeft(MainWindow& window) : m_window(window)
{
}

// Defined in this source file because the left column struct is held by a unique_ptr, and deleting
// it needs its full type.
mainwindow::WindowControlColumnsLeft::~WindowControlColumnsLeft() = default;

// The line context map in its centre panel: made through the view factory, its signals wired to
// the window, its cursor view handed to the cursor controller, and its feed attached.

void mainwindow::WindowControlColumnsLeft::setupLineContextMap()
{
    // Does nothing without a panel to hold the map, and nothing when the map exists, so a repeated
    // call neither adds a second map nor connects the signals twice.
    if (!m_window.shellPanels().fixedShell().lineContextPanel || m_lineContextMap)
        return;
    m_lineContextMap = m_window.neighbours().windows->createLineContextMap(m_window.shellPanels().fixedShell().lineContextPanel);
    // The factory may return no map. The pointer then stays null, and a later call tries again.
    if (!m_lineContextMap)
        return;
    m_lineContextMap->setObjectName(QStringLiteral("LineContextMap"));
    connect(m_lineContextMap, &mainwindow::LineContextMapView::drillingHoleActivated, this,
            [this](const QString& id) { m_window.neighbours().drilling->activateDrillingHole(id); });
    // The nearest line and station to a clicked point get selected, as for a plan map pick.
    connect(m_lineContextMap, &mainwindow::LineContextMapView::mapPointActivated, this, [this](const QPointF& point) {
        // A clicked point brings no line and no station, so empty strings and NaN stand for "not
        // given". A 0 would not do, since it could be read as a real number.
        const double none = std::numeric_limits<double>::quiet_NaN();
        m_window.planMapHost().activateSample(QString(), QString(), none, none, point);
    });
    connect(m_lineContextMap, &mainwindow::LineContextMapView::stationRangeChanged, &m_window.commandModules().stationRanges(), &mainwindow::StationRangeCommands::lineContextRangeChanged);
    // A cursor over the map belongs to the active line.
    m_window.neighbours().cursor->registerCursorView(m_lineContextMap->cursorView(),
                                            [this](CursorPayload& payload) { m_window.fillPayloadLinePath(payload, QString()); });
    // Lets the main window see the map's events before the map handles them.
    m_lineContextMap->installEventFilter(&m_window);
    // The placeholder text is optional; when present it is hidden, not deleted, and the map takes
    // its place in the panel's layout.
    if (auto* placeholder = m_window.shellPanels().fixedShell().lineContextPanel->findChild<QLabel*>(QStringLiteral("LineContextPanelPlaceholder")))
        placeholder->hide();
    m_window.shellPanels().fixedShell().lineContextPanel->layout()->addWidget(m_lineContextMap);
}

// Collects the controls, callbacks and overlay source that the map feed needs in one host struct
// and attaches the map with it. It belongs after setupLineContextMap, which makes the map, and
// after buildLeftControlColumn, which makes the tile controls.
void mainwindow::WindowControlColumnsLeft::connectLineContextFeed()
{
    mainwindow::LineContextHost host;
    host.panel = m_window.shellPanels().fixedShell().lineContextPanel;
    // Without a built column, the control pointers in the host keep their default values.
    if (m_leftColumn) {
        host.xyzEnabled = m_leftColumn->xyzEnabled;
        host.server = m_leftColumn->xyzServer;
        host.theme = m_leftColumn->xyzTheme;
        host.opacity = m_leftColumn->xyzOpacity;
        host.status = m_leftColumn->xyzStatus;
        host.terrarium = m_leftColumn->terrarium;
    }
    host.owner = &m_window;
    // The callbacks below capture this plain pointer, so the commands object has to live as long
    // as the feed may call them. They ask for the current value at each call and do not fix it
    // now.
    mainwindow::LineContextCommands* commands = &m_window.commandModules().lineContextCommands();
    host.serverId = [commands] { return commands->xyzServerId(); };
    host.themeId = [commands] { return commands->xyzThemeId(); };
    host.storeThemeId = [commands](const QString& id) { commands->storeXyzThemeId(id); };
    // Gives the fraction from 0 to 1, not the percentage that the slider shows.
    host.tileOpacity = [commands] { return commands->xyzOpacity(); };
    host.projectCrs = [this] { return m_window.titleStatus().projectCoordinateReference(); };
    // The plan map's stored server counts only while a plan map window exists. Otherwise, or when
    // the project has no such value, the result is an empty string.
    host.planMapServerId = [this] {
        return m_window.viewFeeds().planMapWindow()
            ? mainwindow::windowhelpers::projectValue(QStringLiteral("planMap/xyzServerId"), QString()).toString()
            : QString();
    };
    // The return type is written out because the lambda would otherwise return the model's own
    // pointer type; this way it hands over the general source type. The model is asked for at each
    // call.
    host.overlays = [this]() -> planmap::SpatialOverlaySource* { return m_window.viewFeeds().ensureSpatialOverlayModel(); };
    // The panel was a local in buildLineContextToolsPage, so it is looked up by object name.
    // Renaming it there without changing it here would break the link between the panel and the
    // map.
    ui::installDropTarget(m_window.findChild<ui::SpatialOverlayPanel*>(QStringLiteral("LineContextSpatialOverlayPanel")),
                          m_lineContextMap);
    // The timeout is in milliseconds; with 0 the message stays until it is cleared or replaced by
    // another.
    host.showStatusMessage = [this](const QString& text, int timeout) { m_window.statusBar()->showMessage(text, timeout); };
    // The last step, because the host is a local struct and is complete only now.
    m_window.neighbours().maps->attachLineContextMap(m_lineContextMap, host);
}
