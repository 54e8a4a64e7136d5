/*
 * Builds the import dialog's three tabs and keeps their controls in step with the chosen source.
 * The constructor creates the whole widget tree at once and stores the controls in members, which
 * the update methods later show, hide, enable or relabel. Those methods read shared flags:
 * m_previewLoaded, m_defnControlled and m_gdbSource say what the source allows, while
 * m_previewPending and m_previewScheduled carry a preview request from the show event through a
 * short timer to the load. Controls get their starting values before their signals are connected,
 * so building the dialog does not run the handlers.
 */
#include "ui/import/ImportDialog.h"
#include "heatmap/widgets/LineMapTheme.h"

#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "settings/SettingsGroups.h"
#include "ui/common/ImportFieldNames.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/EpsgSelectorWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleValidator>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// Names a new widget and hands the same pointer back with its concrete type, so creating, naming
// and storing it in a member fit in one expression. The object name is what findChild and style
// sheet selectors match.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Passing owner to the constructor installs the row as that widget's layout, so owner must not
// have a layout yet. The zero margins keep the row flush with its neighbours when owner sits in a
// form or a box.
QHBoxLayout* plainRow(QWidget* owner, int spacing)
{
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// Labels wrap above their field only when a row is too narrow for both. The one spacing value sets
// the horizontal and the vertical gap, and margin applies to all four sides.
void setupForm(QFormLayout* form, int spacing, int margin)
{
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setSpacing(spacing);
    form->setContentsMargins(margin, margin, margin, margin);
}

// Makes a table for display only: cells can be neither edited nor selected. The vertical header is
// hidden but still holds the row sizes, which updatePreviewTableHeight reads from it for an empty
// table.
void setupPreviewTable(QTableWidget* table)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setAlternatingRowColors(true);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    table->verticalHeader()->setVisible(false);
}

// The number has to agree with the item data of cdiValueTypeCombo (0 to 3), because
// buildCdiValueRow looks the setting up there with findData.
int cdiValueTypeFromSetting()
{
    return static_cast<int>(settings::AppSettings::instance().cdiDataGroup().dataType);
}

}  // namespace

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Import Data"));
    resize(860, 658);
    buildWidgetTree();
    installWheelInputGuard(this);
    updateDestinationMode();
}

// Nothing is released by hand: the widgets have a Qt parent from the start or get one when they
// are put in a tab or scroll area, and so go with the dialog.
ImportDialog::~ImportDialog() = default;

// The order matters. The tabs come first because they create the controls that the connections and
// rows below need, importButton among them. The rows follow, since the update methods go through
// them, and the updates come last because they read controls from more than one tab.
void ImportDialog::buildWidgetTree()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto* configRow = new QHBoxLayout;
    configRow->setSpacing(4);
    loadConfigButton = named(new QPushButton(tr("Load Config..."), this), "loadConfigButton");
    saveConfigButton = named(new QPushButton(tr("Save Config..."), this), "saveConfigButton");
    configRow->addWidget(loadConfigButton);
    configRow->addWidget(saveConfigButton);
    configRow->addStretch();
    layout->addLayout(configRow);

    mainTabs = named(new QTabWidget(this), "mainTabs");
    layout->addWidget(mainTabs, 1);
    mainTabs->addTab(buildInputTab(), tr("Input"));
    mainTabs->addTab(buildFieldsTab(), tr("Fields"));
    mainTabs->addTab(buildOutputTab(), tr("Output"));

    // The box offers only Cancel. The button that starts the import sits on the Output tab and is
    // connected to handleAccept below, which is why buildOutputTab must have run by then.
    buttonBox = named(new QDialogButtonBox(QDialogButtonBox::Cancel, this), "buttonBox");
    layout->addWidget(buttonBox);

    connect(loadConfigButton, &QPushButton::clicked, this, &ImportDialog::handleLoadConfig);
    connect(saveConfigButton, &QPushButton::clicked, this, &ImportDialog::handleSaveConfig);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(importButton, &QPushButton::clicked, this, &ImportDialog::handleAccept);

    // Rows are made before the refresh and update calls: updateAuxiliaryVisibility, for one, looks
    // at m_auxiliaryRows to choose between the hint and the rows. The two add methods are called
    // directly here, as their buttons stay disabled until a preview is loaded.
    buildFieldRows();
    addTemComponentRow();
    addAuxiliaryRow();
    refreshFieldPickers();
    refreshComponentPickers();
    updateComponentButtons();
    updateAuxiliaryButtons();
    updateComponentRowsState();
    updateAuxiliaryVisibility();
    temComponentsPanel->setExpanded(true);
    auxiliaryPanel->setExpanded(true);
    cdiPanel->setExpanded(true);
    updateDestinationMode();
    // The depth type and the output path got their first values before any signal was connected,
    // so no handler has reacted to them. These explicit calls bring the dependent controls to a
    // matching state.
    updateCdiDepthSign();
    updateSourceFormatControls();
    updateOutputFolderStatus();
}

// The page is created without a parent and gets one when addTab takes it. The preview pages are
// built before the status texts are set, because their labels are members that only exist
// afterwards.
QWidget* ImportDialog::buildInputTab()
{
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->setSpacing(2);
    box->addLayout(buildSourceFileRows(page));
    box->addLayout(buildPreviewOptionsRow(page));

    previewStatusLabel = named(new QLabel(tr("Select a file to preview."), page), "previewStatusLabel");
    previewStatusLabel->setWordWrap(true);
    previewStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // ClickFocus leaves the label out of the Tab order, while a click still lets the user select
    // and copy a message with the keyboard.
    previewStatusLabel->setFocusPolicy(Qt::ClickFocus);
    previewStatusLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    box->addWidget(previewStatusLabel);

    previewTabs = named(new QTabWidget(page), "previewTabs");
    previewTabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    box->addWidget(previewTabs, 1);

    previewTabs->addTab(buildPreviewPage(), tr("Preview"));
    previewTabs->addTab(buildLineSummaryPage(), tr("Line summary"));
    previewTabs->addTab(buildMapPage(), tr("Map"));
    applyMapPreviewPalette();

    setPreviewStatus(tr("Select a file to load preview."), false);
    lineSummaryStatusLabel->setText(tr("Open this tab to load line summary."));
    mapStatusLabel->setText(tr("Open this tab to draw map."));
    // Called while the Fields tab does not exist yet; the test of fieldsArrayModeRow in that
    // method allows for it. buildWidgetTree calls it again once all tabs are there.
    updateSourceFormatControls();
    updatePreviewTabsVisibility();
    // Connected only after the tabs are added and their visibility is set. Adding the first tab
    // already changes the current index from -1 to 0, which would otherwise call the handler
    // during construction.
    connect(previewTabs, &QTabWidget::currentChanged, this, &ImportDialog::handlePreviewTabChanged);
    // The scroll bar's range changes when columns no longer fit or fit again. The bar's height is
    // part of the table's minimum height, so that has to be worked out anew.
    connect(previewTable->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            &ImportDialog::updatePreviewTableHeight);
    updatePreviewTableHeight();

    connectInputTab();
    return page;
}

