// The shell's calls into the window's view windows: the profile, line plot, grid window and plan map.
#include "mainwindow/widgets/WindowViewWindows.h"

#include "mainwindow/widgets/LinePlotWindowView.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/PlanMapWindowView.h"
#include "mainwindow/widgets/ProfileWindowView.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "views/lineplot/widgets/LinePlotWindow.h"
#include "views/widgets/PlanMapWindow.h"
#include "views/widgets/ProfileWindow.h"

namespace mainwindow {

void WindowViewWindows::ensureProfileWindow()
{
    // m_window is null until attach has been called, and the call then does nothing. Whether a
    // window has to be made is left to the view feeds, so repeated calls take the same path.
    if (m_window)
        m_window->viewFeeds().ensureProfileWindow();
}

void WindowViewWindows::ensureLinePlotWindow()
{
    if (m_window)
        m_window->viewFeeds().ensureLinePlotWindow();
}

bool WindowViewWindows::profileWindowExists() const { return m_window && m_window->viewFeeds().profileWindow(); }

bool WindowViewWindows::profileWindowVisible() const
{
    // The existence test comes first and ends the expression when it fails, so the pointer is
    // dereferenced only when both the main window and the profile view are there.
    return profileWindowExists() && m_window->viewFeeds().profileWindow()->isVisible();
}

bool WindowViewWindows::linePlotWindowExists() const { return m_window && m_window->viewFeeds().linePlotWindow(); }

bool WindowViewWindows::linePlotWindowVisible() const
{
    return linePlotWindowExists() && m_window->viewFeeds().linePlotWindow()->isVisible();
}

void WindowViewWindows::refreshLinePlotData()
{
    if (m_window)
        m_window->viewFeeds().refreshLinePlotData();
}

namespace {

// Steps from the view held by the feeds to the ProfileWindow inside it. qobject_cast yields null
// for a null pointer and for a view of another class, so callers have a single null to test
// whether the main window, the view or the expected kind of view is lacking.
ProfileWindow* programProfile(const MainWindow* window)
{
    auto* view = window ? qobject_cast<ProfileWindowView*>(window->viewFeeds().profileWindow()) : nullptr;
    return view ? view->profileWindow() : nullptr;
}

LinePlotWindow* programLinePlot(const MainWindow* window)
{
    auto* view = window ? qobject_cast<LinePlotWindowView*>(window->viewFeeds().linePlotWindow()) : nullptr;
    return view ? view->linePlotWindow() : nullptr;
}

}  // namespace

QRect WindowViewWindows::profilePlotAreaGlobalRect() const
{
    const ProfileWindow* profile = programProfile(m_window);
    // Without a profile the result is a null rectangle, which a caller can recognise with isNull.
    // The conversion rounds fractional edges to whole pixels.
    return profile ? profile->plotAreaGlobalRect().toRect() : QRect();
}

QRect WindowViewWindows::linePlotAreaGlobalRect() const
{
    const LinePlotWindow* plot = programLinePlot(m_window);
    return plot ? plot->plotAreaGlobalRect().toRect() : QRect();
}

void WindowViewWindows::setProfileStationRange(double first, double last)
{
    if (ProfileWindow* profile = programProfile(m_window))
        profile->setStationRange(first, last);
}

void WindowViewWindows::setLinePlotStationRange(double first, double last)
{
    // The range goes to the hosting view and not through programLinePlot, so it does not depend on
    // the view being a LinePlotWindowView.
    if (m_window && m_window->viewFeeds().linePlotWindow())
        m_window->viewFeeds().linePlotWindow()->setStationRange(first, last);
}

void WindowViewWindows::setDecayPlotAvailable(bool available)
{
    if (m_window && m_window->viewFeeds().profileWindow())
        m_window->viewFeeds().profileWindow()->setDecayPlotAvailable(available);
}

void WindowViewWindows::setProfileCdiColourMapping(const QList<QRgb>& table, int displayType, double minimum,
                                                   double maximum, bool usable)
{
    if (ProfileWindow* profile = programProfile(m_window))
        profile->setSectionColourScale(table, displayType, minimum, maximum, usable);
}

void WindowViewWindows::setLinePlotHorizontalInsets(int left, int right)
{
    // With no line plot the margins are dropped. Nothing here keeps them for a window made later.
    if (LinePlotWindow* plot = programLinePlot(m_window))
        plot->setPlotMargins(left, right);
}

bool WindowViewWindows::gridWindowVisible() const
{
    return m_window && m_window->viewFeeds().tilvaneWindow() && m_window->viewFeeds().tilvaneWindow()->isVisible();
}

void WindowViewWindows::ensureGridWindowInitialised()
{
    if (!m_window)
        return;
    // The order matters: the grid window has to exist before its deferred load can be started on
    // it.
    m_window->viewFeeds().ensureTilvaneWindow();
    m_window->viewFeeds().tilvaneWindow()->runDeferredStartupLoad();
}

bool WindowViewWindows::gridWindowLoading() const
{
    return m_window && m_window->viewFeeds().tilvaneWindow() && m_window->viewFeeds().tilvaneWindow()->recordsLoading();
}

void WindowViewWindows::setGridFlightPaths(const QList<Polyline>& paths)
{
    if (m_window && m_window->viewFeeds().tilvaneWindow())
        m_window->viewFeeds().tilvaneWindow()->setFlightPaths(paths);
}

void WindowViewWindows::setGridViewedRanges()
{
    // collectViewedRanges is reached only after both tests, so no ranges are gathered when there
    // is no grid to draw them.
    if (m_window && m_window->viewFeeds().tilvaneWindow())
        m_window->viewFeeds().tilvaneWindow()->setViewedRanges(m_window->neighbours().sections->collectViewedRanges());
}

namespace {

PlanMapWindow* programPlanMap(const MainWindow* window)
{
    auto* view = window ? qobject_cast<PlanMapWindowView*>(window->viewFeeds().planMapWindow()) : nullptr;
    return view ? view->planMap() : nullptr;
}

}  // namespace

bool WindowViewWindows::planMapExists() const { return m_window && m_window->viewFeeds().planMapWindow(); }

bool WindowViewWindows::planMapVisible() const { return planMapExists() && m_window->viewFeeds().planMapWindow()->isVisible(); }

bool WindowViewWindows::planMapHasSamples() const
{
    const PlanMapWindow* map = programPlanMap(m_window);
    // False has two meanings: there is no map, or the map holds no samples. A caller that needs to
    // tell them apart also asks planMapExists.
    return map && !map->samples().isEmpty();
}

void WindowViewWindows::setProjectCoordinateReference(const QString& text)
{
    if (planMapExists())
        m_window->viewFeeds().planMapWindow()->setProjectCoordinateReference(text);
}

void WindowViewWindows::setPlanMapViewedRanges(const QList<Polyline>& ranges)
{
    if (PlanMapWindow* map = programPlanMap(m_window))
        map->setViewedRanges(ranges);
}

void WindowViewWindows::reloadXyzTileSettings()
{
    if (PlanMapWindow* map = programPlanMap(m_window))
        map->reloadXyzServers();
}

void WindowViewWindows::setPlanMapBusyMessage(bool visible, const QString& text)
{
    // The message is sent whether or not the map is visible; only existence counts, so a message
    // can also be taken down while the map is hidden.
    if (planMapExists())
        m_window->viewFeeds().planMapWindow()->setBusyMessage(visible, text);
}

void WindowViewWindows::setPlanMapRasterOverlayHidden(bool hidden)
{
    if (PlanMapWindow* map = programPlanMap(m_window))
        map->setRasterOverlayHidden(hidden);
}

void WindowViewWindows::updateDigitisedPlanLine(const QString& lineKey, int surface)
{
    // The view is checked before buildDigitisedLineSamples runs, so the samples of a line are
    // built only when there is a map view to take them. The line key selects both what is built
    // and what is replaced.
    auto* view = m_window ? qobject_cast<PlanMapWindowView*>(m_window->viewFeeds().planMapWindow()) : nullptr;
    if (!view)
        return;
    view->planMap()->replaceLineSamples(lineKey, m_window->buildDigitisedLineSamples(lineKey, surface));
}

}  // namespace mainwindow
