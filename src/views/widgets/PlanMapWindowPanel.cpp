// The left panel of the plan map: its sections, their handlers and the colour settings they edit.
#include "views/widgets/PlanMapWindow.h"

#include "export/ColourBarTicks.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeOrchestrator.h"
#include "ui/common/LutColourMath.h"
#include "ui/common/LutPalettes.h"
#include "ui/common/widgets/CollapsiblePanel.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/FileDialogs.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/LutPresetCombo.h"
#include "ui/common/widgets/TauRangeEditor.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The row belongs to parent but is not placed in any layout; the caller adds it. The inner layout
// comes back through the pointer, which must not be null.
QWidget* plainRow(QWidget* parent, int spacing, QHBoxLayout** layout)
{
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    *layout = l;
    return row;
}

ui::CollapsiblePanel* section(QWidget* parent, const QString& title)
{
    auto* panel = new ui::CollapsiblePanel(title, parent);
    panel->contentLayout()->setContentsMargins(0, 0, 0, 0);
    panel->contentLayout()->setSpacing(6);
    return panel;
}

QCheckBox* checkBox(QWidget* parent, const QString& text, const QString& name, const QString& toolTip)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setToolTip(toolTip);
    return box;
}

// The edits accept whole numbers, so the size is rounded to the nearest metre: if footprintSize
// gives 12.6 the text is "13". applyFootprintEdit uses the same function to rewrite the field, so
// both places agree on the format.
QString footprintText(double metres)
{
    return QString::number(std::llround(planmap::footprintSize(metres)));
}

}  // namespace

QWidget* PlanMapWindow::buildLeftPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("PlanMapLeftPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    // The panel can be no smaller and no larger than its layout allows, so its limits follow the
    // sections as their content changes.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);

    auto* exportSection = section(panel, tr("Export"));
    m_exportButton = new QPushButton(tr("Export plan data to CSV..."), exportSection);
    m_exportButton->setObjectName(QStringLiteral("PlanMapExportButton"));
    m_exportButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_exportButton->setToolTip(tr("Choose fields and export plan data to a CSV file"));
    connect(m_exportButton, &QPushButton::clicked, this, &PlanMapWindow::exportPlanDataRequested);
    exportSection->contentLayout()->addWidget(m_exportButton);

    // The array order is the order on screen. A braced list is evaluated from left to right, so
    // the builders also run in this order, and after this statement the control members they
    // assign are set.
    QWidget* sections[] = {exportSection,
                           buildDataDisplaySection(panel),
                           buildColourMappingSection(panel),
                           buildFootprintSection(panel),
                           buildNavigationSection(panel),
                           buildOverlaysSection(panel),
                           buildXyzTilesSection(panel)};
    for (QWidget* s : sections)
        layout->addWidget(s);
    layout->addStretch(1);

    // The export button's state can be worked out now that m_exportButton exists. The wheel guard
    // follows once the sections and their spin boxes and combo boxes are in the panel.
    updateExportButton();
    installWheelInputGuard(panel);
    return panel;
}

QWidget* PlanMapWindow::buildDataDisplaySection(QWidget* parent)
{
    auto* sec = section(parent, tr("Data display"));
    QHBoxLayout* row1Layout = nullptr;
    QWidget* row1 = plainRow(sec, 6, &row1Layout);
    m_dataDisplayCheck = checkBox(row1, QString(), QStringLiteral("PlanMapShowDataDisplayCheck"),
                                  tr("Show or hide the selected channel on the plan map"));
    // Checked before the toggled connection is made further down, so building the panel does not
    // run handleDataDisplayToggled.
    m_dataDisplayCheck->setChecked(true);
    row1Layout->addWidget(m_dataDisplayCheck);
    QHBoxLayout* radiosLayout = nullptr;
    QWidget* radios = plainRow(row1, 8, &radiosLayout);
    // The radios share one parent, which makes them mutually exclusive in Qt: checking one
    // unchecks the one that was on. A radio created under another parent would drop out of that
    // group.
    auto radio = [&](const QString& text, const QString& name) {
        auto* r = new QRadioButton(text, radios);
        r->setObjectName(name);
        radiosLayout->addWidget(r);
        return r;
    };
    m_coreRadio = radio(tr("Core"), QStringLiteral("PlanMapCoreSourceRadio"));
    m_auxRadio = radio(tr("Aux"), QStringLiteral("PlanMapAuxSourceRadio"));
    m_digitisedRadio = radio(tr("Digitised"), QStringLiteral("PlanMapDigitisedSourceRadio"));
    m_tauRadio = radio(tr("Tau"), QStringLiteral("PlanMapTauSourceRadio"));
    m_tauRadio->setToolTip(tr("Tau computed live from the TEM decays using the project Tau ranges and algorithm "
                              "options (same calculation as Export Tau and the profile Tau overlay)"));
    radiosLayout->addStretch(1);
    row1Layout->addWidget(radios, 1);
    sec->contentLayout()->addWidget(row1);

    QHBoxLayout* valueLayout = nullptr;
    m_valueRow = plainRow(sec, 6, &valueLayout);
    m_valueLabel = new QLabel(tr("Surface field"), m_valueRow);
    m_valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_valueCombo = new QComboBox(m_valueRow);
    m_valueCombo->setObjectName(QStringLiteral("PlanMapValueCombo"));
    m_valueLabel->setBuddy(m_valueCombo);
    valueLayout->addWidget(m_valueLabel);
    valueLayout->addWidget(m_valueCombo, 1);
    sec->contentLayout()->addWidget(m_valueRow);

    QHBoxLayout* auxLayout = nullptr;
    m_auxRow = plainRow(sec, 6, &auxLayout);
    m_auxLabel = new QLabel(tr("Aux channel"), m_auxRow);
    m_auxLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_auxCombo = new QComboBox(m_auxRow);
    m_auxCombo->setObjectName(QStringLiteral("PlanMapAuxiliaryCombo"));
    m_auxCombo->setToolTip(tr("Select the imported auxiliary channel to display"));
    m_auxLabel->setBuddy(m_auxCombo);
    m_tauSettingsButton = new QToolButton(m_auxRow);
    m_tauSettingsButton->setObjectName(QStringLiteral("PlanMapTauSettingsButton"));
    m_tauSettingsButton->setText(QString(QChar(0x2026)));
    m_tauSettingsButton->setToolTip(tr("Edit the project Tau ranges and algorithm options"));
    // Starts hidden, because it shares the row with the auxiliary channel combo and has a use only
    // for Tau.
    m_tauSettingsButton->hide();
    auxLayout->addWidget(m_auxLabel);
    auxLayout->addWidget(m_auxCombo, 1);
    auxLayout->addWidget(m_tauSettingsButton);
    sec->contentLayout()->addWidget(m_auxRow);

    connect(m_tauSettingsButton, &QToolButton::clicked, this, &PlanMapWindow::handleTauSettingsClicked);
    connect(m_dataDisplayCheck, &QCheckBox::toggled, this, &PlanMapWindow::handleDataDisplayToggled);
    // One switch makes two radios emit toggled, one with false and one with true. Acting only on
    // true handles the switch once, with the newly chosen source.
    connect(m_coreRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            handleSourceRadio(planmap::CoreSource, false);
    });
    connect(m_auxRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            handleSourceRadio(planmap::AuxSource, false);
    });
    // Tau is not a source of its own: it is AuxSource with the tau flag set. Going between Aux and
    // Tau therefore leaves m_valueSource unchanged, a case handleSourceRadio treats separately.
    connect(m_tauRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            handleSourceRadio(planmap::AuxSource, true);
    });
    connect(m_digitisedRadio, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            handleSourceRadio(planmap::DigitisedSource, false);
    });
    connect(m_valueCombo, &QComboBox::currentIndexChanged, this, &PlanMapWindow::handleValueComboChanged);
    connect(m_auxCombo, &QComboBox::currentIndexChanged, this, &PlanMapWindow::handleAuxComboChanged);
    // The Tau range editor joins this button when it lands; until then there is nothing to edit.
    return sec;
}

