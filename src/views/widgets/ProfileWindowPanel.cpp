/*
 * Builds the control panel at the left of the profile window and reacts to edits made in it.
 * buildLeftPanel stacks sections made by the other build methods, which keep the widgets they need
 * later in ProfileWindow members. A typical handler reads its control into a member such as
 * startChannel or scaleMode, calls saveSettings and then redraws the plots. Flags such as
 * updatingChannelCombos and updatingRanges mark changes made by code, so that the handlers skip
 * them. Shared refresh methods such as updateAmplitudeLabels test their pointers for null because
 * they also run while the panel is still being built.
 */
#include "views/widgets/ProfileWindow.h"

#include "settings/AppSettings.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/FloatInputWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"
#include "ui/common/widgets/QPlotWidget.h"
#include "ui/common/widgets/WheelInputGuard.h"
#include "ui/common/LutPalettes.h"
#include "views/ProfileComponents.h"
#include "views/widgets/ProfileTickers.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace {

// The layout is created without a parent, so the caller has to pass it to setLayout or addLayout,
// which then takes ownership. Zero margins let nested rows line up with the section around them.
QHBoxLayout* rowLayout(int spacing = 6)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// The combo starts disabled, so whoever fills it must also enable it. The Maximum size policy
// keeps it from growing beyond the width of its contents, which leaves the spare room to the
// stretch at the end of the row.
QComboBox* compactCombo(QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    combo->setEnabled(false);
    return combo;
}

// The name becomes the Qt object name and is read as Latin-1, so pass plain ASCII literals. The
// fixed width makes paired minimum and maximum fields form straight columns when rows are stacked.
ui::FloatInputWidget* numberInput(QWidget* parent, const char* name, double minimum, double maximum, int decimals,
                                  int significant, const QString& tip)
{
    auto* input = new ui::FloatInputWidget(parent);
    input->setObjectName(QLatin1String(name));
    input->setRange(minimum, maximum);
    input->setDecimals(decimals);
    input->setSignificantDigits(significant);
    input->setScientificNotationAllowed(false);
    input->setFixedWidth(96);
    input->lineEdit()->setClearButtonEnabled(false);
    input->setInputToolTip(tip);
    return input;
}

QToolButton* ellipsisButton(QWidget* parent, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setText(QString(QChar(0x2026)));
    button->setToolTip(tip);
    return button;
}

}  // namespace

// The line styles a TEM component can be drawn with, as (label, Qt pen style).
const QList<QPair<QString, int>>& profileLineStyleOptions()
{
    // The list is built on the first call and then shared, so labels are translated once, with the
    // translator installed at that moment. The int is what the style combos store as item data and
    // what findData compares against.
    static const QList<QPair<QString, int>> options = {
        {QObject::tr("Solid"), int(Qt::SolidLine)},       {QObject::tr("Dashed"), int(Qt::DashLine)},
        {QObject::tr("Dotted"), int(Qt::DotLine)},        {QObject::tr("Dash-dot"), int(Qt::DashDotLine)},
        {QObject::tr("Dash-dot-dot"), int(Qt::DashDotDotLine)},
    };
    return options;
}

QWidget* ProfileWindow::buildLeftPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("ProfileLeftPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    // Ties the panel's minimum and maximum size to what its layout asks for, so the panel grows
    // and shrinks as the collapsible sections open and close.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    layout->addWidget(buildSelectionPanel(panel));

    // Axis ranges
    auto* ranges = new ui::CollapsiblePanel(tr("Axis ranges"), panel);
    ranges->contentLayout()->addWidget(buildAxisRangeSection(ranges->contentWidget()));
    layout->addWidget(ranges);

    layout->addWidget(buildRowSettingsPanel(panel));

    auto* navigation = new ui::CollapsiblePanel(tr("Navigation"), panel);
    navigation->contentLayout()->addWidget(buildNavigationSection(navigation->contentWidget()));
    navigation->setExpanded(false);
    layout->addWidget(navigation);

    // The stretch takes up any spare height, which keeps the sections packed at the top.
    layout->addStretch(1);
    installWheelInputGuard(panel);
    return panel;
}

