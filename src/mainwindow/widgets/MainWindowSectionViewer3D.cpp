/*
 * Connects the 3D section viewer to the main window. The controller asks its questions through the
 * SectionViewer3DHost interface, and each override here forwards to the window, its neighbours or
 * the settings at the time of the call, so no answer is cached in this class. WindowViewer3D is
 * the way in from the window's side: its open call creates the host on first use, while the colour
 * and refresh calls do nothing until that has happened. Data that may not exist yet, such as a
 * drilling model or line geometry, comes back as null, nullopt or an empty list.
 */
#include "mainwindow/widgets/MainWindowSectionViewer3D.h"

#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "drilling/DrillingModel.h"
#include "mainwindow/viewer3d/DrillingSceneRules.h"

#include "mainwindow/SectionColourMapping.h"
#include "mainwindow/project/ProjectController.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowProjectLoad.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/ProjectSpatialOverlays.h"
#include "mainwindow/widgets/WindowPlanMapHost.h"
#include "mainwindow/widgets/WindowHelpers.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "heatmap/SectionHelpers.h"
#include "settings/AppSettings.h"
#include "web/viewer3d/SectionViewer3DServer.h"

#include <QStatusBar>

#include <cmath>

namespace mainwindow {

// The window is the QObject parent, so it deletes this host. The controller receives the host
// twice, as the interface it queries and as its second constructor argument.
MainWindowSectionViewer3D::MainWindowSectionViewer3D(MainWindow& window)
    : QObject(&window), m_window(window), m_controller(*this, this)
{
}

QWidget* MainWindowSectionViewer3D::window()
{
    return &m_window;
}

core::DataModel* MainWindowSectionViewer3D::dataModel()
{
    return m_window.dataModel();
}

QString MainWindowSectionViewer3D::projectPath() const
{
    return settings::AppSettings::instance().projectFolder();
}

QString MainWindowSectionViewer3D::coordinateReference() const
{
    return m_window.titleStatus().projectCoordinateReference();
}

double MainWindowSectionViewer3D::verticalExaggeration() const
{
    return m_window.controlColumns().left().currentVerticalExaggeration();
}

bool MainWindowSectionViewer3D::ensureLineLoaded(int lineIndex)
{
    return m_window.project().ensureLineLoaded(lineIndex);
}

bool MainWindowSectionViewer3D::lineLoadsPending() const
{
    return m_window.neighbours().projectLoad->state().lineLoadsPending;
}

// Without a project controller no load can have failed, so the answer is false rather than an
// error.
bool MainWindowSectionViewer3D::lineLoadFailed(int lineIndex) const
{
    const project::ProjectController* controller = m_window.projectController();
    return controller && controller->failedLineLoads().contains(lineIndex);
}

LutColourTable MainWindowSectionViewer3D::sectionColourTable() const
{
    const settings::AppSettings& settings = windowhelpers::store();
    return loadSectionPalette(settings.sectionGroup(), settings.defaultSectionLut());
}

QList<AuxiliaryRecord> MainWindowSectionViewer3D::auxiliaryRecords() const
{
    return m_window.auxiliaryRecords();
}

QList<SectionColourOutcome> MainWindowSectionViewer3D::sectionColourMappings(const QList<int>& lineIndices) const
{
    return m_window.neighbours().sections->sectionColourMappings(lineIndices);
}

void MainWindowSectionViewer3D::showStatus(const QString& text, int timeoutMs)
{
    m_window.statusBar()->showMessage(text, timeoutMs);
}

void MainWindowSectionViewer3D::publishCursor(const CursorPayload& payload)
{
    m_window.neighbours().cursor->publishCursor(m_window, payload);
}

// The caller knows only a station and an rl, so the point argument is passed as NaN coordinates; a
// real value such as (0, 0) could be taken for an actual position.
void MainWindowSectionViewer3D::activateSection(const QString& linePath, double station, double rl)
{
    m_window.planMapHost().activateSample(linePath, linePath, station, rl, QPointF(std::nan(""), std::nan("")));
}

// An unknown line path gives nullopt, so the caller must check before using the point.
std::optional<QPointF> MainWindowSectionViewer3D::linePositionAt(const QString& linePath, double station) const
{
    const mainwindow::LineGeometry* geometry = m_window.lineGeometry().findLineGeometry(linePath);
    if (!geometry)
        return std::nullopt;
    return m_window.lineGeometry().positionAtStation(*geometry, station);
}

QList<VectorOverlayEntry> MainWindowSectionViewer3D::overlayEntries() const
{
    return m_window.viewFeeds().ensureSpatialOverlayModel()->sceneEntries();
}

// The service is created without a parent and no pointer to it is kept here, so ownership passes
// to the caller.
ui::SectionViewer3DService* MainWindowSectionViewer3D::createService()
{
    return new web::SectionViewer3DServer;
}

VectorOverlayReader MainWindowSectionViewer3D::overlayReader() const
{
    return m_window.viewFeeds().ensureSpatialOverlayModel()->sceneReader();
}

}  // namespace mainwindow

namespace mainwindow {

void WindowViewer3D::openSectionViewer3D()
{
    // Created once and reused, so later calls reach the same controller and whatever state it
    // holds.
    if (!m_host)
        m_host = new MainWindowSectionViewer3D(m_window);
    m_host->controller().openSectionViewer3D();
}

// Colours sent before the viewer was first opened are dropped, not queued.
void WindowViewer3D::sendSectionViewer3DColours(const std::optional<QPair<double, double>>& range)
{
    if (m_host)
        m_host->controller().sendSectionViewer3DColours(range);
}

void WindowViewer3D::scheduleSectionViewer3DRefresh()
{
    if (m_host)
        m_host->controller().scheduleSectionViewer3DRefresh();
}

// Null until openSectionViewer3D has run once; callers have to test it.
SectionViewer3DController* WindowViewer3D::controller() const
{
    return m_host ? &m_host->controller() : nullptr;
}


std::shared_ptr<const DrillingRules> MainWindowSectionViewer3D::drillingRules() const
{
    core::drilling::Model* model = m_window.neighbours().drilling->ensureDrillingModel();
    return model ? DrillingSceneRules::of(*model) : nullptr;
}

// Copies the holes into plain records, so the list stays usable if the model changes later. No
// model gives an empty list, the same result as a model without holes.
QList<DrillHoleRecord> MainWindowSectionViewer3D::drillHoles() const
{
    QList<DrillHoleRecord> records;
    const core::drilling::Model* model = m_window.neighbours().drilling->ensureDrillingModel();
    if (!model)
        return records;
    records.reserve(model->holes().size());
    // The braces fill the record by position, so this order has to match the field order of
    // DrillHoleRecord.
    for (const core::drilling::Hole& hole : model->holes())
        records.append({hole.id, hole.east, hole.north, hole.rl, hole.depth});
    return records;
}

// Looks up the histogram by the display data type currently in the settings. A missing histogram,
// or one not marked valid, gives nullopt, so minimum and maximum are read only when they mean
// something.
std::optional<std::pair<double, double>> MainWindowSectionViewer3D::cachedGlobalSectionRange() const
{
    const int type = int(windowhelpers::store().sectionGroup().displayDataType);
    const heatmap::SectionHistogram* global = m_window.sectionHistogram().cachedGlobalSectionHistogram(type);
    if (!global || !global->valid)
        return std::nullopt;
    return std::pair{global->minimum, global->maximum};
}

const core::digitising::DigitisingService* MainWindowSectionViewer3D::digitisingService() const
{
    return m_window.neighbours().digitising->service();
}

}  // namespace mainwindow