// The data file and header file pickers.
QGridLayout* ImportDialog::buildSourceFileRows(QWidget* page)
{
    auto* grid = new QGridLayout;
    grid->setSpacing(2);
    // Only the middle column stretches, so extra width goes to the two path fields and the labels
    // and buttons keep their size.
    grid->setColumnStretch(1, 1);
    sourcePathEdit = named(new QLineEdit(page), "sourcePathEdit");
    sourcePathEdit->setPlaceholderText(tr("Select a data file"));
    sourcePathEdit->setMinimumWidth(120);
    browseSourceButton = named(new QToolButton(page), "browseSourceButton");
    browseSourceButton->setText(tr("Browse…"));
    auto* sourceLabel = new QLabel(tr("Data file"), page);
    sourceLabel->setBuddy(sourcePathEdit);
    defnPathEdit = named(new QLineEdit(page), "defnPathEdit");
    defnPathEdit->setPlaceholderText(tr("Optional DFN, HDR or field-name list"));
    defnPathEdit->setToolTip(tr("Choose a header independently of the data filename. DFN and formatted headers read "
                                "fixed-width data; plain field lists label delimited data."));
    browseDefnButton = named(new QToolButton(page), "browseDefnButton");
    browseDefnButton->setText(tr("Browse…"));
    auto* defnLabel = new QLabel(tr("Header file"), page);
    defnLabel->setBuddy(defnPathEdit);
    grid->addWidget(sourceLabel, 0, 0);
    grid->addWidget(sourcePathEdit, 0, 1);
    grid->addWidget(browseSourceButton, 0, 2);
    grid->addWidget(defnLabel, 1, 0);
    grid->addWidget(defnPathEdit, 1, 1);
    grid->addWidget(browseDefnButton, 1, 2);
    return grid;
}

// The preview row count, delimiter, header row and comment prefix.
QHBoxLayout* ImportDialog::buildPreviewOptionsRow(QWidget* page)
{
    auto* options = new QHBoxLayout;
    options->setSpacing(2);
    previewRowCountSpin = named(new QSpinBox(page), "previewRowCountSpin");
    // The lower bound of 1 means a preview always asks for at least one row. The starting value of
    // 20 equals the default of GeosoftPreviewOptions::maxRows.
    previewRowCountSpin->setRange(1, 1000);
    previewRowCountSpin->setValue(20);
    previewRowCountSpin->setToolTip(tr("Number of rows or samples to load into the preview."));
    previewRowCountSpin->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    delimiterCombo = named(new QComboBox(page), "delimiterCombo");
    delimiterCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Auto detect carries no item data, so currentData() is an invalid QVariant for it, while the
    // other items hold the delimiter itself. Code should test the data and not the translated
    // text.
    delimiterCombo->addItem(tr("Auto detect"));
    delimiterCombo->addItem(tr("Comma (,)"), QStringLiteral(","));
    delimiterCombo->addItem(tr("Semicolon (;)"), QStringLiteral(";"));
    // The label shows a backslash and a t to the user, whereas the data is one real tab character.
    delimiterCombo->addItem(tr("Tab (\\t)"), QStringLiteral("\t"));
    delimiterCombo->addItem(tr("Pipe (|)"), QStringLiteral("|"));
    delimiterCombo->addItem(tr("Space ( )"), QStringLiteral(" "));
    headerModeCombo = named(new QComboBox(page), "headerModeCombo");
    headerModeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Three states in one QVariant: invalid for auto detect, true for a header row, false for
    // none. updateHeaderRowControls needs isValid() as well as toBool(), since toBool() alone
    // gives false for both of the other two.
    headerModeCombo->addItem(tr("Auto detect"));
    headerModeCombo->addItem(tr("Header row present"), true);
    headerModeCombo->addItem(tr("No header row"), false);
    headerRowLabel = named(new QLabel(tr("Row"), page), "headerRowLabel");
    headerRowSpin = named(new QSpinBox(page), "headerRowSpin");
    headerRowSpin->setRange(1, 1000000);
    headerRowSpin->setValue(1);
    headerRowLabel->setBuddy(headerRowSpin);
    ignorePrefixLabel = named(new QLabel(tr("Ignore"), page), "ignorePrefixLabel");
    ignorePrefixEdit = named(new QLineEdit(page), "ignorePrefixEdit");
    ignorePrefixEdit->setClearButtonEnabled(true);
    ignorePrefixEdit->setPlaceholderText(tr("e.g. /"));
    ignorePrefixEdit->setMaximumWidth(80);
    ignorePrefixLabel->setBuddy(ignorePrefixEdit);
    // Labels made here are not kept in members, so this helper suits only controls that stay
    // visible. The header row and ignore prefix pairs are added by hand below, because
    // updateHeaderRowControls has to hide their labels together with the fields.
    const auto addLabelled = [&](const QString& text, QWidget* control) {
        auto* label = new QLabel(text, page);
        label->setBuddy(control);
        options->addWidget(label);
        options->addWidget(control);
    };
    addLabelled(tr("Preview"), previewRowCountSpin);
    addLabelled(tr("Delimiter"), delimiterCombo);
    addLabelled(tr("Header"), headerModeCombo);
    options->addWidget(headerRowLabel);
    options->addWidget(headerRowSpin);
    options->addWidget(ignorePrefixLabel);
    options->addWidget(ignorePrefixEdit);
    options->addStretch();
    return options;
}

// The preview table under its array display choice.
QWidget* ImportDialog::buildPreviewPage()
{
    // Kept in a member because updatePreviewTabsVisibility finds the tab by its page and returns
    // to it when the Geosoft tabs are hidden.
    previewPage = new QWidget;
    auto* previewBox = new QVBoxLayout(previewPage);
    previewBox->setContentsMargins(0, 0, 0, 0);
    previewBox->setSpacing(4);
    previewArrayModeRow = named(new QWidget(previewPage), "previewArrayModeRow");
    auto* arrayRow = plainRow(previewArrayModeRow, 6);
    arrayRow->addWidget(new QLabel(tr("Arrays:"), previewArrayModeRow));
    previewArrayModeGroup = new QButtonGroup(previewArrayModeRow);
    arrayPlotRadio = named(new QRadioButton(tr("Plot"), previewArrayModeRow), "arrayPlotRadio");
    arrayPlotRadio->setChecked(true);
    arrayPlotRadio->setToolTip(tr("Display array channels as mini plots."));
    arrayFormattedRadio = named(new QRadioButton(tr("Formatted"), previewArrayModeRow), "arrayFormattedRadio");
    arrayFormattedRadio->setToolTip(tr("Display formatted values where source formatting is available."));
    arrayFloatRadio = named(new QRadioButton(tr("Float"), previewArrayModeRow), "arrayFloatRadio");
    arrayFloatRadio->setToolTip(tr("Display full numeric values where available."));
    int id = 0;
    // The list order sets the button ids: 0 for Plot, 1 for Formatted, 2 for Float. Reordering the
    // list changes the ids along with the layout.
    for (QRadioButton* radio : {arrayPlotRadio, arrayFormattedRadio, arrayFloatRadio}) {
        previewArrayModeGroup->addButton(radio, id++);
        arrayRow->addWidget(radio);
        // One change of choice emits toggled twice, once from the radio switched off and once from
        // the one switched on. Testing checked makes that a single refresh, and the other two
        // tests skip it when the table has no array channels to redraw.
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked && m_previewLoaded && !arrayFieldGroupsOfPreview().isEmpty())
                refreshPreviewTable();
        });
    }
    arrayRow->addStretch();
    previewLoadingLabel = named(new QLabel(tr("Loading preview..."), previewPage), "previewLoadingLabel");
    previewLoadingLabel->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    previewLoadingLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    previewTable = named(new QTableWidget(previewPage), "previewTable");
    setupPreviewTable(previewTable);
    previewTable->horizontalHeader()->setStretchLastSection(true);
    previewBox->addWidget(previewArrayModeRow);
    previewBox->addWidget(previewLoadingLabel);
    previewBox->addWidget(previewTable, 1);
    return previewPage;
}

