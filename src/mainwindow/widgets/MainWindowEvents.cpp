// Alignment of the stacked views, window events, splitter styling and layout diagnostics.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowViewRefresh.h"
#include "mainwindow/widgets/WindowSectionHistogram.h"
#include "mainwindow/widgets/WindowControlColumns.h"
#include "mainwindow/widgets/WindowCommandModules.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewFeeds.h"
#include "mainwindow/widgets/MainWindowState.h"
#include "mainwindow/commands/AuxiliaryTableCommands.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"
#include "ui/common/widgets/HistogramWidget.h"

#include "core/EnvFlag.h"
#include "core/PerfLog.h"
#include "mainwindow/ShellLayout.h"
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"
#include "ui/common/widgets/ThemedIconButtons.h"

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
constexpr const char* kHoverFilterInstalled = "qirSplitHoverFilterInstalled";

bool isPaletteEvent(QEvent::Type type)
{
    return type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange || type == QEvent::StyleChange
           || type == QEvent::ThemeChange;
}

}  // namespace



void MainWindow::scheduleLinePlotRefresh()
{
    if (!d->m_neighbours.views->linePlotWindowExists() || (d->m_shell.linePlotPanel && !d->m_shell.linePlotPanel->isVisible()))
        return;
    if (!d->m_linePlotRefreshTimer) {
        d->m_linePlotRefreshTimer = new QTimer(this);
        d->m_linePlotRefreshTimer->setSingleShot(true);
        d->m_linePlotRefreshTimer->setInterval(60);
        connect(d->m_linePlotRefreshTimer, &QTimer::timeout, this, [this] { d->m_neighbours.views->refreshLinePlotData(); });
        connect(d->m_linePlotRefreshTimer, &QTimer::timeout, this, &MainWindow::dismissStartupOverlayWhenSettled,
                Qt::QueuedConnection);
    }
    d->m_linePlotRefreshTimer->start();
}

void MainWindow::dismissStartupOverlayWhenSettled()
{
    // The docking workspace's state counts as restored until the workspace exists.
    if (!d->m_startupOverlay || d->m_projectMemoryReleased)
        return;
    const mainwindow::ProjectLoadState load = d->m_neighbours.projectLoad->state();
    if (!isVisible() || !load.firstLoadCompleted || load.loadRunning || load.lineLoadsPending
        || (d->m_visibleLinesTimer && d->m_visibleLinesTimer->isActive())
        || (d->m_linePlotRefreshTimer && d->m_linePlotRefreshTimer->isActive()) || d->m_neighbours.sections->renderInFlight())
        return;
    if (const auto slot = d->m_neighbours.sections->firstPopulatedSlot())
        d->m_neighbours.sections->applySectionStationRange(slot->viewRect);
    // The alignment needs the plots' layout, not their drawing: a survey's profile takes a tenth
    // of a second or more to draw, and each plot is drawn once afterwards.
    const QList<QCustomPlot*> plots =
        d->m_shell.centerSplitter ? d->m_shell.centerSplitter->findChildren<QCustomPlot*>() : QList<QCustomPlot*>();
    for (int pass = 0; pass < 2; ++pass) {
        for (QCustomPlot* plot : plots) {
            if (plot->isVisible())
                ui::layOutPlot(*plot);
        }
        shellPanels().alignSidePanels();
    }
    for (QCustomPlot* plot : plots) {
        if (plot->isVisible())
            plot->replot(QCustomPlot::rpQueuedReplot);
    }
    d->m_startupOverlay->hide();
    d->m_startupOverlay->deleteLater();
    d->m_startupOverlay = nullptr;
}

void MainWindow::positionStartupOverlay()
{
    if (!d->m_startupOverlay || !d->m_shell.container || !d->m_shell.centerSplitter)
        return;
    d->m_startupOverlay->setGeometry(
        QRect(d->m_shell.centerSplitter->mapTo(d->m_shell.container, QPoint(0, 0)), d->m_shell.centerSplitter->size()));
    d->m_startupOverlay->raise();
}