// Line, overlays and decays.
ui::CollapsiblePanel* ProfileWindow::buildSelectionPanel(QWidget* panel)
{
    auto* selection = new ui::CollapsiblePanel(tr("Selection"), panel);
    auto* selectionLayout = selection->contentLayout();
    selectionLayout->setContentsMargins(0, 0, 0, 0);
    selectionLayout->setSpacing(6);

    lineRow = new QWidget(selection->contentWidget());
    auto* lineLayout = rowLayout();
    lineRow->setLayout(lineLayout);
    auto* lineLabel = new QLabel(tr("Line"), lineRow);
    lineLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lineCombo = compactCombo(lineRow);
    lineCombo->setObjectName(QStringLiteral("ProfileLineCombo"));
    lineCombo->setEditable(false);
    lineLabel->setBuddy(lineCombo);
    lineLayout->addWidget(lineLabel);
    lineLayout->addWidget(lineCombo);
    lineLayout->addStretch();
    selectionLayout->addWidget(lineRow);
    // An index of -1 means the combo has no current item, and updatingLineCombo is set while code
    // changes the list, so neither counts as a user choice. The line is not switched here: the
    // signal only asks for it, passing the item data and not the visible text.
    connect(lineCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0 && !updatingLineCombo)
            emit lineSelectionRequested(lineCombo->itemData(index).toString());
    });

    auto* overlays = rowLayout();
    tauCheck = new QCheckBox(tr("Tau"), selection->contentWidget());
    tauRangesButton = ellipsisButton(selection->contentWidget(), tr("Edit project Tau From/To channel ranges"));
    tauRangesButton->setObjectName(QStringLiteral("ProfileTauRangesButton"));
    tableCheck = new QCheckBox(tr("Table"), selection->contentWidget());
    tableCheck->setObjectName(QStringLiteral("ProfileShowTableCheck"));
    legendCheck = new QCheckBox(tr("Legend"), selection->contentWidget());
    overlays->addWidget(tauCheck);
    overlays->addWidget(tauRangesButton);
    overlays->addWidget(tableCheck);
    overlays->addWidget(legendCheck);
    overlays->addStretch(1);
    selectionLayout->addLayout(overlays);
    connect(tauCheck, &QCheckBox::toggled, this, &ProfileWindow::handleShowTauToggled);
    connect(tauRangesButton, &QToolButton::clicked, this, &ProfileWindow::handleEditTauRangesClicked);
    // Unlike its neighbours, this toggle writes its own project-scope key directly and does not go
    // through saveSettings.
    connect(tableCheck, &QCheckBox::toggled, this, [this](bool checked) {
        updateStationPanelVisibility();
        settings::AppSettings::instance().io().setValue(settings::Scope::Project, QStringLiteral("profile/showTablePanel"),
                                                        checked);
    });
    connect(legendCheck, &QCheckBox::toggled, this, &ProfileWindow::handleLegendToggled);

    auto* decays = rowLayout();
    decayCheck = new QCheckBox(tr("Decay"), selection->contentWidget());
    decayCheck->setObjectName(QStringLiteral("ProfileShowDecayCheck"));
    individualDecayCheck = new QCheckBox(tr("Indiv."), selection->contentWidget());
    // Set before the toggled signal is connected, so restoring the stored state neither saves
    // settings nor refreshes the decay plots. The box stays disabled until Decay is ticked,
    // because it only changes how decays are shown.
    individualDecayCheck->setChecked(showIndividualDecay);
    individualDecayCheck->setEnabled(false);
    analysisCheck = new QCheckBox(tr("Analysis"), selection->contentWidget());
    decayAnalysisButton = ellipsisButton(selection->contentWidget(), tr("Edit decay analysis settings"));
    decayAnalysisButton->setObjectName(QStringLiteral("ProfileDecayAnalysisButton"));
    decays->addWidget(decayCheck);
    decays->addWidget(individualDecayCheck);
    decays->addWidget(analysisCheck);
    decays->addWidget(decayAnalysisButton);
    decays->addStretch(1);
    selectionLayout->addLayout(decays);
    // The container is tested for null because this box can exist without it. Decay plots are
    // refreshed only when they are being shown; switching them off clears the hover state instead,
    // so that no marker outlives the hidden plots.
    connect(decayCheck, &QCheckBox::toggled, this, [this](bool checked) {
        if (decayPlotContainer)
            decayPlotContainer->setVisible(checked);
        individualDecayCheck->setEnabled(checked);
        if (checked)
            refreshDecayPlots();
        else
            clearDecayHover();
        saveSettings();
    });
    connect(individualDecayCheck, &QCheckBox::toggled, this, [this](bool checked) {
        showIndividualDecay = checked;
        saveSettings();
        refreshDecayPlots();
    });
    connect(analysisCheck, &QCheckBox::toggled, this, &ProfileWindow::handleShowAnalysisToggled);
    connect(decayAnalysisButton, &QToolButton::clicked, this, &ProfileWindow::handleEditDecayAnalysisClicked);
    return selection;
}