// The tab for this page is visible only for a Geosoft source. The loading text set here is a
// placeholder that buildInputTab replaces with the hint to open the tab.
QWidget* ImportDialog::buildLineSummaryPage()
{
    lineSummaryPage = new QWidget;
    auto* summaryBox = new QVBoxLayout(lineSummaryPage);
    summaryBox->setContentsMargins(0, 0, 0, 0);
    summaryBox->setSpacing(4);
    lineSummaryStatusLabel = named(new QLabel(tr("Loading line summary..."), lineSummaryPage), "lineSummaryStatusLabel");
    lineSummaryStatusLabel->setAlignment(Qt::AlignCenter);
    lineSummaryTable = named(new QTableWidget(lineSummaryPage), "lineSummaryTable");
    setupPreviewTable(lineSummaryTable);
    summaryBox->addWidget(lineSummaryStatusLabel);
    summaryBox->addWidget(lineSummaryTable, 1);
    return lineSummaryPage;
}

// The map only shows the lines' layout: editing and the raster are switched off. Its colours are
// applied by buildInputTab after this page is built, since applyMapPreviewPalette needs mapPreview
// to exist.
QWidget* ImportDialog::buildMapPage()
{
    mapPage = new QWidget;
    auto* mapBox = new QVBoxLayout(mapPage);
    mapBox->setContentsMargins(0, 0, 0, 0);
    mapBox->setSpacing(4);
    mapStatusLabel = named(new QLabel(tr("Loading map..."), mapPage), "mapStatusLabel");
    mapStatusLabel->setAlignment(Qt::AlignCenter);
    mapPreview = named(new PlanMapPreviewWidget(mapPage), "ImportLineSummaryMapView");
    mapPreview->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    mapPreview->setDigitizeEditEnabled(false);
    mapPreview->setRasterVisible(false);
    mapBox->addWidget(mapStatusLabel);
    mapBox->addWidget(mapPreview, 1);
    return mapPage;
}

// Runs at the end of buildInputTab, so the values and items set while building do not reach these
// handlers. The path fields use textEdited, which fires for typing but not for setText, so code
// that fills in a path has to start the follow-up work itself. The ignore prefix uses textChanged
// and reports both.
void ImportDialog::connectInputTab()
{
    connect(browseSourceButton, &QToolButton::clicked, this, &ImportDialog::handleBrowseSource);
    connect(browseDefnButton, &QToolButton::clicked, this, &ImportDialog::handleBrowseDefn);
    connect(sourcePathEdit, &QLineEdit::editingFinished, this, &ImportDialog::handleSourceEditingFinished);
    // The filter takes Enter before the line edit sees it and calls handleSourceEditingFinished
    // itself, so for this field editingFinished comes from losing the focus.
    sourcePathEdit->installEventFilter(this);
    connect(sourcePathEdit, &QLineEdit::textEdited, this, &ImportDialog::handleSourcePathEdited);
    connect(previewRowCountSpin, &QSpinBox::valueChanged, this, &ImportDialog::handlePreviewRowCountChanged);
    connect(defnPathEdit, &QLineEdit::textEdited, this, &ImportDialog::handleDefnPathEdited);
    connect(defnPathEdit, &QLineEdit::editingFinished, this, &ImportDialog::handleDefnEditingFinished);
    connect(delimiterCombo, &QComboBox::currentIndexChanged, this, &ImportDialog::handleDelimiterModeChanged);
    connect(headerModeCombo, &QComboBox::currentIndexChanged, this, &ImportDialog::handleHeaderModeChanged);
    connect(headerRowSpin, &QSpinBox::valueChanged, this, &ImportDialog::handleHeaderRowChanged);
    connect(ignorePrefixEdit, &QLineEdit::textChanged, this, &ImportDialog::handleIgnorePrefixChanged);
}

QWidget* ImportDialog::buildFieldsTab()
{
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->setSpacing(2);
    box->addWidget(buildFieldsArrayModeRow(page));

    // This creates fieldsContent, the parent of the forms and of the three panels, so it has to
    // come before them. The panels are created empty and filled by their own build methods further
    // down.
    QVBoxLayout* content = buildFieldsScrollArea(page, box);
    buildFieldForms(content);

    cdiPanel = named(new CollapsiblePanel(tr("CDI import"), fieldsContent), "cdiPanel");
    temComponentsPanel = named(new CollapsiblePanel(tr("TEM components"), fieldsContent), "temComponentsPanel");
    auxiliaryPanel = named(new CollapsiblePanel(tr("Auxiliary"), fieldsContent), "auxiliaryPanel");
    for (CollapsiblePanel* panel : {cdiPanel, temComponentsPanel, auxiliaryPanel}) {
        // With Maximum as vertical policy a panel never grows past its size hint, and the stretch
        // after the loop takes the spare height, so collapsed panels stay packed at the top.
        panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        content->addWidget(panel);
    }
    content->addStretch();

    buildCdiPanel();
    buildTemComponentsPanel();
    buildAuxiliaryPanel();
    return page;
}

QWidget* ImportDialog::buildFieldsArrayModeRow(QWidget* page)
{
    fieldsArrayModeRow = named(new QWidget(page), "fieldsArrayModeRow");
    auto* arrayRow = plainRow(fieldsArrayModeRow, 6);
    arrayRow->addWidget(new QLabel(tr("Arrays:"), fieldsArrayModeRow));
    fieldsArrayModeGroup = new QButtonGroup(fieldsArrayModeRow);
    collapseArraysRadio = named(new QRadioButton(tr("Collapse"), fieldsArrayModeRow), "collapseArraysRadio");
    // Checked before the two connections below, so the default choice does not call the handler.
    // Both radios are connected, so one change of choice calls it from each of them.
    collapseArraysRadio->setChecked(true);
    expandArraysRadio = named(new QRadioButton(tr("Expand"), fieldsArrayModeRow), "expandArraysRadio");
    fieldsArrayModeGroup->addButton(collapseArraysRadio, 0);
    fieldsArrayModeGroup->addButton(expandArraysRadio, 1);
    arrayRow->addWidget(collapseArraysRadio);
    arrayRow->addWidget(expandArraysRadio);
    arrayRow->addStretch();
    connect(collapseArraysRadio, &QRadioButton::toggled, this, &ImportDialog::handleGdbArrayViewModeChanged);
    connect(expandArraysRadio, &QRadioButton::toggled, this, &ImportDialog::handleGdbArrayViewModeChanged);
    return fieldsArrayModeRow;
}

// The scrolled column that holds the field forms and the panels.
QVBoxLayout* ImportDialog::buildFieldsScrollArea(QWidget* page, QVBoxLayout* box)
{
    auto* scroll = new QScrollArea(page);
    // The content follows the width of the viewport, so the forms widen with the dialog; without
    // this the content would stay at its own size and leave the extra width unused.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    box->addWidget(scroll, 1);
    // Created without a parent because setWidget makes the scroll area its owner.
    fieldsContent = named(new QWidget, "fieldsContent");
    scroll->setWidget(fieldsContent);
    auto* content = new QVBoxLayout(fieldsContent);
    content->setSpacing(4);
    content->setAlignment(Qt::AlignTop);
    return content;
}

