/*
 * Carries cursor positions from the views to the window and on to the linked views. A view's
 * position passes through the workspace controller to this object, which completes the line name,
 * holds back rapid section moves and publishes on the bus; the bus then feeds the window's shared
 * cursor. These links exist only after attach has run, which publishCursor sees to when no window
 * is set. The pending section position and its timer are shared by the handlers, and must be
 * dropped when the source changes or the cursor is cleared.
 */
#include "mainwindow/widgets/CursorServices.h"

#include "core/DataModel.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/SharedCursor.h"
#include "mainwindow/widgets/WindowViewer3D.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/SectionViewer3DController.h"
#include "mainwindow/commands/ViewWindows.h"
#include "web/CursorBridgeHttpServer.h"
#include "web/widgets/CursorStateBus.h"
#include "web/widgets/WorkspaceCursorController.h"

#include <QFileInfo>
#include <QTimer>

#include <cmath>

namespace mainwindow {

std::unique_ptr<CursorServicesPort> makeCursorServices()
{
    return std::make_unique<CursorServices>();
}

CursorServices::CursorServices()
    : m_controller(new ui::WorkspaceCursorController(this)), m_bus(new CursorStateBus(this))
{
}

CursorServices::~CursorServices() = default;

// Meant to run once per window: Qt does not merge repeated lambda connections, so a second call
// would make each position be handled twice.
void CursorServices::attach(MainWindow& window)
{
    m_window = &window;
    connect(m_controller, &ui::WorkspaceCursorController::cursorMoved, this,
            [this](const CursorPayload& payload) { handleWorkspaceCursorMoved(payload); });
    // A section position still waiting belongs to the previous source, and the timer would
    // otherwise publish it after the change.
    connect(m_controller, &ui::WorkspaceCursorController::sourceChanged, this, [this] {
        dropPendingSectionCursor();
        if (m_window)
            m_window->titleStatus().setDigitisingCursorStatus(std::nullopt);
    });
    connect(m_controller, &ui::WorkspaceCursorController::pointerMoved, this, [this] {
        if (m_window)
            m_window->neighbours().sections->clearSectionCursorMarkers();
    });
    // The window is the context object, so Qt cuts this connection when the window is destroyed
    // and the captured reference is not used afterwards.
    connect(m_bus, &CursorStateBus::cursorChanged, &window,
            [&window](const CursorPayload& payload) { window.sharedCursor().handle(payload); });
}

bool CursorServices::hasViewOfKind(int kind) const
{
    return m_controller->hasViewOfKind(CursorSource(kind));
}

bool CursorServices::hasActiveSourceView() const
{
    return m_controller->source() != nullptr;
}

void CursorServices::publishCursor(MainWindow& window, const CursorPayload& payload)
{
    // Without the connections made by attach the position would not get from the controller to the
    // bus. Once a window is attached, the window argument is not used.
    if (!m_window)
        attach(window);
    m_controller->publishCursor(payload);
}

void CursorServices::handleWorkspaceCursorMoved(CursorPayload payload)
{
    if (payload.lineName.isEmpty() && !payload.sourcePath.isEmpty()) {
        if (m_window && m_window->dataModel()) {
            const core::ProjectDataset& dataset = m_window->dataModel()->dataset();
            // The path's position in linePaths serves as the index into lines, and is checked
            // against the length of that list as well.
            const qsizetype index = dataset.linePaths().indexOf(payload.sourcePath);
            if (index >= 0 && index < dataset.lines.size())
                payload.lineName = dataset.lines.at(index).name;
        }
        // Falls back to the file name without its last suffix: "L1010.v2.csv" gives "L1010.v2".
        if (payload.lineName.isEmpty())
            payload.lineName = QFileInfo(payload.sourcePath).completeBaseName();
    }
    if (payload.kind == int(CursorSource::Section) && hasActiveSourceView()) {
        // Overwrites a position that is still waiting, so only the newest one is published.
        m_pendingSectionCursor = payload;
        if (!m_sectionCursorTimer) {
            m_sectionCursorTimer = new QTimer(this);
            m_sectionCursorTimer->setSingleShot(true);
            m_sectionCursorTimer->setInterval(16);
            connect(m_sectionCursorTimer, &QTimer::timeout, this, &CursorServices::flushPendingSectionCursor);
        }
        // A running timer is not restarted, as steady moves would then postpone the publish for as
        // long as they last. Moves at 0, 5 and 10 ms lead to one publish at about 16 ms, with the
        // position from 10 ms.
        if (!m_sectionCursorTimer->isActive())
            m_sectionCursorTimer->start();
        return;
    }
    m_bus->publish(payload);
}

void CursorServices::flushPendingSectionCursor()
{
    if (!m_pendingSectionCursor)
        return;
    // Copied and reset before publishing, so a new position stored by a bus handler during the
    // call is not wiped afterwards.
    const CursorPayload payload = *m_pendingSectionCursor;
    m_pendingSectionCursor.reset();
    m_bus->publish(payload);
}

void CursorServices::dropPendingSectionCursor()
{
    m_pendingSectionCursor.reset();
    // The timer is created on the first delayed section move and may not exist yet.
    if (m_sectionCursorTimer)
        m_sectionCursorTimer->stop();
}

bool CursorServices::viewer3DRunning() const
{
    SectionViewer3DController* viewer = m_window ? m_window->viewer3D().controller() : nullptr;
    return viewer && viewer->service() && viewer->service()->isRunning();
}

void CursorServices::setViewer3DCursor(const CursorPayload& payload, bool onSurface)
{
    SectionViewer3DController* viewer = m_window ? m_window->viewer3D().controller() : nullptr;
    // Only a serving viewer has a page to move the cursor on.
    if (viewer && viewer->service() && viewer->service()->isRunning())
        viewer->service()->setCursor(payload, onSurface);
}

void CursorServices::applyLinkedCursor(const CursorPayload& payload)
{
    if (!m_window)
        return;
    // Stays empty unless both coordinates are finite. The empty value is still passed to the
    // visible views, so they also hear of a position without map coordinates.
    std::optional<QPointF> marker;
    if (std::isfinite(payload.east) && std::isfinite(payload.north))
        marker = QPointF(payload.east, payload.north);
    if (PlanMapView* plan = m_window->viewFeeds().planMapWindow(); plan && plan->isVisible())
        plan->setLinkedCursorPosition(marker);
    if (GridView* grid = m_window->viewFeeds().tilvaneWindow(); grid && grid->isVisible())
        grid->showLinkedCursor(marker);
    SectionPipelinePort& sections = *m_window->neighbours().sections;
    // Cleared before the check below, so a position without a finite station or level does not
    // leave the earlier section marker standing.
    sections.clearSectionCursorMarkers();
    if (!std::isfinite(payload.station) || !std::isfinite(payload.rl))
        return;
    sections.showSectionCursor(payload.sourcePath, payload.station, payload.rl);
}

ui::CursorBridgeServer* CursorServices::createCursorBridgeServer(const ui::CursorBridgeServer::Config& config,
                                                                 QObject* parent)
{
    return new web::CursorBridgeHttpServer(config, parent);
}

void CursorServices::registerCursorView(const ui::WorkspaceCursorView& view, std::function<void(CursorPayload&)> complete)
{
    m_controller->registerView(view, std::move(complete));
}

void CursorServices::clearCursor()
{
    // The waiting position goes first; otherwise the timer could bring a cursor back after the
    // clear.
    dropPendingSectionCursor();
    m_controller->clearCursor();
}

}  // namespace mainwindow