QWidget* PlanMapWindow::buildColourMappingSection(QWidget* parent)
{
    // The widget struct is created first because the builder fills it and the callbacks below
    // reach the controls through m_colourWidgets long after this method has returned.
    m_colourWidgets = std::make_unique<ui::ColourMappingPanelWidgets>();
    ui::ColourMappingPanelOptions options;
    options.title = tr("Colour mapping");
    options.paletteRow = true;
    options.rangeTools = true;
    options.focusButton = true;
    options.resetButton = true;
    // Controls switched off here may be absent from the struct, so the code below tests pointers
    // before using them.
    options.extraPercentiles = false;
    options.autoButton = false;
    options.rangeModeButtons = false;
    options.histogramFileButtons = false;
    options.saveHistogramButton = false;
    ui::CollapsiblePanel* panel = ui::buildColourMappingPanel(parent, options, *m_colourWidgets);
    ui::ColourMappingPanelWidgets& w = *m_colourWidgets;
    if (w.clearButton)
        w.clearButton->setToolTip(tr("Use the default colour palette"));
    if (w.browseButton)
        w.browseButton->setToolTip(tr("Choose a CSV or LUT colour table file"));
    // Pairs each control with its object name so that one loop can name them and skip those that
    // are null.
    struct Named {
        QWidget* widget;
        const char* name;
    } const names[] = {{w.invertCheck, "PlanMapInvertColours"},        {w.linearRadio, "PlanMapLinearMapRadio"},
                       {w.histogramRadio, "PlanMapHistogramMapRadio"}, {w.minimumSpin, "PlanMapMinValue"},
                       {w.maximumSpin, "PlanMapMaxValue"},             {w.rangeResetButton, "PlanMapRangeResetButton"},
                       {w.percent99_9Button, "PlanMapRangeClip999Button"},
                       {w.percent99Button, "PlanMapRangeClip99Button"},
                       {w.resetButton, "PlanMapRangeViewResetButton"},  {w.histogram, "PlanMapHistogram"}};
    for (const Named& n : names) {
        if (n.widget)
            n.widget->setObjectName(QString::fromLatin1(n.name));
    }
    if (w.invertCheck)
        w.invertCheck->setToolTip(tr("Invert the active colour ramp"));
    // These buttons act on sample values, and there are none yet. handleRangeSpinChanged calls
    // updateClipButtons to bring their state up to date later.
    for (QPushButton* b : {w.rangeResetButton, w.percent99_9Button, w.percent99Button}) {
        if (b)
            b->setEnabled(false);
    }
    if (w.histogram) {
        // The window sees the histogram's events first, in its own eventFilter.
        w.histogram->installEventFilter(this);
        w.histogram->clearWithMessage(tr("No samples available"));
    }
    // The combo is filled before connectCallbacks runs, so the index changes caused by filling it
    // do not reach setLutPath.
    if (w.paletteCombo)
        refreshLutCombo();

    using Action = ui::ColourRangeOrchestrator::Action;
    ui::ColourMappingPanelCallbacks c;
    c.paletteChosen = [this](int index) {
        // An index of -1 means that the combo has no current row, for example after it was
        // emptied.
        if (index < 0 || !m_colourWidgets->paletteCombo)
            return;
        // A row without a stored path gives an invalid QVariant and is ignored. A row whose path
        // is an empty string is still valid and selects the default palette, just as clearPalette
        // does.
        const QVariant data = m_colourWidgets->paletteCombo->itemData(index, ui::kLutStoredPathRole);
        if (!data.isValid())
            return;
        setLutPath(data.toString());
    };
    c.clearPalette = [this] { setLutPath(QString()); };
    c.browsePalette = [this] { chooseColourTableFile(); };
    c.invertToggled = [this](bool on) { setInvert(on); };
    // Choosing linear may also report the histogram radio going off. Both then ask for false, and
    // the second request ends at the equality test in setHistogramEqualized, so the mapping is
    // applied once.
    c.linearToggled = [this](bool on) {
        if (on)
            setHistogramEqualized(false);
    };
    c.histogramToggled = [this](bool on) { setHistogramEqualized(on); };
    // The passed value is ignored because handleRangeSpinChanged reads both spin boxes: the new
    // minimum has to be checked against the present maximum, and the other way round.
    c.minimumChanged = [this](double) { handleRangeSpinChanged(); };
    c.maximumChanged = [this](double) { handleRangeSpinChanged(); };
    // The range tools do not change settings here. They go through orchestrate to the
    // ColourRangeOrchestrator, which calls back into this window through the functions set in
    // setupColourRangeOrchestrator.
    c.resetRange = [this] { orchestrate(int(Action::ResetToDataLimits)); };
    c.percentile = [this](double p) { orchestrate(int(Action::ApplyPercentile), p); };
    c.focus = [this] { orchestrate(int(Action::FocusCurrentRange)); };
    c.reset = [this] { orchestrate(int(Action::ClearFocus)); };
    // Dragging sends a stream of AdjustRange actions, and the end of the drag sends one
    // FinishRangeAdjust with the final limits. The percentage is left empty in both.
    c.rangeAdjusting = [this](double lo, double hi) {
        orchestrate(int(Action::AdjustRange), std::nullopt, std::make_pair(lo, hi));
    };
    c.rangeAdjustFinished = [this](double lo, double hi) {
        orchestrate(int(Action::FinishRangeAdjust), std::nullopt, std::make_pair(lo, hi));
    };
    w.connectCallbacks(c);
    return panel;
}