// Stacked rows, the row being edited and its channel range, appearance and components.
ui::CollapsiblePanel* ProfileWindow::buildRowSettingsPanel(QWidget* panel)
{
    auto* rowSettings = new ui::CollapsiblePanel(tr("Row settings"), panel);
    auto* rowSettingsLayout = rowSettings->contentLayout();
    rowSettingsLayout->setContentsMargins(0, 0, 0, 0);
    rowSettingsLayout->setSpacing(6);
    auto* stackedRow = rowLayout();
    stackedRow->addWidget(new QLabel(tr("Stacked rows"), rowSettings->contentWidget()));
    stackedRowsSpin = new QSpinBox(rowSettings->contentWidget());
    stackedRowsSpin->setObjectName(QStringLiteral("ProfileStackedRows"));
    stackedRowsSpin->setFixedWidth(56);
    stackedRowsSpin->setRange(1, 8);
    stackedRowsSpin->setSingleStep(1);
    // The count is clamped to the same 1 to 8 range as the spin box, so a stored 12 shows as 8.
    // The value is set before the signal is connected, so building the panel does not run
    // handleStackedRowsSpinChanged.
    stackedRowsSpin->setValue(std::clamp(stackedRowCount, 1, 8));
    connect(stackedRowsSpin, qOverload<int>(&QSpinBox::valueChanged), this, &ProfileWindow::handleStackedRowsSpinChanged);
    auto* spread = new QPushButton(tr("Spread channels"), rowSettings->contentWidget());
    spread->setToolTip(tr("Evenly split channel ranges across rows"));
    connect(spread, &QPushButton::clicked, this, &ProfileWindow::handleSpreadChannelsClicked);
    stackedRow->addWidget(stackedRowsSpin);
    stackedRow->addWidget(spread);
    stackedRow->addStretch();
    rowSettingsLayout->addLayout(stackedRow);

    auto* editingRow = rowLayout();
    editingRow->addWidget(new QLabel(tr("Editing row:"), rowSettings->contentWidget()));
    rowSelector = compactCombo(rowSettings->contentWidget());
    rowSelector->setObjectName(QStringLiteral("ProfileRowSelector"));
    removeRowButton = new QPushButton(tr("Remove"), rowSettings->contentWidget());
    removeRowButton->setEnabled(false);
    removeRowButton->setToolTip(tr("Remove the selected row configuration"));
    connect(removeRowButton, &QPushButton::clicked, this, &ProfileWindow::handleRemoveRowClicked);
    // The row number comes from the item data, not from the position in the list, so the two may
    // differ. Clearing the combo reports -1, which is ignored.
    connect(rowSelector, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            selectEditingRow(rowSelector->itemData(index).toInt(), true);
    });
    editingRow->addWidget(rowSelector);
    editingRow->addWidget(removeRowButton);
    editingRow->addStretch();
    rowSettingsLayout->addLayout(editingRow);

    auto* channelPanel = new ui::CollapsiblePanel(tr("Channel range"), rowSettings->contentWidget());
    channelPanel->contentLayout()->addWidget(buildChannelSection(channelPanel->contentWidget()));
    rowSettingsLayout->addWidget(channelPanel);
    auto* stylePanel = new ui::CollapsiblePanel(tr("Appearance / colours"), rowSettings->contentWidget());
    stylePanel->contentLayout()->addWidget(buildStyleSection(stylePanel->contentWidget()));
    rowSettingsLayout->addWidget(stylePanel);
    auto* componentPanel = new ui::CollapsiblePanel(tr("TEM components"), rowSettings->contentWidget());
    componentPanel->contentLayout()->addWidget(buildTemComponentSection(componentPanel->contentWidget()));
    rowSettingsLayout->addWidget(componentPanel);
    return rowSettings;
}

