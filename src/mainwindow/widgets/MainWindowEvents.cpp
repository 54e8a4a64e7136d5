// Alignment of the stacked views, window events, splitter styling and layout diagnostics.
#include "mainwindow/widgets/MainWindow.h"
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

void MainWindow::schedulePanelAlignment()
{
    if (m_panelAlignTimerShort && m_panelAlignTimerLong) {
        m_panelAlignTimerShort->start();
        m_panelAlignTimerLong->start();
    }
}

void MainWindow::alignSidePanels()
{
    if (m_aligning)
        return;
    m_aligning = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_aligning};

    mainwindow::SectionPipelinePort& sections = *m_neighbours.sections;
    sections.syncStationRangeFromSections();
    if (!sections.firstPopulatedSlot())
        return;
    mainwindow::AlignmentMeasurement m;
    const mainwindow::ViewWindowsPort& views = *m_neighbours.views;
    m.profileWindow = views.profileWindowExists();
    m.profileVisible = m_shell.profilePanel && m_shell.profilePanel->isVisible();
    m.sectionVisible = m_shell.sectionPanel && m_shell.sectionPanel->isVisible();
    m.profileWindowVisible = views.profileWindowVisible();
    m.overlap = std::numeric_limits<double>::quiet_NaN();
    if (m_shell.profilePanel && m_shell.sectionPanel) {
        const QRect profile(m_shell.profilePanel->mapToGlobal(QPoint(0, 0)), m_shell.profilePanel->size());
        const QRect section(m_shell.sectionPanel->mapToGlobal(QPoint(0, 0)), m_shell.sectionPanel->size());
        const int smaller = std::min(profile.width(), section.width());
        double shared = std::min(profile.right() + 1, section.right() + 1) - std::max(profile.left(), section.left());
        if (shared < 1)
            shared = 0;
        m.overlap = smaller < 1 ? std::numeric_limits<double>::quiet_NaN() : shared / smaller;
        m.above = section.center().y() + 80 >= profile.center().y();
    }
    const bool ok = mainwindow::alignmentOk(m);
    bool insetsReset = !ok;
    if (ok) {
        const QRect profilePlot = views.profilePlotAreaGlobalRect();
        const QRect sectionPlot = sections.firstPopulatedSlot()->plotAreaGlobal;
        m.rectsValid = profilePlot.isValid() && sectionPlot.isValid();
        if (*m.rectsValid) {
            m.dL = profilePlot.left() - sectionPlot.left();
            m.dR = sectionPlot.right() - profilePlot.right();
            m.dC = profilePlot.center().x() - sectionPlot.center().x();
            insetsReset = true;
        }
    }
    sections.publishAlignmentReport(mainwindow::alignmentReport(m), insetsReset);
    if (insetsReset && views.linePlotWindowExists())
        m_neighbours.views->setLinePlotHorizontalInsets(0, 0);
}

void MainWindow::scheduleLinePlotRefresh()
{
    if (!m_neighbours.views->linePlotWindowExists() || (m_shell.linePlotPanel && !m_shell.linePlotPanel->isVisible()))
        return;
    if (!m_linePlotRefreshTimer) {
        m_linePlotRefreshTimer = new QTimer(this);
        m_linePlotRefreshTimer->setSingleShot(true);
        m_linePlotRefreshTimer->setInterval(60);
        connect(m_linePlotRefreshTimer, &QTimer::timeout, this, [this] { m_neighbours.views->refreshLinePlotData(); });
        connect(m_linePlotRefreshTimer, &QTimer::timeout, this, &MainWindow::dismissStartupOverlayWhenSettled,
                Qt::QueuedConnection);
    }
    m_linePlotRefreshTimer->start();
}

void MainWindow::dismissStartupOverlayWhenSettled()
{
    // The docking workspace's state counts as restored until the workspace exists.
    if (!m_startupOverlay || m_projectMemoryReleased)
        return;
    const mainwindow::ProjectLoadState load = m_neighbours.projectLoad->state();
    if (!isVisible() || !load.firstLoadCompleted || load.loadRunning || load.lineLoadsPending
        || (m_visibleLinesTimer && m_visibleLinesTimer->isActive())
        || (m_linePlotRefreshTimer && m_linePlotRefreshTimer->isActive()) || m_neighbours.sections->renderInFlight())
        return;
    if (const auto slot = m_neighbours.sections->firstPopulatedSlot())
        m_neighbours.sections->applySectionStationRange(slot->viewRect);
    // The alignment needs the plots' layout, not their drawing: a survey's profile takes a tenth
    // of a second or more to draw, and each plot is drawn once afterwards.
    const QList<QCustomPlot*> plots =
        m_shell.centerSplitter ? m_shell.centerSplitter->findChildren<QCustomPlot*>() : QList<QCustomPlot*>();
    for (int pass = 0; pass < 2; ++pass) {
        for (QCustomPlot* plot : plots) {
            if (plot->isVisible())
                ui::layOutPlot(*plot);
        }
        alignSidePanels();
    }
    for (QCustomPlot* plot : plots) {
        if (plot->isVisible())
            plot->replot(QCustomPlot::rpQueuedReplot);
    }
    m_startupOverlay->hide();
    m_startupOverlay->deleteLater();
    m_startupOverlay = nullptr;
}