QWidget* PlanMapWindow::buildFootprintSection(QWidget* parent)
{
    auto* sec = section(parent, tr("Station footprint"));
    QHBoxLayout* sizeLayout = nullptr;
    QWidget* sizeRow = plainRow(sec, 6, &sizeLayout);
    // Builds one labelled size edit together with its timer. The width flag is captured by the
    // connections and tells applyFootprintEdit which edit, timer and stored size to use. The timer
    // has to be written through the pointer before the connections below use it.
    auto edit = [&](const QString& labelText, const QString& name, double value, QTimer** timer, bool width) {
        auto* label = new QLabel(labelText, sizeRow);
        auto* e = new QLineEdit(sizeRow);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        e->setFixedWidth(56);
        // The validator still lets unfinished text such as an empty field stand while the user
        // types, so applyFootprintEdit has to cope with it when the timer fires.
        e->setValidator(new QIntValidator(1, 1000000, e));
        e->setPlaceholderText(QStringLiteral(">= 1"));
        e->setText(footprintText(value));
        label->setBuddy(e);
        sizeLayout->addWidget(label);
        sizeLayout->addWidget(e);
        sizeLayout->addWidget(new QLabel(tr("m"), sizeRow));
        *timer = new QTimer(this);
        (*timer)->setSingleShot(true);
        (*timer)->setInterval(400);
        // Each keystroke restarts the 400 ms one-shot timer, so typing 125 quickly rebuilds the
        // map once, not for 1, 12 and 125. textEdited is not emitted by setText, so rewriting the
        // field from code does not start the timer.
        connect(e, &QLineEdit::textEdited, *timer, qOverload<>(&QTimer::start));
        connect(*timer, &QTimer::timeout, this, [this, width] { applyFootprintEdit(width); });
        // Enter or loss of focus applies the value at once. applyFootprintEdit stops the pending
        // timer, so the same edit is not applied a second time.
        connect(e, &QLineEdit::editingFinished, this, [this, width] { applyFootprintEdit(width); });
        return e;
    };
    m_widthEdit = edit(tr("Width"), QStringLiteral("PlanMapPointWidth"), m_settings.defaultPointWidth,
                       &m_widthTimer, true);
    m_heightEdit = edit(tr("Height"), QStringLiteral("PlanMapPointHeight"), m_settings.defaultPointHeight,
                        &m_heightTimer, false);
    sizeLayout->addStretch(1);
    sec->contentLayout()->addWidget(sizeRow);

    QHBoxLayout* rotationLayout = nullptr;
    QWidget* rotationRow = plainRow(sec, 6, &rotationLayout);
    auto* rotationLabel = new QLabel(tr("Rotation"), rotationRow);
    rotationLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_rotationSpin = new QDoubleSpinBox(rotationRow);
    m_rotationSpin->setObjectName(QStringLiteral("PlanMapFootprintRotation"));
    m_rotationSpin->setRange(-360.0, 360.0);
    m_rotationSpin->setDecimals(1);
    m_rotationSpin->setSingleStep(1.0);
    m_rotationSpin->setAccelerated(true);
    // Stepping past 360 continues from -360, and the reverse. setFootprintRotation then brings the
    // value to its normalised form.
    m_rotationSpin->setWrapping(true);
    m_rotationSpin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_rotationSpin->setFixedWidth(92);
    m_rotationSpin->setSuffix(tr(" deg"));
    // Set before the connection below, so showing the stored angle does not count as an edit and
    // rebuild the map.
    m_rotationSpin->setValue(planmap::normaliseAngle(m_settings.footprintRotation));
    connect(m_rotationSpin, &QDoubleSpinBox::valueChanged, this, &PlanMapWindow::setFootprintRotation);
    rotationLayout->addWidget(rotationLabel);
    rotationLayout->addWidget(m_rotationSpin);
    QHBoxLayout* stepLayout = nullptr;
    QWidget* steps = plainRow(rotationRow, 4, &stepLayout);
    auto stepButton = [&](const QString& text, const QString& toolTip) {
        auto* b = new QToolButton(steps);
        b->setAutoRaise(true);
        b->setText(text);
        b->setToolTip(toolTip);
        stepLayout->addWidget(b);
        return b;
    };
    QToolButton* minus = stepButton(QStringLiteral("-45"), tr("Rotate footprints by -45 degrees"));
    QToolButton* plus = stepButton(QStringLiteral("+45"), tr("Rotate footprints by +45 degrees"));
    QToolButton* reset = stepButton(tr("Reset"), tr("Reset footprint rotation to zero"));
    connect(minus, &QToolButton::clicked, this, [this] { rotateBy(-45.0); });
    connect(plus, &QToolButton::clicked, this, [this] { rotateBy(45.0); });
    // Resetting through the spin box keeps the shown angle and the stored one together, as its
    // valueChanged signal runs setFootprintRotation. If it already shows 0 nothing is emitted and
    // nothing is rebuilt.
    connect(reset, &QToolButton::clicked, this, [this] {
        if (m_rotationSpin)
            m_rotationSpin->setValue(0.0);
        else
            setFootprintRotation(0.0);
    });
    rotationLayout->addWidget(steps);
    rotationLayout->addStretch(1);
    sec->contentLayout()->addWidget(rotationRow);
    return sec;
}