// Both auto boxes start ticked and the four inputs start disabled to match. The boxes are ticked
// before their signals are connected, so applyAxisRanges does not run from here while the section
// is half built.
QWidget* ProfileWindow::buildAxisRangeSection(QWidget* parent)
{
    axisRangeSection = new QWidget(parent);
    auto* layout = new QVBoxLayout(axisRangeSection);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* stationLabel = new QLabel(tr("Stn:"), axisRangeSection);
    stationAutoCheck = new QCheckBox(axisRangeSection);
    stationAutoCheck->setObjectName(QStringLiteral("ProfileStationAutoCheck"));
    stationAutoCheck->setToolTip(tr("Auto station range"));
    stationAutoCheck->setAccessibleName(tr("Auto station range"));
    stationAutoCheck->setChecked(true);
    stationMinInput = numberInput(axisRangeSection, "ProfileStationMin", -10000000, 10000000, 2, 0, tr("Minimum station"));
    stationMaxInput = numberInput(axisRangeSection, "ProfileStationMax", -10000000, 10000000, 2, 0, tr("Maximum station"));
    stationLabel->setBuddy(stationMinInput->lineEdit());
    auto* amplitudeLabel = new QLabel(tr("Amp:"), axisRangeSection);
    amplitudeAutoCheck = new QCheckBox(axisRangeSection);
    amplitudeAutoCheck->setObjectName(QStringLiteral("ProfileAmplitudeAutoCheck"));
    amplitudeAutoCheck->setToolTip(tr("Auto amplitude range"));
    amplitudeAutoCheck->setAccessibleName(tr("Auto amplitude range"));
    amplitudeAutoCheck->setChecked(true);
    amplitudeMinInput = numberInput(axisRangeSection, "ProfileAmplitudeMin", -1000000, 1000000, 15, 6, tr("Minimum amplitude"));
    amplitudeMaxInput = numberInput(axisRangeSection, "ProfileAmplitudeMax", -1000000, 1000000, 15, 6, tr("Maximum amplitude"));
    amplitudeLabel->setBuddy(amplitudeMinInput->lineEdit());
    // All four inputs share one handler, which applies both axes together and so does not need to
    // know which field changed.
    for (auto* input : {stationMinInput, stationMaxInput, amplitudeMinInput, amplitudeMaxInput}) {
        input->setEnabled(false);
        connect(input, &ui::FloatInputWidget::valueChanged, this, &ProfileWindow::handleRangeInputChanged);
    }
    connect(stationAutoCheck, &QCheckBox::toggled, this, &ProfileWindow::handleAutoRangeToggled);
    connect(amplitudeAutoCheck, &QCheckBox::toggled, this, &ProfileWindow::handleAutoRangeToggled);

    // Both labels take the width of the wider one so that the boxes and inputs of the two rows
    // line up. With hints of 24 and 31 pixels, both become 31.
    const int labelWidth = std::max(stationLabel->sizeHint().width(), amplitudeLabel->sizeHint().width());
    stationLabel->setFixedWidth(labelWidth);
    amplitudeLabel->setFixedWidth(labelWidth);
    // The boxes have no text, so the width is the larger of the size hint and the style's
    // indicator, plus 8 pixels of room. A hint of 20 and an indicator of 16 give 28.
    const int boxWidth = std::max(stationAutoCheck->sizeHint().width(),
                                  stationAutoCheck->style()->pixelMetric(QStyle::PM_IndicatorWidth)) + 8;
    stationAutoCheck->setFixedWidth(boxWidth);
    amplitudeAutoCheck->setFixedWidth(boxWidth);

    auto* stationRow = rowLayout();
    stationRow->addWidget(stationLabel);
    stationRow->addWidget(stationAutoCheck);
    stationRow->addWidget(stationMinInput);
    stationRow->addWidget(stationMaxInput);
    stationRow->addStretch();
    auto* amplitudeRow = rowLayout();
    amplitudeRow->addWidget(amplitudeLabel);
    amplitudeRow->addWidget(amplitudeAutoCheck);
    amplitudeRow->addWidget(amplitudeMinInput);
    amplitudeRow->addWidget(amplitudeMaxInput);
    amplitudeRow->addStretch();
    layout->addLayout(stationRow);
    layout->addLayout(amplitudeRow);
    // Replaces the general amplitude tooltip set above with one that depends on hasTemSeries. It
    // has to come after amplitudeAutoCheck is created, or the box would be skipped.
    updateAmplitudeLabels();
    return axisRangeSection;
}

// The section is created hidden and its combos are empty and disabled, so it shows nothing until
// channels are loaded into it. Item data holds the channel number that the two handlers read.
QWidget* ProfileWindow::buildChannelSection(QWidget* parent)
{
    channelSection = new QWidget(parent);
    channelSection->setObjectName(QStringLiteral("ChannelSection"));
    auto* layout = rowLayout();
    channelSection->setLayout(layout);
    auto* fromLabel = new QLabel(tr("From"), channelSection);
    fromLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    fromCombo = compactCombo(channelSection);
    toCombo = compactCombo(channelSection);
    layout->addWidget(fromLabel);
    layout->addWidget(fromCombo);
    layout->addWidget(new QLabel(tr("To"), channelSection));
    layout->addWidget(toCombo);
    layout->addStretch();
    connect(fromCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProfileWindow::handleStartChannelChanged);
    connect(toCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProfileWindow::handleEndChannelChanged);
    channelSection->hide();
    return channelSection;
}

QWidget* ProfileWindow::buildNavigationSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* layout = rowLayout();
    section->setLayout(layout);
    // Each entry pairs a caption and tooltip with a member function, so adding a button takes one
    // more row. The functions take no arguments, and connect drops the checked flag that clicked
    // would pass.
    const struct { const char* text; const char* tip; void (ProfileWindow::*action)(); } buttons[] = {
        {"+", "Zoom in", &ProfileWindow::zoomIn},
        {"-", "Zoom out", &ProfileWindow::zoomOut},
        {"Reset", "Reset view", &ProfileWindow::resetView},
    };
    for (const auto& b : buttons) {
        auto* button = new QToolButton(section);
        button->setText(tr(b.text));
        button->setToolTip(tr(b.tip));
        button->setAutoRaise(true);
        connect(button, &QToolButton::clicked, this, b.action);
        layout->addWidget(button);
    }
    layout->addStretch();
    return section;
}

// Skips changes made by code, a cleared combo (-1) and items without data, since toInt on missing
// data would give channel 0. The range is put in order before saving, so the stored pair and the
// redraw both see a start that is not after the end.
void ProfileWindow::handleStartChannelChanged(int index)
{
    if (updatingChannelCombos || index < 0 || !fromCombo->itemData(index).isValid())
        return;
    startChannel = fromCombo->itemData(index).toInt();
    keepChannelRangeOrdered(true);
    saveSettings();
    replotProfiles();
}

