// Alignment of the stacked views, window events, splitter styling and layout diagnostics.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/widgets/WindowShutdown.h"
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/commands/MainWindowLeftColumn.h"
#include "ui/common/widgets/HistogramWidget.h"

#include "mainwindow/ShellLayout.h"
#include "ui/common/widgets/ThemedIconButtons.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>

#include "ui/common/widgets/QPlotWidget.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr const char* kHoverTarget = "qirSplitHoverTarget";
// Remembers on the widget itself that the filter is installed, so restyling the same handle later
// only renews its colours.
constexpr const char* kHoverFilterInstalled = "qirSplitHoverFilterInstalled";

// The events after which colours already written into style sheets or tables no longer match the
// palette.
bool isPaletteEvent(QEvent::Type type)
{
    return type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange || type == QEvent::StyleChange
           || type == QEvent::ThemeChange;
}

}  // namespace

bool MainWindow::event(QEvent* event)
{
    if (isPaletteEvent(event->type())) {
        // The table's own palette is reset before the theme handler runs, and its header is styled
        // after it, when the new colours are in place.
        commandModules().auxiliaryTable().resetPalette();
        ui::handleThemeChangeEvent(this, event);
        controlColumns().right().applyAnnotationTypeTablePalette();
        // Setting the window's style sheet raises another StyleChange, which enters this method
        // again; the flag in applySplitterStyle ends that loop.
        applySplitterStyle();
        d->m_neighbours.sections->applySectionBackgroundColours();
        commandModules().auxiliaryTable().styleHeader();
        controlColumns().right().styleAnnotationTypeTableHeader();
    } else {
        ui::handleThemeChangeEvent(this, event);
    }
    return QMainWindow::event(event);
}

// Watches the panels and splitter handles without consuming anything: every event goes on to the
// base class, whichever branch has handled it.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    d->m_menuBarLineSelector.filterGeometryEvent(watched, event);
    if (watched == shellPanels().fixedShell().centerSplitter && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
        startup().positionStartupOverlay();
    if (type == QEvent::Show) {
        if (watched == shellPanels().fixedShell().sectionPanel) {
            // A zero timer runs once control is back in the event loop, so the update sees the
            // panel after its show event is done and not in the middle of it.
            QTimer::singleShot(0, &viewRefresh(), &mainwindow::WindowViewRefresh::scheduleVisibleLinesUpdate);
        } else if (watched == shellPanels().fixedShell().profilePanel) {
            QTimer::singleShot(0, this, [this] {
                viewRefresh().scheduleVisibleLinesUpdate();
                viewFeeds().feedProfileWindow();
            });
        } else if (watched == shellPanels().fixedShell().linePlotPanel) {
            QTimer::singleShot(0, &viewRefresh(), &mainwindow::WindowViewRefresh::scheduleVisibleLinesUpdate);
            viewRefresh().scheduleLinePlotRefresh();
        } else if (controlColumns().left().controlColumn() && watched == controlColumns().left().controlColumn()->histogram) {
            QTimer::singleShot(0, &sectionHistogram(), &mainwindow::WindowSectionHistogram::refreshSectionHistogramPanel);
        }
    }
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->property(kHoverTarget).toBool()) {
        if (type == QEvent::Enter || type == QEvent::HoverEnter) {
            const QColor highlight = palette().color(QPalette::Highlight);
            // The tint is the highlight colour at alpha 120 of 255, a little under half opaque, so
            // the theme's colour stays recognisable without being solid.
            widget->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4); border: none;")
                                      .arg(highlight.red())
                                      .arg(highlight.green())
                                      .arg(highlight.blue())
                                      .arg(120));
        } else if (type == QEvent::Leave || type == QEvent::HoverLeave) {
            // Has to give the same style as applySplitterStyle, or a handle would look different
            // after its first hover.
            widget->setStyleSheet(
                QStringLiteral("background: %1; border: none;").arg(mainwindow::splitterHandleColour(palette())));
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    d->m_menuBarLineSelector.layout();
    startup().placeAlignmentOverlay();
    shellPanels().schedulePanelAlignment();
    // Deferred so that the centre panels are balanced after the layout has dealt with the new
    // window size.
    QTimer::singleShot(0, &shellPanels(), &mainwindow::WindowShellPanels::balanceCenterPanels);
}