// The required fields' group and the optional fields under their heading.
void ImportDialog::buildFieldForms(QVBoxLayout* content)
{
    auto* requiredBox = new QGroupBox(tr("Required fields"), fieldsContent);
    // The two forms are left empty here and kept in members, so that rows can be added to them
    // after the tabs are built.
    requiredFieldsForm = new QFormLayout(requiredBox);
    setupForm(requiredFieldsForm, 4, 4);
    content->addWidget(requiredBox);
    auto* optionalLabel = new QLabel(tr("Optional"), fieldsContent);
    // A dynamic property that a style sheet can select on. The bold font is set as well, so the
    // heading stands out without such a rule.
    optionalLabel->setProperty("heading", true);
    optionalLabel->setContentsMargins(4, 2, 4, 2);
    optionalLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    QFont headingFont = optionalLabel->font();
    headingFont.setBold(true);
    optionalLabel->setFont(headingFont);
    content->addWidget(optionalLabel);
    optionalFieldsForm = new QFormLayout;
    setupForm(optionalFieldsForm, 2, 2);
    content->addLayout(optionalFieldsForm);
}

// The layout and depth rows go into the form here, while the value row and the two depth type
// combos are only created. The connections follow once the widgets exist, because
// updateCdiDepthControls reads the radios, the type combo and all four depth editors.
void ImportDialog::buildCdiPanel()
{
    auto* cdiHolder = new QWidget(cdiPanel);
    cdiForm = new QFormLayout(cdiHolder);
    setupForm(cdiForm, 2, 2);
    cdiPanel->contentLayout()->addWidget(cdiHolder);
    buildCdiValueRow(cdiHolder);
    QWidget* layoutRowWidget = buildCdiLayoutRow(cdiHolder);
    buildCdiDepthTypeCombos(cdiHolder);
    QWidget* depthRowWidget = buildCdiDepthRow(cdiHolder);
    cdiForm->addRow(tr("CDI input layout"), layoutRowWidget);
    cdiForm->addRow(tr("CDI depth"), depthRowWidget);
    // idClicked fires for a user's click but not for setChecked, so code that switches the depth
    // source must call updateCdiDepthControls afterwards. The type combo's currentIndexChanged
    // below fires in both cases.
    connect(cdiDepthSourceGroup, &QButtonGroup::idClicked, this, [this] { updateCdiDepthControls(); });
    connect(cdiDepthFieldTypeCombo, &QComboBox::currentIndexChanged, this, [this] {
        updateCdiDepthSign();
        updateCdiDepthControls();
    });
    // The optional field rows do not exist at this point, so this first pass counts Elevation as
    // not mapped.
    updateCdiDepthControls();
}

// The value type and its scale; the field rows place it in the form.
void ImportDialog::buildCdiValueRow(QWidget* cdiHolder)
{
    cdiValueRow = named(new QWidget(cdiHolder), "cdiValueRow");
    auto* valueRow = plainRow(cdiValueRow, 8);
    cdiValueTypeCombo = named(new QComboBox(cdiValueRow), "cdiValueTypeCombo");
    cdiValueTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cdiValueTypeCombo->setMaximumWidth(160);
    cdiValueTypeCombo->addItem(QStringLiteral("Resistivity"), 0);
    cdiValueTypeCombo->addItem(QStringLiteral("LogResistivity"), 1);
    cdiValueTypeCombo->addItem(QStringLiteral("Conductivity"), 2);
    cdiValueTypeCombo->addItem(QStringLiteral("LogConductivity"), 3);
    cdiValueTypeCombo->setToolTip(tr("Select how CDI layer values should be interpreted in the source data."));
    const int initialType = cdiValueTypeCombo->findData(cdiValueTypeFromSetting());
    // findData returns -1 for a stored type that is not in the list; a setting of 7, for example,
    // falls back to the item with data 2, Conductivity.
    cdiValueTypeCombo->setCurrentIndex(initialType >= 0 ? initialType : cdiValueTypeCombo->findData(2));
    cdiScaleEdit = named(new QLineEdit(QStringLiteral("1"), cdiValueRow), "cdiScaleEdit");
    cdiScaleEdit->setPlaceholderText(QStringLiteral("1"));
    cdiScaleEdit->setToolTip(tr("Unit conversion scalar applied to raw values before type conversion (e.g. 0.001 to "
                                "convert mS/m → S/m)"));
    cdiScaleEdit->setMinimumWidth(80);
    cdiScaleEdit->setMaximumWidth(120);
    // The C locale fixes the decimal point, so 0.001 is accepted whatever the system's locale, and
    // scientific notation also allows 1e-3. The line edit owns the validator through the parent
    // argument, as setValidator does not take ownership. An empty text counts as unfinished input,
    // so the field can still be empty when it is read.
    auto* scaleValidator = new QDoubleValidator(1e-9, 1e9, 17, cdiScaleEdit);
    scaleValidator->setNotation(QDoubleValidator::ScientificNotation);
    scaleValidator->setLocale(QLocale::c());
    cdiScaleEdit->setValidator(scaleValidator);
    valueRow->addWidget(cdiValueTypeCombo);
    valueRow->addWidget(new QLabel(tr("Scale"), cdiValueRow));
    valueRow->addWidget(cdiScaleEdit);
    valueRow->addStretch();
}

QWidget* ImportDialog::buildCdiLayoutRow(QWidget* cdiHolder)
{
    auto* layoutRowWidget = new QWidget(cdiHolder);
    auto* layoutRow = plainRow(layoutRowWidget, 8);
    layoutRowWidget->setToolTip(tr("Choose whether each record stores all CDI layers in arrays or one layer per row."));
    cdiLayoutGroup = new QButtonGroup(layoutRowWidget);
    cdiArrayPerRecordRadio = named(new QRadioButton(tr("Array per record"), layoutRowWidget), "cdiArrayPerRecordRadio");
    cdiArrayPerRecordRadio->setChecked(true);
    cdiSinglePointRadio = named(new QRadioButton(tr("Single point per record"), layoutRowWidget), "cdiSinglePointRadio");
    // Id 0 stands for arrays and id 1 for one layer per row. The group makes the pair exclusive
    // and is owned by the row widget.
    cdiLayoutGroup->addButton(cdiArrayPerRecordRadio, 0);
    cdiLayoutGroup->addButton(cdiSinglePointRadio, 1);
    layoutRow->addWidget(cdiArrayPerRecordRadio);
    layoutRow->addWidget(cdiSinglePointRadio);
    layoutRow->addStretch();
    return layoutRowWidget;
}