// Mirror of handleStartChannelChanged: here the end is the user's choice, so the start is the one
// that gives way.
void ProfileWindow::handleEndChannelChanged(int index)
{
    if (updatingChannelCombos || index < 0 || !toCombo->itemData(index).isValid())
        return;
    endChannel = toCombo->itemData(index).toInt();
    keepChannelRangeOrdered(false);
    saveSettings();
    replotProfiles();
}

// Moves the bound the user did not touch, so their choice stands. With a range of 5 to 8, picking
// start 12 gives 12 to 12; picking end 3 instead gives 3 to 3. Equal bounds are valid and mean a
// single channel.
void ProfileWindow::keepChannelRangeOrdered(bool startChanged)
{
    if (channels.isEmpty() || endChannel >= startChannel)
        return;
    // Setting the other combo fires its change handler at once. The flag makes that handler return
    // early, so one edit leads to one save and one redraw, both done by the calling handler.
    updatingChannelCombos = true;
    if (startChanged) {
        endChannel = startChannel;
        // findData gives -1 when the channel is not in the list, and a combo not yet built is
        // treated the same way. The member still changes in that case; only the display is left
        // alone.
        if (const int i = toCombo ? toCombo->findData(endChannel) : -1; i >= 0)
            toCombo->setCurrentIndex(i);
    } else {
        startChannel = endChannel;
        if (const int i = fromCombo ? fromCombo->findData(startChannel) : -1; i >= 0)
            fromCombo->setCurrentIndex(i);
    }
    updatingChannelCombos = false;
}

// Serves both auto boxes and ignores which one changed, because applyAxisRanges handles the
// station and amplitude axes together.
void ProfileWindow::handleAutoRangeToggled()
{
    applyAxisRanges();
    saveSettings();
}

void ProfileWindow::handleRangeInputChanged()
{
    // Set while code writes ranges into the inputs. Without this test, showing a computed range
    // would count as a user edit and call applyAxisRanges again.
    if (updatingRanges)
        return;
    applyAxisRanges();
    saveSettings();
}

void ProfileWindow::handleLegendToggled()
{
    saveSettings();
    updateLegendVisibility();
    queueReplotAll();
}

// Toggles the series behind a clicked legend entry. A click that hits no plottable entry,
// including one with a null item, ends at the first cast, since qobject_cast passes null through.
void ProfileWindow::handleLegendClick(QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*)
{
    auto* plItem = qobject_cast<QCPPlottableLegendItem*>(item);
    if (!plItem)
        return;
    // These two calls run for any plottable entry, even when it turns out not to be a graph with a
    // known series index.
    refreshAnalysisHighlights();
    queueReplotAll();
    auto* graph = qobject_cast<QCPGraph*>(plItem->plottable());
    if (!graph)
        return;
    // The position in the graph list identifies the series. The main plot is searched first, then
    // each stacked row until one matches. The third graph of a stacked row gives index 2, the same
    // index as the third graph of the main plot, so a click in one row toggles that series for all
    // rows.
    qsizetype index = mainGraphs.indexOf(graph);
    for (qsizetype k = 0; index < 0 && k < stackedGraphs.size(); ++k)
        index = stackedGraphs[k].indexOf(graph);
    if (index < 0)
        return;
    // The list grows only when needed, and new entries start as visible. Clicking index 2 on an
    // empty list makes three true entries and then flips the last one to hidden.
    if (seriesVisible.size() <= index)
        seriesVisible.resize(index + 1, true);
    seriesVisible[index] = !seriesVisible[index];
    replotProfiles();
}

void ProfileWindow::zoomIn()
{
    zoomBy(0.75);
}

void ProfileWindow::zoomOut()
{
    zoomBy(1.25);
}

// Scales both axes of the active row about their midpoints; a factor below 1 zooms in. A range of
// 100 to 200 with 0.75 becomes 112.5 to 187.5. Zooming in and then out does not restore the view
// exactly, as 0.75 times 1.25 is 0.9375.
void ProfileWindow::zoomBy(double factor)
{
    QCustomPlot* plot = plotOfRow(activeRow);
    if (!plot)
        return;
    // The auto boxes are cleared before scaling because each change runs handleAutoRangeToggled,
    // which applies the axis ranges. Done afterwards, that would act on top of the zoomed ranges.
    if (stationAutoCheck)
        stationAutoCheck->setChecked(false);
    if (amplitudeAutoCheck)
        amplitudeAutoCheck->setChecked(false);
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        const QCPRange r = axis->range();
        axis->scaleRange(factor, (r.lower + r.upper) * 0.5);
    }
    // Must follow the scaling, so that the ranges taken from the plot are the zoomed ones.
    captureAxisRangesFromPlot(plot);
    plot->replot(QCustomPlot::rpRefreshHint);
}

void ProfileWindow::resetView()
{
    if (stationAutoCheck)
        stationAutoCheck->setChecked(true);
    if (amplitudeAutoCheck)
        amplitudeAutoCheck->setChecked(true);
    // Needed even though ticking a box already applies the ranges through its handler: setChecked
    // sends no signal when the box is already ticked, and then this call is the only one that does
    // the work.
    applyAxisRanges();
}

