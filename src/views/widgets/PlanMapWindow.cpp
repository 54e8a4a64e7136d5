/*
 * Builds the plan map window around a raster view and carries state and input between that view
 * and the window's listeners. Setters keep their value in a member and push it to the raster when
 * there is one, so the members stay the record of what should be shown. Input comes back through
 * the raster's signals and eventFilter, is turned into a map point, matched to a sample by
 * sampleIndexAt and sent on as a signal. The constructor has to build the layout before it applies
 * settings, palette and colours, as these act on the widgets.
 */
#include "views/widgets/PlanMapWindow.h"

#include "core/PerfLog.h"
#include "heatmap/widgets/PlanMapRasterWidget.h"
#include "heatmap/widgets/RasterWidgetFactory.h"
#include "settings/AppSettings.h"
#include "ui/common/ColourRangeOrchestrator.h"
#include "ui/common/widgets/ColourMappingPanel.h"
#include "ui/common/widgets/HistogramWidget.h"
#include "ui/common/widgets/StatusBarMessages.h"
#include "ui/common/widgets/ThemedIconButtons.h"
#include "ui/dock/AutoHidePanels.h"
#include "views/widgets/PlanMapDrilling.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include "core/Nan.h"

namespace {

using core::kInf;

// An empty icon name leaves the button blank; the two panel toggles are made this way because
// updateLeftPanelIcons picks their icon from the panel's state.
QToolButton* statusButton(QWidget* parent, const QString& name, const QString& toolTip, const QString& icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(toolTip);
    if (!icon.isEmpty())
        ui::applyThemedIcon(button, icon);
    return button;
}

// Normalising first accepts a rectangle dragged backwards: a width of -10 counts as 10. Zero sizes
// and NaN fail the comparisons.
bool usableRect(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    return r.isValid() && r.width() > 0.0 && r.height() > 0.0;
}

}  // namespace

PlanMapWindow::PlanMapWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("PlanMapWindow"));
    setWindowTitle(tr("Plan Map"));
    resize(960, 720);
    setAcceptDrops(true);
    statusBar();

    buildLayout();
    setupColourRangeOrchestrator();
    // Each range starts inverted, with its minimum at +infinity and its maximum at -infinity, so
    // it holds no value yet and cannot be mistaken for a real one.
    m_ranges.fill({kInf, -kInf});
    applySettings(Settings{});
    applyPaletteColours();
    applyColourMapping();
    if (m_raster && m_raster->hasContent() && !m_applyingSettings)
        applyValueRange();
    m_hoverValid = false;
    m_readoutDirty = true;
    updateCursorReadout();
}

// Defined here and not in the header because the unique_ptr members point to types the header only
// forward-declares, and deleting them needs the full types.
PlanMapWindow::~PlanMapWindow() = default;

