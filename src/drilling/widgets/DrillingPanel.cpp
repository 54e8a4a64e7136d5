/*
 * Shows the drilling settings for one view and writes each change straight into the shared model.
 * The view number given at construction selects the visibility flag and decides whether section or
 * plan controls are built. A change in a control runs applyToModel, which edits a copy of the
 * whole configuration and hands it back; the model's signals run refreshFromModel, which loads the
 * controls again. m_updating separates the two directions, so that loading the controls does not
 * write to the model. The colour takes its own path through a dialog.
 */
#include "drilling/widgets/DrillingPanel.h"

#include "drilling/DrillingModel.h"
#include "ui/common/widgets/WheelInputGuard.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace ui {

namespace {

using core::drilling::Configuration;

// Maps the view number to its visibility flag: 0 map, 1 grid, 2 context, any other number section.
// It returns a reference so that one mapping serves both reading and writing; with view 1,
// assigning to the result sets c.showGrid. The reference is good only as long as the configuration
// passed in.
bool& showField(Configuration& c, int view)
{
    switch (view) {
    case 0: return c.showMap;
    case 1: return c.showGrid;
    case 2: return c.showContext;
    default: return c.showSection;
    }
}

}  // namespace

// Builds only the controls that the view uses. Pointers to the others stay null, so code shared by
// both kinds of view must test them or check the view first.
DrillingPanel::DrillingPanel(core::drilling::Model* model, int view, QWidget* parent)
    : CollapsiblePanel(tr("Drilling"), parent), m_model(model), m_view(view)
{
    setObjectName(QStringLiteral("DrillingPanel"));
    const bool section = view == 3;

    auto* row = new QHBoxLayout;
    m_show = new QCheckBox(tr("Show drilling"), contentWidget());
    m_show->setObjectName(QStringLiteral("DrillingVisible"));
    m_setup = new QPushButton(tr("Setup"), contentWidget());
    m_setup->setObjectName(QStringLiteral("DrillingSetup"));
    m_setup->setMaximumWidth(70);
    row->addWidget(m_show);
    row->addSpacing(6);
    row->addWidget(m_setup);
    row->addStretch();
    contentLayout()->addLayout(row);

    m_labels = new QCheckBox(section ? tr("Hole ID labels (sections)") : tr("Hole ID labels (plan views)"),
                             contentWidget());
    m_labels->setObjectName(QStringLiteral("DrillingLabels"));
    contentLayout()->addWidget(m_labels);
    // Exists only outside the section view; refreshFromModel tests the pointer, and applyToModel
    // uses it only in its plan branch.
    if (!section) {
        m_planTraces = new QCheckBox(tr("Projected traces (plan views)"), contentWidget());
        m_planTraces->setObjectName(QStringLiteral("DrillingPlanTraces"));
        m_planTraces->setToolTip(tr("Show projected hole traces in all plan views."));
        contentLayout()->addWidget(m_planTraces);
    }

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    contentLayout()->addLayout(form);
    if (section) {
        // The same member and object name serve both kinds of view, but the range and the setting
        // behind them differ: 0 to 180 for sectionLabelAngle here, 0 to 360 for planLabelAzimuth
        // in the other branch.
        m_angle = addSpinRow(form, tr("Label angle (degrees)"), "DrillingLabelAngle", 0.0, 180.0,
                             tr("Section screen angle: 0 horizontal, 45 rising right, 90 up, 180 left. Independent "
                                "of plan views and VE."));
        m_logs = new QCheckBox(tr("Show logs (shared)"), contentWidget());
        m_logs->setObjectName(QStringLiteral("DrillingLogs"));
        form->addRow(m_logs);
        m_depths = new QCheckBox(tr("Depth ticks / end depth (shared)"), contentWidget());
        m_depths->setObjectName(QStringLiteral("DrillingDepths"));
        form->addRow(m_depths);
        // The minimum of 1 keeps a spacing of zero or less from being entered.
        m_depthTickSpacing = addSpinRow(form, tr("Depth tick spacing (m)"), "DrillingDepthTickSpacing", 1.0, 1e9);
        m_searchMode = new QComboBox(contentWidget());
        m_searchMode->setObjectName(QStringLiteral("DrillingSearchMode"));
        m_searchMode->setMaximumWidth(240);
        // The enum value is stored with each item and used for loading and saving, so the items
        // can be reordered without changing what is saved.
        m_searchMode->addItem(tr("Trace intersects window"),
                              int(core::drilling::SectionSearchMode::TraceIntersectsWindow));
        m_searchMode->addItem(tr("Collar in window"), int(core::drilling::SectionSearchMode::CollarInWindow));
        m_searchMode->setToolTip(tr("Show the whole hole when its trace intersects the section slice, or require "
                                    "its collar in the slice. Solid inside; long dashes in front; short dashes "
                                    "behind. Diamonds mark crossings of the section centre. Search is independent "
                                    "of VE."));
        form->addRow(tr("Section search"), m_searchMode);
        m_foreground = addSpinRow(form, tr("Foreground (m)"), "DrillingForeground", 0.0, 1e9,
                                  tr("Slice distance towards the viewer. Trace is solid inside this distance and "
                                     "long-dashed beyond it."));
        m_background = addSpinRow(form, tr("Background (m)"), "DrillingBackground", 0.0, 1e9,
                                  tr("Slice distance away from the viewer. Trace is solid inside this distance and "
                                     "short-dashed beyond it."));
        m_endMargin = addSpinRow(form, tr("End margin (m)"), "DrillingEndMargin", 0.0, 1e9);
    } else {
        m_angle = addSpinRow(form, tr("Label azimuth (degrees)"), "DrillingLabelAngle", 0.0, 360.0,
                             tr("Compass azimuth: 90 East/horizontal, 0 North/up. Shared by Map, Grid and Context; "
                                "rotates with the Line Context map."));
    }
    m_markerSize = addSpinRow(form, tr("Marker size (shared, px)"), "DrillingMarkerSize", 0.1, 1000.0);
    m_colour = new QPushButton(tr("Colour..."), contentWidget());
    m_colour->setObjectName(QStringLiteral("DrillingColour"));
    m_colour->setMaximumWidth(120);
    form->addRow(tr("Trace / collar (shared)"), m_colour);

    // The lists name the controls of both kinds of view; the null test skips those that this view
    // did not build.
    for (QCheckBox* box : {m_show, m_labels, m_planTraces, m_logs, m_depths})
        if (box)
            connect(box, &QCheckBox::toggled, this, &DrillingPanel::applyToModel);
    if (m_searchMode)
        connect(m_searchMode, &QComboBox::currentIndexChanged, this, &DrillingPanel::applyToModel);
    // valueChanged reports each change of value rather than the end of editing, so one edit can
    // set the configuration several times.
    for (QDoubleSpinBox* spin : {m_foreground, m_background, m_endMargin, m_depthTickSpacing, m_markerSize, m_angle})
        if (spin)
            connect(spin, &QDoubleSpinBox::valueChanged, this, &DrillingPanel::applyToModel);
    connect(m_colour, &QPushButton::clicked, this, &DrillingPanel::chooseColour);
    connect(m_setup, &QPushButton::clicked, this, &DrillingPanel::setupRequested);

    // The connections to the model let a change made elsewhere, such as in another panel on the
    // same model, show up here.
    if (model) {
        connect(model, &core::drilling::Model::changed, this, &DrillingPanel::refreshFromModel);
        connect(model, &core::drilling::Model::projectChanged, this, &DrillingPanel::refreshFromModel);
        connect(model, &QObject::destroyed, this, [this] { setEnabled(false); });
    }
    // Without a model the panel stays disabled and its controls keep their initial values, as
    // refreshFromModel then returns at once.
    setEnabled(model != nullptr);
    refreshFromModel();

    setProperty("tessaron.wheelGuardDisableFocusedWheel", true);
    installWheelInputGuard(this);
}