// The depth field's type and sign; the field rows place them in the form.
void ImportDialog::buildCdiDepthTypeCombos(QWidget* cdiHolder)
{
    cdiDepthFieldTypeCombo = named(new QComboBox(cdiHolder), "cdiDepthFieldType");
    cdiDepthFieldTypeCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cdiDepthFieldTypeCombo->addItem(tr("Depth (top of layer)"), 0);
    cdiDepthFieldTypeCombo->addItem(tr("Depth (bottom of layer)"), 1);
    // The item data does not follow the position: this third item has index 2 but data 5, and
    // Thickness after it has index 3 but data 2. The choice must therefore be read with
    // currentData() and set through findData(). updateCdiDepthSign casts the data to
    // qirdata::DepthFieldType, so the numbers have to agree with that enum.
    cdiDepthFieldTypeCombo->addItem(tr("Depth (bottom of layer), secondary is RL"), 5);
    cdiDepthFieldTypeCombo->addItem(tr("Thickness"), 2);
    cdiDepthFieldTypeCombo->addItem(tr("RL (top of layer)"), 3);
    cdiDepthFieldTypeCombo->addItem(tr("RL (bottom of layer)"), 4);
    cdiDepthFieldTypeCombo->setCurrentIndex(cdiDepthFieldTypeCombo->findData(1));
    cdiDepthFieldTypeCombo->setToolTip(
        QStringList{tr("Interprets the depth channel."),
                    tr("For \"Depth (top of layer)\", infer final thickness from the next"),
                    tr("interface when available; otherwise, use the previous thickness or zero."),
                    tr("RL types treat values as reduced levels, not depths."),
                    tr("Without Elevation mapping, paired bottom depth and RL establish"),
                    tr("the station DEM from the first valid pair.")}
            .join(QLatin1Char('\n')));
    cdiDepthSignCombo = named(new QComboBox(cdiHolder), "cdiDepthSign");
    cdiDepthSignCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cdiDepthSignCombo->addItem(tr("Depth is below ground when positive"), 0);
    cdiDepthSignCombo->addItem(tr("Depth is below ground when negative"), 1);
    // Starts at the negative convention. For a depth type without a sign convention
    // updateCdiDepthSign moves it to the item with data 0 and disables it.
    cdiDepthSignCombo->setCurrentIndex(1);
    cdiDepthSignCombo->setToolTip(
        tr("Converts depth signs without guessing. Choose the option that matches the source convention."));
}

// Where the layer depths come from: a field (with its RL partner), a constant or a list.
QWidget* ImportDialog::buildCdiDepthRow(QWidget* cdiHolder)
{
    // All four editors share this one row. updateCdiDepthControls shows those that belong to the
    // chosen source, and since hidden widgets take no room in a layout, the visible ones divide
    // the width.
    auto* depthRowWidget = new QWidget(cdiHolder);
    auto* depthRow = plainRow(depthRowWidget, 8);
    cdiDepthSourceGroup = new QButtonGroup(depthRowWidget);
    cdiDepthFieldRadio = named(new QRadioButton(tr("Field"), depthRowWidget), "cdiDepthFieldRadio");
    cdiDepthFieldRadio->setChecked(true);
    cdiDepthConstantRadio = named(new QRadioButton(tr("Constant"), depthRowWidget), "cdiDepthConstantRadio");
    cdiDepthValuesRadio = named(new QRadioButton(tr("Values"), depthRowWidget), "cdiDepthValuesRadio");
    cdiDepthSourceGroup->addButton(cdiDepthFieldRadio, 0);
    cdiDepthSourceGroup->addButton(cdiDepthConstantRadio, 1);
    cdiDepthSourceGroup->addButton(cdiDepthValuesRadio, 2);
    cdiDepthFieldCombo = named(new QComboBox(depthRowWidget), "cdiDepthField");
    cdiDepthFieldCombo->setAccessibleName(tr("Primary CDI depth field"));
    cdiDepthFieldCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cdiDepthFieldCombo->setMinimumWidth(160);
    cdiDepthFieldCombo->setToolTip(tr("Select the source field containing CDI layer depths."));
    cdiRlFieldCombo = named(new QComboBox(depthRowWidget), "cdiRlField");
    cdiRlFieldCombo->setAccessibleName(tr("Secondary CDI RL field"));
    // With this policy the width does not follow the longest field name, unlike the primary combo,
    // so the second picker leaves more room when both are shown.
    cdiRlFieldCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cdiRlFieldCombo->setMinimumWidth(160);
    cdiRlFieldCombo->setToolTip(
        tr("Secondary RL at the same layer bottom as the primary depth. When Elevation is not mapped, the first valid "
           "pair at each station sets DEM = RL + positive-down depth. Later records retain that DEM."));
    cdiConstantThicknessEdit = named(new QLineEdit(depthRowWidget), "cdiConstantThicknessEdit");
    cdiConstantThicknessEdit->setPlaceholderText(tr("metres"));
    cdiConstantThicknessEdit->setMaximumWidth(140);
    cdiConstantThicknessEdit->setToolTip(tr("Use a constant layer thickness in metres for every CDI layer."));
    cdiThicknessValuesEdit = named(new QLineEdit(depthRowWidget), "cdiThicknessValuesEdit");
    cdiThicknessValuesEdit->setPlaceholderText(tr("1.0, 2.5, 3.0"));
    cdiThicknessValuesEdit->setMaximumWidth(220);
    cdiThicknessValuesEdit->setToolTip(tr("Provide comma- or space-delimited layer thicknesses in metres."));
    depthRow->addWidget(cdiDepthFieldRadio);
    depthRow->addWidget(cdiDepthConstantRadio);
    depthRow->addWidget(cdiDepthValuesRadio);
    // The element type is spelled out because the list mixes combo boxes and line edits, from
    // which the compiler cannot deduce a common type.
    for (QWidget* w : std::initializer_list<QWidget*>{cdiDepthFieldCombo, cdiRlFieldCombo, cdiConstantThicknessEdit,
                                                      cdiThicknessValuesEdit})
        depthRow->addWidget(w, 1);
    return depthRowWidget;
}

// The component rows get a layout of their own inside componentRowsWidget, apart from the buttons,
// so rows can come and go without disturbing the button row above.
void ImportDialog::buildTemComponentsPanel()
{
    temComponentsPanel->contentLayout()->setSpacing(2);
    auto* componentButtons = new QHBoxLayout;
    componentButtons->setSpacing(2);
    addComponentButton = named(new QToolButton(temComponentsPanel), "addComponentButton");
    addComponentButton->setText(tr("+ Component"));
    addAllComponentsButton = named(new QToolButton(temComponentsPanel), "addAllComponentsButton");
    addAllComponentsButton->setText(tr("Add All"));
    addAllComponentsButton->setToolTip(tr("Add all unallocated TEM array base fields as components."));
    setTimesButton = named(new QToolButton(temComponentsPanel), "setTimesButton");
    setTimesButton->setText(tr("Set Times..."));
    componentButtons->addWidget(addComponentButton);
    componentButtons->addWidget(addAllComponentsButton);
    componentButtons->addWidget(setTimesButton);
    componentButtons->addStretch();
    temComponentsPanel->contentLayout()->addLayout(componentButtons);
    componentRowsWidget = named(new QWidget(temComponentsPanel), "componentRowsWidget");
    auto* componentOuter = new QVBoxLayout(componentRowsWidget);
    componentOuter->setContentsMargins(0, 0, 0, 0);
    componentOuter->setSpacing(4);
    componentRowsLayout = new QVBoxLayout;
    componentRowsLayout->setSpacing(2);
    componentOuter->addLayout(componentRowsLayout);
    temComponentsPanel->contentLayout()->addWidget(componentRowsWidget);
    // The panel is opened first, so a row added while it was collapsed is seen at once. The lambda
    // also drops the checked argument that clicked carries.
    connect(addComponentButton, &QToolButton::clicked, this, [this] {
        temComponentsPanel->setExpanded(true);
        addTemComponentRow();
    });
    connect(addAllComponentsButton, &QToolButton::clicked, this, &ImportDialog::addAllTemComponents);
    connect(setTimesButton, &QToolButton::clicked, this, &ImportDialog::setTimesForAllComponents);
}

