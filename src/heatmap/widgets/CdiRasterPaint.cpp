// The paint pass: background, raster, overlays in a fixed order, texts and the frame log.

#include "heatmap/widgets/CdiRasterWidget.h"

#include "core/PerfLog.h"
#include "maps/DrillingOverlayPainter.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <QSet>

#include <algorithm>
#include <cmath>
#include "heatmap/widgets/FinitePoint.h"

namespace heatmap {

namespace {

double elapsedMs(const QElapsedTimer& t)
{
    // Read in nanoseconds so that steps shorter than a millisecond still show: 250,000 ns gives
    // 0.25, where whole milliseconds would give 0.
    return t.nsecsElapsed() / 1e6;
}

// Read once per process, on the first paint of any raster widget.
int frameLogPeriod()
{
    // The lambda runs once, to initialise the static, so a later change of the environment
    // variable has no effect on a running process.
    static const int period = [] {
        bool ok = false;
        const int n = qEnvironmentVariable("TESSARON_PERF_FRAME_LOG_EVERY").trimmed().toInt(&ok);
        // An unset variable reads as empty text, which fails to parse and gives 30, as do "abc",
        // "0" and "-5". The result is therefore at least 1, which logFrame needs because it takes
        // the frame number modulo this value.
        return ok && n >= 1 ? n : 30;
    }();
    return period;
}


// Shadowed white text, as the caption and message are drawn.
void drawShadowedText(QPainter& painter, const QRectF& r, int flags, const QString& text)
{
    // The dark copy goes down first, one pixel right and down, so the white copy lies over it. The
    // painter's state is not saved here: the pen is left white, and a later caller has to set its
    // own.
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(r.translated(1, 1), flags, text);
    painter.setPen(Qt::white);
    painter.drawText(r, flags, text);
}

}  // namespace

// Clips the segment against the rectangle one axis at a time, keeping the part of its parameter
// range, 0 at p0 to 1 at p1, that lies inside. From (-10, 5) to (10, 5) against x 0..20 and y
// 0..10, the x axis narrows the range to 0.5..1 and y leaves it alone, so they meet. Touching an
// edge or a corner counts as meeting.
bool segmentIntersectsRect(const QPointF& p0, const QPointF& p1, const QRectF& rect)
{
    double t0 = 0.0, t1 = 1.0;
    const auto clipAxis = [&](double a, double d, double lo, double hi) {
        // A segment that hardly moves along this axis would divide by nearly zero. Its position is
        // the same all the way, so it either lies between the two limits or rules the whole
        // segment out, and the range is left as it was.
        if (std::abs(d) < 1e-12)
            return a >= lo && a <= hi;
        double ta = (lo - a) / d;
        double tb = (hi - a) / d;
        // A segment running towards smaller values crosses the high limit first, so the two
        // crossings are put in order before they narrow the range.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        return t0 <= t1;
    };
    return clipAxis(p0.x(), p1.x() - p0.x(), rect.left(), rect.right())
        && clipAxis(p0.y(), p1.y() - p0.y(), rect.top(), rect.bottom()) && t0 <= t1;
}

// Turns a rectangle in data units into one in image pixels. The first and last columns stand on
// m_x0 and m_x1, hence W - 1: with 101 columns over 0..200, x = 50 falls on column 25. Without an
// image or bounds the result is empty, and paintCells then draws no image.
QRectF CdiRasterWidget::rasterSourceRect(const QRectF& visible) const
{
    if (m_image.isNull() || !m_hasBounds)
        return QRectF();
    const QImage& sized = m_valueImage.isNull() ? m_image : m_valueImage;
    const double W = sized.width();
    const double H = sized.height();
    const auto column = [&](double x) { return (x - m_x0) / std::max(m_x1 - m_x0, 1e-6) * (W - 1); };
    // Row 0 holds the greatest y, so rows run against the data: with 51 rows over 0..100, y = 100
    // gives row 0 and y = 20 gives row 40. This swaps top and bottom of the result, which
    // normalized() puts right. The 1e-6 floor keeps a raster of no height from dividing by zero.
    const auto row = [&](double y) { return (H - 1) * (1.0 - (y - m_y0) / std::max(m_y1 - m_y0, 1e-6)); };
    return QRectF(QPointF(column(visible.left()), row(visible.top())),
                  QPointF(column(visible.right()), row(visible.bottom())))
        .normalized();
}

// Runs the whole frame in drawing order, each stage lying over the one before. Colouring the image
// happens before the step timer starts, so its time counts in paintMs but not in compMs.
void CdiRasterWidget::paintEvent(QPaintEvent*)
{
    QElapsedTimer frame;
    frame.start();
    startFrameStats();
    // Views that draw their cells do not show the image; the others colour it now if behind.
    if (!drawsSamples())
        ensureColouredImage();
    QPainter painter(this);
    QElapsedTimer step;
    step.start();
    paintBackground(painter);
    const ViewportMetrics metrics = viewportMetrics();
    paintCells(painter, metrics);
    const double comp = elapsedMs(step);

    step.restart();
    paintGeometry(painter, metrics);
    const double geom = elapsedMs(step);
    // The overlay total starts from the geometry time, then gains the selection box and the texts,
    // so geomMs is contained in it and the two must not be added up.
    double overlay = geom;

    QElapsedTimer t;
    t.start();
    paintSelectionBox(painter);
    overlay += elapsedMs(t);
    overlay += paintTexts(painter);
    m_stats.overlay = overlay;
    // The painter is ended before paintMs is read, so that finishing the drawing is part of the
    // measured time. paintMs in turn has to be set before finishFrameStats, which subtracts it
    // from the frame gap.
    painter.end();

    m_stats.compMs = comp;
    m_stats.geomMs = geom;
    m_stats.paintMs = elapsedMs(frame);
    finishFrameStats();
}

// Clears the timings of the last frame, since a stage that is skipped this time does not write its
// own: heatmapDraw, for example, is set only when some of the raster lies in view.
void CdiRasterWidget::startFrameStats()
{
    m_stats.heatmapDraw = m_stats.overlay = m_stats.digitisingOverlay = m_stats.dragPreview = 0.0;
    m_stats.crosshair = m_stats.caption = m_stats.message = m_stats.perfOverlay = 0.0;
    m_stats.overlayVertexCount = 0;

    if (m_rateTimer.isValid()) {
        const qint64 ms = m_rateTimer.elapsed();
        // Input rates are averaged over at least half a second, and hold their last value in
        // between: 30 mouse events in 600 ms give 50 per second. The check runs only when a frame
        // is painted, so a pause in painting makes the window longer.
        if (ms >= 500) {
            const double seconds = ms / 1000.0;
            m_stats.mouseHz = m_stats.mouseEvents / seconds;
            m_stats.wheelHz = m_stats.wheelEvents / seconds;
            m_stats.dragHz = m_stats.dragEvents / seconds;
            // Counts and timer are reset together, so that each event is counted in one window.
            m_stats.mouseEvents = m_stats.wheelEvents = m_stats.dragEvents = 0;
            m_rateTimer.restart();
        }
    } else {
        m_rateTimer.start();
    }
}

void CdiRasterWidget::paintBackground(QPainter& painter)
{
    // With no height the gradient's two ends would fall on the same point, so the top colour is
    // used flat.
    if (height() < 1) {
        painter.fillRect(rect(), m_backgroundTop);
    } else {
        QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
        gradient.setColorAt(0.0, m_backgroundTop);
        gradient.setColorAt(1.0, m_backgroundBottom);
        painter.fillRect(rect(), gradient);
    }
}

// The underlay, the cells (as the image or drawn one by one) and the overlays beneath the
// drilling and digitised layers.
void CdiRasterWidget::paintCells(QPainter& painter, const ViewportMetrics& metrics)
{
    const QRectF plot = metrics.plotRect;
    const double sx = metrics.pixelsPerUnitX;
    const double sy = metrics.pixelsPerUnitY;
    const bool valid = metrics.isValid();
    const bool samples = drawsSamples();
    const bool haveView = !m_viewRect.isNull();
    // Both paths need a valid plot and a view. They may both hold at once, and then drawsSamples()
    // decides below which of the two draws.
    const bool imagePath = !m_image.isNull() && haveView && valid;
    const bool samplePath = samples && valid && haveView && m_hasBounds;

    // The underlay does not depend on the raster, so it is drawn even when there is no image and
    // no cell to show.
    if (valid && haveView) {
        painter.save();
        painter.setClipRect(plot);
        drawUnderlay(painter, metrics, m_viewRect);
        painter.restore();
    }

    if (imagePath || samplePath) {
        // The part of the raster's bounds that the view shows, in data units. The clip, the image
        // source and the calls below all work from this one rectangle.
        const QRectF visible = m_viewRect.intersected(QRectF(m_x0, m_y0, m_x1 - m_x0, m_y1 - m_y0));
        if (!visible.isEmpty()) {
            QElapsedTimer draw;
            draw.start();
            // In data units bottom() is the greatest y, and it belongs at the top of the plot, so
            // y is measured down from the view's bottom(). With a view of y 0..100 at 2 pixels per
            // unit, a visible part of 20..60 lands 80 to 160 pixels below the plot's top.
            const QRectF target =
                QRectF(QPointF(plot.left() + (visible.left() - m_viewRect.left()) * sx,
                               plot.top() + (m_viewRect.bottom() - visible.bottom()) * sy),
                       QPointF(plot.left() + (visible.right() - m_viewRect.left()) * sx,
                               plot.top() + (m_viewRect.bottom() - visible.top()) * sy))
                    .normalized();
            if (!target.isEmpty()) {
                painter.save();
                painter.setClipRect(target);
                // A raster that is not to be shown skips just its own drawing: the overlays
                // further down still get their call.
                if (isRasterVisible(metrics, visible)) {
                    if (samples) {
                        drawSamples(painter, metrics, visible);
                    } else {
                        const QRectF source =
                            rasterSourceRect(visible).intersected(QRectF(0, 0, m_image.width(), m_image.height()));
                        if (!source.isEmpty()) {
                            painter.setRenderHint(QPainter::SmoothPixmapTransform, smoothRasterScaling());
                            painter.drawImage(target, m_image, source);
                        }
                    }
                }
                painter.restore();
            }
            m_stats.heatmapDraw = elapsedMs(draw);
        }
        if (valid && haveView) {
            painter.save();
            painter.setClipRect(plot);
            // With the raster scrolled out of view the overlays are still drawn, and get an empty
            // rectangle to tell them that none of it shows.
            drawOverlays(painter, metrics, visible.isEmpty() ? QRectF() : visible);
            painter.restore();
        }
    }
}

// Drilling, digitised nodes, the drag preview, the top overlays and the cursor marker.
void CdiRasterWidget::paintGeometry(QPainter& painter, const ViewportMetrics& metrics)
{
    // The order of the calls is the stacking order: drilling lies lowest, then the digitised
    // nodes, the drag preview and the top overlays, with the cursor marker over them all. The
    // digitised layer, the preview and the marker are called even without a valid plot or view, so
    // such checks are up to them, as drawCursorMarker does.
    const QRectF plot = metrics.plotRect;
    const bool valid = metrics.isValid();
    const bool haveView = !m_viewRect.isNull();
    if (valid && haveView) {
        // The view key goes along with m_drillingPlacement, which outlives the frame. The key
        // holds the numbers the mapping is built from, so a pan, zoom or resize that moves the
        // holes also changes the key.
        ui::paintDrillingOverlay(
            painter, m_drilling, [this, metrics](const QPointF& p) { return mapFromData(p, metrics); }, plot, 1.0,
            &m_drillingPlacement, drillingViewKey(metrics));
    }
    {
        QElapsedTimer t;
        t.start();
        drawDigitisedOverlay(painter, metrics);
        m_stats.digitisingOverlay = elapsedMs(t);
        t.restart();
        drawDragPreview(painter, metrics);
        m_stats.dragPreview = elapsedMs(t);
    }
    if (valid && haveView) {
        painter.save();
        painter.setClipRect(plot);
        drawTopOverlays(painter, metrics);
        painter.restore();
    }
    {
        QElapsedTimer t;
        t.start();
        drawCursorMarker(painter, metrics);
        m_stats.crosshair = elapsedMs(t);
    }
}

void CdiRasterWidget::paintSelectionBox(QPainter& painter)
{
    // In the other modes nothing is drawn, whatever selectionRect() would give. The edge takes the
    // fill's colour with more opacity, so the two follow the mode together.
    if (m_mode == ZoomBox || m_mode == SelectBox || m_mode == EraserBox) {
        const QRect r = selectionRect();
        if (!r.isNull()) {
            QColor fill = m_mode == ZoomBox ? QColor(30, 144, 255, 60)
                : m_mode == SelectBox       ? QColor(255, 140, 0, 60)
                                            : QColor(220, 38, 38, 70);
            QColor edge = fill;
            edge.setAlpha(200);
            painter.save();
            painter.setBrush(fill);
            painter.setPen(QPen(edge, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawRects(&r, 1);
            painter.restore();
        }
    }
}

// The caption, the message and the performance overlay; returns the time they took.
double CdiRasterWidget::paintTexts(QPainter& painter)
{
    double overlay = 0.0;
    QElapsedTimer t;
    t.start();
    // The caption band above the plot: panel-coloured, the text in the colour that reads on it
    // and shortened when the panel is narrow.
    const auto drawInBand = [&](const QString& message, Qt::TextElideMode elide) {
        // Filling the band again before the text lets a message replace whatever stood there, such
        // as a caption made of spaces.
        const QRectF band(0, 0, width(), m_topMargin);
        painter.fillRect(band, m_backgroundTop);
        painter.setPen(m_backgroundTop.lightnessF() > 0.5 ? QColor(20, 20, 20) : QColor(235, 235, 235));
        // The covered widths are taken off each side, so the text is centred in, and shortened to,
        // what remains in sight. A panel 400 wide with 50 covered on the left leaves 338 pixels,
        // from 56 to 394.
        const QRectF text = band.adjusted(6 + m_coveredLeft, 0, -6 - m_coveredRight, 0);
        painter.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                         QFontMetricsF(painter.font()).elidedText(message, elide, text.width()));
    };
    // Cutting a caption in the middle keeps both its start and its end readable; a message in the
    // band is cut at its end instead.
    if (!m_caption.isEmpty() && m_captionBand) {
        drawInBand(m_caption, Qt::ElideMiddle);
    } else if (!m_caption.isEmpty()) {
        drawShadowedText(painter, captionRect(), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    }
    m_stats.caption = elapsedMs(t);
    overlay += m_stats.caption;

    t.restart();
    if (!m_message.isEmpty()) {
        // Over drill holes the message takes the empty caption band above the plot, so it never
        // covers their labels; over an empty view it stands in the middle.
        const bool holesShown = !m_drilling.collars.isEmpty() || !m_drilling.lines.isEmpty() || !m_drilling.labels.isEmpty();
        // The band is used only when it has a height and no caption with visible text, otherwise
        // the message would wipe out the caption drawn just above. In the remaining cases the
        // message is wrapped over the widget's middle.
        if (holesShown && m_captionBand && m_caption.trimmed().isEmpty() && m_topMargin > 0) {
            drawInBand(m_message, Qt::ElideRight);
        } else {
            drawShadowedText(painter, QRectF(rect()).adjusted(12 + m_coveredLeft, 12, -12 - m_coveredRight, -12),
                             Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, m_message);
        }
    }
    m_stats.message = elapsedMs(t);
    overlay += m_stats.message;

    t.restart();
    // Drawn last, so it lies over the other texts. When the console is off, perfOverlay keeps the
    // zero that startFrameStats gave it.
    if (perf::consoleEnabled()) {
        drawPerfOverlay(painter);
        m_stats.perfOverlay = elapsedMs(t);
        overlay += m_stats.perfOverlay;
    }
    return overlay;
}

// Measures from the end of the previous paint to the end of this one. The gap includes any time
// the widget had nothing to paint, so the first frame after a rest has a low rate and counts as
// dropped. The first frame of all has nothing to measure from and leaves the rates untouched.
void CdiRasterWidget::finishFrameStats()
{
    const qint64 d = m_frameTimer.isValid() ? m_frameTimer.nsecsElapsed() : 0;
    if (m_frameTimer.isValid() && d >= 1) {
        m_stats.fpsInstant = 1e9 / d;
        // The first measured rate is taken as it is; later ones move the average by a tenth. At 60
        // fps, a gap of 40 ms gives an instant rate of 25 and an average of 56.5, and is over the
        // 33.3 ms limit for a dropped frame.
        m_stats.fps = m_stats.fps <= 0.0 ? m_stats.fpsInstant : 0.9 * m_stats.fps + 0.1 * m_stats.fpsInstant;
        m_stats.frameDeltaMs = d / 1e6;
        m_stats.droppedFrame = m_stats.frameDeltaMs > 33.3;
        // What is left of the gap after painting, an estimate: a 40 ms gap with 15 ms of painting
        // gives 25.
        m_stats.presentWaitEstMs = std::max(m_stats.frameDeltaMs - m_stats.paintMs, 0.0);
    } else {
        m_stats.frameDeltaMs = 0.0;
        m_stats.presentWaitEstMs = 0.0;
        m_stats.droppedFrame = false;
    }
    m_frameTimer.restart();
    // Counted before logging, so the first frame is number 1 and, with a period of 30, the first
    // line is written at frame 30.
    ++m_stats.frameSeq;
    logFrame();
}

void CdiRasterWidget::drawCursorMarker(QPainter& painter, const ViewportMetrics& metrics)
{
    if (!m_cursorMarker.visible || !metrics.isValid() || m_viewRect.isNull())
        return;
    const QPointF p = m_cursorMarker.dataPoint;
    // The finite test has to come with the range tests, because a NaN coordinate makes each of
    // those comparisons false and would pass as inside. A point right on the view's edge is still
    // drawn.
    if (!finitePoint(p) || p.x() < m_viewRect.left() || p.x() > m_viewRect.right() || p.y() < m_viewRect.top()
        || p.y() > m_viewRect.bottom())
        return;
    const QPointF px = mapFromData(p, metrics);
    if (!finitePoint(px))
        return;
    // The arm is half the length of each line, so the cross spans 8 to 128 pixels, whatever length
    // was set.
    const double arm = std::clamp(m_cursorArmLength, 4.0, 64.0);
    const double w = std::clamp(m_cursorPenWidth, 1.0, 6.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QLineF horizontal(px.x() - arm, px.y(), px.x() + arm, px.y());
    const QLineF vertical(px.x(), px.y() - arm, px.x(), px.y() + arm);
    // Both outlines are drawn before either inner line, otherwise the second outline would cut
    // across the first inner line at the centre. The extra 1.5 shows as 0.75 pixel on each side.
    painter.setPen(QPen(m_cursorOutlineColour, w + 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.drawLine(horizontal);
    painter.drawLine(vertical);
    painter.setPen(QPen(m_cursorInnerColour, w, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.drawLine(horizontal);
    painter.drawLine(vertical);
    painter.restore();
}

// Runs inside paintTexts, before paintEvent has stored this frame's results, so the frame rate,
// paint, comp and geom times shown are those of the previous frame. The figures for mouse, wheel
// and drag come from startFrameStats.
void CdiRasterWidget::drawPerfOverlay(QPainter& painter)
{
    const auto f1 = [](double v) { return QString::number(v, 'f', 1); };
    const double mb = m_stats.uploadBytes / double(1 << 20);
    QString text = QStringLiteral("FPS %1 (inst %2) | frame %3 ms | delta %4 ms\n")
                       .arg(f1(m_stats.fps), f1(m_stats.fpsInstant), f1(m_stats.paintMs), f1(m_stats.frameDeltaMs));
    text += QStringLiteral("prep %1 | color %2 | comp %3 | geom %4 | present %5 est | dropped %6\n")
                .arg(f1(m_stats.prepMs), f1(m_stats.colourMs), f1(m_stats.compMs), f1(m_stats.geomMs),
                     f1(m_stats.presentWaitEstMs),
                     m_stats.droppedFrame ? QStringLiteral("yes") : QStringLiteral("no"));
    text += QStringLiteral("tex %1x%2 | cells %3 | overlay verts %4\n")
                .arg(m_stats.textureWidth)
                .arg(m_stats.textureHeight)
                .arg(m_stats.cellCount)
                .arg(m_stats.overlayVertexCount);
    text += QStringLiteral("upload %1 MB/frame (%2 MB/s est)\n").arg(f1(mb), f1(mb * std::max(m_stats.fps, 0.0)));
    text += QStringLiteral("mouse %1/s | wheel %2/s | drag %3/s")
                .arg(f1(m_stats.mouseHz), f1(m_stats.wheelHz), f1(m_stats.dragHz));
    // The label is appended after the placeholders are filled in, so a percent sign in it stays
    // plain text.
    const QString label = m_perfLabel.trimmed();
    int cap = 140;
    if (!label.isEmpty()) {
        text += QLatin1Char('\n') + label;
        // The box grows by 16 pixels for each line of the label: three lines hold two line breaks
        // and raise the cap from 140 to 188. The box still stops at the widget's own height less
        // the margins.
        cap += 16 * (label.count(QLatin1Char('\n')) + 1);
    }
    QRectF box = QRectF(rect()).adjusted(10, 10, -10, -10);
    box.setHeight(std::min<double>(box.height(), cap));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(box, 6, 6);
    painter.setPen(QColor(230, 255, 230));
    painter.drawText(box.adjusted(8, 6, -8, -6), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.restore();
}

// Writes one line for every period-th frame, and builds no text at all when there is no log file.
void CdiRasterWidget::logFrame()
{
    const int period = frameLogPeriod();
    if (perf::logFilePath().isEmpty() || m_stats.frameSeq % period != 0)
        return;
    const auto f = [](double v, int decimals) { return QString::number(v, 'f', decimals); };
    const QString name = objectName().isEmpty() ? QStringLiteral("CdiRasterWidget") : objectName();
    // Each part numbers its placeholders from %1, so a field added to one leaves the others alone.
    // The first two parts end in a space, which keeps the last field of one apart from the first
    // field of the next. The widget's name is passed in the same arg call as the numbers, so a
    // percent sign in it is not taken for a placeholder.
    const QString detail =
        QStringLiteral("widget=%1 fps=%2 paint_ms=%3 prep_ms=%4 color_ms=%5 comp_ms=%6 geom_ms=%7 "
                       "heatmap_draw_ms=%8 overlay_draw_ms=%9 ")
            .arg(name, f(m_stats.fps, 1), f(m_stats.paintMs, 3), f(m_stats.prepMs, 3), f(m_stats.colourMs, 3),
                 f(m_stats.compMs, 3), f(m_stats.geomMs, 3), f(m_stats.heatmapDraw, 3), f(m_stats.overlay, 3))
        + QStringLiteral("digitising_overlay_ms=%1 digitising_drag_preview_ms=%2 crosshair_ms=%3 "
                         "banner_text_ms=%4 message_text_ms=%5 perf_overlay_ms=%6 cells=%7 tex=%8x%9 ")
              .arg(f(m_stats.digitisingOverlay, 3), f(m_stats.dragPreview, 3), f(m_stats.crosshair, 3),
                   f(m_stats.caption, 3), f(m_stats.message, 3), f(m_stats.perfOverlay, 3),
                   QString::number(m_stats.cellCount), QString::number(m_stats.textureWidth),
                   QString::number(m_stats.textureHeight))
        + QStringLiteral("upload_bytes=%1 mouse_hz=%2 wheel_hz=%3 drag_hz=%4 frame_seq=%5 fps_inst=%6 "
                         "frame_delta_ms=%7 present_wait_ms_est=%8 dropped_frame=%9")
              .arg(QString::number(m_stats.uploadBytes), f(m_stats.mouseHz, 1), f(m_stats.wheelHz, 1),
                   f(m_stats.dragHz, 1), QString::number(m_stats.frameSeq), f(m_stats.fpsInstant, 1),
                   f(m_stats.frameDeltaMs, 3), f(m_stats.presentWaitEstMs, 3),
                   m_stats.droppedFrame ? QStringLiteral("1") : QStringLiteral("0"));
    perf::logEvent(QStringLiteral("ui.renderFrame"), detail);
}

void CdiRasterWidget::setRasterVisible(bool visible)
{
    if (visible == m_rasterVisible)
        return;
    m_rasterVisible = visible;
    update();
}

void CdiRasterWidget::setCursorMarker(const CursorMarker& marker)
{
    // While the marker stays hidden, a new position changes nothing on screen and is not stored.
    // While it stays shown, a move too small to matter is dropped: qFuzzyCompare is relative,
    // about one part in 10^12, so near 500,000 that means steps below roughly 0.0000005. A change
    // between hidden and shown is taken without these tests.
    if (marker.visible == m_cursorMarker.visible) {
        if (!marker.visible)
            return;
        if (qFuzzyCompare(marker.dataPoint.x(), m_cursorMarker.dataPoint.x())
            && qFuzzyCompare(marker.dataPoint.y(), m_cursorMarker.dataPoint.y()))
            return;
    }
    m_cursorMarker = marker;
    update();
}

void CdiRasterWidget::setDrillingOverlay(const core::drilling::DrillingOverlay& overlay)
{
    // The new overlay is stored first, since the test below asks whether the old measurement fits
    // it.
    m_drilling = overlay;
    // What was measured here holds the lists it measured: let them go once they are replaced.
    if (!core::drilling::reachHolds(m_drillingReach, m_drilling))
        m_drillingReach = {};
    update();
    // Emitted after the overlay is in place, so a slot that calls visibleDrillingHoleIds gets the
    // answer for the new one. It is sent on each call, without comparing the overlays.
    emit drillingVisibilityChanged();
}

// Prefers the reach that came with the overlay, then the one measured here earlier, and measures
// only when neither fits. The result refers to a member, so it must not be held across a call to
// setDrillingOverlay.
const core::drilling::OverlayReach& CdiRasterWidget::drillingReach() const
{
    if (core::drilling::reachHolds(m_drilling.reach, m_drilling))
        return m_drilling.reach;
    if (!core::drilling::reachHolds(m_drillingReach, m_drilling))
        m_drillingReach = core::drilling::measureOverlayReach(m_drilling);
    return m_drillingReach;
}

// These six numbers are all that drillingTransform uses, so equal keys mean that every data point
// lands on the same pixel.
QList<double> CdiRasterWidget::drillingViewKey(const ViewportMetrics& metrics) const
{
    return {m_viewRect.left(), m_viewRect.bottom(), metrics.plotRect.left(), metrics.plotRect.top(),
            metrics.pixelsPerUnitX, metrics.pixelsPerUnitY};
}

// The whole mapping as one matrix, with y turned over by the negative scale. With the plot's left
// at 40, the view's left at 100 and 2 pixels per unit, the x shift is -160, and x = 110 gives 220
// - 160 = 60, which is ten units right of the plot's edge.
QTransform CdiRasterWidget::drillingTransform(const ViewportMetrics& metrics) const
{
    const double kx = metrics.pixelsPerUnitX, ky = metrics.pixelsPerUnitY;
    return QTransform(kx, 0.0, 0.0, -ky, metrics.plotRect.left() - m_viewRect.left() * kx,
                      metrics.plotRect.top() + m_viewRect.bottom() * ky);
}

namespace {

// The holes whose records, as the painter draws them, show in the plot. mapFromData's sums are in
// line, for the tests that only rule things out, each with a pixel of slack; both scales are
// positive, so x keeps its order and y reverses it.
template <typename Map>
class VisibleHoles {
public:
    // The overlay, the reach and the map are kept by reference and must outlive this object. The
    // reach has to be measured from this same overlay, because its entries are looked up by the
    // overlay's own indices. The add methods fill one set of ids, so a hole found in several ways
    // is listed once.
    VisibleHoles(const core::drilling::DrillingOverlay& drilling, const core::drilling::OverlayReach& reach,
                 const QRectF& plot, const QRectF& view, double kx, double ky, const Map& map)
        : drilling_(drilling), reach_(reach), R(plot), left_(plot.left()), top_(plot.top()),
          viewLeft_(view.left()), viewBottom_(view.bottom()), kx_(kx), ky_(ky), map_(map)
    {
        ids_.reserve(256);
    }

    // Goes from cheap to exact: a whole run of lines by its bounds, then a line by its own, then
    // its hole's id, and last the segments as the painter places them.
    void addLineHoles()
    {
        QString found;
        for (qsizetype index = 0; index < drilling_.lines.size(); ++index) {
            if (index % kRun == 0 && missesPlot(reach_.lineRuns.at(index / kRun))) {
                // One less than a run, because the loop's own increment adds the last step and
                // lands on the next run's first line. The run test relies on this, as it is made
                // only at multiples of kRun.
                index += kRun - 1;
                continue;
            }
            const core::drilling::OverlayLineReach& lineReach = reach_.lineReach.at(index);
            if (missesPlot(lineReach))
                continue;
            // How far a drawn vertex may stray from its plain mapped position: a part in pixels, a
            // part in data units scaled by kx_, and a pixel of slack. With 5 pixels, 2 units and a
            // scale of 3 that is 12.
            const double grow = lineReach.pixels + lineReach.stations * kx_ + 1.0;
            const core::drilling::OverlayLine& line = drilling_.lines.at(index);
            // A hole's lines mostly follow each other sharing its id's text: once it is in, the rest
            // skip without a look-up.
            if (line.holeId.isEmpty() || sameText(line.holeId, found))
                continue;
            // Catches an id that is already in but whose text is stored elsewhere, which sameText
            // does not recognise. Remembering this copy lets the following lines that share it
            // skip the look-up.
            if (ids_.contains(line.holeId)) {
                found = line.holeId;
                continue;
            }
            const double w = core::drilling::overlayPenWidth(line);
            const qsizetype n = line.points.size();
            // Offsets and frames are used per vertex only when there is one for each point.
            // Otherwise the line's single offset and its plain points serve, so neither list is
            // read past its end.
            const bool perVertex = line.pixelOffsets.size() == n;
            const bool framed = line.frames.size() == n;
            // Whether vertex i can have a pixel at all, and its pixel as the painter places it.
            const bool hit = meetsPlot(
                n, line.filled, w, grow,
                [&](qsizetype i) {
                    return finitePoint(line.points.at(i))
                        && std::isfinite(perVertex ? line.pixelOffsets.at(i) : line.pixelOffset);
                },
                [&](qsizetype i) { return ui::drillingTracePointToPixel(line, int(i), map_, 1.0); },
                [&](qsizetype i) {
                    return framed ? QPointF(line.frames.at(i).station, line.frames.at(i).elevation) : line.points.at(i);
                });
            if (hit) {
                ids_.insert(line.holeId);
                found = line.holeId;
            }
        }
    }

    // Log ribbons by their hole's column.
    void addRibbonHoles()
    {
        for (qsizetype c = 0; c < drilling_.logColumns.size(); ++c) {
            const core::drilling::LogColumn& column = drilling_.logColumns.at(c);
            const core::drilling::OverlayLineReach& columnReach = reach_.columnReach.at(c);
            if (column.holeId.isEmpty() || missesPlot(columnReach) || ids_.contains(column.holeId))
                continue;
            const double grow = columnReach.pixels + columnReach.stations * kx_ + 1.0;
            // The column's range is held to the ribbons that exist: first 8 and count 5 in a list
            // of 10 visits 8 and 9, and a negative first starts at 0.
            const qsizetype end = std::min(column.firstRibbon + column.ribbonCount, drilling_.logRibbons.size());
            bool hit = false;
            for (qsizetype r = std::max<qsizetype>(column.firstRibbon, 0); r < end && !hit; ++r) {
                // Each run of one colour as the painter draws it, a ribbon of its own.
                const auto meets = [&](const core::drilling::LogRibbon& run) {
                    // The callback has no result with which to end the walk, so once a run has met
                    // the plot the remaining ones return at once.
                    if (hit)
                        return;
                    const auto frame = [&](qsizetype i) { return core::drilling::logRibbonFrame(drilling_, run, i); };
                    const double w = core::drilling::overlayPenWidth(run.width);
                    hit = meetsPlot(
                        core::drilling::logRibbonVertexCount(run), !run.outline, w, grow,
                        [&](qsizetype i) {
                            const core::drilling::OverlayVertexFrame f = frame(i);
                            return std::isfinite(f.station) && std::isfinite(f.elevation);
                        },
                        [&](qsizetype i) { return ui::drillingRibbonPointToPixel(drilling_, run, int(i), map_); },
                        [&](qsizetype i) {
                            const core::drilling::OverlayVertexFrame f = frame(i);
                            return QPointF(f.station, f.elevation);
                        });
                };
                core::drilling::forEachLogRibbonRun(drilling_, drilling_.logRibbons.at(r), meets);
            }
            if (hit)
                ids_.insert(column.holeId);
        }
    }

    void addCollarHoles()
    {
        // A collar counts while part of its marker can reach into the plot: a size of 8 allows its
        // centre 5 pixels outside, half the marker and one to spare. Sizes below 1 are treated as
        // 1.
        const double collarGrow = std::max(drilling_.markerSize, 1.0) / 2.0 + 1.0;
        const QRectF collarArea = R.adjusted(-collarGrow, -collarGrow, collarGrow, collarGrow);
        // Collars and ids are paired by index, so a collar without an id, or an id without a
        // collar, is left out.
        const qsizetype n = std::min(drilling_.collars.size(), drilling_.holeIds.size());
        for (qsizetype i = 0; i < n; ++i) {
            const QPointF& point = drilling_.collars.at(i);
            const QString& id = drilling_.holeIds.at(i);
            // The plain sums rule out far collars first, which spares them the call to map_; the
            // mapped pixel then decides.
            if (!near(point, collarArea) || id.isEmpty())
                continue;
            const QPointF px = map_(point);
            if (finitePoint(px) && collarArea.contains(px))
                ids_.insert(id);
        }
    }

    void addLabelHoles()
    {
        // Goes by the label's anchor point, not by the extent of its text, with one pixel more
        // than a collar gets: a marker size of 8 allows 6. The label's text itself is taken as the
        // hole's id.
        const double labelGrow = std::max(drilling_.markerSize, 1.0) / 2.0 + 2.0;
        const QRectF labelArea = R.adjusted(-labelGrow, -labelGrow, labelGrow, labelGrow);
        for (qsizetype index = 0; index < drilling_.labels.size(); ++index) {
            if (index % kRun == 0) {
                const core::drilling::OverlayLineReach& run = reach_.labelRuns.at(index / kRun);
                // As y is reversed, y0, the smallest, lies lowest on screen: if even that is above
                // the area, the whole run is. The skip works as in addLineHoles.
                if (!run.any || pixelX(run.x1) < labelArea.left() - 1.0 || pixelX(run.x0) > labelArea.right() + 1.0
                    || pixelY(run.y0) < labelArea.top() - 1.0 || pixelY(run.y1) > labelArea.bottom() + 1.0) {
                    index += kRun - 1;
                    continue;
                }
            }
            const core::drilling::OverlayLabel& label = drilling_.labels.at(index);
            const QPointF point(label.x, label.y);
            if (!near(point, labelArea) || label.text.isEmpty())
                continue;
            const QPointF px = map_(point);
            if (finitePoint(px) && labelArea.contains(px))
                ids_.insert(label.text);
        }
    }

    // A QSet has no dependable order, so sorting makes the same holes give the same list each
    // time. The order is that of plain text, so "H10" comes before "H2".
    QList<QString> sortedIds() const
    {
        QList<QString> out = ids_.values();
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    static constexpr qsizetype kRun = core::drilling::OverlayReach::kReachRun;

    // Compares where the text is stored, not its characters, so it costs the same for any length.
    // Copies of one QString share their storage and match; equal text stored twice does not, and
    // is left to the look-up in ids_.
    static bool sameText(const QString& a, const QString& b)
    {
        return a.constData() == b.constData() && a.size() == b.size();
    }

    double pixelX(double x) const { return left_ + (x - viewLeft_) * kx_; }
    double pixelY(double y) const { return top_ + (viewBottom_ - y) * ky_; }

    // A NaN coordinate fails every comparison here, so such a point is not near and is dropped
    // before it is mapped.
    bool near(const QPointF& p, const QRectF& area) const
    {
        const double x = pixelX(p.x());
        const double y = pixelY(p.y());
        return x >= area.left() - 1.0 && x <= area.right() + 1.0 && y >= area.top() - 1.0 && y <= area.bottom() + 1.0;
    }

    // Mapped and widened by its reach, a line's bounds hold every pixel it draws, so a line (or
    // run of lines) whose bounds miss the plot cannot meet it: most are ruled out on that alone.
    bool missesPlot(const core::drilling::OverlayLineReach& r) const
    {
        // The bounds are widened by the same sum as the grow of addLineHoles. Bounds ending at
        // pixel 30 with a grow of 12 reach 42, so against a plot starting at 40 the line is kept
        // for the closer tests.
        const double grow = r.pixels + r.stations * kx_ + 1.0;
        return !r.any || pixelX(r.x1) + grow < R.left() || pixelX(r.x0) - grow > R.right()
            || pixelY(r.y0) + grow < R.top() || pixelY(r.y1) - grow > R.bottom();
    }

    // Whether a line of n vertices (a polygon when filled) meets the plot: segments join
    // consecutive vertices that both have a pixel; one whose two ends lie past the same edge of
    // the area, by more than a vertex strays, cannot meet it, nor can one with an end that has
    // no pixel.
    template <typename HasPixel, typename PixelOf, typename DataOf>
    bool meetsPlot(qsizetype n, bool filled, double w, double grow, const HasPixel& hasPixel,
                   const PixelOf& pixelOf, const DataOf& dataOf) const
    {
        // A stroke shows half its width beyond its centre line, so for lines the plot is widened
        // by that much; a filled shape is tested against the plot itself.
        const QRectF area = filled ? R : R.adjusted(-w / 2.0, -w / 2.0, w / 2.0, w / 2.0);
        const auto place = [&](qsizetype i, QPointF* px) {
            if (!hasPixel(i))
                return false;
            *px = pixelOf(i);
            return finitePoint(*px);
        };
        constexpr int kNoPixel = 16;
        // One bit for each edge the vertex lies past: 1 left, 2 right, 4 above, 8 below, and 16
        // alone for no pixel. Ends with 1 and 5 share the left bit, so their segment is ruled out;
        // ends with 1 and 4 share none, as it may still cut across the corner, and go to the exact
        // test.
        const auto side = [&](qsizetype i) {
            if (!hasPixel(i))
                return kNoPixel;
            const QPointF data = dataOf(i);
            const double x = pixelX(data.x());
            const double y = pixelY(data.y());
            return int(x + grow < area.left()) | int(x - grow > area.right()) << 1 | int(y + grow < area.top()) << 2
                | int(y - grow > area.bottom()) << 3;
        };
        bool hit = false;
        // Vertex 0 is read only if there is one. With one vertex the loop does not run, so a lone
        // point meets nothing.
        int previousSide = n > 0 ? side(0) : 0;
        bool previousPlaced = false;  // whether previous holds vertex i - 1's placement
        bool previousOk = false;
        QPointF previous;
        for (qsizetype i = 1; i < n && !hit; ++i) {
            const int here = side(i);
            if ((here & previousSide) || ((here | previousSide) & kNoPixel)) {
                previousSide = here;
                // After a skip, previous still holds an older vertex. Clearing the flag makes the
                // next segment that needs its start place vertex i - 1 afresh; along segments
                // tested in a row, each placement is used twice.
                previousPlaced = false;
                continue;
            }
            if (!previousPlaced)
                previousOk = place(i - 1, &previous);
            QPointF px;
            const bool ok = place(i, &px);
            hit = previousOk && ok && segmentIntersectsRect(previous, px, area);
            previous = px;
            previousOk = ok;
            previousPlaced = true;
            previousSide = here;
        }
        // Without an edge in the plot, the polygon either surrounds it or lies apart from it, and
        // the centre point tells which. The closing edge from the last vertex to the first is not
        // among the loop's segments, so it is tested here.
        if (!hit && filled) {
            // A polygon of the vertices that have a pixel may still hold the plot's centre.
            QPolygonF pixels;
            pixels.reserve(n);
            for (qsizetype i = 0; i < n; ++i) {
                QPointF px;
                if (place(i, &px))
                    pixels.append(px);
            }
            hit = pixels.size() > 2
                && (pixels.containsPoint(R.center(), Qt::OddEvenFill)
                    || segmentIntersectsRect(pixels.last(), pixels.first(), R));
        }
        return hit;
    }

    const core::drilling::DrillingOverlay& drilling_;
    const core::drilling::OverlayReach& reach_;
    const QRectF R;
    const double left_, top_, viewLeft_, viewBottom_;
    const double kx_, ky_;
    const Map& map_;
    QSet<QString> ids_;
};

}  // namespace

// Lines go first, so that addRibbonHoles can pass over the columns of holes already found. Without
// a valid plot or a view there is no mapping, and the list is empty.
QList<QString> CdiRasterWidget::visibleDrillingHoleIds() const
{
    const ViewportMetrics metrics = viewportMetrics();
    if (!metrics.isValid() || m_viewRect.isNull())
        return {};
    // Named rather than passed as a temporary, since holes keeps a reference to it for all four
    // passes.
    const auto map = [this, metrics](const QPointF& p) { return mapFromData(p, metrics); };
    VisibleHoles holes(m_drilling, drillingReach(), metrics.plotRect, m_viewRect, metrics.pixelsPerUnitX,
                       metrics.pixelsPerUnitY, map);
    holes.addLineHoles();
    holes.addRibbonHoles();
    holes.addCollarHoles();
    holes.addLabelHoles();
    return holes.sortedIds();
}

}  // namespace heatmap