void DrillingPanel::setSetupButtonVisible(bool visible)
{
    m_setup->setVisible(visible);
}

// Adds a labelled spin box to the form and returns it for the caller to keep. Values are held to
// the range and rounded to two decimals, so 12.344 loaded from the model shows as 12.34.
QDoubleSpinBox* DrillingPanel::addSpinRow(QFormLayout* form, const QString& label, const char* objectName,
                                          double minimum, double maximum, const QString& toolTip)
{
    auto* spin = new QDoubleSpinBox(contentWidget());
    spin->setObjectName(QString::fromLatin1(objectName));
    // Set before the range, because QDoubleSpinBox rounds the ends of its range to the decimals in
    // force at that time.
    spin->setDecimals(2);
    spin->setRange(minimum, maximum);
    spin->setMaximumWidth(150);
    if (!toolTip.isEmpty())
        spin->setToolTip(toolTip);
    form->addRow(label, spin);
    return spin;
}

// Loads the controls from the model. The flag must be cleared on the way out, so a return added
// between the two assignments would stop later edits from reaching the model.
void DrillingPanel::refreshFromModel()
{
    if (!m_model)
        return;
    // Each setter below can emit a change signal that leads to applyToModel. Without the flag, the
    // first tick box to change would write the old values of the controls not yet loaded over the
    // model's.
    m_updating = true;
    // A copy that can be modified, because showField takes a non-const reference even for reading.
    Configuration c = m_model->configuration();
    const bool section = m_view == 3;
    m_show->setChecked(showField(c, m_view));
    m_labels->setChecked(section ? c.showSectionLabels : c.showLabels);
    if (m_planTraces)
        m_planTraces->setChecked(c.showPlanTraces);
    m_angle->setValue(section ? c.sectionLabelAngle : c.planLabelAzimuth);
    m_markerSize->setValue(c.markerSize);
    m_colour->setStyleSheet(QStringLiteral("background-color: %1").arg(c.colour.name(QColor::HexRgb)));
    if (section) {
        m_logs->setChecked(c.showLogs);
        m_depths->setChecked(c.showDepths);
        m_depthTickSpacing->setValue(c.depthTickSpacing);
        // The spacing matters only while depth ticks are shown, so the box follows that setting as
        // the model holds it.
        m_depthTickSpacing->setEnabled(c.showDepths);
        m_searchMode->setCurrentIndex(m_searchMode->findData(int(c.searchMode)));
        m_foreground->setValue(c.foreground);
        m_background->setValue(c.background);
        m_endMargin->setValue(c.endMargin);
    }
    m_updating = false;
}

