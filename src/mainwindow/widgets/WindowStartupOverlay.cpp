// The start-up overlay, the start-up layout log and the alignment grid of the diagnostics; the
// overlay's dismissal lays out the plots and sits with the window's events.
#include "mainwindow/widgets/WindowStartupOverlay.h"
#include "mainwindow/widgets/MainWindow.h"
#include "mainwindow/widgets/WindowShellPanels.h"
#include "mainwindow/widgets/WindowViewRefresh.h"

#include "core/EnvFlag.h"
#include "core/PerfLog.h"
#include "mainwindow/ShellLayout.h"
#include "mainwindow/widgets/AlignmentDiagnosticOverlay.h"

#include <QLabel>
#include <QSplitter>
#include <QTimer>

namespace mainwindow {

// Covers the centre panels with a label while the workspace loads, logs snapshots of the layout
// during start-up and can lay a diagnostic grid over the window. Showing the label also makes the
// window filter the splitter's events, and positionStartupOverlay fits the label to the splitter
// anew at each call. The log runs while m_startupLayoutLogging is true; the stage limit or the
// 4000 ms sample turns it off, and nothing here turns it on again.
void WindowStartupOverlay::showStartupOverlay(QWidget* container, QWidget* centerSplitter)
{
    m_startupOverlay = new QLabel(MainWindow::tr("Loading workspace..."), container);
    m_startupOverlay->setObjectName(QStringLiteral("StartupWorkspaceOverlay"));
    m_startupOverlay->setAlignment(Qt::AlignCenter);
    m_startupOverlay->setAutoFillBackground(true);
    centerSplitter->installEventFilter(&m_window);
    positionStartupOverlay();
    m_startupOverlay->show();
    m_startupOverlay->raise();
}

void WindowStartupOverlay::positionStartupOverlay()
{
    // The overlay's parent is the shell's container.
    QWidget* container = m_startupOverlay ? m_startupOverlay->parentWidget() : nullptr;
    if (!container || !m_window.centerPanelsSplitter())
        return;
    // The label's geometry is in the container's coordinates, while the splitter may lie deeper,
    // so its corner is mapped up. A splitter at (10, 5) in a child at (100, 40) gives (110, 45).
    // mapTo needs the container to be an ancestor of the splitter.
    m_startupOverlay->setGeometry(
        QRect(m_window.centerPanelsSplitter()->mapTo(container, QPoint(0, 0)), m_window.centerPanelsSplitter()->size()));
    m_startupOverlay->raise();
}

void WindowStartupOverlay::logStartupLayoutStage(const QString& stage)
{
    if (!m_startupLayoutLogging)
        return;
    // Tested before the count goes up, so stages 1 to kMaxLayoutStages are logged and the next
    // call ends the logging.
    if (m_startupLayoutStageCount >= mainwindow::kMaxLayoutStages) {
        m_startupLayoutLogging = false;
        return;
    }
    mainwindow::LayoutStageSnapshot s;
    s.stage = stage;
    s.count = ++m_startupLayoutStageCount;
    s.windowVisible = m_window.isVisible();
    s.windowWidth = m_window.width();
    s.windowHeight = m_window.height();
    s.leftCollapsed = m_window.shellPanels().leftPanelCollapsed();
    s.rightCollapsed = m_window.shellPanels().rightPanelCollapsed();
    if (m_window.centerPanelsSplitter()) {
        s.centerVisible = m_window.centerPanelsSplitter()->isVisible();
        s.centerWidth = m_window.centerPanelsSplitter()->width();
        s.centerHeight = m_window.centerPanelsSplitter()->height();
    }
    // A missing host gives no value instead of false, so the log can tell a panel not yet built
    // from a hidden one.
    auto hostVisible = [](const QWidget* host) { return host ? std::optional<bool>(host->isVisible()) : std::nullopt; };
    s.profileHostVisible = hostVisible(m_window.shellPanels().fixedShell().profilePanel);
    s.sectionHostVisible = hostVisible(m_window.sectionPanel());
    s.linePlotHostVisible = hostVisible(m_window.shellPanels().fixedShell().linePlotPanel);
    s.profileWindow = m_window.neighbours().views->profileWindowExists() && m_window.neighbours().views->profileWindowVisible();
    s.linePlotWindow = m_window.neighbours().views->linePlotWindowExists() && m_window.neighbours().views->linePlotWindowVisible();
    if (const auto slot = m_window.neighbours().sections->firstPopulatedSlot()) {
        // normalized() swaps the edges of a rectangle with negative width or height: a view
        // running from 50 to 20 is logged as left 20, right 50.
        const QRectF view = slot->viewRect.normalized();
        s.view = mainwindow::LayoutStageSnapshot::View{view.isValid(), view.left(),       view.right(), view.top(),
                                                       view.bottom(),  slot->insetLeft, slot->insetRight};
    }
    perf::logEvent(QStringLiteral("ui.startup.layout"), mainwindow::layoutStageFields(s));
}

void WindowStartupOverlay::installAlignmentDiagnosticOverlay()
{
    if (!envFlag("TESSARON_ALIGNMENT_GRID", false))
        return;
    const int minor = AlignmentDiagnosticOverlay::spacingFromEnvironment("TESSARON_ALIGNMENT_GRID_MINOR", 200);
    const int major = AlignmentDiagnosticOverlay::spacingFromEnvironment("TESSARON_ALIGNMENT_GRID_MAJOR", 400);
    m_alignmentOverlay = new AlignmentDiagnosticOverlay(minor, major, &m_window);
    m_alignmentOverlay->show();
    m_alignmentOverlay->setGeometry(m_window.rect());
    m_alignmentOverlay->raise();
}
void WindowStartupOverlay::placeAlignmentOverlay()
{
    // Does nothing unless the grid was installed. It is raised each time because widgets shown
    // since may lie above it.
    if (m_alignmentOverlay) {
        m_alignmentOverlay->setGeometry(m_window.rect());
        m_alignmentOverlay->raise();
    }
}

void WindowStartupOverlay::armStartupSamples()
{
    // A second show during start-up must not queue the samples again, or each delay would be
    // logged twice.
    if (m_startupSamplesArmed || !m_startupLayoutLogging)
        return;
    m_startupSamplesArmed = true;
    for (const int delay : {0, 40, 120, 260, 520, 1000, 2000, 4000}) {
        // With this object as context, samples still waiting are dropped when it is destroyed. The
        // flag is tested again because the stage limit may have been reached in the meantime.
        QTimer::singleShot(delay, this, [this, delay] {
            if (!m_startupLayoutLogging)
                return;
            logStartupLayoutStage(QStringLiteral("showEvent.sample+%1ms").arg(delay));
            // 4000 is the longest delay in the list above; the two must change together, or the
            // logging ends too early or stays on.
            if (delay == 4000)
                m_startupLayoutLogging = false;
        });
    }
}

}  // namespace mainwindow