// Units are trimmed first, so " nT/s " gives "Amplitude (nT/s)", while empty or blank units give
// plain "Amplitude" without brackets.
QString ProfileWindow::amplitudeLabel(const QString& units) const
{
    const QString u = units.trimmed();
    return u.isEmpty() ? tr("Amplitude") : tr("Amplitude (%1)").arg(u);
}

// Brings the texts that depend on units or on hasTemSeries up to date. It runs during construction
// as well as after style changes, so the check box and each plot are tested before use.
void ProfileWindow::updateAmplitudeLabels()
{
    if (amplitudeAutoCheck) {
        const QString tip = hasTemSeries ? tr("Auto %1 range").arg(amplitudeLabel(rowUnits(-1))) : tr("Auto RL range");
        amplitudeAutoCheck->setToolTip(tip);
        // The box has no caption, so the accessible name is what a screen reader can announce; it
        // is kept equal to the tooltip.
        amplitudeAutoCheck->setAccessibleName(tip);
    }
    if (mainPlot)
        applyRowValueAxis(mainPlot, 0, hasTemSeries);
    // Row 0 is the main plot and the stacked plots follow it, so stackedPlots[0] is row 1 and
    // stackedPlots[k] is row k + 1.
    for (qsizetype k = 0; k < stackedPlots.size(); ++k) {
        if (stackedPlots[k])
            applyRowValueAxis(stackedPlots[k], int(k) + 1, hasTemSeries);
    }
    updateRowEditingTitle();
}

// Appearance and TEM components.

QWidget* ProfileWindow::buildStyleSection(QWidget* parent)
{
    styleSection = new QWidget(parent);
    styleSection->setObjectName(QStringLiteral("ProfileStyleSection"));
    auto* layout = new QVBoxLayout(styleSection);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* scaleRow = rowLayout(10);
    scaleLogRadio = new QRadioButton(tr("Log"), styleSection);
    scaleLogLinearRadio = new QRadioButton(tr("Log/linear"), styleSection);
    scaleLinearRadio = new QRadioButton(tr("Linear"), styleSection);
    scaleLogLinearRadio->setChecked(true);
    // Radio buttons with the same parent exclude one another by default. The scale and colour
    // buttons both sit in styleSection, so each set needs its own group; otherwise choosing a
    // colour mode would clear the scale mode.
    auto* scaleGroup = new QButtonGroup(styleSection);
    for (QRadioButton* radio : {scaleLogRadio, scaleLogLinearRadio, scaleLinearRadio}) {
        scaleGroup->addButton(radio);
        scaleRow->addWidget(radio);
        connect(radio, &QRadioButton::toggled, this, &ProfileWindow::handleScaleModeToggled);
    }
    scaleRow->addStretch(1);
    layout->addLayout(scaleRow);

    auto* limitRow = rowLayout();
    auto* limitLabel = new QLabel(tr("Linear limit"), styleSection);
    limitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    linearLimitInput = numberInput(styleSection, "ProfileLinearLimit", 0.0001, 100, 15, 6,
                                   tr("Log: reference amplitude for signed log scaling. Log/linear: amplitude boundary "
                                      "of the linear region. Applied equally to profile and decay plots."));
    // Shown before the signal is connected, so the starting value is not saved back or replotted.
    linearLimitInput->setValue(linearLimit);
    limitLabel->setBuddy(linearLimitInput->lineEdit());
    connect(linearLimitInput, &ui::FloatInputWidget::valueChanged, this, &ProfileWindow::handleLinearLimitChanged);
    limitRow->addWidget(limitLabel);
    limitRow->addWidget(linearLimitInput);
    limitRow->addStretch();
    layout->addLayout(limitRow);

    auto* colourRow = rowLayout();
    colourRow->addWidget(new QLabel(tr("Colour mode"), styleSection));
    colourMonoRadio = new QRadioButton(tr("Mono"), styleSection);
    colourMonoRadio->setObjectName(QStringLiteral("ProfileColourMono"));
    colourLutRadio = new QRadioButton(tr("LUT"), styleSection);
    colourLutRadio->setObjectName(QStringLiteral("ProfileColourLut"));
    (colourMode == ProfileColourMonochrome ? colourMonoRadio : colourLutRadio)->setChecked(true);
    auto* colourGroup = new QButtonGroup(styleSection);
    for (QRadioButton* radio : {colourMonoRadio, colourLutRadio}) {
        colourGroup->addButton(radio);
        colourRow->addWidget(radio);
        // Switching modes makes both buttons emit toggled, one going off and one coming on. Acting
        // only on the one that comes on gives a single save and redraw.
        connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
            if (!checked)
                return;
            colourMode = colourMonoRadio->isChecked() ? ProfileColourMonochrome : ProfileColourLut;
            updateStyleControlsEnabled();
            saveSettings();
            replotProfiles();
        });
    }
    colourRow->addStretch();
    layout->addLayout(colourRow);

    auto* lutRow = rowLayout();
    lutRow->addWidget(new QLabel(tr("Colour LUT"), styleSection));
    lutCombo = new QComboBox(styleSection);
    connect(lutCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ProfileWindow::handleLutComboChanged);
    lutRow->addWidget(lutCombo);
    lutRow->addStretch(1);
    layout->addLayout(lutRow);

    auto* emphasisRow = rowLayout();
    emphasisRow->addWidget(new QLabel(tr("Emphasise Nth"), styleSection));
    emphasisCombo = new QComboBox(styleSection);
    emphasisCombo->setObjectName(QStringLiteral("ProfileEmphasiseNth"));
    emphasisCombo->setFixedWidth(64);
    emphasisCombo->addItem(tr("Off"), 0);
    // The choices start at 2, because emphasising every first channel would emphasise them all.
    // Off is stored as 0, so the entry for n sits at index n - 1.
    for (int n = 2; n <= 128; ++n)
        emphasisCombo->addItem(QString::number(n), n);
    // Values below 2 are looked up as 0, which is Off. A value with no entry, such as 200, makes
    // findData return -1, and max turns that into index 0, again Off.
    emphasisCombo->setCurrentIndex(std::max(0, emphasisCombo->findData(emphasiseEveryNthChannel < 2 ? 0 : emphasiseEveryNthChannel)));
    connect(emphasisCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index < 0)
            return;
        emphasiseEveryNthChannel = std::clamp(emphasisCombo->itemData(index).toInt(), 0, 128);
        saveSettings();
        replotProfiles();
    });
    emphasisRow->addWidget(emphasisCombo);
    emphasisRow->addWidget(new QLabel(tr("Width"), styleSection));
    lineWidthSpin = new QDoubleSpinBox(styleSection);
    lineWidthSpin->setObjectName(QStringLiteral("ProfileLineWidth"));
    lineWidthSpin->setRange(0.1, 10.0);
    lineWidthSpin->setSingleStep(0.1);
    lineWidthSpin->setDecimals(2);
    lineWidthSpin->setFixedWidth(90);
    lineWidthSpin->setValue(std::clamp(lineStrokeWidth, 0.1, 10.0));
    connect(lineWidthSpin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &ProfileWindow::handleLineWidthChanged);
    emphasisRow->addWidget(lineWidthSpin);
    emphasisRow->addStretch();
    layout->addLayout(emphasisRow);

    // Fills the combo first, because the enabled state set below depends on how many entries it
    // has.
    refreshLutCombo();
    linearLimitInput->setEnabled(scaleMode != ProfileScaleLinear);
    lutCombo->setEnabled(colourMode == ProfileColourLut && lutCombo->count() > 1);
    updateAmplitudeLabels();
    return styleSection;
}

