/*
 * Hosts a PlanMapWindow inside a PlanMapView and translates between the map's settings record and
 * the one used by the view's callers. Settings go in through toPlanMapSettings() and come back
 * through toViewSettings(), both on request and with the settingsChanged signal, so the two
 * conversions must stay mirror images. The constructor builds the map and forwards its signals.
 * The methods pass calls on to the map or hand its tool panels to shared helpers.
 */
#include "mainwindow/widgets/PlanMapWindowView.h"

#include "views/widgets/PlanMapWindow.h"

#include <QVBoxLayout>

namespace mainwindow {

namespace {

// The members both settings records name alike.
template<typename From, typename To>
void copyDisplayFlags(const From& s, To& out)
{
    // Used for both directions of the conversion, so a member may stand here only if both records
    // have it under the same name. One line added here carries a new shared member both ways.
    out.valueSource = s.valueSource;
    out.valueField = s.valueField;
    out.showFlightPath = s.showFlightPath;
    out.showGridOverlay = s.showGridOverlay;
    out.showAnnotations = s.showAnnotations;
    out.showAnnotationLabels = s.showAnnotationLabels;
    out.showCurrentViewExtent = s.showCurrentViewExtent;
    out.updateProfileOnHover = s.updateProfileOnHover;
    out.defaultPointWidth = s.defaultPointWidth;
    out.defaultPointHeight = s.defaultPointHeight;
    out.footprintRotation = s.footprintRotation;
}

}  // namespace

planmap::Settings toPlanMapSettings(const PlanMapViewSettings& s)
{
    // Starts from defaults, so a member added only to planmap::Settings reaches the map with its
    // default value, not with the one the map had before.
    planmap::Settings out;
    out.coreField = s.coreChannel;
    out.tau = s.tauMode;
    // The active selection is the Tau label in Tau mode and the channel otherwise; the other one
    // is kept for the switch back.
    out.auxChannel = s.tauMode ? s.otherAuxiliarySelection : s.activeAuxiliarySelection;
    out.tauChannel = s.tauMode ? s.activeAuxiliarySelection : s.otherAuxiliarySelection;
    copyDisplayFlags(s, out);
    // Entries are matched by index alone. Both arrays must list the fields in the same order, and
    // fieldColours needs at least as many entries as fields.
    for (size_t i = 0; i < s.fields.size(); ++i) {
        const PlanMapViewSettings::FieldStyle& f = s.fields[i];
        planmap::FieldColourSettings& c = out.fieldColours[i];
        c.lutPath = f.lutPath;
        c.invert = f.invert;
        c.histogramEqualized = f.histogramEqualized;
        c.min = f.minimum;
        c.max = f.maximum;
        c.autoRange = f.autoRange;
    }
    return out;
}

// The inverse of toPlanMapSettings(). A value handled in only one of the two is lost when settings
// travel to the map and back.
PlanMapViewSettings toViewSettings(const planmap::Settings& s)
{
    PlanMapViewSettings out;
    out.coreChannel = s.coreField;
    out.tauMode = s.tau;
    // Undoes the swap made on the way in. In Tau mode, active "A" and other "B" became tauChannel
    // "A" and auxChannel "B", and here they return as active "A" and other "B". With Tau off, the
    // active selection comes from auxChannel.
    out.activeAuxiliarySelection = s.tau ? s.tauChannel : s.auxChannel;
    out.otherAuxiliarySelection = s.tau ? s.auxChannel : s.tauChannel;
    copyDisplayFlags(s, out);
    // The bound is the size that a default-built record already has; nothing is resized here.
    for (size_t i = 0; i < out.fields.size(); ++i) {
        const planmap::FieldColourSettings& c = s.fieldColours[i];
        PlanMapViewSettings::FieldStyle& f = out.fields[i];
        f.lutPath = c.lutPath;
        f.invert = c.invert;
        f.histogramEqualized = c.histogramEqualized;
        f.minimum = c.min;
        f.maximum = c.max;
        f.autoRange = c.autoRange;
    }
    return out;
}

PlanMapWindowView::PlanMapWindowView(QWidget* parent) : PlanMapView(parent, NoStandIn{})
{
    setWindowTitle(tr("Plan Map"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view is the map's parent, so Qt deletes the map with it and m_map stays valid for the
    // calls below.
    m_map = new PlanMapWindow(this);
    // Plain widget flags make the map an embedded child that fills the layout, not a window of its
    // own.
    m_map->setWindowFlags(Qt::Widget);
    m_map->setObjectName(QStringLiteral("PlanMapWindowBody"));
    layout->addWidget(m_map);

    connect(m_map, &PlanMapWindow::leftPanelVisibilityChanged, this, &ToolPanelView::leftPanelVisibilityChanged);
    connect(m_map, &PlanMapWindow::viewRectChanged, this, &ToolPanelView::viewRectChanged);
    connect(m_map, &PlanMapWindow::sampleActivated, this, &ToolPanelView::sampleActivated);
    connect(m_map, &PlanMapWindow::drillingSetupRequested, this, &ToolPanelView::drillingSetupRequested);
    connect(m_map, &PlanMapWindow::drillingHoleActivated, this, &ToolPanelView::drillingHoleActivated);
    connect(m_map, &PlanMapWindow::drillingDesignPointActivated, this, &ToolPanelView::drillingDesignPointActivated);
    connect(m_map, &PlanMapWindow::drillingDesignHoleDragged, this, &ToolPanelView::drillingDesignHoleDragged);
    // This signal needs a lambda because the map sends its own record, while listeners of the view
    // expect PlanMapViewSettings.
    connect(m_map, &PlanMapWindow::settingsChanged, this,
            [this](const planmap::Settings& settings) { emit settingsChanged(toViewSettings(settings)); });
    connect(m_map, &PlanMapWindow::dataDisplayVisibilityChanged, this, [this](bool visible) {
        // Stored before the signal goes out, so a slot that asks the view for the state finds the
        // new value.
        m_dataDisplayOn = visible;
        emit dataDisplayVisibilityChanged(visible);
    });
    connect(m_map, &PlanMapWindow::tauSettingsEdited, this, &PlanMapView::tauSettingsEdited);
    connect(m_map, &PlanMapWindow::hoverPointChanged, this, &PlanMapView::hoverPointChanged);
    connect(m_map, &PlanMapWindow::exportPlanDataRequested, this, &PlanMapView::exportPlanDataRequested);
    connect(m_map, &PlanMapWindow::exportTerrariumGridRequested, this, &PlanMapView::exportTerrariumGridRequested);
    connect(m_map, &PlanMapWindow::coordinateReferenceChanged, this, &PlanMapView::coordinateReferenceChanged);
    connect(m_map, &PlanMapWindow::xyzSelectionChanged, this, &PlanMapView::xyzSelectionChanged);
}

bool PlanMapWindowView::isLeftPanelVisible() const { return m_map->isLeftPanelVisible(); }

void PlanMapWindowView::setLeftPanelVisible(bool visible) { m_map->setLeftPanelVisible(visible); }

QByteArray PlanMapWindowView::saveToolState() const { return saveToolPanels(m_map->toolPanels()); }

// Works on the same panel list as saveToolState(), so a saved state meets the panels it was taken
// from. The helper's result is returned unchanged.
bool PlanMapWindowView::restoreToolState(const QByteArray& state) { return restoreToolPanels(m_map->toolPanels(), state); }

void PlanMapWindowView::restoreDefaultToolState() { restoreDefaultToolPanels(m_map->toolPanels()); }

void PlanMapWindowView::setToolsAutoHide(bool enabled) { setToolPanelsAutoHide(m_map->toolPanels(), enabled); }

void PlanMapWindowView::setDrillingDesignPath(const QString& path) { m_map->setDrillingDesignPath(path); }

void PlanMapWindowView::restoreViewRect(const std::optional<QRectF>& rect) { m_map->setPendingViewRect(rect); }

// Replaces the settings as a whole. To change a single value, start from currentSettings(), alter
// the copy and pass it back; otherwise the other values are overwritten too.
void PlanMapWindowView::applySettings(const PlanMapViewSettings& settings)
{
    m_map->applySettings(toPlanMapSettings(settings));
    // The XYZ settings are not part of the converted record and are applied by a call of their
    // own.
    m_map->applyXyzSettings();
}

void PlanMapWindowView::exportTerrariumGrid()
{
    m_map->exportTerrariumGrid();
}

void PlanMapWindowView::setProjectCoordinateReference(const QString& text)
{
    m_map->setProjectCoordinateReference(text);
}

// Returns a converted copy, so editing it does not touch the map until it is given to
// applySettings().
PlanMapViewSettings PlanMapWindowView::currentSettings() const { return toViewSettings(m_map->currentSettings()); }

void PlanMapWindowView::setDrillingDesignEnabled(bool enabled) { m_map->setDrillingDesignEnabled(enabled); }

void PlanMapWindowView::setBusyMessage(bool visible, const QString& text) { m_map->setBusyMessage(visible, text); }

void PlanMapWindowView::setLinkedCursorPosition(const std::optional<QPointF>& position)
{
    m_map->setLinkedCursorPosition(position);
}

std::optional<QPointF> PlanMapWindowView::positionForStation(const QString& path, const QString& name,
                                                             double station) const
{
    return m_map->mapPositionForStation(path, name, station);
}

bool PlanMapWindowView::colourbarState(QList<QRgb>* colours, double* minimum, double* maximum, QList<double>* ticks,
                                       QString* dataType)
{
    return m_map->colourBarData(colours, minimum, maximum, ticks, dataType);
}

// With a parent, Qt deletes the view along with it; with a null parent, the caller owns the
// returned view.
PlanMapView* ViewWindowFactory::createPlanMap(QWidget* parent) { return new PlanMapWindowView(parent); }

}  // namespace mainwindow