QWidget* PlanMapWindow::buildNavigationSection(QWidget* parent)
{
    auto* sec = section(parent, tr("Navigation"));
    QHBoxLayout* rowLayout = nullptr;
    QWidget* row = plainRow(sec, 6, &rowLayout);
    QHBoxLayout* buttonsLayout = nullptr;
    QWidget* buttons = plainRow(row, 4, &buttonsLayout);
    auto navButton = [&](const QString& name, const QString& toolTip, const QString& icon) {
        auto* b = new QToolButton(buttons);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setToolTip(toolTip);
        ui::applyThemedIcon(b, icon);
        buttonsLayout->addWidget(b);
        return b;
    };
    QToolButton* zoomOut = navButton(QStringLiteral("PlanMapZoomOutButton"), tr("Zoom out"),
                                     QStringLiteral(":/app/icons/nav-zoom-out.svg"));
    QToolButton* zoomIn = navButton(QStringLiteral("PlanMapZoomInButton"), tr("Zoom in"),
                                    QStringLiteral(":/app/icons/nav-zoom-in.svg"));
    QToolButton* fit = navButton(QStringLiteral("PlanMapResetButton"), tr("Reset view"),
                                 QStringLiteral(":/app/icons/nav-fit.svg"));
    // The two factors are reciprocals: 1 / 0.7 is about 1.43, and 0.7 times that is 1, so a click
    // on one button undoes the scaling of the other.
    connect(zoomOut, &QToolButton::clicked, this, [this] { zoomBy(1.0 / 0.7); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { zoomBy(0.7); });
    connect(fit, &QToolButton::clicked, this, &PlanMapWindow::resetView);
    rowLayout->addWidget(buttons, 0, Qt::AlignLeft);
    rowLayout->addStretch(1);
    sec->contentLayout()->addWidget(row);

    m_updateProfileCheck =
        checkBox(sec, tr("Update profile on hover"), QStringLiteral("PlanMapUpdateProfileOnHover"),
                 tr("When enabled, hovering the plan map updates the linked profile station and cursor"));
    m_updateProfileCheck->setChecked(m_settings.updateProfileOnHover);
    // The choice goes straight into m_settings and no settings change is emitted for it. The guard
    // keeps the control from writing back while stored settings are being shown in it.
    connect(m_updateProfileCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_applyingSettings && on != m_settings.updateProfileOnHover)
            m_settings.updateProfileOnHover = on;
    });
    sec->contentLayout()->addWidget(m_updateProfileCheck);
    return sec;
}

QWidget* PlanMapWindow::buildOverlaysSection(QWidget* parent)
{
    auto* sec = section(parent, tr("Overlays"));
    QHBoxLayout* row1Layout = nullptr;
    QWidget* row1 = plainRow(sec, 8, &row1Layout);
    m_flightPathCheck = checkBox(row1, tr("Flight path"), QStringLiteral("PlanMapShowFlightPath"),
                                 tr("Draw the flight path lines behind the plan map values"));
    m_viewExtentCheck =
        checkBox(row1, tr("Viewed station ranges"), QStringLiteral("PlanMapShowCurrentViewExtent"),
                 tr("Highlight each viewed line's visible station range along its flight path"));
    row1Layout->addWidget(m_flightPathCheck);
    row1Layout->addWidget(m_viewExtentCheck);
    row1Layout->addStretch(1);
    sec->contentLayout()->addWidget(row1);

    QHBoxLayout* row2Layout = nullptr;
    QWidget* row2 = plainRow(sec, 8, &row2Layout);
    m_annotationsCheck = checkBox(row2, tr("Annotations"), QStringLiteral("PlanMapShowAnnotations"),
                                  tr("Draw annotation points from the shared annotation GeoPackage"));
    m_annotationLabelsCheck = checkBox(row2, tr("Label"), QStringLiteral("PlanMapShowAnnotationLabels"),
                                       tr("Draw annotation label text near annotation points"));
    m_gridCheck = checkBox(row2, tr("Grid"), QStringLiteral("PlanMapShowGridOverlay"),
                           tr("Draw East/North square grid lines with automatic spacing and coordinate labels"));
    for (QCheckBox* b : {m_annotationsCheck, m_annotationLabelsCheck, m_gridCheck})
        row2Layout->addWidget(b);
    row2Layout->addStretch(1);
    sec->contentLayout()->addWidget(row2);

    // An empty host for the panel that a drilling model supplies. setDrillingModel adds to this
    // container's layout, so the layout has to be created here, and it shows the container only
    // while there is a model.
    m_drillingContainer = new QWidget(sec);
    auto* drillingLayout = new QVBoxLayout(m_drillingContainer);
    drillingLayout->setContentsMargins(0, 0, 0, 0);
    m_drillingContainer->hide();
    sec->contentLayout()->addWidget(m_drillingContainer);

    // The handler receives the address of the setting as well as the box, which lets one method
    // serve all five switches. The address must be that of the member in m_settings, since the
    // handler also uses it to tell the switches apart.
    connect(m_flightPathCheck, &QCheckBox::toggled, this,
            [this] { handleOverlayToggled(m_flightPathCheck, &m_settings.showFlightPath); });
    connect(m_viewExtentCheck, &QCheckBox::toggled, this,
            [this] { handleOverlayToggled(m_viewExtentCheck, &m_settings.showCurrentViewExtent); });
    connect(m_annotationsCheck, &QCheckBox::toggled, this,
            [this] { handleOverlayToggled(m_annotationsCheck, &m_settings.showAnnotations); });
    connect(m_annotationLabelsCheck, &QCheckBox::toggled, this,
            [this] { handleOverlayToggled(m_annotationLabelsCheck, &m_settings.showAnnotationLabels); });
    connect(m_gridCheck, &QCheckBox::toggled, this,
            [this] { handleOverlayToggled(m_gridCheck, &m_settings.showGridOverlay); });
    return sec;
}

void PlanMapWindow::handleOverlayToggled(QCheckBox* box, bool* field)
{
    const bool on = box->isChecked();
    // Stops the echo when stored settings are being loaded into the boxes, and skips a toggle that
    // already matches the setting.
    if (m_applyingSettings || on == *field)
        return;
    *field = on;
    // The address of the field decides which layer is redrawn. Hiding the flight path sends an
    // empty list while m_flightPaths keeps the lines, so showing it again needs no new data.
    if (field == &m_settings.showFlightPath) {
        if (m_raster)
            m_raster->setLinePaths(on ? m_flightPaths : QList<Polyline>());
    } else if (field == &m_settings.showGridOverlay) {
        if (m_raster)
            m_raster->setGridOverlayVisible(on);
    } else {
        // The remaining three switches, for annotations, their labels and the viewed ranges, are
        // read together by refreshAnnotationLayers.
        refreshAnnotationLayers();
    }
    emitSettingsChanged();
}

// Visibility is kept in m_dataDisplayVisible and not in m_settings, so it is announced by its own
// signal and not by emitSettingsChanged.
void PlanMapWindow::handleDataDisplayToggled(bool visible)
{
    if (visible == m_dataDisplayVisible)
        return;
    m_dataDisplayVisible = visible;
    // A loading message refers to the values being hidden, so it is taken down with them.
    if (!visible)
        setBusyMessage(false, QString());
    updateValueSourceControls();
    if (m_raster)
        m_raster->setRasterVisible(visible);
    emit dataDisplayVisibilityChanged(visible);
}