// Creates only the frame: componentContainer and componentLayout stay in place while
// rebuildComponentControls replaces the rows inside them. The section stays hidden until there is
// at least one component.
QWidget* ProfileWindow::buildTemComponentSection(QWidget* parent)
{
    temComponentSection = new QWidget(parent);
    temComponentSection->setObjectName(QStringLiteral("TemComponentSection"));
    auto* layout = new QVBoxLayout(temComponentSection);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* label = new QLabel(tr("TEM components"), temComponentSection);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    componentContainer = new QWidget(temComponentSection);
    componentLayout = new QVBoxLayout(componentContainer);
    componentLayout->setContentsMargins(0, 0, 0, 0);
    componentLayout->setSpacing(4);
    layout->addWidget(componentContainer);
    temComponentSection->hide();
    return temComponentSection;
}

// Log/linear is the result when neither of the other two buttons is ticked.
void ProfileWindow::handleScaleModeToggled()
{
    const int mode = scaleLinearRadio->isChecked() ? ProfileScaleLinear
                   : scaleLogRadio->isChecked()    ? ProfileScaleLog
                                                   : ProfileScaleLogLinear;
    // One click makes two buttons emit toggled. The first call stores the new mode, and the second
    // finds it unchanged and stops here, which avoids a second save and redraw.
    if (mode == scaleMode)
        return;
    scaleMode = mode;
    updateStyleControlsEnabled();
    saveSettings();
    replotProfiles();
}

void ProfileWindow::handleLinearLimitChanged(double value)
{
    if (updatingLinearLimit)
        return;
    // Uses the same bounds as the input field, so linearLimit stays above zero whichever value
    // arrives.
    linearLimit = std::clamp(value, 0.0001, 100.0);
    saveSettings();
    // The limit plays no part in linear scaling, so in that mode the new value is only saved for
    // later use.
    if (scaleMode != ProfileScaleLinear)
        replotProfiles();
}

void ProfileWindow::handleLineWidthChanged(double value)
{
    lineStrokeWidth = std::clamp(value, 0.1, 10.0);
    saveSettings();
    replotProfiles();
}