void PlanMapWindow::buildLayout()
{
    m_workspace = new QWidget(this);
    auto* workspaceLayout = new QHBoxLayout(m_workspace);
    workspaceLayout->setContentsMargins(0, 0, 0, 0);
    workspaceLayout->setSpacing(6);

    // m_raster is still null while the panel is built, so anything its controls trigger by then
    // has to tolerate that. The panel gets no parent here; setWidget below hands it to the scroll
    // area, which owns it from then on.
    m_leftPanel = buildLeftPanel(nullptr);
    m_leftScroll = new QScrollArea;
    m_leftScroll->setObjectName(QStringLiteral("PlanMapLeftPanelScroll"));
    m_leftScroll->setWidget(m_leftPanel);
    m_leftScroll->setWidgetResizable(true);
    m_leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_leftScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_leftScroll->setFrameShape(QFrame::NoFrame);
    m_leftScroll->setMinimumWidth(300);

    m_raster = heatmap::createPlanMapRasterWidget(planmap::isPlanMapGpuRasterEnabled(), m_workspace);
    m_raster->setObjectName(QStringLiteral("PlanMapView"));
    m_raster->setMapTileOpacity(m_xyzOpacity);
    m_raster->setWhiteBackground(m_xyzCheck && m_xyzCheck->isChecked() && m_xyzWhiteCheck
                                 && m_xyzWhiteCheck->isChecked());
    m_raster->setVerticalExaggeration(1.0);
    m_raster->setRasterOverlayHidden(m_rasterOverlayHidden);
    m_raster->setDigitizeEditEnabled(m_drillingDesignEnabled);
    m_raster->setDrillingHoleDragEnabled(m_drillingDesignEnabled);
    m_raster->setDigitizeLineVisible(false);
    m_raster->setAxisLabels(tr("Easting"), tr("Northing"));
    // Routes the raster's leave, resize, wheel and double-click events through eventFilter before
    // the raster handles them.
    m_raster->installEventFilter(this);

    connect(m_raster, &heatmap::CdiRasterWidget::drillingHoleActivated, this, &PlanMapWindow::drillingHoleActivated);
    connect(m_raster, &heatmap::CdiRasterWidget::viewRectChanged, this, [this](QRectF rect) {
        emit viewRectChanged(rect);
        scheduleXyzRefresh();
    });
    connect(m_raster, &heatmap::CdiRasterWidget::hoverDataChanged, this, &PlanMapWindow::handleHover);
    // The flag is tested when the signal arrives, so a point activated after design mode was
    // switched off goes no further.
    connect(m_raster, &heatmap::CdiRasterWidget::digitizePointActivated, this, [this](QPointF point) {
        if (m_drillingDesignEnabled)
            emit drillingDesignPointActivated(point);
    });
    // m_drillingModel is a QPointer and turns null when the model is destroyed, so a drag
    // cancelled after that does nothing.
    connect(m_raster, &heatmap::CdiRasterWidget::drillingHoleDragCancelled, this, [this] {
        if (m_drillingModel)
            m_drillingModel->clearDesignPreview();
    });
    connect(m_raster, &heatmap::CdiRasterWidget::drillingHoleDragged, this,
            [this](const QString& id, QPointF point, bool finished) {
                if (m_drillingDesignEnabled)
                    emit drillingDesignHoleDragged(id, point, finished);
            });
    if (m_linkedCursor)
        m_raster->setCursorMarker({*m_linkedCursor, true});

    // A plain child of the raster, outside any layout: eventFilter has to resize it along with the
    // raster. It lets mouse events through, so the map below stays usable while a message is
    // shown.
    m_loadingOverlay = new QWidget(m_raster);
    m_loadingOverlay->setObjectName(QStringLiteral("PlanMapLoadingOverlay"));
    m_loadingOverlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_loadingOverlay->setAutoFillBackground(false);
    m_loadingOverlay->hide();
    auto* overlayLayout = new QVBoxLayout(m_loadingOverlay);
    overlayLayout->setContentsMargins(0, 0, 0, 0);
    overlayLayout->setSpacing(0);
    overlayLayout->setAlignment(Qt::AlignCenter);
    m_loadingLabel = new QLabel(tr("Preparing plan map..."), m_loadingOverlay);
    m_loadingLabel->setObjectName(QStringLiteral("PlanMapLoadingLabel"));
    m_loadingLabel->setAlignment(Qt::AlignCenter);
    m_loadingLabel->setWordWrap(true);
    // Wide enough that the usual one-line messages do not wrap.
    m_loadingLabel->setMinimumWidth(280);
    m_loadingLabel->setStyleSheet(QStringLiteral("background-color: rgba(13, 17, 23, 0.82); color: white; "
                                                 "padding: 16px 24px; border-radius: 6px; font-weight: 600;"));
    overlayLayout->addWidget(m_loadingLabel, 0, Qt::AlignCenter);
    m_loadingOverlay->setGeometry(m_raster->rect());

    workspaceLayout->addWidget(m_raster, 1);

    m_toolPanels = new ui::AutoHidePanels(m_workspace, this);
    m_toolPanels->setObjectName(QStringLiteral("PlanMapToolPanels"));
    m_toolPanels->addPanel(m_leftScroll, tr("Map tools"), QStringLiteral("PlanMapTools"),
                           QStringLiteral(":/app/icons/map-coloured.svg"), 0);
    setCentralWidget(m_toolPanels);

    auto* statusRow = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(2);
    m_statusLeftToggle = statusButton(statusRow, QStringLiteral("PlanMapStatusToggleLeftPanel"),
                                      tr("Show/hide left panel"), QString());
    auto* zoomOut = statusButton(statusRow, QStringLiteral("PlanMapStatusZoomOut"), tr("Zoom out"),
                                 QStringLiteral(":/app/icons/nav-zoom-out.svg"));
    auto* zoomIn = statusButton(statusRow, QStringLiteral("PlanMapStatusZoomIn"), tr("Zoom in"),
                                QStringLiteral(":/app/icons/nav-zoom-in.svg"));
    auto* fit = statusButton(statusRow, QStringLiteral("PlanMapStatusFit"), tr("Reset view"),
                             QStringLiteral(":/app/icons/nav-fit.svg"));
    for (QToolButton* b : {m_statusLeftToggle, zoomOut, zoomIn, fit})
        statusLayout->addWidget(b);
    statusBar()->addPermanentWidget(statusRow, 0);
    m_cursorLabel = new QLabel(this);
    m_cursorLabel->setObjectName(QStringLiteral("PlanMapCursorLabel"));
    m_cursorLabel->hide();
    statusBar()->addPermanentWidget(m_cursorLabel, 0);
    // The room after the readout shows the bar's messages, also while the pointer is on the map.
    ui::StatusBarMessages* messages = ui::StatusBarMessages::install(statusBar(), -1, 1);
    messages->setReadout(m_cursorLabel);
    m_statusRightToggle = statusButton(this, QStringLiteral("PlanMapStatusToggleRightPanel"),
                                       tr("Show/hide left panel"), QString());
    statusBar()->addPermanentWidget(m_statusRightToggle);

    // The factor scales the visible extent, so values below 1 zoom in. The two are reciprocal: a
    // view 1000 wide goes to 700 and back to 1000.
    connect(zoomOut, &QToolButton::clicked, this, [this] { zoomBy(1.0 / 0.7); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { zoomBy(0.7); });
    connect(fit, &QToolButton::clicked, this, &PlanMapWindow::resetView);
    // Both buttons drive the same panel and read its state at the click, so they cannot disagree
    // after the panel was opened or closed by other means.
    for (QToolButton* toggle : {m_statusLeftToggle, m_statusRightToggle})
        connect(toggle, &QToolButton::clicked, this, [this] { setLeftPanelVisible(!isLeftPanelVisible()); });

    updateLeftPanelIcons();
}

void PlanMapWindow::updateLeftPanelIcons()
{
    const QString icon = isLeftPanelVisible() ? QStringLiteral(":/app/icons/panel-left-filled.svg")
                                              : QStringLiteral(":/app/icons/panel-left.svg");
    // event() can call this before buildLayout has made the buttons, hence the null test.
    for (QToolButton* toggle : {m_statusLeftToggle, m_statusRightToggle}) {
        if (toggle)
            ui::applyThemedIcon(toggle, icon);
    }
}

void PlanMapWindow::setLeftPanelVisible(bool visible)
{
    if (!m_leftScroll || !m_toolPanels)
        return;
    // The old state must be read before the panel changes; the signal is then sent only for a real
    // change, while the icons are refreshed either way.
    const bool before = m_toolPanels->isPanelOpen(0);
    m_toolPanels->setPanelsOpen(0, visible);
    updateLeftPanelIcons();
    if (before != visible)
        emit leftPanelVisibilityChanged(visible);
}

bool PlanMapWindow::isLeftPanelVisible() const
{
    return m_toolPanels && m_toolPanels->isPanelOpen(0);
}

void PlanMapWindow::setBusyMessage(bool show, const QString& text)
{
    if (!m_loadingOverlay)
        return;
    // A busy message stays hidden while the data display is off. Its text is still stored below,
    // and an empty text keeps the previous one.
    const bool visible = show && m_dataDisplayVisible;
    if (!text.isEmpty())
        m_loadingLabel->setText(text);
    m_loadingOverlay->setVisible(visible);
    if (visible && m_raster) {
        // Refitted and raised on each showing, since children added to the raster later would
        // otherwise cover it.
        m_loadingOverlay->setGeometry(m_raster->rect());
        m_loadingOverlay->raise();
    }
}

void PlanMapWindow::setRasterOverlayHidden(bool hidden)
{
    if (hidden == m_rasterOverlayHidden)
        return;
    m_rasterOverlayHidden = hidden;
    if (m_raster)
        m_raster->setRasterOverlayHidden(hidden);
}

void PlanMapWindow::setLinkedCursorPosition(const std::optional<QPointF>& point)
{
    m_linkedCursor = point;
    // Without a point the marker gets a placeholder at the origin together with false, so the flag
    // and not the position says whether to draw it.
    if (m_raster)
        m_raster->setCursorMarker({point.value_or(QPointF()), point.has_value()});
}

void PlanMapWindow::setViewedRanges(const QList<Polyline>& ranges)
{
    m_viewedRanges = ranges;
    refreshAnnotationLayers();
}

void PlanMapWindow::setFlightPaths(const QList<Polyline>& paths)
{
    // Points with a NaN or infinite coordinate are dropped and their neighbours become adjacent:
    // (0,0), (NaN,5), (10,0) is kept as a line from (0,0) to (10,0). A path left without points is
    // dropped whole.
    QList<Polyline> kept;
    for (const Polyline& path : paths) {
        Polyline points;
        for (const QPointF& p : path) {
            if (std::isfinite(p.x()) && std::isfinite(p.y()))
                points.append(p);
        }
        if (!points.isEmpty())
            kept.append(points);
    }
    m_flightPaths = kept;
    // The paths are stored even while flight paths are switched off, and the raster then gets an
    // empty list.
    if (m_raster)
        m_raster->setLinePaths(m_settings.showFlightPath ? m_flightPaths : QList<Polyline>());
}

void PlanMapWindow::setDrillingDesignEnabled(bool enabled)
{
    if (enabled == m_drillingDesignEnabled)
        return;
    m_drillingDesignEnabled = enabled;
    if (m_raster) {
        m_raster->setDigitizeEditEnabled(enabled);
        m_raster->setDrillingHoleDragEnabled(enabled);
    }
}

void PlanMapWindow::setDrillingDesignPath(const QString& path)
{
    // Trimmed before comparing, so a path that differs only in outer spaces does not rebuild the
    // overlay.
    const QString trimmed = path.trimmed();
    if (trimmed == m_drillingDesignPath)
        return;
    m_drillingDesignPath = trimmed;
    refreshDrillingOverlay();
}

PlanMapWindow::Settings PlanMapWindow::currentSettings() const
{
    Settings s = m_settings;
    s.coreField = m_coreField;
    // Tau is reported only together with the auxiliary source, but the channels below follow m_tau
    // alone. m_activeChannel belongs to the current mode and the other mode's channel is the
    // remembered one: with m_tau set, active "A" and remembered auxiliary "B" give tauChannel "A"
    // and auxChannel "B".
    s.tau = m_tau && m_valueSource == planmap::AuxSource;
    if (m_tau) {
        s.auxChannel = m_rememberedAux;
        s.tauChannel = m_activeChannel;
    } else {
        s.auxChannel = m_activeChannel;
        s.tauChannel = m_rememberedTau;
    }
    return s;
}

void PlanMapWindow::emitSettingsChanged()
{
    emit settingsChanged(currentSettings());
}

QRect PlanMapWindow::reportedGeometry() const
{
    // While maximised, the geometry to return to is reported, not the full-screen size; the
    // signals carry the maximised state separately.
    return isMaximized() ? normalGeometry() : geometry();
}

void PlanMapWindow::setPendingViewRect(const std::optional<QRectF>& rect)
{
    // Cleared first, so an absent or unusable rectangle also cancels an earlier request that was
    // still waiting. m_savedViewRect may then hold an old value and counts only while the flag is
    // set.
    m_savedViewPending = false;
    if (rect && usableRect(*rect)) {
        m_savedViewRect = rect->normalized();
        m_savedViewPending = true;
        restoreSavedView();
    }
}

void PlanMapWindow::zoomBy(double factor)
{
    if (!m_raster || !m_raster->hasContent() || !std::isfinite(factor) || factor <= 0.0)
        return;
    const QRectF view = m_raster->viewRect();
    if (!view.isValid() || view.width() <= 0.0 || view.height() <= 0.0)
        return;
    const QPointF centre = view.center();
    const double w = view.width() * factor;
    const double h = view.height() * factor;
    // Catches a size that has shrunk to zero through repeated zooming, and NaN, since both make
    // the comparison false.
    if (!(w > 0.0 && h > 0.0))
        return;
    // The centre stays fixed: a view from 0 to 1000 with factor 0.7 becomes 150 to 850.
    m_raster->setViewRect(QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h), true, 0);
    applyValueRange();
}