// The panel shows either the hint or the rows. The rows widget starts hidden, and
// updateAuxiliaryVisibility swaps the two according to whether m_auxiliaryRows is empty.
void ImportDialog::buildAuxiliaryPanel()
{
    auxiliaryPanel->contentLayout()->setSpacing(2);
    auxiliaryHintLabel = named(new QLabel(tr("Add auxiliary channels to import extra per-station arrays."), auxiliaryPanel),
                               "auxiliaryHintLabel");
    auxiliaryHintLabel->setWordWrap(true);
    auxiliaryPanel->contentLayout()->addWidget(auxiliaryHintLabel);
    auto* auxiliaryButtons = new QHBoxLayout;
    auxiliaryButtons->setSpacing(2);
    addAuxiliaryButton = named(new QToolButton(auxiliaryPanel), "addAuxiliaryButton");
    addAuxiliaryButton->setText(tr("+ Auxiliary"));
    addAllAuxiliaryButton = named(new QToolButton(auxiliaryPanel), "addAllAuxiliaryButton");
    addAllAuxiliaryButton->setText(tr("Add All"));
    auxiliaryButtons->addWidget(addAuxiliaryButton);
    auxiliaryButtons->addWidget(addAllAuxiliaryButton);
    auxiliaryButtons->addStretch();
    auxiliaryPanel->contentLayout()->addLayout(auxiliaryButtons);
    auxiliaryRowsWidget = named(new QWidget(auxiliaryPanel), "auxiliaryRowsWidget");
    auto* auxiliaryOuter = new QVBoxLayout(auxiliaryRowsWidget);
    auxiliaryOuter->setContentsMargins(0, 0, 0, 0);
    auxiliaryOuter->setSpacing(4);
    auxiliaryRowsLayout = new QVBoxLayout;
    auxiliaryRowsLayout->setSpacing(2);
    auxiliaryOuter->addLayout(auxiliaryRowsLayout);
    auxiliaryRowsWidget->hide();
    auxiliaryPanel->contentLayout()->addWidget(auxiliaryRowsWidget);
    connect(addAuxiliaryButton, &QToolButton::clicked, this, [this] {
        auxiliaryPanel->setExpanded(true);
        addAuxiliaryRow();
    });
    connect(addAllAuxiliaryButton, &QToolButton::clicked, this, [this] {
        auxiliaryPanel->setExpanded(true);
        addAllAuxiliaryRows();
    });
}

// Holds the target settings and the import button, which buildWidgetTree connects later. Defaults
// are chosen before the radios and edits are connected at the end, so updateDestinationMode first
// runs when the tree is complete.
QWidget* ImportDialog::buildOutputTab()
{
    auto* page = new QWidget;
    auto* box = new QVBoxLayout(page);
    box->setSpacing(2);
    auto* formHolder = new QWidget(page);
    formHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outputForm = new QFormLayout(formHolder);
    setupForm(outputForm, 4, 0);
    box->addWidget(formHolder);
    box->addStretch();
    auto* importRow = new QHBoxLayout;
    importRow->setSpacing(4);
    importRow->addStretch();
    importButton = named(new QPushButton(tr("Import Data"), page), "importButton");
    importButton->setDefault(true);
    importButton->setAutoDefault(true);
    importRow->addWidget(importButton);
    box->addLayout(importRow);

    projectLabelEdit = named(new QLineEdit(formHolder), "projectLabelEdit");
    projectLabelEdit->setPlaceholderText(tr("Optional project label"));
    outputForm->addRow(tr("Project label"), projectLabelEdit);
    coordinateReferenceSelector = named(new EpsgSelectorWidget(formHolder), "coordinateReferenceSelector");
    coordinateReferenceSelector->setPlaceholderText(tr("Coordinate reference (optional)"));
    // The selector starts from the application's stored coordinate reference, so the user need not
    // choose it again for each import.
    coordinateReferenceSelector->setValue(settings::AppSettings::instance().coordinateReference());
    outputForm->addRow(tr("Coordinate reference"), coordinateReferenceSelector);

    auto* pathRow = named(new QWidget(formHolder), "outputPathRow");
    auto* pathLayout = plainRow(pathRow, 2);
    outputPathEdit = named(new QLineEdit(pathRow), "outputPathEdit");
    outputPathEdit->setPlaceholderText(tr("Choose output directory"));
    browseOutputButton = named(new QToolButton(pathRow), "browseOutputButton");
    browseOutputButton->setText(tr("Browse…"));
    pathLayout->addWidget(outputPathEdit, 1);
    pathLayout->addWidget(browseOutputButton);
    outputForm->addRow(tr("Output folder"), pathRow);
    outputStatusLabel = named(new QLabel(formHolder), "outputStatusLabel");
    outputStatusLabel->setWordWrap(false);
    outputForm->addRow(QString(), outputStatusLabel);

    // Builds one row of exclusive radios and fills in the caller's members: group is a reference
    // to a pointer, and each slot points to the member that receives its button. texts and tips
    // need an entry for every radio, because they are read with at(index). Each call has its own
    // holder and group, so a choice in one row leaves the other row alone.
    const auto radioRow = [&](QButtonGroup*& group, std::initializer_list<std::pair<QRadioButton**, const char*>> radios,
                              const QStringList& texts, const QStringList& tips) {
        auto* holder = new QWidget(formHolder);
        auto* row = plainRow(holder, 8);
        group = new QButtonGroup(holder);
        int index = 0;
        for (const auto& [slot, name] : radios) {
            *slot = named(new QRadioButton(texts.at(index), holder), name);
            (*slot)->setToolTip(tips.at(index));
            // The id is the position in the list, which gives the target group 0 Append, 1 Update,
            // 2 Overwrite and 3 Extend, and the snap group 0 None, 1 Closest, 2 Forward and 3
            // Back.
            group->addButton(*slot, index);
            row->addWidget(*slot);
            ++index;
        }
        row->addStretch();
        return holder;
    };
    outputForm->addRow(
        tr("Target"),
        radioRow(targetModeGroup,
                 {{&appendRadio, "appendRadio"}, {&updateRadio, "updateRadio"}, {&overwriteRadio, "overwriteRadio"},
                  {&extendRadio, "extendRadio"}},
                 {tr("Append"), tr("Update"), tr("Overwrite"), tr("Extend")},
                 {tr("Keep the existing project. Match stations using station distance and, when available, "
                     "coordinates; CDI-only and TEM-only records use stricter matching so sparse samples from those "
                     "data types remain separate when they do not align. Merge imported data at matches and add "
                     "unmatched stations. For a matched station, imported CDI replaces its CDI payload, matching TEM "
                     "component IDs replace those components, and matching auxiliary channel names replace their "
                     "sample arrays. Other payloads are preserved. Append Snap can instead merge unmatched records "
                     "into a nearby existing station."),
                  tr("Within a matching line ID, update a station only when both Easting and Northing are within 0.1 "
                     "m of an existing station. Station distance is not used to identify a match. Matched CDI, TEM "
                     "component IDs, and auxiliary channel names replace their corresponding payloads; other data is "
                     "preserved. Unmatched stations are added. Append Snap is not used in Update mode."),
                  tr("Replace the archive content in the selected output folder."),
                  tr("For Geosoft GDB imports, skip a source line when its start and end coordinates both match an "
                     "existing line within 1 metre. Other source types use Append behavior.")}));
    appendRadio->setChecked(true);
    outputForm->addRow(
        tr("Append snap"),
        radioRow(appendSnapGroup,
                 {{&snapNoneRadio, "snapNoneRadio"}, {&snapClosestRadio, "snapClosestRadio"},
                  {&snapForwardRadio, "snapForwardRadio"}, {&snapBackRadio, "snapBackRadio"}},
                 {tr("None"), tr("Closest"), tr("Forward"), tr("Back")},
                 {tr("Do not snap unmatched append stations."),
                  tr("Snap unmatched append stations to the closest existing station by Easting/Northing and write "
                     "auto auxiliary delta channels."),
                  tr("Snap unmatched append stations to the closest existing station forward along the existing line "
                     "direction."),
                  tr("Snap unmatched append stations to the closest existing station backward along the existing line "
                     "direction.")}));
    snapNoneRadio->setChecked(true);
    legacyOutputsCheck = named(new QCheckBox(tr("Write CDI/TEM files alongside the archive"), formHolder),
                               "legacyOutputsCheck");
    legacyOutputsCheck->setToolTip(tr("Enable when you need legacy Tessaron-compatible CDI and TEM exports."));
    outputForm->addRow(tr("Legacy outputs"), legacyOutputsCheck);
    verboseCheck = named(new QCheckBox(tr("Show detailed progress during import"), formHolder), "verboseCheck");
    verboseCheck->setToolTip(tr("When enabled, the progress window lists every committed line."));
    outputForm->addRow(tr("Verbose"), verboseCheck);

    // Delays the check of the output folder, which looks at the file system. Starting a
    // single-shot timer again before its 300 ms are over pushes the timeout back, so a run of
    // quick restarts ends in one check.
    outputStatusTimer = new QTimer(this);
    outputStatusTimer->setSingleShot(true);
    outputStatusTimer->setInterval(300);
    connect(outputStatusTimer, &QTimer::timeout, this, &ImportDialog::updateOutputFolderStatus);
    // A change of target emits toggled from the radio switched off and from the one switched on,
    // so updateDestinationMode runs twice for it and must tolerate being repeated.
    for (QRadioButton* radio : {appendRadio, updateRadio, overwriteRadio, extendRadio})
        connect(radio, &QRadioButton::toggled, this, [this] { updateDestinationMode(); });
    connect(browseOutputButton, &QToolButton::clicked, this, &ImportDialog::handleBrowseOutput);
    connect(outputPathEdit, &QLineEdit::textEdited, this, &ImportDialog::handleOutputEdited);
    connect(projectLabelEdit, &QLineEdit::textEdited, this, &ImportDialog::handleProjectLabelEdited);
    return page;
}

