/*
 * Embeds a ProfileWindow in the view that the main window docks and passes traffic both ways.
 * Calls on the view go straight down to the window, and the window's signals come back up as the
 * view's signals of the same name. The view keeps no profile state of its own, only the window
 * pointer, which the constructor sets before any other method can use it.
 */
#include "mainwindow/widgets/ProfileWindowView.h"

#include "views/widgets/ProfileWindow.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QVBoxLayout>

#include <limits>

namespace mainwindow {

// Chooses the base constructor that takes NoStandIn, then fills the view with a real window laid
// out edge to edge.
ProfileWindowView::ProfileWindowView(QWidget* parent) : ProfileView(parent, NoStandIn{})
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_window = new ProfileWindow(this);
    // Embedded: closing the view must not delete the window under it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Qt::Widget drops any top-level window type, so the profile shows as a child inside the
    // layout instead of as a separate window.
    m_window->setWindowFlags(Qt::Widget);
    layout->addWidget(m_window);
    // Signal to signal connections: listeners attach to the view and need not know the window.
    connect(m_window, &ProfileWindow::tauSettingsEdited, this, &ProfileView::tauSettingsEdited);
    connect(m_window, &ProfileWindow::hoverStatusChanged, this, &ProfileView::hoverStatusChanged);
    connect(m_window, &ProfileWindow::statusMessageRequested, this, &ProfileView::statusMessageRequested);
    connect(m_window, &ProfileWindow::stationRangeChanged, this, &ProfileView::stationRangeChanged);
    connect(m_window, &ProfileWindow::lineSelectionRequested, this, &ProfileView::lineSelectionRequested);
    connect(m_window, &ProfileWindow::geometryChanged, this, &ProfileView::geometryChanged);
    connect(m_window, &ProfileWindow::plotAreaGeometryChanged, this, &ProfileView::plotAreaGeometryChanged);
    connect(m_window, &ProfileWindow::windowClosed, this, &ProfileView::windowClosed);
}

void ProfileWindowView::setLineSelectorVisible(bool visible)
{
    m_window->setLineSelectorVisible(visible);
}

void ProfileWindowView::setDecayPlotAvailable(bool available)
{
    m_window->setDecayPlotAvailable(available);
}

QWidget* ProfileWindowView::takeLeftPanel()
{
    return m_window->takeLeftPanel();
}

QWidget* ProfileWindowView::takeDecayPlotPanel()
{
    return m_window->takeDecayPanel();
}

// The window's call takes a fourth number that this interface does not carry, so NaN is passed to
// mark it as absent.
void ProfileWindowView::setLinkedCursor(double station, double east, double north)
{
    m_window->setLinkedCursor(station, east, north, std::numeric_limits<double>::quiet_NaN());
}

void ProfileWindowView::updateStationReadout()
{
    m_window->updateStationReadout();
}

void ProfileWindowView::rebuildPlots()
{
    m_window->refreshPlots();
}

void ProfileWindowView::handleDecayAnalysisPreviewChanged()
{
    m_window->handleDecayAnalysisPreviewChanged();
}

QList<ui::ProfileLegendEntry> ProfileWindowView::legendEntries() const
{
    return m_window->legendEntries();
}

// The factory's profile entry point is defined here, which keeps the concrete class out of the
// callers' sight.
ProfileView* ViewWindowFactory::createProfile(QWidget* parent) { return new ProfileWindowView(parent); }

ui::WorkspaceCursorView ProfileWindowView::cursorView()
{
    return m_window->cursorView();
}

}  // namespace mainwindow