void PlanMapWindow::resetView()
{
    if (!m_raster || !m_raster->hasContent())
        return;
    m_raster->resetView();
    // The view is read back after the reset, because the raster decides what it shows; an empty
    // view is not announced.
    const QRectF view = m_raster->viewRect().normalized();
    if (view.isValid() && !view.isEmpty())
        emit viewRectChanged(view);
    applyValueRange();
}

void PlanMapWindow::applyPaletteColours()
{
    if (!m_raster)
        return;
    const QColor base = palette().color(QPalette::Base);
    m_raster->setBackgroundColours(base, base);
    QColor overlay = palette().color(QPalette::Text);
    // Text too close to the background in lightness is replaced by near-black or near-white. With
    // a base of 1.0 and text of 0.8 the difference is 0.2, so the dark colour is used. The alpha
    // is set afterwards and applies to either choice.
    if (!overlay.isValid() || std::abs(overlay.lightnessF() - base.lightnessF()) < 0.35)
        overlay = base.lightnessF() > 0.5 ? QColor(24, 24, 24) : QColor(238, 238, 238);
    overlay.setAlpha(195);
    m_raster->setLineColour(overlay);
}

int PlanMapWindow::sampleIndexAt(const QPointF& mapPoint) const
{
    // The result indexes the current m_samples and must not be kept across a change of the
    // samples.
    return planmap::sampleIndexAt(m_samples, mapPoint, m_settings.footprintRotation,
                                  std::make_pair(m_settings.defaultPointWidth, m_settings.defaultPointHeight));
}

