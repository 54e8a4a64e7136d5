/*
 * Embeds a LinePlotWindow in a plain widget, so that the main window can place it like any other
 * view. Calls go down to the inner window and its signals are passed up unchanged.
 */
#include "mainwindow/widgets/LinePlotWindowView.h"

#include "views/lineplot/widgets/LinePlotWindow.h"
#include "maps/widgets/WorkspaceCursorView.h"

#include <QVBoxLayout>

namespace mainwindow {

LinePlotWindowView::LinePlotWindowView(QWidget* parent) : LinePlotView(parent, NoStandIn{})
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_window = new LinePlotWindow(this);
    // Closing only hides the inner window; deleting it would leave m_window dangling for the calls
    // below.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Makes it an ordinary child widget, not a separate top-level window, so the layout can hold
    // it.
    m_window->setWindowFlags(Qt::Widget);
    layout->addWidget(m_window);
    connect(m_window, &LinePlotWindow::stationRangeChanged, this, &LinePlotView::stationRangeChanged);
    connect(m_window, &LinePlotWindow::hoverStatusChanged, this, &LinePlotView::hoverStatusChanged);
    connect(m_window, &LinePlotWindow::plotAreaGeometryChanged, this, &LinePlotView::plotAreaGeometryChanged);
}

QWidget* LinePlotWindowView::takeLeftPanel()
{
    return m_window->takeLeftPanel();
}

void LinePlotWindowView::setStationRange(double left, double right)
{
    m_window->setStationRange(left, right);
}

void LinePlotWindowView::setCursorStation(double station)
{
    m_window->setCursorStation(station);
}

LinePlotView* ViewWindowFactory::createLinePlot(QWidget* parent) { return new LinePlotWindowView(parent); }

ui::WorkspaceCursorView LinePlotWindowView::cursorView()
{
    return m_window->cursorView();
}

}  // namespace mainwindow