// Switches the value source and makes sure that the change is announced. setValueField covers the
// case where the active field changes as well. Where the field stays the same there is nothing for
// it to report, so the branches below emit the settings change themselves.
void PlanMapWindow::handleSourceRadio(int source, bool tau)
{
    if (m_applyingSettings)
        return;
    if (source == planmap::CoreSource) {
        setTauMode(false);
        // Already on core values: leaving Tau mode may still have altered the controls, so they
        // are updated, but there is no source change to announce.
        if (m_valueSource == planmap::CoreSource) {
            updateValueSourceControls();
            return;
        }
        // Remembered before setValueField overwrites m_activeField. Core values use field 0, so if
        // that was already the active field, the source change has to be emitted below.
        const int previousField = m_activeField;
        m_valueSource = planmap::CoreSource;
        m_settings.valueSource = planmap::CoreSource;
        // The combo lists core channels for this source and surface fields for the others, so it
        // is refilled after m_valueSource has changed and before the field is selected.
        populateValueCombo();
        setValueField(0, true);
        if (previousField == 0)
            emitSettingsChanged();
    } else if (source == planmap::AuxSource) {
        // Taken before m_valueSource is overwritten. Going from Tau to Aux finds AuxSource here,
        // so the controls are updated and the change is emitted at the end; coming from Core,
        // setValueField handles the switch.
        const int previousSource = m_valueSource;
        setTauMode(tau);
        if (m_valueSource == planmap::AuxSource) {
            updateValueSourceControls();
        } else {
            m_valueSource = planmap::AuxSource;
            m_settings.valueSource = planmap::AuxSource;
            setValueField(planmap::AuxField, true);
        }
        if (previousSource == planmap::AuxSource)
            emitSettingsChanged();
    } else {
        setTauMode(false);
        if (m_valueSource == planmap::DigitisedSource) {
            updateValueSourceControls();
            return;
        }
        m_valueSource = planmap::DigitisedSource;
        m_settings.valueSource = planmap::DigitisedSource;
        // Returning to the digitised source restores the surface field last used. If m_activeField
        // is 0 and m_lastSurfaceField is 2, setValueField makes the change. If both are 0, the
        // combo, the controls and the signal have to be dealt with here.
        if (m_lastSurfaceField == m_activeField) {
            populateValueCombo();
            updateValueSourceControls();
            emitSettingsChanged();
        } else {
            setValueField(m_lastSurfaceField, true);
        }
    }
}

void PlanMapWindow::handleValueComboChanged(int index)
{
    // Refilling the combo also changes its index. The flag filters changes made while settings are
    // applied, and a negative index means that no row is selected.
    if (m_applyingSettings || index < 0)
        return;
    const QVariant data = m_valueCombo->itemData(index);
    if (!data.isValid())
        return;
    // The same combo holds two kinds of keys. Outside the core source a key names a surface field
    // and is translated into its number; in the core source it is the channel itself.
    if (m_valueSource != planmap::CoreSource) {
        setValueField(planmap::valueFieldFromKey(data.toString()), true);
        return;
    }
    const QString key = data.toString().trimmed();
    if (key.isEmpty() || key == m_coreField)
        return;
    m_coreField = key;
    // The values are not fetched here. The new m_coreField goes out with the settings change, and
    // the busy message covers the wait for them.
    setBusyMessage(true, tr("Loading selected core channel..."));
    emitSettingsChanged();
}

void PlanMapWindow::handleAuxComboChanged(int index)
{
    if (index < 0)
        return;
    const QString channel = m_auxCombo->itemData(index).toString().trimmed();
    if (channel.isEmpty() || channel == m_activeChannel)
        return;
    // The channel is remembered even while another field is shown, so that it is ready when the
    // auxiliary field is selected. It also decides which colour settings colourSettingsFor and
    // colourSettingsLookup use for that field.
    m_activeChannel = channel;
    // Loading and announcing are needed only when the auxiliary field is the one on display.
    if (m_activeField == planmap::AuxField) {
        setBusyMessage(true, tr("Loading selected auxiliary channel..."));
        emitSettingsChanged();
    }
}

void PlanMapWindow::applyFootprintEdit(bool width)
{
    QTimer* timer = width ? m_widthTimer : m_heightTimer;
    QLineEdit* edit = width ? m_widthEdit : m_heightEdit;
    // This may be called by editingFinished while the timer is still running; stopping it prevents
    // a second pass for the same text.
    if (timer)
        timer->stop();
    if (!edit || m_applyingSettings)
        return;
    // A reference, so the assignment to stored further down writes directly into m_settings.
    double& stored = width ? m_settings.defaultPointWidth : m_settings.defaultPointHeight;
    const double current = planmap::footprintSize(stored);
    double next = current;
    const QString text = edit->text().trimmed();
    bool ok = false;
    // Empty or unreadable text leaves ok false and the current size stands: with 50 in use, a
    // cleared field shows 50 again. A typed 0 parses and is raised to 1, and 25 is taken as it is.
    const qlonglong parsed = text.isEmpty() ? 0 : text.toLongLong(&ok, 10);
    if (ok)
        next = std::max<double>(static_cast<double>(parsed), 1.0);
    const QString rounded = footprintText(next);
    // The text is rewritten when it differs from the accepted size, for instance "007" becomes
    // "7". This comes before the test for a change, so the field is corrected even when the size
    // stays the same.
    if (edit->text() != rounded) {
        const QSignalBlocker block(edit);
        edit->setText(rounded);
    }
    // Compared with the stored value, not with current: if footprintSize had to adjust what was
    // stored, the adjusted size counts as a change and is saved.
    if (planmap::fuzzyEqual(next, stored))
        return;
    stored = next;
    // The heatmap is rebuilt first because applyValueRange does nothing while the raster has no
    // content. The readout is marked dirty, so that updateCursorReadout works from the new
    // footprints.
    rebuildHeatmap();
    applyValueRange();
    m_readoutDirty = true;
    updateCursorReadout();
    emitSettingsChanged();
}

void PlanMapWindow::rotateBy(double step)
{
    // The sum is normalised before it reaches the spin box, because setValue clamps to the allowed
    // range: 340 + 45 = 385 would otherwise end up as 360. The spin box then passes the angle on
    // to setFootprintRotation.
    if (m_rotationSpin)
        m_rotationSpin->setValue(planmap::normaliseAngle(m_rotationSpin->value() + step));
    else
        setFootprintRotation(planmap::normaliseAngle(m_settings.footprintRotation + step));
}

void PlanMapWindow::setFootprintRotation(double angle)
{
    if (m_applyingSettings)
        return;
    const double normalised = planmap::normaliseAngle(angle);
    // The spin box is corrected when the given angle was not in normalised form. Its signals are
    // blocked, since valueChanged leads back to this method.
    if (std::abs(normalised - angle) > 1e-6 && m_rotationSpin) {
        const QSignalBlocker block(m_rotationSpin);
        m_rotationSpin->setValue(normalised);
    }
    // An angle that normalises to the stored one needs no rebuild. Steps below 1e-6 degrees are
    // ignored, far less than the one decimal the spin box shows.
    if (std::abs(normalised - m_settings.footprintRotation) < 1e-6)
        return;
    m_settings.footprintRotation = normalised;
    rebuildHeatmap();
    applyValueRange();
    m_readoutDirty = true;
    updateCursorReadout();
    emitSettingsChanged();
}