void PlanMapWindow::handleHover(const QPointF& point)
{
    const double nan = planmap::kNaN;
    // A non-finite point means the pointer is over no map position. m_hoverPoint keeps its old
    // value then, so it may be read only while m_hoverValid is set. Listeners get false with
    // placeholder values.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        m_hoverValid = false;
        m_readoutDirty = true;
        updateCursorReadout();
        emit hoverPointChanged(false, QPointF(0, 0), QString(), QString(), nan, nan);
        return;
    }
    m_hoverPoint = point;
    m_hoverValid = true;
    m_readoutDirty = true;
    updateCursorReadout();
    const int index = sampleIndexAt(point);
    // On the map but over no sample: the position is still valid, while the line names are empty
    // and station and RL are NaN.
    if (index < 0) {
        emit hoverPointChanged(true, point, QString(), QString(), nan, nan);
        return;
    }
    const planmap::SampleRecord& s = m_samples.record(index);
    emit hoverPointChanged(true, point, m_samples.linePath(index), m_samples.lineKey(index), s.station, s.rl);
}

bool PlanMapWindow::handleDoubleClick(QMouseEvent* event)
{
    // Returning true keeps the event from the raster. The attribution text is tested before the
    // button, so a double-click on it with any button never activates a sample.
    if (m_raster->isOverTileAttribution(event->position()))
        return true;
    // Other buttons and Alt with the left button are left to the raster's own handling.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::AltModifier))
        return false;
    const QPointF point = m_raster->mapToData(event->position().toPoint());
    // A point off the map names no place: activating some sample would jump to an arbitrary line.
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return true;
    const int index = sampleIndexAt(point);
    const double nan = planmap::kNaN;
    if (index < 0) {
        // A double-click beside the samples is still announced, with its map position but no line,
        // so listeners must expect empty names and NaN.
        emit sampleActivated(QString(), QString(), nan, nan, point);
        return true;
    }
    const planmap::SampleRecord& s = m_samples.record(index);
    emit sampleActivated(m_samples.linePath(index), m_samples.lineKey(index), s.station, s.rl, point);
    return true;
}

