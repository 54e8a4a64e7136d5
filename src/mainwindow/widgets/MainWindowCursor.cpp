// The shared cursor in the main window and the cursor bridge commands.
#include "mainwindow/widgets/MainWindowCursorPort.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowLineGeometry.h"
#include "mainwindow/widgets/WindowTitleStatus.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCursorBridge.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/WindowStationCdi.h"
#include "mainwindow/widgets/LineContextMapView.h"

#include "core/DataModel.h"
#include "settings/AppSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/EnvFlag.h"
#include "mainwindow/widgets/WindowHelpers.h"

namespace {

using mainwindow::windowhelpers::store;

using mainwindow::windowhelpers::setCheckedQuietly;

}  // namespace

// --- Port over the window ---------------------------------------------------------------------

bool MainWindow::CursorPort::hasViewOfKind(int kind) const { return w.d->m_neighbours.cursor->hasViewOfKind(kind); }
bool MainWindow::CursorPort::hasActiveSourceView() const { return w.d->m_neighbours.cursor->hasActiveSourceView(); }
// Tests existence only, so a hidden plan map counts as well.
bool MainWindow::CursorPort::planMapExists() const { return w.viewFeeds().planMapWindow() != nullptr; }
// False when there is no plan map, so callers need no separate check first.
bool MainWindow::CursorPort::planMapUpdatesProfileOnHover() const
{
    return w.viewFeeds().planMapWindow() && w.viewFeeds().planMapWindow()->currentSettings().updateProfileOnHover;
}
bool MainWindow::CursorPort::gridWindowExists() const { return w.viewFeeds().tilvaneWindow() != nullptr; }
// Stricter than gridWindowExists, which is also true while the window is hidden.
bool MainWindow::CursorPort::gridWindowVisible() const { return w.viewFeeds().tilvaneWindow() && w.viewFeeds().tilvaneWindow()->isVisible(); }
bool MainWindow::CursorPort::gridUpdatesProfileOnHover() const
{
    return w.viewFeeds().tilvaneWindow() && w.viewFeeds().tilvaneWindow()->updatesProfileOnHover();
}
// The panel is tested first, so the project setting is read only when the panel exists and has not
// been hidden; a missing setting counts as false. isHidden() is not the opposite of isVisible(): a
// panel whose parent is not shown, but which was not hidden itself, still passes.
bool MainWindow::CursorPort::lineContextShowsMultipleLines() const
{
    return w.shellPanels().fixedShell().lineContextPanel && !w.shellPanels().fixedShell().lineContextPanel->isHidden()
        && store().io().value(settings::Scope::Project, QStringLiteral("lineContext/showMultipleLines"), false).toBool();
}
// The data model must already exist here, as it is dereferenced without a check. A model without
// lines counts as having no dataset.
bool MainWindow::CursorPort::hasProjectDataset() const { return !w.d->m_dataModel->dataset().lines.isEmpty(); }
QStringList MainWindow::CursorPort::sectionLinePaths() const
{
    // The section slots report their lines once the section pipeline draws them.
    const QString current = w.d->m_neighbours.sections->currentLineKey();
    // No current line gives an empty list, not a list holding one empty path, so callers can rely
    // on isEmpty().
    return current.isEmpty() ? QStringList() : QStringList{current};
}
// Gives nullopt without a plan map, so a missing window and a station without a position look the
// same to the caller.
std::optional<QPointF> MainWindow::CursorPort::planMapPositionForStation(const QString& path, const QString& name,
                                                                          double station) const
{
    return w.viewFeeds().planMapWindow() ? w.viewFeeds().planMapWindow()->positionForStation(path, name, station) : std::nullopt;
}
void MainWindow::CursorPort::showViewHoverStatus(const QString& text)
{
    // Empty text is turned into nullopt, so the status receives "no text" and not a blank string.
    w.titleStatus().setDigitisingCursorStatus(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}
bool MainWindow::CursorPort::viewer3DRunning() const { return w.d->m_neighbours.cursor->viewer3DRunning(); }
void MainWindow::CursorPort::setViewer3DCursor(const CursorPayload& payload, bool onSurface)
{
    w.d->m_neighbours.cursor->setViewer3DCursor(payload, onSurface);
}
void MainWindow::CursorPort::applyLinkedCursor(const CursorPayload& payload)
{
    w.d->m_neighbours.cursor->applyLinkedCursor(payload);
}
// Precondition: the plan map window exists. Callers ask planMapExists() first, since the pointer
// is used directly, even when the position is nullopt.
void MainWindow::CursorPort::setPlanMapLinkedCursor(const std::optional<QPointF>& position)
{
    w.viewFeeds().planMapWindow()->setLinkedCursorPosition(position);
}
// Precondition: gridWindowExists() is true, for the same reason as with the plan map.
void MainWindow::CursorPort::showGridLinkedCursor(const std::optional<QPointF>& position)
{
    w.viewFeeds().tilvaneWindow()->showLinkedCursor(position);
}
void MainWindow::CursorPort::clearSectionCursorMarkers()
{
    w.d->m_neighbours.sections->clearSectionCursorMarkers();
}
void MainWindow::CursorPort::showCursorOnSections(const QString& path, double station, double rl)
{
    w.d->m_neighbours.sections->showSectionCursor(path, station, rl);
}
// The labels are found by object name, so these strings must match the names given to the widgets.
// A name that is not found is skipped silently, and renaming a label would leave its old text
// standing.
void MainWindow::CursorPort::clearDigitisingCursorLabels()
{
    for (const char* name : {"DigitisingCursorDepthLabel", "DigitisingCursorValueLabel", "DigitisingCursorAuxLabel"}) {
        if (auto* label = w.findChild<QLabel*>(QLatin1String(name)))
            label->clear();
    }
}
// Hidden views are skipped and keep their previous cursor until a later call finds them visible.
// The profile is also skipped while it is the echo source; the line plot and the line context map
// have no such exception.
void MainWindow::CursorPort::moveLinkedPlotCursors(double station, double east, double north, double rl)
{
    (void)rl;
    // The view the pointer is over draws its own cursor and hover marker; an echo would hide them.
    if (w.viewFeeds().profileWindow() && w.viewFeeds().profileWindow()->isVisible() && w.viewFeeds().cursorEchoSource() != int(CursorSource::Profile))
        w.viewFeeds().profileWindow()->setLinkedCursor(station, east, north);
    if (w.viewFeeds().linePlotWindow() && w.viewFeeds().linePlotWindow()->isVisible())
        w.viewFeeds().linePlotWindow()->setCursorStation(station);
    // The line context map takes both the station along the line and the map point.
    if (w.controlColumns().left().lineContextMap() && w.controlColumns().left().lineContextMap()->isVisible()) {
        w.controlColumns().left().lineContextMap()->setCursorStation(station);
        w.controlColumns().left().lineContextMap()->setCursorMapPoint(east, north);
    }
}
// An empty path, or a station that is NaN or infinite, clears the selection instead of selecting.
// For example, path "L1" with station NaN ends in clearSelectedStation().
void MainWindow::CursorPort::selectStationOnLine(const QString& path, double station)
{
    if (path.isEmpty() || !std::isfinite(station)) {
        clearSelectedStation();
        return;
    }
    w.stationCdi().showCursorStation(path, station);
}
void MainWindow::CursorPort::clearSelectedStation()
{
    // An empty path together with a NaN station stands for "nothing selected".
    w.stationCdi().show(QString(), std::nan(""));
}
ui::CursorBridgeServer* MainWindow::CursorPort::cursorBridge() const { return w.cursorBridge().cursorBridgeServer(); }
// Publishing is held back in one case only: the option to publish when active is on and this
// window is not the active one. With the option off, an inactive window may publish too.
bool MainWindow::CursorPort::bridgePublishAllowed() const
{
    return !w.cursorBridge().cursorBridgePublishWhenActive() || w.isActiveWindow();
}
QString MainWindow::CursorPort::cursorBridgeSessionId() const { return w.cursorBridge().cursorBridgeSessionId(); }
QString MainWindow::CursorPort::projectCoordinateReference() const { return w.titleStatus().projectCoordinateReference(); }
void MainWindow::CursorPort::rebuildLineGeometry() { w.lineGeometry().rebuildLineGeometryCache(); }

// --- Shared cursor ----------------------------------------------------------------------------

void MainWindow::resetLinkedCursor()
{
    // The shared state and the cursor services are cleared first, then each view that may still
    // draw a marker.
    d->m_sharedCursor->reset();
    d->m_stationCdi->clearCursorStation();
    d->m_neighbours.cursor->clearCursor();
    d->m_neighbours.sections->clearSectionCursorMarkers();
    d->m_cursorPort->clearDigitisingCursorLabels();
    d->m_cursorPort->clearSelectedStation();
    // The window is checked here because the port's setPlanMapLinkedCursor would use the pointer
    // without a check.
    if (viewFeeds().planMapWindow())
        viewFeeds().planMapWindow()->setLinkedCursorPosition(std::nullopt);
    if (viewFeeds().tilvaneWindow())
        viewFeeds().tilvaneWindow()->showLinkedCursor(std::nullopt);
    // These setters take plain doubles, so NaN stands for "no position"; zero would be a real
    // station or coordinate. Unlike moveLinkedPlotCursors, the reset also reaches hidden windows,
    // so none shows an old cursor when it is opened again.
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (viewFeeds().profileWindow())
        viewFeeds().profileWindow()->setLinkedCursor(none, none, none);
    if (viewFeeds().linePlotWindow())
        viewFeeds().linePlotWindow()->setCursorStation(none);
}

void MainWindow::setLinkedCursorOnPlots(double station, double east, double north, double rl)
{
    d->m_sharedCursor->setLinkedCursorOnPlots(station, east, north, rl);
}

// Wraps a plan map position in a payload and hands it to the cursor services, marked with the plan
// map as its source.
void MainWindow::publishPlanMapCursor(const QString& linePath, const QString& lineName, double station, double rl,
                                      const std::optional<QPointF>& mapPoint)
{
    CursorPayload payload;
    payload.kind = int(CursorSource::PlanMap);
    payload.sourcePath = linePath;
    payload.lineName = lineName;
    payload.station = station;
    payload.rl = rl;
    // Without a map point, east and north keep the payload's own defaults; they are not derived
    // from the station.
    if (mapPoint) {
        payload.east = mapPoint->x();
        payload.north = mapPoint->y();
    }
    d->m_neighbours.cursor->publishCursor(*this, payload);
}

// --- Cursor bridge ----------------------------------------------------------------------------