bool MainWindow::event(QEvent* event)
{
    if (isPaletteEvent(event->type())) {
        commandModules().auxiliaryTable().resetPalette();
        ui::handleThemeChangeEvent(this, event);
        controlColumns().applyAnnotationTypeTablePalette();
        applySplitterStyle();
        d->m_neighbours.sections->applySectionBackgroundColours();
        commandModules().auxiliaryTable().styleHeader();
        controlColumns().styleAnnotationTypeTableHeader();
    } else {
        ui::handleThemeChangeEvent(this, event);
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    d->m_menuBarLineSelector.filterGeometryEvent(watched, event);
    if (watched == d->m_shell.centerSplitter && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
        positionStartupOverlay();
    if (type == QEvent::Show) {
        if (watched == d->m_shell.sectionPanel) {
            QTimer::singleShot(0, &viewRefresh(), &mainwindow::WindowViewRefresh::scheduleVisibleLinesUpdate);
        } else if (watched == d->m_shell.profilePanel) {
            QTimer::singleShot(0, this, [this] {
                viewRefresh().scheduleVisibleLinesUpdate();
                viewFeeds().feedProfileWindow();
            });
        } else if (watched == d->m_shell.linePlotPanel) {
            QTimer::singleShot(0, &viewRefresh(), &mainwindow::WindowViewRefresh::scheduleVisibleLinesUpdate);
            scheduleLinePlotRefresh();
        } else if (controlColumns().controlColumn() && watched == controlColumns().controlColumn()->histogram) {
            QTimer::singleShot(0, &sectionHistogram(), &mainwindow::WindowSectionHistogram::refreshSectionHistogramPanel);
        }
    }
    if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->property(kHoverTarget).toBool()) {
        if (type == QEvent::Enter || type == QEvent::HoverEnter) {
            const QColor highlight = palette().color(QPalette::Highlight);
            widget->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4); border: none;")
                                      .arg(highlight.red())
                                      .arg(highlight.green())
                                      .arg(highlight.blue())
                                      .arg(120));
        } else if (type == QEvent::Leave || type == QEvent::HoverLeave) {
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
    if (d->m_alignmentOverlay) {
        d->m_alignmentOverlay->setGeometry(rect());
        d->m_alignmentOverlay->raise();
    }
    shellPanels().schedulePanelAlignment();
    QTimer::singleShot(0, &shellPanels(), &mainwindow::WindowShellPanels::balanceCenterPanels);
}

void MainWindow::applySplitterStyle()
{
    if (d->m_stylingSplitters)
        return;
    d->m_stylingSplitters = true;
    const QString sheet = mainwindow::withSplitterStyleBlock(styleSheet(), mainwindow::splitterStyleBlock(palette()));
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
    for (QSplitter* splitter : findChildren<QSplitter*>()) {
        splitter->setHandleWidth(mainwindow::splitHandleWidth(splitter->property("qirSplitHandleWidth")));
        splitter->setOpaqueResize(false);
        for (int i = 1; i < splitter->count(); ++i) {
            QSplitterHandle* handle = splitter->handle(i);
            handle->setCursor(splitter->orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
            mark(handle);
        }
    }
    // Dock separators are covered by the window's separator rule; the docking workspace adds none.
    d->m_stylingSplitters = false;
}

void MainWindow::logStartupLayoutStage(const QString& stage)
{
    if (!d->m_startupLayoutLogging)
        return;
    if (d->m_startupLayoutStageCount >= mainwindow::kMaxLayoutStages) {
        d->m_startupLayoutLogging = false;
        return;
    }
    mainwindow::LayoutStageSnapshot s;
    s.stage = stage;
    s.count = ++d->m_startupLayoutStageCount;
    s.windowVisible = isVisible();
    s.windowWidth = width();
    s.windowHeight = height();
    s.leftCollapsed = shellPanels().leftPanelCollapsed();
    s.rightCollapsed = shellPanels().rightPanelCollapsed();
    if (d->m_shell.centerSplitter) {
        s.centerVisible = d->m_shell.centerSplitter->isVisible();
        s.centerWidth = d->m_shell.centerSplitter->width();
        s.centerHeight = d->m_shell.centerSplitter->height();
    }
    auto hostVisible = [](const QWidget* host) { return host ? std::optional<bool>(host->isVisible()) : std::nullopt; };
    s.profileHostVisible = hostVisible(d->m_shell.profilePanel);
    s.sectionHostVisible = hostVisible(d->m_shell.sectionPanel);
    s.linePlotHostVisible = hostVisible(d->m_shell.linePlotPanel);
    s.profileWindow = d->m_neighbours.views->profileWindowExists() && d->m_neighbours.views->profileWindowVisible();
    s.linePlotWindow = d->m_neighbours.views->linePlotWindowExists() && d->m_neighbours.views->linePlotWindowVisible();
    if (const auto slot = d->m_neighbours.sections->firstPopulatedSlot()) {
        const QRectF view = slot->viewRect.normalized();
        s.view = mainwindow::LayoutStageSnapshot::View{view.isValid(), view.left(),       view.right(), view.top(),
                                                       view.bottom(),  slot->insetLeft, slot->insetRight};
    }
    perf::logEvent(QStringLiteral("ui.startup.layout"), mainwindow::layoutStageFields(s));
}

void MainWindow::installAlignmentDiagnosticOverlay()
{
    if (!envFlag("TESSARON_ALIGNMENT_GRID", false))
        return;
    const int minor = AlignmentDiagnosticOverlay::spacingFromEnvironment("TESSARON_ALIGNMENT_GRID_MINOR", 200);
    const int major = AlignmentDiagnosticOverlay::spacingFromEnvironment("TESSARON_ALIGNMENT_GRID_MAJOR", 400);
    d->m_alignmentOverlay = new AlignmentDiagnosticOverlay(minor, major, this);
    d->m_alignmentOverlay->show();
    d->m_alignmentOverlay->setGeometry(rect());
    d->m_alignmentOverlay->raise();
}