// Gives the colour settings to edit for a field. The auxiliary field keeps one set per channel,
// created on first use. The reference may point into m_channelColours, so use it before something
// else is inserted there and do not keep it past a change of channel.
PlanMapWindow::FieldColourSettings& PlanMapWindow::colourSettingsFor(int field)
{
    // Fields outside 0 to 4 fall back to the nearest slot: -1 uses 0 and 9 uses 4, so the array
    // access stays in range.
    const int index = std::clamp(field, 0, 4);
    if (index == planmap::AuxField) {
        // Trimming and lower case let " TMI " and "tmi" share one entry. colourSettingsLookup has
        // to build its key in the same way, or it would miss what was stored here.
        const QString key = m_activeChannel.trimmed().toLower();
        if (key.isEmpty())
            return m_settings.fieldColours[planmap::AuxField];
        auto it = m_channelColours.find(key);
        // A new channel starts as a copy of the general auxiliary settings. From then on its edits
        // stay with the channel and the general set is left as it was.
        if (it == m_channelColours.end())
            it = m_channelColours.insert(key, m_settings.fieldColours[planmap::AuxField]);
        return *it;
    }
    return m_settings.fieldColours[static_cast<size_t>(index)];
}

// The reading counterpart of colourSettingsFor, which adds no entry. A channel without one falls
// through to the general auxiliary settings, the same values colourSettingsFor would copy, so
// reading before the first edit and after it agree.
const PlanMapWindow::FieldColourSettings& PlanMapWindow::colourSettingsLookup(int field) const
{
    const int index = std::clamp(field, 0, 4);
    if (index == planmap::AuxField) {
        const auto it = m_channelColours.constFind(m_activeChannel.trimmed().toLower());
        if (it != m_channelColours.constEnd())
            return *it;
    }
    return m_settings.fieldColours[static_cast<size_t>(index)];
}

const PlanMapWindow::FieldColourSettings& PlanMapWindow::activeColourSettings() const
{
    return colourSettingsLookup(m_activeField);
}

void PlanMapWindow::setInvert(bool invert)
{
    FieldColourSettings& c = colourSettingsFor(m_activeField);
    if (m_applyingSettings || c.invert == invert)
        return;
    // The histogram is refreshed along with the map, so that both show the ramp in the same
    // direction.
    c.invert = invert;
    applyColourMapping();
    refreshHistogram();
    emitSettingsChanged();
}

void PlanMapWindow::setHistogramEqualized(bool on)
{
    FieldColourSettings& c = colourSettingsFor(m_activeField);
    if (m_applyingSettings || c.histogramEqualized == on)
        return;
    c.histogramEqualized = on;
    // The table is rebuilt by applyColourMapping from the stored flag, so the flag has to be set
    // before this call.
    applyColourMapping();
    refreshHistogram();
    emitSettingsChanged();
}

void PlanMapWindow::setLutPath(const QString& path)
{
    const QString trimmed = path.trimmed();
    FieldColourSettings& c = colourSettingsFor(m_activeField);
    // An unchanged path does not end the method. Choosing the same table again reloads it and
    // redraws the map, but emits no settings change.
    const bool changed = trimmed != c.lutPath;
    c.lutPath = trimmed;
    refreshLutCombo();
    // Has to come before applyColourMapping, which loads a table on its own only when m_colours is
    // empty and would otherwise go on using the previous one.
    reloadColourList();
    applyColourMapping();
    refreshHistogram();
    if (changed)
        emitSettingsChanged();
}

void PlanMapWindow::handleRangeSpinChanged()
{
    if (m_applyingSettings)
        return;
    // The spin boxes are put in order first, since their values are stored next.
    // normaliseRangeSpinBoxes raises m_applyingSettings while it writes, so the valueChanged
    // signals it causes return at the test above.
    normaliseRangeSpinBoxes();
    // A range typed by hand ends the automatic range, hence the false.
    setColourRange(m_colourWidgets->minimumSpin->value(), m_colourWidgets->maximumSpin->value(), false);
    applyValueRange();
    updateClipButtons();
    refreshHistogram();
    emitSettingsChanged();
}

void PlanMapWindow::normaliseRangeSpinBoxes()
{
    QDoubleSpinBox* lo = m_colourWidgets ? m_colourWidgets->minimumSpin : nullptr;
    QDoubleSpinBox* hi = m_colourWidgets ? m_colourWidgets->maximumSpin : nullptr;
    if (!lo || !hi)
        return;
    const auto [min, max] = planmap::sanitisedRange(lo->value(), hi->value());
    m_applyingSettings = true;
    lo->setValue(min);
    hi->setValue(max);
    // The flag is cleared and not put back to an earlier value, so this method must not be called
    // from a block that has raised it. handleRangeSpinChanged meets this by returning early when
    // the flag is set.
    m_applyingSettings = false;
    m_readoutDirty = true;
    updateCursorReadout();
}

// Stores the range and nothing else. The spin boxes, the raster and the histogram are brought up
// to date by the callers, and the raster takes its range from the spin boxes, not from here.
void PlanMapWindow::setColourRange(double min, double max, bool autoRange)
{
    const auto [lo, hi] = planmap::sanitisedRange(min, max);
    FieldColourSettings& c = colourSettingsFor(m_activeField);
    c.min = lo;
    c.max = hi;
    c.autoRange = autoRange;
}

QString PlanMapWindow::foldedValueKey() const
{
    // Folded in the same way as the keys of m_channelColours, so case and outer spaces make no
    // difference.
    return (m_valueSource == planmap::CoreSource ? m_coreField : m_activeChannel).trimmed().toLower();
}

// Collects the values anew on each call, one pass over the samples, so keep a result that is
// needed more than once. NaN and infinite values are dropped; the list can be shorter than the
// samples, and its positions do not match theirs.
QList<double> PlanMapWindow::fieldValues(int field) const
{
    QList<double> values;
    values.reserve(m_samples.size());
    const QString key = foldedValueKey();
    const planmap::SampleValues sampleValues(m_samples, m_valueSource, field, key);
    for (const planmap::SampleRecord& s : m_samples.records()) {
        const double v = sampleValues(s);
        if (std::isfinite(v))
            values.append(v);
    }
    return values;
}