void MainWindow::positionStartupOverlay()
{
    if (!m_startupOverlay || !m_shell.container || !m_shell.centerSplitter)
        return;
    m_startupOverlay->setGeometry(
        QRect(m_shell.centerSplitter->mapTo(m_shell.container, QPoint(0, 0)), m_shell.centerSplitter->size()));
    m_startupOverlay->raise();
}

bool MainWindow::event(QEvent* event)
{
    if (isPaletteEvent(event->type())) {
        m_auxiliaryTable->resetPalette();
        ui::handleThemeChangeEvent(this, event);
        applyAnnotationTypeTablePalette();
        applySplitterStyle();
        m_neighbours.sections->applySectionBackgroundColours();
        m_auxiliaryTable->styleHeader();
        styleAnnotationTypeTableHeader();
    } else {
        ui::handleThemeChangeEvent(this, event);
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    m_menuBarLineSelector.filterGeometryEvent(watched, event);
    if (watched == m_shell.centerSplitter && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
        positionStartupOverlay();
    if (type == QEvent::Show) {
        if (watched == m_shell.sectionPanel) {
            QTimer::singleShot(0, this, &MainWindow::scheduleVisibleLinesUpdate);
        } else if (watched == m_shell.profilePanel) {
            QTimer::singleShot(0, this, [this] {
                scheduleVisibleLinesUpdate();
                feedProfileWindow();
            });
        } else if (watched == m_shell.linePlotPanel) {
            QTimer::singleShot(0, this, &MainWindow::scheduleVisibleLinesUpdate);
            scheduleLinePlotRefresh();
        } else if (m_leftColumn && watched == m_leftColumn->histogram) {
            QTimer::singleShot(0, this, &MainWindow::refreshSectionHistogramPanel);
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
    m_menuBarLineSelector.layout();
    if (m_alignmentOverlay) {
        m_alignmentOverlay->setGeometry(rect());
        m_alignmentOverlay->raise();
    }
    schedulePanelAlignment();
    QTimer::singleShot(0, this, &MainWindow::balanceCenterPanels);
}

void MainWindow::applySplitterStyle()
{
    if (m_stylingSplitters)
        return;
    m_stylingSplitters = true;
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
    m_stylingSplitters = false;
}

void MainWindow::logStartupLayoutStage(const QString& stage)
{
    if (!m_startupLayoutLogging)
        return;
    if (m_startupLayoutStageCount >= mainwindow::kMaxLayoutStages) {
        m_startupLayoutLogging = false;
        return;
    }
    mainwindow::LayoutStageSnapshot s;
    s.stage = stage;
    s.count = ++m_startupLayoutStageCount;
    s.windowVisible = isVisible();
    s.windowWidth = width();
    s.windowHeight = height();
    s.leftCollapsed = m_leftPanelCollapsed;
    s.rightCollapsed = m_rightPanelCollapsed;
    if (m_shell.centerSplitter) {
        s.centerVisible = m_shell.centerSplitter->isVisible();
        s.centerWidth = m_shell.centerSplitter->width();
        s.centerHeight = m_shell.centerSplitter->height();
    }
    auto hostVisible = [](const QWidget* host) { return host ? std::optional<bool>(host->isVisible()) : std::nullopt; };
    s.profileHostVisible = hostVisible(m_shell.profilePanel);
    s.sectionHostVisible = hostVisible(m_shell.sectionPanel);
    s.linePlotHostVisible = hostVisible(m_shell.linePlotPanel);
    s.profileWindow = m_neighbours.views->profileWindowExists() && m_neighbours.views->profileWindowVisible();
    s.linePlotWindow = m_neighbours.views->linePlotWindowExists() && m_neighbours.views->linePlotWindowVisible();
    if (const auto slot = m_neighbours.sections->firstPopulatedSlot()) {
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
    m_alignmentOverlay = new AlignmentDiagnosticOverlay(minor, major, this);
    m_alignmentOverlay->show();
    m_alignmentOverlay->setGeometry(rect());
    m_alignmentOverlay->raise();
}