void MainWindow::applySplitterStyle()
{
    if (d->m_stylingSplitters)
        return;
    d->m_stylingSplitters = true;
    const QString sheet = mainwindow::withSplitterStyleBlock(styleSheet(), mainwindow::splitterStyleBlock(palette()));
    // Setting a style sheet restyles the window and its children, so it is skipped when the text
    // is unchanged.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
    const QString handleStyle =
        QStringLiteral("background: %1; border: none;").arg(mainwindow::splitterHandleColour(palette()));
    auto mark = [this, &handleStyle](QWidget* widget) {
        widget->setAttribute(Qt::WA_Hover);
        widget->setMouseTracking(true);
        widget->setStyleSheet(handleStyle);
        widget->setProperty(kHoverTarget, true);
        if (!widget->property(kHoverFilterInstalled).toBool()) {
            widget->installEventFilter(this);
            widget->setProperty(kHoverFilterInstalled, true);
        }
    };
    // Looks up the splitters at each call, so one added later is styled at the next call. The
    // handle width can be set per splitter through its property.
    for (QSplitter* splitter : findChildren<QSplitter*>()) {
        splitter->setHandleWidth(mainwindow::splitHandleWidth(splitter->property("qirSplitHandleWidth")));
        // The panes take their new size when the handle is released, which spares the plots a
        // redraw for every step of the drag.
        splitter->setOpaqueResize(false);
        // Starts at 1 because Qt keeps handle 0 hidden: a splitter with three panes has the usable
        // handles 1 and 2.
        for (int i = 1; i < splitter->count(); ++i) {
            QSplitterHandle* handle = splitter->handle(i);
            handle->setCursor(splitter->orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
            mark(handle);
        }
    }
    // Dock separators are covered by the window's separator rule; the docking workspace adds none.
    d->m_stylingSplitters = false;
}


void MainWindow::closeEvent(QCloseEvent* event)
{
    // The base handler is not called, so accepting or refusing the close is left to handleClose.
    shutdown().handleClose(event);
}

// The start-up overlay goes once the first load, the visible lines, the line plot and the section
// renders have settled; the plots are laid out and the side panels aligned first.
namespace mainwindow {

// Returns without effect while anything is still pending, so it has to be called again after each
// piece of work that ends. Once the overlay is gone, further calls do nothing.
void WindowStartupOverlay::dismissStartupOverlayWhenSettled()
{
    // The docking workspace's state counts as restored until the workspace exists.
    if (!m_startupOverlay || m_window.shutdown().projectMemoryReleased())
        return;
    const mainwindow::ProjectLoadState load = m_window.neighbours().projectLoad->state();
    if (!m_window.isVisible() || !load.firstLoadCompleted || load.loadRunning || load.lineLoadsPending
        || m_window.viewRefresh().visibleLinesPending()
        || m_window.viewRefresh().linePlotRefreshPending() || m_window.neighbours().sections->renderInFlight())
        return;
    // The alignment needs the plots' layout, not their drawing: a survey's profile takes a tenth
    // of a second or more to draw, and only a plot the alignment moved or resized is drawn again.
    const QList<QCustomPlot*> plots =
        m_window.centerPanelsSplitter() ? m_window.centerPanelsSplitter()->findChildren<QCustomPlot*>() : QList<QCustomPlot*>();
    // Taken before anything moves, in the same order as plots, so that index i below compares a
    // plot with its own earlier frame.
    QList<ui::PlotFrame> framesBefore;
    framesBefore.reserve(plots.size());
    for (const QCustomPlot* plot : plots)
        framesBefore.append(ui::plotFrame(*plot));
    if (const auto slot = m_window.neighbours().sections->firstPopulatedSlot())
        m_window.neighbours().sections->applySectionStationRange(slot->viewRect);
    // Aligning the side panels can change the plots' sizes, so the second pass lays them out at
    // those sizes and aligns once more.
    for (int pass = 0; pass < 2; ++pass) {
        for (QCustomPlot* plot : plots) {
            if (plot->isVisible())
                ui::layOutPlot(*plot);
        }
        m_window.shellPanels().alignSidePanels();
    }
    for (qsizetype i = 0; i < plots.size(); ++i) {
        if (plots[i]->isVisible() && ui::plotFrame(*plots[i]) != framesBefore[i])
            plots[i]->replot(QCustomPlot::rpQueuedReplot);
    }
    m_startupOverlay->hide();
    m_startupOverlay->deleteLater();
    // The object itself lives until the event loop deletes it; clearing the pointer now keeps a
    // second call from dismissing it again.
    m_startupOverlay = nullptr;
}

}  // namespace mainwindow