planmap::Range PlanMapWindow::percentileClipRange(double percentage) const
{
    // The focus is applied before the percentiles are worked out, so with a focus set the clip
    // limits describe the focused values and not the whole field.
    return planmap::percentileClipRange(planmap::focusedValues(fieldValues(m_activeField), activeColourSettings()),
                                        percentage);
}

std::pair<double, double> PlanMapWindow::fieldStats(int field) const
{
    // Slots 0 to 3 of m_ranges hold the surface fields, 4 the core channel and 5 the auxiliary
    // one. The source is tested first because core values are shown as field 0 and would otherwise
    // get the range of surface field 0.
    if (m_valueSource == planmap::CoreSource)
        return m_ranges[4];
    if (field == planmap::AuxField)
        return m_ranges[5];
    if (field >= 0 && field < 4)
        return m_ranges[static_cast<size_t>(field)];
    return {planmap::kNaN, planmap::kNaN};
}

planmap::Range PlanMapWindow::activeDataRange() const
{
    const auto [lo, hi] = fieldStats(m_activeField);
    // The NaN pair that fieldStats gives for an unknown field ends as no range. A field with a
    // single value, say 5 to 5, still counts as a range.
    if (std::isfinite(lo) && std::isfinite(hi) && lo <= hi)
        return std::make_pair(lo, hi);
    return std::nullopt;
}

void PlanMapWindow::reloadColourList()
{
    QString path = colourSettingsLookup(m_activeField).lutPath.trimmed();
    // A field without a table of its own uses the application default.
    if (path.isEmpty())
        path = settings::AppSettings::instance().defaultSectionLut().trimmed();
    m_colours = loadLut(path, false);
    // Both directions are kept ready, so switching the invert option does not read the file again.
    m_invertedColours = QList<QRgb>(m_colours.crbegin(), m_colours.crend());
    m_resolvedLutPath = resolveLutPath(path);
}

void PlanMapWindow::applyColourMapping()
{
    if (!m_raster)
        return;
    // Loads the table on first use. Later changes of path go through reloadColourList before this
    // method is called.
    if (m_colours.isEmpty())
        reloadColourList();
    const FieldColourSettings& c = colourSettingsLookup(m_activeField);
    if (m_colourWidgets) {
        const ui::ColourMappingPanelWidgets& w = *m_colourWidgets;
        // The controls are set to match the stored settings with their signals blocked, because
        // this is a display of the state and not a user's choice.
        if (w.invertCheck) {
            const QSignalBlocker b(w.invertCheck);
            w.invertCheck->setChecked(c.invert);
        }
        if (w.linearRadio) {
            const QSignalBlocker b(w.linearRadio);
            w.linearRadio->setChecked(!c.histogramEqualized);
        }
        if (w.histogramRadio) {
            const QSignalBlocker b(w.histogramRadio);
            w.histogramRadio->setChecked(c.histogramEqualized);
        }
    }
    QList<QRgb> colours = c.invert ? m_invertedColours : m_colours;
    // Equalising depends on the data and the range: the stops are recomputed from the focused
    // values between lo and hi. A change to the values or to those limits therefore needs this
    // method to run again, while a linear table does not depend on them.
    if (c.histogramEqualized) {
        const planmap::Range data = activeDataRange();
        const auto [lo, hi] = planmap::effectiveColourRange(c, data);
        colours = ui::equalisedLutStops(colours, planmap::focusedValues(fieldValues(m_activeField), c), lo, hi);
    }
    m_raster->setColourTable(colours);
}