bool PlanMapWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        // The raster and the icons hold colours worked out from the palette earlier, so they have
        // to be computed again when it changes. The event is not consumed and still reaches the
        // base class.
        applyPaletteColours();
        refreshAnnotationLayers();
        updateLeftPanelIcons();
        break;
    default:
        break;
    }
    ui::handleThemeChangeEvent(this, event);
    return QMainWindow::event(event);
}

bool PlanMapWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_colourWidgets && watched == m_colourWidgets->histogram
        && event->type() == QEvent::Show) {
        // Deferred to the next turn of the event loop, because the filter runs before the
        // histogram has handled its own show event. With this as context the call is dropped if
        // the window is destroyed first.
        QTimer::singleShot(0, this, [this] { refreshHistogram(); });
        return QMainWindow::eventFilter(watched, event);
    }
    if (watched != m_raster || !m_raster)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Leave:
        m_hoverValid = false;
        m_readoutDirty = true;
        updateCursorReadout();
        break;
    case QEvent::Resize:
        if (m_loadingOverlay)
            m_loadingOverlay->setGeometry(m_raster->rect());
        break;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // When zooming needs Ctrl, a plain wheel turn is swallowed here. Accepting it as well
        // keeps Qt from offering it to the parent widgets.
        if (settings::AppSettings::instance().wheelZoomRequiresCtrl()
            && !(wheel->modifiers() & Qt::ControlModifier)) {
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // The cast relies on the event type just matched. False lets the raster treat the
        // double-click as usual.
        if (handleDoubleClick(static_cast<QMouseEvent*>(event)))
            return true;
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void PlanMapWindow::closeEvent(QCloseEvent* event)
{
    // Sent before the base class handles the close, while the window still has the geometry it was
    // used with.
    emit windowClosed(reportedGeometry(), isMaximized());
    QMainWindow::closeEvent(event);
}

void PlanMapWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    emit geometryChanged(reportedGeometry(), isMaximized());
}

void PlanMapWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    emit geometryChanged(reportedGeometry(), isMaximized());
}

void PlanMapWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* mime = event->mimeData();
    // One acceptable local file is enough to accept the drag, so a mixed selection gets in;
    // dropEvent then tests each file again and skips the rest. Without a sink the drag goes to the
    // base class.
    if (m_spatialSink && mime && mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile() && m_spatialSink->isDroppable(url.toLocalFile())) {
                event->acceptProposedAction();
                return;
            }
        }
    }
    QMainWindow::dragEnterEvent(event);
}

void PlanMapWindow::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls() || !m_spatialSink) {
        QMainWindow::dropEvent(event);
        return;
    }
    QStringList errors;
    bool anyDroppable = false;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!m_spatialSink->isDroppable(path))
            continue;
        anyDroppable = true;
        QString error;
        // A refusal does not stop the loop, so the remaining files are still added. One without a
        // reason adds no message.
        if (!m_spatialSink->addEntry(path, &error) && !error.isEmpty())
            errors.append(error);
    }
    if (!errors.isEmpty())
        statusBar()->showMessage(errors.join(QStringLiteral("  ")), 8000);
    // Accepted as soon as one file was of a droppable kind, even if the sink refused it: the drop
    // was handled here, and the status bar shows any reasons given.
    if (anyDroppable)
        event->acceptProposedAction();
    else
        QMainWindow::dropEvent(event);
}