// The path comes from the item data. It is saved in either colour mode, but the plots are redrawn
// only when LUT colours are in use.
void ProfileWindow::handleLutComboChanged(int index)
{
    if (index < 0)
        return;
    lineColourLutPath = lutCombo->itemData(index).toString().trimmed();
    ui::updateLutComboToolTip(lutCombo);
    saveSettings();
    if (colourMode == ProfileColourLut)
        replotProfiles();
}

void ProfileWindow::clearComponentControls()
{
    if (!componentLayout)
        return;
    // takeAt hands the item over to the caller, so it must be deleted here. Deleting a layout item
    // does not delete its widget, hence the separate step. The trailing stretch has no widget, and
    // only its item is freed.
    while (QLayoutItem* item = componentLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // deleteLater keeps the widget alive until control returns to the event loop. Hiding
            // it now stops the old row from showing beside its replacement in the meantime.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The entries hold raw pointers to the widgets just scheduled for deletion, so they must go at
    // the same time.
    componentEntries.clear();
}

// Replaces all component rows with ones made from temComponents. Visibility and line style are
// looked up by component key in maps that outlive the rows, so choices survive a rebuild.
void ProfileWindow::rebuildComponentControls()
{
    if (!temComponentSection || !componentLayout)
        return;
    clearComponentControls();
    if (temComponents.isEmpty()) {
        temComponentSection->hide();
        return;
    }
    int checkWidth = 0;
    int comboWidth = 0;
    for (const auto& [key, label] : std::as_const(temComponents)) {
        const QString display = label.isEmpty() ? key : label;
        auto* row = new QWidget(componentContainer);
        auto* rowBox = rowLayout();
        row->setLayout(rowBox);
        auto* check = new QCheckBox(display + QLatin1Char(':'), row);
        const auto vis = componentVisibility.constFind(key);
        // A component with no stored entry counts as visible.
        check->setChecked(vis == componentVisibility.cend() || vis.value());
        auto* combo = new QComboBox(row);
        combo->setObjectName(QStringLiteral("ProfileComponentStyle"));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        for (const auto& [text, style] : profileLineStyleOptions())
            combo->addItem(text, style);
        const auto stored = componentStyles.constFind(key);
        // The stored style wins, and defaultComponentPenStyle fills in when there is none. If the
        // style is not among the offered options, findData gives -1 and the combo shows no
        // selection.
        const int style = stored != componentStyles.cend() ? stored.value() : int(defaultComponentPenStyle(key));
        combo->setCurrentIndex(combo->findData(style));
        rowBox->addWidget(check);
        rowBox->addWidget(combo);
        rowBox->addStretch();
        componentLayout->addWidget(row);
        componentEntries.append({key, row, check, combo});
        // The handlers run long after this loop has ended, so they need their own copy of the key;
        // a structured binding such as key also cannot be captured directly in C++17. They are
        // connected after the initial states are set, so a rebuild saves nothing.
        const QString k = key;
        connect(check, &QCheckBox::toggled, this, [this, k](bool checked) {
            componentVisibility.insert(k, checked);
            saveSettings();
            replotProfiles();
        });
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, k, combo](int index) {
            if (index < 0)
                return;
            componentStyles.insert(k, combo->itemData(index).toInt());
            saveSettings();
            replotProfiles();
        });
        checkWidth = std::max(checkWidth, check->sizeHint().width());
        comboWidth = std::max(comboWidth, combo->sizeHint().width());
    }
    // A second pass is needed because the widest row is known only once all have been built. Check
    // boxes with hints of 60 and 84 pixels both end up at 84, which puts the combos in one column.
    for (const ComponentEntry& e : std::as_const(componentEntries)) {
        e.check->setFixedWidth(checkWidth);
        e.style->setFixedWidth(comboWidth);
    }
    componentLayout->addStretch(1);
    temComponentSection->show();
}

// The fallback is the section LUT path, or the store's default section LUT when that path is
// blank. It is passed along with the current line LUT path, so the combo has a second candidate
// when the line has no usable path of its own.
void ProfileWindow::refreshLutCombo()
{
    if (!lutCombo)
        return;
    settings::AppSettings& store = settings::AppSettings::instance();
    QString fallback = store.sectionGroup().colourLutPath.trimmed();
    if (fallback.isEmpty())
        fallback = store.defaultSectionLut().trimmed();
    ui::populateLutCombo(lutCombo, lutDirectory(), lineColourLutPath.trimmed(), fallback);
    // With one entry or none there is nothing to choose, so the combo is enabled only in LUT mode
    // with at least two entries.
    lutCombo->setEnabled(colourMode == ProfileColourLut && lutCombo->count() > 1);
}

// Call after scaleMode or colourMode changes. It also refreshes the amplitude labels, so the value
// axes are reapplied to every existing plot before the handler asks for a redraw.
void ProfileWindow::updateStyleControlsEnabled()
{
    if (linearLimitInput)
        linearLimitInput->setEnabled(scaleMode != ProfileScaleLinear);
    if (lutCombo)
        lutCombo->setEnabled(colourMode == ProfileColourLut && lutCombo->count() > 1);
    updateAmplitudeLabels();
}