void PlanMapWindow::applyValueRange()
{
    // Nothing is sent while settings are being applied or before the raster has content, so
    // rebuilding code calls this again afterwards.
    if (m_applyingSettings || !m_raster || !m_raster->hasContent() || !m_colourWidgets
        || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
        return;
    // The limits come from the spin boxes, which therefore have to show the wanted range before
    // this is called.
    double lo = m_colourWidgets->minimumSpin->value();
    double hi = m_colourWidgets->maximumSpin->value();
    if (lo > hi)
        std::swap(lo, hi);
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return;
    // Equal limits would leave a range of no width, so the upper one is raised by 1: 5 to 5 is
    // sent as 5 to 6. The spin boxes keep showing 5.
    m_raster->setValueRange(lo, planmap::fuzzyEqual(lo, hi) ? hi + 1.0 : hi);
}

void PlanMapWindow::handleTauSettingsClicked()
{
    // A false result ends the matter without a message or a signal. Otherwise the recalculation is
    // left to whoever listens to tauSettingsEdited.
    if (!ui::editTauRanges(this, m_tauMaxGateCount, m_tauComponents))
        return;
    setBusyMessage(true, tr("Recomputing Tau..."));
    emit tauSettingsEdited();
}

// Fills in what is needed to draw a colour bar for the active field. The outputs are written only
// after the last check, so on false they are untouched. All five pointers are required.
bool PlanMapWindow::colourBarData(QList<QRgb>* colours, double* min, double* max, QList<double>* ticks,
                                  QString* label)
{
    if (!colours || !min || !max || !ticks || !label)
        return false;
    const FieldColourSettings& c = colourSettingsLookup(m_activeField);
    QList<QRgb> list = c.invert ? m_invertedColours : m_colours;
    // The prepared lists can still be empty if no mapping has been applied yet. The table is then
    // loaded for this call alone, with the invert option passed to the loader, and the members
    // stay as they are.
    if (list.isEmpty()) {
        QString path = c.lutPath.trimmed();
        if (path.isEmpty())
            path = settings::AppSettings::instance().defaultSectionLut().trimmed();
        list = loadLut(path, c.invert);
    }
    if (list.isEmpty())
        return false;
    double lo = c.min;
    double hi = c.max;
    // An automatic range follows the present data limits, not the stored ones; without data there
    // is no bar to draw.
    if (c.autoRange) {
        const planmap::Range data = activeDataRange();
        if (!data)
            return false;
        lo = data->first;
        hi = data->second;
    }
    // Written as a negated test so that NaN limits are caught as well as equal or reversed ones.
    // For 5 and 5 the upper limit becomes the next double above 5, which keeps lo < hi at no
    // visible cost.
    if (!(lo < hi))
        hi = std::nextafter(lo, std::numeric_limits<double>::infinity());
    *colours = list;
    *min = lo;
    *max = hi;
    *ticks = exporting::computeColourBarTickValues(fieldValues(m_activeField), lo, hi, false, 5);
    *label = valueLabel(m_activeField);
    return true;
}

// Colour range orchestration: the panel's range buttons and histogram handles act through it.
void PlanMapWindow::setupColourRangeOrchestrator()
{
    using Range = ui::ColourRangeOrchestrator::Range;
    // The callbacks capture this window, which also holds the orchestrator. They look up the
    // active field when they run, so they go on working after the field or channel changes.
    ui::ColourRangeOrchestrator::Callbacks cb;
    cb.isAvailable = [this] { return !m_samples.isEmpty(); };
    cb.currentRange = [this]() -> Range {
        if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
            return std::nullopt;
        return std::make_pair(m_colourWidgets->minimumSpin->value(), m_colourWidgets->maximumSpin->value());
    };
    // These limits respect the focus, while fullDataRange below covers the whole field regardless
    // of it.
    cb.dataLimits = [this]() -> Range {
        return planmap::finiteRange(planmap::focusedValues(fieldValues(m_activeField), activeColourSettings()));
    };
    cb.fullDataRange = [this]() -> Range { return planmap::finiteRange(fieldValues(m_activeField)); };
    cb.percentileLimits = [this](double p) -> Range { return percentileClipRange(p); };
    cb.showRange = [this](double lo, double hi) {
        if (!m_colourWidgets || !m_colourWidgets->minimumSpin || !m_colourWidgets->maximumSpin)
            return;
        // The earlier state of the flag is put back at the end, so this may also run while
        // settings are being applied. The blockers keep the spin boxes quiet, so showing a range
        // does not store it as one typed by hand.
        const bool was = m_applyingSettings;
        m_applyingSettings = true;
        const QSignalBlocker b1(m_colourWidgets->minimumSpin);
        const QSignalBlocker b2(m_colourWidgets->maximumSpin);
        m_colourWidgets->minimumSpin->setValue(lo);
        m_colourWidgets->maximumSpin->setValue(hi);
        m_applyingSettings = was;
    };
    cb.applyRange = [this](double lo, double hi, bool automatic) { setColourRange(lo, hi, automatic); };
    cb.isFocused = [this] { return activeColourSettings().histogramFocus; };
    cb.focusRange = [this]() -> Range { return planmap::focusRange(activeColourSettings()); };
    cb.setFocusState = [this](bool on, Range range) {
        FieldColourSettings& c = colourSettingsFor(m_activeField);
        c.histogramFocus = on;
        // Without a focus, or without a range to focus on, both limits become NaN, which leaves no
        // old limits behind for a later focus.
        c.focusMin = on && range ? range->first : planmap::kNaN;
        c.focusMax = on && range ? range->second : planmap::kNaN;
    };
    cb.syncRangeInputs = [this] { syncRangeSpinBoxes(); };
    cb.refreshDisplay = [this] { applyColourMapping(); };
    // Reads the spin boxes, so the inputs have to be synchronised before this is called for the
    // new range to reach the map.
    cb.applyRangeToView = [this] { applyValueRange(); };
    cb.refreshHistogram = [this] { refreshHistogram(); };
    cb.saveState = [this] { emitSettingsChanged(); };
    m_orchestrator = std::make_unique<ui::ColourRangeOrchestrator>(std::move(cb));
}

void PlanMapWindow::orchestrate(int action, std::optional<double> percentage, planmap::Range range)
{
    // An action that arrives before the orchestrator has been set up is dropped. The number must
    // be the value of an Action, as the cast does not check it.
    if (m_orchestrator)
        m_orchestrator->handleAction(static_cast<ui::ColourRangeOrchestrator::Action>(action), percentage, range);
}

void PlanMapWindow::refreshLutCombo()
{
    if (!m_colourWidgets || !m_colourWidgets->paletteCombo)
        return;
    // The combo gets both the field's own path and the default one. colourSettingsLookup is used
    // so that filling the list does not create an entry for the channel.
    ui::populateLutCombo(m_colourWidgets->paletteCombo, lutDirectory(),
                         colourSettingsLookup(m_activeField).lutPath.trimmed(),
                         settings::AppSettings::instance().defaultSectionLut().trimmed());
    updatePaletteToolTip();
}

void PlanMapWindow::updatePaletteToolTip()
{
    QComboBox* combo = m_colourWidgets ? m_colourWidgets->paletteCombo : nullptr;
    if (!combo)
        return;
    // The shared helper writes its text first, and the lines below extend what it produced, so
    // calling this again does not pile up repeated lines.
    ui::updateLutComboToolTip(combo);
    QString text = combo->toolTip();
    const QString stored = combo->currentData(ui::kLutStoredPathRole).toString().trimmed();
    const QString defaultLut = settings::AppSettings::instance().defaultSectionLut().trimmed();
    // An empty stored path means that the default table is in use. Its path is added to the tip,
    // unless the text already has a stored path or no default is set.
    if (stored.isEmpty() && !text.contains(tr("Stored:")) && !defaultLut.isEmpty()) {
        QStringList lines{tr("Using application default palette"), tr("Stored: %1").arg(defaultLut)};
        const QString resolved = resolveLutPath(defaultLut);
        if (!resolved.isEmpty())
            lines.append(tr("Resolved: %1").arg(resolved));
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += lines.join(QLatin1Char('\n'));
    }
    if (!text.isEmpty())
        combo->setToolTip(text);
    // The row gets the same text, so the tip also appears beside the combo. Empty text clears the
    // row's tip, while the combo keeps its own.
    if (m_colourWidgets->paletteRow)
        m_colourWidgets->paletteRow->setToolTip(text);
}

void PlanMapWindow::chooseColourTableFile()
{
    const QString current = !m_resolvedLutPath.isEmpty() ? m_resolvedLutPath
                                                         : colourSettingsLookup(m_activeField).lutPath.trimmed();
    settings::AppSettings& store = settings::AppSettings::instance();
    // The dialog opens in the first folder that is known, in this order: the startup project path,
    // the folder of the table in use, the project folder, and the folder of colour tables.
    QString start = store.startupProjectPath();
    if (start.isEmpty() && !current.isEmpty() && QFileInfo::exists(current)) {
        const QFileInfo info(current);
        start = info.isDir() ? current : info.absolutePath();
    }
    if (start.isEmpty())
        start = store.projectFolder();
    if (start.isEmpty()) {
        const QString folder = lutDirectory();
        // A path beginning with ":/" lies in the Qt resources inside the program, where a native
        // file dialog cannot go, so it is not offered as a start.
        if (!folder.startsWith(QLatin1String(":/")) && QFileInfo(folder).isDir())
            start = folder;
    }
    const QString chosen = ui::filedialogs::getOpenFileNameNative(
        this, tr("Select colour lookup table"), start, tr("Colour tables (*.csv *.lut *.txt);;All files (*)"));
    if (chosen.isEmpty())
        return;
    // Converted to its stored form first, because setLutPath compares the path with the one in the
    // settings to decide whether something changed.
    setLutPath(toStoredLutPath(chosen));
}
