// Alignment of the stacked views, window events, splitter styling and layout diagnostics.
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/MainWindowLeftColumn.h"
#include "ui/common/widgets/HistogramWidget.h"

#include "core/EnvFlag.h"
#include "core/PerfLog.h"
#include "mainwindow/SectionViewExtents.h"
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

// The view with its station edges replaced, keeping its aspect and its bottom RL.
QRectF withStationSpan(const QRectF& view, double left, double right)
{
    QRectF next = view;
    next.setLeft(left);
    next.setRight(right);
    next = next.normalized();
    const double bottom = view.bottom();
    next.setHeight(view.height() * next.width() / view.width());
    next.moveBottom(bottom);
    return next;
}

// A station range a view hands in, ascending; none while a range is being pushed out, or when it
// is not finite or empty.
std::optional<std::pair<double, double>> incomingRange(const mainwindow::SectionPipelinePort& sections, double first,
                                                       double last)
{
    if (sections.stationRangePushInProgress() || !std::isfinite(first) || !std::isfinite(last))
        return std::nullopt;
    if (first > last)
        std::swap(first, last);
    if (!(first < last))
        return std::nullopt;
    return std::make_pair(first, last);
}

bool usableSlotView(const QRectF& view)
{
    return view.isValid() && std::isfinite(view.top()) && std::isfinite(view.bottom());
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
    m.profileVisible = m_profilePanel && m_profilePanel->isVisible();
    m.sectionVisible = m_sectionPanel && m_sectionPanel->isVisible();
    m.profileWindowVisible = views.profileWindowVisible();
    m.overlap = std::numeric_limits<double>::quiet_NaN();
    if (m_profilePanel && m_sectionPanel) {
        const QRect profile(m_profilePanel->mapToGlobal(QPoint(0, 0)), m_profilePanel->size());
        const QRect section(m_sectionPanel->mapToGlobal(QPoint(0, 0)), m_sectionPanel->size());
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
    if (!m_neighbours.views->linePlotWindowExists() || (m_linePlotPanel && !m_linePlotPanel->isVisible()))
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
        m_centerPanelsSplitter ? m_centerPanelsSplitter->findChildren<QCustomPlot*>() : QList<QCustomPlot*>();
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
    if (!m_startupOverlay || !m_shellContainer || !m_centerPanelsSplitter)
        return;
    m_startupOverlay->setGeometry(
        QRect(m_centerPanelsSplitter->mapTo(m_shellContainer, QPoint(0, 0)), m_centerPanelsSplitter->size()));
    m_startupOverlay->raise();
}

void MainWindow::handleLineContextStationRangeChanged(double first, double last)
{
    mainwindow::SectionPipelinePort& sections = *m_neighbours.sections;
    const auto incoming = incomingRange(sections, first, last);
    if (!incoming)
        return;
    std::tie(first, last) = *incoming;
    m_lastLineContextRange = qMakePair(first, last);

    const QRectF mapPlot(m_neighbours.maps->lineContextPlotGlobalRect());
    const double scale = mapPlot.width() / (last - first);
    const bool scaleUsable = std::isfinite(scale) && scale > 0.0 && mapPlot.isValid();
    // The map's range, moved to the stations under the reference plot's left and right edges.
    auto translated = [&](const QRectF& reference) {
        return qMakePair(first + (reference.left() - mapPlot.left()) / scale,
                         first + (reference.right() - mapPlot.left()) / scale);
    };

    const std::optional<mainwindow::SectionSlotView> target =
        m_sectionPanel && m_sectionPanel->isVisible() ? sections.firstPopulatedSlot() : std::nullopt;
    if (target) {
        const QRectF view = target->viewRect;
        if (!usableSlotView(view))
            return;
        QPair<double, double> range(first, last);
        const QRectF sectionPlot(target->plotAreaGlobal);
        if (scaleUsable && sectionPlot.isValid())
            range = translated(sectionPlot);
        if (const auto shown = sections.setFirstSectionViewRect(withStationSpan(view, range.first, range.second)))
            sections.applySectionStationRange(*shown);
        schedulePanelAlignment();
        return;
    }
    QRectF reference;
    if (m_neighbours.views->profileWindowVisible())
        reference = QRectF(m_neighbours.views->profilePlotAreaGlobalRect());
    else if (m_neighbours.views->linePlotWindowVisible())
        reference = QRectF(m_neighbours.views->linePlotAreaGlobalRect());
    if (scaleUsable && reference.isValid()) {
        const auto range = translated(reference);
        if (range.first < range.second) {
            first = range.first;
            last = range.second;
        }
    }
    sections.applyStationRangeToPlots(first, last);
}

void MainWindow::handleProfileStationRangeChanged(double first, double last)
{
    // Until the profile shows a line its axis spans the demonstration curve, not stations of this survey.
    if (profileLinePath().isEmpty())
        return;
    mainwindow::SectionPipelinePort& sections = *m_neighbours.sections;
    const auto incoming = incomingRange(sections, first, last);
    if (!incoming)
        return;
    std::tie(first, last) = *incoming;
    const std::optional<mainwindow::SectionSlotView> slot = sections.firstPopulatedSlot();
    if (slot && usableSlotView(slot->viewRect)) {
        // The slot shows the stations under its own plot area.
        const auto range = mainwindow::stationRangeForPlotArea(m_neighbours.views->profilePlotAreaGlobalRect(), first,
                                                               last, slot->plotAreaGlobal);
        sections.setFirstSectionViewRect(withStationSpan(slot->viewRect, range.first, range.second));
    }
    // The line plot follows; the profile keeps the range it chose.
    sections.applyStationRangeToPlots(first, last);
    schedulePanelAlignment();
}

void MainWindow::handleLinePlotStationRangeChanged(double first, double last)
{
    mainwindow::SectionPipelinePort& sections = *m_neighbours.sections;
    const auto incoming = incomingRange(sections, first, last);
    if (!incoming)
        return;
    std::tie(first, last) = *incoming;
    const QRect plot = m_neighbours.views->linePlotAreaGlobalRect();
    const std::optional<mainwindow::SectionSlotView> slot =
        m_sectionPanel && m_sectionPanel->isVisible() ? sections.firstPopulatedSlot() : std::nullopt;
    if (slot) {
        if (!usableSlotView(slot->viewRect))
            return;
        const auto range = mainwindow::stationRangeForPlotArea(plot, first, last, slot->plotAreaGlobal);
        if (const auto shown = sections.setFirstSectionViewRect(withStationSpan(slot->viewRect, range.first, range.second)))
            sections.applySectionStationRange(*shown);
        schedulePanelAlignment();
        return;
    }
    // Without sections the profile takes the stations under its plot, the line plot follows it.
    if (m_neighbours.views->profileWindowVisible()) {
        const auto range =
            mainwindow::stationRangeForPlotArea(plot, first, last, m_neighbours.views->profilePlotAreaGlobalRect());
        if (range.first < range.second) {
            first = range.first;
            last = range.second;
        }
    }
    sections.applyStationRangeToPlots(first, last);
}

bool MainWindow::event(QEvent* event)
{
    if (isPaletteEvent(event->type())) {
        resetAuxiliaryTablePalette();
        ui::handleThemeChangeEvent(this, event);
        applyAnnotationTypeTablePalette();
        applySplitterStyle();
        m_neighbours.sections->applySectionBackgroundColours();
        styleAuxiliaryTableHeader();
        styleAnnotationTypeTableHeader();
    } else {
        ui::handleThemeChangeEvent(this, event);
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    filterMenuBarGeometryEvent(watched, event);
    if (watched == m_centerPanelsSplitter && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show))
        positionStartupOverlay();
    if (type == QEvent::Show) {
        if (watched == m_sectionPanel) {
            QTimer::singleShot(0, this, &MainWindow::scheduleVisibleLinesUpdate);
        } else if (watched == m_profilePanel) {
            QTimer::singleShot(0, this, [this] {
                scheduleVisibleLinesUpdate();
                feedProfileWindow();
            });
        } else if (watched == m_linePlotPanel) {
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
    layoutMenuBarLineSelector();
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
    if (m_centerPanelsSplitter) {
        s.centerVisible = m_centerPanelsSplitter->isVisible();
        s.centerWidth = m_centerPanelsSplitter->width();
        s.centerHeight = m_centerPanelsSplitter->height();
    }
    auto hostVisible = [](const QWidget* host) { return host ? std::optional<bool>(host->isVisible()) : std::nullopt; };
    s.profileHostVisible = hostVisible(m_profilePanel);
    s.sectionHostVisible = hostVisible(m_sectionPanel);
    s.linePlotHostVisible = hostVisible(m_linePlotPanel);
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
