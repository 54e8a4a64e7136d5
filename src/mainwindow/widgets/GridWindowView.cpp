/*
 * Embeds a Tilvane window in a grid view, so the main window can work with it through the general
 * view interface. The constructor creates the inner window, fits it into the layout and passes its
 * signals on as the view's own. Calls in the other direction are forwarded, with the tool panel
 * layout going through shared helpers that work on the inner window's panels. The inner window is
 * created once and not replaced, so the methods use it without a null check.
 */
#include "mainwindow/widgets/GridWindowView.h"

#include "grid/widgets/TilvaneWindow.h"
#include "ui/dock/AutoHidePanels.h"

#include <QVBoxLayout>

namespace mainwindow {

GridWindowView::GridWindowView(QWidget* parent, core::SpatialOverlayModel* overlays,
                               planmap::SpatialOverlaySource* reader)
    : GridView(parent, NoStandIn{})
{
    setWindowTitle(tr("Grid"));
    auto* layout = new QVBoxLayout(this);
    // No margins, so the inner window fills the view to its edges.
    layout->setContentsMargins(0, 0, 0, 0);
    m_window = new TilvaneWindow(TilvaneWindow::dockedOptions(overlays, reader), this);
    // Qt::Widget takes away top-level window flags, so the inner window is laid out as a child
    // instead of opening as a window of its own.
    m_window->setWindowFlags(Qt::Widget);
    m_window->setObjectName(QStringLiteral("TilvaneWindowBody"));
    layout->addWidget(m_window);

    // Signals are connected to signals, so listeners attach to the view alone and receive the
    // arguments unchanged.
    connect(m_window, &TilvaneWindow::recordLoadingFinished, this, &GridView::recordLoadingFinished);
    connect(m_window, &TilvaneWindow::cursorPositionChanged, this, &GridView::cursorPositionChanged);
    connect(m_window, &TilvaneWindow::viewRectChanged, this, &ToolPanelView::viewRectChanged);
    connect(m_window, &TilvaneWindow::sampleActivated, this, &ToolPanelView::sampleActivated);
    connect(m_window, &TilvaneWindow::drillingSetupRequested, this, &ToolPanelView::drillingSetupRequested);
    connect(m_window, &TilvaneWindow::drillingHoleActivated, this, &ToolPanelView::drillingHoleActivated);
    connect(m_window, &TilvaneWindow::drillingDesignPointActivated, this, &ToolPanelView::drillingDesignPointActivated);
    connect(m_window, &TilvaneWindow::drillingDesignHoleDragged, this, &ToolPanelView::drillingDesignHoleDragged);
}

bool GridWindowView::isLeftPanelVisible() const { return m_window->isLeftPanelOpen(); }

void GridWindowView::setLeftPanelVisible(bool visible)
{
    // The state is asked of the inner window rather than kept here. Returning when nothing changes
    // also keeps leftPanelVisibilityChanged from being emitted for a repeated request.
    if (isLeftPanelVisible() == visible)
        return;
    m_window->setLeftPanelVisible(visible);
    emit leftPanelVisibilityChanged(visible);
}

// The bytes are meant for restoreToolState, which applies them to the same set of panels and
// passes on whether that worked.
QByteArray GridWindowView::saveToolState() const { return saveToolPanels(m_window->toolPanels()); }

bool GridWindowView::restoreToolState(const QByteArray& state) { return restoreToolPanels(m_window->toolPanels(), state); }

void GridWindowView::restoreDefaultToolState() { restoreDefaultToolPanels(m_window->toolPanels()); }

void GridWindowView::setToolsAutoHide(bool enabled) { setToolPanelsAutoHide(m_window->toolPanels(), enabled); }

void GridWindowView::restoreViewRect(const std::optional<QRectF>& rect)
{
    // Without a stored rectangle the inner window keeps the view it has.
    if (rect)
        m_window->requestViewRect(*rect);
}

void GridWindowView::setDesignPlacementMode(bool enabled) { m_window->setDesignPlacementMode(enabled); }

void GridWindowView::setDrillingDesignPath(const QString& path) { m_window->setSelectedDesignedHole(path); }

void GridWindowView::showLinkedCursor(const std::optional<QPointF>& position)
{
    m_window->showLinkedCursor(position);
}

bool GridWindowView::updatesProfileOnHover() const { return m_window->updatesProfileOnHover(); }

void GridWindowView::saveAutoHideState() { m_window->saveAutoHideState(); }

void GridWindowView::runDeferredStartupLoad() { m_window->ensureInitialised(); }

bool GridWindowView::recordsLoading() const { return m_window->isHydrationBusy(); }

void GridWindowView::setFlightPaths(const QList<QList<QPointF>>& paths) { m_window->setFlightPathPolylines(paths); }

void GridWindowView::setViewedRanges(const QList<QList<QPointF>>& ranges)
{
    m_window->setViewedRangePolylines(ranges);
}

void GridWindowView::setAnnotationPoints(const QList<QPointF>& points, const QStringList& labels)
{
    m_window->setAnnotationPoints(points, labels);
}

void GridWindowView::setAnnotationLinks(const QList<QList<QPointF>>& links) { m_window->setAnnotationLinks(links); }

void GridWindowView::setAnnotationStyle(double size, const QColor& colour)
{
    m_window->setAnnotationStyle(size, colour);
}

void GridWindowView::setDrillingSource(planmap::DrillingSource* source) { m_window->setDrillingSource(source); }

void GridWindowView::flushGridRecordSettings() { m_window->flushGridRecordSettings(); }

void GridWindowView::cancelGridRecordSave() { m_window->cancelGridRecordSave(); }

// The view belongs to the given parent widget; with a null parent the caller has to delete it.
GridView* ViewWindowFactory::createGrid(QWidget* parent, core::SpatialOverlayModel* overlays,
                                        planmap::SpatialOverlaySource* reader)
{
    return new GridWindowView(parent, overlays, reader);
}

}  // namespace mainwindow