// Starts from the model's current configuration and replaces only what this panel shows, so the
// settings of other views and pages survive. A section panel, for example, leaves showLabels and
// planLabelAzimuth as they are.
void DrillingPanel::applyToModel()
{
    if (m_updating || !m_model)
        return;
    Configuration c = m_model->configuration();
    showField(c, m_view) = m_show->isChecked();
    if (m_view == 3) {
        c.showSectionLabels = m_labels->isChecked();
        c.sectionLabelAngle = m_angle->value();
        c.showLogs = m_logs->isChecked();
        c.showDepths = m_depths->isChecked();
        c.depthTickSpacing = m_depthTickSpacing->value();
        // Turns the integer stored with the item back into the enum value.
        c.searchMode = core::drilling::SectionSearchMode(m_searchMode->currentData().toInt());
        c.foreground = m_foreground->value();
        c.background = m_background->value();
        c.endMargin = m_endMargin->value();
    } else {
        // The section-only controls are null here, so the distances, the search mode and the log
        // settings keep the model's values.
        c.showLabels = m_labels->isChecked();
        c.showPlanTraces = m_planTraces->isChecked();
        c.planLabelAzimuth = m_angle->value();
    }
    c.markerSize = m_markerSize->value();
    // If one of these four is not finite, nothing is written and the model keeps its whole
    // configuration. In a plan view the three distances come unchanged from the model, yet they
    // are tested too.
    if (std::isfinite(c.markerSize) && std::isfinite(c.foreground) && std::isfinite(c.background)
        && std::isfinite(c.endMargin))
        m_model->setConfiguration(std::move(c));
}

void DrillingPanel::chooseColour()
{
    if (!m_model)
        return;
    const QColor colour = QColorDialog::getColor(m_model->configuration().colour, this, tr("Drilling colour"));
    // Cancelling gives an invalid colour. The model is tested again because the dialog runs its
    // own event loop, in which the model can go away.
    if (!colour.isValid() || !m_model)
        return;
    // Fetched after the dialog closes, so settings changed while it was open are not overwritten.
    Configuration c = m_model->configuration();
    c.colour = colour;
    // The button is not recoloured here; that happens in refreshFromModel when the model reports
    // the change.
    m_model->setConfiguration(std::move(c));
}

}  // namespace ui