bool ImportDialog::event(QEvent* event)
{
    // isVisible() is already true while the show event is delivered, which
    // schedulePreviewAfterShow relies on. Palette, style and theme changes give the map its
    // colours again, since it would otherwise keep those of the former look. No event is consumed
    // here; the base class gets each one.
    switch (event->type()) {
    case QEvent::Show:
        schedulePreviewAfterShow();
        break;
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        applyMapPreviewPalette();
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

bool ImportDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the data-file field confirms the path; left to the dialog it would press
    // whichever button is default on this tab (Load Config...).
    if (watched == sourcePathEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the number pad. Returning true ends
        // the delivery, so neither the line edit nor the dialog's default button acts on the key.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            handleSourceEditingFinished();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Channels can only be picked from a loaded preview, so both buttons wait for one. The pointer
// tests allow a call before the Fields tab is built.
void ImportDialog::updateAuxiliaryButtons()
{
    if (addAuxiliaryButton)
        addAuxiliaryButton->setEnabled(m_previewLoaded);
    if (addAllAuxiliaryButton)
        addAllAuxiliaryButton->setEnabled(m_previewLoaded);
}

// A single component needs just a loaded preview, whereas Add All also needs at least one group of
// array fields to take components from. The groups are asked for only once a preview is loaded,
// and the rows are updated along with the buttons.
void ImportDialog::updateComponentButtons()
{
    if (addComponentButton)
        addComponentButton->setEnabled(m_previewLoaded);
    if (addAllComponentsButton)
        addAllComponentsButton->setEnabled(m_previewLoaded && !arrayFieldGroupsOfPreview().isEmpty());
    updateComponentRowsState();
}

void ImportDialog::updateAuxiliaryVisibility()
{
    if (auxiliaryHintLabel)
        auxiliaryHintLabel->setVisible(m_auxiliaryRows.isEmpty());
    if (auxiliaryRowsWidget)
        auxiliaryRowsWidget->setVisible(!m_auxiliaryRows.isEmpty());
}

// Shows the editor of the selected depth source and hides the others. Besides the radios the
// result depends on the depth type and on the Elevation picker, so it has to run again when either
// of these changes.
void ImportDialog::updateCdiDepthControls()
{
    if (!cdiDepthFieldRadio)
        return;
    const bool field = cdiDepthFieldRadio->isChecked();
    const bool constant = cdiDepthConstantRadio->isChecked();
    const bool values = cdiDepthValuesRadio->isChecked();
    // Hidden editors are disabled too, so isEnabled() tells which ones apply even while the whole
    // tab is out of sight.
    const auto show = [](QWidget* w, bool on) {
        w->setVisible(on);
        w->setEnabled(on);
    };
    show(cdiDepthFieldCombo, field);
    show(cdiConstantThicknessEdit, constant);
    show(cdiThicknessValuesEdit, values);
    // Elevation counts as mapped when its row has a column selected, index 0 included. The second
    // picker exists to derive the station's DEM from a depth and RL pair, which a mapped Elevation
    // makes unnecessary.
    bool elevationMapped = false;
    for (const FieldRow& row : m_optionalFieldRows) {
        if (row.role == core::archive::ImportRole::Dem && selectedColumnIndex(row.combo) >= 0)
            elevationMapped = true;
    }
    // The RL picker needs three things together: the Field source, the type with data 5 and no
    // mapped Elevation. Switching to Constant hides it although the type combo still holds 5.
    show(cdiRlFieldCombo, field && cdiDepthFieldTypeCombo->currentData().toInt() == 5 && !elevationMapped);
}

// Thickness and RL types have no sign to convert, so the sign combo is set to the positive item
// and locked, with a tool tip that gives the reason. A type with a sign convention unlocks it
// again, with whatever item is then current.
void ImportDialog::updateCdiDepthSign()
{
    if (!cdiDepthFieldTypeCombo || !cdiDepthSignCombo)
        return;
    const auto type = static_cast<qirdata::DepthFieldType>(cdiDepthFieldTypeCombo->currentData().toInt());
    if (!qirdata::depthFieldTypeHasSignConvention(type)) {
        const int positive = cdiDepthSignCombo->findData(0);
        if (cdiDepthSignCombo->currentIndex() != positive) {
            // The blocker keeps this reset from emitting currentIndexChanged, so it is not taken
            // for a choice the user made.
            const QSignalBlocker blocker(cdiDepthSignCombo);
            cdiDepthSignCombo->setCurrentIndex(positive);
        }
        cdiDepthSignCombo->setEnabled(false);
        // Every type other than Thickness that lacks a sign convention gets the RL wording, so
        // adding a new such type means looking at this choice too.
        cdiDepthSignCombo->setToolTip(
            type == qirdata::DepthFieldType::Thickness
                ? tr("Not applicable for thicknesses. Thicknesses are layer lengths and are read as given.")
                : tr("Not applicable for RL depth field types. RL values are interpreted directly."));
    } else {
        cdiDepthSignCombo->setEnabled(true);
        cdiDepthSignCombo->setToolTip(
            tr("Converts depth signs without guessing. Choose the option that matches the source convention."));
    }
}

void ImportDialog::updateHeaderRowControls()
{
    if (!headerModeCombo)
        return;
    const QVariant data = headerModeCombo->currentData();
    // The row number and the ignore prefix apply only when the user states that there is a header
    // row. Auto detect has invalid data and "No header row" has false, so both hide them, as does
    // a DEFN or Geosoft source.
    const bool explicitRow = !m_defnControlled && !m_gdbSource && data.isValid() && data.toBool();
    for (QWidget* w : std::initializer_list<QWidget*>{headerRowLabel, ignorePrefixLabel})
        w->setVisible(explicitRow);
    for (QWidget* w : std::initializer_list<QWidget*>{headerRowSpin, ignorePrefixEdit}) {
        w->setVisible(explicitRow);
        w->setEnabled(explicitRow);
    }
    headerRowSpin->setToolTip(tr("1-based row index for the header labels."));
    ignorePrefixEdit->setToolTip(tr("Optional prefix removed before parsing header/data rows (for example '/')."));
}

// A DEFN header or a Geosoft database dictates the format, so the delimiter and header choices are
// locked and their tool tip says what controls them. If both flags are set, the DEFN text wins.
// The header row controls depend on the same flags and are updated at the end.
void ImportDialog::updateSourceFormatControls()
{
    const bool free = !m_defnControlled && !m_gdbSource;
    const QString tip = m_defnControlled ? tr("Controlled by DEFN preview")
                        : m_gdbSource    ? tr("Controlled by Geosoft preview")
                                         : QString();
    for (QComboBox* combo : {delimiterCombo, headerModeCombo}) {
        if (!combo)
            continue;
        combo->setEnabled(free);
        combo->setToolTip(tip);
    }
    // The array choices on the Input and Fields tabs appear together, and only if the loaded
    // preview has array fields.
    const bool arrays = m_previewLoaded && !arrayFieldGroupsOfPreview().isEmpty();
    if (previewArrayModeRow)
        previewArrayModeRow->setVisible(arrays);
    if (fieldsArrayModeRow)
        fieldsArrayModeRow->setVisible(arrays);
    updateHeaderRowControls();
}

void ImportDialog::updatePreviewTabsVisibility()
{
    if (!previewTabs)
        return;
    const int summary = previewTabs->indexOf(lineSummaryPage);
    const int map = previewTabs->indexOf(mapPage);
    // Read before the tabs are hidden, because hiding the current tab makes the tab widget pick
    // another one by itself. With the old index the code can tell that the user was on a Geosoft
    // tab and go to the preview page. Hiding does not remove a tab, so the indexes stay valid.
    const int current = previewTabs->currentIndex();
    previewTabs->setTabVisible(summary, m_gdbSource);
    previewTabs->setTabVisible(map, m_gdbSource);
    if (!m_gdbSource && (current == summary || current == map))
        previewTabs->setCurrentIndex(previewTabs->indexOf(previewPage));
}

// Reports what the import would find at the path without creating anything. An existing folder or
// one whose parent exists is acceptable; an existing file or a missing parent is shown in red.
void ImportDialog::updateOutputFolderStatus()
{
    if (!outputStatusLabel || !outputPathEdit)
        return;
    const QString path = outputPathEdit->text().trimmed();
    if (path.isEmpty()) {
        outputStatusLabel->clear();
        // The style goes together with the text, so the colour of the last message does not
        // linger.
        outputStatusLabel->setStyleSheet(QString());
        return;
    }
    const QFileInfo info(path);
    QString text;
    QString style;
    if (info.exists()) {
        if (info.isDir()) {
            text = tr("Output folder exists.");
            style = QStringLiteral("color: #2e7d32;");
        } else {
            text = tr("Path points to an existing file, not a folder.");
            style = QStringLiteral("color: #d9534f;");
        }
    } else {
        // Only the immediate parent counts: for /data/new/run1 the folder /data/new must exist,
        // and /data alone is not enough. A relative path is resolved against the working
        // directory.
        const QFileInfo parent(info.absolutePath());
        if (parent.exists() && parent.isDir()) {
            text = tr("Output folder will be created during import.");
            style = QStringLiteral("color: #8a6d3b;");
        } else {
            text = tr("Output path is invalid (parent folder not found).");
            style = QStringLiteral("color: #d9534f;");
        }
    }
    outputStatusLabel->setText(text);
    outputStatusLabel->setStyleSheet(style);
}

// Called once when the Input tab is built and again from event() for each palette, style or theme
// change.
void ImportDialog::applyMapPreviewPalette()
{
    applyLineMapTheme(this, mapPreview);
}

// Sets a minimum height that keeps the header, up to two rows and the horizontal scroll bar in
// view, and never less than 140 pixels. With a frame of 1, a header of 25 and rows of 30, twenty
// rows give 2 + 25 + 60 = 87, so 140 applies; rows of 60 give 147, which is used as it is.
void ImportDialog::updatePreviewTableHeight()
{
    if (!previewTable)
        return;
    int height = 2 * previewTable->frameWidth();
    // isVisible() is false while the dialog or the tab is not shown. isHidden() is true only for a
    // header hidden on purpose, so the header is counted before the first show as well.
    if (previewTable->horizontalHeader()->isVisible() || !previewTable->horizontalHeader()->isHidden())
        height += previewTable->horizontalHeader()->sizeHint().height();
    const int rowHeight = previewTable->rowCount() > 0 ? previewTable->rowHeight(0)
                                                       : previewTable->verticalHeader()->defaultSectionSize();
    // An empty table is measured as one row of the default height, and more than two rows count as
    // two; the rest is reached by scrolling.
    height += rowHeight * std::clamp(previewTable->rowCount(), 1, 2);
    if (previewTable->horizontalScrollBar()->isVisible())
        height += previewTable->horizontalScrollBar()->sizeHint().height();
    previewTable->setMinimumHeight(std::max(height, 140));
    // Lifts any upper limit, so the table can still take all the height that the layout has to
    // give.
    previewTable->setMaximumHeight(QWIDGETSIZE_MAX);
    previewTable->updateGeometry();
}

void ImportDialog::schedulePreviewAfterShow()
{
    // Nothing happens without a pending request, with a timer already running or while the dialog
    // is hidden. In the last case the request stays pending, and the show event calls this method
    // again.
    if (!m_previewPending || m_previewScheduled || !isVisible())
        return;
    m_previewScheduled = true;
    // The short delay lets the dialog appear before the load occupies the GUI thread. With this as
    // context object, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(75, this, &ImportDialog::runDeferredPreview);
}

void ImportDialog::runDeferredPreview()
{
    // Cleared before anything else, so a request made from here on can be scheduled again. The
    // pending flag is tested once more because it may have been cleared while the timer ran.
    m_previewScheduled = false;
    if (!m_previewPending)
        return;
    // Cleared before events are processed below; otherwise a show event handled there could
    // schedule the same preview a second time.
    m_previewPending = false;
    previewStatusLabel->setText(tr("Loading preview..."));
    setPreviewStatus(tr("Loading preview..."), true);
    // The load blocks the GUI thread, so the loading message has to be on screen beforehand:
    // repaint draws at once, and processEvents delivers the layout and paint events still waiting.
    // User input is left in the queue, so no click can change the source between the message and
    // the load.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The header search comes before the load, so that a header it finds can be used for this
    // preview.
    autoDetectHeaderFile();
    reloadPreview();
}

}  // namespace ui
